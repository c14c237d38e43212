// DaemonGUI: the DAEMON whose ports and remote instances appear in widgets (a
// connection LIST, a port TREE and one instance TREE per kind).
//
// Widgets belong to the GUI thread, but the service's notifications come from
// its worker threads (rescans, the receive thread, ageing). So the
// notifications only queue small copies of what changed, keyed by the
// records' ids (which are never reused, so a record freed before the GUI
// thread catches up cannot be mistaken for a newer one), and the GUI thread
// applies them to a DaemonGuiView: in ApplyPending and at the start of every
// GUI operation. The view does the widget calls; every view operation is
// keyed by id and must tolerate ids it does not know and repeated adds.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "ports/daemon/daemon.h"

// The texts of the port TREE's three top-level items, and the LIST's cells.
extern const char* const kDaemonPortTreeRoots[3];  // "Daemon MIDI In", "Daemon MIDI Out", "Daemon KbMouse Out"
extern const char* const kDaemonSendsTo;           // shown for a local source
extern const char* const kDaemonReceivesFrom;      // shown for a local destination

// A copy of what the widgets show of one port.
struct DaemonPortInfo {
    uint64_t id = 0;
    int32_t kind = 0;
    int32_t direction = 0;
    cstring<256> local_name;
    cstring<256> remote_host;
    cstring<256> remote_port_name;
    // The LIST cells in column order: local port, connection, remote port.
    cstring<300> cells[3];
    // The port TREE: index of the parent item in kDaemonPortTreeRoots, -1 for
    // the top level (keyboard/mouse sources), and the item's data word.
    int32_t tree_root = -1;
    intptr_t tree_data = 0;
};

// The widget half. Every call comes on the GUI thread.
class DaemonGuiView {
public:
    virtual ~DaemonGuiView() = default;
    // A port appeared: a LIST row and a TREE item where those widgets are attached.
    virtual void PortAdded(const DaemonPortInfo& port) = 0;
    // Removes the port's row and item.
    virtual void PortRemoved(uint64_t port) = 0;
    // Removes the instance's items from both instance TREEs.
    virtual void InstanceRemoved(uint64_t instance) = 0;
    // A name of the instance's port list: a child of the instance's item in the
    // kind's instance TREE, unless a child of that name is there already.
    virtual void RemotePortName(uint64_t instance, int kind, const char* name) = 0;

    // The GUI operations' widget side.
    virtual void AttachPortTree(WINDOW* tree) = 0;                         // adds the three top-level items
    virtual void DetachPortTree() = 0;                                     // forgets items, clears the tree
    virtual void AddPortTreeItem(const DaemonPortInfo& port) = 0;          // only when it has none
    virtual void SetInstanceRow(uint64_t instance, const char* text) = 0;  // retext or add
    virtual void ClearInstanceRows() = 0;
    virtual void SetPortRow(const DaemonPortInfo& port) = 0;  // adds the row when missing
    virtual void RemovePortRow(uint64_t port) = 0;
    virtual void ClearPortRows() = 0;
};

// Text of an instance's row: host name, "(Wifi)" over UDP, the version as
// "v" and version / 1000 (%g), and over UDP the address and port in
// parentheses, with the style bytes 3 and 2 between.
void daemon_instance_text(const RemoteInstance& instance, string& out);
// The three LIST cells of a port as RefreshPortRows shows them (style byte c:
// 3 without users, 2 with users and an open port, 4 with users but none; the
// remote cell 4 while the remote state is below UP, 2 when UP, 3 unlinked).
// Reads the port's instance: call under the list and instance mutexes.
void daemon_port_row_cells(const SHAREDPORT& port, DaemonPortInfo* out);
// Fills the copy of a port as PortAdded queues it.
void daemon_port_info(const SHAREDPORT& port, DaemonPortInfo* out);

class DaemonGUI : public DAEMON {
public:
    DaemonGUI();
    ~DaemonGUI() override;

    // Installs the widget half (GUI thread; null detaches). The calling thread
    // becomes the GUI thread: only it applies notifications.
    void SetView(DaemonGuiView* view);
    // Applies the queued notifications in order; does nothing on another thread.
    // Returns how many were applied.
    int ApplyPending();
    size_t PendingCount();

    void PortAdded(SHAREDPORT* port) override;
    void PortRemoved(SHAREDPORT* port) override;
    void RemoteInstanceCreated(RemoteInstance* instance) override;
    void RemoteInstanceUpdated(RemoteInstance* instance) override;
    void RemoteInstanceRemoved(RemoteInstance* instance) override;
    void RemotePortName(RemoteInstance* instance, const char* name, int kind, int direction) override;
    void AttachPortTree(WINDOW* tree) override;
    void FillPortTree() override;
    void DetachGui() override;
    void RefreshRemoteList() override;
    void ClearRemoteRows() override;
    void RefreshPortRows() override;
    void ClearPortRows() override;

    // A queue that the GUI thread does not drain stops growing here; further
    // notifications are dropped (the next refresh brings the widgets back in line).
    static constexpr size_t kMaxPending = 4096;

private:
    struct Note {
        enum What { PORT_ADDED, PORT_REMOVED, INSTANCE_REMOVED, REMOTE_PORT_NAME } what = PORT_ADDED;
        uint64_t id = 0;
        int32_t kind = 0;
        DaemonPortInfo port;
        cstring<256> name;
    };
    void Push(Note&& note);
    bool OnGuiThread() const { return std::this_thread::get_id() == gui_thread_.load(); }
    // The view with the queue applied, when called on the GUI thread with a
    // view installed; otherwise null.
    DaemonGuiView* GuiView();
    // Calls f(kind, direction, port) for every shared port, each list under its lock.
    template <class F>
    void ForEachPort(F f);

    os_handle queue_mutex_ = nullptr;
    std::vector<Note> queue_;
    std::atomic<DaemonGuiView*> view_{nullptr};
    std::atomic<std::thread::id> gui_thread_{};
};
