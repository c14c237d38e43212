// Custom value types and reference counts.

#include <gtest/gtest.h>

#include "script_fixture.h"

namespace {

int g_deleted = 0;

struct Thing : RCObject {
    Thing() = default;
    explicit Thing(RCObjectPool* pool) : RCObject(pool) {}
    ~Thing() override { g_deleted++; }
};

TEST(ScriptCustom, ReferenceCounts) {
    Parser_RCType type("path");
    ScriptEngine e;
    e.RegisterBuiltins();
    e.RegisterType(&type);
    g_deleted = 0;

    Thing* t = new Thing();
    {
        ScriptValue a, b;
        type.SetValue(a, t);
        type.SetValue(b, t);
        EXPECT_EQ(t->RefCount(), 2);
        EXPECT_EQ(a.type, 4);
        EXPECT_EQ(type.GetObject(a), t);

        // A copy takes its own node: one more reference, and == tells the
        // two values apart though they name one object.
        ScriptValue c;
        c.Assign(a);
        EXPECT_EQ(t->RefCount(), 3);
        ScriptValue eq;
        eq.SetInt(0);
        eq.Assign(a);
        eq.BinaryOp(SOP_EQ, c, false);
        EXPECT_EQ(describe_value(eq), "i:0");
        EXPECT_EQ(t->RefCount(), 3);

        // Arithmetic leaves a custom value alone; truth sees it as true.
        c.BinaryOp(SOP_ADD, eq, false);
        c.UnaryOp(UOP_NEG);
        EXPECT_EQ(type.GetObject(c), t);

        a.Release();
        b.SetInt(1);
        EXPECT_EQ(t->RefCount(), 1);
        EXPECT_EQ(g_deleted, 0);
    }
    EXPECT_EQ(g_deleted, 1);  // the last reference went

    // Nodes are recycled through the free list.
    int32_t free_before = rc_free_node_count();
    EXPECT_GT(free_before, 0);
    Thing* u = new Thing();
    ScriptValue v;
    type.SetValue(v, u);
    EXPECT_EQ(rc_free_node_count(), free_before - 1);

    // Assigning a value that refers to nothing leaves the destination alone.
    ScriptValue nothing, dest;
    type.SetValue(nothing, nullptr);
    EXPECT_EQ(type.GetObject(nothing), nullptr);
    dest.SetInt(5);
    dest.Assign(nothing);
    EXPECT_EQ(describe_value(dest), "i:5");

    // An object destroyed under its values leaves them referring to nothing.
    delete u;
    EXPECT_EQ(type.GetObject(v), nullptr);
    v.Release();  // harmless

    // Another type's value is not this type's object.
    Parser_RCType other("gradient");
    e.RegisterType(&other);
    Thing* w = new Thing();
    ScriptValue ov;
    other.SetValue(ov, w);
    EXPECT_EQ(type.GetObject(ov), nullptr);
    EXPECT_EQ(other.GetObject(ov), w);
}

TEST(ScriptCustom, PoolsAndTypeIds) {
    Parser_RCType a("a"), b("b"), c("c");
    ScriptEngine e;
    e.RegisterBuiltins();
    e.RegisterType(&a);
    e.RegisterType(&b);
    e.RegisterType(&c);
    EXPECT_EQ(a.id, 4);
    EXPECT_EQ(b.id, 5);
    EXPECT_EQ(c.id, 6);
    e.ClearSymbols();
    e.RegisterBuiltins();
    e.RegisterType(&c);
    EXPECT_EQ(c.id, 4);

    g_deleted = 0;
    RCObjectPool pool;
    Thing* t = new Thing(&pool);
    {
        ScriptValue v;
        c.SetValue(v, t);
        EXPECT_EQ(pool.count, 0);
    }
    EXPECT_EQ(g_deleted, 0);
    EXPECT_EQ(pool.count, 1);  // back in its pool, not deleted
    EXPECT_EQ(pool.Take(), t);
    EXPECT_EQ(pool.count, 0);
    {
        ScriptValue v;
        c.SetValue(v, t);
    }
    EXPECT_EQ(pool.count, 1);
    // The pool deletes what waits in it.
}

TEST(ScriptCustom, ValuesInScripts) {
    Parser_RCType type("path");
    ScriptWorld w;
    w.engine->RegisterType(&type);
    g_deleted = 0;
    Thing* t = new Thing();
    ScriptValue p[1];
    type.SetValue(p[0], t);
    SYMBOL* ps = w.engine->DeclareVariable(&w.scope, nullptr, "p", p, 1, 0, SYMS_VALUES);
    ScriptCode code;
    std::string error;
    EXPECT_EQ(w.Eval('e', "p ? 1 : 2", &code, &error), "i:1");
    EXPECT_EQ(w.Eval('e', "p + 1", &code, &error), "c4");
    EXPECT_EQ(w.Eval('s', "decl q = p; q == p;", &code, &error), "i:0");
    EXPECT_EQ(w.Eval('s', "p == p;", &code, &error), "i:0");
    cstring<64> text;
    ps->ToText(text);
    EXPECT_STREQ(text.c_str(), "path");
    // Copies made by the runs are released; only the symbol's value is left.
    EXPECT_EQ(t->RefCount(), 1);
    delete ps;
    p[0].Release();
    EXPECT_EQ(g_deleted, 1);
}

}  // namespace
