// The settings window, the port chooser and the connect dialog, driven by
// scripted input on the headless toolkit.
#include "daemon_app_fixture.h"
#include "host/kbsynth.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/tree.h"

namespace {

// Counts by title among the root's children, and so finds a second settings window even if the
// program record points to only one.
int top_level_frames() {
    int n = 0;
    for (WINDOW* w = window_state().root->first; w; w = w->next)
        if (window_is_live(w) && std::strcmp(w->text.c_str(), "Korvo Daemon") == 0)
            ++n;
    return n;
}

// Searches the direct children only and returns the first with that text, or null.
TreeItem* find_child(TreeItem* parent, const char* text) {
    for (TreeItem* i = tree_item_get_first_child(parent); i; i = tree_item_get_next_sibling(i))
        if (std::strcmp(tree_item_get_text(i)->c_str(), text) == 0)
            return i;
    return nullptr;
}

// Walks the rows in display order from the first one, so a row under a collapsed parent is not
// found.
TreeItem* find_item(WINDOW* tree, const char* text) {
    for (TreeItem* i = tree_get_first_item(tree); i; i = tree_next_visible(i)) {
        if (std::strcmp(tree_item_get_text(i)->c_str(), text) == 0)
            return i;
        // Ends the walk if the tree hands back the same item as the next one; otherwise the loop
        // would never finish.
        if (tree_next_visible(i) == i)
            break;
    }
    return nullptr;
}

// The lookup's result is dropped, so callers judge by the fields. The name must match the port's
// exactly.
DaemonPortQuery query(const char* name, int kind, int direction) {
    DaemonPortQuery q;
    daemon_program().service.QueryPort(name, kind, direction, &q);
    return q;
}

}  // namespace

TEST_F(DaemonAppTest, OpeningTwiceReusesTheWindowAndReopensWhereItWasClosed) {
    start_service();
    // Calls the tray's handler directly with the command its menu entry carries.
    daemon_tray_command(nullptr, MSG_MENU_COMMAND, kDaemonCommandOpen, 0, 0);
    WINDOW* first = daemon_program().settings_window;
    ASSERT_TRUE(window_is_live(first));
    daemon_tray_command(nullptr, MSG_MENU_COMMAND, kDaemonCommandOpen, 0, 0);
    EXPECT_EQ(daemon_program().settings_window, first);
    // The pointer alone would not show a stray second window, hence the count as well.
    EXPECT_EQ(top_level_frames(), 1);
    EXPECT_EQ(window_get_focus(), first);

    // Moved and resized before the close, so the reopened window can have these values only if
    // closing recorded them.
    window_move(first, 130, 140);
    window_set_size(first, 500, 350);
    window_send_message(first, NOTIFY_CLICK, kDaemonIdClose);
    EXPECT_FALSE(window_is_live(first));
    // Closing must clear both the program's pointer and the view's list, or a later update from
    // the service would reach a destroyed window.
    EXPECT_EQ(daemon_program().settings_window, nullptr);
    EXPECT_EQ(daemon_widget_view().connection_list(), nullptr);

    WINDOW* again = daemon_open_settings_window();
    WindowRect r;
    window_get_rect(again, &r);
    EXPECT_EQ(window_get_screen_x(again), 130);
    EXPECT_EQ(window_get_screen_y(again), 140);
    EXPECT_EQ(r.width, 500);
    EXPECT_EQ(r.height, 350);
}

TEST_F(DaemonAppTest, SettingsWindowHasItsControls) {
    start_service();
    // -1 means that no rectangle has been saved, so the window opens as on a first start.
    ASSERT_EQ(settings_value_size("Window"), -1);
    WINDOW* w = daemon_open_settings_window();
    WINDOW* panel = window_get_child(w, kDaemonIdMidi);
    ASSERT_TRUE(window_is_live(panel));
    EXPECT_STREQ(window_get_text(panel)->c_str(), "Midi Connection");
    // The list sits inside the MIDI panel while the logon box is a child of the window itself, so
    // each is looked up from a different parent.
    WINDOW* list = window_get_child(panel, kDaemonIdList);
    EXPECT_EQ(daemon_widget_view().connection_list(), list);
    EXPECT_STREQ(list_get_column(list, 2)->text.c_str(), "Remote Port");
    WINDOW* launch = window_get_child(w, kDaemonIdLaunch);
    EXPECT_EQ(checkbox_is_checked(launch), 0);

    // Ticking the box registers the program to start at logon (in the
    // fixture's temporary settings home).
    window_send_message(w, NOTIFY_CHECK, kDaemonIdLaunch, 0, 1);
    EXPECT_TRUE(autostart_is_set());
    window_send_message(w, NOTIFY_CHECK, kDaemonIdLaunch, 0, 0);
    EXPECT_FALSE(autostart_is_set());
}

