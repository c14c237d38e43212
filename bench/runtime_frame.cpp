// One frame of a running surface: 500 objects, each with four variables (two
// of them expressions, one reading another object's variable), an onFrame
// script and MIDI mappings, a tenth of the inputs changing every frame.
// One Tick evaluates every object, sends the changed variables' MIDI and
// flushes the OSC bundles; the p50 and p99 of a Tick are reported, for the
// Tick as it runs (visiting only the variables and scripts with work) and
// for the full walk over every variable and script.
//
// Beside it runs the same dataflow written in Lua 5.4 three times. The full
// walk (BM_RuntimeFrameLua): every object's two expressions and onFrame
// script evaluated, then every variable compared with what was published
// last and, when changed, published and its MIDI converted and, when that
// changed, sent (into a buffer: Lua has no port of its own). The work lists
// in two walks (BM_RuntimeFrameLuaWorkLists), as the Tick keeps them: an
// input set notes its object, and a frame evaluates only the expressions
// that read a noted input and publishes only what it evaluated, besides
// every onFrame script and the variable each writes, walking every object
// once to evaluate and once to publish. And the peer the Tick is held to
// (BM_RuntimeFrameLuaOneWalk): the same work lists in one walk, each
// object's evaluation, script and publishing together, publishing only the
// objects marked or written. All run at
// 100, 500, 1,000 and 10,000 objects for the growth of a frame with the
// project's size, and beside them the floor of that growth: the same count
// of line reads an object with no work around them. Every frame bench checks
// that its frames sent MIDI.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/native.h"
#include "ports/midi.h"
#include "runtime/device_runtime.h"
#include "toolkit/window.h"

