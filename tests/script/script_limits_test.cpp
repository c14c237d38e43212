// What keeps one run bounded whatever the script: statements give their
// ranges back, texts have a length cap, and the text a run moves is metered.
// Index reads and element stores work on the local itself without changing
// what a script computes.

#include <gtest/gtest.h>

#include <string>

#include "script_fixture.h"

namespace {

std::string run(ScriptWorld& w, const std::string& text, ScriptCode* code = nullptr) {
    ScriptCode own;
    std::string error;
    std::string r = w.Eval('s', text.c_str(), code ? code : &own, &error);
    return r.empty() ? "error: " + error : r;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

// Scripts far past 1024 ranges (or 16384 value slots) in all, each statement
// small, run whole wherever the statements stand.
TEST(ScriptLimits, LongScriptsRunWhole) {
    struct Case {
        std::string text, expected;
    };
    const std::string bump = "v[0] = v[0] + 1; ";  // five ranges a statement
    const Case cases[] = {
        // About 250 short statements at the top (the script's value is the
        // last statement's).
        {repeat(bump, 250) + "v[0] + 40;", "i:291"},
        {"decl n = 0; " + repeat("n = n + 1; n; ", 150) + "n;", "i:150"},
        // Copies of a 256-value local: 100 of them pass the value stack.
        {"decl a = wrap({2}, 256); " + repeat("a; ", 100) + "sumof(a);", "i:512"},
        // Inside a branch, a loop body, a block, and among declarations.
        {"if (v[1]) { " + repeat(bump, 250) + "} v[0];", "i:251"},
        {"decl i = 0; while (i < 2) { " + repeat(bump, 220) + "i++; } v[0];", "i:441"},
        {"{ decl k = 1; " + repeat(bump, 100) + "decl m = 2; " + repeat(bump, 150) + "{k, m, v[0]}; }",
         "i:1,i:2,i:251"},
        {repeat(bump, 60) + "decl p = 5; " + repeat(bump, 60) + "decl q = p * 2; " + repeat(bump, 200) + "{p, q};",
         "i:5,i:10"},
        // The last statement's value survives a release that happens after it.
        {repeat(bump, 40) + "v[0] * 10;", "i:410"},
    };
    for (const Case& c : cases) {
        ScriptWorld w;
        EXPECT_EQ(run(w, c.text), c.expected) << c.text.substr(0, 120);
    }
}

TEST(ScriptLimits, LongFunctionBodiesRunWhole) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    SYMBOL* f = new SYMBOL();
    ASSERT_TRUE(e.DeclareFunction(&w.scope, f, "f(x, y)", 0));
    const std::string body = "decl s = x; " + repeat("s = s + y; ", 300) + "s;";
    ASSERT_TRUE(e.CompileScript(&w.scope, &f->body, body.c_str(), f, nullptr, nullptr)) << e.error_text.c_str();
    EXPECT_EQ(run(w, "{f(1, 2), f(10, 0.5)};"), "i:601,f:160");
    delete f;
}

// An assignment's value is the local as it was just after that assignment,
// even when the local changes before the frame ends on it.
TEST(ScriptLimits, AssignmentValueIsTakenWhenItIsMade) {
    ScriptWorld w;
    EXPECT_EQ(run(w, "decl a = {1, 2}; a[0] = 7; do { a[0] = 9; } while (0);"), "i:7,i:2");
    EXPECT_EQ(run(w, "decl a = {1, 2}, i = 0; a = 4; while (i < 3) { a = a + 1; i++; }"), "i:4");
    EXPECT_EQ(run(w, "decl a = {1, 2}; a[1] = 5; " + repeat("while (0) ; ", 40)), "i:1,i:5");
    ScriptEngine& e = *w.engine;
    SYMBOL* f = new SYMBOL();
    ASSERT_TRUE(e.DeclareFunction(&w.scope, f, "f(x)", 0));
    ASSERT_TRUE(e.CompileScript(&w.scope, &f->body,
                                "decl a = {1, 2}; a[0] = x; while (a[0] < 5) a[0] = a[0] + 1; return;", f, nullptr,
                                nullptr));
    EXPECT_EQ(run(w, "f(1) + 0;"), "i:1,i:2");
    ASSERT_TRUE(e.ParsePrototype("f(x)", f));  // its names serve the next compilation
    ASSERT_TRUE(e.CompileScript(
        &w.scope, &f->body, "decl a = {1, 2}; a[1] = x; if (x) { a[1] = 8; while (a[1] < 9) { a[1] = 9; } return; } 0;",
        f, nullptr, nullptr));
    EXPECT_EQ(run(w, "{f(0), f(3)};"), "i:0,i:1,i:8");
    delete f;
}

// The base of an index is the local itself unless the index writes it.
TEST(ScriptLimits, IndexReadsTheLocalAsItWasBeforeTheIndex) {
    ScriptWorld w;
    EXPECT_EQ(run(w, "decl a = {1, 2, 3}; a[(a = {7, 8, 9}) - 7];"), "i:1");
    EXPECT_EQ(run(w, "decl a = {1, 2, 3}; {a[a[0]++], a};"), "i:2,i:2,i:2,i:3");
    EXPECT_EQ(run(w, "decl a = {1, 2, 3}, b = 0; {a[b = 2], a[1.5], a[-1], a[3], a[0, 2]};"),
              "i:3,f:2.5,i:0,i:0,i:1,i:3");
    // An element read stays a copy: changing it leaves the local alone.
    EXPECT_EQ(run(w, "decl a = {1, 2}; a[0] + 5; -a[1]; {a[0] + 1, a};"), "i:2,i:1,i:2");
}

TEST(ScriptLimits, TextsStopAtTheirCap) {
    ScriptWorld w;
    ScriptCode code;
    int n = 0;
    // Doubling stops growing at the cap.
    run(w, "decl s = 'abcdefgh', i = 0; while (i < 20) { s = s + s; i++; } s;", &code);
    ScriptValue* r = w.engine->Run(&code, &n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(r->Str()->length, kScriptTextMax);
    // Every byte is a character (the program's text is Windows-1252): the cut
    // keeps the cap's bytes whatever stands there. "\xB0\x92\x96" (a degree
    // sign, a quote and a dash) lead a 5-byte group, and the cap falls on its
    // second byte.
    run(w,
        "decl s = '\xB0\x92\x96"
        "ab', i = 0; while (i < 20) { s = s + s; i++; } s;",
        &code);
    r = w.engine->Run(&code, &n);
    EXPECT_EQ(r->Str()->length, kScriptTextMax);
    EXPECT_EQ(std::string(r->Text() + kScriptTextMax - 3, 3), "ab\xB0");
    // Numbers appended to a full text and a text placed before it are cut too.
    run(w, "decl s = 'ab', i = 0; while (i < 16) { s = s + s; i++; } {s + 5, 'xy' + s};", &code);
    r = w.engine->Run(&code, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(r[0].Str()->length, kScriptTextMax);
    EXPECT_EQ(r[1].Str()->length, kScriptTextMax);
    EXPECT_EQ(std::string(r[1].Text(), 4), "xyab");
    // Values set from outside are held to the cap as well.
    ScriptValue big;
    big.SetText(std::string(kScriptTextMax + 10, 'z').c_str());
    EXPECT_EQ(big.Str()->length, kScriptTextMax);
}

// A run that would copy texts without end stops as at the end of its
// budget, well before its steps run out; ordinary text work is untouched.
TEST(ScriptLimits, TextWorkEndsTheRun) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    for (bool fast : {true, false}) {
        e.use_fast_code = fast;
        EXPECT_EQ(run(w, "decl s = 'abcdefgh'; while (1) s = s + s;"), "i:0") << fast;
        EXPECT_EQ(e.step_budget, 0);
        // Whatever was written before the end stays; nothing after it runs.
        EXPECT_EQ(run(w, "decl s = 'abcdefgh', n = 0; while (1) { i1 = n; s = s + s; n++; }"), "i:0");
        const int32_t rounds = w.i1[0].Int();
        EXPECT_GT(rounds, 12);
        EXPECT_LT(rounds, 1000);
        EXPECT_EQ(run(w, "decl a = wrap({'x'}, 256); while (1) a;"), "i:0");
        EXPECT_EQ(run(w, "decl t = '', i = 0; while (i < 200) { t = t + 'label ' + i + ';'; i++; } i;"), "i:200");
    }
    // The meter is idle between runs: values work on their own.
    EXPECT_EQ(script_text_meter.budget, nullptr);
    ScriptValue a, b;
    a.SetText("abc");
    for (int i = 0; i < 1000; i++)
        b.Assign(a);
    EXPECT_STREQ(b.Text(), "abc");
}

}  // namespace
