// Script engine speed against Lua 5.4 on the same small programs:
//   arith    an arithmetic loop that stays within the step budget
//   mod      the same loop with a remainder (`%`) in it
//   mixed    the same loop mixing an int counter with float maths
//   vector   element-wise maths on 256-value arrays
//   calls    calls of a small script function
//   index    reading and writing one element of a 256-value array in a loop
//   rmw      the same array updated in place with `+=` and `++` on elements
//   recurse  a recursive function (fib, ten activations deep: within the cap)
//   frame    one frame of 1000 typical variable expressions, each compiled
//            once and evaluated once per frame
// and the loops as they are usually written, with `for` (in Lua its numeric
// `for`), beside the `while` forms above:
//   arith_for  the arithmetic loop: a sum accumulated
//   calls_for  the calls of the small function
//   index_for  the array read and written by its index
//   append     a 256-value array built 16 times by setting `a[i]` one past
//              its end (in Lua a new table filled by `a[i + 1] = ...`)
//   set_for    the same sets into a 256-value array made beforehand (in Lua
//              a constructor of 256 zeros)
//   calls2      calls of a script function of two arguments, `while`
//   calls2_for  the same calls in a `for` loop
//   mixed_for   a float sum over an int counter, `for`
// Each program is compiled once; an iteration runs it. After the runs the
// CPU time per iteration of both engines (the median of the repetitions)
// and their ratio are printed (CPU time: on a shared machine the wall clock
// also counts other programs), with whether their results agree. A Korvo
// program that spends its step budget is reported as an error, not timed.

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/medians.h"
#include "script/engine.h"

