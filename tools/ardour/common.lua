-- Shared by the session scripts: the dummy engine, where the session lives, and the three
-- controls the check moves. Runs inside ardour7-lua.
io.stdout:setvbuf ("no")

dir = os.getenv ("ONDREL_ARDOUR_DIR") or "/tmp/ondrel-ardour"
name = "reopen"
watched = { [1] = "Octave", [3] = "Cutoff", [4] = "Resonance" }

function start_engine ()
  local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
  backend:set_device_name ("Silence")
  assert (AudioEngine:start (false) == 0, "engine did not start")
end

function instrument ()
  return Session:route_by_name ("Bass"):to_track ():the_instrument ()
end

function show (when)
  local proc = instrument ()
  for _, i in ipairs ({ 1, 3, 4 }) do
    print (string.format ("%-22s %-10s %.4f", when, watched[i], ARDOUR.LuaAPI.get_processor_param (proc, i)))
  end
end

-- Renders the first four seconds of the session into dir/export/<file>.wav.
function export (file)
  -- Ardour 7.3 may crash when an export object is collected, even before the session is closed:
  -- each is kept until the process ends.
  exports = exports or {}
  local e = Session:simple_export ()
  exports[#exports + 1] = e
  e:set_name (file)
  e:set_folder (dir .. "/export")
  e:set_range (0, 4 * Session:nominal_sample_rate ())
  assert (e:set_preset ("75969a1c-3133-4694-864b-a1fa50e43348"), "no WAV export preset") -- "WAV @ session-rate"
  assert (e:run_export (), "export failed")
end
