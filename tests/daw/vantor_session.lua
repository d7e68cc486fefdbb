-- Drives Ardour headless (ardour7-lua, Dummy backend) through one step of a Vantor project's life.
-- Usage: ardour7-lua vantor_session.lua STEP SESSION_DIR OUT_DIR
--   create: new session, MIDI track with Vantor, program "Flute Lead", three edits, save, render
--   reopen: load the session in a fresh process, report every parameter, render
--   remove: load the session, roll, remove the plug-in while rolling, save
-- Each step writes OUT_DIR/STEP.txt ("name=value" lines) and, for create and reopen, one export
-- (Ardour's exporter is only used once per process).

local step, sessionDir, outDir = arg[1], arg[2], arg[3]
local rate = 48000
local report = assert (io.open (outDir .. "/" .. step .. ".txt", "w"))
local function put (key, value) report:write (key .. "=" .. tostring (value) .. "\n") report:flush () end
local function fail (message) put ("error", message) report:close () error (message) end

ARDOUR.config ():set_hide_dummy_backend (false)
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if not backend then fail ("no Dummy backend") end
backend:set_sample_rate (rate)
backend:set_buffer_size (256)
if AudioEngine:start (false) ~= 0 then fail ("engine did not start") end

local session
if step == "create" then
    session = create_session (sessionDir, "vantor", rate)
else
    session = load_session (sessionDir, "vantor")
end
if not session then fail ("no session") end
Session = session

local function vantorInsert ()
    for route in session:get_routes ():iter () do
        local i = 0
        while true do
            local proc = route:nth_plugin (i)
            if proc:isnil () then break end
            local insert = proc:to_plugininsert ()
            if not insert:isnil () and insert:plugin (0):name () == "Vantor" then
                return route, proc, insert
            end
            i = i + 1
        end
    end
end

if step == "create" then
    local info = ARDOUR.LuaAPI.new_plugin_info ("Vantor", ARDOUR.PluginType.VST3)
    if info:isnil () then fail ("Vantor.vst3 was not found by the scan") end
    put ("scanned", info.path)
    local tracks = session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                           ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, info, nil, nil,
                                           1, "Vantor", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
                                           true, false)
    if tracks:size () ~= 1 then fail ("no track") end
end

local route, proc, insert = vantorInsert ()
if not route then fail ("no Vantor on any track") end
local plugin = insert:plugin (0)

-- Parameter index by its name, and all of them by name.
local function parameterIndex (name)
    for j = 0, plugin:parameter_count () - 1 do
        if plugin:parameter_label (j) == name then return j end
    end
    fail ("no parameter " .. name)
end
local function value (name) return ARDOUR.LuaAPI.get_processor_param (proc, parameterIndex (name), true) end
local function dumpParameters (prefix)
    for j = 0, plugin:parameter_count () - 1 do
        if plugin:parameter_is_input (j) then
            put (prefix .. plugin:parameter_label (j), string.format ("%.9g", ARDOUR.LuaAPI.get_processor_param (proc, j, true)))
        end
    end
end
local function sleepMs (ms) ARDOUR.LuaAPI.usleep (ms * 1000) end
local function now () return ARDOUR.LuaAPI.monotonic_time () / 1000.0 end -- ms

-- Waits until the condition holds or a generous limit passes; whether it held.
local kLimitMs = 60000
local function waitUntil (condition)
    local start = now ()
    while not condition () do
        if now () - start > kLimitMs then return false end
        sleepMs (1)
    end
    return true
end

-- Waits until the engine has processed this many more cycles.
local function cyclesRun (cycles)
    local from = AudioEngine:processed_samples ()
    return waitUntil (function () return AudioEngine:processed_samples () - from >= cycles * 256 end)
end

