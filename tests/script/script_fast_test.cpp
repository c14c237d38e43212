// The machine's fast path (fused instructions) against the plain one: the
// same results, the same symbol writes, the same steps, and the same point
// where a spent budget stops a run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_fixture.h"

namespace {

// Runs the script in two fresh worlds, fast and plain.
void expect_same(const char* script, const char* function_body = nullptr) {
    ScriptWorld fast_world, plain_world;
    std::string fast = outcome(fast_world, script, true, function_body);
    std::string plain = outcome(plain_world, script, false, function_body);
    EXPECT_EQ(fast, plain) << script;
    EXPECT_EQ(fast.rfind("function error", 0), std::string::npos) << fast;
}

// The same for scripts that must compile (a failed compilation runs nothing
// on either path).
void expect_same_run(const char* script, const char* function_body = nullptr) {
    expect_same(script, function_body);
    ScriptWorld w;
    const std::string fast = outcome(w, script, true, function_body);
    EXPECT_EQ(fast.rfind("error", 0), std::string::npos) << script << " -> " << fast;
}

// The outcome of `script` in a world that also has "big", a symbol of 256
// ints (0 to 255), and "part", its first `part` values: scripts that pile
// values up to the value stack's end.
std::string outcome_with_big(const std::string& script, bool fast, int part = 0) {
    ScriptWorld w;
    ScriptValue big[256];
    for (int i = 0; i < 256; i++)
        big[i].SetInt(i);
    SYMBOL* b = w.engine->DeclareVariable(&w.scope, nullptr, "big", big, 256, 0, SYMS_VALUES);
    b->count = 256;
    SYMBOL* p = w.engine->DeclareVariable(&w.scope, nullptr, "part", big, 256, 0, SYMS_VALUES);
    p->count = part;
    std::string out = outcome(w, script.c_str(), fast);
    delete p;
    delete b;
    return out;
}

// `body` after k = 0 .. paddings - 1 single-step statements, so that the
// budget's last step falls on each of its instructions in turn: fast and
// plain code end the same, and at the end of the budget (an abandoned call
// spends one more step in its caller, so it may end below 0).
void expect_same_to_the_last_step(const char* body, const char* function_body, int paddings) {
    for (int k = 0; k < paddings; k++) {
        std::string script = "decl p; ";
        for (int j = 0; j < k; j++)
            script += "p; ";
        script += body;
        ScriptWorld fast_world, plain_world;
        std::string fast = outcome(fast_world, script.c_str(), true, function_body);
        EXPECT_EQ(fast, outcome(plain_world, script.c_str(), false, function_body)) << script;
        EXPECT_TRUE(fast.rfind("i:0 | left 0 ", 0) == 0 || fast.rfind("i:0 | left -", 0) == 0) << fast;
    }
}

TEST(ScriptFast, SameOutcomeAsPlainCode) {
    const char* scripts[] = {
        // locals with constants and locals, int and float, loop tests
        "decl i = 0, s = 0; while (i < 50) { s = s + i * 2; i = i + 1; } s;",
        "decl x = 0.5, y = 2; while (x < 40) { x = x * y + 0.25; y = y - 0.01; } {x, y};",
        "decl i = 0, f = 0.0; for (i = 0; i < 10; i++) { f += i / 3; if (f > 5) break; } {i, f};",
        "decl i = 2147483647, j = 7; i = i + 1; j = j / 2; {i, j, i * i, 7 % -2, -7 % 2};",
        "decl n = 0; n = n / 0; {n < 1, n == n, n != n, n >= n};",
        // remainders and quotients inside trees: by 0, INT_MIN by -1, signs, int and float mixed
        "decl a = -7, b = 0, c = -2147483647, f = -7.5, z = 0.0, n = 0; n = a % b + (c - 1) % -1 + a % 3; {n, f % "
        "2, f % z, a % z, a / 2, a / b, 5 / a, f % -2.5, c % a, (a * 3) % (b - 4), (f + 1) % (a + 0.5)};",
        "decl i = 0, s = 0, t = 0.0; while (i < 40) { s = s + i % 7 - (i - 20) % 3; t = t + i * 0.5 % 3 - i / 7; i = "
        "i + 1; } {s, t};",
        // comparisons meeting equal values, float with float and with int
        "decl x = 0.5, n = 0; while (x < 2.5) { x = x + 0.5; n++; } {x, n, x <= 2.5, x > 2.5, x >= 3, 3 < x, n >= "
        "4.0};",
        // arrays, strings and empty ranges leave the fast shapes
        "decl a = {1, 2, 3}, b = 0; while (b < 5) { a = a + b; b++; } a;",
        "decl a = {1, 2}, b = {10, 20, 30}; a = b - a; b = a * 2; {a, b};",
        "decl t = 'x', n = 0; while (n < 3) { t = t + n; n++; } t;",
        "decl z = 1; z = z + v[9]; {z, v[9] + 1};",
        "decl a; a[3] = 2; a = a + 1; a;",
        // every assignment operator on a local
        "decl a = 1, b = 6; a += 2; a *= b; a -= 1; a /= 2; a %= 4; b <<= 2; b >>= 1; b &= 3; b ^= 5; b |= 0; {a, b};",
        "decl f = 2.5; f += 1; f -= 0.5; f *= 3; f /= 2; f %= 2; f &= 1; f; ",
        // postfix and prefix steps, do/while, continue, conditional jumps
        "decl i = 0, j = 0; do { j = i++; ++i; } while (i < 9); {i, j, i--, i};",
        "decl k = 0, s = 0; do { k++; if (k % 2) continue; s += k; } while (k < 20); s;",
        "decl k = 0; do k = k + 0.5; while (k); k;",
        "decl i = 0, c = 0; while (i < 10) { c = c + (i > 4 ? 1 : 0) + (i && 1) + (i || 0) + !i; i = i + 1; } c;",
        "decl i = 0; for (;;) { i = i + 1; if (i >= 7) break; } i;",
        // symbols written inside loops, with and without an index
        "decl i = 0; while (i < 5) { v[i] = i * i; fx[i] = i; i++; } fl = fl + 1; i1 = v; v;",
        "decl i = 0; while (i < 4) { fx = fx + i; fl += 0.5; i1++; i = i + 1; } {fx, fl, i1};",
        // whole expression trees over locals and constants, in registers
        "decl a = 3, b = 0.5, c = -2; a = a * b + c - a / 4; b = (a - c) * (b + 1) - 7 % 3; {a, b, a * b - c};",
        "decl a = 7, b = 2; b = a ^ b - a % b + (a << b) - (a >> 1) + (a & 6) + (a | 8) + (a ^= 1); {a, b};",
        "decl a = 1, b = 2; {a * 2 + b, a < b == 1, a + b > b + a, a * b != b * a, (a && b) + (a || 0)};",
        "decl i = 0, s = 0.0; while (i * 2 + 1 < 40) { s = s + i / 3 - 0.25 * i; i = i + 1; } do { s = s - i * 0.5; i "
        "= i - 1; } while (i * i + s > 3); {i, s};",
        "decl n = 0, x = 2147483647; x = x + 1 - n * 2; n = x * 2 + x; {x, n, x / 0 + 1, -x / 0 - 1, n - n / 0};",
        // an operand turns into a string, an array or an empty local half way
        "decl t = 1, n = 0; while (n < 5) { t = t * 2 + n - 1; if (n == 2) t = 'x'; n++; } t;",
        "decl t = 1, n = 0; while (n < 5) { t = t * 2 + n - 1; if (n == 2) t = {1, 2}; n++; } t;",
        "decl t = 1, u, n = 0; while (n < 3) { t = t * 2 + u - 1; n++; } {t, u};",
        "decl a = 2; a = a * v + a * 3; a;",
        // trees too deep or too long for the registers are cut into parts
        "decl a = 1; a = a + (a + (a + (a + (a + (a + (a + (a + (a + (a + (a + (a + (a + (a + (a + (a + (a + "
        "1)))))))))))))))); a;",
        "decl a = 3; a = a * 2 + a * 3 - a / 4 + a % 5 - a * 6 + a * 7 - a * 8 + a * 9 - a * 10 + a * 11 - a + 1; a;",
        "decl a = 3, b = 4; a * b + 1; b - a * 2;",
        // a local and a constant or two locals in one step, both sides any type
        "decl a = 5, b = 0.5, n = 0; {a + 2, a - 2.5, a * 3, a < 6, a <= 5.0, b > 0, b >= 1, a + b, b - a, a * b, a < "
        "b, a <= a, b > a, b >= b};",
        "decl a = 2147483647, b = -3, n = 0; n = a + 1; {n, a * a, b - a, a * 2 < 0, b * b > a, a + b};",
        "decl a = 1, b = 'x', c = {1, 2}, d; {a + 1, a < 2, a + b, b + 1, a * c, c * 2, c < a, d + 1, a + d, d < d};",
        // a local on the left of a whole sub-tree, read when the operation runs
        "decl a = 3, b = 0.5, n = 0; n = a - b * 4; {n, a + b * 2, a - (b + 1), a * (a - 1), a < b * 8, a <= b - a, b "
        "> a * a, b >= a - 3};",
        "decl t = 'ab', c = {1, 2}, d, n = 2; {t + n * 3, c * (n + 1), d - (n * n), n - (t + 1), n * (c + 1)};",
        "decl i = 0, s = 0; while (i < 20) { s = s - (i * 3 - s) * 2; if (i == 9) s = 'x'; i = i + 1; } s;",
        // one element of a local read and written in place
        "decl a = wrap({0}, 16), i = 0; while (i < 40) { a[i % 16] = a[i % 16] + i * 0.5; i++; } a;",
        "decl a = {1, 2.5, 'x', 4}, i = -2, s = 0; while (i < 6) { s = s + a[i] * 2; i++; } {s, a[1.5], a[-1], a[9]};",
        "decl a = {1, 2, 3}, i = 0; while (i < 6) { a[i] = i * 3; a[i] += 1; a[i] -= a[0]; i++; } a;",
        "decl a = {5, 6}, b = {0, 1}, i = 0; while (i < 4) { a[b[i % 2]] = a[b[1 - i % 2]] + a[i]; i++; } {a, b};",
        "decl a = {1, 2, 3}, n = 1; a[n] = 'y'; a[2] = a[0] + a[1]; a[0] *= 2.5; a[1.7] = 4; {a, a[n] < 5, a[a[0] - "
        "2.5]};",
        "decl a = {1, 2}, t; a[0] = {7, 8, 9}; t = a[1] + a[0]; a[3] = t; a[0] = a[(a = {4, 5}) - 4] + 1; {a, t};",
        "decl a = {1, 2, 3}; a[a[0]++] = 10; {a, a[a[2] - 3], a[a[1]++ - 9]};",
        "decl a, i = 0; while (i < 8) { a[i] = i & 1 ? i : -i; i++; } a[2] = v[1]; v[2] = a[3] + a[4]; a;",
        // long runs of statements release their ranges on the way
        "decl a = {1, 2}, i = 0; while (i < 3) { a[0] = a[0] + 1; a[1] = a[0] * 2; a[0]; a[1]; a[0] + a[1]; "
        "a[0]; a[1]; a[0]; a[1]; a[0]; a[1]; a[0]; a[1]; a[0]; a[1]; a[0]; a[1]; a[0]; a[1]; v[0] = a[0]; i++; } a;",
        // texts at their length cap, and a run whose text work runs out
        "decl s = 'abcdefgh', n = 0; while (n < 16) { s = s + s; n++; } {n, s == s + 'x', s + 1 == s};",
        "decl s = 'abcdefgh'; while (1) s = s + s;",
        "decl a = wrap({'x'}, 256), n = 0; while (1) { a; n++; i1 = n; }",
    };
    for (const char* s : scripts)
        expect_same(s);
}

// A load of a symbol of one value, and one number stored with "=" at an int
// index inside a symbol, run in line; any other load (none or several
// values, the value a string) or store (past the count or the capacity, a
// float, negative or missing index, another operator, a string or several
// values, a read-only symbol) goes through its instruction, and both count
// the same steps up to the budget's last one.
TEST(ScriptFast, SymbolLoadsAndElementStoresInLine) {
    const char* scripts[] = {
        "v[0] = fl; if (fl > 0.5) i1 = i1 + 1; {i1, fl, v};",
        "i1 = 'text'; {i1 + 1, i1, fl * 2};",
        "i1 = 2.5; fl = i1 + fl; {i1, fl, owner, ro, fx, v};",
        "decl n = 0; while (n < 30) { i1 = i1 + fl; fl = fl * 1.5; n++; } {i1, fl};",
        "{v[1] = 2.5, v[5] = 7, v[7] = 1, v[8] = 9, fx[3] = i1, fx[4] = 2, fl[0] = 3, i1[0] = 0.25, i1[1] = 4, v};",
        "{v[1.5] = 2, v[-1] = 3, v[0] = 'x', v[2] = {4, 5}, fx[0] = 'y', fl[0] += 2, owner[0] = 2, v, fx};",
        "decl n = 0; while (n < 12) { v[n % 9] = n * 0.5; fx[n % 5] = n; n++; } {v, fx};",
        // a load taking the statement's assignment, test or element store
        // with it; the same shapes over a symbol of several values, a text
        "decl n, m, a = {1, 2}; n = fl; m = v; if (fl) a[1] = fl; if (i1) n = n + 1; a[0] = i1; {n, m, a};",
        "decl n, a = {1, 2}; i1 = 'x'; n = i1; a[1] = i1; if (i1) n = 3; fl = 0; if (fl) n = 4; {n, a};",
        // one symbol's number into another's element (d[0] = c), and a
        // symbol with a constant (c > 2.9): from floats, ints, a text, a
        // symbol of no value or several, into a fixed-size symbol, past its
        // end or capacity, at a negative index (read-only symbols are not
        // assigned: their scripts do not compile)
        "v[0] = fl; v[1] = i1; fx[2] = fl; fl[0] = fl; v[3] = v; {v[5] = i1, fx[3] = owner, fx[4] = fl, v[8] = fl, "
        "v[-1] = fl, owner[0] = fl, v, fx, fl};",
        "i1 = 'x'; v[1] = i1; i1 = 2.5; fx[0] = i1; {v, fx, fl > 0.5, fl * 3, i1 - 1, i1 > 2, v + 1, owner < 1};",
        "decl n = 0; if (fl > 2.9) n = 1; if (i1 * 2 >= 2) n = n + 2; if (v > 0) n = n + 4; i1 = 'x'; "
        "if (i1 == 'x') n = n + 8; {n, fl / 0, i1 % 2};",
    };
    for (const char* s : scripts)
        expect_same_run(s);
    expect_same_to_the_last_step("while (1) { i1; fl; fx; i1 = i1 + fl; v[2] = i1; }", nullptr, 12);
    expect_same_to_the_last_step("decl n; while (1) { n = fl; if (i1) n = v; }", nullptr, 12);
    expect_same_to_the_last_step("while (1) { v[0] = fl; if (fl > 0.5) v[1] = i1 * 2; fx[1] = i1; }", nullptr, 12);
    // d[0] = c and c * 2 where the value stack ends: each element of a list
    // stays there, 63 * 256 values for "big", then k for "part", so the
    // stores come 0 to 8 slots short of its end.
    for (int k = 248; k <= 256; k++) {
        std::string script = "{";
        for (int j = 0; j < 63; j++)
            script += "big, ";
        script += "part, v[0] = fl, v[1] = fl * 2, v[2] = i1, fx[0] = fl};";
        EXPECT_EQ(outcome_with_big(script, true, k), outcome_with_big(script, false, k)) << k;
    }
    // Loads of a symbol of 256 values piled up in one block (each waits for
    // the next on the stack) up to and past the value stack's end: pushed in
    // line while the rest of the block leaves room, then plainly, and the
    // run ends where the plain code ends it.
    for (int k = 60; k <= 65; k++) {
        std::string script, close;
        for (int j = 0; j < k; j++, close += ")")
            script += j % 16 == 5 ? "fl * big + (" : "big + (";
        script += "big" + close + ";";
        EXPECT_EQ(outcome_with_big(script, true), outcome_with_big(script, false)) << k;
    }
}

// The operations without a step of their own (remainders, quotients,
// shifts, bit operations, equality) read a local or a constant operand in
// place; each case meets them with ints and floats on either side, at the
// int limits, by 0 and with negative operands.
TEST(ScriptFast, OtherOperationsReadLocalsAndConstantsInPlace) {
    const char* scripts[] = {
        "decl a = 7, b = -3, z = 0, n = 0; n = a % b; {n, a % 3, a % -3, b % 2, b % -2, a % z, z % a, a % 0, -a % 4};",
        "decl a = -2147483647, m = -1, n = 0; a = a - 1; n = a % m; {n, a % -1, a / m, a / -1, a * m, a - 1, a << 1};",
        "decl a = 7.5, b = -2, z = 0.0, i = 0, n = 0; n = a % b; {n, a % 2, a % -2.5, b % 0.75, a % z, i % z, i % 0, "
        "z % 3, 7 % a};",
        "decl a = 7, b = 2, z = 0, f = 0.5, n = 0; n = a / b; {n, a / z, z / z, -a / z, a / f, f / z, b / 4, a / -2};",
        "decl a = 5, b = 3, f = 2.75, n = 0; n = a << b; {n, a >> 1, a & b, a | 8, a ^ b, f << 1, a & f, a == b, a != "
        "5, f == 2.75, a == 5.0, b != b};",
        "decl a = 9, b = 4, n = 0; n = a % b + a / b - (a << 2) % b; {n, (a + 1) % (b - 1), (a % b) / (b % 3), a % (b "
        "* 2), (a * 2) % b, a % b == 1};",
        // an operand that is not one number leaves the operation to the plain code
        "decl a = {7, 8}, b = 3, t = 'x', u, n = 0; n = b % 2; {a % b, b % a, t % b, b / t, u % b, b % u, a / 2, b << "
        "a};",
        "decl i = 0, s = 0, f = 0.0; while (i < 60) { s = s + i % 7 - i / 4 + (i << 1) % 5; f = f + i % 2.5; if (i "
        "== 30) s = {s, 1}; i++; } {s, f};",
    };
    for (const char* s : scripts)
        expect_same(s);
}

// ++ and -- on one element of a local, in place, with the old value as the
// result.
TEST(ScriptFast, ElementPostfixSteps) {
    const char* scripts[] = {
        "decl a = wrap({0}, 8), i = 0, n = 0; while (i < 20) { a[i % 8]++; a[i % 3]--; n = n + a[i % 8]++; i++; } "
        "{a, n};",
        // the old value is the result, ints at their limits wrap as the plain code does
        "decl a = {2147483647, -2147483647, 1.5}, b = 0; b = a[0]++ + a[1]-- + a[1]--; {a, b, a[2]++, a[2]--, a[2]};",
        // indices outside the local, negative, float, a text element, an empty local
        "decl a = {1, 2, 3}, n = 0; {a[3]++, a[-1]++, a[7]--, a[1.5]++, a[0.0]--, a, n++};",
        "decl a = {1, 'x', 3}, e, n = 0; {a[1]++, a[2]++, e[0]++, e[2]--, a, e};",
        "decl a = wrap({0.5}, 4), i = 0; while (i < 9) { a[i]++; a[i - 4]--; a[3 - i % 4]++; i++; } a;",
    };
    for (const char* s : scripts)
        expect_same(s);
    // an argument's element (its capacity is its own count)
    expect_same("decl a = {1, 2, 3}; {f(a), f(4), a};", "x[1]++; x[5]++; x[0]--; return x;");
}

// ++ and -- on a whole local: an int counter steps in line, at the int
// limits too; a float, a text, an array or an empty local goes the plain way.
TEST(ScriptFast, LocalPostfixSteps) {
    const char* scripts[] = {
        "decl i = 2147483647, j = -2147483647, n = 0; i++; j--; j--; n = i++ + j--; {i, j, n, i++, j--};",
        "decl f = 1.5, t = 'x', a = {1, 2}, e, n = 0; f++; t++; a++; e++; n--; {f, t, a, e, n, f--, n++};",
        "decl i = 0, s = 0; while (i < 12) { s = s + i++; i++; if (i == 6) i = 6.5; } {i, s};",
    };
    for (const char* s : scripts)
        expect_same(s);
}

// Statements of one operation on a local and a constant or two locals, and
// loop tests of one comparison, run as operations of their own.
TEST(ScriptFast, OneOperationStatementsAndTests) {
    const char* scripts[] = {
        "decl a = 5, b = 0.5, c = 0, n = 0; c = a + 2; n = b * a; a = a - b; b = n - c; c = c * c; {a, b, c, n};",
        "decl a = 2147483647, b = -2147483647, c = 65536; a = a + 1; b = b - 2; c = c * c; a = a * 3; {a, b, c};",
        "decl a = 1.5, b = 2, n = 0; n = a < b; n = n + (a >= b); while (a <= 8) { a = a * b; b = b - 0.25; } {a, b, "
        "n};",
        "decl i = 10, j = 0; while (i > j) { i = i - 1; j = j + 1; } do { j = j - 2; } while (j >= i); {i, j};",
        "decl i = 0, k = 3.5; do { i = i + 1; } while (i <= k); while (k > i) k = k - 1; {i, k};",
        "decl n = 0, z = 0; n = n / 0; z = n - n; while (n < 1) { z = z + 1; n = 2; } {n, z, n > n, z >= z};",
        // an operand or the local stored into is not one number: the plain code goes on
        "decl a = {1, 2}, t = 'x', u, n = 3; a = a + 1; t = t + n; u = u + 1; n = n * a; while (t < n) n = n - 1; {a, "
        "t, u, n};",
        "decl i = 0, s = 0; while (i < 9) { s = s + i; if (i == 4) s = {s}; if (i == 6) i = 'y'; i = i + 1; } {i, s};",
    };
    for (const char* s : scripts)
        expect_same(s);
    // one operation as a value: list items, indices, arguments
    expect_same(
        "decl a = {4, 5, 6}, i = 0, f = 1.5, n = 2147483647; {a[i + 1], a[i - 1], a[i * 2 + 1], i + 1, f - i, f * "
        "f, n + 1, n * n, a[n + 1], a + 1, i - a};");
    // arguments stored into, from a local and a constant and from two locals
    expect_same("decl e; {f(3), f(e), f({}), f({1, 2})};",
                "decl y = 2; x = y + 1; x = x * x; while (x < 50) x = x * 2; y = y - x; return {x, y};");
}

// A local stored into that the statement also reads as one number is
// written in place, its range record left as it is. Each case meets that
// shape at the int limits, turning int into float, read on either side or
// only deep in the tree, and the local read only as the base of an index
// (which may hold many values: the store must make it one).
TEST(ScriptFast, LocalStoredIntoItsOwnStatement) {
    const char* scripts[] = {
        "decl i = 2147483647, j = -2147483647, k = 65536; i = i + 1; j = j - 2; k = k * k; i = i * 3; {i, j, k};",
        "decl i = 3, f = 0.5, n = 0; i = i * f; n = n + f; f = f - i; n = n - n; {i, f, n};",
        "decl s = 1, i = 5; s = i * s; s = 1 - s; s = i - (s + 1) * 2; s = (i * s) % 4 + 1; {s, i};",
        "decl s = 2, t = 0.25, i = 3; s = t * (i + (s - 1)); t = i * 2 + (t * t - t); {s, t};",
        "decl a = {4, 5}, b = {6, 7}, i = 1; a = a[0] + 1; b = b[i] * 2 + b[0]; i = a + b[i] * i; {a, b, i};",
        "decl a = {4, 5}, i = 1; i = a[i] + i; a[0] = a[i - 1] + a[0]; {a, i};",
        "decl u, t = 'x', c = {1, 2}, n = 0; u = u + 1; t = t * 2; c = c - 1; n = n + c; {u, t, c, n};",
        "decl i = 0, s = 0.5; while (i < 30) { s = s * 2 + i; i = i + 3; if (i == 15) i = 15.5; if (i > 20) s = "
        "'y'; } {i, s};",
    };
    for (const char* s : scripts)
        expect_same(s);
    // arguments: empty, one value, many; a missing one reads as int 0
    expect_same("decl e; {f(3), f(e), f({}), f({1, 2}), f(2.5), f()};",
                "x = x + 1; x = x * x - x; decl y = 4; y = y * x + y; return {x, y};");
}

TEST(ScriptFast, SameOutcomeAcrossScriptCalls) {
    expect_same("decl i = 0, s = 0; while (i < 30) { s += f(i); i++; } s;", "return x * x + 1;");
    expect_same("decl i = 0, s = 0; while (i < 30) { s = s + f({i, 1}); i++; } s;", "return x * 2 - x;");
    // Recursion to the activation limit.
    expect_same("f(0);", "return x < 20 ? f(x + 1) + 1 : 100;");
    expect_same("{f(10), f(12), f(2.5), f(-1), f({3, 4})};", "if (x < 2) return x; return f(x - 1) + f(x - 2);");
    expect_same("decl i = 0, s = 0; while (i < 40) { s = s + f(i - 30); i++; } s;",
                "if (x > 0) return f(x - 1) * 2 + x; return x * 3;");
}

// Functions declared in both worlds before the script runs: each a
// prototype and a body; a body that does not compile leaves its function
// without code.
struct Function {
    const char* prototype;
    std::string body;
};

std::string outcome_with(const std::vector<Function>& functions, const std::string& script, bool fast) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    std::vector<SYMBOL*> made;
    for (const Function& f : functions) {
        made.push_back(new SYMBOL());
        if (!e.DeclareFunction(&w.scope, made.back(), f.prototype, 0))
            return std::string("cannot declare ") + f.prototype;
    }
    // Each body is compiled with its own prototype's argument names.
    for (size_t i = 0; i < functions.size(); i++)
        if (e.ParsePrototype(functions[i].prototype, nullptr))
            e.CompileScript(&w.scope, &made[i]->body, functions[i].body.c_str(), made[i], nullptr, nullptr);
    std::string r = outcome(w, script.c_str(), fast);
    for (SYMBOL* f : made)
        delete f;
    return r;
}

