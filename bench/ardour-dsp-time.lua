-- Run by ardour-dsp-time in Ardour's headless Lua session:
--   luasession ardour-dsp-time.lua SESSION_DIR OUR_URI CALF_URI SECONDS SETTINGS...
-- Two stereo tracks on the Dummy backend's sine inputs, 48 kHz, 512-frame cycles: ours and Calf's
-- tape simulator (its defaults), both LV2, so that one host path serves both. For each SETTINGS
-- entry "OVERSAMPLE,COLOR" (choice indices) the plug-in is set, left a second to settle, and then
-- both plug-ins' processing time per cycle, as Ardour's own plug-in statistics measure it, is
-- taken over SECONDS side by side. Prints "@ FACTOR COLOR OURS_US CALF_US" lines.
local NOGROUP = PBD.GroupControlDisposition.NoGroup
local dir, ours_uri, calf_uri, seconds = arg[1], arg[2], arg[3], tonumber(arg[4])
local factors = { [0] = "OFF", "2x", "4x", "8x", "16x" }
local colours = { [0] = "N", "R", "S", "O" }

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no Dummy backend")
backend:set_device_name("Sine Wave")
backend:set_buffer_size(512)
assert(AudioEngine:start(false) == 0, "the audio engine did not start")
local session = create_session(dir, "dsp", 48000)
assert(session, "no session")

local function add(name, uri)
	local proc = ARDOUR.LuaAPI.new_plugin(session, uri, ARDOUR.PluginType.LV2, "")
	assert(not proc:isnil(), "Ardour does not find " .. uri)
	local track = session:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true, false):front()
	assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "not inserted: " .. uri)
	track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, NOGROUP)
	return proc
end
local ours, calf = add("Kelvo", ours_uri), add("Calf", calf_uri)

-- Lua's processor_param counts every control port, outputs too.
local plug, index, nth = ours:to_insert():plugin(0), {}, 0
for j = 0, plug:parameter_count() - 1 do
	if plug:parameter_is_control(j) then
		index[plug:parameter_label(j)] = nth
		nth = nth + 1
	end
end
assert(index.Oversample and index.Color, "no Oversample or Color port")

local function average_us(proc)
	local ok, ref = proc:to_insert():get_stats(0, 0, 0, 0)
	assert(ok, "no statistics")
	return ref[3]
end

for i = 5, #arg do
	local oversample, color = arg[i]:match("^(%d),(%d)$")
	ARDOUR.LuaAPI.set_processor_param(ours, index.Oversample, tonumber(oversample))
	ARDOUR.LuaAPI.set_processor_param(ours, index.Color, tonumber(color))
	ARDOUR.LuaAPI.usleep(1000000)
	ours:to_insert():clear_stats()
	calf:to_insert():clear_stats()
	ARDOUR.LuaAPI.usleep(math.floor(seconds * 1000000))
	io.stdout:write(string.format("@ %s %s %.1f %.1f\n", factors[tonumber(oversample)], colours[tonumber(color)],
		average_us(ours), average_us(calf)))
	io.stdout:flush()
end
