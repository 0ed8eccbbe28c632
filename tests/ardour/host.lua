-- Drives Ardour 7 headless for run-ardour-tests:  ardour7-lua host.lua COMMAND ARGS...
--   create DIR SECONDS LATENCIES [LV2_URI]
--                                  a 48 kHz session "kelvo" with the three tracks and a recorded
--                                  take; reports what Ardour sees of the plug-in. With LV2_URI, a
--                                  fourth, stereo track "Lv2" holds the LV2 build
--   export DIR OUTDIR JOB [SAVED]  exports the job into OUTDIR/NAME/; with SAVED, first sets the
--                                  "Tape" track to it and saves that as snapshot "saved"
--   reopen DIR OUTDIR              opens snapshot "saved", reports its values, exports them
-- A job is NAME|TRACK|BYPASS|SETTINGS, and SETTINGS (as SAVED) is "Label=normalised;...": every
-- parameter not named goes back to its default. Lines starting with "@ " are for the harness.

local PLUGIN = "Kelvo Mastering Tape Saturator"
local PRESET = "0d6f2c3e-5b7a-4c1e-8e2f-7a9b1c3d5e70"   -- kelvo-float-wav.preset
local TRACKS = { { "Tape", 2, true }, { "Mono", 1, false }, { "Strict", 1, true } }
local NOGROUP = PBD.GroupControlDisposition.NoGroup

-- Flushed at once: Ardour may crash later, and what it buffered would be lost.
local function say(...)
	local words = {}
	for _, v in ipairs({ ... }) do words[#words + 1] = tostring(v) end
	io.stdout:write("@ " .. table.concat(words, " ") .. "\n")
	io.stdout:flush()
end

local function split(text, sep)
	local parts = {}
	for part in string.gmatch(text, "[^" .. sep .. "]+") do parts[#parts + 1] = part end
	return parts
end

local function start_engine()
	local backend = AudioEngine:set_backend("None (Dummy)", "", "")
	assert(backend, "no Dummy backend")
	backend:set_device_name("Silence")
	assert(AudioEngine:start(false) == 0, "the audio engine did not start")
end

local function wait(seconds) ARDOUR.LuaAPI.usleep(math.floor(seconds * 1e6)) end

-- Filled in place: a descriptor Ardour hands back is const, which desc_scale_points refuses.
local function descriptor(plug, j)
	local desc = ARDOUR.ParameterDescriptor()
	plug:get_parameter_descriptor(j, desc)
	return desc
end

-- The plug-in's parameters by label, each with its descriptor and a setter and getter in the
-- descriptor's range. JUCE's LV2 client publishes them as patch:writable properties, not ports,
-- which Ardour reaches only through the insert's property controls (the automation type Lua has
-- no name for; such a control reads back only what this process set). The LV2's ports (Enabled,
-- Free Wheeling) are plug-in automation and left out.
local function parameters(proc, plug)
	local params = {}
	if plug:get_info().type == ARDOUR.PluginType.LV2 then
		local controls = proc:to_automatable()
		for p in controls:all_automatable_params():iter() do
			local c = controls:automation_control(p, false)
			if p:type() ~= ARDOUR.AutomationType.PluginAutomation and not c:isnil() then
				params[c:desc().label] = {
					desc = c:desc(),
					set = function(value) c:set_value(value, NOGROUP) end,
					get = function() return c:get_value() end,
				}
			end
		end
	else
		for j = 0, plug:parameter_count() - 1 do
			params[plug:parameter_label(j)] = {
				desc = descriptor(plug, j),
				set = function(value) ARDOUR.LuaAPI.set_processor_param(proc, j, value) end,
				get = function() return ARDOUR.LuaAPI.get_processor_param(proc, j, true) end,
			}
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
-- the bypass is Ardour's, not a parameter here.
local function apply(params, settings)
	local wanted = {}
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
		end
	end
end

local function normalised(p)
	return (p.get() - p.desc.lower) / (p.desc.upper - p.desc.lower)
end

