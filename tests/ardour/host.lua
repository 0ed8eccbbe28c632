-- Drives Ardour (7 or 8) headless for run-ardour-tests:  luasession host.lua COMMAND ARGS...
--   create DIR FRAMES LATENCIES [LV2_URI]  a 48 kHz session "kelvo" with the plug-in on tracks
--                          "Tape", "Mono", "Strict" (and "Lv2", "Lv2Mono" with LV2_URI), a take of
--                          FRAMES recorded on each; reports what Ardour sees of the plug-in
--   export DIR OUTDIR TRACK BYPASS SETTINGS LATENCY    exports that track alone into OUTDIR
--   bounce DIR TRACK SETTINGS LATENCY  bounces that track's take with its processing; reports
--                                      the bounced region's files
--   roll DIR LV2_URI                   inserts the plug-in in each format while the transport
--                                      rolls, and removes it again
--   save DIR SETTINGS LATENCY          sets the "Tape" track and saves it as snapshot "saved"
--   reopen DIR OUTDIR LATENCY [SNAPSHOT]  opens snapshot "saved" (or SNAPSHOT), reports the values
--                                      and state of the plug-in on "Tape", exports them
-- SETTINGS are "Label=normalised;...", every parameter not named goes back to its default.
-- LATENCIES (one per oversampling choice, in order) and LATENCY are what the plug-in is expected
-- to report: each wait polls for it until a deadline and goes on with what it last saw.
-- This script judges nothing: it prints what Ardour did as "@ key=value" lines.

local PLUGIN = "Kelvo Mastering Tape Saturator"
local PRESET = "0d6f2c3e-5b7a-4c1e-8e2f-7a9b1c3d5e70"   -- kelvo-float-wav.preset
local TRACKS = { { "Tape", 2, true }, { "Mono", 1, false }, { "Strict", 1, true } }
local NOGROUP = PBD.GroupControlDisposition.NoGroup
local LATENCY_DEADLINE = 1.5   -- seconds; Ardour follows a report within 0.5 s

-- Flushed at once: Ardour may crash later, and what it buffered would be lost.
local function say(key, value)
	io.stdout:write("@ " .. key .. "=" .. tostring(value) .. "\n")
	io.stdout:flush()
end