TEST_F(DaemonAppTest, RemoveWithoutSelectionDoesNothing) {
    start_service();
    DaemonProgram& p = daemon_program();
    ASSERT_TRUE(p.service.RestorePort("Korvo Loopback 1", 0, 0, "tablet", "Synth", 0));
    WINDOW* w = daemon_open_settings_window();
    WINDOW* panel = window_get_child(w, kDaemonIdMidi);
    WINDOW* list = daemon_widget_view().connection_list();
    ASSERT_EQ(list_get_row_count(list), 1);

    list_clear_selection(list);
    window_send_message(panel, NOTIFY_CLICK, kDaemonIdRemove);
    // One side is a std::string, so the texts are compared and not the pointers.
    EXPECT_EQ(query("Korvo Loopback 1", 0, 0).remote_port_name.c_str(), std::string("Synth"));
    EXPECT_EQ(list_get_row_count(list), 1);

    // The same click with a row selected. It clears the connection and takes the row out of the
    // list, which shows that the first click did nothing only for want of a selection.
    list_select_row(list_get_first_row(list));
    window_send_message(panel, NOTIFY_CLICK, kDaemonIdRemove);
    EXPECT_TRUE(query("Korvo Loopback 1", 0, 0).remote_port_name.empty());
    EXPECT_EQ(list_get_row_count(list), 0);
}

// For "Korvo Loopback 2", a local destination (1), the remote side is a source (1 - 1 = 0). Its
// ports are asked for on /midi/in and the connection is requested on /midi/out.
TEST_F(DaemonAppTest, ConnectSendsTheRequestForTheRightDirection) {
    // The local port's direction picks the address; the remote side has the
    // other direction, and its port list is asked on that address.
    const struct {
        const char* local;
        int kind, direction;
        const char* request_address;
        const char* list_address;
    } cases[] = {
        {"Korvo Loopback 1", 0, 0, "/midi/in", "/midi/out"},
        {"Korvo Loopback 2", 0, 1, "/midi/out", "/midi/in"},
        {"Mouse and Keyboard", 1, 1, "/kbms/out", "/kbms/in"},
    };
    start_service();
    // The device must be known before the dialog opens, as the dialog's tree gets its instance row
    // from it.
    tablet_announces();
    daemon_open_settings_window();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local);
        // Drops the packets of the previous case, so that exactly one request can be expected
        // below.
        transport.clear();
        DaemonProgram& p = daemon_program();
        // Sets by hand what the port chooser would have left for the connect dialog.
        p.chosen_local_name.assign_cstr(c.local);
        p.chosen_kind = c.kind;
        p.chosen_remote_direction = 1 - c.direction;
        // The dialog blocks in its own loop until it ends, so the steps are queued first and run
        // from inside that loop.
        ModalScript script;
        script.idle();  // the dialog's first timer: discovery, list query, instance rows
        script.then([&] {
            // The device's answer to the port-list query. The refresh then brings the names into
            // the tree, where the next step looks for "Synth".
            from_tablet(Osc().s(c.list_address).s(",ss").s("Pad").s("Synth"));
            p.service.RefreshRemoteList();
            return true;
        });
        script.then([&] {
            WINDOW* tree = daemon_widget_view().instance_tree(p.chosen_kind);
            // Nothing suitable selected: the instance row itself does nothing.
            tree_select_item(tree_get_first_item(tree), 1);
            window_send_message(window_get_parent(tree), NOTIFY_CLICK, kDaemonIdConnect);
            EXPECT_TRUE(window_is_live(tree));
            TreeItem* synth = find_item(tree, "Synth");
            // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not
            // compile in a lambda that returns bool.
            EXPECT_NE(synth, nullptr);
            tree_select_item(synth, 1);
            window_send_message(window_get_parent(tree), NOTIFY_CLICK, kDaemonIdConnect);
            return true;
        });
        script.idle(3);
        daemon_run_connect_dialog();
        EXPECT_EQ(daemon_widget_view().instance_tree(p.chosen_kind), nullptr);

        bool listed = false;
        // The port-list query carries no arguments, so it is found by its empty type tag and then
        // by its address.
        for (const OscMessage& m : transport.with_tags(""))
            listed = listed || m.address == c.list_address;
        EXPECT_TRUE(listed) << "port-list query on " << c.list_address;
        // The connection request is the message with one integer and two strings, the local name
        // followed by the remote one.
        std::vector<OscMessage> requests = transport.with_tags(",iss");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].address, c.request_address);
        EXPECT_EQ(requests[0].strings, (std::vector<std::string>{c.local, "Synth"}));
        // The device has not answered the request, yet the local port already records the host and
        // remote name.
        DaemonPortQuery q = query(c.local, c.kind, c.direction);
        EXPECT_EQ(q.remote_host.c_str(), std::string("tablet"));
        EXPECT_EQ(q.remote_port_name.c_str(), std::string("Synth"));
    }
}