// Calls at the edges of what a call may do: a ring of functions nesting
// calls until one is refused (each writing on its way down), a recursion
// whose locals outgrow the value stack, a callee whose body did not compile,
// and the budget spent inside a recursion at each instruction of the
// callee's body in turn.
TEST(ScriptFast, CallsAtTheirLimitsSameAsPlainCode) {
    std::vector<Function> ring;
    for (int i = 0; i < 14; i++) {
        static const char* const names[] = {"r0(x)", "r1(x)", "r2(x)", "r3(x)",  "r4(x)",  "r5(x)",  "r6(x)",
                                            "r7(x)", "r8(x)", "r9(x)", "r10(x)", "r11(x)", "r12(x)", "r13(x)"};
        const std::string next = "r" + std::to_string((i + 1) % 14);
        ring.push_back({names[i], "v[1] = v[1] + 1; if (x > 0) return r" + std::to_string(i) + "(x - 1) + 1; return " +
                                      next + "(9) * 2 + x;"});
    }
    const std::vector<Function> heavy = {
        {"h(x)",
         "decl a = wrap({x}, 256), b = a, c = a, d = a, e = a, g = a, m = a, n = a; v[2] = x; if (x < 20) "
         "return h(x + 1) + sumof(a); return 1;"}};
    const std::vector<Function> broken = {{"g(x)", "return x +;"}, {"k(x, y)", "return {x, y};"}};
    // Calls of functions of no argument and of several (each value, or a
    // list of them), as the fast loop's own way of calling takes them.
    const std::vector<Function> counts = {{"z()", "v[1] = v[1] + 1; return v[1] * 2;"},
                                          {"t(a, b, c)", "return a * b - c;"}};
    struct Case {
        const std::vector<Function>* functions;
        const char* script;
    };
    const Case cases[] = {
        {&ring, "decl r = r0(9); {r, v[1]};"},
        {&ring, "decl i = 0, s = 0; while (i < 3) { s = s + r3(i * 4); i++; } {s, v[1]};"},
        {&heavy, "decl r = h(0); {r, v[2]};"},
        {&heavy, "decl i = 0, s = 0; while (i < 4) { s = s + h(i * 5); i++; } {s, i, v[2]};"},
        {&broken, "{g(1), g(2) + 1, k(2, 3), g({1, 2}), k(g(4), 5)};"},
        {&counts, "decl i = 0, s = 0; while (i < 5) { s = s + z() + t(i, 2, s); i++; } {s, z(), t({1, 2}, 3, i)};"},
    };
    for (const Case& c : cases) {
        const std::string fast = outcome_with(*c.functions, c.script, true);
        EXPECT_EQ(fast, outcome_with(*c.functions, c.script, false)) << c.script;
        EXPECT_EQ(fast.rfind("cannot", 0), std::string::npos) << fast;
    }
    // The budget runs out inside a recursion: k single-step statements first
    // move the last step along the callee's body.
    const std::vector<Function> fib = {{"f(x)", "v[1] = x; if (x < 2) return x; return f(x - 1) + f(x - 2);"}};
    for (int k = 0; k < 24; k++) {
        std::string script = "decl p; ";
        for (int j = 0; j < k; j++)
            script += "p; ";
        script += "decl i = 0, s = 0; while (1) { s += f(i % 9); i++; i1 = i; }";
        const std::string fast = outcome_with(fib, script, true);
        EXPECT_EQ(fast, outcome_with(fib, script, false)) << script;
        EXPECT_TRUE(fast.rfind("i:0 | left 0 ", 0) == 0 || fast.rfind("i:0 | left -", 0) == 0) << fast;
    }
}

