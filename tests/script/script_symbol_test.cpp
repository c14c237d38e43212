// Symbols and scopes: prototypes, path look-ups, declarations, values as text.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "script_fixture.h"

namespace {

// On a row with ok false the test checks only the error text in name and a zero argument count, so
// function and args are filler there.
struct ProtoRow {
    const char* text;
    bool ok;
    const char* name;  // or the error text when !ok
    bool function;
    const char* args;  // names joined by ","; the count is checked as well
};

// One engine parses every row, so a row also checks that nothing lingers from the one before.
// Eight argument names pass and a ninth is refused.
TEST(ScriptSymbols, PrototypeTable) {
    const ProtoRow rows[] = {
        {"f(x, y)", true, "f", true, "x,y"},
        {"f()", true, "f", true, ""},
        {"f", true, "f", false, ""},
        {"obj.f(a)", true, "obj.f", true, "a"},
        {"f(a,b,c,d,e,g,h,i)", true, "f", true, "a,b,c,d,e,g,h,i"},
        {"f(a,b,c,d,e,g,h,i,j)", false, "Too many arguments", false, ""},
        {"f(x", false, "Expected ')'", false, ""},
        {"f(x y)", false, "Expected ')'", false, ""},
        {"f(x) y", false, "Expected end of string", false, ""},
        {"f() y", false, "Expected identifier", false, ""},
        {"(x)", false, "Expected identifier", false, ""},
        {"f(1)", false, "Expected identifier", false, ""},
        {"f[x]", false, "Expected '('", false, ""},
        {"f(x,)", false, "Expected identifier", false, ""},
        {"f('x", false, "Error: Unexpected character ", false, ""},
    };
    ScriptEngine e;
    for (const ProtoRow& row : rows) {
        SCOPED_TRACE(row.text);
        SYMBOL sym;
        sym.flags = 0x800;  // an owner's bit: cleared by the parse
        bool ok = e.ParsePrototype(row.text, &sym);
        // The assertion has to hold before name is read, because ok decides whether that field is
        // compared as an error text or as a symbol name.
        ASSERT_EQ(ok, row.ok) << e.error_text.c_str();
        if (!ok) {
            EXPECT_STREQ(e.error_text.c_str(), row.name);
            // A failed parse must drop the names it had already read: "f(x y)" has taken x by the
            // time it fails, and the count still has to be 0.
            EXPECT_EQ(e.proto_count, 0);
            continue;
        }
        // The name is kept whole: "obj.f(a)" gives a symbol called "obj.f", not an f placed in a
        // scope obj.
        EXPECT_STREQ(sym.Name(), row.name);
        EXPECT_EQ(sym.IsFunction(), row.function);
        EXPECT_EQ(sym.flags & 0x800u, 0u);
        std::string args;
        for (int i = 0; i < e.proto_count; i++)
            args += (i ? "," : "") + std::string(e.proto_names[i].c_str());
        // "f" and "f()" both give an empty list here; only IsFunction above tells them apart.
        EXPECT_EQ(args, row.args);
        if (row.function) {
            EXPECT_EQ(sym.arg_count, e.proto_count);
        }
    }
}

// What one declaration leaves behind: its answer, the engine's error and
// prototype state, and the declared symbol as its scope holds it.
std::string declare_outcome(ScriptEngine& e, bool plain, const char* text, bool own_symbol) {
    e.use_plain_names = plain;
    SCOPE scope("obj");
    e.root.AddChild(&scope);
    // Holds a name in the scope beforehand, so that declaring "taken" collides, and so that the
    // outcome can show whether this symbol is still found afterwards.
    SYMBOL taken;
    taken.assign_cstr("taken");
    scope.symbols.Insert(&taken);
    SYMBOL mine;
    // The symbol and the engine start from odd values that a fresh declaration would not leave. A
    // field that one path resets and the other forgets then shows up as a difference in the
    // returned text.
    mine.assign_cstr("stale");
    mine.flags = 0x800;
    mine.arg_count = 5;
    e.error_text.assign_cstr("earlier");
    e.error_pos = -7;
    e.proto_count = 3;
    const bool ok = e.DeclareFunction(&scope, own_symbol ? &mine : nullptr, text, SYMF_FIXED_SIZE);
    char head[160];
    std::snprintf(head, sizeof head, "ok=%d pos=%d count=%d scope=%d err=", ok, e.error_pos, e.proto_count,
                  scope.symbols.count);
    std::string out = head + std::string(e.error_text.c_str());
    // With the caller's symbol the report covers it even when the declaration failed, which shows
    // what a refused text did to it. Otherwise the symbol is whatever the scope holds besides
    // taken, and null when nothing was declared.
    SYMBOL* sym = own_symbol ? &mine : nullptr;
    for (SYMBOL* s = scope.symbols.first; s && !sym; s = s->next)
        if (s != &taken)
            sym = s;
    if (sym) {
        std::snprintf(head, sizeof head, " name=%s len=%d flags=%x args=%d found=%d taken=%d", sym->Name(), sym->length,
                      sym->flags, sym->arg_count, scope.FindSymbol(sym->Name()) == sym,
                      scope.FindSymbol("taken") == &taken);
        out += head;
    }
    // A symbol created by the declaration itself is on the heap and would outlive the scope, so it
    // is deleted here; mine is a local and must not be. After a failed declaration sym is null and
    // the delete does nothing.
    if (!own_symbol)
        delete sym;
    // The same text checked without a symbol.
    e.error_pos = -7;
    // The parse runs in this statement and its error text, count and position are read in the
    // following ones, so they describe this check and not the declaration before it.
    out += e.ParsePrototype(text, nullptr) ? " check=1 err=" : " check=0 err=";
    out += e.error_text.c_str();
    out += " count=" + std::to_string(e.proto_count) + " pos=" + std::to_string(e.error_pos);
    // The engine is the caller's and serves the next row too, so the switch is left on.
    e.use_plain_names = true;
    return out;
}

// A prototype that is one plain name skips the tokenizer; the symbol, the
// answer and the error state must be what the tokenizer's path gives, and
// every text that is not plainly a name must still reach the tokenizer.
TEST(ScriptSymbols, PlainNameDeclarationMatchesTokenizer) {
    // The longest accepted name and the first one past it. In too_long_path the first component
    // alone would fit, but the text as a whole does not. These strings must outlive rows, which
    // keeps pointers into them.
    const std::string longest(kScriptNameMax, 'n');
    const std::string too_long = longest + "n";
    const std::string too_long_path = longest + ".b";
    struct Row {
        // plain says whether the shortcut may take the text, ok whether the declaration succeeds,
        // and neither implies the other: "taken" is plain but refused by the scope, while " level"
        // needs the tokenizer and is accepted.
        const char* text;
        bool plain;
        bool ok;
    };
    const Row rows[] = {
        {"level", true, true},
        {"_", true, true},
        {"_x9", true, true},
        {"Fader_1", true, true},
        {"If", true, true},       // keywords are lower case
        {"returns", true, true},  // a keyword's prefix is no keyword
        {"sin", true, true},      // a built-in's name, in an object's scope
        {"taken", true, false},   // already in the scope
        {longest.c_str(), true, true},
        {too_long.c_str(), false, false},
        {too_long_path.c_str(), false, false},
        {"if", false, false},
        {"return", false, false},
        {"decl", false, false},
        {"1abc", false, false},
        {"9", false, false},
        {"", false, false},
        {nullptr, false, false},
        {" level", false, true},
        {"level ", false, true},
        {"\tlevel\n", false, true},
        {"le vel", false, false},
        {"level\x0b", false, false},
        {"caf\xc3\xa9", false, true},  // bytes above ASCII are read as blanks
        {"\xc3\xa9t\xc3\xa9", false, true},
        {"a.b", false, true},
        {"a.", false, false},
        {"f()", false, true},
        {"f(x, y)", false, true},
        {"level//note", false, false},  // a comment is a token of its own
        {"/*c*/level", false, false},
        {"a-b", false, false},
        {"'level'", false, false},
    };
    ScriptEngine e;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text ? row.text : "(null)");
        EXPECT_EQ(script_is_plain_name(row.text), row.plain);
        for (bool own : {true, false}) {
            const std::string fast = declare_outcome(e, true, row.text, own);
            EXPECT_EQ(fast, declare_outcome(e, false, row.text, own)) << "own symbol " << own;
            // A test for the prefix. Comparing the two paths alone would also pass if both gave
            // the same wrong answer, so the expected answer is checked on its own.
            EXPECT_EQ(fast.rfind(row.ok ? "ok=1" : "ok=0", 0), 0u) << fast;
        }
    }
}

