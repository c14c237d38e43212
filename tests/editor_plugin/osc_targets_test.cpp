// The "OSC" settings page: the eight OSC targets while a device is
// connected, turned into one "Change Settings" edit on "Ok".

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>

#include "dock_fixture.h"
#include "editor/settings_dialog.h"
#include "foundation/net/socket.h"
#include "foundation/os/sysinfo.h"

// Named, not anonymous: the suite is a unity build and its neighbours use the same helper names.
namespace osc_targets {

constexpr uint32_t kLoopback = 0x7F000001;

class OscTargetsTest : public DockTest {
protected:
    void TearDown() override {
        if (rt->Connected())
            rt->Disconnect();
        os_socket_close(listener);
        net_set_local_addresses(nullptr, -1);
        DockTest::TearDown();
    }
    // A device on loopback that takes the link.
    void connect() {
        listener = os_socket_create(OS_SOCKET_TCP, 0, 0);
        ASSERT_TRUE(os_socket_bind_address(listener, kLoopback, 0));
        ASSERT_TRUE(os_socket_listen(listener, 1));
        ASSERT_TRUE(rt->Connect(kLoopback, os_socket_local_port(listener), OS_SOCKET_TCP));
    }
    WINDOW* open_page() { return make_frame("OSC", osc_targets_page_proc, 320, 220); }
    static intptr_t ok(WINDOW* page) { return window_send_message(page, NOTIFY_CLICK, 1); }
    static WINDOW* field(WINDOW* page, uint32_t id) { return window_get_child(page, id); }
    static std::string do_text() { return undo_history().undo.last ? undo_history().undo.last->do_text() : ""; }
    static std::string undo_text() { return undo_history().undo.last ? undo_history().undo.last->undo_text() : ""; }

    OS_SOCKET* listener = nullptr;
};

// Without a device the page sets the preview's own targets: the same rows,
// a line that says whose they are, one "Change Settings" edit on "Ok"; the
// preview's scripts then send there.
TEST_F(OscTargetsTest, WithoutADeviceThePageSetsThePreviewsTargetsAndTheyAreUsed) {
    OS_SOCKET* receiver = os_socket_create(OS_SOCKET_UDP, 0, 0);
    ASSERT_NE(receiver, nullptr);
    ASSERT_TRUE(os_socket_bind_address(receiver, kLoopback, 0));
    const int port = os_socket_local_port(receiver);
    add_item(nullptr, "<SCRIPT name=\"hello()\" script=\"oscout(0, '/hello', 7);\" trigger_type=\"1\"/>");

    WINDOW* page = open_page();
    ASSERT_NE(field(page, 100), nullptr);
    ASSERT_NE(field(page, 207), nullptr);
    bool said = false;
    for (WINDOW* c = page->first; c; c = c->next)
        said = said || std::string(window_get_text(c)->c_str()).find("preview's own targets") != std::string::npos;
    EXPECT_TRUE(said);
    window_set_text_str(field(page, 100), "127.0.0.1");
    window_set_text_str(field(page, 200), std::to_string(port).c_str());
    EXPECT_EQ(ok(page), 0);
    ASSERT_EQ(commands(), 1);
    EXPECT_EQ(last_label(), "Change Settings");
    EXPECT_EQ(rt->osc_targets[0].ip, kLoopback);
    EXPECT_EQ(rt->osc_targets[0].port, port);

    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.find("/hello") == std::string::npos && std::chrono::steady_clock::now() < end) {
        tick();
        char buffer[512];
        int n = os_socket_receive(receiver, buffer, sizeof buffer);
        if (n > 0)
            got.assign(buffer, size_t(n));
    }
    os_socket_close(receiver);
    EXPECT_NE(got.find("/hello"), std::string::npos);
}

