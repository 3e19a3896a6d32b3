-- Reopens the session in a new process, exports at once, lets it run, and saves it again.
dofile (os.getenv ("ONDREL_ARDOUR_SCRIPTS") .. "/common.lua")
local pass = os.getenv ("ONDREL_ARDOUR_PASS") or "1"
start_engine ()
assert (load_session (dir, name), "session did not load")
show ("reopened " .. pass)
export ("reopened-" .. pass)
ARDOUR.LuaAPI.usleep (2000000)
show ("reopened " .. pass .. " + 2 s")
Session:save_state ("")
close_session ()
