// MIDI written into "Korvo In 0" from another thread (as the sequencer's
// reader thread does for other programs) while the GUI thread edits, ticks
// and evaluates: the runtime is touched on the GUI thread only.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "runtime_fixture.h"

namespace {

class MidiInboxTest : public RuntimeTest {
public:
    void SetUp() override {
        RuntimeTest::SetUp();
        rt->LoadProjectText(
            "<VARIABLE name=\"count\" value=\"0\"/><VARIABLE name=\"last\" value=\"0\"/>"
            "<SCRIPT name=\"played\" script=\"count = count + 1; last = MIDI_ARGS[0];\" trigger_type=\"3\" "
            "midi_target=\"0\" midi_message=\"0x90,0x90,0,127\"/>");
    }
    // What the reader thread does with one message from another program.
    void feed(int n) {
        for (int i = 0; i < n; i++) {
            const uint8_t note[3] = {0x90, uint8_t(i % 128), 0x40};
            runtime_midi_receive(nullptr, &rt->midi_targets[0], note, 3, 0);
        }
    }
};

TEST_F(MidiInboxTest, AnotherThreadsMidiIsServedOnTheGuiThreadWhileItEdits) {
    constexpr int kNotes = 2000;  // well within the inbox: nothing is dropped
    std::atomic<bool> done{false};
    std::thread writer([&] {
        feed(kNotes);
        done.store(true);
    });
    int wrong = 0, turns = 0;
    while (!done.load() || turns == 0) {
        apply("<VARIABLE name=\"k=" + std::to_string(turns % 7) + "+2\"/>");
        rt->CompileAll();
        rt->Tick();
        if (eval("3*4") != 12.0f)
            wrong++;
        turns++;
    }
    writer.join();
    rt->Tick();  // what came after the last turn
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(values(variable("", "count")), std::to_string(kNotes));
    EXPECT_EQ(values(variable("", "last")), std::to_string((kNotes - 1) % 128));
    EXPECT_EQ(rt->midi_inbox.Fill(), 0u);
}

// The inbox holds 4096 three-byte messages; the rest are dropped, and that
// is said once.
TEST_F(MidiInboxTest, AFullInboxDropsTheRestAndSaysSoOnce) {
    testing::internal::CaptureStdout();
    std::thread writer([&] { feed(4100); });
    writer.join();
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(values(variable("", "count")), "0");  // nothing ran on the writer's thread
    rt->Tick();
    EXPECT_EQ(values(variable("", "count")), "4096");
    const std::string line = "Korvo_MidiReceive: input queue full, MIDI from other programs dropped !\n";
    EXPECT_EQ(said, line);
    // MIDI the GUI thread writes itself is dispatched at once, after what waited.
    std::thread more([&] { feed(2); });
    more.join();
    const uint8_t note[3] = {0x90, 0x10, 0x40};
    runtime_midi_receive(nullptr, &rt->midi_targets[0], note, 3, 0);
    EXPECT_EQ(values(variable("", "count")), "4099");
    EXPECT_EQ(values(variable("", "last")), "16");
}

}  // namespace