// The targets are not in the project file: "Ok" with nothing changed makes
// no edit and leaves the project unmodified, with or without a device.
TEST_F(OscTargetsTest, ConfirmingWithoutChangesMakesNoEdit) {
    rt->osc_targets[0].ip = 0xC0A80105;
    rt->osc_targets[0].port = 9000;
    rt->osc_targets[1].hostname.assign_cstr("studio");
    rt->osc_targets[1].port = 8000;
    for (bool device : {false, true}) {
        SCOPED_TRACE(device ? "device" : "preview");
        if (device)
            connect();
        WINDOW* page = open_page();
        EXPECT_STREQ(window_get_text(field(page, 100))->c_str(), "192.168.1.5");
        EXPECT_STREQ(window_get_text(field(page, 200))->c_str(), "9000");
        EXPECT_STREQ(window_get_text(field(page, 101))->c_str(), "studio");
        EXPECT_EQ(ok(page), 0);
        EXPECT_EQ(commands(), 0);
        EXPECT_FALSE(undo_is_modified());
        window_destroy(page);
    }
}

// Only the targets changed are written: one left alone keeps its unset
// port.
TEST_F(OscTargetsTest, TargetsLeftAloneAreNotWritten) {
    WINDOW* page = open_page();
    window_set_text_str(field(page, 100), "10.0.0.1");
    window_set_text_str(field(page, 200), "9000");
    ok(page);
    ASSERT_EQ(commands(), 1);
    EXPECT_EQ(do_text(), "<OSC target=\"0\" ip=\"10.0.0.1\" port=\"9000\"/>");
    EXPECT_EQ(undo_text(), "<OSC target=\"0\" ip=\"0.0.0.0\" port=\"0\"/>");
    for (int i = 1; i < kRuntimeTargets; i++)
        EXPECT_EQ(rt->osc_targets[i].port, 0) << i;
}

// Undo after "Ok" puts each target back exactly as it was, an unset port
// and the absence of a host name included, and the page shows it so; Redo
// makes the change again.
TEST_F(OscTargetsTest, UndoPutsBackWhatTheTargetsHeld) {
    struct State {
        const char* hostname;
        uint32_t ip;
        int port;
    };
    const struct {
        const char* name;
        State before;
        const char* address;
        const char* port;
        State after;
        const char* shown;  // the address field before the change
    } cases[] = {
        {"an unset target given an address", {"", 0, 0}, "127.0.0.1", "9000", {"", kLoopback, 9000}, "0.0.0.0"},
        {"an unset target given a name", {"", 0, 0}, "studio", "9001", {"studio", 0, 9001}, "0.0.0.0"},
        {"an address given a name", {"", 0x0A000001, 8000}, "stage", "8001", {"stage", 0, 8001}, "10.0.0.1"},
        {"a name given an address", {"desk", 0, 7000}, "10.0.0.5", "7001", {"desk", 0x0A000005, 7001}, "desk"},
    };
    auto holds = [this](int i, const State& s) {
        const OscTarget& t = rt->osc_targets[i];
        EXPECT_STREQ(t.hostname.c_str(), s.hostname);
        EXPECT_EQ(t.ip, s.ip);
        EXPECT_EQ(t.port, s.port);
    };
    for (int i = 0; i < int(std::size(cases)); i++) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        OscTarget& t = rt->osc_targets[i];
        t.hostname.assign_cstr(c.before.hostname);
        t.ip = c.before.ip;
        t.port = c.before.port;
        WINDOW* page = open_page();
        window_set_text_str(field(page, 100 + i), c.address);
        window_set_text_str(field(page, 200 + i), c.port);
        ok(page);
        window_destroy(page);
        holds(i, c.after);
        ASSERT_TRUE(editor_undo());
        holds(i, c.before);
        page = open_page();
        EXPECT_STREQ(window_get_text(field(page, 100 + i))->c_str(), c.shown);
        EXPECT_STREQ(window_get_text(field(page, 200 + i))->c_str(), std::to_string(c.before.port).c_str());
        window_destroy(page);
        ASSERT_TRUE(editor_redo());
        holds(i, c.after);
    }
}

