// Run's own entry into the body against the way it entered before: a
// function symbol made for the run and called through CallFunction. Both
// must leave the same result, variables, budget and engine state, nested
// runs included.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "script_fixture.h"

namespace {

// The run as a call of a temporary function (the reference): the same
// preparation as Run, then CallFunction.
ScriptValue* run_through_call(ScriptEngine& e, ScriptCode* code, int* out_count, const ScriptValue* const* args,
                              const int* arg_counts, int arg_count) {
    static SYMBOL temp;  // one for every run, nested ones too, as the engine held it
    constexpr int kValueLimit = kScriptValueSlots + kScriptValueSpare;
    e.context_owner = code ? code->owner : nullptr;
    e.step_budget = kScriptStepBudget;
    e.faulted = false;
    e.returning = false;
    if (!code || !code->code || !code->code[0]) {
        e.values[0].SetInt(0);
        *out_count = 1;
        return e.values;
    }
    e.range_base = e.range_count = e.value_top = e.high_water = 0;
    e.mark_base = e.mark_count = e.call_depth = 0;
    if (code->constant) {
        *out_count = int(code->code[1]) / kValueWords;
        return reinterpret_cast<ScriptValue*>(code->code + 2);
    }
    const ScriptTextMeter outer_meter = script_text_meter;
    script_text_meter = {kScriptTextWork, &e.step_budget, false};
    arg_count = arg_count < 0 ? 0 : arg_count > kScriptMaxArgs ? kScriptMaxArgs : arg_count;
    intptr_t ops[kScriptMaxArgs];
    for (int i = 0; i < arg_count; i++) {
        int n = arg_counts ? arg_counts[i] : 0;
        const ScriptValue* src = args ? args[i] : nullptr;
        if (n > 0 && src) {
            n = n > kScriptValueSlots ? kScriptValueSlots : n;
            if (ScriptValue* dst = e.PushNew(n))
                for (int k = 0; k < n; k++)
                    dst[k].Assign(src[k]);
        } else {
            e.PushInt(0);
        }
        ops[i] = i;
    }
    temp.flags = SYMF_FUNCTION;
    temp.body.code = code->code;
    temp.body.fast = code->fast;
    temp.body.arg_count = code->arg_count;
    if (!e.faulted)
        e.CallFunction(&temp, ops, arg_count);
    temp.body.code = nullptr;
    temp.body.fast = nullptr;
    if (script_text_meter.spent)
        e.step_budget = 0;
    script_text_meter = outer_meter;
    const int32_t hw = e.high_water < kValueLimit ? e.high_water : kValueLimit;
    for (int32_t i = e.value_top; i < hw; i++)
        e.values[i].Clear();
    if (e.range_count == 0) {
        e.values[0].SetInt(0);
        *out_count = 1;
        return e.values;
    }
    const ValueRange res = e.ranges[e.range_count - 1];
    *out_count = res.Count();
    return e.values + res.first;
}

ScriptValue* run_through_entry(ScriptEngine& e, ScriptCode* code, int* out_count, const ScriptValue* const* args,
                               const int* arg_counts, int arg_count) {
    return e.Run(code, out_count, args, arg_counts, arg_count);
}

// The entry a frame takes for its due scripts and expressions, which gives
// no arguments; the runs nested inside it (which pass one) are Run's.
ScriptValue* run_due(ScriptEngine& e, ScriptCode* code, int* out_count, const ScriptValue* const* args,
                     const int* arg_counts, int arg_count) {
    if (arg_count == 0)
        return e.RunDue(code, out_count);
    return e.Run(code, out_count, args, arg_counts, arg_count);
}

using RunEntry = ScriptValue* (*)(ScriptEngine&, ScriptCode*, int*, const ScriptValue* const*, const int*, int);
RunEntry g_entry = nullptr;
ScriptCode* g_nested = nullptr;  // what "nest(d)" runs, with d as its argument

// nest(d): runs the nested code with d - 1 from inside the run (as a script
// that makes another object evaluate does), then pushes what it gave plus 1.
void entry_nest(ScriptEngine* e, intptr_t* ops, int) {
    const int d = e->ArgValues(ops, 0)->AsInt();
    if (d <= 0 || !g_nested) {
        e->PushInt(1000);
        return;
    }
    ScriptValue arg;
    arg.SetInt(d - 1);
    const ScriptValue* args[1] = {&arg};
    const int counts[1] = {1};
    int n = 0;
    ScriptValue* r = g_entry(*e, g_nested, &n, args, counts, 1);
    const std::string inner = describe(r, n);
    ScriptValue* out = e->PushNew(1);
    if (out)
        out->SetInt(int32_t(inner.size()) + d);
}

// The result and everything a run leaves in the engine and the variables.
std::string entry_outcome(ScriptWorld& w, ScriptCode* code, const ScriptValue* const* args = nullptr,
                          const int* counts = nullptr, int arg_count = 0) {
    ScriptEngine& e = *w.engine;
    int n = -1;
    ScriptValue* r = g_entry(e, code, &n, args, counts, arg_count);
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  " | left %d faulted %d returning %d jump %d | ranges %d+%d values %d high %d frame %d marks %d+%d "
                  "depth %d scope %s meter %p | fx %g fl %g",
                  e.step_budget, int(e.faulted), int(e.returning), e.jump, e.range_base, e.range_count, e.value_top,
                  e.high_water, e.frame_top, e.mark_base, e.mark_count, e.call_depth,
                  e.ContextScope() ? e.ContextScope()->Name() : "-", static_cast<void*>(script_text_meter.budget),
                  double(w.fx[0]), double(w.fl[0]));
    std::string out = describe(r, n) + buf + " | v " + describe(w.v, 8) + " | i1 " + describe(w.i1, 1);
    // The stack below the result's end holds what the run left (the result
    // moved down to the bottom), and nothing lingers above it.
    const int32_t top = e.value_top < 64 ? e.value_top : 64;
    out += " | stack " + describe(e.values, top) + " / " + describe(e.values + top, 4);
    return out;
}