// root{g, a{x}, b{c{y}}}
struct Tree {
    // The engine comes first so that it is destroyed last: the scopes below unlink themselves from
    // a root that still exists.
    ScriptEngine e;
    SCOPE a{"a"}, b{"b"}, c{"c"};
    float gv = 1, xv = 2, yv = 3;
    SYMBOL *g, *x, *y;
    Tree() {
        e.root.AddChild(&a);
        e.root.AddChild(&b);
        b.AddChild(&c);
        // A null scope declares the variable in the engine's root.
        g = e.DeclareVariable(nullptr, nullptr, "g", &gv, 1, 0, SYMS_FLOATS);
        x = e.DeclareVariable(&a, nullptr, "x", &xv, 1, 0, SYMS_FLOATS);
        y = e.DeclareVariable(&c, nullptr, "y", &yv, 1, 0, SYMS_FLOATS);
    }
    // Scopes leave their symbols alive when they go, so x and y are deleted here, while the scopes
    // and the floats they point at still exist.
    ~Tree() {
        delete x;
        delete y;
    }
};

// The name trees order by the strings' own compare, in line in both its
// forms; both must give the one byte-wise order, or a tree filled by one and
// walked by the other loses names. Bytes above 127 order after every ASCII one.
TEST(ScriptSymbols, NameOrderIsTheStringsOrder) {
    const char* const names[] = {"",
                                 "a",
                                 "b",
                                 "ab",
                                 "abc",
                                 "abd",
                                 "a_b",
                                 "B",
                                 "x1",
                                 "x10",
                                 "x2",
                                 "\xe9t\xe9",
                                 "\x80",
                                 "z\xff",
                                 "zz",
                                 "_",
                                 "longer.path.name"};
    for (const char* a : names)
        for (const char* b : names) {
            mstring sa(a), sb(b);
            // Only the sign of a compare is meaningful, so results are reduced to -1, 0 or 1
            // before they are matched.
            auto sign = [](int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); };
            // Byte-wise, bytes unsigned, a prefix first.
            const int want = sign(std::string(a).compare(b));
            EXPECT_EQ(sign(sa.compare(sb)), want) << "'" << a << "' '" << b << "'";
            EXPECT_EQ(sign(sa.compare_cstr(b)), want) << "'" << a << "' '" << b << "'";
        }
    // A scope filled in one order finds every name, symbol and child alike.
    ScriptWorld w;
    SCOPE parent("p");
    std::vector<std::unique_ptr<SCOPE>> children;
    for (const char* n : names) {
        // The empty name takes part in the compares above but is not declared.
        if (!*n)
            continue;
        ASSERT_NE(w.engine->DeclareVariable(&parent, nullptr, n, nullptr, 0, 0, SYMS_VALUES), nullptr) << n;
        children.push_back(std::make_unique<SCOPE>((std::string(n) + "_s").c_str()));
        ASSERT_TRUE(parent.AddChild(children.back().get()));
    }
    // The look-ups wait until all names are in, so they walk the finished tree. find takes the
    // name as one string: "longer.path.name" is a single key here, not a path.
    for (const char* n : names) {
        if (!*n)
            continue;
        SYMBOL* sym = parent.symbols.find(n);
        ASSERT_NE(sym, nullptr) << n;
        EXPECT_STREQ(sym->Name(), n);
        EXPECT_EQ(parent.symbols.find(mstring(n)), sym);
        EXPECT_NE(parent.children.find((std::string(n) + "_s").c_str()), nullptr) << n;
    }
    // An absent name that sorts right after "abd", so the search ends deep among its neighbours.
    EXPECT_EQ(parent.symbols.find("abe"), nullptr);
    // Deleting a symbol unlinks it from its scope, which moves first on; the loop depends on that
    // to end.
    while (SYMBOL* sym = parent.symbols.first)
        delete sym;
}

