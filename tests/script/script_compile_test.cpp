// Texts that do not compile, with the message each leaves.

#include <gtest/gtest.h>

#include <string>

#include "script_fixture.h"

namespace {

// Feeds texts to the script compiler and checks how it refuses them: the state left in the code,
// the engine's message and what a run of the refused code gives. A table of short texts drives the
// message checks through one shared world, with a new code object for each row. Separate tests
// then cover empty and null input, size and depth limits on both sides where the edge is exact,
// and the tokens reported to a callback during compilation.
struct ErrorRow {
    char mode;  // 'e' expression, 's' script
    const char* text;
    const char* message;
};

// Messages are compared whole, so the tab before "Found" counts. In the "Expected token of type"
// rows that part appears when another token stood in the way, as in "decl 5;", and is absent when
// the text simply ended, as in "1 +".
const ErrorRow kErrors[] = {
    // expression texts
    {'e', "v = 5", "Unexpected token '='"},
    {'e', "1 +", "Expected token of type : T_PONCTUATION"},
    {'e', "(1", "Expected token of type : T_PONCTUATION"},
    {'e', "1 + /* c */ 2", "Expected token of type : T_PONCTUATION\tFound : T_COMMENT"},
    {'e', "{}", "Expected token of id : 4"},
    {'e', "'ab'[0]", "Unexpected token '['"},
    {'e', "min(1)", "Function 'min' takes 2 arguments"},
    {'e', "rand(1)", "Function 'rand' takes 0 arguments"},
    {'e', "nosuch(1)", "Unknown function 'nosuch'"},
    {'e', "nosuch + 1", "Unknown symbol 'nosuch'"},
    {'e', "obj + 1", "Unknown symbol 'obj'"},
    {'e', "sqrt + 1", "Expected '(' after function 'sqrt'"},
    {'e', "1 ? 2", "Expected token of type : T_PONCTUATION"},
    {'e', "1 ? 2 ; 3", "Expected token of id : 9"},
    // tokenizer messages pass through
    {'e', "'abc", "Error: Unexpected character "},
    {'e', "0xg", "Error: Expected hexadecimal number"},
    {'e', "a ~ b", "Error: Unexpected character '~'"},
    // scripts
    {'s', "v = v = 2;", "Expected token of type : T_PONCTUATION\tFound : T_ASSIGNMENT"},
    {'s', "v = 2", "Expected token of type : T_PONCTUATION"},
    {'s', "ro = 5;", "Expected token of type : T_PONCTUATION\tFound : T_ASSIGNMENT"},
    {'s', "sqrt = 5;", "Expected '(' after function 'sqrt'"},
    {'s', "break;", "'break' outside a loop"},
    {'s', "continue;", "'continue' outside a loop"},
    {'s', "if (1) v = 1; else", "Expected token of id : 8"},
    {'s', "if v = 1;", "Expected condition after if"},
    {'s', "if (1)", "Expected statement after if"},
    {'s', "while (1)", "Expected statement after while"},
    {'s', "while v", "Expected condition after while"},
    {'s', "do", "Expected statement after do"},
    {'s', "do v = 1; until", "Expected while after do statement"},
    {'s', "do v = 1; while (1)", "Expected while after do statement"},
    {'s', "for (;;)", "Expected statement after for"},
    {'s', "decl a, a;", "Local variable 'a' already declared"},
    {'s', "decl 5;", "Expected token of type : T_IDENTIFIER\tFound : T_INTCONSTANT"},
    {'s', "decl a = 1", "Expected token of type : T_PONCTUATION"},
    {'s', "{ v = ; }", "Expected token of type : T_PONCTUATION\tFound : T_ASSIGNMENT"},
    {'s', "v = 1; }", "Expected token of id : 4"},
    {'s', "x = 1;", "Unknown symbol 'x'"},
};

TEST(ScriptCompile, ErrorsTable) {
    ScriptWorld w;
    for (const ErrorRow& row : kErrors) {
        SCOPED_TRACE(row.text);
        ScriptCode code;
        std::string error;
        w.Eval(row.mode, row.text, &code, &error);
        EXPECT_EQ(code.state, SCS_ERROR);
        EXPECT_FALSE(code.IsOk());
        EXPECT_EQ(error, row.message);
        // A failed code runs as one int 0.
        int n = 0;
        // Running after the error checks shows that a refused code can still be handed to Run,
        // which yields a single value and not an empty result.
        ScriptValue* r = w.engine->Run(&code, &n);
        EXPECT_EQ(describe(r, n), "i:0");
    }
}

// One code object serves every step, so each compilation must also replace the state left by the
// one before it.
TEST(ScriptCompile, StatesAndLimits) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    ScriptCode code;
    // Empty texts and comment-only scripts give state empty without an error.
    EXPECT_FALSE(e.CompileExpression(&w.scope, &code, "", nullptr));
    // The compile call returns false for an empty text as well as for a bad one; only the state
    // tells the two apart.
    EXPECT_EQ(code.state, SCS_EMPTY);
    EXPECT_FALSE(e.CompileScript(&w.scope, &code, "// only\n/* comments */", nullptr, nullptr, nullptr));
    EXPECT_EQ(code.state, SCS_EMPTY);
    EXPECT_STREQ(e.error_text.c_str(), "");
    // A null text counts as an error, unlike the empty string above, and a null code is refused by
    // the return value alone.
    EXPECT_FALSE(e.CompileExpression(&w.scope, &code, nullptr, nullptr));
    EXPECT_EQ(code.state, SCS_ERROR);
    EXPECT_FALSE(e.CompileExpression(&w.scope, nullptr, "1", nullptr));

