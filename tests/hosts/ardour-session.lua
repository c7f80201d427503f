-- Saves the session the Ardour check loads: one audio track, "Guitar", at
-- 48 kHz, in the folder HALVO_SESSION names; stereo, or mono (one input, two
-- outputs) when HALVO_TRACK_INPUTS is 1.
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "Ardour has no dummy backend")

local session = create_session (os.getenv ("HALVO_SESSION"), "check", 48000)
assert (session, "the session could not be created")

local inputs = tonumber (os.getenv ("HALVO_TRACK_INPUTS") or "2")
local tracks = session:new_audio_track (inputs, 2, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order,
  ARDOUR.TrackMode.Normal, true)
assert (tracks:size () == 1, "the track could not be added")

-- Ardour connects a new track's ports to the backend and the master bus from
-- a thread of its own: the session is saved once that has happened.
local track = tracks:front ()
for _ = 1, 200 do
  if track:input ():audio (0):connected () and track:output ():audio (0):connected () then
    break
  end
  ARDOUR.LuaAPI.usleep (50000)
end
assert (track:input ():audio (0):connected () and track:output ():audio (0):connected (), "the track was not connected")
assert (session:save_state ("", false, false, false, false, false) == 0, "the session could not be saved")

-- Nothing may hold a part of the session when it closes.
track = nil
tracks = nil
collectgarbage ()
close_session ()
quit ()
