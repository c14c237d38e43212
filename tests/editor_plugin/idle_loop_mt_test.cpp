// The editor's main loop on a resting project sleeps between turns, and what
// arrives meanwhile from another program (OSC on the surface port, MIDI into
// "Korvo In 0" from another thread, a device's text on the link) ends the
// sleep and is served at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "host/native.h"
#include "platform/shell/shell.h"
#include "plugin_fixture.h"
#include "ports/midi.h"
#include "support/held_resolver.h"

namespace editor_idle {

class EditorIdle : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        // The toolkit's part of the program's loop, as the shell runs it.
        shell_hooks().window_system_frame = window_system_frame;
        shell_hooks().window_system_idle_ms = window_system_idle_ms;
        message_pump_set_idle_wait(16);
    }
    // Turns the editor's own loop, with its real waits, until done() (or a
    // ceiling only a hang reaches); the turns taken.
    int run_until(const std::function<bool()>& done, int most = INT_MAX) {
        const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int turns = 0;
        while (turns < most && !done() && std::chrono::steady_clock::now() < ceiling && main_loop_step()) {
            window_modal_hook_call(editor_document().main_frame);
            turns++;
        }
        return turns;
    }
    // `act` on another thread once the loop sleeps watching at least `fds`
    // descriptors, then the loop until `done`; `by_socket`: the watcher of the
    // sockets ended the sleep, else `act` woke it itself on its own thread,
    // before it returned. With nothing due the sleep has no end of its own: a
    // missing wake is woken here, and fails the test, rather than hanging it.
    void while_asleep(int fds, bool by_socket, const std::function<void()>& act, const std::function<bool()>& done,
                      const char* what) {
        const int wakes = host_event_watch_wakes();
        const int calls = host_event_wake_calls();
        bool woke_itself = true;
        std::thread other([&] {
            const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (host_event_watched_count() < fds && std::chrono::steady_clock::now() < ceiling)
                std::this_thread::yield();
            act();
            if (!by_socket && host_event_wake_calls() == calls) {
                woke_itself = false;
                host_event_wake();
            }
        });
        run_until(done);
        other.join();
        EXPECT_TRUE(done()) << what;
        if (by_socket) {
            EXPECT_GT(host_event_watch_wakes(), wakes) << what << ": the socket ended the sleep";
        } else {
            EXPECT_TRUE(woke_itself) << what << ": what arrived woke the sleeping loop";
        }
    }
    // Loads `text` (page "P" holding `objects` controls) and turns the loop
    // until it sleeps: the editor wants no frame and the pump waits longer
    // than a frame.
    void expect_sleeps_with(const char* text, int objects) {
        rt().LoadProjectText(text);
        korvo_plugin().ProjectLoaded();
        WINDOW* page = interface_by_name(editor_document().root, "P", nullptr);
        ASSERT_NE(page, nullptr);
        int count = 0;
        for (WINDOW* w = page->first; w; w = w->next)
            count++;
        EXPECT_EQ(count, objects);
        // The turn that finds nothing due sleeps until something comes: this
        // thread comes once the loop sleeps watching its sockets.
        std::atomic<bool> stop{false};
        std::thread waker([&] {
            while (host_event_watched_count() == 0 && !stop.load())
                std::this_thread::yield();
            host_event_wake();
        });
        run_until([] { return message_pump_idle_wait_ms() > 16; });
        stop = true;
        waker.join();
        EXPECT_EQ(korvo_plugin().IdleMs(), INT_MAX);
        // Nothing due: it sleeps until something arrives.
        EXPECT_EQ(message_pump_idle_wait_ms(), kHostWaitForever);
    }
    // A root variable's value as the scripts read it.
    std::string value(const char* name) {
        ScriptCode code;
        if (!rt().CompileExpression(&rt().RootObject()->scope, &code, name, nullptr))
            return "?";
        int n = 0;
        ScriptValue* r = rt().Run(&code, &n);
        return n > 0 ? std::to_string(int(r[0].AsFloat())) : "";
    }
};

