// The language end to end: text in, result values out.

#include <gtest/gtest.h>

#include <cstring>

#include "script_fixture.h"

namespace {

// One case of the table, run by the test at the end. `want` is compared as text, and each value in
// it carries its type letter, so "i:1" and "f:1" are different outcomes: "min(2, 2.0)" must stay
// an int while "!0.0" must give a float. An empty `want` asks for a script that compiles to
// nothing, and `flags` is then not looked at. Letters in `flags` can be combined, as in "rv"; an
// empty string adds no claim about the code, neither constant nor otherwise.
struct Row {
    char mode;  // 'e' expression, 's' script
    const char* text;
    const char* want;   // result values, see describe()
    const char* flags;  // 'c' code is constant, 'r' it is not, 'v' owner turns volatile
};

// Rows are independent, so their order carries no meaning. Some results fix a rule that is easy to
// miss. "2 ^ 3 ^ 2" is 64 because ^ is a power that groups from the left: 8 ^ 2, not 2 ^ 9. "1 <<
// 33" is 2, as only 33 - 32 = 1 place is shifted. Index 1.5 into {0, 10, 20} blends the neighbours
// 10 and 20 to 15. Assigning 7 to v changes its first value alone, while fx repeats it over all
// four. A run that spends its budget yields int 0, whatever it had computed.
const Row kRows[] = {
    // arithmetic and type rules
    {'e', "7 / 2", "f:3.5", "c"},
    {'e', "7 % 2", "i:1", "c"},
    {'e', "-7 % 2", "i:-1", "c"},
    {'e', "7 % 0", "i:0", ""},
    {'e', "7.5 % 0", "f:0", ""},
    {'e', "7.5 % 2", "f:1.5", ""},
    {'e', "7.5 % {0, 0.0}", "i:0,f:0", ""},
    {'e', "(-2147483647 - 1) % -1", "i:0", ""},
    {'e', "2 ^ 3", "f:8", ""},
    {'e', "1 + 2.5", "f:3.5", ""},
    {'e', "2147483647 + 1", "i:-2147483648", ""},
    {'e', "7.9 >> 1", "i:3", ""},
    {'e', "-8 >> 1", "i:-4", ""},
    {'e', "1 << 33", "i:2", ""},
    {'e', "3 == 3.0", "i:1", ""},
    {'e', "0.0 / 0 == 0.0 / 0", "i:0", ""},
    {'e', "!0.0", "f:1", ""},
    {'e', "!-0.0", "f:1", ""},
    {'e', "!5", "i:0", ""},
    {'e', "!'x'", "i:0", ""},
    {'e', "- -3", "i:3", ""},
    {'e', "-2.5", "f:-2.5", ""},
    {'e', "0 && 5", "i:0", ""},
    {'e', "2 || 0", "i:1", ""},
    {'e', "0.0 || -0.0", "i:1", ""},
    {'e', "0x7fffffff * 2", "i:-2", ""},
    // precedence and associativity
    {'e', "1 + 2 * 3", "i:7", "c"},
    {'e', "(1 + 2) * 3", "i:9", ""},
    {'e', "2 ^ 3 ^ 2", "f:64", ""},
    {'e', "2 < 1 == 0", "i:1", ""},
    {'e', "1 << 2 + 1", "i:8", ""},
    {'e', "5 & 3 | 8", "i:9", ""},
    {'e', "6 ^ 2", "f:36", ""},
    {'e', "8 - 2 - 1", "i:5", ""},
    {'e', "1 ? 2 : 3", "i:2", "c"},
    {'e', "0 ? 2 : 0 ? 3 : 4", "i:4", ""},
    {'e', "-0.0 ? 1 : 2", "i:1", ""},
    // strings
    {'e', "'ab' + 3", "s:ab3", "r"},
    {'e', "'ab' + 1.5", "s:ab1.500000", ""},
    {'e', "3 + 'ab'", "i:3", ""},
    {'e', "'ab' + 'cd'", "s:abcd", ""},
    {'e', "'abc' < 'abd'", "i:1", ""},
    {'e', "'abc' >= 'abd'", "i:0", ""},
    {'e', "'abc' == 'abc'", "i:1", ""},
    {'e', "'1' == 1", "i:0", ""},
    {'e', "0 != ''", "i:1", ""},
    {'e', "'a' < 1", "i:0", ""},
    {'e', "min('b', 'a')", "s:a", ""},
    {'e', "{'x', 'y'}[1]", "s:y", ""},
    {'e', "'it\\'s'", "s:it's", ""},
    // arrays, broadcasting and indexing
    {'e', "{1, 2, 3} + {10, 20}", "i:11,i:22,i:3", "c"},
    {'e', "1 - {1, 2}", "i:0,i:-1", ""},
    {'e', "{1, 2} * 2.0", "f:2,f:4", ""},
    {'e', "{0, 10, 20}[1.5]", "f:15", ""},
    {'e', "{0, 10, 20}[-3]", "i:0", ""},
    {'e', "{0, 10, 20}[3]", "i:0", ""},
    {'e', "{0, 10, 20}[5.0]", "i:20", ""},
    {'e', "{0, 10, 20}[0.0 / 0]", "i:0", ""},
    {'e', "{0, 10, 20}[0, 2]", "i:0,i:20", ""},
    {'e', "{0, 'a', 20}[0.5]", "i:0", ""},
    {'e', "v[1]", "i:2", "r"},
    {'e', "v", "i:1,i:2,i:3", ""},
    {'e', "v + 1", "i:2,i:3,i:4", "r"},
    {'e', "fx + 1", "f:1,f:1,f:1,f:1", ""},
    // built-ins
    {'e', "sqrt(16)", "f:4", "c"},
    {'e', "sqrt(-1)", "f:nan", ""},
    {'e', "abs(-3)", "i:3", ""},
    {'e', "abs(-2147483647 - 1)", "i:-2147483648", ""},
    {'e', "min(3, 2.5)", "f:2.5", ""},
    {'e', "min(2, 2.0)", "i:2", ""},
    {'e', "max({1, 5, 3}, 2)", "i:2,i:5,i:3", ""},
    {'e', "ceil(2.0)", "f:2", ""},
    {'e', "ceil(2.5)", "i:3", ""},
    {'e', "ceil(-2.5)", "i:-2", ""},
    {'e', "floor(2.7)", "i:2", ""},
    {'e', "floor(-2.0)", "f:-2", ""},
    {'e', "floor(-2.5)", "i:-3", ""},
    {'e', "round(-2.5)", "i:-3", ""},
    {'e', "round(2.4)", "i:2", ""},
    {'e', "sign(0)", "i:1", ""},
    {'e', "sign(-0.0)", "f:1", ""},
    {'e', "sign('x')", "i:1", ""},
    {'e', "pow(2, 10)", "f:1024", ""},
    {'e', "cos(0) + sin(0) + tan(0)", "f:1", ""},
    {'e', "acos(1) + asin(0) + atan(0)", "f:0", ""},
    {'e', "exp(0) + log(1) + log10(1000)", "f:4", ""},
    {'e', "norm(3, 4)", "f:5", ""},
    {'e', "angle(-1, 0)", "f:3.14159", ""},
    {'e', "angle(0, -1)", "f:-1.5708", ""},
    {'e', "angle(0, 0)", "f:1.5708", ""},
    {'e', "clamp(5, 0, 3)", "f:3", ""},
    {'e', "clamp(2, 0, 3)", "i:2", ""},
    {'e', "clamp(5, 3, 0)", "f:3", ""},
    {'e', "range(0.5, 10, 20)", "f:15", ""},
    {'e', "range(0.5, 20, 10)", "f:15", ""},
    {'e', "range(2, 10, 20)", "f:20", ""},
    {'e', "rand() != rand()", "i:1", "rv"},
    {'e', "sizeof({1, 2, 3})", "i:3", ""},
    {'e', "sumof({1, 2, 3})", "i:6", ""},
    {'e', "sumof({1, 2.5})", "f:3.5", ""},
    {'e', "firstof({0, 0, 7, 0})", "i:2", ""},
    {'e', "firstof({0, 0})", "i:2", ""},
    {'e', "stretch({0, 10}, 3)", "f:0,f:5,f:10", ""},
    {'e', "stretch({1, 2, 3, 4}, 2)", "f:1.5,f:3.5", ""},
    {'e', "stretch({1, 2}, 'x')", "i:0", ""},
    {'e', "set({0, 0, 0}, 7, {0, 2, 5})", "i:7,i:0,i:7", ""},
    {'e', "replace({0, 0, 0}, {1, 2}, 2)", "i:0,i:0,i:1", ""},
    {'e', "fill(0.5, 1, 4)", "i:1,i:1,i:0,i:0", ""},
    {'e', "fill(2, 1, 3)", "i:1,i:1,i:1", ""},
    {'e', "diff({1, 4, 9})", "i:1,i:3,i:5", ""},
    {'e', "interlace({1, 2, 3}, {9})", "i:1,i:9,i:2,i:3", ""},
    {'e', "interlace3({1, 2}, {5}, {7, 8, 9})", "i:1,i:5,i:7,i:2,i:8,i:9", ""},
    {'e', "sizeof(interlace(wrap(1, 200), wrap(2, 200)))", "i:257", ""},
    {'e', "wrap({1, 2, 3}, 5)", "i:1,i:2,i:3,i:1,i:2", ""},
    {'e', "wrap({1}, 0)", "i:1", ""},
    {'e', "sizeof(wrap({1}, 1000))", "i:256", ""},
    {'e', "nonnull({0, 5, 0, 6})", "i:1,i:3", ""},
    {'e', "nonnull({0})", "i:0", ""},
    {'e', "subarray({0, 1, 2, 3, 4}, 1, 2)", "i:1,i:2", ""},
    {'e', "subarray({0, 1, 2, 3, 4}, 1, 0)", "i:1,i:2,i:3,i:4", ""},
    {'e', "subarray({0, 1, 2, 3, 4}, 1, -1)", "i:1,i:2,i:3", ""},
    {'e', "subarray({0, 1, 2, 3, 4}, 9, 2)", "i:4", ""},
    {'e', "subarray({0, 1, 2}, -9, 1)", "i:0", ""},
    {'e', "arraytostring({72, 105, 0, 33})", "s:Hi", "rv"},
    // assignments to symbols
    {'s', "v = 7; v;", "i:7,i:2,i:3", ""},
    {'s', "v = {4, 5, 6, 7}; v;", "i:4,i:5,i:6", ""},
    {'s', "v[1] += 10; v;", "i:1,i:12,i:3", ""},
    {'s', "v[9] = 1;", "i:0", ""},
    {'s', "v[0.0 / 0] = 5; v;", "i:1,i:2,i:3", ""},
    {'s', "fx = 7; fx;", "f:7,f:7,f:7,f:7", ""},
    {'s', "fx = {1, 2}; fx;", "f:1,f:2,f:1,f:2", ""},
    {'s', "fx[2] = {1, 2, 3}; fx;", "f:0,f:0,f:1,f:2", ""},
    {'s', "fx[3] = {5, 6};", "f:5", ""},
    {'s', "i1++;", "i:1", ""},
    {'s', "i1++; i1;", "i:2", ""},
    {'s', "++i1; i1;", "f:2", ""},
    {'s', "i1--; --i1;", "f:-1", ""},
    {'s', "i1 = 1; i1 &= 5; i1;", "i:1", ""},
    {'s', "i1 ^= 5; i1;", "i:4", ""},
    {'s', "i1 |= 0; i1;", "i:1", ""},
    {'s', "i1 <<= 3; i1 >>= 1; i1;", "i:4", ""},
    {'s', "i1 *= 3; i1 /= 2; i1;", "f:1.5", ""},
    {'s', "i1 = 7; i1 %= 4; i1 -= 1; i1;", "i:2", ""},
    {'s', "fl &= 5; fl ^= 5; fl;", "f:1", ""},
    {'s', "fl += 2; fl *= 2; fl %= 4; fl;", "f:2", ""},
    {'s', "fl++;", "f:1", ""},
    {'s', "v = 'hi'; v + '!';", "s:hi!,i:2,i:3", ""},
    // locals
    {'s', "decl a = 1, b; b = a + 1; b;", "i:2", ""},
    {'s', "decl a; a;", "i:0", ""},
    {'s', "decl a; a = {1, 2, 3}; a[5] = 9; a;", "i:1,i:2,i:3,i:0,i:0,i:9", ""},
    {'s', "decl a = {1, 2}; a += 10; a;", "i:11,i:12", ""},
    {'s', "decl a = {1, 2}; a += {10, 20, 30}; a;", "i:11,i:22,i:30", ""},
    {'s', "decl a = 1; a++;", "i:1", ""},
    {'s', "decl a = 1; a++; a;", "i:2", ""},
    {'s', "decl a = 5; decl r = (a = 6) + 1; a * 10 + r;", "i:67", ""},
    {'s', "decl a; { decl a = 5; } a;", "i:0", ""},
    {'s', "decl a = wrap(1, 300); sizeof(a);", "i:256", ""},
    {'s', "decl a; a[300] = 1; a;", "i:0", ""},
    // control flow
    {'s', "decl i = 0, s = 0; while (i < 10) { s += i; i++; } s;", "i:45", ""},
    {'s', "decl i, s = 0; for (i = 0; i < 5; i++) s += i; s;", "i:10", ""},
    {'s', "decl i = 0; for (;;) { if (++i > 3) break; } i;", "f:4", ""},
    {'s', "decl i = 0; do i++; while (i < 3); i;", "i:3", ""},
    {'s', "decl i = 0; do { i++; } (i < 3); i;", "i:3", ""},
    {'s', "decl i = 0, s = 0; while (1) { i++; if (i > 5) break; if (i % 2) continue; s += i; } s;", "i:6", ""},
    {'s', "decl i = 0, s = 0; do { i++; if (i == 2) continue; s += i; } while (i < 4); s;", "i:8", ""},
    {'s', "decl s = 0, i; for (i = 0; i < 4; i++) { if (i == 1) continue; s += i; } s;", "i:5", ""},
    {'s', "decl x = 0; if (1) x = 1; else x = 2; x;", "i:1", ""},
    {'s', "decl x = 0; if (0) x = 1; else x = 2; x;", "i:2", ""},
    {'s', "decl x = 0; if ({0, 0}) x = 1; x;", "i:0", ""},
    {'s', "decl x = 0; if (x == 0) decl y = 5; decl z = 7; z;", "i:7", ""},
    {'s', "decl i = 0, j, n = 0; while (i < 3) { i++; j = 0; while (j < 3) { j++; if (j == 2) break; n++; } } n;",
     "i:3", ""},
    {'s', "return 5; 6;", "i:5", ""},
    {'s', "decl a = 2; return a * 3;", "i:6", ""},
    {'s', "1;", "", ""},  // nothing to run: the script is empty
    // budgets
    {'s', "while (1) ;", "i:0", ""},
    {'s', "decl i = 0; while (i < 1000000) i++; i;", "i:0", ""},
    {'s', "decl i = 0; while (i < 1000) i++; i;", "i:1000", ""},
    {'s', "decl a = 0; while (1) a = {a, a, a, a};", "i:0", ""},
};

// Takes each row through compile, run and checks in turn: first the compile state, then the result
// text, then the flags, and for most expressions a second run of the same code. The later steps
// rely on the earlier ones, since a constant flag or a repeated run means nothing for code that
// did not compile.
TEST(ScriptEngine, ExpressionsAndScripts) {
    for (const Row& row : kRows) {
        // All rows share the same assertions, so without the script's text in the trace a failure
        // would not tell which row caused it.
        SCOPED_TRACE(row.text);
        // Scripts write to the world's symbols, so each row needs its own. "i1++; i1;" leaves i1
        // at 2, yet "i1 ^= 5; i1;" counts on a start of 1 to reach 4 (binary 001 with 101 gives
        // 100).
        ScriptWorld w;
        // Declared after the world, so it is destroyed before it and the code never outlives the
        // engine that compiled it.
        ScriptCode code;
        std::string error;
        std::string got = w.Eval(row.mode, row.text, &code, &error);
        // This has to come before the check for SCS_COMPILED, because an empty script ends in a
        // state of its own. The row is finished here: there is no code to run again.
        if (row.want[0] == 0) {
            EXPECT_EQ(code.state, SCS_EMPTY);
            continue;
        }
        // An ASSERT leaves the whole test, so a row that fails to compile also keeps the rows
        // after it from running; the EXPECTs below let the loop go on.
        ASSERT_EQ(code.state, SCS_COMPILED) << error;
        // Comparing text also makes "f:nan" testable, which a comparison of numbers could not do,
        // as NaN is unequal to itself.
        EXPECT_EQ(got, row.want);
        // Each letter is checked by itself, so "rv" runs two checks; a new letter needs a branch
        // of its own here.
        for (const char* f = row.flags; *f; f++) {
            if (*f == 'c') {
                EXPECT_TRUE(code.IsConstant());
            } else if (*f == 'r') {
                // Literals alone do not make code constant: "'ab' + 3" is held to this just as
                // "v[1]" is, which reads a symbol.
                EXPECT_FALSE(code.IsConstant());
            } else if (*f == 'v') {
                // The mark sits on the owner symbol, not on the code. With an owner shared between
                // rows, one left by an earlier rand() row could satisfy this check.
                EXPECT_TRUE(w.owner->flags & SYMF_VOLATILE);
            }
        }
        // A second run gives the same values (nothing leaks between runs).
        if (!std::strchr(row.flags, 'v') && row.mode == 'e') {
            // Only expressions get here, because a script may change what it reads: "v[1] += 10;
            // v;" shows 12 at first, and would show 22 when run again in the same world.
            int n = 0;
            // Runs the code as already compiled, without another Eval, so a different answer can
            // only come from what the first run left behind.
            ScriptValue* r = w.engine->Run(&code, &n);
            EXPECT_EQ(describe(r, n), row.want);
        }
    }
}

}  // namespace