namespace {

// --- the programs, in both languages ---------------------------------------

const char* kArith =
    "decl i = 0, s = 0;"
    "while (i < 5000) { s = s + i * 2; i = i + 1; }"
    "s;";
const char* kArithLua =
    "local i, s = 0, 0 "
    "while i < 5000 do s = s + i * 2; i = i + 1 end "
    "return s";

const char* kMod =
    "decl i = 0, s = 0;"
    "while (i < 5000) { s = s + i % 7; i = i + 1; }"
    "s;";
const char* kModLua =
    "local i, s = 0, 0 "
    "while i < 5000 do s = s + i % 7; i = i + 1 end "
    "return s";

const char* kMixed =
    "decl i = 0, s = 0.0;"
    "while (i < 5000) { s = s + i * 0.5; i = i + 1; }"
    "s;";
const char* kMixedLua =
    "local i, s = 0, 0.0 "
    "while i < 5000 do s = s + i * 0.5; i = i + 1 end "
    "return s";

const char* kVector =
    "decl a = wrap({1, 2, 3, 4}, 256), b = stretch({0, 1}, 256), c, k = 0;"
    "while (k < 50) { c = a * b + a / 2.0 - b; k++; }"
    "sumof(c);";
const char* kVectorLua =
    "local a, b, c = {}, {}, {} "
    "for i = 1, 256 do a[i] = (i - 1) % 4 + 1; b[i] = (i - 1) / 255 end "
    "for k = 1, 50 do for i = 1, 256 do c[i] = a[i] * b[i] + a[i] / 2.0 - b[i] end end "
    "local s = 0 for i = 1, 256 do s = s + c[i] end return s";

const char* kCallsProto = "sq(x)";
const char* kCallsBody = "return x * x + 1;";
const char* kCalls =
    "decl i = 0, s = 0;"
    "while (i < 1000) { s += sq(i); i++; }"
    "s;";
const char* kCallsLua =
    "local function sq(x) return x * x + 1 end "
    "local i, s = 0, 0 "
    "while i < 1000 do s = s + sq(i); i = i + 1 end "
    "return s";

const char* kIndex =
    "decl a = wrap({0}, 256), i = 0, k = 0;"
    "while (k < 20) { i = 0; while (i < 256) { a[i] = a[i] + i; i++; } k++; }"
    "sumof(a);";
const char* kIndexLua =
    "local a = {} for i = 1, 256 do a[i] = 0 end "
    "local k = 0 "
    "while k < 20 do local i = 1 while i <= 256 do a[i] = a[i] + (i - 1); i = i + 1 end k = k + 1 end "
    "local s = 0 for i = 1, 256 do s = s + a[i] end return s";

const char* kRmw =
    "decl a = wrap({0}, 256), i = 0, k = 0;"
    "while (k < 20) { i = 0; while (i < 256) { a[i] += i; a[i]++; i++; } k++; }"
    "sumof(a);";
const char* kRmwLua =
    "local a = {} for i = 1, 256 do a[i] = 0 end "
    "local k = 0 "
    "while k < 20 do local i = 1 while i <= 256 do a[i] = a[i] + (i - 1); a[i] = a[i] + 1; i = i + 1 end k = k + 1 end "
    "local s = 0 for i = 1, 256 do s = s + a[i] end return s";

const char* kArithFor =
    "decl i, s = 0;"
    "for (i = 0; i < 5000; i++) { s = s + i * 2; }"
    "s;";
const char* kArithForLua =
    "local s = 0 "
    "for i = 0, 4999 do s = s + i * 2 end "
    "return s";

const char* kCallsFor =
    "decl i, s = 0;"
    "for (i = 0; i < 1000; i++) { s += sq(i); }"
    "s;";
const char* kCallsForLua =
    "local function sq(x) return x * x + 1 end "
    "local s = 0 "
    "for i = 0, 999 do s = s + sq(i) end "
    "return s";

const char* kIndexFor =
    "decl a = wrap({0}, 256), i, k;"
    "for (k = 0; k < 20; k++) { for (i = 0; i < 256; i++) { a[i] = a[i] + i; } }"
    "sumof(a);";
const char* kIndexForLua =
    "local a = {} for i = 1, 256 do a[i] = 0 end "
    "for k = 1, 20 do for i = 1, 256 do a[i] = a[i] + (i - 1) end end "
    "local s = 0 for i = 1, 256 do s = s + a[i] end return s";

const char* kAppend =
    "decl a, i, k;"
    "for (k = 0; k < 16; k++) { a = 0; for (i = 0; i < 256; i++) { a[i] = i * 2; } }"
    "sumof(a);";
const char* kAppendLua =
    "local a "
    "for k = 0, 15 do a = {} for i = 0, 255 do a[i + 1] = i * 2 end end "
    "local s = 0 for i = 1, 256 do s = s + a[i] end return s";

const char* kSetFor =
    "decl a = wrap({0}, 256), i, k;"
    "for (k = 0; k < 16; k++) { for (i = 0; i < 256; i++) { a[i] = i * 2; } }"
    "sumof(a);";
// Lua's twin of wrap({0}, 256): one constructor of 256 zeros.
std::string set_for_lua() {
    std::string zeros;
    for (int i = 0; i < 256; i++)
        zeros += i ? ",0" : "0";
    return "local a = {" + zeros +
           "} "
           "for k = 0, 15 do for i = 0, 255 do a[i + 1] = i * 2 end end "
           "local s = 0 for i = 1, 256 do s = s + a[i] end return s";
}
// f(i, 2) with i below 1000 stays an int, and so does the sum; the float
// sum's terms are halves below 2^22, exact in single precision, so both
// engines reach the same number.
const char* kCalls2Proto = "f(x, y)";
const char* kCalls2Body = "return x * y + 1;";
const char* kCalls2 =
    "decl i = 0, s = 0;"
    "while (i < 1000) { s = s + f(i, 2); i++; }"
    "s;";
const char* kCalls2Lua =
    "local function f(x, y) return x * y + 1 end "
    "local i, s = 0, 0 "
    "while i < 1000 do s = s + f(i, 2); i = i + 1 end "
    "return s";
const char* kCalls2For =
    "decl i, s = 0;"
    "for (i = 0; i < 1000; i++) { s = s + f(i, 2); }"
    "s;";
const char* kCalls2ForLua =
    "local function f(x, y) return x * y + 1 end "
    "local s = 0 "
    "for i = 0, 999 do s = s + f(i, 2) end "
    "return s";

const char* kMixedFor =
    "decl i, s = 0.0;"
    "for (i = 0; i < 5000; i++) { s = s + i * 0.5 + 1; }"
    "s;";
const char* kMixedForLua =
    "local s = 0.0 "
    "for i = 0, 4999 do s = s + i * 0.5 + 1 end "
    "return s";

const char* kFibProto = "fib(x)";
const char* kFibBody = "if (x < 2) return x; return fib(x - 1) + fib(x - 2);";
const char* kRecurse =
    "decl i = 0, s = 0;"
    "while (i < 20) { s += fib(10); i++; }"
    "s;";
const char* kRecurseLua =
    "local function fib(x) if x < 2 then return x end return fib(x - 1) + fib(x - 2) end "
    "local i, s = 0, 0 "
    "while i < 20 do s = s + fib(10); i = i + 1 end "
    "return s";

// Typical variable expressions of a surface project: scaling, clamping,
// thresholds, picking an element, combining two controls.
const char* kFrameForms[] = {
    "fader%d.x * 127",
    "clamp(knob%d.x + 0.1, 0, 1)",
    "fader%d.x > 0.5 ? 1 : 0",
    "min(fader%d.x, knob%d.x) * 2",
    "pad%d.z[1] * 100 + pad%d.z[0]",
    "round(knob%d.x * 16) / 16",
    "(fader%d.x - 0.5) * (knob%d.x - 0.5)",
    "abs(fader%d.x - knob%d.x) < 0.1",
};
const char* kFrameFormsLua[] = {
    "return fader%d.x * 127",
    "local v = knob%d.x + 0.1 if v < 0 then v = 0 elseif v > 1 then v = 1 end return v",
    "if fader%d.x > 0.5 then return 1 else return 0 end",
    "return math.min(fader%d.x, knob%d.x) * 2",
    "return pad%d.z[2] * 100 + pad%d.z[1]",
    "return math.floor(knob%d.x * 16 + 0.5) / 16",
    "return (fader%d.x - 0.5) * (knob%d.x - 0.5)",
    "return math.abs(fader%d.x - knob%d.x) < 0.1",
};
constexpr int kFrameExpressions = 1000;
constexpr int kFrameControls = 50;

std::string form(const char* f, int n) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, n, n);
    return buf;
}

