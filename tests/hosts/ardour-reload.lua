-- The second half of a run of the Ardour check: the snapshot "saved" of the
-- session (HALVO_SESSION), which holds the plug-in with its output gain at
-- -12 dB, is loaded and exported once more, into HALVO_EXPORT/take3.wav.
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "Ardour has no dummy backend")
backend:set_device_name ("Sine Wave")

local session = load_session (os.getenv ("HALVO_SESSION"), "saved")
assert (session, "the saved session did not load")
-- The restored session reaches the signal path in the engine's next cycles.
ARDOUR.LuaAPI.usleep (300000)

local export = session:simple_export ()
assert (export:set_preset ("75969a1c-3133-4694-864b-a1fa50e43348"), "Ardour has no WAV export preset")
export:set_folder (os.getenv ("HALVO_EXPORT"))
export:set_name ("take3")
export:set_range (0, 2 * 48000)
assert (export:run_export (), "the export failed")
print ("exported take3")

export = nil
collectgarbage ()
close_session ()
quit ()
