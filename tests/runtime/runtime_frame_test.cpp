// The frame evaluates only the expressions whose inputs changed (and those
// that read always-changing inputs such as time and frame). Differential:
// two copies of one dataflow run side by side in one runtime, one as the
// frame leaves it, the other with every expression forced to evaluate on
// every frame; after every frame both hold the same values.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/net/socket.h"
#include "foundation/os/threads.h"
#include "runtime_fixture.h"
#include "support/osc_codec.h"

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

// After a frame a variable holds what its last writer wrote that frame: its
// expression's new values, a script's assignment, or both in turn (the
// expression first, then the onFrame script), at the size last written.
TEST_F(RuntimeFrame, PublishedValuesAreWhatTheFrameWroteLast) {
    struct Case {
        const char* items;  // beside the input a=, 0.25 until it becomes 1
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"<VARIABLE name=\"v=a * 2\"/>", "0.5", "2"},
        {"<VARIABLE name=\"v=\" value=\"1,2,3\"/>"
         "<SCRIPT name=\"s\" script=\"v[1] = a;\" trigger_type=\"1\" flag=\"1\"/>",
         "1,0.25,3", "1,1,3"},
        {"<VARIABLE name=\"v={a, a * 3}\"/>"
         "<SCRIPT name=\"s\" script=\"if (a > 0.9) v[0] = 7;\" trigger_type=\"1\" flag=\"1\"/>",
         "0.25,0.75", "7,3"},
        {"<VARIABLE name=\"v=a > 0.5 ? 4 : {1, 2, 3}\"/>", "1,2,3", "4"},
        {"<VARIABLE name=\"v=a > 0.5 ? {5, 6} : a\"/>"
         "<SCRIPT name=\"s\" script=\"v[2] = 9;\" trigger_type=\"1\" flag=\"1\"/>",
         "0.25,0,9", "5,6,9"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "O" + std::to_string(n++);
        apply("<WINDOW class=\"ZARNINTERFACE\" text=\"P" + name + "\"><WINDOW class=\"TESTKIND\" text=\"" + name +
              "\"><VARIABLE name=\"a=\" value=\"0.25\"/>" + c.items + "</WINDOW></WINDOW>");
        VARIABLE* a = variable(name.c_str(), "a");
        VARIABLE* v = variable(name.c_str(), "v");
        ASSERT_NE(a, nullptr) << c.items;
        ASSERT_NE(v, nullptr) << c.items;
        for (int frame = 0; frame < 3; frame++) {
            clock.advance_ms(16);
            rt->Tick();
        }
        EXPECT_EQ(values(v), c.before) << c.items;
        ScriptValue one;
        one.SetFloat(1.0f);
        a->SetValues(0, &one, 1, 1);
        for (int frame = 0; frame < 3; frame++) {
            clock.advance_ms(16);
            rt->Tick();
            if (frame > 0) {
                EXPECT_EQ(values(v), c.after) << c.items << ", frame " << frame;
            }
        }
    }
}