// An address typed over a host name is where the target sends: the page
// shows it when it opens again, Undo brings the name back and typing the
// name again makes the target send to the name.
TEST_F(OscTargetsTest, AnAddressTypedOverAHostNameIsShownAndUndone) {
    OscTarget& t = rt->osc_targets[1];
    t.hostname.assign_cstr("studio");
    t.port = 8000;
    auto shown = [this] {
        WINDOW* page = open_page();
        std::string text = window_get_text(field(page, 101))->c_str();
        window_destroy(page);
        return text;
    };
    auto type = [this](const char* address) {
        WINDOW* page = open_page();
        window_set_text_str(field(page, 101), address);
        ok(page);
        window_destroy(page);
    };
    type("10.0.0.5");
    EXPECT_EQ(t.ip, 0x0A000005u);
    EXPECT_EQ(shown(), "10.0.0.5");
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(t.ip, 0u);
    EXPECT_STREQ(t.hostname.c_str(), "studio");
    EXPECT_EQ(shown(), "studio");
    ASSERT_TRUE(editor_redo());
    EXPECT_EQ(shown(), "10.0.0.5");
    type("studio");
    EXPECT_EQ(t.ip, 0u);
    EXPECT_EQ(shown(), "studio");
    EXPECT_EQ(t.port, 8000);
}

// A name whose look-up found an address shows as the name, and "Ok" leaves
// it as it is; a name not found is marked beside its row. Undoing a new
// name gives back the old one to look up again, not the address it found.
TEST_F(OscTargetsTest, NamesFoundShowAsNamesAndNamesNotFoundAreMarked) {
    OscTarget& found = rt->osc_targets[4];
    found.hostname.assign_cstr("localhost");
    found.ip = kLoopback;
    found.ip_from_name = true;
    found.port = 9000;
    OscTarget& lost = rt->osc_targets[3];
    lost.hostname.assign_cstr("studio");
    lost.name_not_found = true;
    lost.port = 9001;
    WINDOW* page = open_page();
    EXPECT_STREQ(window_get_text(field(page, 104))->c_str(), "localhost");
    EXPECT_EQ(field(page, 404), nullptr);
    ASSERT_NE(field(page, 403), nullptr);
    EXPECT_STREQ(window_get_text(field(page, 403))->c_str(), "not found: sends nothing");
    EXPECT_EQ(ok(page), 0);
    EXPECT_EQ(commands(), 0);
    window_destroy(page);

    page = open_page();
    window_set_text_str(field(page, 104), "stage");
    ok(page);
    window_destroy(page);
    EXPECT_EQ(undo_text(),
              "<OSC target=\"4\" ip=\"0.0.0.0\" port=\"9000\"/><OSC target=\"4\" hostname=\"localhost\" "
              "port=\"9000\"/>");
    ASSERT_TRUE(editor_undo());
    EXPECT_STREQ(found.hostname.c_str(), "localhost");
    EXPECT_EQ(found.ip, 0u);
    EXPECT_NE(found.lookup, 0u);  // looked up again at once
}

TEST_F(OscTargetsTest, ChangedFieldsBecomeAddressesOrEscapedHostNames) {
    rt->osc_targets[3].ip = 0x0A000003;
    rt->osc_targets[5].hostname.assign_cstr("old");
    connect();
    WINDOW* page = open_page();
    struct Case {
        int target;
        const char* address;
        const char* port;
        const char* element;
    };
    const Case cases[] = {
        {2, "10.0.0.7", "9001", "<OSC target=\"2\" ip=\"10.0.0.7\" port=\"9001\"/>"},
        // Address 0 is not a usable number: a typed "0.0.0.0" is taken as a
        // name (an unset target that shows it stays unset, below).
        {3, "0.0.0.0", "9002", "<OSC target=\"3\" hostname=\"0.0.0.0\" port=\"9002\"/>"},
        {7, "0.0.0.0", "9005", "<OSC target=\"7\" ip=\"0.0.0.0\" port=\"9005\"/>"},
        {4, "a\"b\\c", "9003", "<OSC target=\"4\" hostname=\"a\\\"b\\\\c\" port=\"9003\"/>"},
        {5, "", "9004", "<OSC target=\"5\" ip=\"0.0.0.0\" port=\"9004\"/>"},
    };
    for (const Case& c : cases) {
        window_set_text_str(field(page, 100 + c.target), c.address);
        window_set_text_str(field(page, 200 + c.target), c.port);
    }
    ok(page);
    ASSERT_EQ(commands(), 1);
    for (const Case& c : cases)
        EXPECT_NE(do_text().find(c.element), std::string::npos) << c.element << "\n" << do_text();
    EXPECT_EQ(rt->osc_targets[2].ip, 0x0A000007u);
    EXPECT_EQ(rt->osc_targets[2].port, 9001);
    EXPECT_STREQ(rt->osc_targets[4].hostname.c_str(), "a\"b\\c");
    EXPECT_EQ(rt->osc_targets[4].port, 9003);
}

