/*
 * Copies what changed in a port or instance into a Note, which Push appends to queue_ under
 * queue_mutex_ and ApplyPending later replays, in order, into the installed DaemonGuiView. The GUI
 * operations further down bypass the queue: they read the live port and instance lists under those
 * lists' own mutexes and call the view directly. Each of them starts with GuiView, which drains
 * the queue first, so older notes cannot overwrite newer widget contents. Without a view, notes
 * are discarded and the GUI operations return at once.
 */
#include "ports/daemon/daemon_gui_queue.h"

#include <utility>

#include "foundation/error.h"
#include "host/native.h"
#include "ports/daemon/daemon_internal.h"
#include "ports/port_handler.h"

const char* const kDaemonPortTreeRoots[3] = {"Daemon MIDI In", "Daemon MIDI Out", "Daemon KbMouse Out"};
const char* const kDaemonSendsTo = "Sends to";
const char* const kDaemonReceivesFrom = "Receives from";

// Builds the text left to right, starting with assign, so a caller may reuse one buffer for
// several instances. A version of 0 adds nothing; 1250 is shown as "v1.25".
void daemon_instance_text(const RemoteInstance& r, string& out) {
    out.assign(r.host_name);
    const bool udp = r.transport == DAEMON_TRANSPORT_UDP;
    if (udp)
        out.append_cstr("(Wifi)");
    if (r.version != 0)
        out.append_format(" %cv%g", 3, double(r.version) / 1000.0);
    if (udp) {
        // The address is held with its first dotted part in the highest byte, hence the shift by
        // 24 for the first number.
        const uint32_t a = r.address;
        out.append_format(" %c(%d.%d.%d.%d:%d)%c", 3, int(a >> 24), int((a >> 16) & 255), int((a >> 8) & 255),
                          int(a & 255), int(r.port), 2);
    }
}

void daemon_port_info(const SHAREDPORT& p, DaemonPortInfo* out) {
    out->id = p.id;
    out->kind = p.kind;
    out->direction = p.direction;
    out->local_name.assign_cstr(p.name());
    out->remote_host.assign(p.remote_host);
    out->remote_port_name.assign(p.remote_port_name);
    // Column order of the LIST: local port, connection, remote port.
    out->cells[0].assign_cstr(p.name());
    out->cells[1].assign_cstr(p.direction == PORT_SOURCE ? kDaemonSendsTo : kDaemonReceivesFrom);
    out->cells[2].format("%s : %s", p.remote_host.c_str(), p.remote_port_name.c_str());
    if (p.kind == PORT_KIND_MIDI)
        out->tree_root = p.direction == PORT_SOURCE ? 0 : 1;
    else
        out->tree_root = p.direction == PORT_SOURCE ? -1 : 2;
    // Flips the direction, so 0 gives 1 and 1 gives 0. FillPortTree replaces this value with its
    // own before it adds an item.
    out->tree_data = 1 - p.direction;
}

void daemon_port_row_cells(const SHAREDPORT& p, DaemonPortInfo* out) {
    // Fills the whole copy first, then overwrites the three cells with styled text. The id and the
    // bare local_name stay as they were set here.
    daemon_port_info(p, out);
    // The user count is tested first, so a port without users gets 3 even if its os_port is open.
    // With users, an open os_port gives 2 and a closed one 4.
    const char c = p.users == 0 ? 3 : (p.os_port ? 2 : 4);
    out->cells[0].format("%c%s", c, p.name());
    out->cells[1].format("%c%s", c, p.direction == PORT_SOURCE ? kDaemonSendsTo : kDaemonReceivesFrom);
    if (const RemoteInstance* r = p.instance) {
        const char e = p.remote_state < PORT_STATE_UP ? 4 : 2;
        if (r->transport == DAEMON_TRANSPORT_UDP)
            out->cells[2].format("%c%s(Wifi) : %s", e, p.remote_host.c_str(), p.remote_port_name.c_str());
        else
            out->cells[2].format("%c%s : %s", e, p.remote_host.c_str(), p.remote_port_name.c_str());
    } else {
        out->cells[2].format("%c%s : %s", 3, p.remote_host.c_str(), p.remote_port_name.c_str());
    }
}

DaemonGUI::DaemonGUI() { queue_mutex_ = mutex_create(); }

DaemonGUI::~DaemonGUI() {
    view_.store(nullptr);
    handle_close(queue_mutex_);
}

void DaemonGUI::SetView(DaemonGuiView* view) {
    // Stored before view_, so a thread that sees the new view also sees which thread may use it.
    gui_thread_.store(std::this_thread::get_id());
    view_.store(view);
    if (!view) {
        DaemonLock lock(queue_mutex_);
        // Notes left over from the detached view must not be replayed into the next one, which is
        // refilled from the live lists instead.
        queue_.clear();
    }
}

size_t DaemonGUI::PendingCount() {
    DaemonLock lock(queue_mutex_);
    return queue_.size();
}

void DaemonGUI::Push(Note&& note) {
    // Nothing to mirror into while no widgets are attached; attaching refills them.
    if (!view_.load())
        return;
    DaemonLock lock(queue_mutex_);
    if (!lock)
        return;
    // At the limit the new note is the one dropped; those already queued keep their order.
    if (queue_.size() >= kMaxPending) {
        debug_print_limited("DaemonGUI: notification queue full; notification dropped\n");
        return;
    }
    queue_.push_back(std::move(note));
    // The GUI thread may be asleep with nothing else due: it applies the
    // note now, not at its next wake-up.
    host_event_wake();
}