// --- our engine ---------------------------------------------------------------

struct Korvo {
    ScriptEngine e;
    ScriptCode code;
    SYMBOL* sq = nullptr;
    // Frame world: scopes fader<n>, knob<n>, pad<n> with x (and z).
    std::vector<std::unique_ptr<SCOPE>> scopes;
    std::vector<std::unique_ptr<float[]>> storage;
    std::vector<SYMBOL*> symbols;
    std::vector<std::unique_ptr<ScriptCode>> frame;

    Korvo() { e.RegisterBuiltins(); }
    ~Korvo() {
        for (SYMBOL* s : symbols)
            delete s;
        delete sq;
    }
    void Script(const char* text) {
        if (!e.CompileScript(&e.root, &code, text, nullptr, nullptr, nullptr))
            std::fprintf(stderr, "compile: %s\n", e.error_text.c_str());
    }
    void Calls(const char* program) {
        sq = new SYMBOL();
        e.DeclareFunction(&e.root, sq, kCallsProto, 0);
        e.CompileScript(&e.root, &sq->body, kCallsBody, sq, nullptr, nullptr);
        Script(program);
    }
    void Calls2(const char* program) {
        sq = new SYMBOL();
        e.DeclareFunction(&e.root, sq, kCalls2Proto, 0);
        if (!e.CompileScript(&e.root, &sq->body, kCalls2Body, sq, nullptr, nullptr))
            std::fprintf(stderr, "compile: %s\n", e.error_text.c_str());
        Script(program);
    }
    void Recurse() {
        sq = new SYMBOL();
        e.DeclareFunction(&e.root, sq, kFibProto, 0);
        if (!e.CompileScript(&e.root, &sq->body, kFibBody, sq, nullptr, nullptr))
            std::fprintf(stderr, "compile: %s\n", e.error_text.c_str());
        Script(kRecurse);
    }
    void Variable(SCOPE* s, const char* name, int n, float v) {
        storage.emplace_back(new float[n]);
        for (int i = 0; i < n; i++)
            storage.back()[i] = v + float(i) * 0.1f;
        symbols.push_back(e.DeclareVariable(s, nullptr, name, storage.back().get(), n, 0, SYMS_FLOATS));
    }
    void Frame() {
        for (int i = 0; i < kFrameControls; i++) {
            const char* kinds[] = {"fader", "knob", "pad"};
            for (const char* k : kinds) {
                scopes.emplace_back(new SCOPE((k + std::to_string(i)).c_str()));
                e.root.AddChild(scopes.back().get());
                Variable(scopes.back().get(), "x", 1, float(i) / kFrameControls);
                Variable(scopes.back().get(), "z", 2, 0.25f);
            }
        }
        for (int i = 0; i < kFrameExpressions; i++) {
            frame.emplace_back(new ScriptCode());
            std::string text = form(kFrameForms[i % 8], i % kFrameControls);
            if (!e.CompileExpression(&e.root, frame.back().get(), text.c_str(), nullptr))
                std::fprintf(stderr, "compile %s: %s\n", text.c_str(), e.error_text.c_str());
        }
    }
    float RunFrame() {
        float sum = 0;
        int n = 0;
        for (auto& c : frame)
            sum += e.Run(c.get(), &n)->AsFloat();
        return sum;
    }
};