-- The scale points, sorted by value, as a count and "label,label,...".
local function scale_labels(desc)
	local list = {}
	local points = ARDOUR.LuaAPI.desc_scale_points(desc)
	for label, value in pairs(points) do list[#list + 1] = { label, value } end
	table.sort(list, function(a, b) return a[2] < b[2] end)
	local labels = {}
	for _, p in ipairs(list) do labels[#labels + 1] = p[1] end
	return #labels, table.concat(labels, ",")
end

-- A property control's descriptor is const, so its scale points cannot be read here.
local function report_descriptors(tag, params)
	for _, label in ipairs({ "Color", "Oversample" }) do
		local d = params[label].desc
		local readable, count, labels = pcall(scale_labels, d)
		local points = readable and ("points=" .. count .. " labels=" .. labels) or "points=unreadable"
		say(tag, label, "integer_step=" .. tostring(d.integer_step), "enumeration=" .. tostring(d.enumeration),
			"rangesteps=" .. d.rangesteps, "toggled=" .. tostring(d.toggled), "lower=" .. d.lower,
			"upper=" .. d.upper, points)
	end
end

-- The latency Ardour reads for every oversampling choice and back to "OFF"; each is awaited up to
-- two seconds for the value the harness expects, since the plug-in reports it asynchronously.
local function report_latencies(tag, track, proc, params, expected)
	local choices = { 0, 1, 2, 3, 4, 0 }
	for step, choice in ipairs(choices) do
		apply(params, "Oversample=" .. choice / 4)
		local want = tonumber(expected[choice + 1])
		for _ = 1, 20 do
			wait(0.1)
			if proc:signal_latency() == want and track:signal_latency() == want then break end
		end
		say(tag, step, choice, proc:signal_latency(), track:signal_latency())
	end
end

-- What Ardour's LV2 discovery (lilv) lists under this URI.
local function report_lv2(uri)
	for p in ARDOUR.LuaAPI.list_plugins():iter() do
		if p.type == ARDOUR.PluginType.LV2 and p.unique_id == uri then
			say("listed", p.n_inputs:n_audio(), p.n_outputs:n_audio(), p.name .. "|" .. p.creator .. "|" .. p.category)
		end
	end
end

-- What the Lua API offers of an LV2: its control ports as parameters, and the parameters found.
local function report_lv2_parameters(plug, params)
	local ports, labels = {}, {}
	for j = 0, plug:parameter_count() - 1 do
		if plug:parameter_is_control(j) then ports[#ports + 1] = plug:parameter_label(j) end
	end
	for label in pairs(params) do labels[#labels + 1] = label end
	table.sort(labels)
	say("lv2ports", table.concat(ports, ","))
	say("lv2params", table.concat(labels, ","))
end

local function create(dir, seconds, latencies, lv2)
	start_engine()
	local session = create_session(dir, "kelvo", 48000)
	assert(session, "no session")
	local tracks = { table.unpack(TRACKS) }
	if lv2 then
		report_lv2(lv2)
		tracks[#tracks + 1] = { "Lv2", 2, true, lv2 }
	end
	for _, layout in ipairs(tracks) do
		local proc
		if layout[4] then
			proc = ARDOUR.LuaAPI.new_plugin(session, layout[4], ARDOUR.PluginType.LV2, "")
		else
			proc = ARDOUR.LuaAPI.new_plugin(session, PLUGIN, ARDOUR.PluginType.VST3, "")
		end
		if proc:isnil() then
			-- Without the LV2 the session is made all the same, so that the VST3 is still tested.
			if layout[4] then
				say("lv2missing")
				break
			end
			say("error", "Ardour does not find the plug-in")
			return
		end
		local track = session:new_audio_track(layout[2], 2, nil, 1, layout[1], ARDOUR.PresentationInfo.max_order,
			ARDOUR.TrackMode.Normal, true, false):front()
		track:set_strict_io(layout[3])
		assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "the plug-in was not inserted")
		local insert = proc:to_plugininsert()
		say("track", layout[1], "strict_io=" .. tostring(track:strict_io()), "in=" .. insert:input_streams():n_audio(),
			"out=" .. insert:output_streams():n_audio())
		track:rec_enable_control():set_value(1, NOGROUP)
	end

	local tape, proc, _, params = plugin_of(session, "Tape")
	report_descriptors("desc", params)
	report_latencies("latency", tape, proc, params, split(latencies, ","))
	local route = session:route_by_name("Lv2")
	if not route:isnil() then
		local track, lv2proc, plug, lv2params = plugin_of(session, "Lv2")
		report_lv2_parameters(plug, lv2params)
		if lv2params.Color and lv2params.Oversample then
			report_descriptors("lv2desc", lv2params)
			report_latencies("lv2latency", track, lv2proc, lv2params, split(latencies, ","))
		end
	end

	session:maybe_enable_record(false)
	session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	wait(tonumber(seconds))
	session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	wait(0.5)
	for t in session:get_tracks():iter() do t:rec_enable_control():set_value(0, NOGROUP) end
	assert(session:save_state("", false, false, false, false, false) == 0, "the session was not saved")
	say("created")
end

-- One export per process: Ardour 7.3 corrupts its heap when a second export follows in the same
-- process (with or without any plug-in), and reusing the exporter writes empty files.
local function export_to(session, folder)
	local exporter = session:simple_export()
	assert(exporter:set_preset(PRESET), "no export preset")
	os.execute("mkdir -p '" .. folder .. "'")
	exporter:set_folder(folder)
	exporter:set_name("take")
	return exporter:check_outputs() and exporter:run_export()
end

local function solo(session, name)
	for t in session:get_tracks():iter() do
		t:mute_control():set_value(t:name() == name and 0 or 1, NOGROUP)
	end
end

local function export(dir, outdir, job, saved)
	start_engine()
	local session = load_session(dir, "kelvo")
	assert(session, "the session did not open")

	if saved then
		local _, _, _, params = plugin_of(session, "Tape")
		solo(session, "Tape")
		apply(params, saved)
		wait(0.3)
		assert(session:save_state("saved", false, false, false, false, false) == 0, "the snapshot was not saved")
		say("saved")
	end

	local name, track_name, bypass, settings = job:match("^(.-)|(.-)|(.-)|(.*)$")
	local track, proc, _, params = plugin_of(session, track_name)
	solo(session, track_name)
	apply(params, settings)
	proc:to_insert():enable(bypass ~= "1")   -- Ardour's bypass, which drives the plug-in's
	wait(0.3)
	say("exported", name, tostring(export_to(session, outdir .. "/" .. name)), "latency=" .. track:signal_latency())
end

local function reopen(dir, outdir)
	start_engine()
	local session = load_session(dir, "saved")
	assert(session, "the saved snapshot did not open")
	local track, _, _, params = plugin_of(session, "Tape")
	for label, p in pairs(params) do
		say("value", label, string.format("%.9g", normalised(p)))
	end
	wait(0.3)
	say("exported", "reopened", tostring(export_to(session, outdir .. "/reopened")), "latency=" .. track:signal_latency())
end

local command = arg[1]
if command == "create" then
	create(arg[2], arg[3], arg[4], arg[5])
elseif command == "export" then
	export(arg[2], arg[3], arg[4], arg[5])
elseif command == "reopen" then
	reopen(arg[2], arg[3])
else
	error("unknown command " .. tostring(command))
end
close_session()