int DaemonGUI::ApplyPending() {
    DaemonGuiView* view = view_.load();
    if (!view)
        return 0;
    if (!OnGuiThread()) {
        debug_print("DaemonGUI: widgets are only updated on the GUI thread\n");
        return 0;
    }
    std::vector<Note> notes;
    {
        DaemonLock lock(queue_mutex_);
        if (!lock)
            return 0;
        // Takes the whole queue in one swap, so the view runs without queue_mutex_ held. Worker
        // threads can go on pushing during slow widget calls, and a note pushed meanwhile waits
        // for the next ApplyPending.
        notes.swap(queue_);
    }
    for (const Note& n : notes) {
        switch (n.what) {
            case Note::PORT_ADDED: view->PortAdded(n.port); break;
            case Note::PORT_REMOVED: view->PortRemoved(n.id); break;
            case Note::INSTANCE_REMOVED: view->InstanceRemoved(n.id); break;
            case Note::REMOTE_PORT_NAME: view->RemotePortName(n.id, n.kind, n.name.c_str()); break;
        }
    }
    return int(notes.size());
}

void DaemonGUI::PortAdded(SHAREDPORT* port) {
    Note n;
    n.what = Note::PORT_ADDED;
    n.id = port->id;
    // The copy is taken here, while the caller's port is at hand, because the note may be applied
    // long after this call returns and must not hold the pointer.
    daemon_port_info(*port, &n.port);
    Push(std::move(n));
}

void DaemonGUI::PortRemoved(SHAREDPORT* port) {
    Note n;
    n.what = Note::PORT_REMOVED;
    n.id = port->id;
    Push(std::move(n));
}

// Neither event queues a note. Instance rows are added and retexted by RefreshRemoteList, which
// reads the live instance list.
void DaemonGUI::RemoteInstanceCreated(RemoteInstance*) {}
void DaemonGUI::RemoteInstanceUpdated(RemoteInstance*) {}

void DaemonGUI::RemoteInstanceRemoved(RemoteInstance* instance) {
    Note n;
    n.what = Note::INSTANCE_REMOVED;
    n.id = instance->id;
    Push(std::move(n));
}

// The direction argument is ignored: names of both directions end up under the same instance item
// of the kind's tree.
void DaemonGUI::RemotePortName(RemoteInstance* instance, const char* name, int kind, int) {
    Note n;
    n.what = Note::REMOTE_PORT_NAME;
    n.id = instance->id;
    n.kind = kind;
    n.name.assign_cstr(name);
    Push(std::move(n));
}

DaemonGuiView* DaemonGUI::GuiView() {
    DaemonGuiView* view = view_.load();
    if (!view || !OnGuiThread())
        return nullptr;
    // Applied before the caller touches a widget, so a removal still in the queue takes effect
    // before the refresh and not after it.
    ApplyPending();
    return view;
}

template <class F>
void DaemonGUI::ForEachPort(F f) {
    // Visits the four lists, two kinds by two directions, one lock at a time. f runs with the
    // list's mutex held, and a list whose lock cannot be taken is skipped.
    for (int k = 0; k < 2; ++k) {
        for (int d = 0; d < 2; ++d) {
            SHAREDPORTLIST& l = ports(k, d);
            DaemonLock lock(l.mutex);
            if (!lock)
                continue;
            for (SHAREDPORT* p = l.first; p; p = p->next)
                f(k, d, p);
        }
    }
}

void DaemonGUI::AttachPortTree(WINDOW* tree) {
    DaemonGuiView* view = GuiView();
    if (!view)
        return;
    view->AttachPortTree(tree);
}

void DaemonGUI::FillPortTree() {
    DaemonGuiView* view = GuiView();
    if (!view)
        return;
    ForEachPort([&](int k, int d, SHAREDPORT* p) {
        DaemonPortInfo info;
        daemon_port_info(*p, &info);
        // Overrides the value from daemon_port_info: 1 for MIDI sources, 0 for the other three
        // lists.
        info.tree_data = (k == PORT_KIND_MIDI && d == PORT_SOURCE) ? 1 : 0;
        view->AddPortTreeItem(info);
    });
}

void DaemonGUI::DetachGui() {
    DaemonGuiView* view = GuiView();
    if (!view)
        return;
    view->DetachPortTree();
}

void DaemonGUI::RefreshRemoteList() {
    DaemonGuiView* view = GuiView();
    if (!view)
        return;
    // Held for the whole walk, including the view calls, so no record can leave the list between
    // reading its text and following next.
    DaemonLock lock(instance_mutex());
    if (!lock)
        return;
    cstring<600> text;
    for (RemoteInstance* r = instances().first; r; r = r->next) {
        daemon_instance_text(*r, text);
        view->SetInstanceRow(r->id, text.c_str());
    }
}

void DaemonGUI::ClearRemoteRows() {
    DaemonGuiView* view = GuiView();
    if (!view)
        return;
    view->ClearInstanceRows();
}

void DaemonGUI::RefreshPortRows() {
    DaemonGuiView* view = GuiView();
    if (!view)
        return;
    ForEachPort([&](int, int, SHAREDPORT* p) {
        // A port without a remote port name has no connection to show, so its row goes. The return
        // ends only this port's turn; ForEachPort moves on to the next.
        if (p->remote_port_name.empty()) {
            view->RemovePortRow(p->id);
            return;
        }
        DaemonPortInfo info;
        {
            // Nested inside the list mutex that ForEachPort holds, so the order is list first,
            // then instance. It covers only the reading of p->instance and is released before the
            // widget call.
            DaemonLock li(instance_mutex());
            if (!li)
                return;
            daemon_port_row_cells(*p, &info);
        }
        view->SetPortRow(info);
    });
}

void DaemonGUI::ClearPortRows() {
    DaemonGuiView* view = GuiView();
    if (!view)
        return;
    view->ClearPortRows();
}
