// The shapes the fast form's builder fuses, read from the code it builds:
// each script's fast operations (and the steps of its trees) must hold the
// kinds its row names. The fast/plain comparisons pass whether or not a
// shape is fused; this table fails when the builder stops choosing one.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "script/fast.h"
#include "script_fixture.h"

namespace {

struct Shape {
    const char* script;
    std::vector<int> ops;            // FastKind values its fast code must hold
    std::vector<int> steps;          // FastStepKind values its trees must hold
    const char* function = nullptr;  // the body of f, whose code counts too
    const char* prototype = "f(x)";
};

bool ends_tree(uint8_t kind) { return kind == FS_END || (kind >= FS_END_STORE && kind <= FS_END_STORE_AT); }

// The operation and step kinds of a fast form.
void collect(const FastCode* fast, std::set<int>* ops, std::set<int>* steps) {
    if (!fast)
        return;
    for (int i = 0; i < fast->count; i++) {
        const FastOp& o = fast->ops[i];
        ops->insert(o.kind);
        for (const FastStep* s = o.st; s; s++) {
            steps->insert(s->kind);
            if (ends_tree(s->kind))
                break;
        }
    }
}

std::string list(const std::set<int>& kinds) {
    std::string out;
    for (int k : kinds)
        out += " " + std::to_string(k);
    return out;
}

const Shape kShapes[] = {
    // for loops: the step with its jump back and the loop's test
    {"decl i, s = 0; for (i = 0; i < 10; i++) s += i; s;", {FK_FOR_LT_K}, {}},
    {"decl i, s = 0; for (i = 9; i >= 0; i--) s += i; s;", {FK_FOR_GE_K}, {}},
    {"decl i, n = 5, s = 0; for (i = 0; i <= n; i++) s += i; s;", {FK_FOR_LE_L}, {}},
    {"decl i, j = 0; for (i = 0; j < 5; i++) j++; i;", {FK_FOR_NEXT, FK_POSTFIX}, {}},
    // one operation statements and loop tests
    {"decl a = 5, n = 0; n = a + 2; n = a * n; {n, a + 2, a * n};",
     {FK_STORE_ADD_K, FK_STORE_MUL_L, FK_VALUE_ADD_K},
     {}},
    {"decl i = 0; while (i < 9) i = i + 1; i;", {FK_BRANCH_LT_K, FK_SELF_ADD_K}, {}},
    {"decl a = 1, b = 2; if (a < b) a = 5;", {FK_TEST_LT_L}, {}},
    // sums kept in a local, combined in place
    {"decl i, s = 0; for (i = 0; i < 10; i++) s = s + i * 2; s;", {FK_ACC_ADD_MUL}, {}},
    {"decl i, s = 0; for (i = 0; i < 10; i++) s = s + (i * 2 + 1); s;", {FK_EXPR}, {FS_ACC_ADD}},
    // elements of a local read and stored in place
    {"decl a = {1, 2, 3}, i; for (i = 0; i < 3; i++) a[i] = a[i] + i; a;", {FK_EXPR}, {FS_INDEX_L, FS_END_STORE_AT}},
    // symbols of one value loaded, one element of a symbol stored
    {"decl n = fl; n = n * 2; v[1] = n; n;", {FK_LOAD_SYM, FK_STORE_SYM}, {}},
    // ... a frame script's: one symbol's number stored into another's
    // element, and combined with a constant (its test, say)
    {"v[0] = fl; if (fl > 2.9) v[1] = fl * 2;", {FK_SYM_COPY, FK_SYM_XK_BIN}, {}},
    // calls of a script function
    {"decl i, s = 0; for (i = 0; i < 5; i++) s += f(i); s;", {FK_CALL}, {}, "return x * x + 1;"},
    // the pushes of two or more arguments taken into the call, its result
    // summed in one step: into the local whose copy was pushed, in place
    {"decl i, s = 0; for (i = 0; i < 10; i++) s = s + f(i, 2); s;",
     {FK_CALL_ARGS, FK_SELF_ADD_L},
     {},
     "return x * y + 1;",
     "f(x, y)"},
    {"decl i, s = 0, t; for (i = 0; i < 10; i++) t = s + f(i, 2); t;",
     {FK_CALL_ARGS, FK_STORE_ADD_L},
     {},
     "return x * y + 1;",
     "f(x, y)"},
    // ... and of one argument after the sum its result is added to
    {"decl i, s = 0; for (i = 0; i < 10; i++) s = s + f(i); s;", {FK_CALL_ARGS}, {}, "return x * x + 1;"},
    // steps whose right side is known to be a float
    {"decl i, s = 0.0; for (i = 0; i < 10; i++) s = s + i * 0.5 + 1; s;",
     {FK_EXPR},
     {FS_MUL_LKF, FS_ADD_LRF, FS_ADD_KF}},
    // a[i] = value by a local index, inside the local or past its end
    {"decl a, i; for (i = 0; i < 9; i++) a[i] = i; a;", {FK_SET_AT_L}, {}},
    {"decl a, i; for (i = 0; i < 9; i++) a[i] = 7; a;", {FK_SET_AT_K}, {}},
    {"decl a, i, k = 3; for (i = 0; i < 9; i++) { a[i] = i * 2; a[i] = k - i; } a;",
     {FK_SET_AT_MUL_K, FK_SET_AT_SUB_L},
     {}},
    {"decl a, i, k = 3; for (i = 0; i < 9; i++) a[i] = i * 2 + k; a;", {FK_EXPR}, {FS_END_STORE_AT}},
};

TEST(ScriptFastKinds, BuilderFusesEachShape) {
    for (const Shape& shape : kShapes) {
        ScriptWorld w;
        ScriptEngine& e = *w.engine;
        std::set<int> ops, steps;
        SYMBOL* f = nullptr;
        if (shape.function) {
            f = new SYMBOL();
            ASSERT_TRUE(e.DeclareFunction(&w.scope, f, shape.prototype, 0));
            ASSERT_TRUE(e.CompileScript(&w.scope, &f->body, shape.function, f, nullptr, nullptr)) << shape.function;
            collect(f->body.fast, &ops, &steps);
        }
        ScriptCode code;
        ASSERT_TRUE(e.CompileScript(&w.scope, &code, shape.script, w.owner, nullptr, nullptr)) << shape.script;
        collect(code.fast, &ops, &steps);
        for (int k : shape.ops)
            EXPECT_TRUE(ops.count(k)) << shape.script << ": no operation of kind " << k << "; has" << list(ops);
        for (int k : shape.steps)
            EXPECT_TRUE(steps.count(k)) << shape.script << ": no step of kind " << k << "; has" << list(steps);
        delete f;
    }
}

// A symbol's load is a value operation of its block, with the assignment
// that follows it (n = fl), or the constant and the comparison (fl > 2), in
// the same operation, not an operation of its own between blocks.
TEST(ScriptFastKinds, SymbolLoadsRunInsideTheirBlocks) {
    ScriptWorld w;
    ScriptCode code;
    const char* script = "decl n; n = fl; if (fl > 2) n = 5; n;";
    ASSERT_TRUE(w.engine->CompileScript(&w.scope, &code, script, w.owner, nullptr, nullptr));
    ASSERT_TRUE(code.fast);
    int loads = 0, with_tail = 0;
    bool in_block = false;
    for (int i = 0; i < code.fast->count; i++) {
        const FastOp& o = code.fast->ops[i];
        if (o.kind == FK_BLOCK) {
            in_block = true;
        } else if (o.kind == FK_LOAD_SYM || o.kind == FK_SYM_XK_BIN) {
            EXPECT_TRUE(in_block) << "load " << loads << " runs outside a block";
            loads++;
            with_tail += o.tail == FT_ASSIGN;
        } else if (o.kind == FK_GENERIC || o.kind == FK_CALL || o.kind == FK_CALL_ARGS || o.kind == FK_STORE_SYM ||
                   o.kind == FK_SYM_COPY || o.kind == FK_RETURN || o.kind == FK_END) {
            in_block = false;
        }
    }
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(with_tail, 1);
}

}  // namespace