namespace {

std::string generate(int objects) {
    std::string text =
        "<PROJECT title=\"Frame\" version=\"5400\" width=\"1024\" height=\"768\"/>\n"
        "<OSC target=\"0\" ip=\"127.0.0.1\" port=\"9\"/>\n";
    const int per_page = 100;
    char buf[768];
    for (int i = 0; i < objects; i++) {
        if (i % per_page == 0) {
            if (i)
                text += "</WINDOW>\n";
            std::snprintf(buf, sizeof buf, "<WINDOW class=\"ZARNINTERFACE\" text=\"Page %d\">\n", i / per_page + 1);
            text += buf;
        }
        int other = (i * 7 + 3) % objects;
        std::snprintf(
            buf, sizeof buf,
            "<WINDOW class=\"KORVO\" text=\"Obj%d\" x=\"%d\" y=\"%d\" width=\"48\" height=\"140\" send=\"1\">\n"
            "<VARIABLE name=\"a=\" value=\"0.5\" send=\"17\" midi_target=\"%d\" "
            "midi_message=\"0xB0,0xB0,%d,%d\" midi_scale=\"0,16383\"/>\n"
            "<VARIABLE name=\"b=Obj%d.a*2\" send=\"1\" midi_target=\"%d\" "
            "midi_message=\"0x90,0x90,%d,%d\"/>\n"
            "<VARIABLE name=\"c=a+b\" send=\"9\" osc_message=\"/c%d\"/>\n"
            "<VARIABLE name=\"d=\" value=\"1,2,3,4\" send=\"0\"/>\n"
            "<SCRIPT name=\"s\" script=\"d[0] = c; if (c > 2.9) oscout(0, '/hi', c);\" trigger_type=\"1\" "
            "flag=\"1\"/>\n"
            "</WINDOW>\n",
            i, (i % 20) * 50, (i % per_page / 20) * 150, i % 8, i % 128, i % 128, other, i % 8, i % 128, i % 128, i);
        text += buf;
    }
    text += "</WINDOW>\n";
    return text;
}

struct World {
    WINDOW* root = nullptr;
    DeviceRuntime* rt = nullptr;
    void* readers[kRuntimeTargets] = {};
    explicit World(uint32_t budget) {
        host_native_init_backend(HOST_BACKEND_HEADLESS);
        window_system_start();
        root = window_create(nullptr, "KORVO", 0, 0, 1024, 768, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
        rt = new DeviceRuntime();
        rt->editor_mode = 1;
        rt->apply_project_size = 1;
        rt->link.udp_port = 0;
        rt->Start(root, 1024, 768, budget);
        char name[32];
        for (int i = 0; i < kRuntimeTargets; i++) {
            std::snprintf(name, sizeof name, "Korvo Out %d", i);
            readers[i] = MIDI.Open(PORT_SOURCE, name);
        }
    }
    ~World() {
        for (void* r : readers)
            MIDI.Close(r);
        rt->Stop();
        delete rt;
        window_system_stop();
        host_native_shutdown();
    }
    // The messages the frame sent.
    int Drain() {
        uint8_t buffer[512];
        int n = 0;
        for (void* r : readers)
            while (MIDI.Receive(r, buffer, sizeof buffer, nullptr) > 0)
                n++;
        return n;
    }
};

// The p50 and p99 of the frames' times, in microseconds.
void report_frames(benchmark::State& state, std::vector<double>& samples) {
    std::sort(samples.begin(), samples.end());
    if (samples.empty())
        return;
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

// Times one frame: its time goes into the samples and is the iteration's.
template <class Frame>
void time_frame(benchmark::State& state, std::vector<double>& samples, Frame&& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    auto end = std::chrono::steady_clock::now();
    double us = std::chrono::duration<double, std::micro>(end - start).count();
    samples.push_back(us);
    state.SetIterationTime(us / 1e6);
}

void frame(benchmark::State& state, bool full_walk) {
    const int objects = int(state.range(0));
    // The default budget holds about 2,000 such objects; the largest project
    // gets room in proportion.
    World w(std::max(kRuntimeDefaultBudget, uint32_t(objects) * 131072u));
    w.rt->frame_full_walk = full_walk;
    std::string text = generate(objects);
    w.rt->LoadProjectText(text.c_str());
    std::vector<VARIABLE*> inputs;
    for (int i = 0; i < objects; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "Obj%d", i);
        SCOPE* s = w.rt->RootObject()->scope.FindScope(name);
        OBJECT* o = s ? reinterpret_cast<OBJECT*>(s->user) : nullptr;
        if (VARIABLE* v = o ? o->FindVariable("a") : nullptr)
            inputs.push_back(v);
    }
    if (int(inputs.size()) != objects) {
        std::fprintf(stderr, "loaded %d of %d\n", int(inputs.size()), objects);
        state.SkipWithError("project did not load");
        return;
    }
    std::mt19937 rng(7);
    std::vector<double> samples;
    int64_t messages = 0;
    samples.reserve(1 << 16);
    w.rt->Tick();
    w.Drain();
    for (auto _ : state) {
        // A tenth of the inputs change, as OSC or MIDI input would set them.
        for (int i = 0; i < objects / 10; i++) {
            ScriptValue v;
            v.SetFloat(float(rng() % 1000) / 1000.0f);
            inputs[rng() % inputs.size()]->SetValues(0, &v, 1, 1);
        }
        time_frame(state, samples, [&] { w.rt->Tick(); });
        messages += w.Drain();
    }
    report_frames(state, samples);
    state.counters["midi_per_frame"] = double(messages) / double(state.iterations() ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations() * objects);
    if (state.iterations() && messages == 0)
        state.SkipWithError("the frames sent no MIDI");
}

// The Tick as it runs: only what has work is visited.
void BM_RuntimeFrame(benchmark::State& state) { frame(state, false); }
BENCHMARK(BM_RuntimeFrame)->Arg(100)->Arg(500)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A fixed count of frames, for instruction and cache-miss counts under
// callgrind (the same figures on a loaded machine as on an idle one):
//   valgrind --tool=callgrind --cache-sim=yes --toggle-collect='DeviceRuntime::Tick()'
//     bench_runtime_frame --benchmark_filter=BM_RuntimeFrameCounted/1000
void counted_frames(benchmark::internal::Benchmark* b) {
    b->Arg(500)->Arg(1000)->Arg(10000)->Iterations(16)->UseManualTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_RuntimeFrame)->Name("BM_RuntimeFrameCounted")->Apply(counted_frames);

// The same Tick visiting every variable and script of every object, as
// the frame did before it kept work lists.
void BM_RuntimeFrameFullWalk(benchmark::State& state) { frame(state, true); }
BENCHMARK(BM_RuntimeFrameFullWalk)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The floor of a frame's memory traffic: only the reads. A Tick over
// generate()'s project reads about 32 lines of each object (callgrind counts
// that many first-level misses an object at 1,000 and 10,000 alike; 34 when
// the runs below were chosen, which keep that count), spread
// over the object's records, which span about 9 KB of the heap each (the
// distance from one object's first variable to the next one's at 10,000
// objects). Here every object has a block of `stride` bytes in one mapping
// advised for huge pages, as the runtime's heap is, and a frame reads
// `lines` lines of each, in order, asking for them four objects ahead as the
// walk does: `packed` of them side by side in a second such mapping, the
// others evenly spaced over the block. At 1,000 objects the lines stay in
// the caches from one frame to the next; at 10,000 they do not, and what
// each costs then depends on whether they lie side by side (the machine
// brings a line's neighbours with it) as much as on how many there are:
// spread one in two, they cost about as much as one in four. Run spread
// over 145 lines (/34/9280/0: not a multiple of 1 KB, which would put every
// object's lines on the same few cache sets and cost a third more), side by
// side (/34/2176/0), and with 26 of the 34 side by side and 8 spread
// (/34/9280/26): what the reads cost at 10,000 objects beyond ten times
// their cost at 1,000 is what a frame reading that many lines an object, so
// laid out, pays for its size alone. Packing a few of an object's lines
// saves little; most of what side by side saves comes only once most of
// them are.
void BM_FrameMemoryFloor(benchmark::State& state) {
    const size_t objects = size_t(state.range(0));
    const size_t lines = size_t(state.range(1));
    const size_t stride = size_t(state.range(2));
    const size_t packed = std::min(lines, size_t(state.range(3)));
    const size_t spread = lines - packed;
    const size_t huge = size_t(2) << 20;
    const size_t bytes = objects * stride;
    const size_t packed_bytes = objects * packed * 64;
    const size_t mapped_bytes = bytes + huge + packed_bytes + huge;
    void* mapped = mmap(nullptr, mapped_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        state.SkipWithError("mmap failed");
        return;
    }
    auto huge_aligned = [&](char* at) {
        return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(at) + huge - 1) & ~uintptr_t(huge - 1));
    };
    char* blocks = huge_aligned(static_cast<char*>(mapped));
    char* side_by_side = huge_aligned(blocks + bytes);
    madvise(blocks, bytes, MADV_HUGEPAGE);
    std::memset(blocks, 1, bytes);
    if (packed_bytes) {
        madvise(side_by_side, packed_bytes, MADV_HUGEPAGE);
        std::memset(side_by_side, 1, packed_bytes);
    }
    const size_t gap = std::max<size_t>(1, stride / 64 / std::max<size_t>(spread, 1)) * 64;
    const size_t ahead = 4;
    std::vector<double> samples;
    samples.reserve(1 << 16);
    uint64_t sum = 0;
    auto read = [&sum](const char* at, size_t count, size_t step) {
        for (size_t l = 0; l < count; l++) {
            uint64_t word;
            std::memcpy(&word, at + l * step, sizeof word);
            sum += word;
        }
    };
    for (auto _ : state) {
        time_frame(state, samples, [&] {
            for (size_t i = 0; i < objects; i++) {
                if (i + ahead < objects) {
                    for (size_t l = 0; l < spread; l++)
                        __builtin_prefetch(blocks + (i + ahead) * stride + l * gap);
                    for (size_t l = 0; l < packed; l++)
                        __builtin_prefetch(side_by_side + ((i + ahead) * packed + l) * 64);
                }
                read(blocks + i * stride, spread, gap);
                read(side_by_side + i * packed * 64, packed, 64);
            }
            benchmark::DoNotOptimize(sum);
        });
    }
    munmap(mapped, mapped_bytes);
    report_frames(state, samples);
    state.SetItemsProcessed(state.iterations() * int64_t(objects));
}
BENCHMARK(BM_FrameMemoryFloor)
    ->Args({1000, 34, 9280, 0})
    ->Args({10000, 34, 9280, 0})
    ->Args({1000, 34, 34 * 64, 0})
    ->Args({10000, 34, 34 * 64, 0})
    ->Args({1000, 34, 9280, 26})
    ->Args({10000, 34, 9280, 26})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The dataflow of generate() in Lua: objects 0..n-1 with a (input), b (the
// other object's a times 2), c (a + b), d (four values, d[1] = c every
// frame), the published copies and the last MIDI values sent.
const char* kLuaFrame = R"(
local n = ...
local objects = {}
for i = 0, n - 1 do
  objects[i] = {a = 0.5, b = 0, c = 0, d = {1, 2, 3, 4},
                pa = 0, pb = 0, pc = 0, pd = {1, 2, 3, 4},
                sa = -1, sb = -1, other = (i * 7 + 3) % n,
                target = i % 8, number = i % 128}
end
local clock, send, osc, floor = os.clock, midi, oscout, math.floor
local previous = clock()
time, frame = previous, 0
function set(i, v) objects[i].a = v end
function tick()
  local now = clock()
  frame, time = now - previous, now
  previous = now
  for i = 0, n - 1 do
    local o = objects[i]
    o.b = objects[o.other].a * 2
    o.c = o.a + o.b
    local d, c = o.d, o.c
    d[1] = c
    if c > 2.9 then osc(0, "/hi", c) end
  end
  for i = 0, n - 1 do
    local o = objects[i]
    if o.a ~= o.pa then
      o.pa = o.a
      local v = floor(o.a * 16383 + 0.5)
      if v ~= o.sa then o.sa = v; send(o.target, 0xB0, o.number, v >> 7) end
    end
    if o.b ~= o.pb then
      o.pb = o.b
      local v = o.b < 0 and 0 or (o.b > 1 and 127 or floor(o.b * 127 + 0.5))
      if v ~= o.sb then o.sb = v; send(o.target, 0x90, o.number, v) end
    end
    if o.c ~= o.pc then o.pc = o.c end
    local d, pd = o.d, o.pd
    for k = 1, 4 do
      if d[k] ~= pd[k] then pd[k] = d[k] end
    end
  end
end
)";

