// Compiled code copied instead of compiled again: the copy is what a fresh
// compilation of the same text gives, code, engine state and results alike,
// and it lives on its own.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script_fixture.h"

namespace {

// The values a run gives, as text (read once the run has counted them).
std::string run(ScriptEngine& e, ScriptCode* code) {
    int n = 0;
    const ScriptValue* v = e.Run(code, &n);
    return describe(v, n);
}

std::string words(const ScriptCode& c) {
    return std::string(reinterpret_cast<const char*>(c.code), size_t(c.WordCount()) * sizeof(intptr_t));
}

TEST(ScriptCodeCopy, LiteralsCopyAsTheyCompile) {
    // Non-literal texts too: code that names no symbol copies whatever it is.
    const char* texts[] = {"1", "0.9", "120.35", "0", "-2", "'ab'", "{1, 2.5}"};
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ScriptCode from, fresh, copy;
        ASSERT_TRUE(e.CompileExpression(&w.scope, &from, text, w.owner)) << e.error_text.c_str();
        // The prototype's arguments go to the code, as a compilation takes them.
        ASSERT_TRUE(e.ParsePrototype("f(a, b)", nullptr));
        ASSERT_TRUE(e.CompileExpression(&w.scope, &fresh, text, w.owner));
        ASSERT_TRUE(e.ParsePrototype("f(a, b)", nullptr));
        e.error_text.assign_cstr("left by an earlier failure");
        e.error_pos = 4;
        ASSERT_TRUE(e.CopyCompiled(&copy, from, w.owner));
        EXPECT_EQ(e.proto_count, 0);
        EXPECT_STREQ(e.error_text.c_str(), "");
        EXPECT_EQ(e.error_pos, 0);
        EXPECT_EQ(copy.state, fresh.state);
        EXPECT_EQ(copy.constant, fresh.constant);
        EXPECT_EQ(copy.arg_count, fresh.arg_count);
        EXPECT_EQ(copy.arg_count, 2);
        EXPECT_EQ(copy.owner, w.owner);
        EXPECT_EQ(copy.fast != nullptr, fresh.fast != nullptr);
        EXPECT_NE(copy.code, from.code);
        EXPECT_EQ(words(copy), words(fresh));
        const std::string want = run(e, &fresh);
        EXPECT_NE(want, "");
        from.Clear();  // the copy owns its words
        EXPECT_EQ(run(e, &copy), want);
    }
}

TEST(ScriptCodeCopy, RefusesWhatItCannotCopyAndChangesNothing) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    ScriptCode named, empty, failed, target;
    ASSERT_TRUE(e.CompileExpression(&w.scope, &named, "i1 + 1", w.owner));
    ASSERT_FALSE(e.CompileExpression(&w.scope, &failed, "1 +", w.owner));
    ASSERT_TRUE(e.CompileExpression(&w.scope, &target, "7", w.owner));
    const std::string before = words(target);
    for (const ScriptCode* from : {&named, &empty, &failed, &target}) {
        e.error_text.assign_cstr("kept");
        e.proto_count = 1;
        EXPECT_FALSE(e.CopyCompiled(&target, *from, w.owner));
        EXPECT_STREQ(e.error_text.c_str(), "kept");
        EXPECT_EQ(e.proto_count, 1);
        EXPECT_EQ(target.state, SCS_COMPILED);
        EXPECT_EQ(words(target), before);
    }
    e.proto_count = 0;
    // The reference of the code that names a symbol is still its own.
    w.i1[0].SetInt(4);
    EXPECT_EQ(run(e, &named), "i:5");
}

}  // namespace