TEST(ScriptSymbols, PathLookups) {
    Tree t;
    struct Row {
        SCOPE* from;
        const char* path;
        SYMBOL* symbol;
        SCOPE* found_in;  // the out scope, when a scope is named
    };
    SCOPE* root = &t.e.root;
    const Row rows[] = {
        {&t.b, "g", t.g, nullptr},      // outward to the root
        {&t.b, "x", nullptr, nullptr},  // a's symbols are not searched from b
        {&t.b, "a.x", t.x, nullptr},    // outward, then down
        {&t.b, "a/x", t.x, nullptr},
        {&t.b, "a.y", nullptr, nullptr},  // no outward search after the first component
        {&t.c, "b.c.y", t.y, nullptr},
        {&t.c, "y", t.y, nullptr},
        {root, "a", nullptr, root},  // a scope, reported with where it was found
        {root, "b.c", nullptr, &t.b},
        {&t.a, "", nullptr, &t.a},
        {root, "c.y", nullptr, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        // Starts as null for each row, since a path that names a symbol, or nothing, is expected
        // to leave it untouched.
        SCOPE* out = nullptr;
        EXPECT_EQ(r.from->FindSymbol(r.path, &out), r.symbol);
        EXPECT_EQ(out, r.found_in);
    }
    // FindScope gives the named scope itself, where FindSymbol's out scope is the one that holds
    // it. From c the search goes outward through b to the root, which has a; from a there is no
    // way to c, as that lies under b.
    EXPECT_EQ(t.c.FindScope("a"), &t.a);
    EXPECT_EQ(t.c.FindScope("b.c"), &t.c);
    EXPECT_EQ(t.a.FindScope("c"), nullptr);
    EXPECT_EQ(root->FindScope("b/c"), &t.c);

    cstring<256> path;
    t.c.BuildPath("x", path, '/', '/');
    EXPECT_STREQ(path.c_str(), "/b/c/x");
    // The cast picks the overload taking a name; a bare nullptr would fit the symbol overload as
    // well.
    t.c.BuildPath(static_cast<const char*>(nullptr), path, '/', '/');
    EXPECT_STREQ(path.c_str(), "/b/c");
    // The last argument is the leading character, and 0 means none. The root adds no component of
    // its own, so c's path starts at b.
    t.c.BuildPath(t.y, path, '.', 0);
    EXPECT_STREQ(path.c_str(), "b.c.y");
    root->BuildPath("g", path, '.', 0);
    EXPECT_STREQ(path.c_str(), "g");

    // A scope that goes away leaves its symbols and children alive, unlinked.
    {
        SCOPE tmp("tmp");
        t.c.AddChild(&tmp);
        EXPECT_EQ(root->FindScope("b.c.tmp"), &tmp);
    }
    EXPECT_EQ(root->FindScope("b.c.tmp"), nullptr);
    // Cut off from the root, c can no longer be reached from there but still finds its own
    // symbols.
    t.c.RemoveFromParent();
    EXPECT_EQ(root->FindSymbol("b.c.y"), nullptr);
    EXPECT_EQ(t.c.FindSymbol("y"), t.y);
}

TEST(ScriptSymbols, DeclarationsAndDuplicates) {
    ScriptEngine e;
    e.RegisterBuiltins();
    EXPECT_EQ(e.AddFunction("sqrt", 1, nullptr, 0, "sqrt(x)", "Math"), nullptr);
    EXPECT_STREQ(e.error_text.c_str(), "Symbol 'sqrt' already exist");
    EXPECT_EQ(e.root.symbols.count, 37);

    SCOPE page("page");
    e.root.AddChild(&page);
    float vals[2] = {};
    SYMBOL* a = e.DeclareVariable(&page, nullptr, "a", vals, 2, 0x10, SYMS_FLOATS);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->capacity, 2);
    EXPECT_EQ(e.DeclareVariable(&page, nullptr, "a", vals, 2, 0, SYMS_FLOATS), nullptr);
    EXPECT_STREQ(e.error_text.c_str(), "Symbol 'a' already exist in 'page'");

    SYMBOL f;
    EXPECT_TRUE(e.DeclareFunction(&page, &f, "wave(x, y)", 0x20));
    EXPECT_EQ(f.flags, SYMF_FUNCTION | 0x20u);
    EXPECT_EQ(f.arg_count, 2);
    EXPECT_EQ(page.FindSymbol("wave"), &f);
    // The name alone decides: a different argument list does not make a second "wave" possible.
    EXPECT_FALSE(e.DeclareFunction(&page, nullptr, "wave()", 0));
    EXPECT_STREQ(e.error_text.c_str(), "Symbol 'wave' already exist in 'page'");
    EXPECT_FALSE(e.DeclareFunction(&page, nullptr, "w(", 0));
    EXPECT_STREQ(e.error_text.c_str(), "Expected identifier");
    // Re-parsing the prototype of a declared function keeps it in its scope.
    EXPECT_TRUE(e.ParsePrototype("wave(x)", &f));
    EXPECT_EQ(page.FindSymbol("wave"), &f);

    SYMBOL* s = e.DeclareSymbol(&page, nullptr, "h", 1, nullptr, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags, SYMF_FUNCTION | SYMF_PURE);

    // Remove only unlinks the symbol, so a stays valid and can be inserted again.
    SYMBOL_LIST::Remove(a);
    EXPECT_EQ(page.FindSymbol("a"), nullptr);
    EXPECT_TRUE(page.symbols.Insert(a));
    SYMBOL twin;
    twin.assign_cstr("a");
    EXPECT_FALSE(page.symbols.Insert(&twin));
    // With true as the second argument a duplicate name is let in, yet the look-up still returns
    // the symbol that was there first.
    EXPECT_TRUE(page.symbols.Insert(&twin, true));
    EXPECT_EQ(page.FindSymbol("a"), a);
    delete a;
    delete s;

    e.ClearSymbols();
    EXPECT_EQ(e.root.symbols.count, 0);
    e.RegisterBuiltins();
    EXPECT_EQ(e.root.symbols.count, 37);
}

