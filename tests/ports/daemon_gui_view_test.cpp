// DaemonGuiWidgets: the service's notifications and GUI operations as widget
// changes (connection LIST rows, port TREE items, instance TREE items), what
// rows and items tell their callers, widgets that change behind the view's
// back, and the whole road through DaemonGUI's queue.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ports/daemon/daemon_gui_view.h"
#include "ports/daemon_fixture.h"
#include "ports/port_handler.h"
#include "toolkit/support/widget_fixture.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/tree.h"

namespace {

// A port as the service would describe it (through its own describing code).
DaemonPortInfo describe(uint64_t id, int kind, int direction, const char* name, const char* host = "",
                        const char* remote = "") {
    // This port stands alone, in no service's list, so the caller picks the id and the expected
    // dumps can name it.
    SHAREDPORT p;
    p.assign_cstr(name);
    p.id = id;
    p.kind = kind;
    p.direction = direction;
    p.remote_host.assign_cstr(host);
    p.remote_port_name.assign_cstr(remote);
    DaemonPortInfo info;
    // With no host and no remote name the third cell still holds the separator, hence the bare " :
    // " in the expected rows.
    daemon_port_info(p, &info);
    return info;
}

std::string item_text(TreeItem* item) { return tree_item_get_text(item)->c_str(); }

// "text#key=data[children]" with key and data only when non-zero; siblings
// separated by "; ".
std::string dump_items(TreeItem* first) {
    std::string out;
    for (TreeItem* i = first; i; i = tree_item_get_next_sibling(i)) {
        if (!out.empty())
            out += "; ";
        out += item_text(i);
        // The key is an id kept in a pointer-sized slot, so it is printed as a number and never
        // read as text.
        if (const char* key = tree_item_get_key(i))
            out += "#" + std::to_string(reinterpret_cast<uintptr_t>(key));
        // For port items the data tells the direction: a source prints "Keys#5=1", while a
        // destination has 0 and prints just "Synth#6".
        if (uintptr_t data = tree_item_get_data(i))
            out += "=" + std::to_string(data);
        // Recursion puts the children in brackets, as in "Daemon MIDI In[Keys#5=1]".
        if (TreeItem* c = tree_item_get_first_child(i))
            out += "[" + dump_items(c) + "]";
    }
    return out;
}

std::string dump_tree(WINDOW* tree) { return dump_items(tree_get_first_item(tree)); }

// "cell|cell|... v<value> d<data>" per row.
std::vector<std::string> dump_rows(WINDOW* list) {
    std::vector<std::string> out;
    for (ListRow* r = list_get_first_row(list); r; r = list_row_get_next(r)) {
        std::string line;
        for (ListItem* c = list_row_get_first_cell(r); c; c = list_item_get_next(c)) {
            if (!line.empty())
                line += "|";
            line += list_item_get_text(c, nullptr)->c_str();
        }
        // In the view's rows the value is 1 for a source and 0 for a destination, and the pointer
        // is the port id, so "v1 d5" is source port 5.
        line += " v" + std::to_string(list_row_get_value(r)) + " d" + std::to_string(list_row_get_pointer(r));
        out.push_back(line);
    }
    return out;
}

// What an attached port tree shows without any ports: three root items, in the order of their
// text.
const char* const kRoots = "Daemon KbMouse Out; Daemon MIDI In; Daemon MIDI Out";

// Gives each test one view connected to an empty list and three trees under a common parent
// window. The members are public because the table's lambdas are not members of the class and
// reach the widgets through a reference to it.
class DaemonGuiViewTest : public WidgetTest {
public:
    void SetUp() override {
        WidgetTest::SetUp();
        main = top(0, 0, 600, 400);
        list = child(main, 0, 0, 300, 200, 1, "LIST");
        port_tree = child(main, 300, 0, 100, 200, 2, "TREE");
        midi_tree = child(main, 400, 0, 100, 200, 3, "TREE");
        kb_tree = child(main, 500, 0, 100, 200, 4, "TREE");
        ASSERT_NE(list_of(list), nullptr);
        // Three columns are visible, but the view's rows have a fourth cell with the plain port
        // name, which dump_rows prints as well.
        for (const char* c : {"Local Port", "Connection", "Remote Port"})
            list_add_column(list, c, 100);
        view.SetConnectionList(list);
        view.AttachPortTree(port_tree);
        // The index is the port kind: 0 for MIDI, 1 for keyboard and mouse.
        view.SetInstanceTree(0, midi_tree);
        view.SetInstanceTree(1, kb_tree);
    }
    void TearDown() override {
        // The view is a member and outlives TearDown, so it is reset while the list and the trees
        // still exist.
        view.Reset();
        WidgetTest::TearDown();
    }