// Calls whose arguments are all pushed right before them, as copies of
// locals and number constants, written by the call itself: every count of
// arguments, ints, floats and the values that are not one number (texts,
// arrays, an empty local: the plain way), a callee that writes its
// arguments (its own slots, not the caller's locals), recursion, a callee
// without code or spending the budget, and the budget's last step falling
// on each push in turn.
TEST(ScriptFast, CallsWithTheirArgumentsPushedSameAsPlain) {
    const std::vector<Function> counts = {
        {"z()", "return 7;"},
        {"a1(x)", "x = x * 2 + 1; return x;"},
        {"a2(x, y)", "return x * y + 1;"},
        {"a3(x, y, z)", "y = y + 1; return x * y - z;"},
        {"a4(x, y, z, w)", "return x + y * 2 + z * 3 + w * 4;"},
        {"a5(x, y, z, w, u)", "u = u - 1; return x - y + z * w - u;"},
        {"a6(x, y, z, w, u, t)", "return {x, y, z, w, u, t};"},
        {"fib(x)", "if (x < 2) return x; return fib(x - 1) + fib(x - 2);"},
        {"deep(x, y)", "if (x > 0) return deep(x - 1, y + 0.5) + 1; return y;"},
        {"spin(x, y)", "while (1) v[2] = v[2] + x + y;"},
        {"broken(x, y)", "return x +;"},
    };
    const char* scripts[] = {
        "decl i, s = 0; for (i = 0; i < 20; i++) { s = s + a2(i, 2) + a1(i) + z(); } {s, i};",
        "decl i = 0, s = 0.5, k = 3; while (i < 9) { s = s + a3(i, k, 2.5) - a4(1, i, k, s); i++; } {s, k, i};",
        "decl i, s = 0, t = 2147483647; for (i = 0; i < 6; i++) s = s + a5(i, t, 3, i, 0.25) + a2(t, i); {s, t};",
        "decl x = 1, y = 2, z = 3, w = 4; {a6(x, y, z, w, 5, 6.5), a4(x, y, z, w), a1(x), a3(z, y, x), x, y, z};",
        "decl t = 'ab', a = {1, 2}, e, n = 3; {a2(t, n), a2(a, n), a2(e, n), a2(n, a), a3(n, 2, t), a1(a), n};",
        "decl n = 0, big = 1000000.0, inf = 1.0 / 0.0, nan = 0.0 / 0.0; {a2(inf, 0), a2(nan, n), a4(big, big, "
        "2147483647, -2147483647), a2(2147483647, 2), a3(-2147483647, 1, 2)};",
        "decl i, s = 0; for (i = 0; i < 12; i++) s = s + fib(i) + deep(i, i); s;",
        "{broken(1, 2), broken(1.5, 'x') + 1, a2(broken(3, 4), 5)};",
        "decl i = 0, s = 0; while (1) { s = s + a2(i, 3) + spin(i, 1); i++; }",
        // values pushed before the arguments and read after the call (a
        // sum, a list's elements), one argument or several: numbers, and
        // values that are not one number; nine pushes in a row are more
        // than one call takes
        "decl i, s = 0, t = 2.5; for (i = 0; i < 9; i++) s = s + a1(i) + (3 - a2(i, t)) - (s * a3(s, i, 2)); {s, t};",
        "decl t = 'ab', a = {1, 2}, e, n = 3; {t + a1(n), a + a2(n, 2), e + a1(n), n - a1(t), 1.5 * a2(n, 4)};",
        "decl x = 1, y = 2.5; {x, y, a2(x, y), x, a6(x, y, 3, x, y, 4), {x, y, x, a6(x, y, 3, x, y, 4)}};",
        // a local combined with a call's result and stored back, read in
        // place: + - *, a callee writing its copy of that local, another
        // local stored, and a local or result that is not one number
        "decl i, s = 1, t = 0.5; for (i = 0; i < 9; i++) { s = s - a2(i, s); t = s + a1(i); s = s * a1(s); t = t + "
        "a2(t, 0.5); } {s, t};",
        "decl i, a = {1, 2}, q = 'x', e, s = 3; for (i = 0; i < 3; i++) { a = a + a2(i, 2); q = q + a1(i); e = e + "
        "a1(i); s = s + a6(i, 2, 3, 4, 5, s); } {a, q, e, s};",
    };
    for (const char* script : scripts) {
        const std::string fast = outcome_with(counts, script, true);
        EXPECT_EQ(fast, outcome_with(counts, script, false)) << script;
        EXPECT_EQ(fast.rfind("cannot", 0), std::string::npos) << fast;
        EXPECT_EQ(fast.rfind("error", 0), std::string::npos) << fast;
    }
    for (int k = 0; k < 40; k++) {
        std::string script = "decl p; ";
        for (int j = 0; j < k; j++)
            script += "p; ";
        script += "decl i = 0, s = 0, t = 1.5; while (1) { s = s + a4(i, 2, t, s); i++; i1 = i; }";
        const std::string fast = outcome_with(counts, script, true);
        EXPECT_EQ(fast, outcome_with(counts, script, false)) << script;
        EXPECT_TRUE(fast.rfind("i:0 | left 0 ", 0) == 0 || fast.rfind("i:0 | left -", 0) == 0) << fast;
    }
}

