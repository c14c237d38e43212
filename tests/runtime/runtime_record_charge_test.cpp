// What a project costs the runtime's budget. Variables and scripts keep
// their long texts and big tables at the size used, but the budget charges
// them what the records cost when they held those in place, so that a
// project that fits one runtime fits every other: the same bytes for each
// item, the same refusals at the same limits, and everything given back. The
// figures are those of a 64-bit build.

#include <gtest/gtest.h>

#include <string>

#include "runtime_fixture.h"

namespace {

constexpr bool kLp64 = sizeof(void*) == 8;

// A user variable: its record and its block of 2 x 256 script values.
constexpr uint32_t kUserVariableBytes = 2256 + 2 * 256 * 24;
constexpr uint32_t kScriptBytes = 12896;
// The test kind: its record (two variables inside), then the value blocks
// of those variables.
constexpr uint32_t kTestKindRecordBytes = 6208;
constexpr uint32_t kTestKindBytes = kTestKindRecordBytes + 2 * 2 * 4;

const char* const kPage = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\" width=\"640\" height=\"480\"></WINDOW>";

std::string long_text(const char* unit, int count) {
    std::string out;
    for (int i = 0; i < count; i++)
        out += unit;
    return out;
}

// Two controls with variables of every size of MIDI mapping (none, one
// message, a SysEx with extra bytes, a range of notes over many values),
// long and short expressions, scripts with long bodies and triggers of one
// and of many values, and project-level items.
std::string project_text() {
    std::string t = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\" width=\"640\" height=\"480\">";
    for (int k = 0; k < 2; k++) {
        std::string n = std::to_string(k);
        t += "<WINDOW class=\"TESTKIND\" text=\"K" + n + "\" x=\"" + std::to_string(60 * k) +
             "\" width=\"50\" height=\"200\" midi_target=\"0\">";
        t += "<VARIABLE name=\"a=\" value=\"0.5\" send=\"17\" midi_message=\"0xB0,0xB0,7,7\" midi_target=\"0\"/>";
        t += "<VARIABLE name=\"b=a*2+" + long_text("a*0+", 50) + "0\" send=\"1\"/>";
        t += "<VARIABLE name=\"sx=\" value=\"1\" send=\"17\" midi_message=\"0xF0,0xF0,0,0,67,16,1,2,3,4\" "
             "midi_target=\"0\"/>";
        t += "<VARIABLE name=\"many=\" value=\"1,2,3,4,5,6,7,8\" send=\"1\" midi_message=\"0x90,0x91,60,63\" "
             "midi_target=\"0\"/>";
        t += "<SCRIPT name=\"s()\" script=\"" + long_text("many[0] = many[0] + 1; ", 120) +
             "\" trigger_script=\"a\" trigger_type=\"0\" trigger=\"1\" flag=\"1\"/>";
        t += "<SCRIPT name=\"m()\" script=\"b = 1;\" trigger_script=\"many\" trigger_type=\"0\" trigger=\"1\" "
             "flag=\"1\"/>";
        t += "<SCRIPT name=\"n(MIDI_ARGS)\" script=\"a = 0;\" trigger_type=\"3\" midi_message=\"0x90,0x90,10,20\" "
             "midi_target=\"0\" flag=\"1\"/>";
        t += "</WINDOW>";
    }
    t += "</WINDOW>";
    t += "<VARIABLE name=\"p=K0.a+K1.a\" send=\"1\"/>";
    t += "<SCRIPT name=\"f()\" script=\"p = p;\" trigger_type=\"1\" flag=\"1\"/>";
    return t;
}

}  // namespace

// Each kind of record alone: refused one byte short of its record's cost,
// costing what it did in all, taken at exactly that, and given back whole.
TEST_F(RuntimeTest, EachRecordCostsWhatItDidInPlace) {
    if (!kLp64)
        GTEST_SKIP() << "the figures are a 64-bit build's";
    struct Case {
        const char* what;
        std::string text;
        const char* find;  // the item or object that the text makes
        uint32_t record;   // what the record alone costs
        uint32_t bytes;    // and everything the item makes
    };
    const Case cases[] = {
        {"short variable", "<VARIABLE name=\"v=\" value=\"1\"/>", "v", kUserVariableBytes, kUserVariableBytes},
        {"long variable",
         "<VARIABLE name=\"v=" + long_text("1+", 200) + "1\" midi_message=\"0xF0,0xF0,0,0," + long_text("5,", 40) +
             "5\"/>",
         "v", kUserVariableBytes, kUserVariableBytes},
        {"short script", "<SCRIPT name=\"s()\" script=\"x = 1;\"/>", "s", kScriptBytes, kScriptBytes},
        {"long script",
         "<SCRIPT name=\"s()\" script=\"" + long_text("x = x + 1; ", 500) + "\" trigger_script=\"" +
             long_text("1,", 100) + "1\" trigger_type=\"0\"/>",
         "s", kScriptBytes, kScriptBytes},
        {"control", "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\"/></WINDOW>", "k",
         kTestKindRecordBytes, kTestKindBytes},
    };
    auto present = [&](const Case& c) {
        if (std::string(c.find) == "k")
            return object("k") != nullptr;
        return variable("", c.find) != nullptr || script("", c.find) != nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rt->Reset();
        apply(kPage);
        const uint32_t before = rt->budget.used;
        const uint32_t limit = rt->budget.limit;

        rt->budget.limit = before + c.record - 1;
        apply(c.text);
        EXPECT_FALSE(present(c));
        EXPECT_EQ(rt->budget.used, before);

        rt->budget.limit = limit;
        apply(c.text);
        EXPECT_TRUE(present(c));
        EXPECT_EQ(rt->budget.used - before, c.bytes);
        rt->Reset();
        apply(kPage);
        EXPECT_EQ(rt->budget.used, before);

        rt->budget.limit = before + c.bytes;
        apply(c.text);
        EXPECT_TRUE(present(c));
        EXPECT_EQ(rt->budget.used, rt->budget.limit);
        rt->budget.limit = limit;
    }
}

// A whole project, run for a few frames (trigger values and the MIDI
// output's last-sent tables in use), costs what it did, and a reset gives
// every byte back.
TEST_F(RuntimeTest, AProjectCostsWhatItDidInPlace) {
    if (!kLp64)
        GTEST_SKIP() << "the figures are a 64-bit build's";
    const uint32_t empty = rt->budget.used;
    apply(project_text());
    rt->NotifyAllItems();
    rt->CompileAll();
    rt->BindAliases();
    rt->RunOnLoadScripts();
    for (int frame = 0; frame < 3; frame++)
        rt->Tick();
    EXPECT_EQ(rt->budget.used - empty, 235976u);
    rt->Reset();
    EXPECT_EQ(rt->budget.used, empty);
}