// The frame's check of onFrame scripts, in either walk: a disabled script
// does not run, a noted trigger's bits are turned (input to dirty, dirty
// cleared) while the script still runs, and the runtime's script stamp is
// cleared after the check.
TEST_F(RuntimeFrame, OnFrameScriptsCheckedInTheWalkLeaveWhatTheirTriggerCheckLeaves) {
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"T\">"
        "<VARIABLE name=\"n=\" value=\"0\"/><VARIABLE name=\"m=\" value=\"0\"/>"
        "<SCRIPT name=\"on\" script=\"n = n + 1;\" trigger_type=\"1\"/>"
        "<SCRIPT name=\"off\" script=\"m = m + 1;\" trigger_type=\"1\" flag=\"0\"/>"
        "</WINDOW></WINDOW>");
    SCRIPT* on = script("T", "on");
    SCRIPT* off = script("T", "off");
    VARIABLE* n = variable("T", "n");
    VARIABLE* m = variable("T", "m");
    ASSERT_TRUE(on && off && n && m);
    auto frames = [&](int count) {
        for (int i = 0; i < count; i++) {
            clock.advance_ms(16);
            rt->Tick();
        }
    };
    // How many times each script ran since `at`.
    auto since = [&](VARIABLE* v, float at) { return std::stof(values(v)) - at; };
    for (bool full : {false, true}) {
        rt->frame_full_walk = full;
        on->flag |= SCRIPTF_ENABLED;
        off->flag &= uint8_t(~SCRIPTF_ENABLED);
        frames(1);
        const float n0 = std::stof(values(n)), m0 = std::stof(values(m));
        frames(2);
        EXPECT_EQ(since(n, n0), 2.0f) << full;
        EXPECT_EQ(since(m, m0), 0.0f) << full;
        // A noted trigger: its bits turn one step a frame; the script runs.
        on->FlagTrigger(CHG_INPUT);
        frames(1);
        EXPECT_EQ(on->trigger_symbol.flags & (CHG_INPUT | CHG_DIRTY), uint32_t(CHG_DIRTY)) << full;
        EXPECT_TRUE(on->trigger_flagged) << full;
        frames(1);
        EXPECT_EQ(on->trigger_symbol.flags & (CHG_INPUT | CHG_DIRTY), 0u) << full;
        EXPECT_FALSE(on->trigger_flagged) << full;
        EXPECT_EQ(since(n, n0), 4.0f) << full;
        // Enabled and disabled the other way round.
        on->flag &= uint8_t(~SCRIPTF_ENABLED);
        off->flag |= SCRIPTF_ENABLED;
        frames(2);
        EXPECT_EQ(since(n, n0), 4.0f) << full;
        EXPECT_EQ(since(m, m0), 2.0f) << full;
        // Both enabled, nothing noted: the stamp a clock's check would leave
        // is cleared as after any check.
        on->flag |= SCRIPTF_ENABLED;
        rt->script_stamp = 77;
        frames(1);
        EXPECT_EQ(rt->script_stamp, 0) << full;
        EXPECT_EQ(since(n, n0), 5.0f) << full;
        EXPECT_EQ(since(m, m0), 3.0f) << full;
    }
    rt->frame_full_walk = false;
}

}  // namespace

