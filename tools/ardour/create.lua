-- A new session: a MIDI track with Ondrel, a few notes, program 5 "Classic Acid Bass" from the
-- host's preset list, then Cutoff 80 %, Resonance 30 % and Octave 8' set through the host.
dofile (os.getenv ("ONDREL_ARDOUR_SCRIPTS") .. "/common.lua")
start_engine ()
assert (create_session (dir, name, 48000), "no session")

local midi = ARDOUR.DataType ("midi")
local ondrel = ARDOUR.LuaAPI.new_plugin_info ("ABCDEF019182FAEB4272776B4F6E646C", ARDOUR.PluginType.VST3)
assert (not ondrel:isnil (), "Ondrel is not in Ardour's plug-in list: run ardour-vst3-scanner on it")
local track = Session:new_midi_track (ARDOUR.ChanCount (midi, 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
                                      true, ondrel, nil, nil, 1, "Bass", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true, false):front ()

-- Notes for the exports, played by a small generator in front of the instrument.
local notes = ARDOUR.LuaAPI.new_plugin (Session, "Ondrel Test Notes", ARDOUR.PluginType.Lua, "")
assert (not notes:isnil (), "the note generator script is not installed")
track:add_processor_by_index (notes, 0, nil, true)

local proc = instrument ()
local plugin = proc:to_insert ():plugin (0)
local preset = plugin:preset_by_label ("Classic Acid Bass")
assert (preset and preset.valid, "no program \"Classic Acid Bass\" in the host's preset list")
plugin:load_preset (preset)
ARDOUR.LuaAPI.usleep (1500000)
show ("after the program")
ARDOUR.LuaAPI.set_processor_param (proc, 3, 0.8)
ARDOUR.LuaAPI.set_processor_param (proc, 4, 0.3)
ARDOUR.LuaAPI.set_processor_param (proc, 1, 1.0)
ARDOUR.LuaAPI.usleep (1500000)
show ("after the changes")
export ("created")
Session:save_state ("")
close_session ()
