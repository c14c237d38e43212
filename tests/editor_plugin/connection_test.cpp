// The device connection: the "Connection" dialog driven by its controls, the
// devices the embedded daemon discovered, and the texts a device on loopback
// receives after connecting, downloading, opening and saving.

#include "editor_plugin/connection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/item_edits.h"
#include "editor_plugin/part_fixture.h"
#include "editor_plugin/plugin_context.h"
#include "editor_plugin/plugin_parts.h"
#include "foundation/net/socket.h"
#include "foundation/os/threads.h"
#include "ports/daemon/daemon_gui_queue.h"
#include "runtime/variable.h"
#include "support/fake_device.h"
#include "support/net_namespace.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/widgets/widgets.h"

// Named, not anonymous: the suite is a unity build and its neighbours use the same helper names.
namespace connection {

constexpr uint32_t kLoopback = 0x7F000001;

class ConnectionTest : public PluginPartTest {
protected:
    // Points the connection code at this fixture's daemon and at the fake device's port. The file
    // name and the skin are cleared because both go into the project header that the tests compare
    // literally.
    void SetUp() override {
        PluginPartTest::SetUp();
        plugin_set_daemon(&daemon);
        connection_set_device_port(device.port);
        editor_document().current_file.clear();
        rt->skins.current_name.clear();
    }
    void TearDown() override {
        for (RemoteInstance* r : instances)
            r->unlink();
        rt->Disconnect();
        // The port and the daemon pointer outlive a test, so both are put back; otherwise the next
        // suite would use members of a destroyed fixture.
        connection_set_device_port(kDeviceLinkPort);
        plugin_set_daemon(nullptr);
        PluginPartTest::TearDown();
    }
    void Connect() {
        // The link is opened first and the device accepts it afterwards, on the same thread; the
        // listening socket holds the connection in between. The last argument and the address go
        // straight to the runtime, without the dialog.
        ASSERT_TRUE(rt->Connect(kLoopback, device.port, 1));
        ASSERT_TRUE(device.Accept());
    }
    // A device the daemon discovered.
    void Discover(RemoteInstance& r, uint64_t id, const char* host, int transport, uint32_t address, int port) {
        r.id = id;
        r.host_name.assign_cstr(host);
        r.transport = transport;
        r.address = address;
        r.port = port;
        // The daemon's list of instances is guarded by this mutex, so the append is done under it.
        mutex_lock(daemon.instance_mutex());
        daemon.instances().append(&r);
        mutex_unlock(daemon.instance_mutex());
        instances.push_back(&r);
    }
    // Looks in the modal window, so this and the helpers built on it work only while the dialog
    // runs, that is, inside a script step.
    static WINDOW* control(uint32_t id) { return window_get_child(window_get_modal(), id); }
    static void click(uint32_t id) { input::click(cx(control(id)), cy(control(id))); }
    static int cx(WINDOW* w) { return w->abs_x + w->rect.width / 2; }
    static int cy(WINDOW* w) { return w->abs_y + w->rect.height / 2; }
    static void type_address(const char* text) { window_set_text_str(control(CONNECTION_ID_ADDRESS), text); }