// Differential: the Tick visits only the variables and scripts marked with
// work; the full walk visits every one. A table of projects runs the same
// inputs (values set as OSC and MIDI input set them, controls' values, OSC
// and MIDI messages, edits) through both walks; every frame's MIDI, OSC,
// values and change bits must be the same.
namespace runtime_frame_walks {

constexpr uint32_t kLoopback = 0x7F000001;

// Objects O0..On-1: a (input, MIDI out on target i % 2, MIDI in on target
// 0), b (another object's a, a note), c (a + b + the control's x), d (four
// values an onFrame script writes), hits (an onExpression script's count).
std::string dataflow(int n) {
    std::string text = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">";
    char buf[1024];
    for (int i = 0; i < n; i++) {
        std::snprintf(
            buf, sizeof buf,
            "<WINDOW class=\"TESTKIND\" text=\"O%d\">"
            "<VARIABLE name=\"a=\" value=\"0.5\" send=\"17\" midi_target=\"%d\" "
            "midi_message=\"0xB0,0xB0,%d,%d\" midi_scale=\"0,16383\"/>"
            "<VARIABLE name=\"b=O%d.a*2\" send=\"1\" midi_target=\"%d\" midi_message=\"0x90,0x90,%d,%d\"/>"
            "<VARIABLE name=\"c=a+b+x\" send=\"1\" midi_target=\"1\" midi_message=\"0xB1,0xB1,%d,%d\"/>"
            "<VARIABLE name=\"d=\" value=\"1,2,3,4\"/>"
            "<VARIABLE name=\"hits=\" value=\"0\" send=\"1\" midi_target=\"0\" "
            "midi_message=\"0xB2,0xB2,%d,%d\"/>"
            "<SCRIPT name=\"s\" script=\"d[0] = c; d[3] = d[3] + 1; if (c > 2.5) oscout(0, '/hi', {%d, c});\" "
            "trigger_type=\"1\"/>"
            "<SCRIPT name=\"up\" script=\"hits = hits + 1;\" trigger_script=\"c > 1.5\" trigger_type=\"0\" "
            "trigger=\"2\"/>"
            "</WINDOW>",
            i, i % 2, i, i, (i * 7 + 3) % n, i % 2, i, i, i, i, i, i, i);
        text += buf;
    }
    return text + "</WINDOW>";
}

// Writes ahead of and behind the walk: B's onFrame script writes A (walked
// before it), C (after it) and its own variables before and after one
// another; A and C derive from what it wrote; B reads time.
const char* kOrder =
    "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">"
    "<WINDOW class=\"TESTKIND\" text=\"A\"><VARIABLE name=\"v=\" value=\"0\"/>"
    "<VARIABLE name=\"w=v*2+C.w\" send=\"1\" midi_target=\"0\" midi_message=\"0xB0,0xB0,1,1\" "
    "midi_scale=\"0,16383\"/></WINDOW>"
    "<WINDOW class=\"TESTKIND\" text=\"B\"><VARIABLE name=\"first=\" value=\"0\"/>"
    "<VARIABLE name=\"t=time*0+x\" send=\"1\" midi_target=\"1\" midi_message=\"0xB0,0xB0,2,2\"/>"
    "<VARIABLE name=\"second=first+A.w\" send=\"1\" midi_target=\"0\" midi_message=\"0xB0,0xB0,3,3\" "
    "midi_scale=\"0,16383\"/>"
    "<SCRIPT name=\"go\" script=\"A.v = A.v + 0.25; C.v = C.v + 0.5; first = second + 1; "
    "if (A.v > 3) A.v = 0; if (C.v > 2) C.v = 0; if (first > 40) first = 0;\" trigger_type=\"1\"/></WINDOW>"
    "<WINDOW class=\"TESTKIND\" text=\"C\"><VARIABLE name=\"v=\" value=\"0\"/>"
    "<VARIABLE name=\"w=v*3\" send=\"1\" midi_target=\"1\" midi_message=\"0xB0,0xB0,4,4\" "
    "midi_scale=\"0,16383\"/></WINDOW>"
    "</WINDOW>";

// Objects that send every frame, on one port, in the walk's order; the
// tree input adds, renames (which moves an object among its siblings) and
// deletes them while it runs.
std::string counter(const char* name, int number) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "<WINDOW class=\"TESTKIND\" text=\"%s\"><VARIABLE name=\"n=\" value=\"%d\" send=\"1\" "
                  "midi_target=\"0\" midi_message=\"0xB0,0xB0,%d,%d\"/>"
                  "<SCRIPT name=\"s\" script=\"n = (n + 1) %% 100;\" trigger_type=\"1\"/></WINDOW>",
                  name, number, number, number);
    return buf;
}

std::string counters() {
    return "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">" + counter("K", 1) + counter("M", 2) + counter("Q", 3) +
           "</WINDOW><WINDOW class=\"ZARNINTERFACE\" text=\"R\">" + counter("S", 4) + "</WINDOW>";
}

struct Inputs;
using Input = void (*)(Inputs& r, int frame, std::mt19937& rng);

struct Case {
    const char* name;
    std::string project;
    Input input;
    std::vector<std::string> seen;  // what some frame must show (the run did something)
};

class FrameWalks : public RuntimeTest {
public:
    void SetUp() override {
        RuntimeTest::SetUp();
        rt->link.udp_port = 0;  // side by side with other suites
        ASSERT_TRUE(rt->Disconnect());
        peer = os_socket_create(OS_SOCKET_UDP, 0, 0);
        ASSERT_TRUE(os_socket_bind_address(peer, kLoopback, 0));
        for (int i = 0; i < 2; i++) {
            out[i] = MIDI.Open(PORT_SOURCE, ("Korvo Out " + std::to_string(i)).c_str());
            ASSERT_NE(out[i], nullptr);
        }
        in = MIDI.Open(PORT_DESTINATION, "Korvo In 0");
        ASSERT_NE(in, nullptr);
    }
    void TearDown() override {
        for (void* p : out)
            MIDI.Close(p);
        MIDI.Close(in);
        os_socket_close(peer);
        RuntimeTest::TearDown();
    }
    // Every frame of one run: its MIDI and OSC output, then every variable's
    // values and change bits.
    // With `plain`, every run of the frame takes the engine's plain code
    // through Run, the reference of the entry a frame takes (RunDue).
    std::vector<std::string> trace(const Case& c, bool full, bool plain = false);

