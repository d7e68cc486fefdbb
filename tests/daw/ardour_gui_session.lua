-- Makes the session the GUI test opens: a MIDI track with Vantor on it, saved.
-- Usage: ardour7-lua ardour_gui_session.lua SESSION_DIR
local sessionDir = arg[1]

ARDOUR.config ():set_hide_dummy_backend (false)
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no Dummy backend")
backend:set_sample_rate (48000)
backend:set_buffer_size (1024)
assert (AudioEngine:start (false) == 0, "engine did not start")

local session = create_session (sessionDir, "vantor", 48000)
assert (session, "no session")
Session = session

local info = ARDOUR.LuaAPI.new_plugin_info ("Vantor", ARDOUR.PluginType.VST3)
assert (not info:isnil (), "Vantor.vst3 was not found by the scan")
local tracks = session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                       ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, info, nil, nil,
                                       1, "Vantor", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
                                       true, false)
assert (tracks:size () == 1, "no track")
session:save_state ("", false, false, false, false, false)
print ("session-ready")

-- Ardour objects go before the session does (see vantor_session.lua).
tracks, info, session, Session = nil, nil, nil, nil
collectgarbage ()
close_session ()
