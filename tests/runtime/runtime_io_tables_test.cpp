// Tables of the surface's wire formats: OSC dispatch, custom MIDI outputs,
// variable MIDI layouts, the link's framing, clocks and the IO functions.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/net/socket.h"
#include "ports/kbmouse.h"
#include "ports/midi.h"
#include "runtime/scope_value.h"
#include "runtime_fixture.h"
#include "support/fake_clock.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
using Bytes = std::vector<uint8_t>;

// A single Receive takes everything waiting, up to 1024 bytes, so several events come back joined
// in one block, as the keycomboout rows expect. Nothing waiting, or an error below zero, gives an
// empty vector.
Bytes drain_kbmouse(void* port) {
    uint8_t buffer[1024];
    int n = KBMOUSE.Receive(port, buffer, sizeof buffer, nullptr);
    return n > 0 ? Bytes(buffer, buffer + n) : Bytes();
}

// Writes each word most significant byte first, the order OSC uses: 7 becomes 00 00 00 07. The
// shift counter is signed because the loop ends when it drops to -8. The KbMouse expectations
// reuse the same byte order.
Bytes words(std::initializer_list<uint32_t> list) {
    Bytes out;
    for (uint32_t w : list)
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(uint8_t(w >> s));
    return out;
}

// An OSC message built by hand: address, tags, then raw argument bytes.
Bytes osc(const std::string& address, const std::string& tags, const Bytes& args) {
    Bytes out(address.begin(), address.end());
    // Rounds up to a multiple of four with at least one zero byte, since OSC strings are
    // terminated as well as aligned. "/t" takes 4 bytes, "/shared" 8, and a text of exactly 4
    // characters grows to 8.
    out.resize((address.size() + 4) & ~size_t(3), 0);
    // The tags go in exactly as passed, with no comma added, so a row can build a packet whose tag
    // string lacks its comma.
    if (!tags.empty()) {
        Bytes t(tags.begin(), tags.end());
        t.resize((tags.size() + 4) & ~size_t(3), 0);
        out.insert(out.end(), t.begin(), t.end());
    }
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

Bytes be_float(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return words({w});
}

// Uses the same padding as the address in osc(): "@level" has 6 characters and fills 8 bytes.
Bytes text_arg(const std::string& s) {
    Bytes out(s.begin(), s.end());
    out.resize((s.size() + 4) & ~size_t(3), 0);
    return out;
}

// Joins the parts with no padding or length words. Bundle rows therefore write their element sizes
// by hand, which lets them state wrong ones.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Fixture for tests that watch real output bytes. It takes the UDP link down and opens a reader on
// the runtime's first MIDI output, so tests can compare what a Tick or a script call sent with
// literal messages.
class RuntimeWire : public RuntimeTest {
public:
    void SetUp() override {
        // The base fixture has to run first because the lines below already use rt.
        RuntimeTest::SetUp();
        rt->link.udp_port = 0;
        ASSERT_TRUE(rt->Disconnect());
        reader = MIDI.Open(PORT_SOURCE, "Korvo Out 0");
        ASSERT_NE(reader, nullptr);
    }
    void TearDown() override {
        // The reader is closed while the runtime still exists, the reverse of the order in SetUp.
        MIDI.Close(reader);
        RuntimeTest::TearDown();
    }
    void load(const std::string& text) { rt->LoadProjectText(text.c_str()); }
    // Replaces the variable's values with a list of floats, as a script or a controller would
    // change them. Tests call Tick afterwards to see which messages the change causes.
    void set(VARIABLE* v, std::initializer_list<float> list) {
        std::vector<ScriptValue> vals(list.size());
        size_t i = 0;
        for (float f : list)
            vals[i++].SetFloat(f);
        v->SetValues(-1, vals.data(), int(vals.size()), 1);
    }
    // Starts null because googletest still runs TearDown when an assertion in SetUp fails before
    // the port is opened.
    void* reader = nullptr;
};

// --- OSC dispatch ------------------------------------------------------------------

WINDOW* g_selected = nullptr;
// Records the page handed to the hook. Tests clear g_selected before a call, so a null afterwards
// means that the hook did not run.
void on_selected(WINDOW* page) { g_selected = page; }

TEST_F(RuntimeWire, OscDispatchTable) {
    load(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"A\"><WINDOW class=\"TESTKIND\" text=\"Fader1\"/></WINDOW>"
        "<WINDOW class=\"ZARNINTERFACE\" text=\"B\"></WINDOW><WINDOW class=\"ZARNINTERFACE\" text=\"C\"></WINDOW>"
        "<VARIABLE name=\"a=\" value=\"0\" send=\"9\" osc_message=\"/shared\"/>"
        "<VARIABLE name=\"b=\" value=\"0\" send=\"9\" osc_message=\"/shared\"/>"
        "<VARIABLE name=\"t=\" value=\"0\"/>");
    // Looked up after the load, which creates it. The cast below relies on the element's class
    // being TESTKIND.
    OBJECT* fader = object("Fader1");
    ASSERT_NE(fader, nullptr);
    TestKind* k = static_cast<TestKind*>(fader);
    VARIABLE* scaled = &k->u;

    // Some expected values need working out. ",hT" carries the 64-bit number 0x100000000, which is
    // clamped to 2147483647 and prints as 2.14748e+09, while T adds a 1 without using argument
    // bytes. ",ifs" with just four argument bytes keeps the 3 and drops the rest. The bundle's 12
    // is the size of its element: 4 bytes of address, 4 of tags and 4 of argument.
    struct Row {
        const char* what;
        Bytes packet;
        const char* object;
        const char* variable;
        const char* want;
    } rows[] = {
        {"path route", osc("/Fader1/x", ",f", be_float(0.5f)), "Fader1", "x", "0.5"},
        {"PARAM clamps", osc("/Fader1/x", ",f", be_float(2.0f)), "Fader1", "x", "1"},
        {"unbounded keeps", osc("/Fader1/u", ",i", words({7})), "Fader1", "u", "7"},
        {"shared address a", osc("/shared", ",i", words({7})), "", "a", "7"},
        {"shared address b", osc("/shared", ",i", words({8})), "", "b", "8"},
        {"truncated list", osc("/t", ",ifs", words({3})), "", "t", "3"},
        {"h saturates", osc("/t", ",hT", words({1, 0})), "", "t", "2.14748e+09,1"},
        {"no tags: dropped", osc("/t", "ii", words({1, 2})), "", "t", "2.14748e+09,1"},
        {"bundle, last size 0",
         cat({Bytes{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0}, words({0, 1, 12}), osc("/t", ",i", words({5})), words({0})}),
         "", "t", "5"},
        {"short bundle", cat({Bytes{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0}, words({0, 1})}), "", "t", "5"},
        {"element size past the end",
         cat({Bytes{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0}, words({0, 1, 400}), osc("/t", ",i", words({9}))}), "", "t",
         "5"},
        {"negative element size",
         cat({Bytes{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0}, words({0, 1, 0xFFFFFFF0u}), osc("/t", ",i", words({9}))}),
         "", "t", "5"},
        {"unterminated s", cat({osc("/t", ",s", {}), Bytes{'a', 'b', 'c', 'd'}}), "", "t", "5"},
    };
    // The rows share one runtime and depend on their order. The tagless packet must leave the
    // result of the row before it, and the malformed packets after the good bundle must all leave
    // its 5 in place. A row inserted between them changes what the later ones prove.
    for (const Row& r : rows) {
        rt->ReadPacket(r.packet.data(), int(r.packet.size()));
        EXPECT_EQ(values(variable(r.object, r.variable)), r.want) << r.what;
    }

    // A scaled PARAM: 2.0 with scale 0..10 stores 0.2.
    scaled->flags |= VARF_OSC_SCALE;
    // The reciprocal is stored beside the range and has to match it: 1 / (10 - 0) = 0.1, so an
    // incoming 2.0 becomes (2.0 - 0) * 0.1 = 0.2.
    scaled->osc_min = 0.0f, scaled->osc_max = 10.0f, scaled->osc_reciprocal = 0.1f;
    Bytes m = osc("/Fader1/u", ",f", be_float(2.0f));
    rt->ReadPacket(m.data(), int(m.size()));
    EXPECT_EQ(values(scaled), "0.2");

    // "@attribute" on an object's path.
    m = osc("/Fader1", ",sf", cat({text_arg("@level"), be_float(0.25f)}));
    // The first argument names the attribute and the second is its value. The return value tells
    // whether anything accepted the message, which is why the unknown address below gives false.
    EXPECT_TRUE(rt->DispatchOsc(m.data(), int(m.size())));
    EXPECT_FLOAT_EQ(k->level, 0.25f);
    m = osc("/nothing", ",i", words({1}));
    EXPECT_FALSE(rt->DispatchOsc(m.data(), int(m.size())));
    // An unterminated address is dropped, never read past.
    Bytes bare{'/', 't', 't', 't'};
    EXPECT_FALSE(rt->DispatchOsc(bare.data(), int(bare.size())));

    // "/interface" by index, by a negative index, by name, and short forms.
    rt->hooks.interface_selected = on_selected;
    // A negative index selects page 0 and does not wrap round to the last page, and a float index
    // is truncated, 1.7 to 1. An unknown name, a missing argument and an unterminated string must
    // leave the hook uncalled.
    struct Page {
        Bytes packet;
        int want;  // page index, -1 none
    } pages[] = {
        {osc("/interface", ",i", words({2})), 2},
        {osc("/interface", ",i", words({0xFFFFFFFFu})), 0},
        {osc("/interface", ",f", be_float(1.7f)), 1},
        {osc("/interface", ",s", text_arg("C")), 2},
        {osc("/interface", ",s", text_arg("nope")), -1},
        {osc("/interface", ",i", {}), -1},
        {cat({osc("/interface", ",s", {}), Bytes{'C', 'C', 'C', 'C'}}), -1},
    };
    for (const Page& p : pages) {
        // Cleared for each packet, otherwise a page chosen by an earlier row would hide a hook
        // that was not called.
        g_selected = nullptr;
        rt->ReadPacket(p.packet.data(), int(p.packet.size()));
        EXPECT_EQ(g_selected, p.want < 0 ? nullptr : interface_by_index(root, p.want)) << p.want;
    }
    rt->hooks.interface_selected = nullptr;
}

// A fuzz-style pass: random and mutated datagrams never read outside
// themselves (ASan watches) and never crash the reader.
TEST_F(RuntimeWire, OscReaderSurvivesRandomBytes) {
    load("<VARIABLE name=\"t=\" value=\"0\"/><SCRIPT name=\"s\" script=\"t = 1;\" trigger_type=\"2\"/>");
    // A fixed seed makes every run produce the same packets, so a failing iteration can be
    // reproduced.
    std::mt19937 rng(1234);
    const Bytes seeds[] = {
        osc("/t", ",ifsh", cat({words({1}), be_float(2.0f), text_arg("x"), words({0, 3})})),
        cat({Bytes{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0}, words({0, 1, 12}), osc("/s", ",i", words({5}))}),
        osc("/interface", ",s", text_arg("A")),
    };
    for (int i = 0; i < 20000; i++) {
        Bytes b;
        // Odd passes send pure noise of 0 to 1472 bytes. Even passes start from a valid packet, so
        // the damage reaches deeper into the parser than noise that fails at the address. Even
        // values of i still visit all three seeds through i % 3.
        if (i % 2) {
            b.resize(rng() % 1473);
            for (uint8_t& x : b)
                x = uint8_t(rng());
        } else {
            b = seeds[i % 3];
            // The loop runs down to and including 0, so one to four bytes are overwritten; a
            // position may be hit twice.
            for (int j = rng() % 4; j >= 0; j--)
                b[rng() % b.size()] = uint8_t(rng());
            // The + 1 lets the packet keep its full length as well as shrink to nothing.
            b.resize(rng() % (b.size() + 1));
        }
        // An exact-size copy so that any over-read lands outside the block.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() + 1]);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!b.empty())
            std::memcpy(exact.get(), b.data(), b.size());
        rt->ReadPacket(exact.get(), int(b.size()));
    }
    // There is no result to compare. Getting here without a crash or a sanitizer report is the
    // pass.
    SUCCEED();
}

// --- custom MIDI --------------------------------------------------------------------

TEST_F(RuntimeWire, CustomMidiPairingAndChangeRules) {
    load(
        "<VARIABLE name=\"notes=\" value=\"60,61,62\"/><VARIABLE name=\"vel=\" value=\"100\"/>"
        "<VARIABLE name=\"one=\" value=\"126\"/><VARIABLE name=\"three=\" value=\"1,2,3\"/>"
        "<VARIABLE name=\"ch=\" value=\"17\"/><VARIABLE name=\"sx=\" value=\"1,2\"/>"
        "<MIDIOUT name=\"n\" message=\"0x90\" data1=\"notes\" data2=\"vel\" channel=\"1\" target=\"0\"/>");
    // The first Tick sends the whole list. The single velocity is repeated for the three notes.
    rt->Tick();
    EXPECT_EQ(drain_midi(reader), (std::vector<Bytes>{{0x90, 60, 100}, {0x90, 61, 100}, {0x90, 62, 100}}));
    // With nothing changed, a second Tick must stay silent.
    rt->Tick();
    EXPECT_TRUE(drain_midi(reader).empty());
    set(variable("", "notes"), {60, 70, 62});
    rt->Tick();
    // One changed note sends one message; its neighbours 60 and 62 are not repeated.
    EXPECT_EQ(drain_midi(reader), (std::vector<Bytes>{{0x90, 70, 100}}));
    set(variable("", "vel"), {90});
    rt->Tick();
    // The velocity belongs to all three pairs, so changing it sends all of them again, in list
    // order.
    EXPECT_EQ(drain_midi(reader), (std::vector<Bytes>{{0x90, 60, 90}, {0x90, 70, 90}, {0x90, 62, 90}}));

    // When data1 is single and data2 is a list, data1 counts upwards: 126 takes 1, 127 takes 2,
    // and the third value is dropped because 128 is not a data byte. Channels are clamped to
    // 1..16, so 17 gives 0xBF and 0 gives 0xB0. For 0xE0 the scaled 1 becomes 16383, which splits
    // into two 7-bit halves of 0x7F.
    struct Row {
        const char* element;
        std::vector<Bytes> want;
    } rows[] = {
        {"<MIDIOUT name=\"n\" message=\"0xB0\" data1=\"one\" data2=\"three\" channel=\"1\" target=\"0\"/>",
         {{0xB0, 126, 1}, {0xB0, 127, 2}}},
        {"<MIDIOUT name=\"n\" message=\"0xB0\" data1=\"7\" data2=\"1\" channel=\"ch\" target=\"0\"/>", {{0xBF, 7, 1}}},
        {"<MIDIOUT name=\"n\" message=\"0xB0\" data1=\"7\" data2=\"1\" channel=\"0\" target=\"0\"/>", {{0xB0, 7, 1}}},
        {"<MIDIOUT name=\"n\" message=\"0xF0\" data2=\"sx\" target=\"0\"/>", {{0xF0, 1, 2, 0xF7}}},
        {"<MIDIOUT name=\"n\" message=\"0xE0\" data1=\"1\" channel=\"2\" scale=\"0,16383\" flag=\"17\" target=\"0\"/>",
         {{0xE1, 0x7F, 0x7F}}},
    };
    for (const Row& r : rows) {
        // The delete comes first in the same text, so the previous row's output is gone before the
        // new one exists and cannot add messages of its own.
        load(std::string("<DELETE><MIDIOUT name=\"n\"/></DELETE>") + r.element);
        rt->Tick();
        EXPECT_EQ(drain_midi(reader), r.want) << r.element;
    }
    // The SysEx output sends again when a data byte changes.
    load("<DELETE><MIDIOUT name=\"n\"/></DELETE><MIDIOUT name=\"n\" message=\"0xF0\" data2=\"sx\" target=\"0\"/>");
    rt->Tick();
    // Throws away the output's first message so that the check below sees just the resend.
    drain_midi(reader);
    set(variable("", "sx"), {1, 5});
    rt->Tick();
    EXPECT_EQ(drain_midi(reader), (std::vector<Bytes>{{0xF0, 1, 5, 0xF7}}));
}

// --- variable layouts ---------------------------------------------------------------

TEST_F(RuntimeWire, VariableMidiLayouts) {
    // The first two numbers of midi_message bound the status byte and the next two bound the data
    // number, which runs fastest: four values over 0xB0..0xB1 and 10..11 fill both numbers of 0xB0
    // before 0xB1. Program changes carry one data byte, so their values go one per status. In a
    // SysEx the numbers after the fourth are the body, and the closing 0xF7 is added.
    struct Row {
        const char* element;
        std::vector<Bytes> want;
    } rows[] = {
        {"<VARIABLE name=\"v=1\" send=\"1\" midi_target=\"0\" midi_message=\"0xE0,0xE0,0,0\"/>", {{0xE0, 1, 0}}},
        {"<VARIABLE name=\"v=1\" send=\"17\" midi_target=\"0\" midi_message=\"0xE0,0xE0,0,0\" "
         "midi_scale=\"0,16383\"/>",
         {{0xE0, 0x7F, 0x7F}}},
        {"<VARIABLE name=\"v=1\" send=\"1\" midi_target=\"0\" midi_message=\"0xF8,0xF8,0,0\"/>", {{0xF8}}},
        {"<VARIABLE name=\"v={1,2,3,4}\" send=\"1\" midi_target=\"0\" midi_message=\"0xB0,0xB1,10,11\"/>",
         {{0xB0, 10, 1}, {0xB0, 11, 2}, {0xB1, 10, 3}, {0xB1, 11, 4}}},
        {"<VARIABLE name=\"v={1,2}\" send=\"1\" midi_target=\"0\" midi_message=\"0xC0,0xC1,0,0\"/>",
         {{0xC0, 1}, {0xC1, 2}}},
        {"<VARIABLE name=\"v=1\" send=\"1\" midi_target=\"0\" midi_message=\"0xF0,0xF0,0,0,67,16\"/>",
         {{0xF0, 67, 16, 0xF7}}},
        // More extra bytes and more values than a MIDI part holds in place.
        {"<VARIABLE name=\"v=1\" send=\"1\" midi_target=\"0\" midi_message=\"0xF0,0xF0,0,0,67,16,1,2,3,4\"/>",
         {{0xF0, 67, 16, 1, 2, 3, 4, 0xF7}}},
        {"<VARIABLE name=\"v={1,2,3,4,5,6}\" send=\"1\" midi_target=\"0\" midi_message=\"0x90,0x90,60,65\"/>",
         {{0x90, 60, 1}, {0x90, 61, 2}, {0x90, 62, 3}, {0x90, 63, 4}, {0x90, 64, 5}, {0x90, 65, 6}}},
        // Send bit 0 clear: published, never sent.
        {"<VARIABLE name=\"v=1\" send=\"0\" midi_target=\"0\" midi_message=\"0xB0,0xB0,1,1\"/>", {}},
    };
    for (const Row& r : rows) {
        load(std::string("<DELETE><VARIABLE name=\"v\"/></DELETE>") + r.element);
        rt->Tick();
        EXPECT_EQ(drain_midi(reader), r.want) << r.element;
    }
    // An object whose send is 0 publishes its variables and sends nothing.
    load(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"quiet\" send=\"0\">"
        "<VARIABLE name=\"q=0.5\" send=\"1\" midi_target=\"0\" midi_message=\"0xB0,0xB0,1,1\"/></WINDOW></WINDOW>");
    rt->Tick();
    // The variable itself has send="1", so the silence checked below can come just from the object
    // around it.
    EXPECT_EQ(values(variable("quiet", "q")), "0.5");
    EXPECT_TRUE(drain_midi(reader).empty());

    // Rise only: a note goes out when its value leaves 0, the release sends nothing.
    load(
        "<DELETE><VARIABLE name=\"v\"/></DELETE><VARIABLE name=\"v=\" value=\"0\" send=\"1\" midi_target=\"0\" "
        "midi_trigger=\"2\" midi_message=\"0x90,0x90,60,60\"/>");
    // Fetched after the load, because that load deleted the earlier variable of the same name.
    VARIABLE* v = variable("", "v");
    rt->Tick();
    // Clears whatever the first Tick sent, leaving the value 0 as the starting point for the rise.
    drain_midi(reader);
    set(v, {100});
    rt->Tick();
    EXPECT_EQ(drain_midi(reader), (std::vector<Bytes>{{0x90, 60, 100}}));
    set(v, {0});
    rt->Tick();
    EXPECT_TRUE(drain_midi(reader).empty());
}

// Past the first elements of a mapping too, only the elements whose value
// changed are sent (an expression's change test, element by element), and
// the extra bytes are saved as read.
TEST_F(RuntimeWire, ManyElementsSendOnlyWhatChanged) {
    // The eight elements of v cover notes 60 to 67, so p drives note 60, q note 65 and r note 67.
    // The constants between them must never appear in the output after the first Tick.
    load(
        "<VARIABLE name=\"p=\" value=\"0\" send=\"0\"/><VARIABLE name=\"q=\" value=\"0\" send=\"0\"/>"
        "<VARIABLE name=\"r=\" value=\"0\" send=\"0\"/>"
        "<VARIABLE name=\"v={p,0,0,0,0,q,0,r}\" send=\"1\" midi_target=\"0\" midi_message=\"0x90,0x90,60,67\"/>"
        "<VARIABLE name=\"sx=\" value=\"0\" send=\"0\" midi_message=\"0xF0,0xF0,0,0,67,16,1,2,3,4,5,6\"/>");
    VARIABLE* p = variable("", "p");
    VARIABLE* q = variable("", "q");
    VARIABLE* r = variable("", "r");
    ASSERT_TRUE(p && q && r);
    rt->Tick();
    drain_midi(reader);
    // Each step lists the full state, and the expected messages are its difference from the step
    // before. In the last one q stays 7, so just notes 60 and 67 go out, in element order.
    const struct {
        float p, q, r;
        std::vector<Bytes> want;
    } steps[] = {
        {0, 0, 9, {{0x90, 67, 9}}},
        {0, 0, 9, {}},
        {0, 7, 9, {{0x90, 65, 7}}},
        {1, 7, 8, {{0x90, 60, 1}, {0x90, 67, 8}}},
    };
    for (const auto& step : steps) {
        set(p, {step.p});
        set(q, {step.q});
        set(r, {step.r});
        // The expected list covers both Ticks together, so a change that was sent a second time
        // would fail the comparison.
        rt->Tick();
        rt->Tick();
        EXPECT_EQ(drain_midi(reader), step.want);
    }
    EXPECT_NE(project().find("midi_message=\"0xF0,0xF0,0,0,67,16,1,2,3,4,5,6\""), std::string::npos);
}

// --- MIDI input ---------------------------------------------------------------------

TEST_F(RuntimeWire, MidiInputReachesVariablesAndScripts) {
    load(
        "<VARIABLE name=\"n={0,0,0,0,0,0}\" send=\"17\" midi_target=\"0\" midi_message=\"0x90,0x91,60,62\" "
        "midi_scale=\"0,16383\"/>"
        "<VARIABLE name=\"raw={0,0,0,0,0,0}\" send=\"0\" midi_target=\"0\" midi_message=\"0x90,0x91,60,62\"/>"
        "<VARIABLE name=\"pb=\" value=\"0\" send=\"16\" midi_target=\"0\" midi_message=\"0xE0,0xE0,0,0\" "
        "midi_scale=\"0,16383\"/>"
        "<VARIABLE name=\"run=\" value=\"0\" send=\"0\" midi_target=\"0\" midi_trigger=\"1\" "
        "midi_message=\"0xFA,0xFA,0,0\"/>"
        "<VARIABLE name=\"got=\" value=\"0\"/>"
        "<SCRIPT name=\"sx\" script=\"got = MIDI_ARGS;\" trigger_type=\"3\" midi_target=\"0\" "
        "midi_message=\"0xF0,0xF0,0,0\"/>");
    rt->Tick();
    void* writer = MIDI.Open(PORT_DESTINATION, "Korvo In 0");
    ASSERT_NE(writer, nullptr);
    // The checks follow each send with no Tick between, so incoming messages are expected to take
    // effect at once.
    auto send = [&](Bytes b) { MIDI.Send(writer, b.data(), int(b.size()), 0); };
    send({0x91, 61, 127});
    // Two statuses times three notes give six elements. Status 0x91 with note 61 lands on index 1
    // * 3 + 1 = 4. The scaled variable reads a full 127 as 1, while the unscaled one keeps the raw
    // byte.
    EXPECT_EQ(values(variable("", "n")), "0,0,0,0,1,0");
    EXPECT_EQ(values(variable("", "raw")), "0,0,0,0,127,0");
    // The low seven bits come first: 0x00 and 0x40 make 0x40 * 128 = 8192, the middle of the
    // 0..16383 range.
    send({0xE0, 0x00, 0x40});
    // A variable keeps its values either as script values or as plain floats, so the check reads
    // whichever storage is in use.
    EXPECT_NEAR(variable("", "pb")->ValueStorage() ? variable("", "pb")->ValuesA()[0].AsFloat()
                                                   : variable("", "pb")->FloatsA()[0],
                8192.0f / 16383.0f, 1e-6f);
    // This trigger type toggles: the first message turns the 0 into 1 and the next one turns it
    // back.
    send({0xFA});
    EXPECT_EQ(values(variable("", "run")), "1");
    send({0xFA});
    EXPECT_EQ(values(variable("", "run")), "0");
    send({0xF0, 0x7E, 0x01, 0xF7});
    // MIDI_ARGS leaves out the leading 0xF0 but keeps the closing 0xF7, which is the 247 at the
    // end.
    EXPECT_EQ(values(variable("", "got")), "126,1,247");
    // An unfinished SysEx stops the walk: nothing after it is dispatched.
    testing::internal::CaptureStdout();
    send({0xFA, 0xF0, 0x01, 0x02});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Korvo_MidiReceive: Unfinished SysEx, skip !\n");
    // The 0xFA stood before the broken SysEx, so it was still dispatched and toggled the value
    // from 0 to 1.
    EXPECT_EQ(values(variable("", "run")), "1");
    // 0x40 has its top bit clear, so it is not a status byte and nothing accepts it.
    EXPECT_FALSE(rt->DispatchMidi(0, 0x40, nullptr, 0));
    // A deleted variable leaves the table with it.
    load("<DELETE><VARIABLE name=\"n\"/></DELETE>");
    send({0x91, 61, 100});
    // The deleted variable listened to the same messages. The remaining one must still receive
    // them.
    EXPECT_EQ(values(variable("", "raw")), "0,0,0,0,100,0");
    MIDI.Close(writer);
}

// --- IO library ---------------------------------------------------------------------

TEST_F(RuntimeWire, IoArgumentRules) {
    // Numbers are truncated, so target 0.9 means 0 and channel 16.5 means 16, giving 0x9F. Unlike
    // a MIDIOUT element, ctlout does not clamp its channel: 0 and 17 are refused, return 0 and
    // send nothing. A target out of range or given as text is refused too.
    struct Row {
        const char* call;
        float result;
        std::vector<Bytes> want;
    } rows[] = {
        {"ctlout(0,7,100,1)", 1, {{0xB0, 7, 100}}},
        {"ctlout(0,7,100,0)", 0, {}},
        {"ctlout(0,7,100,17)", 0, {}},
        {"ctlout(8,7,100,1)", 0, {}},
        {"ctlout('x',7,100,1)", 0, {}},
        {"noteout(0.9,60,100,16.5)", 1, {{0x9F, 60, 100}}},
        {"midiout(0,{0x90,60,1})", 1, {{0x90, 60, 1}}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(eval(r.call), r.result) << r.call;
        EXPECT_EQ(drain_midi(reader), r.want) << r.call;
    }

    void* kb = KBMOUSE.Open(PORT_SOURCE, "KbMouse 0");
    ASSERT_NE(kb, nullptr);
    // Empties the port first so that earlier events cannot slip into the first row.
    drain_kbmouse(kb);
    // A key event is the words 5, key, then 1 for down or 0 for up. In a combination the modifiers
    // go down first and come up in reverse order round the key: 2, 1, 97 down, then 97, 1, 2 up.
    // Negative movements travel as two's complement, so -3 is 0xFFFFFFFD.
    struct KbRow {
        const char* call;
        Bytes want;
    } kbrows[] = {
        {"keycomboout(0,1,0,1,'a')", words({5, 2, 1, 7, 5, 1, 1, 7, 5, 97, 1, 5, 97, 0, 7, 5, 1, 0, 7, 5, 2, 0})},
        {"keycomboout(0,0,1,0,65)", words({5, 4, 1, 7, 5, 65, 1, 5, 65, 0, 7, 5, 4, 0})},
        {"clickout(0,5,1)", words({4, 1})},
        {"clickout(0,5,0)", words({4, 0})},
        {"mouseout(0,-3,4)", words({0, 0xFFFFFFFDu, 4})},
        {"mousedeltaout(0,1,2)", words({3, 1, 2})},
        {"keyout(0,'a',0)", words({5, 97, 0})},
    };
    for (const KbRow& r : kbrows) {
        eval(r.call);
        EXPECT_EQ(drain_kbmouse(kb), r.want) << r.call;
    }

    // midiout never sends more than its 256-byte buffer holds.
    std::string big = "<VARIABLE name=\"big=\" value=\"240";
    for (int i = 1; i < 300; i++)
        big += ",1";
    load(big + "\"/>");
    EXPECT_EQ(eval("midiout(0, big)"), 1.0f);
    std::vector<Bytes> got = drain_midi(reader);
    // Summed over all messages, because the limit must hold however the output is divided.
    size_t total = 0;
    for (const Bytes& b : got)
        total += b.size();
    EXPECT_LE(total, 256u);

    // Colours and the polyline.
    EXPECT_EQ(eval("RGB(1, 0.5, 0)"), float((127 << 16) | (63 << 8)));
    // A list in one part yields a list of colours, and its second element here is black.
    EXPECT_EQ(eval("RGB({1, 0}, 0, 0)[1]"), 0.0f);
    EXPECT_EQ(eval("HSV(0, 1, 1)"), float(127 << 16));
    EXPECT_EQ(eval("HSV(1/3, 1, 1)"), float(127 << 8));
    // The points (0,0), (1,0), (1,1) form a line of length 2. Position 0.75 lies 1.5 along it,
    // half way up the second segment, at (1, 0.5).
    EXPECT_FLOAT_EQ(eval("breakpointat({0, 1, 1}, {0, 0, 1}, 0.75)[0]"), 1.0f);
    EXPECT_FLOAT_EQ(eval("breakpointat({0, 1, 1}, {0, 0, 1}, 0.75)[1]"), 0.5f);
    EXPECT_FLOAT_EQ(eval("breakpointat({0, 1, 1}, {0, 0, 1}, 1)[1]"), 1.0f);
}

TEST_F(RuntimeWire, OscoutOfAnObjectReferenceSendsZero) {
    ScriptValue v[2];
    v[0].SetInt(5);
    scope_value_set(v[1], &rt->RootObject()->scope);
    uint8_t out[64];
    int n = osc_encode_message(out, sizeof out, "/a", v, 2);
    // 4 bytes of address, 4 of tags and two 4-byte integers. The object reference still takes its
    // place as an integer 0, so the arguments after it would not shift.
    ASSERT_EQ(n, 16);
    EXPECT_EQ(std::memcmp(out + 4, ",ii\0", 4), 0);
    EXPECT_EQ(get_be32(out + 8), 5u);
    EXPECT_EQ(get_be32(out + 12), 0u);
    // A message that cannot fit a bundle is refused.
    Bytes big(1460, 'x');
    EXPECT_FALSE(rt->osc_targets[0].AppendMessage(big.data(), int(big.size())));
    // A refused message must leave the bundle empty, with no partial bytes counted.
    EXPECT_EQ(rt->osc_targets[0].length, 0);
}

TEST_F(RuntimeWire, WeakObjectReferenceReadsNil) {
    load("<WINDOW class=\"ZARNINTERFACE\" text=\"A\"><WINDOW class=\"TESTKIND\" text=\"k\"/></WINDOW>");
    OBJECT* k = object("k");
    ASSERT_NE(k, nullptr);
    ScriptValue ref;
    scope_value_set(ref, &k->scope);
    EXPECT_EQ(scope_value_get(ref), &k->scope);
    // The pointer k is dead from here on. The reference must notice this by itself, so the checks
    // below go through ref alone.
    window_destroy(k);
    EXPECT_EQ(scope_value_get(ref), nullptr);
    dstring text;
    scope_value_type()->ToText(&text, ref);
    EXPECT_STREQ(text.c_str(), "nil");
}

// --- clocks -------------------------------------------------------------------------

struct Watcher : ClockWatcher {
    // Counts how often a clock reports a rewind.
    int told = 0;
    void Rewound(Clock*) override { told++; }
};

TEST_F(RuntimeWire, ClocksUnderAFakeClock) {
    FakeClock clock(5000000);
    Clock& c = rt->clocks[0];
    Watcher w;
    c.AddWatcher(&w);
    c.Start();
    clock.advance_ms(1000);
    // The clock runs at 120 beats per minute until told otherwise, so one second is two beats.
    EXPECT_FLOAT_EQ(c.GetBeatsNow(), 2.0f);
    rt->Tick();
    EXPECT_EQ(rt->midi_clocks[0].Int(), 12);
    c.SetBpm(60.0f);  // the position stays, then one beat a second
    EXPECT_FLOAT_EQ(c.GetBeatsNow(), 2.0f);
    clock.advance_ms(1000);
    EXPECT_FLOAT_EQ(c.GetBeatsNow(), 3.0f);
    c.Stop();  // a pause keeps the position
    clock.advance_ms(5000);
    // The five seconds spent stopped add nothing, and the next Start goes on from beat 3.
    EXPECT_FLOAT_EQ(c.GetBeatsNow(), 3.0f);
    c.Start();
    clock.advance_ms(1000);
    EXPECT_FLOAT_EQ(c.GetBeatsNow(), 4.0f);
    c.Halt();
    // A count of one also shows that Start, SetBpm and Stop did not notify the watcher; returning
    // to zero did.
    EXPECT_EQ(w.told, 1);
    EXPECT_FALSE(c.IsRunning());
    EXPECT_FLOAT_EQ(c.GetBeatsNow(), 0.0f);
    c.Rewind();  // a stopped clock stays stopped and still tells
    EXPECT_EQ(w.told, 2);
    EXPECT_FALSE(c.IsRunning());
    // The script functions.
    EXPECT_EQ(eval("clock_setoffset(1, 250)"), 1.0f);
    EXPECT_EQ(rt->clocks[1].GetTimeField(), 100000);
    EXPECT_EQ(eval("clock_setbpm(1, 90)"), 1.0f);
    EXPECT_EQ(eval("clock_getbpm(1)"), 90.0f);
    EXPECT_EQ(eval("clock_start(1)"), 1.0f);
    clock.advance_ms(2000);
    // 90 beats per minute for 2 seconds is 1.5 * 2 = 3 beats.
    EXPECT_FLOAT_EQ(eval("clock_getbeats(1)"), 3.0f);
    EXPECT_EQ(eval("clock_isrunning(1)"), 1.0f);
    EXPECT_EQ(eval("clock_stop(1)"), 1.0f);
    EXPECT_EQ(eval("clock_isrunning(1)"), 0.0f);
    EXPECT_EQ(eval("clock_start(9)"), 0.0f);
    // The clocks belong to rt and outlive this local watcher, so it is taken off the list before
    // it goes out of scope.
    w.unlink();
}

// --- Object library -----------------------------------------------------------------

TEST_F(RuntimeWire, ObjectLibrary) {
    load(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"A\"><WINDOW class=\"TESTKIND\" text=\"k1\" x=\"5\" y=\"6\" "
        "width=\"50\" height=\"60\"/><WINDOW class=\"TESTKIND\" text=\"k2\"/></WINDOW>"
        "<WINDOW class=\"ZARNINTERFACE\" text=\"B\"></WINDOW>");
    TestKind* k1 = static_cast<TestKind*>(object("k1"));
    TestKind* k2 = static_cast<TestKind*>(object("k2"));
    ASSERT_TRUE(k1 && k2);
    // Compiles the expression in the root object's scope, runs it and joins the results with
    // commas. Strings are copied as they are, values with a custom type print themselves, and the
    // rest are formatted as numbers.
    auto text = [&](const char* expression) {
        ScriptCode code;
        // A compile failure returns a marker text, so the row fails with a readable message and no
        // code is run.
        if (!rt->CompileExpression(&rt->RootObject()->scope, &code, expression, nullptr))
            return std::string("<no compile>");
        int n = 0;
        ScriptValue* r = rt->Run(&code, &n);
        dstring out;
        for (int i = 0; i < n; i++) {
            if (i)
                out.append_char(',');
            if (r[i].type == SV_STRING)
                out.append_cstr(r[i].Text());
            else if (r[i].custom)
                r[i].custom->ToText(&out, r[i]);
            else
                out.append_format("%g", double(r[i].AsFloat()));
        }
        return std::string(out.c_str());
    };
    // The rows run in order on the same two objects, so a getter placed after a setter proves that
    // the change was stored. Failed lookups give 0 instead of an error; k2 is a sibling of k1, so
    // findchild on k1 does not find it while getnext does.
    struct Row {
        const char* expression;
        const char* want;
    } rows[] = {
        {"getobjectrect(k1)", "5,6,50,60"},
        {"getattribute(k1, 'level')", "0.5"},
        {"getattribute(k1, 'nothing')", "0"},
        {"setattribute(k1, 'level', 0.25)", "0.25"},
        {"getattribute(k1, 'level')", "0.25"},
        {"getattribute(k1, 'colour')", "10,20"},
        {"findobject('k2')", "k2"},
        {"findobject('nobody')", "0"},
        {"findchild(k1, 'k2')", "0"},
        {"getnext(k1)", "k2"},
        {"getfirst(k1)", "0"},
        {"setexpression(k1, 'x', 0.75)", "0.75"},
        {"getexpression(k1, 'x')", "0.75"},
        {"getexpression(k1, 'nothing')", "0"},
        {"setobjectrect(k2, {1, 2, 30, 40})", "1,2,30,40"},
        {"getobjectrect(k2)", "1,2,30,40"},
        {"getobject()", "0"},
        {"getattribute(7, 'level')", "0"},
        {"show(k2, 0)", "1"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(text(r.expression), r.want) << r.expression;
    // Reads the C++ members directly to confirm that the scripts changed the objects themselves
    // and not just what the getters return.
    EXPECT_FLOAT_EQ(k1->level, 0.25f);
    EXPECT_FALSE(k2->flags & WF_VISIBLE);
    // Listed in the order the kind declares them, not by name.
    EXPECT_EQ(text("getattributelist(k1)"), "colour,level,label,name,rect,transparent");

    // selectinterface: a number is taken modulo the windows under the root.
    rt->hooks.interface_selected = on_selected;
    g_selected = nullptr;
    // Two pages stand under the root, so 5 modulo 2 selects index 1, page B.
    EXPECT_EQ(text("selectinterface(5)"), "1");
    EXPECT_EQ(g_selected, interface_by_index(root, 1));
    EXPECT_EQ(text("selectinterface('A')"), "1");
    EXPECT_EQ(g_selected, interface_by_index(root, 0));
    EXPECT_EQ(text("selectinterface('none')"), "0");
    rt->hooks.interface_selected = nullptr;

    // A script's own object.
    load("<SCRIPT name=\"who\" script=\"found = getobject();\"/><VARIABLE name=\"found=\" value=\"0\"/>");
    SCRIPT* who = script("", "who");
    ASSERT_NE(who, nullptr);
    who->Run(nullptr, nullptr, 0);
    EXPECT_EQ(values(variable("", "found")), "0");  // the root object has no window
}

}  // namespace