// The same dataflow with work lists, as the Tick keeps them: set() notes
// the object whose input changed; a frame evaluates b and c only of the
// objects that read a noted input (the object itself and those whose b reads
// its a), each once, and publishes only those; every object's onFrame
// script runs and the variable it writes (d) is compared and published, in
// a second walk, as the Tick visits every object twice. The first frame
// evaluates every object, as the first Tick after a load does.
const char* kLuaFrameWorkLists = R"(
local n = ...
local objects, readers = {}, {}
for i = 0, n - 1 do
  objects[i] = {a = 0.5, b = 0, c = 0, d = {1, 2, 3, 4},
                pa = 0, pb = 0, pc = 0, pd = {1, 2, 3, 4},
                sa = -1, sb = -1, other = (i * 7 + 3) % n,
                target = i % 8, number = i % 128,
                noted = false, queued = false}
end
for i = 0, n - 1 do
  local j = objects[i].other
  local list = readers[j] or {}
  list[#list + 1] = i
  readers[j] = list
end
local noted, count = {}, 0
local evaluate, evaluated = {}, 0
local function queue(i)
  local o = objects[i]
  if not o.queued then
    o.queued = true
    evaluated = evaluated + 1
    evaluate[evaluated] = o
  end
end
for i = 0, n - 1 do queue(i) end
local clock, send, osc, floor = os.clock, midi, oscout, math.floor
local previous = clock()
time, frame = previous, 0
function set(i, v)
  local o = objects[i]
  o.a = v
  if not o.noted then
    o.noted = true
    count = count + 1
    noted[count] = i
  end
end
function tick()
  local now = clock()
  frame, time = now - previous, now
  previous = now
  for k = 1, count do
    local i = noted[k]
    objects[i].noted = false
    queue(i)
    local list = readers[i]
    if list then for r = 1, #list do queue(list[r]) end end
  end
  count = 0
  for k = 1, evaluated do
    local o = evaluate[k]
    o.b = objects[o.other].a * 2
    o.c = o.a + o.b
  end
  for i = 0, n - 1 do
    local o = objects[i]
    local c = o.c
    o.d[1] = c
    if c > 2.9 then osc(0, "/hi", c) end
  end
  for k = 1, evaluated do
    local o = evaluate[k]
    o.queued = false
    if o.a ~= o.pa then
      o.pa = o.a
      local v = floor(o.a * 16383 + 0.5)
      if v ~= o.sa then o.sa = v; send(o.target, 0xB0, o.number, v >> 7) end
    end
    if o.b ~= o.pb then
      o.pb = o.b
      local v = o.b < 0 and 0 or (o.b > 1 and 127 or floor(o.b * 127 + 0.5))
      if v ~= o.sb then o.sb = v; send(o.target, 0x90, o.number, v) end
    end
    if o.c ~= o.pc then o.pc = o.c end
  end
  evaluated = 0
  for i = 0, n - 1 do
    local o = objects[i]
    local d, pd = o.d, o.pd
    for k = 1, 4 do
      if d[k] ~= pd[k] then pd[k] = d[k] end
    end
  end
end
)";