-- Every input parameter's value, as one text.
local function allValues ()
    local values = {}
    for j = 0, plugin:parameter_count () - 1 do
        if plugin:parameter_is_input (j) then
            values[#values + 1] = string.format ("%.9g", ARDOUR.LuaAPI.get_processor_param (proc, j, true))
        end
    end
    return table.concat (values, " ")
end

-- At rest: the engine runs on and no value moves over a stretch of cycles.
local function settle (key)
    local previous = allValues ()
    local settled = waitUntil (function ()
        if not cyclesRun (16) then return false end
        local current = allValues ()
        local same = current == previous
        previous = current
        return same
    end)
    put (key, settled)
end

local parser = ARDOUR.RawMidiParser ()
local midiTrack = route:to_track ():to_midi_track ()
local function sendMidi (bytes)
    for _, b in ipairs (bytes) do
        if parser:process_byte (b) then
            midiTrack:write_immediate_event (Evoral.EventType.MIDI_EVENT, parser:buffer_size (), parser:midi_buffer ())
        end
    end
end

-- Holds the drone key C1 and a C major chord, then renders three seconds to OUT_DIR/STEP.wav.
local function render ()
    for _, note in ipairs ({ 24, 60, 64, 67 }) do sendMidi ({ 0x90, note, 100 }) end
    cyclesRun (56) -- the notes sound for about 300 ms first
    local export = session:simple_export ()
    export:set_name (step)
    export:set_folder (outDir)
    export:set_range (0, 3 * rate)
    if not export:check_outputs () then fail ("nothing to export") end
    put ("exported", export:run_export ())
    export = nil
    collectgarbage ()
end

if step == "create" then
    -- A program chosen from the host: its values must land at once, and an edit the host makes
    -- right after the change must stand.
    local program = plugin:preset_by_label ("Flute Lead")
    if not program then fail ("no program Flute Lead") end
    local releaseBefore = value ("Drone 1 Release")
    local vibrato = parameterIndex ("Vibrato Depth")
    local before = ARDOUR.LuaAPI.get_processor_param (proc, vibrato, true)
    local start = now ()
    if not plugin:load_preset (program) then fail ("load_preset failed") end
    ARDOUR.LuaAPI.set_processor_param (proc, parameterIndex ("Drone 1 Release"), 0.123)
    -- load_preset may return before the plug-in has applied the program. Once the host shows it,
    -- and blocks have run after it (the plug-in reports and tells its values after a block), the
    -- edit must still stand when nothing moves any more.
    local landed = waitUntil (function () return ARDOUR.LuaAPI.get_processor_param (proc, vibrato, true) ~= before end)
    put ("program_delay_ms", string.format ("%.1f", landed and now () - start or -1))
    put ("program_landed", landed)
    cyclesRun (4)
    settle ("settled_after_program")
    put ("release_after_program", string.format ("%.9g", value ("Drone 1 Release")))
    put ("release_before_program", string.format ("%.9g", releaseBefore))

    local edits = { { parameterIndex ("Output"), 0.6 }, { vibrato, 0.7 }, { parameterIndex ("Drone Drift"), 0.9 } }
    for _, edit in ipairs (edits) do ARDOUR.LuaAPI.set_processor_param (proc, edit[1], edit[2]) end
    put ("edits_landed", waitUntil (function ()
        for _, edit in ipairs (edits) do
            if math.abs (ARDOUR.LuaAPI.get_processor_param (proc, edit[1], true) - edit[2]) > 1e-6 then return false end
        end
        return true
    end))
    settle ("settled_after_edits")
    session:save_state ("", false, false, false, false, false)
    dumpParameters ("param.")
    render ()
elseif step == "reopen" then
    -- Whatever the host sends after a restore has arrived once blocks run and nothing moves.
    settle ("settled_after_reopen")
    dumpParameters ("param.")
    render ()
elseif step == "remove" then
    for _, note in ipairs ({ 24, 60 }) do sendMidi ({ 0x90, note, 100 }) end
    session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
    waitUntil (function () return session:transport_rolling () end)
    cyclesRun (16)
    put ("rolling_before", session:transport_rolling ())
    put ("removed", route:remove_processor (proc, nil, true) == 0)
    -- The engine runs on without the plug-in before the transport is asked again.
    cyclesRun (32)
    put ("rolling_after", session:transport_rolling ())
    put ("plugins_left", route:nth_plugin (0):isnil () and 0 or 1)
    session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
    waitUntil (function () return not session:transport_rolling () end)
    session:save_state ("", false, false, false, false, false)
end

put ("done", "yes")
report:close ()
-- Every Ardour object this script holds goes before the session does: collected later, when the
-- Lua state closes, their destructors read the freed session.
route, proc, insert, plugin, midiTrack, session, Session = nil, nil, nil, nil, nil, nil, nil
collectgarbage ()
close_session ()
