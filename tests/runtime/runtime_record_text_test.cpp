// The texts and tables that variables and scripts hold at the size used
// behave as the fixed ones they replace: a RecordText<N> takes and cuts text
// exactly as a cstring<N> does under every writer, and a script's trigger
// values keep what earlier tests left in the elements a later one reaches.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/record_text.h"
#include "runtime_fixture.h"

namespace {

struct TextStep {
    const char* what;
    std::function<void(string&)> run;
};

template <int N>
void writes_as_cstring_does() {
    SCOPED_TRACE(N);
    const std::string longer(static_cast<size_t>(N + 50), 'x');
    const std::string near(static_cast<size_t>(N - 3), 'n');
    const std::string src = "0123456789" + longer;
    const TextStep steps[] = {
        {"assign short", [](string& s) { s.assign_cstr("abc"); }},
        {"assign past the end", [&](string& s) { s.assign_cstr(longer.c_str()); }},
        {"append when full", [](string& s) { s.append_cstr("0123456789"); }},
        {"assign short after long", [](string& s) { s.assign_cstr("de"); }},
        {"append up to the end", [&](string& s) { s.append_cstr(near.c_str()); }},
        {"append past the end", [](string& s) { s.append_cstr("ABCDEFGH"); }},
        {"clear", [](string& s) { s.clear(); }},
        {"append characters one by one",
         [](string& s) {
             for (int i = 0; i < N + 8; i++)
                 s.append_char(char('a' + i % 26));
         }},
        {"erase most", [](string& s) { s.erase(2, N); }},
        {"insert at the front", [&](string& s) { s.insert(0, longer.c_str()); }},
        {"format wide", [](string& s) { s.format("%0*d", N + 20, 7); }},
        {"append format", [&](string& s) { s.append_format("<%s>", near.c_str()); }},
        {"substring", [&](string& s) { s.assign_substring(mstring(src.c_str()), 3, N + 10); }},
        {"substring empty", [&](string& s) { s.assign_substring(mstring(src.c_str()), 0, 0); }},
        {"read a quoted token", [&](string& s) { s.read_token(("\"" + longer + "\" rest").c_str()); }},
        {"replace", [&](string& s) { s.replace_at(near.c_str(), "[inserted text]", 2, 1); }},
        {"clear to minimum", [](string& s) { s.clear_to_minimum(); }},
        {"assign from a string", [&](string& s) { s.assign(mstring(longer.c_str())); }},
        {"append a float", [](string& s) { s.append_float(1.25f); }},
    };
    cstring<N> fixed;
    RecordText<N> held;
    for (const TextStep& step : steps) {
        SCOPED_TRACE(step.what);
        step.run(fixed);
        step.run(held);
        ASSERT_EQ(held.length, fixed.length);
        ASSERT_STREQ(held.c_str(), fixed.c_str());
        ASSERT_LE(held.length, N - 1);
    }
    RecordText<N> copy(held);
    EXPECT_STREQ(copy.c_str(), fixed.c_str());
    copy = "short";
    EXPECT_STREQ(copy.c_str(), "short");
    EXPECT_FALSE(copy.OnHeap());
}

}  // namespace

TEST(RecordText, WritesAndCutsAsAFixedTextOfTheSameSize) {
    writes_as_cstring_does<8>();
    writes_as_cstring_does<68>();
    writes_as_cstring_does<256>();
    writes_as_cstring_does<4096>();
}

// A trigger whose value count grows compares its new elements with fresh
// values (a new element fires a change) and, when it shrinks and grows again,
// with what the earlier, longer result left there.
TEST_F(RuntimeTest, TriggerValuesKeepWhatEarlierTestsLeft) {
    apply(
        "<VARIABLE name=\"n=\" value=\"5\"/><VARIABLE name=\"runs=\" value=\"0\"/>"
        "<SCRIPT name=\"s()\" script=\"runs = runs + 1;\" trigger_script=\"n\" trigger_type=\"0\" "
        "trigger=\"1\" flag=\"1\"/>");
    rt->CompileAll();
    VARIABLE* runs = variable("", "runs");
    ASSERT_NE(runs, nullptr);
    struct Step {
        const char* n;
        const char* runs;
    };
    const Step steps[] = {
        {"5", "1"},        // against fresh values
        {"5,6,7", "2"},    // two new elements
        {"5", "2"},        // the first unchanged
        {"5,6,7", "2"},    // the same as the values left from before
        {"5,6,7,9", "3"},  // one new element
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.n);
        apply(std::string("<VARIABLE name=\"n=\" value=\"") + step.n + "\"/>");
        for (int frame = 0; frame < 3; frame++)
            rt->Tick();
        EXPECT_EQ(values(runs), step.runs);
    }
}