// Trees whose + - * have a right operand known to be a float (a float
// constant, an int constant after a float, a float an earlier step made)
// with every kind of left operand: ints, floats, the int bounds, infinities
// and NaN, and values that are not one number (the plain way).
TEST(ScriptFast, FloatStepsSameAsPlain) {
    const char* scripts[] = {
        "decl i, s = 0.0; for (i = 0; i < 40; i++) { s = s + i * 0.5 + 1; } s;",
        "decl i, s = 0, t = 1; for (i = -20; i < 20; i++) { s = s - i * 1.5 - 2; t = t * 0.75 + i * 2 - 1; } {s, t};",
        "decl i = 0, s = 0; while (i < 30) { s = s + (i / 4) * 3 + 1 - (i + 0.5) * i; i++; } s;",
        "decl a = 2147483647, b = -2147483647, c = 3; {a * 0.5 + 2147483647, (b - 1) * 1.0 - 1, a / c - 7, (a * 2.0) "
        "* c, c * 0.1 * 10 - 3};",
        "decl inf = 1.0 / 0.0, nan = 0.0 / 0.0, z = 0.0, n = -0.0; {inf * 0.0 + 1, nan * 2.5 - 1, (z / z) + 3, inf - "
        "inf * 1.0, n * 1.5 + 0, -inf * -0.5 * 2};",
        "decl t = 'ab', a = {1, 2}, e, n = 2; {t * 0.5 + 1, a * 1.5 + 1, e * 2.5 - 1, n * 0.5 + t, (n / 4) * a, n + "
        "t * 0.5};",
        "decl i, s = 0.5; for (i = 0; i < 10; i++) { s = s * 0.5 + i * 0.25; if (i == 4) s = 'x'; if (i == 6) s = "
        "2; } s;",
        "decl i = 0, s = 0; while (i < 12) { s = s + i * 0.5 + 1; if (i == 5) i = 0.5; i = i + 1; } {s, i};",
        // int operands and results stay ints beside the float steps
        "decl i, s = 0, t = 0; for (i = 0; i < 9; i++) { s = s + (i + 1) * 2 - (i * 3) * 0.5 + (i - 1) * 4; t = t + (i "
        "% 4 + 1) * 3 - (i < 4) * 2 + (i - 2) * (i + 1) * 2; } {s, t};",
    };
    for (const char* script : scripts) {
        expect_same(script);
        ScriptWorld w;
        EXPECT_EQ(outcome(w, script, true).rfind("error", 0), std::string::npos) << script;
    }
    expect_same_to_the_last_step("decl i, s = 0.0; for (i = 0; i >= 0; i++) { s = s + i * 0.5 + 1; fl = s; }", nullptr,
                                 12);
}

