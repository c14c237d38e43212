// The frame evaluates only the expressions whose inputs changed (and those
// that read always-changing inputs such as time and frame). Differential:
// two copies of one dataflow run side by side in one runtime, one as the
// frame leaves it, the other with every expression forced to evaluate on
// every frame; after every frame both hold the same values.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace {

struct Expression {
    const char* name;
    const char* text;  // %s: the copy's suffix
};

// Each kind of input an expression can have.
const Expression kExpressions[] = {
    {"k", "5"},                         // constant
    {"r", "Src%s.a * 2"},               // another object's variable
    {"t", "time + Src%s.a"},            // time, always changing
    {"f", "frame * 1000 + r"},          // frame, and a variable of its own object
    {"c", "Src%s.x * 10"},              // a control's value
    {"e", "Src%s.u + Src%s.a"},         // an unbounded control value and a variable
    {"h1", "r + c"},                    // chained ...
    {"h2", "h1 * 2 + k"},               // ... on a chain ...
    {"h3", "h2 - h1 + e"},              // ... on a chain
    {"early", "late + 1"},              // reads a later variable of its own object
    {"late", "Src%s.a > 0.5 ? r : 0"},  // a choice between inputs
    {"y1", "y2 + 1 > 6 ? 0 : y2 + 1"},  // a cycle ...
    {"y2", "y1"},                       // ... of two
    {"w", "Calc%s.h3 + Calc%s.y1"},     // its own object, by path
    {"n", "{Src%s.a, r, c}"},           // several values
};

std::string copy_of(const char* suffix) {
    char buf[256];
    std::string text = "<WINDOW class=\"TESTKIND\" text=\"Src" + std::string(suffix) +
                       "\"><VARIABLE name=\"a=\" value=\"0.25\"/></WINDOW>"
                       "<WINDOW class=\"TESTKIND\" text=\"Calc" +
                       suffix + "\">";
    for (const Expression& e : kExpressions) {
        std::snprintf(buf, sizeof buf, e.text, suffix, suffix);
        text += "<VARIABLE name=\"" + std::string(e.name) + "=" + buf + "\"/>";
    }
    return text + "</WINDOW>";
}

class RuntimeFrame : public RuntimeTest {};

TEST_F(RuntimeFrame, OnlyChangedInputsGiveTheValuesOfEvaluatingEverything) {
    apply("<WINDOW class=\"ZARNINTERFACE\" text=\"P\">" + copy_of("I") + copy_of("A") + "</WINDOW>");
    // Names that came later in the text (as after a project load).
    rt->CompileAll();
    std::vector<VARIABLE*> incremental, everything;
    for (const Expression& e : kExpressions) {
        incremental.push_back(variable("CalcI", e.name));
        everything.push_back(variable("CalcA", e.name));
        ASSERT_NE(incremental.back(), nullptr) << e.name;
        ASSERT_NE(everything.back(), nullptr) << e.name;
        ASSERT_EQ(everything.back()->symbol.body.state, SCS_COMPILED) << e.name << ": " << rt->error_text.c_str();
    }
    std::mt19937 rng(41);
    int rounds_with_work = 0;
    for (int round = 0; round < 40; round++) {
        // Some rounds change one input, some two or three, some none.
        int changes = int(rng() % 4);
        for (int i = 0; i < changes; i++) {
            const char* names[] = {"a", "x", "u"};
            const char* name = names[rng() % 3];
            ScriptValue v;
            v.SetFloat(float(rng() % 9) / 8.0f * (name[0] == 'u' ? 5.0f : 1.0f));
            for (const char* copy : {"SrcI", "SrcA"}) {
                VARIABLE* input = variable(copy, name);
                ASSERT_NE(input, nullptr);
                input->SetValues(0, &v, 1, 1);
            }
        }
        // A variable's watchers see its change from the next frame on (a
        // control's in the same frame), one frame per link of a chain: the
        // copies are compared once every chain has carried the change.
        for (int frame = 0; frame < 8; frame++) {
            for (VARIABLE* v : everything)
                v->symbol.flags |= CHG_DIRTY;
            clock.advance_ms(7 + frame);
            rt->Tick();
        }
        for (size_t i = 0; i < everything.size(); i++)
            ASSERT_EQ(values(incremental[i]), values(everything[i]))
                << "round " << round << ", " << kExpressions[i].name << " = " << kExpressions[i].text;
        rounds_with_work += changes > 0;
    }
    EXPECT_GT(rounds_with_work, 20);
    // Settled with no input changing, the incremental copy runs only what
    // reads time or frame.
    for (int frame = 0; frame < 8; frame++) {
        clock.advance_ms(16);
        rt->Tick();
    }
    for (VARIABLE* v : incremental) {
        bool always = std::string(v->symbol.Name()) == "t" || std::string(v->symbol.Name()) == "f";
        EXPECT_EQ((v->symbol.flags & SYMF_VOLATILE) != 0, always) << v->symbol.Name();
    }
}

}  // namespace