    WINDOW* main = nullptr;
    WINDOW* list = nullptr;
    WINDOW* port_tree = nullptr;
    WINDOW* midi_tree = nullptr;
    WINDOW* kb_tree = nullptr;
    DaemonGuiWidgets view;
};

// ---- notification -> widget table -------------------------------------------------

struct MappingCase {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    // Makes the calls on the view; the fixture comes along for cases that need a widget, such as
    // attaching the port tree again.
    std::function<void(DaemonGuiWidgets&, DaemonGuiViewTest&)> run;
    // The full expected dump of each widget follows, so every case also shows which widgets its
    // calls must leave alone.
    std::vector<std::string> rows;
    std::string ports;
    std::string midi;
    std::string kb;
};

class DaemonGuiMapping : public DaemonGuiViewTest, public ::testing::WithParamInterface<MappingCase> {};

using V = DaemonGuiWidgets;
using F = DaemonGuiViewTest;

// Each entry runs on a fresh fixture: empty list and instance trees, and a port tree with just its
// roots.
const MappingCase kMappingCases[] = {
    {"MidiSourceRowAndItemUnderMidiIn",
     [](V& v, F&) { v.PortAdded(describe(5, 0, 0, "Keys")); },
     {"Keys|Sends to| : |Keys v1 d5"},
     "Daemon KbMouse Out; Daemon MIDI In[Keys#5=1]; Daemon MIDI Out",
     "",
     ""},
    {"MidiDestinationUnderMidiOut",
     [](V& v, F&) { v.PortAdded(describe(6, 0, 1, "Synth", "tablet", "Fader")); },
     {"Synth|Receives from|tablet : Fader|Synth v0 d6"},
     "Daemon KbMouse Out; Daemon MIDI In; Daemon MIDI Out[Synth#6]",
     "",
     ""},
    {"KeyboardMouseDestinationUnderItsRootSourceAtTopLevel",
     [](V& v, F&) {
         // There is a root for keyboard and mouse destinations but none for sources, so port 8
         // lands beside the roots.
         v.PortAdded(describe(7, 1, 1, "Desktop"));
         v.PortAdded(describe(8, 1, 0, "Pointer"));
     },
     {"Desktop|Receives from| : |Desktop v0 d7", "Pointer|Sends to| : |Pointer v1 d8"},
     "Daemon KbMouse Out[Desktop#7]; Daemon MIDI In; Daemon MIDI Out; Pointer#8=1",
     "",
     ""},
    {"RepeatedAddsChangeNothing",
     [](V& v, F&) {
         // The second round repeats the ids and names of the first and must add nothing. Instance
         // 9 appears in both instance trees, its port of kind 0 only in the MIDI one.
         for (int i = 0; i < 2; ++i) {
             v.PortAdded(describe(5, 0, 0, "Keys"));
             v.AddPortTreeItem(describe(5, 0, 0, "Keys"));
             v.SetInstanceRow(9, "tablet");
             v.RemotePortName(9, 0, "Fader");
         }
         v.AttachPortTree(v.port_tree());  // again: the roots once, the item gone until the next fill
     },
     {"Keys|Sends to| : |Keys v1 d5"},
     kRoots,
     "tablet#9=9[Fader]",
     "tablet#9=9"},
    {"PortRemovedTakesItsRowAndItem",
     [](V& v, F&) {
         v.PortAdded(describe(5, 0, 0, "Keys"));
         v.PortAdded(describe(6, 0, 1, "Synth"));
         // Unlike RemovePortRow, this takes away both the row and the tree item of port 5.
         v.PortRemoved(5);
     },
     {"Synth|Receives from| : |Synth v0 d6"},
     "Daemon KbMouse Out; Daemon MIDI In; Daemon MIDI Out[Synth#6]",
     "",
     ""},
    {"PortRowsAreAddedRetextedAndRemoved",
     [](V& v, F&) {
         // SetPortRow touches the list only, so port 5 has no item in the expected tree.
         v.SetPortRow(describe(5, 0, 0, "Keys", "tablet", "Fader"));
         DaemonPortInfo again = describe(5, 0, 0, "Keys", "tablet", "Fader");
         // Same id with new cell texts: the existing row is rewritten rather than a second one
         // added, and its fourth cell keeps the plain name.
         again.cells[0].assign_cstr("\x02Keys");
         again.cells[2].assign_cstr("\x04tablet : Fader");
         v.SetPortRow(again);
         v.PortAdded(describe(6, 0, 1, "Synth"));
         v.RemovePortRow(6);  // the row goes, the port's item stays
     },
     {"\x02Keys|Sends to|\x04tablet : Fader|Keys v1 d5"},
     "Daemon KbMouse Out; Daemon MIDI In; Daemon MIDI Out[Synth#6]",
     "",
     ""},
    {"ClearPortRowsKeepsTreeItems",
     [](V& v, F&) {
         v.PortAdded(describe(5, 0, 0, "Keys"));
         v.SetPortRow(describe(6, 0, 1, "Synth", "tablet", "Fader"));
         // Empties the list only; Keys keeps its tree item, while Synth never had one.
         v.ClearPortRows();
         v.RemovePortRow(5);  // already gone
     },
     {},
     "Daemon KbMouse Out; Daemon MIDI In[Keys#5=1]; Daemon MIDI Out",
     "",
     ""},
    {"InstanceRowsInBothTreesWithTheirPortsByKind",
     [](V& v, F&) {
         v.SetInstanceRow(9, "tablet");
         // The same id again renames the item in both trees.
         v.SetInstanceRow(9, "tablet v5");
         v.RemotePortName(9, 0, "Fader");
         v.RemotePortName(9, 0, "Knob");
         v.RemotePortName(9, 1, "Mouse");
         // A name the instance already has under this kind is not added twice, and the empty name
         // below adds nothing, so Fader and Knob remain.
         v.RemotePortName(9, 0, "Fader");
         v.RemotePortName(9, 0, "");
     },
     {},
     kRoots,
     "tablet v5#9=9[Fader; Knob]",
     "tablet v5#9=9[Mouse]"},
    {"InstanceRemovedFromBothTrees",
     [](V& v, F&) {
         v.SetInstanceRow(9, "tablet");
         v.SetInstanceRow(10, "phone");
         v.RemotePortName(9, 0, "Fader");
         v.InstanceRemoved(9);
         v.RemotePortName(9, 0, "Knob");  // gone: no item to hang it on
     },
     {},
     kRoots,
     "phone#10=10",
     "phone#10=10"},
    {"ClearInstanceRowsEmptiesBothTrees",
     [](V& v, F&) {
         v.SetInstanceRow(9, "tablet");
         v.SetInstanceRow(10, "phone");
         v.RemotePortName(10, 1, "Mouse");
         v.ClearInstanceRows();
         // The instance went with the clear, so removing it once more must do nothing.
         v.InstanceRemoved(9);
     },
     {},
     kRoots,
     "",
     ""},
    {"DetachedPortTreeTakesNoItemsUntilAttachedAgain",
     [](V& v, F& f) {
         // Attaching again brings back the roots but not the ports: Keys and Desktop keep their
         // rows and have no items, and Synth is there only because it is added once more. Desktop
         // comes before Keys in the list although it was added later, as the rows are sorted by
         // text.
         v.PortAdded(describe(5, 0, 0, "Keys"));
         v.DetachPortTree();
         v.AddPortTreeItem(describe(6, 0, 1, "Synth"));
         v.PortAdded(describe(7, 1, 1, "Desktop"));  // the list still takes it
         v.AttachPortTree(f.port_tree);
         v.AddPortTreeItem(describe(6, 0, 1, "Synth"));
     },
     {"Desktop|Receives from| : |Desktop v0 d7", "Keys|Sends to| : |Keys v1 d5"},
     "Daemon KbMouse Out; Daemon MIDI In; Daemon MIDI Out[Synth#6]",
     "",
     ""},
    {"NothingAttachedNothingAdded",
     [](V& v, F&) {
         v.SetConnectionList(nullptr);
         // Detaching takes the roots away too, so the expected port tree is empty rather than
         // kRoots.
         v.DetachPortTree();
         v.SetInstanceTree(0, nullptr);
         v.SetInstanceTree(1, nullptr);
         v.PortAdded(describe(5, 0, 0, "Keys"));
         v.SetPortRow(describe(5, 0, 0, "Keys", "tablet", "Fader"));
         v.AddPortTreeItem(describe(5, 0, 0, "Keys"));
         v.SetInstanceRow(9, "tablet");
         v.RemotePortName(9, 0, "Fader");
     },
     {},
     "",
     "",
     ""},
    {"UnknownIdsChangeNothing",
     [](V& v, F&) {
         v.PortAdded(describe(5, 0, 0, "Keys"));
         v.SetInstanceRow(9, "tablet");
         v.PortRemoved(42);
         v.RemovePortRow(42);
         v.InstanceRemoved(42);
         v.RemotePortName(42, 0, "Fader");
         // Id 0 stands for no record, so neither a port nor an instance with it is taken.
         v.PortAdded(describe(0, 0, 0, "No id"));
         v.SetInstanceRow(0, "no id");
     },
     {"Keys|Sends to| : |Keys v1 d5"},
     "Daemon KbMouse Out; Daemon MIDI In[Keys#5=1]; Daemon MIDI Out",
     "tablet#9=9",
     "tablet#9=9"},
};

// Runs one case's calls, then compares all four widgets with its dumps; these are EXPECTs, so a
// failure shows every widget that differs.
TEST_P(DaemonGuiMapping, WidgetsShow) {
    const MappingCase& c = GetParam();
    c.run(view, *this);
    EXPECT_EQ(dump_rows(list), c.rows);
    EXPECT_EQ(dump_tree(port_tree), c.ports);
    EXPECT_EQ(dump_tree(midi_tree), c.midi);
    EXPECT_EQ(dump_tree(kb_tree), c.kb);
}

// Names each test after its case instead of its index, so a failure can be found in the table
// directly.
INSTANTIATE_TEST_SUITE_P(Notifications, DaemonGuiMapping, ::testing::ValuesIn(kMappingCases),
                         [](const ::testing::TestParamInfo<MappingCase>& i) { return std::string(i.param.name); });

// ---- what rows and items stand for --------------------------------------------------

TEST_F(DaemonGuiViewTest, RowsAndItemsTellTheirRecordsWhole) {
    const std::string long_name(300, 'k');  // cut to 255 by the service, to less by the widgets
    const std::string whole(255, 'k');
    view.PortAdded(describe(5, 0, 1, long_name.c_str(), "tablet", "Fader"));
    view.SetInstanceRow(9, "tablet");
    const std::string remote(200, 'r');
    view.RemotePortName(9, 1, remote.c_str());
    view.RemotePortName(9, 1, remote.c_str());  // same whole name: once, though the item shows less

    ListRow* row = list_get_first_row(list);
    DaemonGuiPort port;
    ASSERT_TRUE(view.PortOfRow(row, &port));
    EXPECT_EQ(port.id, 5u);
    EXPECT_EQ(port.kind, 0);
    EXPECT_EQ(port.direction, 1);
    // The remote end has the opposite direction: the local port is a destination (1), so its
    // partner is a source (0).
    EXPECT_EQ(port.remote_direction, 0);
    EXPECT_EQ(std::string(port.local_name.c_str()), whole);

    // Two steps from the first root, past KbMouse Out and MIDI In, lead to MIDI Out.
    TreeItem* midi_out = tree_item_get_next_sibling(tree_item_get_next_sibling(tree_get_first_item(port_tree)));
    TreeItem* item = tree_item_get_first_child(midi_out);
    DaemonGuiPort by_item;
    ASSERT_TRUE(view.PortOfTreeItem(item, &by_item));
    EXPECT_EQ(std::string(by_item.local_name.c_str()), whole);

    TreeItem* instance = tree_get_first_item(kb_tree);
    ASSERT_NE(tree_item_get_first_child(instance), nullptr);
    // A single child shows that the repeated name was recognised by its full 200 characters.
    EXPECT_EQ(tree_item_get_next_sibling(tree_item_get_first_child(instance)), nullptr);
    DaemonGuiRemotePort rp;
    ASSERT_TRUE(view.RemotePortOfTreeItem(tree_item_get_first_child(instance), &rp));
    EXPECT_EQ(rp.instance, 9u);
    EXPECT_EQ(rp.kind, 1);
    EXPECT_EQ(std::string(rp.name.c_str()), remote);

    // Things that carry no port.
    WINDOW* other = child(main, 0, 200, 100, 100, 9, "LIST");
    // Looks just like a row for port 5 but sits in a list the view was never given, so its
    // contents must not be enough.
    ListRow* foreign = list_add_row(other, "Keys", nullptr, 1, 5);
    // The output pointer may be null when only the yes or no matters.
    EXPECT_FALSE(view.PortOfRow(foreign, nullptr));
    EXPECT_FALSE(view.PortOfRow(nullptr, nullptr));
    EXPECT_FALSE(view.PortOfTreeItem(midi_out, nullptr));  // a root
    EXPECT_FALSE(view.PortOfTreeItem(tree_item_get_first_child(instance), nullptr));
    EXPECT_FALSE(view.RemotePortOfTreeItem(instance, nullptr));  // the instance itself
    EXPECT_FALSE(view.RemotePortOfTreeItem(item, nullptr));      // a port item
    // Row and item are dangling from here on; they may be passed to the view as values but not to
    // the widget functions.
    view.PortRemoved(5);
    EXPECT_FALSE(view.PortOfRow(row, nullptr));  // freed: refused through the live-block registry
    EXPECT_FALSE(view.PortOfTreeItem(item, nullptr));
}

// ---- widgets changed behind the view's back -----------------------------------------

TEST_F(DaemonGuiViewTest, WidgetsClearedOrDestroyedBehindTheViewsBack) {
    // The first half clears the widgets directly, so any record the view still keeps of port 5 or
    // instance 9 must not stop them from being added again. The second half destroys the widgets.
    view.PortAdded(describe(5, 0, 0, "Keys"));
    view.SetInstanceRow(9, "tablet");
    list_clear(list);
    tree_clear(port_tree);
    tree_clear(midi_tree);
    // Everything comes back as if new; the roots too.
    view.PortAdded(describe(5, 0, 0, "Keys"));
    view.SetInstanceRow(9, "tablet");
    view.RemotePortName(9, 0, "Fader");
    EXPECT_EQ(dump_rows(list), std::vector<std::string>{"Keys|Sends to| : |Keys v1 d5"});
    EXPECT_EQ(dump_tree(port_tree), "Daemon KbMouse Out; Daemon MIDI In[Keys#5=1]; Daemon MIDI Out");
    EXPECT_EQ(dump_tree(midi_tree), "tablet#9=9[Fader]");
    // The refilled row must also be known as the view's own, not just look right.
    EXPECT_TRUE(view.PortOfRow(list_get_first_row(list), nullptr));

    window_destroy(list);
    window_destroy(port_tree);
    window_destroy(midi_tree);
    // The view notices the destruction by itself; nobody told it to let go.
    EXPECT_EQ(view.connection_list(), nullptr);
    EXPECT_EQ(view.port_tree(), nullptr);
    EXPECT_EQ(view.instance_tree(0), nullptr);
    // With their widgets gone, all these calls must pass without effect.
    view.SetPortRow(describe(5, 0, 0, "Keys", "tablet", "Fader"));
    view.PortRemoved(5);
    view.RemotePortName(9, 0, "Knob");
    view.ClearInstanceRows();
    view.ClearPortRows();
    view.DetachPortTree();

    // New widgets, probably at the old addresses, start empty and fill afresh.
    list = child(main, 0, 0, 300, 200, 1, "LIST");
    view.SetConnectionList(list);
    // Port 5 had a row in the destroyed list; no trace of it may keep the new list from getting
    // one.
    view.SetPortRow(describe(5, 0, 0, "Keys", "tablet", "Fader"));
    EXPECT_EQ(dump_rows(list), std::vector<std::string>{"Keys|Sends to|tablet : Fader|Keys v1 d5"});
}

TEST_F(DaemonGuiViewTest, OneTreeMirrorsOneKind) {
    // The tree now stands for kind 1 only, so Mouse is shown and Fader, of kind 0, has no tree to
    // go to.
    view.SetInstanceTree(1, midi_tree);  // the MIDI side lets go of it
    view.SetInstanceRow(9, "tablet");
    view.RemotePortName(9, 0, "Fader");
    view.RemotePortName(9, 1, "Mouse");
    EXPECT_EQ(view.instance_tree(0), nullptr);
    EXPECT_EQ(dump_tree(midi_tree), "tablet#9=9[Mouse]");
}

TEST_F(DaemonGuiViewTest, ParentReactingToSelectionMovesMayCallBack) {
    for (uint64_t id = 1; id <= 4; ++id)
        view.SetPortRow(describe(id, 0, 0, ("P" + std::to_string(id)).c_str(), "h", "r"));
    view.SetInstanceRow(9, "tablet");
    view.SetInstanceRow(10, "phone");
    // With an item selected, removing it moves the selection, and the parent is notified in the
    // middle of the view's own clearing.
    tree_select(midi_tree, tree_get_first_item(midi_tree), 1, 0);
    int calls = 0;
    MessageTrace trace;
    trace.attach(main, "main", [&](WINDOW*, int message, intptr_t, intptr_t p2, intptr_t) -> intptr_t {
        if (message == NOTIFY_SELECT) {
            ++calls;
            DaemonGuiPort port;
            // The list and the trees share this parent, so p2 need not be a list row; PortOfRow
            // has to cope with a pointer it does not know.
            view.PortOfRow(reinterpret_cast<ListRow*>(p2), &port);
            // These calls change the same rows and items that the clear outside is working
            // through, so the view must not rely on a neighbour it looked up before the
            // notification.
            view.RemovePortRow(3);
            view.SetPortRow(describe(7, 0, 1, "Late", "h", "r"));
            view.InstanceRemoved(10);
        }
        // Lets the message go on to its normal handling.
        return MessageTrace::kPass;
    });
    view.ClearPortRows();
    view.ClearInstanceRows();
    // If no notification came, the checks below would say nothing about calling back.
    EXPECT_GT(calls, 0);
    // Only the row set from inside the notifications stays, and it is the view's own.
    EXPECT_EQ(dump_rows(list), std::vector<std::string>{"Late|Receives from|h : r|Late v0 d7"});
    // However often the handler ran, port 7 has one row, and the view still knows it.
    EXPECT_TRUE(view.PortOfRow(list_get_first_row(list), nullptr));
    EXPECT_EQ(dump_tree(midi_tree), "");
}

// ---- the whole road through DaemonGUI -------------------------------------------------

class DaemonGuiRoad : public DaemonGuiViewTest {
protected:
    // Undoes the attachments of the base fixture, then creates the service and hands it the view
    // last, once host name and transport are set.
    void SetUp() override {
        DaemonGuiViewTest::SetUp();
        // The service hands the widgets over itself.
        view.SetConnectionList(nullptr);
        view.DetachPortTree();
        view.SetInstanceTree(0, nullptr);
        view.SetInstanceTree(1, nullptr);
        gui = std::make_unique<DaemonGUI>();
        gui->config.host_name.assign_cstr("studio");
        gui->config.transport = &cap;
        gui->SetView(&view);
    }
    void TearDown() override {
        // Taken apart in reverse: the service loses the view first, then goes itself, and the
        // widgets follow in the base class.
        gui->SetView(nullptr);
        gui.reset();
        DaemonGuiViewTest::TearDown();
    }
    // Feeds a packet straight into the service as if it came from the device, so no socket is
    // involved.
    void receive(const Bytes& packet) {
        DaemonSender s;
        s.address = kDeviceAddress;
        s.port = kDevicePort;
        gui->HandlePacket(packet.data(), int(packet.size()), s, 0);
    }