    FakeDevice device;
    DaemonGUI daemon;
    std::vector<RemoteInstance*> instances;
};

TEST_F(ConnectionTest, UploadIsOneFrameInOrder) {
    apply("<VARIABLE name=\"g=1\"/>");
    make("Fader", "Fader1", 10, 10, 40, 200);
    // The title is made from this path: the directory and the extension go, and the quotes are
    // escaped, giving Live \"A\" in the header.
    editor_document().current_file.assign_cstr("/home/u/songs/Live \"A\".zrml");
    Connect();
    // The argument is the dialog's result: 1 uploads the project, 2 downloads the device's, 0
    // stands for a cancelled dialog.
    connection_after_dialog(1);
    std::string text = device.ReadText();
    const std::string head =
        "<RESET/><OSC request=\"1\"/><SYNCHRO mode=\"0\"/>"
        "<PROJECT title=\"Live \\\"A\\\"\" version=\"5400\" width=\"1024\" height=\"768\" "
        "osc_target=\"-1\" midi_target=\"-1\" kbmouse_target=\"-1\"/>"
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"";
    EXPECT_EQ(text.substr(0, head.size()), head);
    size_t fader = text.find("<WINDOW class=\"Fader\"");
    size_t item = text.find("<VARIABLE name=\"g=1\"");
    EXPECT_NE(fader, std::string::npos);
    EXPECT_NE(item, std::string::npos);
    EXPECT_LT(fader, item);  // the windows, then the project items
    // A second read finds nothing, so the reset, the header, the windows and the items all came in
    // one frame.
    EXPECT_EQ(device.ReadText(50), "<no frame>");
}

TEST_F(ConnectionTest, ProjectHeaderTitleAndSkin) {
    struct Case {
        const char* file;
        const char* skin;
        const char* expected;
    } cases[] = {
        {"", "",
         "<PROJECT title=\"Untitled\" version=\"5400\" width=\"1024\" height=\"768\" osc_target=\"-1\" "
         "midi_target=\"-1\" kbmouse_target=\"-1\"/>"},
        {"C:\\work\\set.v2.zrml", "Dark\\\"",
         "<PROJECT title=\"set.v2\" version=\"5400\" width=\"1024\" "
         "height=\"768\" osc_target=\"-1\" midi_target=\"-1\" "
         "kbmouse_target=\"-1\" skin=\"Dark\\\\\\\"\"/>"},
    };
    // In the second case only the last extension is cut, so set.v2.zrml becomes set.v2, and a
    // backslash separates directories too. The skin's backslash and quote are each escaped, which
    // turns two characters into four.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        editor_document().current_file.assign_cstr(c.file);
        rt->skins.current_name.assign_cstr(c.skin);
        dstring out;
        connection_append_project_header(out, rt.get());
        EXPECT_STREQ(out.c_str(), c.expected);
    }
}

TEST_F(ConnectionTest, DownloadSendsOnlyTheRequest) {
    Connect();
    // Cleared first, so that the 1 expected below can only come from the download request.
    editor_document().document_flag = 0;
    connection_after_dialog(2);
    EXPECT_EQ(device.ReadText(), "<DOWNLOAD/>");
    EXPECT_EQ(device.ReadText(50), "<no frame>");
    EXPECT_EQ(editor_document().document_flag, 1);
}

// An upload that cannot reach the device (here longer than the link
// carries) leaves it without the project: the link ends rather than showing
// connected, and the user is told once why.
TEST_F(ConnectionTest, AnUploadThatCannotBeSentEndsTheLinkAndIsToldOnce) {
    make("Fader", "Fader1", 10, 10, 40, 200);
    Connect();
    // The upload's fixed opening alone is longer than 64 bytes, so the frame is refused before a
    // byte of it reaches the device.
    rt->link.frame_max = 64;
    testing::internal::CaptureStdout();
    connection_after_dialog(1);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("longer than the link carries"), std::string::npos) << said;
    EXPECT_FALSE(rt->Connected());
    EXPECT_EQ(device.ReadText(50), "<no frame>");
    ScriptedAnswers answers;
    // The notice offers to connect again; No keeps the link down, so the second call below would
    // have something to tell if the first had not used it up.
    answers.message_box(MB_NO);
    connection_notice_link_lost();
    connection_notice_link_lost();
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].first, "Device out of step");
    EXPECT_FALSE(rt->Connected());
}

TEST_F(ConnectionTest, NothingIsSentWithoutAConnection) {
    // These three calls run with no link. Connecting afterwards shows that their texts were
    // dropped and not kept for the next connection.
    connection_after_dialog(1);
    connection_send_opened_project();
    connection_send_project_header();
    Connect();
    // A cancelled dialog asks for nothing either.
    connection_after_dialog(0);
    EXPECT_EQ(device.ReadText(50), "<no frame>");
}

TEST_F(ConnectionTest, AfterSaveAndAfterOpen) {
    apply("<VARIABLE name=\"g=1\"/>");
    Connect();
    editor_document().current_file.assign_cstr("/tmp/songs/mix.zrml");
    connection_send_project_header();
    // After a save the device gets the header alone, with the new title and without the target
    // attributes that an upload carries.
    EXPECT_EQ(device.ReadText(), "<PROJECT title=\"mix\" version=\"5400\" width=\"1024\" height=\"768\"/>");

    connection_send_opened_project();
    std::string text = device.ReadText();
    // rfind with position 0 matches only at the very start, so this checks a prefix.
    EXPECT_EQ(text.rfind("<RESET/><PROJECT version=\"5400\" width=\"1024\" height=\"768\"", 0), 0u) << text;
    size_t page = text.find("<WINDOW class=\"ZARNINTERFACE\" text=\"P\"");
    size_t item = text.find("<VARIABLE name=\"g=1\"");
    EXPECT_NE(page, std::string::npos);
    EXPECT_LT(page, item);
}