// A loop that runs until the budget is spent, with k single-step statements
// before it so that the last step falls on each instruction of its body in
// turn. Whatever the body wrote before the stop stays in the variables.
TEST(ScriptFast, SpentBudgetStopsAtTheSameInstruction) {
    struct Loop {
        const char* body;
        const char* function;
    };
    const Loop loops[] = {
        {"decl i = 0, s = 0; while (1) { s = s + i * 2; i = i + 1; v = s; i1 = i; }", nullptr},
        {"decl i = 0, s = 0.5; do { s = s * 1.0001 + i; i++; v[1] = i; fl = s; } while (i < 1000000);", nullptr},
        {"decl i = 0, s = 0; for (i = 0; i >= 0; i++) { s += i; if (s > 1000000000) s = 0; v[2] = s; }", nullptr},
        {"decl i = 0, s = 0; while (i < 1000000) { s += f(i); i++; i1 = i; }",
         "decl t = x * x; t = t + 1; v = t; return t;"},
        {"decl i = 0, s = 0.5; while (i * 2 + 1 < 1000000) { s = (s + i) % 7 ^ 2 - i / 3; i = i + 1; v[3] = s; }",
         nullptr},
        {"decl i = 0, s = 0; while (1) { s = s * 3 + i - s * 2; i = i * 1 + 1; }", nullptr},
        {"decl a = wrap({0}, 64), i = 0; while (1) { a[i % 64] = a[i % 64] + i; i++; v[0] = a[i % 64 - 1]; }", nullptr},
        {"decl a = {0, 0, 0}, i = 0; while (1) { a[1] += a[0] * 2; a[2] = a[1] - 1; a[i % 3] = i; i++; fl = a[2]; }",
         nullptr},
        {"decl a = wrap({0}, 8), i = 0, s = 0; while (1) { a[i % 8]++; s = s + i % 7 - i / 3; a[s % 8]--; i++; fx = s; "
         "}",
         nullptr},
    };
    for (const Loop& loop : loops)
        expect_same_to_the_last_step(loop.body, loop.function, 24);
}