    // Declared before the service, which holds a pointer to it, so it is destroyed after the
    // service.
    CaptureTransport cap;
    std::unique_ptr<DaemonGUI> gui;
};

TEST_F(DaemonGuiRoad, NotificationsReachTheWidgetsOnTheGuiThread) {
    ASSERT_TRUE(gui->Start(DAEMON_MIDI_PORTS | DAEMON_QUERY_HOSTNAME));
    // Added while nothing is attached: no row, no item.
    ASSERT_TRUE(gui->RestorePort("Keys", 0, 0, "tablet", "Synth", 0));
    ASSERT_TRUE(gui->RestorePort("Lonely", 0, 1, "tablet", "Pad", 0));
    // Clearing the remote name leaves the port in its list but unconnected, which later decides
    // whether it gets a row.
    gui->ports(0, 1).find("Lonely")->remote_port_name.assign_cstr("");  // not connected any more
    // Runs the queued notifications on this thread. They are used up while no widget is attached,
    // so what appears later must come from the service's own lists.
    gui->ApplyPending();
    EXPECT_EQ(dump_tree(port_tree), "");

    // The port chooser: the tree fills with the ports of every list.
    gui->AttachPortTree(port_tree);
    gui->FillPortTree();
    // The service chose these ids itself, so the expected text is built from what it reports.
    const uint64_t keys = gui->ports(0, 0).find("Keys")->id;
    const uint64_t lonely = gui->ports(0, 1).find("Lonely")->id;
    EXPECT_EQ(dump_tree(port_tree), "Daemon KbMouse Out; Daemon MIDI In[Keys#" + std::to_string(keys) +
                                        "=1]; Daemon MIDI Out[Lonely#" + std::to_string(lonely) + "]");

    // The settings window: rows for connected ports only, with their styles.
    view.SetConnectionList(list);
    // Lonely has a tree item but no row, since it is not connected. The style byte 03 precedes the
    // three visible cells and not the plain name in the fourth.
    gui->RefreshPortRows();
    EXPECT_EQ(dump_rows(list), std::vector<std::string>{"\x03"
                                                        "Keys|\x03"
                                                        "Sends to|\x03"
                                                        "tablet : Synth|Keys v1 d" +
                                                        std::to_string(keys)});

    // The connect dialog: a device over UDP and its port list (one name twice).
    view.SetInstanceTree(0, midi_tree);
    // The identity answer comes first, because a port list needs a known instance to belong to.
    // Version 5400 is shown as "v5.4".
    receive(Osc().s("/hostname").s(",siii").s("tablet").i(5400).i(0).i(-1));
    gui->RefreshRemoteList();
    receive(Osc().s("/midi/in").s(",sss").s("Fader").s("Knob").s("Fader"));
    EXPECT_EQ(gui->ApplyPending(), 3);
    ASSERT_NE(tree_get_first_item(midi_tree), nullptr);
    // The instance's id is also the service's choice; the item carries it both as key and as data.
    const uint64_t tablet = tree_item_get_data(tree_get_first_item(midi_tree));
    EXPECT_EQ(dump_tree(midi_tree), "tablet(Wifi) \x03v5.4 \x03(10.0.0.5:8001)\x02#" + std::to_string(tablet) + "=" +
                                        std::to_string(tablet) + "[Fader; Knob]");

    // The device leaves; then the service stops and its ports go.
    receive(Osc().s("/disconnect"));
    gui->ApplyPending();
    EXPECT_EQ(dump_tree(midi_tree), "");
    gui->Stop(0);
    // Stopping only queues the removals; the widgets change when the queue is applied here.
    gui->ApplyPending();
    EXPECT_EQ(dump_rows(list), std::vector<std::string>{});
    // The ports are gone but the tree is still attached, so its roots stay until DetachGui takes
    // them.
    EXPECT_EQ(dump_tree(port_tree), kRoots);
    gui->DetachGui();
    EXPECT_EQ(dump_tree(port_tree), "");
}

}  // namespace