TEST_F(OscTargetsTest, AChangedTargetWithAnUnusablePortIsRefused) {
    connect();
    WINDOW* page = open_page();
    ScriptedAnswers answers;
    for (const char* port : {"70000", "0", "", "-5"}) {
        SCOPED_TRACE(port);
        answers.shown.clear();
        window_set_text_str(field(page, 106), "10.0.0.9");
        window_set_text_str(field(page, 206), port);
        ok(page);
        EXPECT_EQ(commands(), 0);
        ASSERT_EQ(answers.shown.size(), 1u);
        EXPECT_EQ(answers.shown[0].second, "OSC target 6: the port must be a number from 1 to 65535");
    }
    EXPECT_EQ(rt->osc_targets[6].ip, 0u);
}

// The OSC page in the real Settings dialog, as the plug-in adds it.
class OscPagePlugin : public EditorPlugin {
public:
    void AddSettingsPages(WINDOW* dock) override {
        if (WINDOW* f = window_create("FRAME", "OSC", 0, 0, 0, 0, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 51, dock, kPage))
            window_set_proc(f, osc_targets_page_proc, 1);
    }
    static constexpr uint32_t kPage = 0x6F736320;  // 'osc '
};

TEST_F(OscTargetsTest, ABadPortKeepsTheDialogOpenOnItWithEverythingTypedKept) {
    connect();
    OscPagePlugin pages;
    editor_document().plugins.add(&pages);
    settings_last_page() = 0;  // the "Editor" page in front
    ScriptedAnswers answers;
    bool stayed = false;
    ModalScript script;
    script.then([&] {
        WINDOW* dlg = window_get_modal();
        WINDOW* page = dlg ? window_get_child(window_get_child(dlg, make_tag("dock")), OscPagePlugin::kPage) : nullptr;
        if (!page)
            return false;
        window_set_text_str(field(page, 102), "10.0.0.7");
        window_set_text_str(field(page, 202), "9001");
        window_set_text_str(field(page, 106), "studio");
        window_set_text_str(field(page, 206), "70000");
        window_send_message(dlg, NOTIFY_CLICK, 1);
        stayed = window_get_modal() == dlg && window_is_visible(page) && window_get_focus() == field(page, 206);
        EXPECT_EQ(commands(), 0);
        EXPECT_STREQ(window_get_text(field(page, 102))->c_str(), "10.0.0.7");
        EXPECT_STREQ(window_get_text(field(page, 202))->c_str(), "9001");
        EXPECT_STREQ(window_get_text(field(page, 106))->c_str(), "studio");
        EXPECT_STREQ(window_get_text(field(page, 206))->c_str(), "70000");
        window_set_text_str(field(page, 206), "9005");
        window_send_message(dlg, NOTIFY_CLICK, 1);
        return true;
    });
    EXPECT_EQ(run_settings_dialog(), 1);
    editor_document().plugins.remove(&pages);
    EXPECT_TRUE(stayed);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].second, "OSC target 6: the port must be a number from 1 to 65535");
    ASSERT_EQ(commands(), 1);
    EXPECT_EQ(last_label(), "Change Settings");
    EXPECT_EQ(rt->osc_targets[2].ip, 0x0A000007u);
    EXPECT_EQ(rt->osc_targets[2].port, 9001);
    EXPECT_STREQ(rt->osc_targets[6].hostname.c_str(), "studio");
    EXPECT_EQ(rt->osc_targets[6].port, 9005);
}

TEST_F(OscTargetsTest, MyIpFillsThatTargetsAddress) {
    const uint32_t mine = 0xC0A80A0B;
    net_set_local_addresses(&mine, 1);
    connect();
    WINDOW* page = open_page();
    window_send_message(page, NOTIFY_CLICK, 303);
    EXPECT_STREQ(window_get_text(field(page, 103))->c_str(), "192.168.10.11");
    EXPECT_STREQ(window_get_text(field(page, 102))->c_str(), "0.0.0.0");
}

}  // namespace osc_targets
