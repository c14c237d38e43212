// DaemonGuiWidgets: the widget half of DaemonGUI. It mirrors the service's
// ports and remote instances into toolkit widgets: the connection LIST, the
// port TREE (three top-level items, the ports under them) and one instance
// TREE per kind (the instances, their remote ports as children).
//
// Every call comes on the GUI thread (DaemonGUI hands the queued
// notifications over there), so nothing here takes a lock.
//
// Rows and items are found again through maps from the service's record ids
// (never reused within a run). A remembered row or item is trusted only while
// it is a live block of the attached widget that still carries the record's
// id, so widgets destroyed or cleared behind the view's back are harmless:
// the view simply adds afresh. Ids it does not know are ignored; repeated
// adds change nothing.
//
// What the widgets carry:
//   connection LIST row  data word = port id, value = 1 - direction (the
//                        direction the connect dialog asks the remote for);
//                        cells: local port, connection, remote port (column
//                        order), then the plain local name as a fourth cell.
//   port TREE item       key = port id (a number in the pointer-sized key,
//                        never dereferenced), data word as computed by the
//                        service (DaemonPortInfo::tree_data), text = local name.
//   instance TREE item   key = data word = instance id; children are the
//                        instance's remote port names (no key, data 0).
// Callers should ask PortOfRow / PortOfTreeItem / RemotePortOfTreeItem rather
// than read cells: cell texts are cut to the widgets' capacities.
//
// Use (Korvo Daemon's windows):
//   settings window  SetConnectionList(list) after creating the LIST; on close
//                    service.ClearPortRows(), then SetConnectionList(nullptr).
//   port chooser     service.AttachPortTree(tree), service.FillPortTree() on
//                    its timer, service.DetachGui() on every exit path.
//   connect dialog   SetInstanceTree(kind, tree); service.RefreshRemoteList()
//                    on its timer; on exit service.ClearRemoteRows(), then
//                    SetInstanceTree(kind, nullptr).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ports/daemon/daemon_gui_queue.h"

struct TreeItem;
struct ListRow;

// What a connection row or a port TREE item stands for.
struct DaemonGuiPort {
    uint64_t id = 0;
    int32_t kind = 0;              // 0 MIDI, 1 keyboard/mouse
    int32_t direction = 0;         // of the local port: 0 source, 1 destination
    int32_t remote_direction = 1;  // 1 - direction
    cstring<256> local_name;       // whole, as the service knows it
};

// What a child item of an instance TREE stands for.
struct DaemonGuiRemotePort {
    uint64_t instance = 0;  // RemoteInstance::id
    int32_t kind = 0;       // of the tree it was found in
    cstring<256> name;      // the remote port's name, whole
};

class DaemonGuiWidgets : public DaemonGuiView {
public:
    DaemonGuiWidgets() = default;
    ~DaemonGuiWidgets() override = default;
    DaemonGuiWidgets(const DaemonGuiWidgets&) = delete;
    DaemonGuiWidgets& operator=(const DaemonGuiWidgets&) = delete;

    // ---- widget hand-over (not part of the service's interface) ----
    // Another widget (or null) makes the view forget the rows / items it had in
    // the previous one; the previous widget itself is left as it is.
    void SetConnectionList(WINDOW* list);
    void SetInstanceTree(int kind, WINDOW* tree);  // kind 0 MIDI, other kinds keyboard/mouse
    // The attached widgets; null when none is attached or it is no longer live.
    WINDOW* connection_list() const;
    WINDOW* port_tree() const;
    WINDOW* instance_tree(int kind) const;

    // ---- what rows and items stand for ----
    // False for null, dead or foreign handles and for rows / items that carry
    // no port (the port TREE's top-level items, an instance's own item).
    bool PortOfRow(ListRow* row, DaemonGuiPort* out) const;
    bool PortOfTreeItem(TreeItem* item, DaemonGuiPort* out) const;
    bool RemotePortOfTreeItem(TreeItem* item, DaemonGuiRemotePort* out) const;

    // Forgets every widget and record without touching the widgets.
    void Reset();

    // ---- DaemonGuiView ----
    void PortAdded(const DaemonPortInfo& port) override;
    void PortRemoved(uint64_t port) override;
    void InstanceRemoved(uint64_t instance) override;
    void RemotePortName(uint64_t instance, int kind, const char* name) override;
    // Detaches a tree attached before (clearing it), then adds the three
    // top-level items of kDaemonPortTreeRoots, expanded.
    void AttachPortTree(WINDOW* tree) override;
    void DetachPortTree() override;
    void AddPortTreeItem(const DaemonPortInfo& port) override;
    void SetInstanceRow(uint64_t instance, const char* text) override;
    void ClearInstanceRows() override;
    void SetPortRow(const DaemonPortInfo& port) override;
    void RemovePortRow(uint64_t port) override;
    void ClearPortRows() override;

private:
    struct PortEntry {
        DaemonGuiPort port;
        ListRow* row = nullptr;
        TreeItem* item = nullptr;
    };
    struct RemoteChild {
        TreeItem* item = nullptr;
        cstring<256> name;
    };
    struct InstanceEntry {
        TreeItem* item[2] = {nullptr, nullptr};
        std::vector<RemoteChild> children[2];
    };

    ListRow* LiveRow(uint64_t id, ListRow* row) const;
    TreeItem* LiveItem(WINDOW* tree, TreeItem* item, uint64_t id) const;
    bool RootIsLive(int index) const;
    TreeItem* Root(int index);
    PortEntry& Remember(const DaemonPortInfo& port);
    void AddRow(PortEntry& entry, const DaemonPortInfo& port);
    void AddTreeItem(PortEntry& entry, const DaemonPortInfo& port);
    void ForgetPortIfUnused(uint64_t id);
    void ForgetInstanceIfUnused(uint64_t id);
    int TreeIndex(int kind) const { return kind ? 1 : 0; }

    WINDOW* list_ = nullptr;
    WINDOW* port_tree_ = nullptr;
    WINDOW* instance_trees_[2] = {nullptr, nullptr};
    TreeItem* roots_[3] = {nullptr, nullptr, nullptr};
    std::unordered_map<uint64_t, PortEntry> ports_;
    std::unordered_map<uint64_t, InstanceEntry> instances_;
};