// The same work lists walked once (BM_RuntimeFrameLuaOneWalk): set()
// notes the object as above, the noted objects and those whose b reads
// their a are marked at the frame's start, and one walk over every object
// evaluates and publishes a marked object's b and c, runs its onFrame
// script and publishes the variable the script wrote (d): each object is
// visited once a frame and only the marked ones are evaluated.
const char* kLuaFrameOneWalk = R"(
local n = ...
local objects, readers = {}, {}
for i = 0, n - 1 do
  objects[i] = {a = 0.5, b = 0, c = 0, d = {1, 2, 3, 4},
                pa = 0, pb = 0, pc = 0, pd = {1, 2, 3, 4},
                sa = -1, sb = -1, other = (i * 7 + 3) % n,
                target = i % 8, number = i % 128,
                noted = false, queued = true}
end
for i = 0, n - 1 do
  local j = objects[i].other
  local list = readers[j] or {}
  list[#list + 1] = i
  readers[j] = list
end
local noted, count = {}, 0
local clock, send, osc, floor = os.clock, midi, oscout, math.floor
local previous = clock()
time, frame = previous, 0
function set(i, v)
  local o = objects[i]
  o.a = v
  if not o.noted then
    o.noted = true
    count = count + 1
    noted[count] = i
  end
end
function tick()
  local now = clock()
  frame, time = now - previous, now
  previous = now
  for k = 1, count do
    local i = noted[k]
    objects[i].noted = false
    objects[i].queued = true
    local list = readers[i]
    if list then for r = 1, #list do objects[list[r]].queued = true end end
  end
  count = 0
  for i = 0, n - 1 do
    local o = objects[i]
    if o.queued then
      o.queued = false
      o.b = objects[o.other].a * 2
      o.c = o.a + o.b
      if o.a ~= o.pa then
        o.pa = o.a
        local v = floor(o.a * 16383 + 0.5)
        if v ~= o.sa then o.sa = v; send(o.target, 0xB0, o.number, v >> 7) end
      end
      if o.b ~= o.pb then
        o.pb = o.b
        local v = o.b < 0 and 0 or (o.b > 1 and 127 or floor(o.b * 127 + 0.5))
        if v ~= o.sb then o.sb = v; send(o.target, 0x90, o.number, v) end
      end
      if o.c ~= o.pc then o.pc = o.c end
    end
    local c, d, pd = o.c, o.d, o.pd
    d[1] = c
    if c > 2.9 then osc(0, "/hi", c) end
    for k = 1, 4 do
      if d[k] ~= pd[k] then pd[k] = d[k] end
    end
  end
end
)";