// Activating a root row must leave the chooser as the modal window, while activating a port under
// it opens the connect dialog. The flag set inside the script proves that the later step really
// ran in that dialog.
TEST_F(DaemonAppTest, ChooserActivatesPortsButNotRoots) {
    start_service();
    tablet_announces();
    daemon_open_settings_window();
    DaemonProgram& p = daemon_program();
    bool connect_dialog_seen = false;
    ModalScript script;
    script.idle();
    script.then([&] {
        WINDOW* tree = daemon_widget_view().port_tree();
        WINDOW* chooser = window_get_parent(tree);
        TreeItem* root = find_item(tree, "Daemon MIDI Out");
        EXPECT_NE(root, nullptr);
        // The activated item travels as a pointer in the message's last argument.
        window_send_message(chooser, NOTIFY_ITEM_ACTIVATE, kDaemonIdTree, reinterpret_cast<intptr_t>(root));
        EXPECT_EQ(window_get_modal(), chooser);  // no dialog opened
        TreeItem* port = find_child(root, "Korvo Loopback 2");
        EXPECT_NE(port, nullptr);
        window_send_message(chooser, NOTIFY_ITEM_ACTIVATE, kDaemonIdTree, reinterpret_cast<intptr_t>(port));
        return true;
    });
    script.then([&] {
        // Inside the connect dialog for the chosen port: cancel it.
        connect_dialog_seen = daemon_widget_view().instance_tree(p.chosen_kind) != nullptr;
        EXPECT_STREQ(p.chosen_local_name.c_str(), "Korvo Loopback 2");
        EXPECT_EQ(p.chosen_kind, 0);
        EXPECT_EQ(p.chosen_remote_direction, 0);  // a local destination takes a remote source
        // The dialog is reached as the parent of its instance tree, and gets the click of its
        // Cancel button.
        window_send_message(window_get_parent(daemon_widget_view().instance_tree(p.chosen_kind)), NOTIFY_CLICK,
                            kDaemonIdCancel);
        return true;
    });
    script.idle(3);
    daemon_run_port_chooser();
    EXPECT_TRUE(connect_dialog_seen);
    EXPECT_EQ(daemon_widget_view().port_tree(), nullptr);  // handed back with the chooser
    // Cancelling must not have sent a connection request.
    EXPECT_TRUE(transport.with_tags(",iss").empty());
}

TEST_F(DaemonAppTest, HeadlessShowsTheWindowAndQuitEndsTheLoop) {
    start_service();
    EXPECT_EQ(daemon_program_present(), DAEMON_PRESENCE_WINDOW);
    EXPECT_TRUE(window_is_live(daemon_program().settings_window));
    const HostTrayEntry* entries = nullptr;
    // The headless host records the two menu entries even though the presence is the window.
    ASSERT_EQ(host_headless_tray_entries(&entries), 2);
    EXPECT_STREQ(entries[0].text, "Setup Korvo Daemon");
    EXPECT_EQ(entries[1].command, kDaemonCommandExit);

    // Posts the exit command as a host event, so it takes the whole route through the message
    // loop; the pump then returns false.
    HostEvent e;
    e.type = HOST_EVENT_TRAY_COMMAND;
    e.value = kDaemonCommandExit;
    host_event_post(e);
    EXPECT_FALSE(message_pump());
}

// Without a notification area the window is all there is of the program:
// Escape in it (as Close) asks before quitting, and the MIDI sharing goes on
// when the answer is No. With a tray icon it closes the window and the
// program runs on, asking nothing.
TEST_F(DaemonAppTest, ClosingTheWindowQuitsOnlyWithoutANotificationAreaAndAsksFirst) {
    start_service();
    const struct {
        int presence;
        int answer;  // 0: no question expected
        bool closed, runs_on;
    } cases[] = {{DAEMON_PRESENCE_TRAY, 0, true, true},
                 {DAEMON_PRESENCE_WINDOW, MB_NO, false, true},
                 {DAEMON_PRESENCE_WINDOW, MB_YES, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.presence << " " << c.answer);
        // Gives each case fresh shell state, so nothing pending from the case before affects the
        // pump's result below.
        shell_state_reset();
        daemon_program().presence = c.presence;
        ScriptedAnswers answers;
        // An answer is queued only where a question is expected; in the tray case the list of
        // shown boxes must stay empty.
        if (c.answer)
            answers.message_box(c.answer);
        WINDOW* w = daemon_open_settings_window();
        // Escape goes to the focused window, so the focus is set first.
        window_set_focus(w);
        input::key(KEY_ESCAPE);
        EXPECT_EQ(answers.shown.size(), c.answer ? 1u : 0u);
        if (!answers.shown.empty()) {
            EXPECT_NE(answers.shown[0].second.find("MIDI sharing stops"), std::string::npos);
        }
        EXPECT_EQ(window_is_live(w), !c.closed);
        EXPECT_EQ(message_pump(), c.runs_on);
        // After the answer No the window is still open. It is closed under the tray presence,
        // which asks nothing, so the next case opens a new one.
        if (window_is_live(w)) {
            daemon_program().presence = DAEMON_PRESENCE_TRAY;
            window_send_message(w, MSG_CLOSE);
        }
    }
}