    OS_SOCKET* peer = nullptr;
    void* out[2] = {};
    void* in = nullptr;
};

struct Inputs {
    FrameWalks& t;
    void set(const char* object, const char* name, float f) {
        VARIABLE* v = t.variable(object, name);
        ASSERT_NE(v, nullptr) << object << "." << name;
        ScriptValue value;
        value.SetFloat(f);
        v->SetValues(0, &value, 1, 1);
    }
    void osc(const std::string& address, float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Bytes m = Osc().s(address).s(",f").i(int32_t(bits)).bytes();
        t.rt->ReadPacket(m.data(), int(m.size()));
    }
    void midi(Bytes b) { MIDI.Send(t.in, b.data(), int(b.size()), 0); }
    void apply(const std::string& text) { t.apply(text); }
};

int collect(OBJECT* o, intptr_t user) {
    std::string& s = *reinterpret_cast<std::string*>(user);
    char buf[64];
    for (VARIABLE* v = o->variables.first; v; v = v->next) {
        std::snprintf(buf, sizeof buf, " %x/%x=", v->flags & VARF_CHANGED, v->symbol.flags & 0x9F0u);
        s += std::string(o->Name()) + "." + v->name.c_str() + buf;
        for (int i = 0; i < v->Size() && v->storage; i++) {
            ScriptValue x;
            if (v->ValueStorage())
                x.Assign(v->ValuesA()[i]);
            else
                x.SetFloat(v->FloatsA()[i]);
            std::snprintf(buf, sizeof buf, "%s%.9g", i ? "," : "", double(x.AsFloat()));
            s += buf;
        }
        s += "\n";
    }
    return 1;
}

std::vector<std::string> FrameWalks::trace(const Case& c, bool full, bool plain) {
    rt->Reset();
    rt->frame_full_walk = full;
    rt->use_fast_code = !plain;
    // Room for the large case (the default holds fewer of its objects).
    rt->budget.limit = 4 * kRuntimeDefaultBudget;
    rt->LoadProjectText(
        ("<OSC target=\"0\" ip=\"127.0.0.1\" port=\"" + std::to_string(os_socket_local_port(peer)) + "\"/>" + c.project)
            .c_str());
    time_set_origin(1.0f);
    rt->time_value.SetFloat(1.0f);
    std::mt19937 rng(41);
    Inputs run{*this};
    std::vector<std::string> frames;
    for (int frame = 0; frame < 60; frame++) {
        c.input(run, frame, rng);
        clock.advance_ms(16);
        rt->Tick();
        std::string s;
        for (int i = 0; i < 2; i++)
            for (const Bytes& m : drain_midi(out[i])) {
                s += "midi " + std::to_string(i);
                for (uint8_t b : m)
                    s += " " + std::to_string(b);
                s += "\n";
            }
        uint8_t packet[1500];
        for (int n; (n = os_socket_receive_from(peer, nullptr, nullptr, packet, sizeof packet)) > 0;)
            s += "osc " + std::string(reinterpret_cast<char*>(packet), size_t(n)) + "\n";
        for_each_window(rt->RootObject(), collect, reinterpret_cast<intptr_t>(&s));
        s += "budget " + std::to_string(rt->budget.used) + " refused " + std::to_string(rt->budget.refusals) + "\n";
        frames.push_back(s);
    }
    return frames;
}

