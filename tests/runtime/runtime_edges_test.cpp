// The runtime's edges as a user meets them: MIDI mappings that listen from
// the moment they are applied, targets that mean "none", an OSC target that
// keeps its host name, answers asked for during a load, and NaN or huge
// numbers on their way to MIDI bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "foundation/net/socket.h"
#include "foundation/os/threads.h"
#include "ports/midi.h"
#include "runtime_fixture.h"
#include "support/fake_device.h"
#include "support/osc_codec.h"

// Named, not anonymous: the suite is a unity build and its neighbours use the same helper names.
namespace runtime_edges {

constexpr uint32_t kLoopback = 0x7F000001;

class RuntimeEdges : public RuntimeTest {
public:
    void SetUp() override {
        RuntimeTest::SetUp();
        rt->link.udp_port = 0;  // side by side with other suites
        ASSERT_TRUE(rt->Disconnect());
        out = MIDI.Open(PORT_SOURCE, "Korvo Out 0");
        in = MIDI.Open(PORT_DESTINATION, "Korvo In 0");
        ASSERT_TRUE(out && in);
    }
    void TearDown() override {
        MIDI.Close(out);
        MIDI.Close(in);
        RuntimeTest::TearDown();
    }
    // One OSC float message as a datagram delivers it.
    void osc_float(const std::string& address, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        Bytes m = Osc().s(address).s(",f").i(int32_t(bits)).bytes();
        rt->ReadPacket(m.data(), int(m.size()));
    }
    void* out = nullptr;
    void* in = nullptr;
};

// A mapping applied by an edit or a load hears the very next message, before
// any frame: by its own target, and when a project target it follows changes.
TEST_F(RuntimeEdges, MappingsListenFromTheMomentTheyAreApplied) {
    struct Case {
        const char* text;
        Bytes message;
        const char* variable;
        const char* want;
    } cases[] = {
        {"<VARIABLE name=\"late\" send=\"1\" midi_target=\"0\" midi_message=\"0xB0,0xB0,20,20\"/>",
         {0xB0, 0x14, 0x40},
         "late",
         "64"},
        {"<VARIABLE name=\"heard\" value=\"0\"/><SCRIPT name=\"s\" script=\"heard = MIDI_ARGS[1];\" "
         "trigger_type=\"3\" midi_target=\"0\" midi_message=\"0xB0,0xB0,21,21\"/>",
         {0xB0, 0x15, 0x33},
         "heard",
         "51"},
        {"<VARIABLE name=\"follows\" send=\"1\" midi_target=\"-3\" midi_message=\"0xB0,0xB0,22,22\"/>"
         "<PROJECT version=\"5400\" width=\"800\" height=\"600\" midi_target=\"0\"/>",
         {0xB0, 0x16, 0x7F},
         "follows",
         "127"},
    };
    for (const Case& c : cases) {
        rt->Reset();
        apply(c.text);
        ASSERT_EQ(MIDI.Send(in, c.message.data(), int(c.message.size()), 0), 1);
        EXPECT_EQ(values(variable("", c.variable)), c.want) << c.text;
    }
}

// Where a project never chose a target, "the project's" and "the enclosing
// object's" resolve to none: nothing reaches "Korvo Out 0" until a target is
// named. New projects and DOWNLOAD answers write -2; a PROJECT element that
// names none reads as -1.
TEST_F(RuntimeEdges, TargetsThatMeanNoneSendNowhere) {
    struct Case {
        const char* project;
        const char* target;
        std::vector<Bytes> want;
    } cases[] = {
        {"", "-3", {}},
        {"", "-2", {}},
        {"<PROJECT version=\"5400\" width=\"800\" height=\"600\"/>", "-3", {}},
        {"<PROJECT version=\"5400\" width=\"800\" height=\"600\"/>", "-2", {}},
        {"<PROJECT version=\"5400\" width=\"800\" height=\"600\" midi_target=\"0\"/>", "-3", {{0x90, 0x00, 0x01}}},
        {"<PROJECT version=\"5400\" width=\"800\" height=\"600\" midi_target=\"0\"/>", "-2", {{0x90, 0x00, 0x01}}},
        {"", "0", {{0x90, 0x00, 0x01}}},
    };
    for (const Case& c : cases) {
        // The project before had target 0: a new one does not inherit it.
        apply("<PROJECT version=\"5400\" width=\"800\" height=\"600\" midi_target=\"0\" osc_target=\"0\"/>");
        rt->Reset();
        apply(std::string(c.project) + "<VARIABLE name=\"v=1\" send=\"1\" midi_target=\"" + c.target +
              "\" midi_message=\"0x90,0x90,0,0\"/>");
        rt->CompileAll();
        rt->Tick();
        EXPECT_EQ(drain_midi(out), c.want) << c.project << " / " << c.target;
    }

    rt->Reset();
    dstring download;
    rt->DownloadText(download);
    EXPECT_EQ(std::string(download.c_str())
                  .rfind("<RESET/><PROJECT title=\"Untitled\" version=\"5400\" width=\"800\" height=\"600\" "
                         "osc_target=\"-2\" midi_target=\"-2\" kbmouse_target=\"-2\"/>",
                         0),
              0u)
        << download.c_str();
    EXPECT_EQ(project().rfind("<PROJECT title=\"Untitled\" version=\"5400\" width=\"800\" height=\"600\" "
                              "osc_target=\"-2\" midi_target=\"-2\" kbmouse_target=\"-2\"/>\n",
                              0),
              0u);
    apply("<PROJECT version=\"5400\" width=\"800\" height=\"600\"/>");
    EXPECT_EQ(project().rfind("<PROJECT title=\"Untitled\" version=\"5400\" width=\"800\" height=\"600\" "
                              "osc_target=\"-1\" midi_target=\"-1\" kbmouse_target=\"-1\"/>\n",
                              0),
              0u);
}

// An address given after a host name changes only the address; the targets
// answer still names the host.
TEST_F(RuntimeEdges, OscTargetKeepsItsHostNameWhenGivenAnAddress) {
    apply("<OSC target=\"3\" hostname=\"h\" port=\"9000\"/>");
    apply("<OSC target=\"3\" ip=\"10.0.0.9\"/>");
    EXPECT_STREQ(rt->osc_targets[3].hostname.c_str(), "h");
    EXPECT_EQ(rt->osc_targets[3].ip, 0x0A000009u);
    dstring text;
    rt->OscTargetsText(text);
    EXPECT_NE(std::string(text.c_str()).find("<OSC target=\"3\" hostname=\"h\" port=\"9000\"/><OSC target=\"4\""),
              std::string::npos)
        << text.c_str();
    apply("<OSC target=\"3\" hostname=\"g\"/>");
    EXPECT_STREQ(rt->osc_targets[3].hostname.c_str(), "g");
}

// Every answer asked for during a load goes out after it, whole and in
// order, up to the bound. One past it cannot wait: the device would go
// without an answer it asked for, so the send fails and the link ends as out
// of step, said once.
TEST_F(RuntimeEdges, AnswersAskedForDuringALoadAreKeptUpToTheBoundAndOneMoreEndsTheLink) {
    for (const int asked : {int(kLinkPendingMax), int(kLinkPendingMax) + 3}) {
        SCOPED_TRACE(asked);
        FakeDevice device;
        ASSERT_TRUE(rt->Connect(kLoopback, device.port, OS_SOCKET_TCP));
        ASSERT_TRUE(device.Accept());
        std::string text;
        for (int i = 0; i < asked; i++)
            text += "<OSC target=\"" + std::to_string(i % 8) + "\" port=\"" + std::to_string(1000 + i) +
                    "\"/><OSC request=\"1\"/>";
        testing::internal::CaptureStdout();
        rt->LoadProjectText(text.c_str());
        std::string said = testing::internal::GetCapturedStdout();
        std::vector<std::string> answers;
        for (int i = 0; i < asked; i++) {
            std::string answer = device.ReadText(200, [&] { rt->Tick(); });
            if (answer == "<no frame>")
                break;
            answers.push_back(answer);
        }
        EXPECT_TRUE(rt->link.pending.empty());
        if (asked > int(kLinkPendingMax)) {
            EXPECT_FALSE(rt->Connected());
            EXPECT_EQ(rt->link.lost, LINK_OUT_OF_STEP);
            EXPECT_TRUE(answers.empty());
            size_t lines = 0;
            for (size_t at = 0; (at = said.find("the link is ended", at)) != std::string::npos; at++)
                lines++;
            EXPECT_EQ(lines, 1u) << said;
            continue;
        }
        EXPECT_TRUE(rt->Connected());
        EXPECT_EQ(said, "");
        ASSERT_EQ(answers.size(), kLinkPendingMax);
        // In order, each with the state its request saw.
        for (size_t k = 0; k < answers.size(); k++)
            EXPECT_NE(answers[k].find("<OSC target=\"" + std::to_string(k % 8) + "\" ip=\"0.0.0.0\" port=\"" +
                                      std::to_string(1000 + k) + "\"/>"),
                      std::string::npos)
                << k << ": " << answers[k];
        rt->Disconnect();
    }
}

// NaN has no place on a range: its element sends nothing and the receiver
// stays where the last number put it; infinities and huge numbers clamp.
TEST_F(RuntimeEdges, NanSendsNothingAndHugeNumbersClampOnTheWayToMidi) {
    apply(
        "<VARIABLE name=\"scaled=\" send=\"17\" midi_target=\"0\" midi_message=\"0xB0,0xB0,7,7\" "
        "midi_scale=\"0,16383\"/>"
        "<VARIABLE name=\"plain=\" send=\"1\" midi_target=\"0\" midi_message=\"0xE0,0xE0,0,0\"/>");
    osc_float("/scaled", 0.5f);
    osc_float("/plain", 3.0f);
    rt->Tick();
    EXPECT_EQ(drain_midi(out), (std::vector<Bytes>{{0xB0, 0x07, 0x40}, {0xE0, 0x03, 0x00}}));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        std::vector<Bytes> want;
    } cases[] = {
        {nan, {}},
        {inf, {{0xB0, 0x07, 0x7F}, {0xE0, 0x7F, 0x7F}}},
        {nan, {}},
        {-inf, {{0xB0, 0x07, 0x00}, {0xE0, 0x00, 0x00}}},
        {1e30f, {{0xB0, 0x07, 0x7F}, {0xE0, 0x7F, 0x7F}}},
        {-1e30f, {{0xB0, 0x07, 0x00}, {0xE0, 0x00, 0x00}}},
        {0.5f, {{0xB0, 0x07, 0x40}, {0xE0, 0x01, 0x00}}},
    };
    for (const Case& c : cases) {
        osc_float("/scaled", c.value);
        osc_float("/plain", c.value);
        rt->Tick();
        EXPECT_EQ(drain_midi(out), c.want) << c.value;
    }
}

