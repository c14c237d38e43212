// Whether the next frame has work no input started: a resting surface lets
// the editor's loop sleep, and whatever changes by itself keeps it turning
// every frame.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "foundation/net/socket.h"
#include "runtime/runtime_io.h"
#include "runtime_fixture.h"
#include "support/fake_device.h"

namespace frame_rest {

class FrameRest : public RuntimeTest {
public:
    void SetUp() override {
        RuntimeTest::SetUp();
        rt->link.udp_port = 0;  // tests run side by side
        ASSERT_TRUE(rt->Disconnect());
    }
    // A few frames: what loading started is done.
    void settle() {
        for (int i = 0; i < 3; i++) {
            clock.advance_ms(16);
            rt->Tick();
        }
    }
};

TEST_F(FrameRest, OnlyWhatChangesWithoutInputKeepsTheFramePace) {
    const std::string page =
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"T\">"
        "<VARIABLE name=\"a=2\"/><VARIABLE name=\"b=T.x*a+T.u\"/></WINDOW></WINDOW>";
    struct Case {
        const char* what;
        std::string project;
        bool moves;
    } cases[] = {
        {"an empty project", "", false},
        {"pages, objects, expressions on variables and a script on a change",
         page + "<VARIABLE name=\"c=\" value=\"0\"/><SCRIPT name=\"s\" script=\"c = c + 1;\" trigger_type=\"0\" "
                "trigger_script=\"T.a\" trigger=\"1\"/><SCRIPT name=\"f\" script=\"c = 5;\" trigger_type=\"1\" "
                "flag=\"0\"/>",
         false},
        {"an onFrame script",
         page + "<VARIABLE name=\"n=\" value=\"0\"/><SCRIPT name=\"s\" script=\"n = n + 1;\" "
                "trigger_type=\"1\"/>",
         true},
        {"an expression reading time", page + "<VARIABLE name=\"t=time*2\"/>", true},
        {"an object's expression reading frame",
         "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">"
         "<WINDOW class=\"TESTKIND\" text=\"T\"><VARIABLE name=\"f=frame+1\"/>"
         "</WINDOW></WINDOW>",
         true},
        {"a script triggered by time",
         page + "<VARIABLE name=\"c=\" value=\"0\"/><SCRIPT name=\"s\" "
                "script=\"c = 1;\" trigger_type=\"0\" trigger_script=\"time\"/>",
         true},
        {"a clock's script", "<SCRIPT name=\"s\" script=\"c = 1;\" trigger_type=\"6\"/>", true},
        {"a MIDI output", "<MIDIOUT name=\"m\" message=\"0xB0\" data1=\"9\" data2=\"5\" target=\"0\"/>", true},
    };
    for (const Case& c : cases) {
        rt->Reset();
        rt->LoadProjectText(c.project.c_str());
        settle();
        EXPECT_EQ(rt->FrameDueMs(), c.moves ? 0 : INT_MAX) << c.what;
    }
}

// What input starts is seen as work until the frames it takes are done.
TEST_F(FrameRest, InputIsWorkUntilItsFramesAreDone) {
    rt->LoadProjectText(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"T\">"
        "<VARIABLE name=\"b=T.x*2\"/></WINDOW></WINDOW><VARIABLE name=\"v=\" value=\"0\"/>");
    settle();
    ASSERT_EQ(rt->FrameDueMs(), INT_MAX);

    // A value written from outside (OSC, a control's touch, a page's edit).
    ScriptValue one;
    one.SetFloat(1.0f);
    variable("T", "x")->SetValues(0, &one, 1, 1);
    EXPECT_EQ(rt->FrameDueMs(), 0);
    settle();
    EXPECT_EQ(values(variable("T", "b")), "2");
    EXPECT_EQ(rt->FrameDueMs(), INT_MAX);

    // An OSC datagram read by the frame.
    const uint8_t set[] = {'/', 'v', 0, 0, ',', 'f', 0, 0, 0x40, 0x40, 0, 0};  // 3.0
    rt->ReadPacket(set, sizeof set);
    EXPECT_EQ(rt->FrameDueMs(), 0);
    settle();
    EXPECT_EQ(values(variable("", "v")), "3");
    EXPECT_EQ(rt->FrameDueMs(), INT_MAX);

    // MIDI another thread left in the inbox.
    const uint8_t note[3] = {0x90, 0x3C, 0x7F};
    ASSERT_TRUE(rt->midi_inbox.Put(0, note, 3, 0));
    EXPECT_EQ(rt->FrameDueMs(), 0);
    rt->Tick();
    EXPECT_EQ(rt->FrameDueMs(), INT_MAX);

    // A running clock moves its beats every frame.
    rt->clocks[2].Start();
    EXPECT_EQ(rt->FrameDueMs(), 0);
    rt->clocks[2].Stop();
    EXPECT_EQ(rt->FrameDueMs(), INT_MAX);
}

// Volatile is what an expression reads now: one edited from reading the
// time to a constant, on a variable or a script's trigger, lets the frame
// rest again.
TEST_F(FrameRest, AnExpressionNoLongerReadingTheTimeRests) {
    rt->LoadProjectText(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"T\">"
        "<VARIABLE name=\"t=time*2\"/></WINDOW></WINDOW><VARIABLE name=\"c=\" value=\"0\"/>"
        "<SCRIPT name=\"s\" script=\"c = 1;\" trigger_type=\"0\" trigger_script=\"frame\"/>");
    settle();
    ASSERT_EQ(rt->FrameDueMs(), 0);
    ASSERT_EQ(variable("T", "t")->SetExpression("2"), 1);
    settle();
    EXPECT_EQ(values(variable("T", "t")), "2");
    EXPECT_EQ(rt->FrameDueMs(), 0) << "the trigger still reads the frame";
    rt->ApplyXml("<SCRIPT name=\"s\" script=\"c = 1;\" trigger_type=\"0\" trigger_script=\"c\"/>");
    rt->RefreshAfterEdit(true);
    settle();
    EXPECT_EQ(rt->FrameDueMs(), INT_MAX);
    ASSERT_EQ(variable("T", "t")->SetExpression("time"), 1);  // and reading it again moves
    settle();
    EXPECT_EQ(rt->FrameDueMs(), 0);
}

// A script's trigger given a change is checked by the next frame, which
// takes the change off it: the script runs when its trigger fires, and the
// surface rests again. The ways a trigger gets a change.
TEST_F(FrameRest, AChangedTriggerIsCheckedOnceAndRests) {
    const std::string project =
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"T\"/></WINDOW>"
        "<VARIABLE name=\"c=\" value=\"0\"/><VARIABLE name=\"m=\" value=\"0\"/>"
        "<SCRIPT name=\"s\" script=\"c = c + 1;\" trigger_type=\"0\" trigger_script=\"T.x\" trigger=\"1\"/>"
        "<SCRIPT name=\"h\" script=\"m = m + 1;\" trigger_type=\"4\"/>";
    struct Case {
        const char* what;
        void (*change)(FrameRest& t);
        const char* c;  // the onExpression script's runs (the load's first check runs it once)
    } cases[] = {
        {"what its trigger expression reads changes",
         [](FrameRest& t) {
             ScriptValue one;
             one.SetFloat(1.0f);
             t.variable("T", "x")->SetValues(0, &one, 1, 1);
         },
         "2"},
        {"the onExpression script applied again",
         [](FrameRest& t) {
             t.rt->ApplyXml(
                 "<SCRIPT name=\"s\" script=\"c = c + 1;\" trigger_type=\"0\" trigger_script=\"T.x\" "
                 "trigger=\"1\"/>");
             t.rt->RefreshAfterEdit(true);
         },
         "1"},
        {"a manual script applied again",
         [](FrameRest& t) {
             t.rt->ApplyXml("<SCRIPT name=\"h\" script=\"m = m + 1;\" trigger_type=\"4\"/>");
             t.rt->RefreshAfterEdit(true);
         },
         "1"},
    };
    for (const Case& c : cases) {
        rt->Reset();
        rt->LoadProjectText(project.c_str());
        settle();
        ASSERT_EQ(rt->FrameDueMs(), INT_MAX) << c.what;
        c.change(*this);
        EXPECT_EQ(rt->FrameDueMs(), 0) << c.what;
        settle();
        EXPECT_EQ(values(variable("", "c")), c.c) << c.what;
        EXPECT_EQ(values(variable("", "m")), "0") << c.what;
        EXPECT_EQ(rt->FrameDueMs(), INT_MAX) << c.what;
    }
}

// Linked to a device, the surface rests until the keep-alive is due; the
// sockets Tick reads are the ones a sleep must wake on.
TEST_F(FrameRest, ALinkedSurfaceRestsUntilTheKeepAlive) {
    int fds[4] = {-1, -1, -1, -1};
    ASSERT_EQ(rt->WatchDescriptors(fds, 4), 1);
    EXPECT_EQ(fds[0], rt->link.udp->socket);
    FakeDevice device;
    ASSERT_TRUE(rt->Connect(0x7F000001, device.port, OS_SOCKET_TCP));
    ASSERT_TRUE(device.Accept());
    settle();
    const int due = rt->FrameDueMs();
    EXPECT_GT(due, 0);
    EXPECT_LE(due, 10001);
    ASSERT_EQ(rt->WatchDescriptors(fds, 4), 2);
    EXPECT_EQ(fds[0], rt->link.udp->socket);
    EXPECT_EQ(fds[1], rt->link.tcp->socket);
    EXPECT_EQ(rt->WatchDescriptors(fds, 1), 1);  // never past the room given
    rt->link.last_queue_time -= 20000;
    EXPECT_EQ(rt->FrameDueMs(), 0);
}

}  // namespace frame_rest
