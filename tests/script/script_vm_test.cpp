// The machine: calls, activations, arguments, bounds and callbacks.

#include <gtest/gtest.h>

#include <string>

#include "script_fixture.h"

namespace {

// The probe is a plain function pointer with no user data, so it reports through globals; a test
// must reset them if old values matter.
int g_max_depth = 0;
SCOPE* g_context = nullptr;

// Pushes int 1 as its result, so a script can use the call as a value.
void probe(ScriptEngine* e, intptr_t*, int) {
    if (e->call_depth > g_max_depth)
        g_max_depth = e->call_depth;
    g_context = e->ContextScope();
    e->PushInt(1);
}

// A script function in a scope: prototype and body.
SYMBOL* define(ScriptEngine& e, SCOPE* scope, const char* prototype, const char* body) {
    // The caller owns the returned symbol and deletes it. The prototype is declared before the
    // body is compiled, so the body can use its parameters and call itself by name.
    SYMBOL* f = new SYMBOL();
    EXPECT_TRUE(e.DeclareFunction(scope, f, prototype, 0)) << e.error_text.c_str();
    EXPECT_TRUE(e.CompileScript(scope, &f->body, body, f, nullptr, nullptr)) << body << ": " << e.error_text.c_str();
    return f;
}

// Mode 'e' is used for expressions and 's' for scripts. An empty result is taken as a failure and
// replaced by the error text.
std::string run(ScriptWorld& w, char mode, const char* text) {
    ScriptCode code;
    std::string error;
    std::string r = w.Eval(mode, text, &code, &error);
    return r.empty() ? "error: " + error : r;
}

TEST(ScriptVm, ScriptFunctions) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    SYMBOL* add = define(e, &w.scope, "add(a, b)", "return a * 10 + b;");
    SYMBOL* self = define(e, &w.scope, "self(n)", "return self(n + 1) + 1;");
    SYMBOL* grow = define(e, &w.scope, "grow(a)", "a[5] = 1; return a;");
    SYMBOL* none = define(e, &w.scope, "none()", "v;");
    EXPECT_EQ(run(w, 'e', "add(1, 2)"), "i:12");
    // The single b is applied to each value of a: 1 * 10 + 3 and 2 * 10 + 3.
    EXPECT_EQ(run(w, 'e', "add({1, 2}, 3)"), "i:13,i:23");
    // The twelfth nested activation is refused with int 0; the others go on.
    EXPECT_EQ(run(w, 'e', "self(0)"), "i:11");
    // The count must fall back to zero after the refused call too, or later calls would meet the
    // limit early.
    EXPECT_EQ(self->body.active_calls, 0);
    // An argument holds only its own values: writes beyond them are dropped.
    EXPECT_EQ(run(w, 'e', "grow(7)"), "i:7");
    // Without a return the body's last range is the result.
    EXPECT_EQ(run(w, 'e', "none() + 1"), "i:2,i:3,i:4");
    EXPECT_TRUE(w.owner->flags & SYMF_VOLATILE);  // calls of script bodies
    EXPECT_EQ(run(w, 'e', "add(1)"), "error: Function 'add' takes 2 arguments");
    delete add;
    delete self;
    delete grow;
    delete none;
}

TEST(ScriptVm, CallDepthIsCappedAcrossFunctions) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    e.AddFunction("probe", 0, probe, SYMF_VOLATILE, "probe()", "Test");
    // A ring of 20 functions: each may run 11 times, 220 nested calls in all.
    SYMBOL* ring[20];
    // All prototypes are declared before any body is compiled, because each body calls the next
    // function and the last one calls r0.
    for (int i = 0; i < 20; i++) {
        std::string proto = "r" + std::to_string(i) + "()";
        ring[i] = new SYMBOL();
        ASSERT_TRUE(e.DeclareFunction(&w.scope, ring[i], proto.c_str(), 0));
    }
    for (int i = 0; i < 20; i++) {
        std::string body = "probe(); return r" + std::to_string((i + 1) % 20) + "();";
        ASSERT_TRUE(e.CompileScript(&w.scope, &ring[i]->body, body.c_str(), ring[i], nullptr, nullptr));
    }
    g_max_depth = 0;
    // The refused call yields int 0, and each return hands it up unchanged.
    EXPECT_EQ(run(w, 'e', "r0()"), "i:0");
    // The ring allows deeper nesting than this cap; otherwise the limit per function would stop
    // the calls first and the recorded depth would fall short.
    EXPECT_EQ(g_max_depth, kScriptMaxCallDepth);
    for (SYMBOL* s : ring)
        delete s;
}