local function split(text, sep)
	local parts = {}
	for part in string.gmatch(text or "", "[^" .. sep .. "]+") do parts[#parts + 1] = part end
	return parts
end

local function now() return ARDOUR.LuaAPI.monotonic_time() / 1e6 end

-- Polls `done` every 10 ms until it holds or `seconds` pass; says whether it held and how long it took.
local function poll(seconds, done)
	local start = now()
	while not done() do
		if now() - start > seconds then return false, now() - start end
		ARDOUR.LuaAPI.usleep(10000)
	end
	return true, now() - start
end

local backend
local function start_engine()
	backend = AudioEngine:set_backend("None (Dummy)", "", "")
	assert(backend, "no Dummy backend")
	backend:set_device_name("Silence")
	assert(AudioEngine:start(false) == 0, "the audio engine did not start")
end

-- Ardour 8 offers its VST3 plug-ins a run loop that luasession never runs, and JUCE's VST3 then
-- tells Ardour of a latency change only from that loop, or at once when it is prepared on this
-- (the main) thread. Ardour hands a new setting to the plug-in in its next cycle and reads the
-- latency again only when told: here a change of the buffer size, as a user may make, prepares
-- every plug-in again. Ardour 7 follows the plug-in's own report and is left to it.
local UNSERVED_RUN_LOOP = (tonumber(os.getenv("KELVO_ARDOUR_VERSION")) or 0) >= 8
local function prepare_again()
	local size = backend:buffer_size()
	backend:set_buffer_size(size * 2)
	backend:set_buffer_size(size)
end

-- Filled in place: a descriptor Ardour hands back is const, which desc_scale_points refuses.
local function descriptor(plug, j)
	local desc = ARDOUR.ParameterDescriptor()
	plug:get_parameter_descriptor(j, desc)
	return desc
end

-- The plug-in's parameters by label, each with its descriptor and a setter and getter in the
-- descriptor's range: the VST3's parameters, and the LV2's control input ports but for the two the
-- host owns (Enabled, its bypass, and Free Wheeling).
local HOST_PORTS = { ["Enabled"] = true, ["Free Wheeling"] = true }
-- Lua's processor_param calls count control ports (outputs too), where parameter_label and the
-- descriptor take the port's own index: the same for the VST3, not for the LV2's ports.
local function parameters(proc, plug)
	local params, nth = {}, 0
	for j = 0, plug:parameter_count() - 1 do
		if plug:parameter_is_control(j) then
			local label, n = plug:parameter_label(j), nth
			if plug:parameter_is_input(j) and not HOST_PORTS[label] then
				params[label] = {
					desc = descriptor(plug, j),
					set = function(value) ARDOUR.LuaAPI.set_processor_param(proc, n, value) end,
					get = function() return ARDOUR.LuaAPI.get_processor_param(proc, n, true) end,
				}
			end
			nth = nth + 1
		end
	end
	return params
end

local function plugin_of(session, track_name)
	local route = session:route_by_name(track_name)
	assert(not route:isnil(), "no track " .. track_name)
	local proc = route:to_track():nth_plugin(0)
	assert(not proc:isnil(), "no plug-in on " .. track_name)
	local plug = proc:to_insert():plugin(0)
	return route:to_track(), proc, plug, parameters(proc, plug)
end

-- Every parameter to its default, then the settings (normalised, here in the descriptor's range);
-- the bypass is Ardour's, not a parameter here. Returns the values set, by label.
local function apply(params, settings)
	local wanted, set = {}, {}
	for _, pair in ipairs(split(settings, ";")) do
		local label, value = pair:match("^(.-)=(.*)$")
		assert(params[label], "no parameter " .. tostring(label))
		wanted[label] = tonumber(value)
	end
	for label, p in pairs(params) do
		if label ~= "Bypass" then
			local d = p.desc
			local value = d.normal
			if wanted[label] then value = d.lower + wanted[label] * (d.upper - d.lower) end
			p.set(value)
			set[label] = value
		end
	end
	return set
end

-- Waits until Ardour holds every value set and compensates the latency expected; says what it saw.
-- In Ardour 8 the VST3 is prepared again until the latency arrives or the deadline passes.
local function settle(prefix, track, proc, params, set, latency)
	local unserved = UNSERVED_RUN_LOOP and proc:to_insert():plugin(0):get_info().type == ARDOUR.PluginType.VST3
	local settled, waited = poll(LATENCY_DEADLINE, function()
		for label, value in pairs(set) do
			if math.abs(params[label].get() - value) > 1e-6 then return false end
		end
		if unserved and proc:signal_latency() ~= latency then prepare_again() end
		return proc:signal_latency() == latency and track:signal_latency() == latency
	end)
	say(prefix .. "settled", settled)
	say(prefix .. "waited_ms", math.floor(waited * 1000))
	say(prefix .. "plugin", proc:signal_latency())
	say(prefix .. "track", track:signal_latency())
end

-- The scale points, sorted by value, as a count and "label,label,...".
local function scale_labels(desc)
	local list = {}
	for label, value in pairs(ARDOUR.LuaAPI.desc_scale_points(desc)) do list[#list + 1] = { label, value } end
	table.sort(list, function(a, b) return a[2] < b[2] end)
	local labels = {}
	for _, p in ipairs(list) do labels[#labels + 1] = p[1] end
	return #labels, table.concat(labels, ",")
end

-- What Ardour's generic UI and automation take of each parameter, and the value it shows.
local function report_descriptors(prefix, params)
	for label, p in pairs(params) do
		local d, key = p.desc, prefix .. "desc." .. label .. "."
		say(key .. "shown", p.get())
		say(key .. "normal", d.normal)
		say(key .. "integer_step", d.integer_step)
		say(key .. "enumeration", d.enumeration)
		say(key .. "rangesteps", d.rangesteps)
		say(key .. "toggled", d.toggled)
		say(key .. "lower", d.lower)
		say(key .. "upper", d.upper)
		local readable, count, labels = pcall(scale_labels, d)
		say(key .. "points", readable and (count == 0 and "0" or labels) or "unreadable")
	end
end

-- The latency Ardour reads for every oversampling choice and back to the first.
local function report_latencies(prefix, track, proc, params, expected)
	local steps = {}
	for choice = 0, #expected - 1 do steps[#steps + 1] = choice end
	steps[#steps + 1] = 0
	for step, choice in ipairs(steps) do
		local set = apply(params, "Oversample=" .. choice / (#expected - 1))
		local key = prefix .. "latency." .. step .. "."
		say(key .. "choice", choice)
		settle(key, track, proc, params, set, tonumber(expected[choice + 1]))
	end
end

-- What Ardour's LV2 discovery (lilv) lists under this URI.
local function report_lv2(uri)
	local count = 0
	for p in ARDOUR.LuaAPI.list_plugins():iter() do
		if p.type == ARDOUR.PluginType.LV2 and p.unique_id == uri then
			count = count + 1
			say("lv2.name", p.name)
			say("lv2.maker", p.creator)
			say("lv2.category", p.category)
			say("lv2.inputs", p.n_inputs:n_audio())
			say("lv2.outputs", p.n_outputs:n_audio())
		end
	end
	say("lv2.listed", count)
end

local function create(dir, frames, latencies, lv2)
	frames = tonumber(frames)
	start_engine()
	local session = create_session(dir, "kelvo", 48000)
	assert(session, "no session")
	local tracks = { table.unpack(TRACKS) }
	if lv2 then
		report_lv2(lv2)
		tracks[#tracks + 1] = { "Lv2", 2, true, lv2 }
		tracks[#tracks + 1] = { "Lv2Mono", 1, true, lv2 }
	end
	for _, layout in ipairs(tracks) do
		local proc
		if layout[4] then
			proc = ARDOUR.LuaAPI.new_plugin(session, layout[4], ARDOUR.PluginType.LV2, "")
		else
			proc = ARDOUR.LuaAPI.new_plugin(session, PLUGIN, ARDOUR.PluginType.VST3, "")
		end
		assert(not proc:isnil(), "Ardour does not find the plug-in for track " .. layout[1])
		local track = session:new_audio_track(layout[2], 2, nil, 1, layout[1], ARDOUR.PresentationInfo.max_order,
			ARDOUR.TrackMode.Normal, true, false):front()
		track:set_strict_io(layout[3])
		assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "the plug-in was not inserted")
		local insert, key = proc:to_plugininsert(), "track." .. layout[1] .. "."
		say(key .. "strict_io", track:strict_io())
		say(key .. "inputs", insert:input_streams():n_audio())
		say(key .. "outputs", insert:output_streams():n_audio())
		track:rec_enable_control():set_value(1, NOGROUP)
	end

	local expected = split(latencies, ",")
	local tape, proc, _, params = plugin_of(session, "Tape")
	report_descriptors("", params)
	report_latencies("", tape, proc, params, expected)
	if lv2 then
		local track, lv2proc, plug, lv2params = plugin_of(session, "Lv2")
		local ports, labels = {}, {}
		for j = 0, plug:parameter_count() - 1 do
			if plug:parameter_is_control(j) then ports[#ports + 1] = plug:parameter_label(j) end
		end
		for label in pairs(lv2params) do labels[#labels + 1] = label end
		table.sort(labels)
		say("lv2.ports", table.concat(ports, ","))
		say("lv2.parameters", table.concat(labels, ","))
		say("lv2.reached", lv2params.Oversample ~= nil)
		if lv2params.Oversample then
			report_descriptors("lv2.", lv2params)
			report_latencies("lv2.", track, lv2proc, lv2params, expected)
		end
	end

	-- The take: rolled until it is long enough, then stopped.
	session:maybe_enable_record(false)
	session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	local long = poll(30 + frames / 48000 * 4, function() return session:transport_sample() >= frames end)
	say("recorded", session:transport_sample())
	assert(long, "the transport did not reach frame " .. frames)
	session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	assert(poll(10, function() return session:transport_stopped() end), "the transport did not stop")
	-- Ardour turns each capture into a region after the transport stops, in its own time.
	assert(poll(30, function()
		for t in session:get_tracks():iter() do
			if t:to_track():playlist():region_list():size() == 0 then return false end
		end
		return true
	end), "a take has no region")
	for t in session:get_tracks():iter() do t:rec_enable_control():set_value(0, NOGROUP) end
	assert(session:save_state("", false, false, false, false, false) == 0, "the session was not saved")
	say("created", true)
end

-- One export per process: Ardour 7.3 corrupts its heap when a second export follows in the same
-- process (with or without any plug-in), and reusing the exporter writes empty files.
local function export_to(session, folder)
	local exporter = session:simple_export()
	assert(exporter:set_preset(PRESET), "no export preset")
	os.execute("mkdir -p '" .. folder .. "'")
	exporter:set_folder(folder)
	exporter:set_name("take")
	-- Ardour 8 keeps the session's end in musical time: it may round past the take's last sample.
	say("range", session:current_end_sample() - session:current_start_sample())
	local done = exporter:check_outputs() and exporter:run_export()
	say("exported", done)
end

-- Ardour mutes in its process thread, a little after the request: the export waits for it, or the
-- other tracks would sound in its first blocks.
local function solo(session, name)
	for t in session:get_tracks():iter() do
		t:mute_control():set_value(t:name() == name and 0 or 1, NOGROUP)
	end
	say("muted", poll(5, function()
		for t in session:get_tracks():iter() do
			if t:mute_control():muted() ~= (t:name() ~= name) then return false end
		end
		return true
	end))
end

local function export(dir, outdir, track_name, bypass, settings, latency)
	start_engine()
	local session = load_session(dir, "kelvo")
	assert(session, "the session did not open")
	local track, proc, _, params = plugin_of(session, track_name)
	solo(session, track_name)
	local set = apply(params, settings)
	proc:to_insert():enable(bypass ~= "1")   -- Ardour's own bypass; the plug-in's parameter stays off
	settle("", track, proc, params, set, tonumber(latency))
	say("latency", track:signal_latency())
	export_to(session, outdir)
end

local function save(dir, settings, latency)
	start_engine()
	local session = load_session(dir, "kelvo")
	assert(session, "the session did not open")
	local track, proc, _, params = plugin_of(session, "Tape")
	solo(session, "Tape")
	settle("", track, proc, params, apply(params, settings), tonumber(latency))
	assert(session:save_state("saved", false, false, false, false, false) == 0, "the snapshot was not saved")
	say("saved", true)
end

local function reopen(dir, outdir, latency, snapshot)
	start_engine()
	local session = load_session(dir, snapshot or "saved")
	assert(session, "the saved snapshot did not open")
	local track, proc, _, params = plugin_of(session, "Tape")
	say("active", proc:active())   -- Ardour's own bypass, which an LV2 gets as its "Enabled" port
	for label, p in pairs(params) do
		say("value." .. label, string.format("%.9g", (p.get() - p.desc.lower) / (p.desc.upper - p.desc.lower)))
	end
	settle("", track, proc, params, {}, tonumber(latency))
	say("latency", track:signal_latency())
	export_to(session, outdir)
end

-- As the editor's "Bounce (with processing)": the take's range through everything up to the
-- track's main outputs (not its panner), with the latency Ardour compensates there.
local function bounce(dir, track_name, settings, latency)
	start_engine()
	local session = load_session(dir, "kelvo")
	assert(session, "the session did not open")
	local track, proc, _, params = plugin_of(session, track_name)
	settle("", track, proc, params, apply(params, settings), tonumber(latency))
	say("latency", track:signal_latency())
	local take
	for region in track:playlist():region_list():iter() do take = region end
	assert(take, "no take on " .. track_name)
	local start = take:position():samples()
	-- Ardour 8 takes one argument more (whether to prefix the name with the track's); 7 ignores it.
	local region = track:bounce_range(start, start + take:length():samples(), ARDOUR.InterThreadInfo(),
		track:main_outs(), false, "", false)
	assert(not region:isnil(), "Ardour bounced nothing")
	local audio = region:to_audioregion()
	for c = 0, audio:n_channels() - 1 do say("source." .. c, audio:source(c):to_filesource():path()) end
	say("bounced", audio:n_channels())
end

-- Ardour runs a plug-in to compute its latency when it is inserted: each format goes onto "Tape"
-- after its plug-in while the transport rolls, runs for a while and is removed again. Ardour's
-- messages between "inserting" and "done" are the insertions'.
local function roll(dir, uri)
	start_engine()
	local session = load_session(dir, "kelvo")
	assert(session, "the session did not open")
	local track = session:route_by_name("Tape"):to_track()
	local function runs_on(samples)
		local from = session:transport_sample()
		return poll(10, function() return session:transport_sample() >= from + samples end)
	end
	session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	assert(runs_on(4800), "the transport did not roll")
	say("rolling.inserting", true)
	for _, format in ipairs({ { "VST3", PLUGIN, ARDOUR.PluginType.VST3 }, { "LV2", uri, ARDOUR.PluginType.LV2 } }) do
		local key = "rolling." .. format[1] .. "."
		local proc = ARDOUR.LuaAPI.new_plugin(session, format[2], format[3], "")
		assert(not proc:isnil(), "Ardour does not find the " .. format[1])
		say(key .. "inserted", track:add_processor_by_index(proc, 1, nil, true) == 0)
		say(key .. "ran", runs_on(12000))
		say(key .. "removed", track:remove_processor(proc, nil, true) == 0)
		say(key .. "rolled_on", runs_on(12000))
	end
	say("rolling.done", true)
	session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	assert(poll(10, function() return session:transport_stopped() end), "the transport did not stop")
end

local commands = { create = create, export = export, save = save, reopen = reopen, bounce = bounce, roll = roll }
local ok, err = pcall(function()
	assert(commands[arg[1]], "unknown command " .. tostring(arg[1]))
	commands[arg[1]](table.unpack(arg, 2))
end)
if not ok then say("error", tostring(err):gsub("\n", " ")) end
close_session()