TEST(ScriptFast, SpentBudgetCountsEveryInstruction) {
    // Before the loop 5 steps (declaration, constant, index, assignment,
    // mark); each pass 12: reset, constant, jump-if-false, the five of
    // i = i + 1, the three of v = i, the jump back. 99995 = 8332 * 12 + 11,
    // so the last pass stops right after v = i has written 8333; one more
    // step before the loop stops it just short of that.
    for (bool fast : {true, false}) {
        ScriptWorld w;
        EXPECT_EQ(outcome(w, "decl i = 0; while (1) { i = i + 1; v = i; }", fast).substr(0, 13), "i:0 | left 0 ");
        EXPECT_EQ(w.v[0].Int(), 8333) << fast;
        ScriptWorld w2;
        outcome(w2, "decl i = 0; i; while (1) { i = i + 1; v = i; }", fast);
        EXPECT_EQ(w2.v[0].Int(), 8332) << fast;
    }
}

// A comparison of a local with a constant or another local that only its
// jump reads is not written. Each operator, as a loop test (while, for,
// do/while) and as an if, with ints, floats, both, and operands that are
// not one number (the plain code goes on); then conditions whose value is
// read after all, as the frame's or the script's result, after an inner
// loop's mark, or kept by a long body's release: those must be written.
TEST(ScriptFast, ComparisonsOnlyTheirJumpReads) {
    struct Case {
        const char* script;
        const char* function;
    };
    const Case cases[] = {
        // every operator, constant and local on the right, int / float / mixed
        {"decl i = 0, n = 7, s = 0; while (i < 9) { if (i <= 3) s = s + 1; if (i > n) s = s * 2; if (i >= n) s = s + "
         "i; i = i + 1; } {i, s};",
         nullptr},
        {"decl i = 0.5, n = 4, s = 0; while (i <= n) { if (i < n) s = s + i; if (n >= i) s = s - 0.25; if (n > 2.5) s "
         "= s * 1.5; i = i + 0.75; } {i, s};",
         nullptr},
        {"decl i = 10, j = 0.5, s = 0; for (; i > j; i = i - 1) s = s + i; do { j = j + 1; } while (j < i); do s = s "
         "- 1; while (s >= 40.5); {i, j, s};",
         nullptr},
        {"decl n = 0, z = 0; n = n / 0; while (n < 1) { z = z + 1; n = 2; } while (z <= n) z = z + 1; {n, z};",
         nullptr},
        // not one number: strings, arrays, an empty local
        {"decl t = 'b', u = 'a', n = 0; while (t > u) { n = n + 1; if (n >= 3) t = u; } while (n < t) n = n - 1; {n, "
         "t};",
         nullptr},
        {"decl a = {1, 2}, e, n = 0; while (a < 5) { a = a + 1; n++; } if (e < 1) n = n + 10; if (n > e) n = n * 2; "
         "{a, n};",
         nullptr},
        // in a function: the test and both paths returning
        {"{f(0), f(1), f(2.5), f(-3), f(9)};", "if (x < 2) return x; if (x >= 5) return 5; return f(x - 1) * 2;"},
        // the value read after all: the script's result, the function's
        {"decl a = 1, b = 2; if (a < b) a = 5;", nullptr},
        {"{f(1), f(7), f(2.5), f(4)};", "while (x < 5) return;"},
        {"{f(1), f(7)};", "if (x > 2) v = 5;"},
        {"{f(1), f(7)};", "do { if (x > 3) return; x = x + 1; } while (x <= 5); return 9;"},
        // ... after an inner loop popped its mark, and in a function that ends without a return
        {"{f(1), f(4), f(8)};", "if (x >= 2) { while (x > 0) x = x - 1; return; } return 7;"},
        {"{f(1), f(4)};", "while (x < 9) { while (x < 3) x++; return; } return -1;"},
        {"{f(1), f(4)};", "decl y = x; while (y > 2) y = y - 1; if (y < x) {}"},
    };
    for (const Case& c : cases)
        expect_same(c.script, c.function);
    // ... kept by the release that follows enough statements: the
    // condition is the last range when the release comes right after it.
    for (int n = 28; n < 34; n++) {
        std::string many;
        for (int j = 0; j < n; j++)
            many += "s; ";
        expect_same("{f(1), f(4)};", ("decl s = x; " + many + "if (x < 3) ; return;").c_str());
    }
    // The budget spent at each instruction of loops and an if whose tests
    // only their jumps read, so that it runs out between a test and its jump.
    const Case spent[] = {
        {"decl i = 0, n = 1000000; while (i <= n) { i = i + 1; if (i >= 3) v = i; }", nullptr},
        {"decl i = 0.5; do { i = i + 1; fl = i; } while (i < 1000000);", nullptr},
        {"decl i = 0, s = 0; while (1) { s = s + f(i % 5); i++; i1 = s; }", "if (x > 2) return x; return 1;"},
    };
    for (const Case& c : spent)
        expect_same_to_the_last_step(c.script, c.function, 12);
}