TEST_F(ConnectionTest, AnEditTextArrivesUnchanged) {
    WINDOW* fader = make("Fader", "Fader1", 10, 10, 40, 200);
    Connect();
    VARIABLE* x = static_cast<OBJECT*>(fader)->variables.first;
    ASSERT_NE(x, nullptr);
    dstring do_text, undo_text;
    make_variable_midi_target_command(do_text, undo_text, x, 3);
    // What is sent for an edit is the same text the undo history would run, and it must arrive
    // byte for byte, in both directions of the edit.
    EXPECT_EQ(rt->SendXml(do_text.c_str()), 1);
    EXPECT_EQ(device.ReadText(), do_text.c_str());
    EXPECT_EQ(rt->SendXml(undo_text.c_str()), 1);
    EXPECT_EQ(device.ReadText(), undo_text.c_str());
}

// --- the dialog ---------------------------------------------------------------------------

TEST_F(ConnectionTest, InvalidAddressKeepsTheDialogWithoutAnAttempt) {
    // The dialog blocks until it ends, so the answers to its message boxes and the steps that work
    // its controls are queued before it is run.
    ScriptedAnswers answers;
    answers.message_box(1);
    answers.message_box(1);
    ModalScript script;
    script.then([] {
        type_address("0.0.0.0");
        click(CONNECTION_ID_CONNECT);
        return true;
    });
    script.then([] {
        type_address("");
        click(CONNECTION_ID_DOWNLOAD);
        return true;
    });
    script.then([] {
        click(CONNECTION_ID_CANCEL);
        return true;
    });
    EXPECT_EQ(connection_run_dialog(), 0);
    ASSERT_EQ(answers.shown.size(), 2u);
    for (const auto& shown : answers.shown) {
        EXPECT_EQ(shown.first, "Connection Failed");
        EXPECT_EQ(shown.second, "Invallid IP. Please check destination address and retry");
    }
    EXPECT_FALSE(rt->Connected());
    // The device's listener has no connection waiting: the address was turned down before a socket
    // was opened.
    EXPECT_EQ(os_socket_accept(device.listener, nullptr, nullptr), nullptr);
}

TEST_F(ConnectionTest, ConnectAndDownloadEndTheDialog) {
    struct Case {
        uint32_t button;
        int result;
    } cases[] = {{CONNECTION_ID_CONNECT, 1}, {CONNECTION_ID_DOWNLOAD, 2}};
    for (const Case& c : cases) {
        rt->Disconnect();
        ModalScript script;
        script.then([&] {
            type_address("127.0.0.1");
            click(c.button);
            return true;
        });
        EXPECT_EQ(connection_run_dialog(), c.result);
        EXPECT_TRUE(rt->Connected());
        EXPECT_EQ(rt->link.device_port, device.port);
        // The first round leaves its connection here; it is closed and cleared so that Accept
        // takes the one this round has just made.
        os_socket_close(device.peer);
        device.peer = nullptr;
        EXPECT_TRUE(device.Accept());
    }
}

TEST_F(ConnectionTest, RefusedConnectionShowsBusyAndStays) {
    // With nobody listening on the port, loopback refuses the connection at once, unlike the
    // silent address further down. The pointer is cleared because the socket is gone.
    os_socket_close(device.listener);
    device.listener = nullptr;
    ScriptedAnswers answers;
    answers.message_box(1);
    ModalScript script;
    script.then([] {
        type_address("127.0.0.1");
        click(CONNECTION_ID_CONNECT);
        return true;
    });
    script.then([] {
        click(CONNECTION_ID_CANCEL);
        return true;
    });
    EXPECT_EQ(connection_run_dialog(), 0);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].second,
              "Unable to connect, host must be busy. Please check destination address and retry");
    EXPECT_FALSE(rt->Connected());
}