TEST_F(EditorIdle, ARestingProjectSleepsUntilInputComes) {
    ASSERT_TRUE(start());
    // A Container and an Image rest with the page.
    ASSERT_NO_FATAL_FAILURE(expect_sleeps_with(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Container\" text=\"Box\" x=\"10\" y=\"10\" "
        "width=\"100\" height=\"100\"/><WINDOW class=\"Image\" text=\"Logo\" x=\"120\" y=\"10\" width=\"40\" "
        "height=\"40\"/></WINDOW><VARIABLE name=\"v=\" value=\"0\"/>"
        "<VARIABLE name=\"count=\" value=\"0\"/><SCRIPT name=\"played\" script=\"count = count + 1;\" "
        "trigger_type=\"3\" midi_target=\"0\" midi_message=\"0x90,0x90,0,127\"/>",
        2));

    // OSC on the surface port.
    const int port = os_socket_local_port(rt().link.udp);
    OS_SOCKET* peer = os_socket_create(OS_SOCKET_UDP, 0, 0);
    ASSERT_TRUE(os_socket_bind_address(peer, kLoopback, 0));
    while_asleep(
        1, true,
        [&] {
            const uint8_t set[] = {'/', 'v', 0, 0, ',', 'f', 0, 0, 0x40, 0x40, 0, 0};  // 3.0
            os_socket_send_to(peer, kLoopback, port, set, sizeof set);
        },
        [&] { return value("v") == "3"; }, "OSC");
    os_socket_close(peer);

    // MIDI another program writes into "Korvo In 0" on its own thread.
    void* writer = MIDI.Open(PORT_DESTINATION, "Korvo In 0");
    ASSERT_NE(writer, nullptr);
    while_asleep(
        1, false,
        [&] {
            const uint8_t note[3] = {0x90, 0x3C, 0x7F};
            MIDI.Send(writer, note, 3, 0);
        },
        [&] { return value("count") == "1"; }, "MIDI");
    MIDI.Close(writer);

    // A device's text on the link.
    LoopbackDevice device;
    ASSERT_TRUE(device.Connect(rt()));
    while_asleep(
        2, true, [&] { device.SendText("<VARIABLE name=\"v=\" value=\"7\"/>"); }, [&] { return value("v") == "7"; },
        "the device link");

    // An OSC target's host name, found on a thread of its own: a look-up
    // under way lets the loop sleep, and its answer wakes it. The editor's
    // runtime, its targets with it, outlives the test: the name is taken
    // away first, so that a repeat gives it anew.
    HeldResolver::hold();
    rt().ApplyXml(
        "<OSC target=\"0\" hostname=\"\" ip=\"0.0.0.0\"/><OSC target=\"0\" hostname=\"10.7.7.7\" port=\"9000\"/>",
        nullptr, 0);
    ASSERT_TRUE(HeldResolver::wait_asked(1));
    while_asleep(
        2, false,
        [&] {
            const int calls = host_event_wake_calls();
            HeldResolver::release();
            const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (host_event_wake_calls() == calls && std::chrono::steady_clock::now() < ceiling)
                std::this_thread::yield();
        },
        [&] { return rt().osc_targets[0].ip == 0x0A070707u; }, "a host name's answer");
}

// A static page of every control kind, as a project saved at rest holds it,
// lets the loop sleep as an empty one does.
TEST_F(EditorIdle, AStaticPageOfEveryKindSleeps) {
    ASSERT_TRUE(start());
    const char* const kinds[] = {"Fader",      "Knob",     "Multiball",  "MultiSlider",  "Range",
                                 "Pads",       "Switches", "Leds",       "CustomButton", "SurfaceLCD",
                                 "Image",      "Monitor",  "Text",       "Gesture",      "KorvoMenu",
                                 "StepSwitch", "StepNote", "StepSlider", "Breakpoint",   "Container"};
    // In view, six to a row: what a resting control redraws would keep a
    // repaint pending.
    std::string text = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">";
    int i = 0;
    for (const char* kind : kinds) {
        text += std::string("<WINDOW class=\"") + kind + "\" text=\"" + kind + "\" x=\"" + std::to_string(i % 6 * 100) +
                "\" y=\"" + std::to_string(i / 6 * 100) + "\" width=\"100\" height=\"100\"/>";
        i++;
    }
    // Nothing reads the time: the scope traces a constant its history holds,
    // the canvas draws on request, the ring's ball stands at its attractor.
    text +=
        "<WINDOW class=\"SignalScope\" text=\"Sc\" x=\"200\" y=\"300\" width=\"100\" height=\"100\">"
        "<PARAM name=\"x=0\"/><PARAM name=\"y=0\"/></WINDOW>"
        "<WINDOW class=\"Canvas\" text=\"C\" x=\"300\" y=\"300\" width=\"100\" height=\"100\" "
        "redrawMode=\"1\"/><WINDOW class=\"RingArea\" text=\"R\" x=\"400\" y=\"300\" width=\"100\" "
        "height=\"100\"><PARAM name=\"x\" value=\"0.5\"/><PARAM name=\"y\" value=\"0.5\"/></WINDOW></WINDOW>";
    expect_sleeps_with(text.c_str(), int(std::size(kinds)) + 3);
}

// What changes by itself (here an onFrame script) keeps the loop at the
// frame pace.
TEST_F(EditorIdle, AMovingProjectKeepsTheFramePace) {
    ASSERT_TRUE(start());
    rt().LoadProjectText(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Fader\" text=\"Vol\" x=\"20\" y=\"20\" "
        "width=\"60\" height=\"200\"><VARIABLE name=\"n=\" value=\"0\"/>"
        "<SCRIPT name=\"s\" script=\"n = n + 1;\" trigger_type=\"1\"/></WINDOW></WINDOW>");
    korvo_plugin().ProjectLoaded();
    run_until([] { return false; }, 5);
    EXPECT_EQ(korvo_plugin().IdleMs(), 0);
    EXPECT_EQ(message_pump_idle_wait_ms(), 16);
}

}  // namespace editor_idle
