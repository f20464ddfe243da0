-- A headless Ardour session that lists the VST plug-ins its plug-in manager knows, then adds
-- orvikEQ's VST edition to a track: "listed NAME PATH" per orvikEQ VST entry, "listed lv2 URI"
-- for the LV2 edition, "added" when the VST edition loads.
-- The session is made in the folder named by the first argument.
local folder = arg[1]
assert (folder, "usage: ardour_scan.lua FOLDER")
assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no dummy backend")
local s = create_session (folder .. "/session", "scan", 48000)
assert (s, "no session")
for p in ARDOUR.LuaAPI.list_plugins ():iter () do
  if p.type == ARDOUR.PluginType.LXVST and p.name == "orvikEQ" then
    print ("listed " .. p.name .. " " .. p.path)
  elseif p.type == ARDOUR.PluginType.LV2 and p.unique_id == "urn:orvik:orvikeq" then
    print ("listed lv2 " .. p.unique_id)
  end
end
local eq = ARDOUR.LuaAPI.new_plugin (s, "orvikEQ", ARDOUR.PluginType.LXVST, "")
if not eq:isnil () then
  local tracks = s:new_audio_track (2, 2, nil, 1, "eq", ARDOUR.PresentationInfo.max_order,
                                    ARDOUR.TrackMode.Normal, true, false)
  if tracks:front ():add_processor_by_index (eq, 0, nil, true) == 0 then print ("added") end
end
close_session ()