// Both rounds feed in the same packets. The only difference is the setup line read in the second
// round, so that line alone decides whether the port is linked and the key press reaches the
// recorder.
TEST_F(DaemonAppTest, KeyboardAndMouseRunOnlyOnConnectionsMadeHere) {
    // A device that asks for the executing port on its own is refused and what
    // it sends is not run; a connection restored from the setup is linked and runs.
    HostRecordingKbSynth synth;
    host_kbsynth_set(&synth);
    const Bytes commands = {0, 0, 0, 6, 0, 0, 0, 65};  // key press 'A'
    for (bool restored : {false, true}) {
        SCOPED_TRACE(restored);
        start_service();
        DaemonProgram& p = daemon_program();
        // Restored before the device announces itself and asks for the port, so the connection is
        // already on record when the request arrives.
        if (restored) {
            ASSERT_EQ(daemon_setup_read(p.service,
                                        "<KBMOUSETARGET type=\"1\" local=\"Mouse and Keyboard\" "
                                        "host=\"tablet\" remote=\"Pad\"/>"),
                      1);
        }
        tablet_announces();
        from_tablet(Osc().s("/kbms/in").s(",iss").i(77).s("Pad").s(kDaemonKbMousePortName));
        EXPECT_EQ(query(kDaemonKbMousePortName, 1, 1).linked, restored);
        // The commands carry the same number, 77, as the device's request before them.
        from_tablet(Osc().s("/kbms/out").s(",ib").i(77).b(commands));
        EXPECT_EQ(synth.take().empty(), !restored);
        // Gives each round a new program record by hand. The SetUp after the last round leaves a
        // complete fixture for the TearDown that the test framework runs itself.
        TearDown();
        SetUp();
    }
    // The recorder is a local object, so the host must let go of it before the test returns.
    host_kbsynth_set(nullptr);
}

TEST_F(DaemonAppTest, EscapeCancelsTheDialogsAndClosesTheSettingsWindow) {
    start_service();
    tablet_announces();
    daemon_open_settings_window();
    DaemonProgram& p = daemon_program();
    bool connect_dialog_seen = false;
    ModalScript script;
    script.idle();
    script.then([&] {
        WINDOW* tree = daemon_widget_view().port_tree();
        WINDOW* chooser = window_get_parent(tree);
        // Looks under the root row for the port, since find_child sees only direct children.
        TreeItem* port = find_child(find_item(tree, "Daemon MIDI Out"), "Korvo Loopback 2");
        EXPECT_NE(port, nullptr);
        window_send_message(chooser, NOTIFY_ITEM_ACTIVATE, kDaemonIdTree, reinterpret_cast<intptr_t>(port));
        return true;
    });
    script.then([&] {
        // The connect dialog is up: Escape ends it without connecting.
        WINDOW* dialog = window_get_parent(daemon_widget_view().instance_tree(p.chosen_kind));
        // Noted before Escape is sent, because the dialog and its tree are gone afterwards.
        connect_dialog_seen = window_get_modal() == dialog;
        window_set_focus(dialog);
        input::key(KEY_ESCAPE);
        return true;
    });
    script.idle(3);
    // One Escape is enough for both: the chooser ends by itself once the dialog it opened has
    // ended.
    daemon_run_port_chooser();  // the chooser closes after its dialog
    EXPECT_TRUE(connect_dialog_seen);
    EXPECT_TRUE(transport.with_tags(",iss").empty());

    // A second script for the chooser on its own, with no dialog opened from it.
    ModalScript again;
    again.idle();
    again.then([&] {
        window_set_focus(window_get_parent(daemon_widget_view().port_tree()));
        input::key(KEY_ESCAPE);
        return true;
    });
    daemon_run_port_chooser();  // ends on Escape alone; the script's turn limit would end a hang
    EXPECT_EQ(daemon_widget_view().port_tree(), nullptr);

    WINDOW* settings = p.settings_window;
    ASSERT_TRUE(window_is_live(settings));
    // No answer is scripted here: the window presence was not set, so Escape closes the window
    // without a question.
    window_set_focus(settings);
    input::key(KEY_ESCAPE);
    EXPECT_FALSE(window_is_live(settings));
}