// --- Lua -------------------------------------------------------------------

struct Lua {
    lua_State* L = luaL_newstate();
    int program = LUA_NOREF;
    std::vector<int> frame;

    Lua() { luaL_openlibs(L); }
    ~Lua() { lua_close(L); }
    void Script(const char* text) {
        if (luaL_loadstring(L, text) != LUA_OK)
            std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
        program = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    double Call(int ref) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_call(L, 0, 1);
        double v = lua_isboolean(L, -1) ? lua_toboolean(L, -1) : lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
    void Frame() {
        for (int i = 0; i < kFrameControls; i++) {
            const char* kinds[] = {"fader", "knob", "pad"};
            for (const char* k : kinds) {
                lua_newtable(L);
                lua_pushnumber(L, float(i) / kFrameControls);
                lua_setfield(L, -2, "x");
                lua_newtable(L);
                lua_pushnumber(L, 0.25);
                lua_rawseti(L, -2, 1);
                lua_pushnumber(L, 0.35);
                lua_rawseti(L, -2, 2);
                lua_setfield(L, -2, "z");
                lua_setglobal(L, (k + std::to_string(i)).c_str());
            }
        }
        for (int i = 0; i < kFrameExpressions; i++) {
            std::string text = form(kFrameFormsLua[i % 8], i % kFrameControls);
            if (luaL_loadstring(L, text.c_str()) != LUA_OK)
                std::fprintf(stderr, "lua %s: %s\n", text.c_str(), lua_tostring(L, -1));
            frame.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        }
    }
    double RunFrame() {
        double sum = 0;
        for (int ref : frame)
            sum += Call(ref);
        return sum;
    }
};

// --- benchmarks --------------------------------------------------------------

// Times the compiled program; its result goes to the summary, which sets it
// beside its Lua twin's.
void korvo_run(benchmark::State& state, Korvo& k) {
    int n = 0;
    float check = k.e.Run(&k.code, &n)->AsFloat();
    // A run that spent its budget stopped part way: it would time less work.
    if (k.e.step_budget <= 0) {
        state.SkipWithError("the step budget ran out");
        return;
    }
    for (auto _ : state) {
        ScriptValue* r = k.e.Run(&k.code, &n);
        benchmark::DoNotOptimize(r);
    }
    state.counters["result"] = check;
}

void korvo_program(benchmark::State& state, const char* text) {
    Korvo k;
    k.Script(text);
    korvo_run(state, k);
}

void lua_program(benchmark::State& state, const char* text) {
    Lua l;
    l.Script(text);
    double check = l.Call(l.program);
    for (auto _ : state)
        benchmark::DoNotOptimize(l.Call(l.program));
    state.counters["result"] = check;
}

void BM_arith_korvo(benchmark::State& s) { korvo_program(s, kArith); }
void BM_arith_lua(benchmark::State& s) { lua_program(s, kArithLua); }
void BM_mod_korvo(benchmark::State& s) { korvo_program(s, kMod); }
void BM_mod_lua(benchmark::State& s) { lua_program(s, kModLua); }
void BM_mixed_korvo(benchmark::State& s) { korvo_program(s, kMixed); }
void BM_mixed_lua(benchmark::State& s) { lua_program(s, kMixedLua); }
void BM_vector_korvo(benchmark::State& s) { korvo_program(s, kVector); }
void BM_vector_lua(benchmark::State& s) { lua_program(s, kVectorLua); }

void calls_korvo(benchmark::State& state, const char* program) {
    Korvo k;
    k.Calls(program);
    korvo_run(state, k);
}
void BM_calls_korvo(benchmark::State& s) { calls_korvo(s, kCalls); }
void BM_calls_lua(benchmark::State& s) { lua_program(s, kCallsLua); }
void BM_arith_for_korvo(benchmark::State& s) { korvo_program(s, kArithFor); }
void BM_arith_for_lua(benchmark::State& s) { lua_program(s, kArithForLua); }
void BM_calls_for_korvo(benchmark::State& s) { calls_korvo(s, kCallsFor); }
void BM_calls_for_lua(benchmark::State& s) { lua_program(s, kCallsForLua); }
void BM_index_for_korvo(benchmark::State& s) { korvo_program(s, kIndexFor); }
void BM_index_for_lua(benchmark::State& s) { lua_program(s, kIndexForLua); }
void BM_append_korvo(benchmark::State& s) { korvo_program(s, kAppend); }
void BM_append_lua(benchmark::State& s) { lua_program(s, kAppendLua); }
void BM_set_for_korvo(benchmark::State& s) { korvo_program(s, kSetFor); }
void BM_set_for_lua(benchmark::State& s) { lua_program(s, set_for_lua().c_str()); }
void BM_index_korvo(benchmark::State& s) { korvo_program(s, kIndex); }
void BM_index_lua(benchmark::State& s) { lua_program(s, kIndexLua); }
void BM_rmw_korvo(benchmark::State& s) { korvo_program(s, kRmw); }
void BM_rmw_lua(benchmark::State& s) { lua_program(s, kRmwLua); }

void calls2_korvo(benchmark::State& state, const char* program) {
    Korvo k;
    k.Calls2(program);
    korvo_run(state, k);
}
void BM_calls2_korvo(benchmark::State& s) { calls2_korvo(s, kCalls2); }
void BM_calls2_lua(benchmark::State& s) { lua_program(s, kCalls2Lua); }
void BM_calls2_for_korvo(benchmark::State& s) { calls2_korvo(s, kCalls2For); }
void BM_calls2_for_lua(benchmark::State& s) { lua_program(s, kCalls2ForLua); }
void BM_mixed_for_korvo(benchmark::State& s) { korvo_program(s, kMixedFor); }
void BM_mixed_for_lua(benchmark::State& s) { lua_program(s, kMixedForLua); }

void BM_recurse_korvo(benchmark::State& state) {
    Korvo k;
    k.Recurse();
    korvo_run(state, k);
}
void BM_recurse_lua(benchmark::State& s) { lua_program(s, kRecurseLua); }

void BM_frame_korvo(benchmark::State& state) {
    Korvo k;
    k.Frame();
    float check = k.RunFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(k.RunFrame());
    state.counters["result"] = check;
}
void BM_frame_lua(benchmark::State& state) {
    Lua l;
    l.Frame();
    double check = l.RunFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(l.RunFrame());
    state.counters["result"] = check;
}

BENCHMARK(BM_arith_korvo);
BENCHMARK(BM_arith_lua);
BENCHMARK(BM_mod_korvo);
BENCHMARK(BM_mod_lua);
BENCHMARK(BM_mixed_korvo);
BENCHMARK(BM_mixed_lua);
BENCHMARK(BM_vector_korvo);
BENCHMARK(BM_vector_lua);
BENCHMARK(BM_calls_korvo);
BENCHMARK(BM_calls_lua);
BENCHMARK(BM_index_korvo);
BENCHMARK(BM_index_lua);
BENCHMARK(BM_rmw_korvo);
BENCHMARK(BM_rmw_lua);
BENCHMARK(BM_recurse_korvo);
BENCHMARK(BM_recurse_lua);
BENCHMARK(BM_frame_korvo);
BENCHMARK(BM_frame_lua);
BENCHMARK(BM_arith_for_korvo);
BENCHMARK(BM_arith_for_lua);
BENCHMARK(BM_calls_for_korvo);
BENCHMARK(BM_calls_for_lua);
BENCHMARK(BM_index_for_korvo);
BENCHMARK(BM_index_for_lua);
BENCHMARK(BM_append_korvo);
BENCHMARK(BM_append_lua);
BENCHMARK(BM_set_for_korvo);
BENCHMARK(BM_set_for_lua);

// The medians, and each benchmark's result, so that the summary shows where
// the two engines' answers differ.
class ScriptReporter : public MedianReporter {
public:
    ScriptReporter() : MedianReporter(true) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            auto it = r.counters.find("result");
            if (it != r.counters.end() && !r.error_occurred)
                results_[name_of(r)] = it->second.value;
        }
        MedianReporter::ReportRuns(runs);
    }
    // Both ran and their results agree (Korvo sums in single precision).
    bool same(const std::string& a, const std::string& b) const {
        auto x = results_.find(a), y = results_.find(b);
        return x != results_.end() && y != results_.end() &&
               std::fabs(x->second - y->second) <= 1e-5 * std::max(1.0, std::fabs(y->second));
    }

private:
    std::map<std::string, double> results_;
};
BENCHMARK(BM_calls2_korvo);
BENCHMARK(BM_calls2_lua);
BENCHMARK(BM_calls2_for_korvo);
BENCHMARK(BM_calls2_for_lua);
BENCHMARK(BM_mixed_for_korvo);
BENCHMARK(BM_mixed_for_lua);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ScriptReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-10s %14s %14s %8s  %s\n", "program", "korvo", "lua 5.4", "ratio", "results");
    for (const char* p : {"arith", "mod", "mixed", "vector", "calls", "index", "rmw", "recurse", "frame", "arith_for",
                          "calls_for", "index_for", "append", "set_for", "calls2", "calls2_for", "mixed_for"}) {
        std::string k = std::string("BM_") + p + "_korvo", l = std::string("BM_") + p + "_lua";
        double ratio = reporter.ratio(k, l);
        if (ratio <= 0)
            continue;
        std::printf("%-10s %11.1f us %11.1f us %7.2fx  %s\n", p, reporter.median(k) / 1000.0,
                    reporter.median(l) / 1000.0, ratio, reporter.same(k, l) ? "equal" : "DIFFER");
    }
    benchmark::Shutdown();
    return 0;
}