void dataflow_input(Inputs& r, int frame, std::mt19937& rng) {
    int changes = int(rng() % 4);
    for (int i = 0; i < changes; i++) {
        std::string object = "O" + std::to_string(rng() % 8);
        float f = float(rng() % 9) / 8.0f;
        switch (rng() % 4) {
            case 0: r.set(object.c_str(), "a", f); break;
            case 1: r.set(object.c_str(), "x", f); break;
            case 2: r.osc("/" + object + "/a", f); break;
            default: r.midi({0xB0, uint8_t(rng() % 8), uint8_t(rng() % 128)}); break;
        }
    }
    // Edits while it runs: a project variable reading an object, its
    // expression and mapping changed, a project script writing an object.
    if (frame == 10)
        r.apply("<VARIABLE name=\"g=O1.c+O2.a\" send=\"1\" midi_target=\"0\" midi_message=\"0xB3,0xB3,9,9\"/>");
    if (frame == 20)
        r.apply("<VARIABLE name=\"g=O3.c*2\"/>");
    if (frame == 25)
        r.apply("<VARIABLE name=\"g\" midi_target=\"1\"/>");
    if (frame == 30)
        r.apply("<SCRIPT name=\"poke\" script=\"O2.a = (O2.a + 0.125) % 1;\" trigger_type=\"1\"/>");
    if (frame == 40)
        r.apply("<SCRIPT name=\"poke\" trigger_type=\"4\"/>");
}

void order_input(Inputs& r, int frame, std::mt19937& rng) {
    if (frame % 7 == 3)
        r.set("B", "x", float(rng() % 5) / 4.0f);
    if (frame % 11 == 5)
        r.set("C", "v", 0.0f);
}

void expressions_input(Inputs& r, int, std::mt19937& rng) {
    const char* names[] = {"a", "x", "u"};
    for (int i = int(rng() % 3); i > 0; i--) {
        const char* name = names[rng() % 3];
        r.set("SrcI", name, float(rng() % 9) / 8.0f * (name[0] == 'u' ? 5.0f : 1.0f));
    }
}

void tree_input(Inputs& r, int frame, std::mt19937&) {
    const std::string page = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">";
    if (frame == 10)
        r.apply(page + counter("A", 5) + "</WINDOW>");
    if (frame == 20)
        r.apply(page + "<RENAME text=\"B\"><WINDOW class=\"TESTKIND\" text=\"Q\"/></RENAME></WINDOW>");
    if (frame == 30)
        r.apply(page + "<DELETE><WINDOW class=\"TESTKIND\" text=\"M\"/></DELETE></WINDOW>");
    if (frame == 40)
        r.apply("<DELETE><WINDOW class=\"ZARNINTERFACE\" text=\"R\"/></DELETE>" + page + counter("Z", 6) + "</WINDOW>");
}

// Scripts that end before their end, run when their trigger expression
// changes: on the step budget, on the text work a run may do, on the value
// stack's bound, each after writing what it wrote so far; an expression reads what they wrote, and a script
// sets an expression, which runs it from inside the script's run.
const char* kEnds =
    "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">"
    "<WINDOW class=\"TESTKIND\" text=\"E\"><VARIABLE name=\"n=\" value=\"0\"/>"
    "<VARIABLE name=\"t=\" value=\"0\"/><VARIABLE name=\"v=\" value=\"0\"/>"
    "<VARIABLE name=\"w=n % 128 + t + v\" send=\"1\" midi_target=\"0\" midi_message=\"0xB0,0xB0,7,7\" "
    "midi_scale=\"0,127\"/>"
    "<SCRIPT name=\"steps\" script=\"decl i = 0; while (1) { i++; n = i + x; }\" trigger_script=\"x\" "
    "trigger_type=\"0\" trigger=\"1\"/>"
    "<SCRIPT name=\"text\" script=\"decl s = 'abcdefgh'; t = t + 1; while (1) s = s + s;\" trigger_script=\"x\" "
    "trigger_type=\"0\" trigger=\"1\"/>"
    "<SCRIPT name=\"stack\" script=\"decl a = wrap({1}, 256), b = a, c = a; while (1) { decl d = a; v = d; }\" "
    "trigger_script=\"x\" trigger_type=\"0\" trigger=\"1\"/></WINDOW>"
    "<WINDOW class=\"TESTKIND\" text=\"F\"><VARIABLE name=\"k=\" value=\"0\" send=\"1\" midi_target=\"1\" "
    "midi_message=\"0xB0,0xB0,8,8\"/>"
    "<VARIABLE name=\"m=\" value=\"0\" send=\"1\" midi_target=\"1\" midi_message=\"0xB0,0xB0,9,9\"/>"
    "<SCRIPT name=\"count\" script=\"k = (k + 1) % 100; setexpression(getobject(), 'm', 'k % 50 * 2');\" "
    "trigger_type=\"1\"/></WINDOW>"
    "</WINDOW>";