struct LuaOut {
    uint8_t bytes[1 << 16];
    int length = 0;
    int messages = 0;
};

int lua_midi(lua_State* L) {
    auto* out = static_cast<LuaOut*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (out->length + 3 > int(sizeof out->bytes))
        out->length = 0;
    out->bytes[out->length++] = uint8_t(lua_tointeger(L, 2) | (lua_tointeger(L, 1) & 0x0F));
    out->bytes[out->length++] = uint8_t(lua_tointeger(L, 3) & 0x7F);
    out->bytes[out->length++] = uint8_t(lua_tointeger(L, 4) & 0x7F);
    out->messages++;
    return 0;
}

int lua_oscout(lua_State* L) {
    auto* out = static_cast<LuaOut*>(lua_touserdata(L, lua_upvalueindex(1)));
    size_t length = 0;
    const char* address = lua_tolstring(L, 2, &length);
    float value = float(lua_tonumber(L, 3));
    if (out->length + int(length) + 4 > int(sizeof out->bytes))
        out->length = 0;
    std::memcpy(out->bytes + out->length, address, length);
    std::memcpy(out->bytes + out->length + length, &value, 4);
    out->length += int(length) + 4;
    return 0;
}

// One frame of a Lua peer, out of line so that callgrind can count the
// peer's frames alone (the Counted twin below).
[[gnu::noinline]] void lua_tick(lua_State* L, int tick) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, tick);
    lua_call(L, 0, 0);
}