// A for loop's step runs after the reset that starts it (where a continue
// lands) as one operation with it: int counters, at the int limit too, a
// counter turned float, text or array on the way, nested loops, and the
// budget spent at each of the loop's instructions.
TEST(ScriptFast, ForLoopStepsAfterTheirReset) {
    const char* scripts[] = {
        "decl i, s = 0; for (i = 0; i < 20; i++) { s = s + i * 2; } {i, s};",
        "decl i, s = 0; for (i = 0; i < 30; i++) { if (i % 3 == 0) continue; s += i; } {i, s};",
        "decl i, s = 0; for (i = 2147483640; i > 0; i++) s++; {i, s};",
        "decl i, s = 0; for (i = 10; i >= 0.5; i--) { s = s + i; if (i == 6) i = 5.5; } {i, s};",
        "decl i, t = 'a', n = 0; for (i = 0; n < 4; i++) { t = t + i; n++; if (n == 2) i = 'x'; } {i, t, n};",
        "decl a = 0, n = 0; for (; n < 4; a++) { n++; if (n == 2) a = {5, 6}; if (n == 3) a = {}; } {a, n};",
        "decl i, j, s = 0; for (i = 0; i < 5; i++) for (j = 0; j < i; j++) s += j; {i, j, s};",
        "decl i, s = 0; for (i = 9; i > 0; i -= 2) s += i; for (i = 0; i < 3; i = i + 1) s *= 2; {i, s};",
    };
    for (const char* s : scripts)
        expect_same(s);
    expect_same("{f(3), f(0), f(2.5)};", "decl s = 0; for (; x < 6; x++) { if (x == 4) return s; s += x; } return s;");
    expect_same_to_the_last_step("decl i, s = 0; for (i = 0; i <= 1000000; i++) { s = s + i; if (i >= 3) v = i; }",
                                 nullptr, 12);
}

// A for loop's step, its jump back, the loop block's entry and the loop's
// test of the stepped local against an int constant or a local run as one
// operation: bounds and counters changed in the body (to floats, texts,
// arrays too), each comparison, both steps at the int limits, the bound
// being the counter itself, loops without a test or testing another local,
// continue landing on the step, and an argument as the bound.
TEST(ScriptFast, ForLoopsFusedWithTheirTest) {
    const char* scripts[] = {
        "decl i, n = 5, s = 0; for (i = 0; i < n; i++) { s += i; if (i == 2) n = 8; } {i, n, s};",
        "decl i, n = 5, s = 0; for (i = 0; i < n; i++) { s += i; if (i == 3) n = 6.5; } {i, n, s};",
        "decl i, n = 5, s = 0; for (i = 0; i <= n; i++) { s += i; if (i == 1) n = 'x'; if (i > 9) break; } {i, s};",
        "decl i, n = 5, s = 0; for (i = 0; i < n; i++) { s += i; if (i == 1) n = {9, 2}; if (i > 9) break; } {i, s};",
        "decl i, s = 0; for (i = 0; i < 10; i++) { if (i == 3) i = 7; s += i; } {i, s};",
        "decl i, s = 0; for (i = 0; i < 10; i++) { if (i == 3) i = 4.5; s += i; } {i, s};",
        "decl i, s = 0; for (i = 0; i < 10; i++) { if (i == 3) i = 'x'; s += 1; if (s > 12) break; } {i, s};",
        "decl i, s = 0; for (i = 0; i <= i; i++) { s += i; if (i > 5) break; } for (i = 3; i < i; i++) s++; {i, s};",
        "decl i, s = 0; for (i = 10; i > 0; i--) s += i; for (i = 10; i >= -3; i--) s -= i; for (i = 0; i <= 7; "
        "i++) s *= 2; {i, s};",
        "decl i, n = 3, s = 0; for (i = 9; i > n; i--) s += i; for (i = 9; i >= n; i--) s += i; for (i = 0; i <= n; "
        "i++) s += i; {i, s};",
        "decl i, s = 0; for (i = -2147483640; i < 0; i--) s++; for (i = 2147483645; i > 0; i++) s++; {i, s};",
        "decl i, s = 0; for (i = 0.5; i < 5; i++) s += i; for (i = 0; i < 4.5; i++) s += i; {i, s};",
        "decl i, j = 0, s = 0; for (i = 0; ; i++) { if (i > 5) break; s += i; } for (i = 0; j < 5; i++) j++; {i, j, "
        "s};",
        "decl i, s = 0; for (i = 0; i < 12; i++) { if (i % 3) continue; s += i; } {i, s};",
        "decl i, j, s = 0; for (i = 0; i < 4; i++) { for (j = i; j < 4; j++) s += j; s = s * 2; } {i, j, s};",
        "decl i, s; for (i = 0; i < 3; i++) s = i < 2;",
    };
    for (const char* s : scripts)
        expect_same(s);
    expect_same("{f(3), f(0), f(2.5), f({2, 3}), f('x')};",
                "decl i, s = 0; for (i = 0; i < x; i++) s += i; for (i = 5; i > x; i--) s -= i; return s;");
    expect_same_to_the_last_step(
        "decl i, n = 1000000, s = 0; for (i = 0; i < n; i++) { if (i % 3) continue; s += i; v = s; }", nullptr, 12);
}