void ends_input(Inputs& r, int frame, std::mt19937&) {
    if (frame % 5 == 2)
        r.set("E", "x", float(frame % 3) / 2.0f);
}

// The frame's entry into its due scripts and expressions (RunDue, fast
// code) sends and holds what the engine's plain path through Run does,
// budget and refusals included, whichever walk visits them.
TEST_F(FrameWalks, DueRunsSendAndHoldWhatThePlainRunsDo) {
    const Case cases[] = {
        {"dataflow", dataflow(8), dataflow_input, {"midi 0 176", "midi 1 144", "osc "}},
        {"order", kOrder, order_input, {"midi 0 176 3", "midi 1 176 4"}},
        {"ends", kEnds, ends_input, {"midi 0 176 7", "midi 1 176 8", "midi 1 176 9"}},
    };
    for (const Case& c : cases) {
        // The scripts that run to their budget's end run in one walk only:
        // the walks' agreement is the test below.
        for (bool full : {false, true}) {
            if (full && c.input == ends_input)
                continue;
            std::vector<std::string> plain = trace(c, full, true);
            std::vector<std::string> due = trace(c, full, false);
            ASSERT_EQ(plain.size(), due.size());
            for (size_t f = 0; f < plain.size(); f++)
                ASSERT_EQ(due[f], plain[f]) << c.name << ", frame " << f << (full ? ", full walk" : "");
            EXPECT_NE(plain.front(), plain.back()) << c.name;
            for (const std::string& want : c.seen)
                EXPECT_TRUE(std::any_of(plain.begin(), plain.end(),
                                        [&](const std::string& f) { return f.find(want) != std::string::npos; }))
                    << c.name << ": no frame shows " << want;
        }
    }
    rt->use_fast_code = true;
}

TEST_F(FrameWalks, WorkListWalkSendsAndHoldsWhatTheFullWalkDoes) {
    const Case cases[] = {
        {"dataflow", dataflow(8), dataflow_input, {"midi 0 176", "midi 1 144", "midi 0 179", "midi 1 179", "osc "}},
        // Past the size where the walk asks much further ahead (following
        // each waiting variable's watchers and the symbols its code names
        // into other objects), with the same edits while it runs.
        {"large dataflow", dataflow(2100), dataflow_input, {"midi 0 176", "midi 1 144", "osc ", "O2099.d"}},
        {"order", kOrder, order_input, {"midi 0 176 3", "midi 1 176 4"}},
        {"expressions",
         "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">" + copy_of("I") + "</WINDOW>",
         expressions_input,
         {}},
        {"tree", counters(), tree_input, {"midi 0 176 5", "midi 0 176 6", "B.n"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> full = trace(c, true);
        std::vector<std::string> work = trace(c, false);
        ASSERT_EQ(full.size(), work.size());
        for (size_t f = 0; f < full.size(); f++)
            ASSERT_EQ(work[f], full[f]) << c.name << ", frame " << f;
        EXPECT_NE(full.front(), full.back()) << c.name;
        for (const std::string& want : c.seen)
            EXPECT_TRUE(std::any_of(full.begin(), full.end(),
                                    [&](const std::string& f) { return f.find(want) != std::string::npos; }))
                << c.name << ": no frame shows " << want;
    }
}

}  // namespace runtime_frame_walks