TEST(ScriptSymbols, ValuesAsText) {
    ScriptEngine e;
    ScriptValue vals[4];
    vals[2].SetText("old");
    SYMBOL* s = e.DeclareVariable(nullptr, nullptr, "s", vals, 4, 0, SYMS_VALUES);
    int n = -1;
    // Commas and blanks both separate values, and the returned pointer stands at the terminator
    // once the whole text is read. The third value replaces the text already in its slot.
    const char* end = s->SetValuesFromText("1, 2.5 'hi' 7", &n);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(describe(vals, 4), "i:1,f:2.5,s:hi,i:7");
    // The leading quote is skipped, and the limits clamp each number without changing its type: -5
    // becomes int -2 and 9.5 becomes float 9. The x ends the reading, so n is 2.
    s->SetValuesFromText("\"-5, 9.5 x", &n, -2.0f, 9.0f);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(describe(vals, 2), "i:-2,f:9");

    cstring<256> text;
    vals[0].SetInt(1);
    vals[1].SetFloat(2.5f);
    vals[2].SetText("a");
    // Text is made from the used values only, so the fourth slot stays out of it.
    s->count = 3;
    s->ToText(text, 2);
    EXPECT_STREQ(text.c_str(), "1,2.50,'a'");
    text.clear();
    s->ToText(text);
    EXPECT_STREQ(text.c_str(), "1,2.500000,'a'");

    float f[2] = {};
    SYMBOL* fs = e.DeclareVariable(nullptr, nullptr, "f", f, 2, 0, SYMS_FLOATS);
    // Float storage is refused with null, and n is set to 0 rather than keeping the 2 from the
    // call before.
    EXPECT_EQ(fs->SetValuesFromText("1, 2", &n), nullptr);
    EXPECT_EQ(n, 0);
    text.clear();
    fs->ToText(text);
    EXPECT_STREQ(text.c_str(), "");
    // The symbols point at the local arrays, which are destroyed before the engine, so they are
    // cleared while the arrays still exist.
    e.ClearSymbols();
}

