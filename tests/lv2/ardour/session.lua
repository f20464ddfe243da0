-- One headless Ardour session: a stereo track playing the test clip into orvikEQ, loaded with
-- the factory preset named by the first argument, exported as 32-bit float WAV into the folder
-- named by the second, `frames` (the third) long. One export per session.
local preset, folder, frames = arg[1], arg[2], tonumber (arg[3])
assert (preset and folder and frames, "usage: session.lua PRESET FOLDER FRAMES")

assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no dummy backend")
local s = create_session (folder .. "/session", "orvik", 48000)
assert (s, "no session")
local tracks = s:new_audio_track (2, 2, nil, 1, "clip", ARDOUR.PresentationInfo.max_order,
                                  ARDOUR.TrackMode.Normal, true, false)
local track = tracks:front ()
local clip = ARDOUR.LuaAPI.new_luaproc (s, "Orvik Test Clip")
assert (not clip:isnil (), "the clip generator is not on the script path")
assert (track:add_processor_by_index (clip, 0, nil, true) == 0, "cannot add the clip generator")
local eq = ARDOUR.LuaAPI.new_plugin (s, "urn:orvik:orvikeq", ARDOUR.PluginType.LV2, preset)
assert (not eq:isnil (), "orvikEQ is not on LV2_PATH")
assert (track:add_processor_by_index (eq, 1, nil, true) == 0, "cannot add orvikEQ")

local e = s:simple_export ()
e:set_name ("orvik")
e:set_folder (folder)
e:set_range (0, frames)
assert (e:set_preset ("0d9b3c55-7a8e-4f2b-b1c4-5e6f7a8b9c01"), "no float export preset")
assert (e:check_outputs (), "nothing to export")
assert (e:run_export (), "export failed")
close_session ()
print ("exported")