// A project alone can make a NaN: mapped to a CC it sends nothing, in a
// custom MIDI output it sends no message, and as a channel it keeps the last.
TEST_F(RuntimeEdges, ProjectNanMappedToMidiSendsNothing) {
    struct Case {
        const char* text;
        std::vector<Bytes> want;
    } cases[] = {
        {"<VARIABLE name=\"bad=sqrt(-1)\" send=\"1\" midi_target=\"0\" midi_message=\"0xB0,0xB0,9,9\"/>", {}},
        {"<MIDIOUT name=\"m\" message=\"0xB0\" data1=\"9\" data2=\"sqrt(-1)\" target=\"0\"/>", {}},
        {"<MIDIOUT name=\"m\" message=\"0xB0\" data1=\"sqrt(-1)\" data2=\"5\" target=\"0\"/>", {}},
        {"<MIDIOUT name=\"m\" message=\"0xB0\" data1=\"9\" data2=\"5\" channel=\"sqrt(-1)\" target=\"0\"/>",
         {{0xB0, 0x09, 0x05}}},
        {"<MIDIOUT name=\"m\" message=\"0xB0\" data1=\"9\" data2=\"5\" channel=\"1000000.0*1000000.0*1000000.0\" "
         "target=\"0\"/>",
         {{0xBF, 0x09, 0x05}}},
    };
    for (const Case& c : cases) {
        rt->Reset();
        rt->LoadProjectText(c.text);
        rt->Tick();
        EXPECT_EQ(drain_midi(out), c.want) << c.text;
    }
    // The colour functions keep each component to its byte, NaN and huge too.
    EXPECT_EQ(eval("RGB(sqrt(-1), 0, 0)"), 0.0f);
    EXPECT_EQ(eval("RGB(1000000.0*1000000.0, 0, -1000000.0*1000000.0)"), float(0xFF0000));
    EXPECT_EQ(eval("HSV(sqrt(-1), 1, 1)"), eval("HSV(0, 1, 1)"));
}

}  // namespace runtime_edges