TEST(ScriptVm, ContextScopeFollowsTheCalledFunction) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    e.AddFunction("probe", 0, probe, SYMF_VOLATILE, "probe()", "Test");
    SCOPE other("other");
    e.root.AddChild(&other);
    SYMBOL* f = define(e, &other, "f()", "return probe();");
    ScriptCode code;
    ASSERT_TRUE(e.CompileExpression(&w.scope, &code, "probe()", w.owner));
    int n = 0;
    e.Run(&code, &n);
    EXPECT_EQ(g_context, &w.scope);
    // Compiled in w.scope, but the probe runs inside f, so it must see the scope f was declared
    // in.
    ASSERT_TRUE(e.CompileExpression(&w.scope, &code, "other.f()", w.owner));
    e.Run(&code, &n);
    EXPECT_EQ(g_context, &other);
    // The context has to return to the caller's scope once the run is over.
    EXPECT_EQ(e.ContextScope(), &w.scope);
    delete f;
}

TEST(ScriptVm, RunWithArguments) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    ScriptCode code;
    // Leaves x and y for the next compilation, so it must come directly before CompileScript.
    ASSERT_TRUE(e.ParsePrototype("trigger(x, y)", nullptr));
    ASSERT_TRUE(e.CompileScript(&w.scope, &code, "x + y;", nullptr, nullptr, nullptr));
    ScriptValue a[1], b[2];
    a[0].SetInt(1);
    b[0].SetInt(2);
    b[1].SetFloat(0.5f);
    // One pointer and one count for each argument: x has one value and y has two.
    const ScriptValue* args[2] = {a, b};
    int counts[2] = {1, 2};
    int n = 0;
    ScriptValue* r = e.Run(&code, &n, args, counts, 2);
    // The single x is added to both values of y, and the type is chosen for each result: 1 + 2
    // stays an int, 1 + 0.5 becomes a float.
    EXPECT_EQ(describe(r, n), "i:3,f:1.5");
    // A missing argument reads as int 0; extra ones are left out.
    r = e.Run(&code, &n, args, counts, 1);
    EXPECT_EQ(describe(r, n), "i:1");
    // An argument with no values reads as int 0, like a missing one: 0 + 2 and 0 + 0.5.
    counts[0] = 0;
    r = e.Run(&code, &n, args, counts, 2);
    EXPECT_EQ(describe(r, n), "i:2,f:0.5");
    // The prototype served one compilation only.
    EXPECT_FALSE(e.CompileExpression(&w.scope, &code, "x", nullptr));
}

TEST(ScriptVm, ConstantCodeIsNotRun) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    ScriptCode code;
    ASSERT_TRUE(e.CompileExpression(&w.scope, &code, "{1, 2.5} * 2", nullptr));
    ASSERT_TRUE(code.IsConstant());
    EXPECT_FALSE(code.HasSymbolRefs());
    int n = 0;
    ScriptValue* r = e.Run(&code, &n);
    EXPECT_EQ(describe(r, n), "i:2,f:5");
    // The result points into the code itself, past two leading words, so it is valid only while
    // the code is kept. Two values and one closing word make up the rest of the count below.
    EXPECT_EQ(reinterpret_cast<intptr_t*>(r), code.code + 2);
    EXPECT_EQ(code.WordCount(), 2 + 2 * kValueWords + 1);
    // The earlier result pointer must not be used after this; cleared code runs as int 0.
    code.Clear();
    EXPECT_EQ(code.state, SCS_NONE);
    r = e.Run(&code, &n);
    EXPECT_EQ(describe(r, n), "i:0");
}