TEST_F(ConnectionTest, DiscoveredDevicesFillTheTreeAndConnectOnTheLinkPort) {
    RemoteInstance wifi, linked;
    // The UDP device announces port 8001, which is where it was heard and not where it takes a
    // link, so connecting must use the configured link port instead.
    Discover(wifi, 41, "tablet", DAEMON_TRANSPORT_UDP, kLoopback, 8001);
    Discover(linked, 42, "phone", 2, 0x0A000002, 9000);
    std::string address;
    std::vector<std::string> rows;
    ModalScript script;
    script.then([&] {
        WINDOW* tree = control(CONNECTION_ID_TREE);
        for (TreeItem* i = tree_get_first_item(tree); i; i = tree_item_get_next_sibling(i)) {
            dstring t;
            tree_item_get_text(i, &t);
            rows.push_back(t.c_str());
        }
        // Selecting a device puts its address in the field.
        TreeItem* phone = tree_get_first_item(tree);
        // Each row carries the device's id as its data, which finds the row whatever order the
        // daemon's list is shown in.
        while (phone && tree_item_get_data(phone) != 42)
            phone = tree_item_get_next_sibling(phone);
        uint32_t a = 0;
        int32_t port = 0, link = 0;
        EXPECT_EQ(find_discovered_device(phone, &a, &port, &link), 1);
        EXPECT_EQ(link, 2);
        EXPECT_EQ(port, 9000);
        tree_select(tree, phone, 1, 1);
        dstring text;
        window_get_text(control(CONNECTION_ID_ADDRESS), &text);
        address = text.c_str();
        // Activating the one seen over UDP connects to it on the link port.
        TreeItem* tablet = tree_get_first_item(tree);
        while (tablet && tree_item_get_data(tablet) != 41)
            tablet = tree_item_get_next_sibling(tablet);
        // The activation is sent as the tree would send it, with the control's id and the item; it
        // ends the dialog with 1, just as the Connect button does.
        window_send_message(window_get_modal(), NOTIFY_ITEM_ACTIVATE, CONNECTION_ID_TREE, intptr_t(tablet));
        return true;
    });
    EXPECT_EQ(connection_run_dialog(), 1);
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(address, "10.0.0.2");
    EXPECT_TRUE(rt->Connected());
    EXPECT_EQ(rt->link.device_port, device.port);
    EXPECT_TRUE(device.Accept());
    // Unknown and stale items find nothing.
    EXPECT_EQ(find_discovered_device(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(ConnectionTest, DialogRemembersItsSize) {
    ModalScript first;
    first.then([] {
        window_set_size(window_get_modal(), 500, 420);
        click(CONNECTION_ID_CANCEL);
        return true;
    });
    EXPECT_EQ(connection_run_dialog(), 0);
    WindowRect size;
    ModalScript second;
    second.then([&] {
        // The rectangle is copied while the second dialog is open, since the window is gone once
        // the run returns.
        size = window_get_modal()->rect;
        click(CONNECTION_ID_CANCEL);
        return true;
    });
    EXPECT_EQ(connection_run_dialog(), 0);
    EXPECT_EQ(size.width, 500);
    EXPECT_EQ(size.height, 420);
}

// --- a device that does not answer or stops reading --------------------------------------

// While it lives the test's thread opens its sockets in a network namespace
// of its own, where every packet to 10.77.0.2 is dropped: a connect there is
// never answered. The packets go out on one end of a pair whose other end,
// with another hardware address and no IP address, throws them away.
struct SilentNetwork {
    NetNamespace ns{"link"};
    // The commands are chained, so the first that fails leaves ready false and the rest unrun, and
    // the thread enters the namespace only when the network is complete. The permanent neighbour
    // entry matters: without it the address lookup would go unanswered and the connect would fail
    // as unreachable instead of staying silent.
    bool ready = ns.ip("link add v0 type veth peer name v1") && ns.ip("addr add 10.77.0.1/24 dev v0") &&
                 ns.ip("link set v0 up") && ns.ip("link set v1 up") &&
                 ns.ip("neigh replace 10.77.0.2 lladdr 02:00:00:00:00:99 dev v0 nud permanent") && ns.enter();
};

// Connecting to an address that never answers does not stop the dialog: its
// loop goes on (drawing, taking input, Cancel ends the attempt) and after
// the link's limit the failure is told as for a refusal, the dialog staying.
TEST_F(ConnectionTest, ASilentAddressKeepsTheDialogTurning) {
    SilentNetwork net;
    // Making a namespace needs rights that not every machine grants, so the test is skipped there
    // with the reason.
    if (!net.ready)
        GTEST_SKIP() << net.ns.failure();
    for (bool cancel_early : {false, true}) {
        ScriptedAnswers answers;
        answers.message_box(1);
        int connecting_turns = 0;
        std::string hint;
        ModalScript script;
        script.then([] {
            type_address("10.77.0.2");
            click(CONNECTION_ID_CONNECT);
            return true;
        });
        // Each step moves the clock on by 100 ms. Forty steps give 4000 ms for the link's limit to
        // run out in; five are used for the round in which Cancel comes first.
        for (int i = 0; i < (cancel_early ? 5 : 40); i++)
            script.then([&] {
                // Only turns with an attempt under way are counted, and the hint is kept from the
                // last of them, because it has to be read while the dialog is open.
                if (rt->link.connecting) {
                    connecting_turns++;
                    dstring t;
                    window_get_text(control(CONNECTION_ID_HINT), &t);
                    hint = t.c_str();
                }
                clock.advance_ms(100);
                return true;
            });
        script.then([] {
            click(CONNECTION_ID_CANCEL);
            return true;
        });
        EXPECT_EQ(connection_run_dialog(), 0);
        EXPECT_FALSE(rt->Connected());
        EXPECT_EQ(rt->link.connecting, nullptr);
        EXPECT_EQ(hint, "Connecting to 10.77.0.2 ...");
        if (cancel_early) {
            EXPECT_EQ(connecting_turns, 5);
            EXPECT_TRUE(answers.shown.empty());
        } else {
            // One turn for each 100 ms of the limit, with one either way for where the attempt
            // starts and ends within a turn.
            EXPECT_GE(connecting_turns, int(kLinkConnectMs / 100) - 1);
            EXPECT_LE(connecting_turns, int(kLinkConnectMs / 100) + 1);
            ASSERT_EQ(answers.shown.size(), 1u);
            EXPECT_EQ(answers.shown[0].first, "Connection Failed");
            EXPECT_EQ(answers.shown[0].second,
                      "Unable to connect, host must be busy. Please check destination address and retry");
        }
    }
}

// Every main-loop turn moves the fixture's clock on, so that a transfer's
// stall is noticed after a bounded number of turns.
FakeClock* g_turn_clock = nullptr;
int g_clock_turns = 0;
// Returns false after 100000 turns, so a transfer that never notices its stall ends the loop
// instead of hanging the test.
bool clock_moving_turn() {
    g_turn_clock->advance_ms(100);
    window_system_frame(0);
    return ++g_clock_turns < 100000;
}

// A device that stops reading while edits are sent: the link ends, the user
// is told the device is out of step and offered to connect again, which
// brings the whole project up to the device.
TEST_F(ConnectionTest, ADeviceOutOfStepIsToldAndConnectingAgainUploads) {
    make("Fader", "Fader1", 10, 10, 40, 200);
    Connect();
    // At 100 ms a turn, a transfer that makes no progress is given up after about ten turns.
    rt->link.stall_ms = 1000;
    g_turn_clock = &clock;
    g_clock_turns = 0;
    // g_turn_clock must be set before this, as the step uses it without a check. The former step
    // is put back right after the loop, before the dialog runs.
    MainLoopStep previous = window_set_main_loop_step(&clock_moving_turn);
    std::string edit = "<VARIABLE name=\"e=\" value=\"" + std::string(1 << 20, '1') + "\"/>";
    testing::internal::CaptureStdout();
    int edits = 0;
    // Each edit is a little over 1 MiB and the device reads none of them, so the socket buffers
    // fill up and a send stalls; the bound of 100 covers a link that never ends.
    while (rt->Connected() && edits < 100) {
        rt->SendXml(edit.c_str());
        edits++;
    }
    std::string out = testing::internal::GetCapturedStdout();
    window_set_main_loop_step(previous);
    EXPECT_FALSE(rt->Connected());
    // Shows that the stall limit ended the transfer, not the emergency stop in clock_moving_turn.
    EXPECT_LT(g_clock_turns, 100000);
    EXPECT_NE(out.find("out of step"), std::string::npos) << out;

    // The broken connection is dropped on the device's side, so that the Accept below returns the
    // new one.
    os_socket_close(device.peer);
    device.peer = nullptr;
    ScriptedAnswers answers;
    answers.message_box(MB_YES);
    ModalScript script;
    // Two hundred steps of 50 ms keep the clock moving for up to ten seconds while the new attempt
    // is under way; nothing has to be clicked, since the Yes above starts it.
    for (int i = 0; i < 200; i++)
        script.then([&] {
            clock.advance_ms(50);
            return true;
        });
    connection_notice_link_lost();
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].first, "Device out of step");
    EXPECT_TRUE(rt->Connected());
    ASSERT_TRUE(device.Accept());
    std::string upload = device.ReadText();
    EXPECT_EQ(upload.rfind("<RESET/><OSC request=\"1\"/>", 0), 0u) << upload.substr(0, 80);
    EXPECT_NE(upload.find("Fader1"), std::string::npos);
    // Connecting again resets the reason for the loss, so a further notice has nothing to tell.
    EXPECT_EQ(rt->link.lost, LINK_KEPT);
    connection_notice_link_lost();  // told once
    EXPECT_EQ(answers.shown.size(), 1u);
}

}  // namespace connection