    // Recompiling a constant expression as a script leaves no stale constant flag.
    ASSERT_TRUE(e.CompileExpression(&w.scope, &code, "1 + 1", nullptr));
    EXPECT_TRUE(code.IsConstant());
    ASSERT_TRUE(e.CompileScript(&w.scope, &code, "v = 4; v[0] + 1;", nullptr, nullptr, nullptr));
    EXPECT_FALSE(code.IsConstant());
    int n = 0;
    // The run's result is the value of the last statement: v[0] is 4 after the assignment, so v[0]
    // + 1 gives 5.
    ScriptValue* r = e.Run(&code, &n);
    EXPECT_EQ(describe(r, n), "i:5");

    // A list holds at most 256 expressions.
    std::string list = "{0";
    for (int i = 1; i < 257; i++)
        list += ",v";
    // The list has 0 plus 256 times ",v", which is 257 expressions. Cutting the last two
    // characters drops one ",v" and leaves exactly 256.
    std::string ok_list = list.substr(0, list.size() - 2) + "}";
    EXPECT_TRUE(e.CompileExpression(&w.scope, &code, ok_list.c_str(), nullptr)) << e.error_text.c_str();
    EXPECT_FALSE(e.CompileExpression(&w.scope, &code, (list + "}").c_str(), nullptr));

    // 128 locals per level; the 129th fails.
    std::string decls = "decl a0";
    // Names a0 to a127 make 128 locals. The text is left without its semicolon so that ",b" can be
    // added as the 129th.
    for (int i = 1; i < 128; i++)
        decls += ",a" + std::to_string(i);
    EXPECT_TRUE(e.CompileScript(&w.scope, &code, (decls + ";").c_str(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(e.CompileScript(&w.scope, &code, (decls + ",b;").c_str(), nullptr, nullptr, nullptr));
    EXPECT_STREQ(e.error_text.c_str(), "Too many local variables");

    // Nesting too deep for the native stack is refused, not crashed on.
    std::string deep(1500, '(');
    // The parentheses balance, so the depth is what gets refused; the message check below rules
    // out a plain syntax error.
    deep += "1" + std::string(1500, ')');
    EXPECT_FALSE(e.CompileExpression(&w.scope, &code, deep.c_str(), nullptr));
    EXPECT_STREQ(e.error_text.c_str(), "Script is too complex");

    // A script whose code would overflow the code buffer fails cleanly.
    std::string big;
    // Each statement is short and repeats the same form, so it is their number that makes the
    // compilation fail.
    for (int i = 0; i < 1360; i++)
        big += "v=v+v;";
    EXPECT_FALSE(e.CompileScript(&w.scope, &code, big.c_str(), nullptr, nullptr, nullptr));
    EXPECT_EQ(code.state, SCS_ERROR);
}

TEST(ScriptCompile, TokenCallbackSeesEveryToken) {
    ScriptWorld w;
    ScriptCode code;
    std::string seen;
    // The lambda captures nothing; the string it appends to arrives through the data pointer, and
    // each token adds "offset:kind ".
    auto cb = [](int offset, int kind, void* data) {
        *static_cast<std::string*>(data) += std::to_string(offset) + ":" + std::to_string(kind) + " ";
    };
    EXPECT_TRUE(w.engine->CompileScript(&w.scope, &code, "v = 1; // c\nv;", nullptr, cb, &seen));
    // Offsets count from the start of the whole text, across the newline: the comment starts at 7
    // and is reported too, and the second v is at 12.
    EXPECT_EQ(seen, "0:3 2:8 4:5 5:7 7:1 12:3 13:7 ");
    seen.clear();
    EXPECT_FALSE(w.engine->CompileScript(&w.scope, &code, "v = 'open", nullptr, cb, &seen));
    // The unclosed string suppresses even the tokens before it: v and = are not reported.
    EXPECT_EQ(seen, "");
}

}  // namespace