struct EntryCase {
    char mode;  // 'e' expression, 's' script
    const char* prototype;
    const char* text;
};

// Both entries over the same fresh world, fast and plain code; each case
// runs twice in a row (the second run starts from what the first left).
void expect_same_entry(const EntryCase& c, const ScriptValue* const* args, const int* counts, int arg_count,
                       RunEntry tested) {
    for (bool fast : {true, false}) {
        std::string got[2][2];
        for (int which = 0; which < 2; which++) {
            g_entry = which == 0 ? run_through_call : tested;
            ScriptWorld w;
            ScriptEngine& e = *w.engine;
            e.use_fast_code = fast;
            e.AddFunction("nest", 1, entry_nest, SYMF_VOLATILE, "nest(d)", "Test");
            ScriptCode nested;
            ASSERT_TRUE(e.ParsePrototype("nested(d)", nullptr));
            ASSERT_TRUE(
                e.CompileScript(&w.scope, &nested, "decl t = {d, 'x'}; nest(d) + t[0];", w.owner, nullptr, nullptr))
                << e.error_text.c_str();
            g_nested = &nested;
            ScriptCode code;
            if (c.prototype) {
                ASSERT_TRUE(e.ParsePrototype(c.prototype, nullptr));
            }
            const bool ok =
                !c.text || (c.mode == 'e' ? e.CompileExpression(&w.scope, &code, c.text, w.owner)
                                          : e.CompileScript(&w.scope, &code, c.text, w.owner, nullptr, nullptr));
            ASSERT_TRUE(ok) << c.text << ": " << e.error_text.c_str();
            for (int round = 0; round < 2; round++)
                got[which][round] = entry_outcome(w, &code, args, counts, arg_count);
            g_nested = nullptr;
        }
        for (int round = 0; round < 2; round++) {
            EXPECT_EQ(got[1][round], got[0][round])
                << (c.text ? c.text : "-") << " fast " << fast << " args " << arg_count;
        }
    }
}

// Every case through `tested` against the call of the body, with each
// count of arguments in `arg_counts`.
void expect_same_entries(RunEntry tested, std::initializer_list<int> arg_counts) {
    std::string many_ranges = "v", many_locals;
    for (int i = 0; i < 1100; i++)
        many_ranges += "+v";  // one statement's ranges past their bound
    many_ranges += ";";
    for (int i = 0; i < 70; i++)
        many_locals += "decl a" + std::to_string(i) + " = 1;";  // locals past the value stack
    const EntryCase cases[] = {
        {'e', nullptr, "v * 2 + fl"},           // several values
        {'s', nullptr, "fx[1] = v[2] + 0.5;"},  // an assignment as the value
        {'s', nullptr, "decl i = 0; while (i < 10) i++; v = i;"},
        {'s', nullptr, "v = {4, 'five', 6.5}; return v;"},  // returns several values
        {'s', nullptr, "if (v > 2) fl = 3; else fl = 4;"},  // ends on a branch
        {'s', nullptr, "decl a = wrap({'t'}, 40); a;"},     // text values left on the stack
        {'s', nullptr, nullptr},                            // nothing compiled
        {'e', nullptr, "{1, 2.5} * 2"},                     // constant code
        // Ends inside: the step budget, the text work, the stack bounds.
        {'s', nullptr, "decl i = 0; while (1) { i++; i1 = i; }"},
        {'s', nullptr, "decl s = 'abcdefgh'; while (1) s = s + s;"},
        {'s', nullptr, "decl a = wrap({1}, 256), b = a, c = a; while (1) { decl d = a; v = d; }"},
        {'s', nullptr, many_ranges.c_str()},
        {'s', nullptr, many_locals.c_str()},
        // Runs inside the run: a few deep, and past the activations a run may
        // nest (the twelfth gives int 0).
        {'e', nullptr, "nest(3) * 2"},
        {'s', nullptr, "decl k = {1, 2}; v = nest(20); k;"},
        {'s', nullptr, "decl i = 0; while (i < 5) { fx[i % 4] = nest(i); i++; } i;"},
        // Arguments: as many as the body takes, fewer and more.
        {'s', "trigger(x, y)", "x + y;"},
        {'s', "trigger(x)", "x = x * 3; return x;"},
        {'s', "trigger(x, y, z)", "decl s = 0; while (1) s = s + x + z;"},
    };
    ScriptValue a[2], b[3];
    a[0].SetInt(2);
    a[1].SetFloat(0.25f);
    b[0].SetText("b");
    b[1].SetInt(7);
    b[2].SetFloat(1.5f);
    const ScriptValue* args[3] = {a, b, a};
    const int counts[3] = {2, 3, 0};
    for (const EntryCase& c : cases) {
        for (int arg_count : arg_counts)
            expect_same_entry(c, args, counts, arg_count, tested);
    }
}

TEST(ScriptRunEntry, SameOutcomeAsACallOfTheBody) { expect_same_entries(run_through_entry, {0, 1, 2, 3}); }

// The frame's entry leaves what Run leaves, errors, budget ends, stack
// bounds, nested runs and bodies compiled with arguments (which it is given
// none of) included.
TEST(ScriptRunEntry, DueRunSameAsACallOfTheBody) { expect_same_entries(run_due, {0}); }

}  // namespace
