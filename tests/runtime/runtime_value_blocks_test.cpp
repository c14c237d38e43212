// The value blocks of user variables: 256 script values a half, of which
// memory holds only the first few until a write reaches past them. Writes at
// either end of the block and past it, every path that writes slots, what a
// save and a load bring back, and what the budget is charged (the whole
// block, from the start, whatever memory holds).

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime_fixture.h"

namespace {

// "first,first+1,..." (count numbers).
std::string block_numbers(int first, int count) {
    std::string out;
    for (int i = 0; i < count; i++)
        out += (i ? "," : "") + std::to_string(first + i);
    return out;
}

// The text values() gives for slots holding `head`, then int 0 up to `size`
// slots with `last` in the last one.
std::string block_values(const std::string& head, int heads, int size, const std::string& last) {
    std::string out = head;
    for (int i = heads; i < size - 1; i++)
        out += ",0";
    return out + "," + last;
}

constexpr uint32_t kBlockBytes = 2 * 256 * sizeof(ScriptValue);

class RuntimeValueBlocks : public RuntimeTest {
public:
    // A script on the project's root, compiled (what the budget is charged
    // for it is taken before the caller measures), to run with Run.
    SCRIPT* compiled(const std::string& body) {
        SCRIPT* s = OBJECT::CreateScript(rt->RootObject(), "w()");
        if (!s)
            return nullptr;
        s->body.assign_cstr(body.c_str());
        EXPECT_TRUE(s->CompileBody()) << body << ": " << rt->error_text.c_str();
        return s;
    }
    // Saves the project, loads the text into a fresh runtime state and
    // checks that the variable comes back with these values.
    void reload_keeps(const char* path, const char* name, const std::string& want) {
        std::string saved = project();
        rt->Reset();
        apply(saved);
        rt->CompileAll();  // names written after their readers, as a load does
        VARIABLE* v = variable(path, name);
        ASSERT_NE(v, nullptr);
        v->symbol.flags |= CHG_DIRTY;
        v->Evaluate();
        v->Publish();
        EXPECT_EQ(values(v), want);
    }
};

// Script writes at the first slot, at the last slot the block holds before it
// grows, just past it, at the last of the 256 and past the end (refused, as it
// always was); none of them changes what the budget is charged.
TEST_F(RuntimeValueBlocks, ScriptWritesAtEitherEndAndPastIt) {
    const std::string z7 = block_values("5", 1, 8, "7");
    struct Row {
        const char* what;
        std::string body;
        std::string want;
    } rows[] = {
        {"the first slot", "v[0] = 7;", "7"},
        {"the last slot held from the start", "v[7] = 7;", z7},
        {"the first slot past them", "v[8] = 7;", block_values("5", 1, 9, "7")},
        {"the last slot", "v[255] = 7;", block_values("5", 1, 256, "7")},
        {"past the last slot: refused", "v[256] = 7;", "5"},
        {"far past it: refused", "v[100000] = 7;", "5"},
        {"an array cut at the last slot", "v[250] = {1, 2, 3, 4, 5, 6, 7, 8};",
         block_values("5", 1, 250, "0") + ",1,2,3,4,5,6"},
        {"a compound assignment past the held slots", "v[30] += 2;", block_values("5", 1, 31, "2")},
        {"a postfix increment past them", "v[20]++;", block_values("5", 1, 21, "1")},
        {"a whole array of 20", "v = {" + block_numbers(1, 20) + "};", block_numbers(1, 20)},
        {"a text past them", "v[9] = 'far';", block_values("5", 1, 10, "far")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        rt->Reset();
        apply("<VARIABLE name=\"v=\" value=\"5\"/>");
        SCRIPT* s = compiled(r.body);
        ASSERT_NE(s, nullptr);
        uint32_t used = rt->budget.used;
        s->Run(nullptr, nullptr, 0);
        VARIABLE* v = variable("", "v");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(values(v), r.want);
        EXPECT_EQ(rt->budget.used, used);
        runtime_delete(s);
        reload_keeps("", "v", r.want);
    }
}

// Every path that writes a variable's slots takes it past the slots its block
// holds at first: the file's values, a script, the Object library, the
// evaluation of an expression, OSC input and a resize. What they wrote reads
// back, survives a save and a load, and the budget's count does not move.
TEST_F(RuntimeValueBlocks, EveryWritePathGrowsTheBlock) {
    const std::string twenty = block_numbers(1, 20);
    struct Row {
        const char* what;
        const char* name;  // the variable written, on the object "k"
        std::function<void(RuntimeValueBlocks&)> write;
        std::string want;
    } rows[] = {
        {"the file's values", "v",
         [&](RuntimeValueBlocks& t) {
             t.apply(
                 "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\">"
                 "<VARIABLE name=\"v=\" value=\"" +
                 twenty + "\"/></WINDOW></WINDOW>");
         },
         twenty},
        {"a script's assignment", "v", [](RuntimeValueBlocks& t) { t.script("", "w")->Run(nullptr, nullptr, 0); },
         twenty},
        {"setexpression", "v",
         [](RuntimeValueBlocks& t) {
             SCRIPT* s = t.script("", "w");
             s->body.assign_cstr(("src = {" + block_numbers(1, 20) + "}; setexpression(k, 'v', src);").c_str());
             ASSERT_TRUE(s->CompileBody());
             // Measured again: the new code is charged too.
             uint32_t used = t.rt->budget.used;
             s->Run(nullptr, nullptr, 0);
             EXPECT_EQ(t.rt->budget.used, used);
         },
         twenty},
        {"an expression's evaluation", "e",
         [](RuntimeValueBlocks& t) {
             t.script("", "w")->Run(nullptr, nullptr, 0);
             VARIABLE* e = t.variable("k", "e");
             e->symbol.flags |= CHG_DIRTY;
             e->Evaluate();
             e->Publish();
         },
         block_numbers(2, 20)},
        {"OSC input", "v",
         [&](RuntimeValueBlocks& t) {
             ScriptValue in[20];
             for (int i = 0; i < 20; i++)
                 in[i].SetInt(i + 1);
             EXPECT_TRUE(t.variable("k", "v")->SetValues(-1, in, 20, 0));
         },
         twenty},
        {"a resize", "v", [](RuntimeValueBlocks& t) { EXPECT_EQ(t.variable("k", "v")->SetSize(20), 20); },
         block_values("5", 1, 20, "0")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        rt->Reset();
        apply(
            "<VARIABLE name=\"src=\" value=\"1\"/>"
            "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\">"
            "<VARIABLE name=\"v=\" value=\"5\"/><VARIABLE name=\"e=src+1\"/></WINDOW></WINDOW>");
        SCRIPT* s = compiled("src = {" + twenty + "}; k.v = src;");
        ASSERT_NE(s, nullptr);
        VARIABLE* v = variable("k", r.name);
        ASSERT_NE(v, nullptr);
        ASSERT_LT(v->Capacity(), 20);  // the block does not hold them yet
        uint32_t used = rt->budget.used;
        r.write(*this);
        EXPECT_EQ(values(v), r.want);
        EXPECT_GE(v->Capacity(), 20);
        if (std::string(r.what) != "setexpression") {
            EXPECT_EQ(rt->budget.used, used);
        }
        runtime_delete(script("", "w"));
        reload_keeps("k", r.name, r.want);
    }
}

// A variable that grows a little at a time passes through every doubling of
// the slots its block holds, with its two halves apart when it moves: an
// expression's new results wait in one half, unpublished, while a script's
// write past them grows the block; publishing then copies them over the
// other half beside the script's value. The budget's count does not move, and
// a save and a load bring the last values back.
TEST_F(RuntimeValueBlocks, GrowingByStepsKeepsBothHalves) {
    apply("<VARIABLE name=\"src=\" value=\"1\"/><VARIABLE name=\"e=src*2\"/>");
    VARIABLE* e = variable("", "e");
    ASSERT_NE(e, nullptr);
    std::string doubled;
    for (int n : {2, 4, 5, 8, 9, 16, 17, 32, 33, 64, 65, 128, 129, 255}) {
        SCOPED_TRACE(n);
        doubled.clear();
        for (int i = 1; i <= n; i++)
            doubled += (i > 1 ? "," : "") + std::to_string(2 * i);
        uint32_t used = rt->budget.used;
        SCRIPT* s = compiled("src = {" + block_numbers(1, n) + "};");
        ASSERT_NE(s, nullptr);
        s->Run(nullptr, nullptr, 0);
        runtime_delete(s);
        e->symbol.flags |= CHG_DIRTY;
        e->Evaluate();
        EXPECT_GE(e->Capacity(), n);

        s = compiled("e[" + std::to_string(n) + "] = 7;");
        ASSERT_NE(s, nullptr);
        s->Run(nullptr, nullptr, 0);
        runtime_delete(s);
        EXPECT_GT(e->Capacity(), n);
        e->flags |= VARF_CHANGED;
        e->Publish();
        EXPECT_EQ(values(e), doubled + ",7");
        EXPECT_EQ(rt->budget.used, used);
    }
    reload_keeps("", "e", doubled);
}

// The budget is charged for a user variable's whole block from the start:
// one that holds a value and one that holds 256 cost the same, growing costs
// nothing more, deleting either gives the same back, and a variable is
// refused unless the whole block fits.
TEST_F(RuntimeValueBlocks, TheBudgetCountsTheWholeBlock) {
    uint32_t before = rt->budget.used;
    apply("<VARIABLE name=\"one=\" value=\"5\"/>");
    uint32_t one = rt->budget.used - before;
    apply("<VARIABLE name=\"all=\" value=\"" + block_numbers(1, 256) + "\"/>");
    uint32_t all = rt->budget.used - before - one;
    EXPECT_EQ(one, all);
    EXPECT_GE(one, uint32_t(sizeof(VARIABLE)) + kBlockBytes);
    EXPECT_EQ(values(variable("", "all")), block_numbers(1, 256));

    SCRIPT* s = compiled("one[255] = 1;");
    ASSERT_NE(s, nullptr);
    uint32_t used = rt->budget.used;
    s->Run(nullptr, nullptr, 0);
    EXPECT_EQ(variable("", "one")->Size(), 256);
    EXPECT_EQ(rt->budget.used, used);
    runtime_delete(s);

    used = rt->budget.used;
    apply("<DELETE><VARIABLE name=\"one\"/><VARIABLE name=\"all\"/></DELETE>", nullptr);
    EXPECT_EQ(variable("", "one"), nullptr);
    EXPECT_EQ(rt->budget.used, used - one - all);

    // Room for all but one byte of a variable: refused, nothing left behind.
    uint32_t limit = rt->budget.limit;
    used = rt->budget.used;
    rt->budget.limit = used + one - 1;
    apply("<VARIABLE name=\"late=\" value=\"5\"/>");
    EXPECT_EQ(variable("", "late"), nullptr);
    EXPECT_EQ(rt->budget.used, used);
    rt->budget.limit = used + one;
    apply("<VARIABLE name=\"late=\" value=\"5\"/>");
    EXPECT_NE(variable("", "late"), nullptr);
    EXPECT_EQ(rt->budget.used, used + one);
    rt->budget.limit = limit;
}

}  // namespace
