// Code that differs only in the symbols it names runs one fast form, each
// code on its own symbols; code of another shape, or naming one symbol where
// the other names two, has its own; a form outlives the code that built it,
// and the forms no code uses any more are let go.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/fast.h"
#include "script_fixture.h"

namespace {

std::string result_of(ScriptEngine& e, ScriptCode* code) {
    int n = 0;
    const ScriptValue* v = e.Run(code, &n);
    return describe(v, n);
}

std::vector<const SymbolRefList*> named(const ScriptCode& c) {
    const SymbolRefList* out[kFastNamed] = {};
    return std::vector<const SymbolRefList*>(out, out + fast_named_lists(c.fast, c.code, out));
}

TEST(ScriptFastForms, CodeOfOneShapeSharesAFormAndRunsOnItsOwnSymbols) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    SCOPE other{"other"};
    e.root.AddChild(&other);
    float fl[1] = {5.0f}, g[1] = {7.0f};
    SYMBOL* other_fl = e.DeclareVariable(&other, nullptr, "fl", fl, 1, 0, SYMS_FLOATS);
    SYMBOL* other_g = e.DeclareVariable(&other, nullptr, "g", g, 1, 0, SYMS_FLOATS);
    {
        ScriptCode a, b, c, twice, two;
        ASSERT_TRUE(e.CompileExpression(&w.scope, &a, "fl * 2 + 1", nullptr));
        ASSERT_TRUE(e.CompileExpression(&other, &b, "fl * 2 + 1", nullptr));
        ASSERT_TRUE(e.CompileExpression(&other, &c, "fl * 3 + 1", nullptr));
        ASSERT_NE(a.fast, nullptr);
        EXPECT_EQ(a.fast, b.fast);
        EXPECT_NE(c.fast, a.fast);
        EXPECT_EQ(result_of(e, &a), "f:3");
        EXPECT_EQ(result_of(e, &b), "f:11");
        EXPECT_EQ(result_of(e, &c), "f:16");

        // One symbol named twice against two named once: the form notes each
        // symbol once, so the two shapes differ.
        ASSERT_TRUE(e.CompileExpression(&other, &twice, "fl + fl", nullptr));
        ASSERT_TRUE(e.CompileExpression(&other, &two, "fl + g", nullptr));
        EXPECT_NE(twice.fast, two.fast);
        EXPECT_EQ(named(twice), std::vector<const SymbolRefList*>{&other_fl->references});
        EXPECT_EQ(named(two), (std::vector<const SymbolRefList*>{&other_fl->references, &other_g->references}));
        EXPECT_EQ(result_of(e, &twice), "f:10");
        EXPECT_EQ(result_of(e, &two), "f:12");

        // The code that built the form goes; the one sharing it runs on.
        a.Clear();
        fl[0] = 1.5f;
        EXPECT_EQ(result_of(e, &b), "f:4");

        // Forms of code since cleared are let go as more are built: the
        // table holds the live ones and a bounded number of dead ones.
        for (int k = 0; k < 300; k++) {
            ScriptCode passing;
            const std::string text = "fl * " + std::to_string(k + 10) + " + 1";
            ASSERT_TRUE(e.CompileExpression(&other, &passing, text.c_str(), nullptr));
        }
        EXPECT_LT(e.fast_forms.Size(), 70u);
        EXPECT_EQ(result_of(e, &b), "f:4");
        EXPECT_EQ(result_of(e, &c), "f:5.5");
    }
    while (SYMBOL* s = other.symbols.first)
        delete s;
}

}  // namespace
