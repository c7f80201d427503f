-- One run of the Ardour check: the saved session (HALVO_SESSION) is loaded,
-- the LV2 plug-in (HALVO_PLUGIN, its URI) is inserted on its track and the
-- session is exported twice into HALVO_EXPORT, take1.wav with the plug-in's
-- output gain at 0 dB and take2.wav at -12 dB, saved as the snapshot "saved"
-- and closed.

-- The dummy backend's inputs play a sine wave and the track monitors its
-- input, so the plug-in processes a real signal in the exports.
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "Ardour has no dummy backend")
backend:set_device_name ("Sine Wave")

local session = load_session (os.getenv ("HALVO_SESSION"), "check")
assert (session, "the session did not load")
local track = session:route_by_name ("Guitar")
assert (not track:isnil (), "the session has no track")
track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

local plugin = ARDOUR.LuaAPI.new_plugin (session, os.getenv ("HALVO_PLUGIN"), ARDOUR.PluginType.LV2, "")
assert (not plugin:isnil (), "Ardour did not find the plug-in")
assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, "the plug-in could not be inserted")
print ("inserted " .. plugin:display_name ())

-- Ardour makes a control of each parameter the plug-in declares writable and
-- sends the plug-in a patch:Set message when it changes.
local automatable = plugin:to_automatable ()
local output
for parameter in automatable:all_automatable_params ():iter () do
  local control = automatable:automation_control (parameter, false)
  if control:name ():find (":output$") then
    output = control
  end
end
assert (output, "Ardour shows no control of the output gain")

for take, gain in ipairs ({ 0, -12 }) do
  output:set_value (gain, PBD.GroupControlDisposition.NoGroup)
  -- The monitoring choice and the gain reach the signal path in the engine's
  -- next cycles, while an export runs in freewheel, faster than real time:
  -- it waits a few cycles first.
  ARDOUR.LuaAPI.usleep (300000)
  local export = session:simple_export ()
  assert (export:set_preset ("75969a1c-3133-4694-864b-a1fa50e43348"), "Ardour has no WAV export preset")
  export:set_folder (os.getenv ("HALVO_EXPORT"))
  export:set_name ("take" .. take)
  export:set_range (0, 2 * 48000)
  assert (export:run_export (), "export " .. take .. " failed")
  print ("exported take" .. take)

  -- Ardour 7.3 corrupts its heap when the object of an earlier export still
  -- lives during the next export, with any plug-in or none. Each one is
  -- released here, while no export runs, not whenever the collector runs.
  export = nil
  collectgarbage ()
end

assert (session:save_state ("saved", false, false, false, false, false) == 0, "the session could not be saved")

output = nil
automatable = nil
plugin = nil
track = nil
collectgarbage ()
close_session ()
quit ()
