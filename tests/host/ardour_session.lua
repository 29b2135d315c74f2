-- Run by ardour_test.sh through Ardour's headless Lua tool:
--   ardour7-lua ardour_session.lua create DIR URI BEFORE.wav
--   ardour7-lua ardour_session.lua reopen DIR URI AFTER.wav
-- create: a session with a mono and a stereo track, each a sine generator
-- into the plug-in; exports the defaults, then sets the plug-in's output
-- (-6 dB on the mono track, -12 dB on the stereo one) and saves.
-- reopen: loads the saved session and exports it again.

local mode, dir, uri, wav = arg[1], arg[2], arg[3], arg[4]
local wavPreset = "75969a1c-3133-4694-864b-a1fa50e43348" -- WAV at the session rate, not normalised

local function fail(msg)
  print("FAILED: " .. msg)
  os.exit(1)
end

local function control(route, id)
  local plugin = route:nth_plugin(1)
  if plugin:isnil() then fail(route:name() .. " has lost the plug-in") end
  local au = plugin:to_insert():to_automatable()
  for param in au:all_automatable_params():iter() do
    local c = au:automation_control(param, false)
    if not c:isnil() and c:name() == "property-" .. uri .. ":" .. id then return c end
  end
  fail("no control for " .. id)
end

-- What Ardour makes of the description: a switch must be a switch (toggled), a
-- choice a stepped control over its indices, a frequency its declared range.
-- The value is printed only: Ardour 7.3 keeps a parameter's value as the last
-- one it set itself (0 until then), whatever the plug-in reports.
local function describe(route)
  local expected = {
    b1_on = { lower = 0, upper = 1, toggled = true },
    b1_type = { lower = 0, upper = 4, integer_step = true },
    b2_slope = { lower = 0, upper = 2, integer_step = true },
    b1_freq = { lower = 20, upper = 20000 },
    out = { lower = -24, upper = 24 },
  }
  for id, want in pairs(expected) do
    local c = control(route, id)
    local d = c:desc()
    print(string.format("%s: %s lower=%g upper=%g normal=%g toggled=%s integer_step=%s enumeration=%s value=%g",
      route:name(), id, d.lower, d.upper, d.normal, tostring(d.toggled), tostring(d.integer_step),
      tostring(d.enumeration), c:get_value()))
    if d.lower ~= want.lower or d.upper ~= want.upper then fail(id .. ": range " .. d.lower .. ".." .. d.upper) end
    if d.toggled ~= (want.toggled == true) then fail(id .. ": toggled is " .. tostring(d.toggled)) end
    if want.integer_step and not d.integer_step then fail(id .. ": not stepped") end
  end
end

local function export(session, path)
  -- Let the engine hand the last changes to the plug-in first.
  os.execute("sleep 0.5")
  local e = session:simple_export()
  e:set_preset(wavPreset)
  e:set_folder(path:match("(.*)/"))
  e:set_name(path:match(".*/(.*)%.wav$"))
  e:set_range(0, 48000 * 3)
  if not e:check_outputs() or not e:run_export() then fail("export to " .. path) end
end

if mode == "create" then
  local s = create_session(dir, "kesso", 48000)
  if not s then fail("cannot create a session in " .. dir) end
  local tracks = {
    { name = "mono", inputs = 1, hz = 1000, out = -6.0206 },
    { name = "stereo", inputs = 2, hz = 300, out = -12.0412 },
  }
  for _, t in ipairs(tracks) do
    local route = s:new_audio_track(t.inputs, 2, nil, 1, t.name, ARDOUR.PresentationInfo.max_order,
                                    ARDOUR.TrackMode.Normal, true):front()
    local gen = ARDOUR.LuaAPI.new_luaproc(s, "SinGen")
    if gen:isnil() then fail("no sine generator") end
    route:add_processor_by_index(gen, 0, nil, true)
    ARDOUR.LuaAPI.set_processor_param(gen, 0, t.hz)
    local eq = ARDOUR.LuaAPI.new_plugin(s, uri, ARDOUR.PluginType.LV2, "")
    if eq:isnil() then fail("Ardour cannot load " .. uri) end
    if route:add_processor_by_index(eq, 1, nil, true) ~= 0 then fail("cannot insert the plug-in on " .. t.name) end
  end
  describe(s:route_by_name("mono"))
  export(s, wav)
  for _, t in ipairs(tracks) do
    control(s:route_by_name(t.name), "out"):set_value(t.out, PBD.GroupControlDisposition.NoGroup)
  end
  os.execute("sleep 0.5")
  s:save_state("", false, false, false, false, false)
  -- Everything this step checks is done; ardour_test.sh reads this line.
  print("DONE create " .. dir)
  io.stdout:flush()
  close_session()
elseif mode == "reopen" then
  local s = load_session(dir, "kesso")
  if not s then fail("cannot load the session in " .. dir) end
  for _, name in ipairs({ "mono", "stereo" }) do
    local route = s:route_by_name(name)
    if route:isnil() then fail("track " .. name .. " is missing") end
    control(route, "out")
  end
  export(s, wav)
  print("DONE reopen, exported " .. wav)
  io.stdout:flush()
  close_session()
else
  fail("unknown mode " .. tostring(mode))
end