// A sum kept in a local (local = local + - * tree) is combined in place, and
// a tree's value stored into one element of a local goes straight there
// (with the index a local: read from the local, its copy not written): the
// sum turning float, text or array on the way, ints wrapping, and elements
// outside the local, by a float, negative, text or many-valued index, a
// text element, the local as its own index, an argument's few slots.
TEST(ScriptFast, SumsAndElementStoresInPlace) {
    const char* scripts[] = {
        "decl i, s = 0, t = 1, u = 100; for (i = 0; i < 30; i++) { s = s + i * 2; t = t * (i % 3 + 1); u = u - i "
        "* 3; } {s, t, u};",
        "decl i, s = 0, t = 0, u = 0; for (i = 0; i < 20; i++) { s = s + i * 2; t = t - i * 3; u = u * (i + 2); if "
        "(i == 5) s = 0.5; if (i == 9) t = 'x'; if (i == 14) u = {1, 2}; } {s, t, u};",
        "decl i, s = 2147483000; for (i = 0; i < 20; i++) s = s + i * 100; s;",
        "decl i, j = 3, s = 1, t = 2, u = 5; for (i = 0; i < 12; i++) { s = s + i * j; t = t - t * i; u = u * (i + "
        "40000); if (i == 6) j = 0.5; if (i == 8) t = {1}; } {s, t, u};",
        "decl i, e, s; for (i = 0; i < 3; i++) { e = e + i * 2; s = s * (i - 1); } {e, s};",
        "decl a = wrap({0}, 8), i; for (i = -3; i < 12; i++) { a[i] = a[i] + i; } a;",
        "decl a = {1, 'x', 3.5}, i; for (i = 0; i < 4; i++) a[i] = a[i] * 2 + i; a;",
        "decl a = {1, 2, 3}, i; for (i = 0.5; i < 3; i++) a[i] = a[1] + i * 2; a;",
        "decl a = {1, 2, 3}, b, i; for (i = 0; i < 3; i++) { a[i - 1] = i * 3 + a[i]; b[i] = i + a[i]; } {a, b};",
        "decl a = {1, 2, 3}, i = {0, 1}, j = 0.5, t = 'x', n = 2; a[i] = a[n] + 1; a[j] = a[0] * 2; a[t] = n + 1; "
        "a[n] = a[n] + n; {a, i};",
        "decl a = {4, 5, 6}, n = 1, m = -1; n[n] = n + 5; a[a] = 7; a[n] = a[n] * 2; a[m] = 3; {a, n};",
    };
    for (const char* s : scripts)
        expect_same(s);
    expect_same("{f({1, 2, 3}), f(4), f(2.5)};", "decl i; for (i = 0; i < 5; i++) x[i] = x[i] + i * 2; return x;");
    expect_same("{f(3), f(2.5)};", "decl i, s = x; for (i = 0; i < 4; i++) x = x + i * s; return {x, s};");
    expect_same_to_the_last_step(
        "decl a = wrap({0}, 16), i, s = 0; for (i = 0; i >= 0; i++) { a[i % 16] = a[i % 16] + i; s = s + i * 2; v = "
        "s; }",
        nullptr, 16);
    expect_same_to_the_last_step(
        "decl a = wrap({0}, 16), i, j; for (i = 0; i >= 0; i++) { j = i % 16; a[j] = a[j] + i; v = a[j]; }", nullptr,
        16);
}

// a[i] = value past the local's end grows it in place, as the plain code
// does: the local takes g + 1 values, the slots between become int 0 (what
// they held before, texts too, let go), and a position at or past its 256
// slots is dropped. Each case meets a value that is a tree, a local or a
// constant; appends over the reserved slots of a longer value the local
// held before; a gap; the local as its own index or value; the slots'
// limit; an index or a value the store does not take (float, negative,
// text, many values, an empty local); other operators past the end (a
// postfix step's old value is the slot's); a symbol's and an argument's
// elements, whose capacity is their own; and the budget spent at each of an
// append loop's instructions.
TEST(ScriptFast, AppendsGrowTheLocalInPlace) {
    const char* scripts[] = {
        "decl a, b, c, i, k = 2; for (i = 0; i < 40; i++) { a[i] = i * 3; b[i] = k - i; c[i] = i; } {a, b, c};",
        "decl a, b, i, k = 0.25; for (i = 0; i < 20; i++) { a[i] = 0.5; b[i] = i * 2 + k; } {a, b};",
        "decl a, i, k; for (k = 0; k < 4; k++) { a = k; for (i = 1; i < 30; i++) a[i] = i * 2 + k; } a;",
        "decl a = 1, i; for (i = 1; i < 24; i++) a[i] = a[i - 1] * 2 + i; a;",
        "decl a = {'x', 'y', 'z', 4.5, 'w'}, n = 3; a = 1; a[n] = 5; {a, a[1] + 1}; a = 2; a[4] = n * 2; a;",
        "decl a = {1, 2}, n = 2, i = 9; a[n + 5] = 9; a[i] = n; a[n * 6] = n + 1; a[i * 2] = 'x'; a;",
        "decl a, i; for (i = 0; i < 300; i++) a[i] = i; {a[254], a[255], a[256], sumof(a), i};",
        "decl a, i; for (i = 250; i < 260; i++) { a[i] = i * 2; a[i + 1] = i; a[i - 2] = 1; } {sumof(a), a[249]};",
        "decl a = 1, b; a[a] = 5; a[a] = 6; b = a; a[3] = a[0]; b[b[0] + 2] = b; {a, b};",
        "decl a = 2, i; for (i = 1; i < 6; i++) a[i] = a; a; a = {3, 4}; a[3] = a; a;",
        "decl a, i = 1.5, j = -2, t = 'x', m = {4, 5}, e, n = 0; a[i] = 1; a[j] = 2; a[t] = 3; a[m] = 4; a[3] = "
        "'s'; a[n + 6] = {7, 8}; {a, m};",
        "decl a, i, f = 2.5, t = 'y', m = {1, 2}; for (i = 0; i < 9; i++) { a[i] = f; a[i + 9] = t; a[i + 18] = "
        "m; } a;",
        "decl a = {1, 2, 3, 4, 5, 6}, n = 4; a = 0; {a[3]++, a[2] += 4, a[n]--, a[n + 1] *= 2, a};",
        "decl i; for (i = 0; i < 12; i++) { v[i] = i * 2; fx[i] = i; } {v, fx};",
    };
    for (const char* s : scripts)
        expect_same_run(s);
    // an argument's elements (its slots are its own count) and a function's
    // own local, appended to at each call
    expect_same_run("decl a = {1, 2, 3}; {f(a), f(4), f(2.5), a};",
                    "decl i; for (i = 0; i < 6; i++) x[i] = i * 2; x[x] = 1; return x;");
    expect_same_run("{f(3), f(300), f(0), f(2.5)};",
                    "decl a, i; for (i = 0; i < x; i++) a[i] = i - 1; a[x + 1] = x; return {sumof(a), a[x], a[255]};");
    expect_same_to_the_last_step(
        "decl a, i, k = 5; for (i = 0; i >= 0; i++) { a[i % 300] = i; a[i % 7 + 250] = i * k; a[i % 3] = 2; v = "
        "a[i % 300]; }",
        nullptr, 16);
}

// A body whose taken branch jumps to its very end used to hand that jump to
// the calling code, which then went on at the wrong instruction.
TEST(ScriptFast, BranchAtTheEndOfAFunctionStaysInIt) {
    for (bool fast : {true, false}) {
        ScriptWorld w;
        ScriptEngine& e = *w.engine;
        e.use_fast_code = fast;
        SYMBOL* f = new SYMBOL();
        ASSERT_TRUE(e.DeclareFunction(&w.scope, f, "f(x)", 0));
        ASSERT_TRUE(
            e.CompileScript(&w.scope, &f->body, "if (x) v = 5; else { v = 6; v[1] = 7; }", f, nullptr, nullptr));
        ScriptCode code;
        EXPECT_EQ(w.Eval('s', "decl a = f(1) + 10; a = a + 100; {a, v};", &code), "i:111,i:5,i:2,i:3") << fast;
        EXPECT_EQ(w.Eval('s', "decl a = f(0) + 10; a = a + 100; {a, v};", &code), "i:110,i:6,i:7,i:3") << fast;
        delete f;
    }
}

}  // namespace