void lua_frame(benchmark::State& state, const char* program) {
    const int objects = int(state.range(0));
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    LuaOut out;
    lua_pushlightuserdata(L, &out);
    lua_pushcclosure(L, lua_midi, 1);
    lua_setglobal(L, "midi");
    lua_pushlightuserdata(L, &out);
    lua_pushcclosure(L, lua_oscout, 1);
    lua_setglobal(L, "oscout");
    if (luaL_loadstring(L, program) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    lua_pushinteger(L, objects);
    lua_call(L, 1, 0);
    lua_getglobal(L, "tick");
    int tick = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "set");
    int set = luaL_ref(L, LUA_REGISTRYINDEX);
    std::mt19937 rng(7);
    std::vector<double> samples;
    samples.reserve(1 << 16);
    lua_tick(L, tick);
    out.messages = 0;
    for (auto _ : state) {
        for (int i = 0; i < objects / 10; i++) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, set);
            double v = double(float(rng() % 1000) / 1000.0f);
            lua_pushinteger(L, lua_Integer(rng() % unsigned(objects)));
            lua_pushnumber(L, v);
            lua_call(L, 2, 0);
        }
        time_frame(state, samples, [&] { lua_tick(L, tick); });
    }
    report_frames(state, samples);
    state.counters["midi_per_frame"] = double(out.messages) / double(state.iterations() ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations() * objects);
    lua_close(L);
    if (state.iterations() && out.messages == 0)
        state.SkipWithError("the frames sent no MIDI");
}

void BM_RuntimeFrameLua(benchmark::State& state) { lua_frame(state, kLuaFrame); }
BENCHMARK(BM_RuntimeFrameLua)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_RuntimeFrameLuaWorkLists(benchmark::State& state) { lua_frame(state, kLuaFrameWorkLists); }
BENCHMARK(BM_RuntimeFrameLuaWorkLists)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_RuntimeFrameLuaOneWalk(benchmark::State& state) { lua_frame(state, kLuaFrameOneWalk); }
BENCHMARK(BM_RuntimeFrameLuaOneWalk)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The peer's frames counted as the Tick's are (BM_RuntimeFrameCounted): the
// one before the loop and 16 in it, under
//   valgrind --tool=callgrind --cache-sim=yes --toggle-collect='*lua_tick*'
//     bench_runtime_frame --benchmark_filter=BM_RuntimeFrameLuaOneWalkCounted/1000
// Beside the Tick's, its instructions and the lines it reads from beyond
// each level of the caches say which of the two holds a frame back.
BENCHMARK(BM_RuntimeFrameLuaOneWalk)->Name("BM_RuntimeFrameLuaOneWalkCounted")->Apply(counted_frames);

}  // namespace

BENCHMARK_MAIN();