TEST(ScriptVm, StackBoundsEndTheRunWithIntZero) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    // Each text passes a different limit: 70 locals, 1101 ranges in one statement and 130 nested
    // ifs.
    std::string many_locals, many_ranges, deep_ifs;
    for (int i = 0; i < 70; i++)
        many_locals += "decl a" + std::to_string(i) + " = 1;";
    // One statement whose ranges pass the limit (statements release theirs).
    many_ranges = "v";
    for (int i = 0; i < 1100; i++)
        many_ranges += "+v";
    many_ranges += ";";
    for (int i = 0; i < 130; i++)
        deep_ifs += "if (1) ";
    deep_ifs += "v = 5;";
    EXPECT_EQ(run(w, 's', many_locals.c_str()), "i:0");
    EXPECT_EQ(run(w, 's', many_ranges.c_str()), "i:0");
    EXPECT_EQ(run(w, 's', deep_ifs.c_str()), "i:0");
    EXPECT_EQ(run(w, 's', "decl i = 0; while (i < 10) i++; i;"), "i:10");  // the engine is fine after

    // A symbol too large for the stack loads as int 0 instead of overrunning it.
    static float huge[20000];
    SYMBOL* h = e.DeclareVariable(&w.scope, nullptr, "huge", huge, 20000, 0, SYMS_FLOATS);
    EXPECT_EQ(run(w, 'e', "huge"), "i:0");
    // Taking just three elements does not get round the limit: the answer is 0, not 3.
    EXPECT_EQ(run(w, 'e', "sizeof(subarray(huge, 0, 3))"), "i:0");
    delete h;
}

// The 99s mark fields the callback has not written, so a row expecting 99, 99, 0 states that no
// change was reported.
struct Change {
    int first = 99, count = 99, calls = 0;
};
Change g_change;

void on_change(SYMBOL*, int first, int count) {
    g_change.first = first;
    g_change.count = count;
    g_change.calls++;
}

TEST(ScriptVm, ChangeCallbackAndReadOnly) {
    ScriptWorld w;
    SYMBOL* v = w.scope.FindSymbol("v");
    v->on_change = on_change;
    // Assigning the whole variable reports first as -1, while an indexed write reports its start
    // index. A write past the end or to a read-only symbol reports nothing.
    struct Row {
        const char* script;
        int first, count, calls;
    } rows[] = {
        {"v = {1, 2};", -1, 2, 1},
        {"v[2] = {7, 8, 9};", 2, 3, 1},
        {"v[8] = 1;", 99, 99, 0},
        {"ro = 1;", 99, 99, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.script);
        g_change = Change();
        run(w, 's', r.script);
        EXPECT_EQ(g_change.first, r.first);
        EXPECT_EQ(g_change.count, r.count);
        EXPECT_EQ(g_change.calls, r.calls);
    }
    // Read-only symbols cannot be assigned by compiled code either.
    SYMBOL* ro = w.scope.FindSymbol("ro");
    // The flag is lifted only while compiling, so that the assignment gets into the code. It is
    // set again before the run, which must then skip the write, carry on and read the old 9.
    ro->flags &= ~SYMF_READONLY;
    ScriptCode code;
    ASSERT_TRUE(w.engine->CompileScript(&w.scope, &code, "ro = 1; ro;", nullptr, nullptr, nullptr));
    ro->flags |= SYMF_READONLY;
    int n = 0;
    ScriptValue* r = w.engine->Run(&code, &n);
    EXPECT_EQ(describe(r, n), "i:9");
}

TEST(ScriptVm, RandomSeedIsInjectable) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    ScriptCode code;
    ASSERT_TRUE(e.CompileExpression(&w.scope, &code, "rand()", w.owner));
    // If the call were folded into a constant, every run would return the same number.
    EXPECT_FALSE(code.IsConstant());
    e.SeedRandom(0);
    int n = 0;
    float first = e.Run(&code, &n)->Float();
    // From seed 0 the multiplied part is zero, so one step leaves just the added constant. It is
    // below 2^23 = 8388608, about 0.302 of it, which fits the bound of one third below.
    EXPECT_EQ(e.rand_state, 2531011u);
    // Bit 23 of the state is clear: the value lies below one third.
    EXPECT_GE(first, 0.0f);
    EXPECT_LT(first, 1.0f / 3.0f);
    // The same seed must replay the same sequence from its start.
    e.SeedRandom(0);
    EXPECT_EQ(e.Run(&code, &n)->Float(), first);
    for (int i = 0; i < 1000; i++) {
        float f = e.Run(&code, &n)->Float();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
    }
}

}  // namespace