TEST(ScriptSymbols, NameFunctions) {
    cstring<64> out;
    // Leading blanks and the tabs go, while the space between a and b and the one at the end stay.
    text_strip_blanks(out, " \t a b\tc ");
    EXPECT_STREQ(out.c_str(), "a bc ");
    // A leading digit gets an underscore in front, and characters that cannot stand in an
    // identifier are dropped rather than replaced.
    script_make_identifier(out, "9 lives-left!");
    EXPECT_STREQ(out.c_str(), "_9livesleft");
    EXPECT_TRUE(script_is_identifier("_a9"));
    EXPECT_FALSE(script_is_identifier("9a"));
    EXPECT_FALSE(script_is_identifier("a.b"));
    EXPECT_FALSE(script_is_identifier(nullptr));
}

TEST(ScriptSymbols, DeletedSymbolTakesItsCodeDown) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    float t[1] = {3.0f};
    SYMBOL* tmp = e.DeclareVariable(&w.scope, nullptr, "tmp", t, 1, 0, SYMS_FLOATS);
    ScriptCode a, b;
    ASSERT_TRUE(e.CompileExpression(&w.scope, &a, "tmp + v[0]", nullptr));
    ASSERT_TRUE(e.CompileScript(&w.scope, &b, "tmp = 4;", nullptr, nullptr, nullptr));
    EXPECT_TRUE(a.HasSymbolRefs());
    // One reference for each code that names the variable: the expression reads it and the script
    // writes it.
    EXPECT_EQ(tmp->references.count, 2);
    delete tmp;
    EXPECT_EQ(a.state, SCS_NONE);
    EXPECT_EQ(b.state, SCS_NONE);
    EXPECT_FALSE(a.HasSymbolRefs());
    int n = 0;
    // Running the cleared code is still allowed and gives a single int 0, as for code that was
    // never compiled.
    ScriptValue* r = e.Run(&a, &n);
    EXPECT_EQ(describe(r, n), "i:0");
    // "v" no longer lists the cleared code.
    EXPECT_EQ(w.scope.FindSymbol("v")->references.count, 0);
}

}  // namespace
