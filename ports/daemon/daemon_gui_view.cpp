/*
 * Keeps the LIST and TREE widgets in step with ports and instances through two maps keyed by
 * record id, ports_ and instances_, whose entries remember the row or items made for each record.
 * Widgets may delete or reuse rows and items on their own, so a remembered pointer is checked with
 * LiveRow or LiveItem before it is used. Adding goes through Remember or instances_, then the
 * widget call, then a Forget...IfUnused call that drops entries with nothing left on screen.
 * Removal works the other way round: the records are changed first and the widgets last, since a
 * widget call may lead back into these methods. The reading methods map a row or item back to its
 * record by the id it carries.
 */
#include "ports/daemon/daemon_gui_view.h"

#include <cstring>
#include <utility>

#include "foundation/alloc.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/tree.h"

// Widget calls below may notify the widget's parent (a removed selected row or
// item moves the selection), and the parent may call back into the view. So
// every widget call is made after the view's own records are consistent, and
// no iterator into them is held across one.

namespace {

// Record ids travel in the TREE's pointer-sized key; it is only compared.
const char* id_key(uint64_t id) { return reinterpret_cast<const char*>(uintptr_t(id)); }
// Reverses id_key for ids that fit in a pointer. A null key comes back as 0, which the callers
// treat as no record.
uint64_t key_id(const char* key) { return uint64_t(reinterpret_cast<uintptr_t>(key)); }

}  // namespace

// ---- validation -------------------------------------------------------------------

ListRow* DaemonGuiWidgets::LiveRow(uint64_t id, ListRow* row) const {
    LIST* list = list_ ? list_of(list_) : nullptr;
    // The tag is checked before any field is read, because row may point to memory that was freed
    // or reused.
    if (!list || !row || !mem_is_tagged(row, TAG_LIST_ROW))
        return nullptr;
    // A new row can sit at the address of an old one, so the id it carries must match as well as
    // its list.
    if (row->list != list || list_row_get_pointer(row) != uintptr_t(id))
        return nullptr;
    return row;
}

// An id of 0 matches items with a null key. The three top-level port items and the remote port
// names are added that way, so callers pass 0 to check them.
TreeItem* DaemonGuiWidgets::LiveItem(WINDOW* tree, TreeItem* item, uint64_t id) const {
    TREE* t = tree ? tree_of(tree) : nullptr;
    if (!t || !item || !tree_item_of(item))
        return nullptr;
    if (item->tree != t || item->key != id_key(id))
        return nullptr;
    return item;
}

WINDOW* DaemonGuiWidgets::connection_list() const { return list_ && list_of(list_) ? list_ : nullptr; }
WINDOW* DaemonGuiWidgets::port_tree() const { return port_tree_ && tree_of(port_tree_) ? port_tree_ : nullptr; }
WINDOW* DaemonGuiWidgets::instance_tree(int kind) const {
    WINDOW* tree = instance_trees_[TreeIndex(kind)];
    return tree && tree_of(tree) ? tree : nullptr;
}

// ---- records ----------------------------------------------------------------------

DaemonGuiWidgets::PortEntry& DaemonGuiWidgets::Remember(const DaemonPortInfo& info) {
    // Finds or creates the entry. A caller that then fails to give it a row or item must call
    // ForgetPortIfUnused, or an empty entry stays behind.
    PortEntry& e = ports_[info.id];
    e.port.id = info.id;
    e.port.kind = info.kind ? 1 : 0;
    // Reduced to 0 or 1 so that the next line yields the opposite direction: 0 gives 1, 1 gives 0.
    e.port.direction = info.direction ? 1 : 0;
    e.port.remote_direction = 1 - e.port.direction;
    e.port.local_name.assign(info.local_name);
    return e;
}

// Clears dead pointers first, then erases the entry if neither a row nor an item is left. A
// PortEntry reference held by the caller may dangle afterwards.
void DaemonGuiWidgets::ForgetPortIfUnused(uint64_t id) {
    auto it = ports_.find(id);
    if (it == ports_.end())
        return;
    if (!LiveRow(id, it->second.row))
        it->second.row = nullptr;
    if (!LiveItem(port_tree_, it->second.item, id))
        it->second.item = nullptr;
    if (!it->second.row && !it->second.item)
        ports_.erase(it);
}

void DaemonGuiWidgets::ForgetInstanceIfUnused(uint64_t id) {
    auto it = instances_.find(id);
    if (it == instances_.end())
        return;
    bool used = false;
    for (int k = 0; k < 2; ++k) {
        if (!LiveItem(instance_trees_[k], it->second.item[k], id)) {
            // The recorded names hung below this item, so their pointers are worthless once it is
            // gone.
            it->second.item[k] = nullptr;
            it->second.children[k].clear();
        }
        used = used || it->second.item[k];
    }
    if (!used)
        instances_.erase(it);
}

// Forgets everything without a single widget call, so it also works when the widgets no longer
// exist. What they show is left as it is.
void DaemonGuiWidgets::Reset() {
    list_ = nullptr;
    port_tree_ = nullptr;
    instance_trees_[0] = instance_trees_[1] = nullptr;
    for (TreeItem*& r : roots_)
        r = nullptr;
    ports_.clear();
    instances_.clear();
}

// ---- hand-over --------------------------------------------------------------------

void DaemonGuiWidgets::SetConnectionList(WINDOW* list) {
    WINDOW* next = list && list_of(list) ? list : nullptr;
    // Handing over the list already in use keeps its rows and records.
    if (next && next == connection_list())
        return;
    // The old list keeps its rows; only the pointers to them are dropped. Entries that still have
    // a tree item survive the loop below.
    for (auto& [id, e] : ports_)
        e.row = nullptr;
    list_ = next;
    for (auto it = ports_.begin(); it != ports_.end();)
        it = it->second.item ? std::next(it) : ports_.erase(it);
}

// Like SetConnectionList, but for one kind. If the other kind holds the same tree, the method
// calls itself with null to release it; with null that branch is skipped, so it goes no deeper
// than one level.
void DaemonGuiWidgets::SetInstanceTree(int kind, WINDOW* tree) {
    const int k = TreeIndex(kind);
    WINDOW* next = tree && tree_of(tree) ? tree : nullptr;
    if (next && next == instance_tree(kind))
        return;
    // One tree mirrors one kind: the other kind lets go of it.
    if (next && instance_trees_[1 - k] == next)
        SetInstanceTree(1 - k, nullptr);
    for (auto& [id, e] : instances_) {
        e.item[k] = nullptr;
        e.children[k].clear();
    }
    instance_trees_[k] = next;
    for (auto it = instances_.begin(); it != instances_.end();)
        it = it->second.item[0] || it->second.item[1] ? std::next(it) : instances_.erase(it);
}

// ---- reading ----------------------------------------------------------------------

bool DaemonGuiWidgets::PortOfRow(ListRow* row, DaemonGuiPort* out) const {
    if (!row || !list_ || !mem_is_tagged(row, TAG_LIST_ROW))
        return false;
    // The row supplies the id, and the entry must point back to this same row. A row that carries
    // a known id but was not made by AddRow is therefore refused.
    const uint64_t id = uint64_t(list_row_get_pointer(row));
    auto it = ports_.find(id);
    if (it == ports_.end() || it->second.row != row || !LiveRow(id, row))
        return false;
    if (out)
        *out = it->second.port;
    return true;
}

// The key names the port. The three top-level items have a null key, so the id is 0 and they are
// reported as no port.
bool DaemonGuiWidgets::PortOfTreeItem(TreeItem* item, DaemonGuiPort* out) const {
    if (!item || !tree_item_of(item))
        return false;
    const uint64_t id = key_id(item->key);
    auto it = ports_.find(id);
    if (id == 0 || it == ports_.end() || it->second.item != item || !LiveItem(port_tree_, item, id))
        return false;
    if (out)
        *out = it->second.port;
    return true;
}

// Name items carry a null key, so the instance is found through the parent's key and the name by
// comparing item pointers in that parent's children. The index k of the matching tree becomes the
// kind.
bool DaemonGuiWidgets::RemotePortOfTreeItem(TreeItem* item, DaemonGuiRemotePort* out) const {
    if (!item || !tree_item_of(item))
        return false;
    TreeItem* parent = tree_item_get_parent_or_null(item);
    if (!parent)
        return false;
    const uint64_t id = key_id(parent->key);
    auto it = instances_.find(id);
    if (id == 0 || it == instances_.end())
        return false;
    for (int k = 0; k < 2; ++k) {
        if (it->second.item[k] != parent || !LiveItem(instance_trees_[k], parent, id))
            continue;
        for (const RemoteChild& c : it->second.children[k]) {
            if (c.item != item || !LiveItem(instance_trees_[k], item, 0))
                continue;
            if (out) {
                out->instance = id;
                out->kind = k;
                out->name.assign(c.name);
            }
            return true;
        }
    }
    return false;
}

// ---- connection LIST --------------------------------------------------------------

void DaemonGuiWidgets::AddRow(PortEntry& e, const DaemonPortInfo& info) {
    // Value: the direction the remote side must have; data: the port's id.
    ListRow* row =
        list_add_row(list_, info.cells[0].c_str(), nullptr, intptr_t(e.port.remote_direction), uintptr_t(info.id));
    // Leaves e.row without a live row; the ForgetPortIfUnused call in the callers then drops the
    // entry if it has no tree item either.
    if (!row)
        return;
    // Recorded before the cells are added, so a callback from those calls already finds the row in
    // its entry.
    e.row = row;
    list_add_cell(row, info.cells[1].c_str());
    list_add_cell(row, info.cells[2].c_str());
    // A fourth cell with the bare local name, free of style bytes. SetPortRow rewrites only cells
    // 0 to 2.
    list_add_cell(row, info.local_name.c_str());
}

void DaemonGuiWidgets::SetPortRow(const DaemonPortInfo& info) {
    if (info.id == 0 || !connection_list())
        return;
    PortEntry& e = Remember(info);
    // An existing row is retexted in place, which keeps its position in the list.
    if (ListRow* row = LiveRow(info.id, e.row)) {
        for (int c = 0; c < 3; ++c)
            list_item_set_text_str(list_row_get_cell(row, c), info.cells[c].c_str());
        return;
    }
    AddRow(e, info);
    ForgetPortIfUnused(info.id);
}

// Takes only the row away; the port's tree item and entry stay if the item is live. The row is
// checked while the entry still knows it, and removed from the widget last.
void DaemonGuiWidgets::RemovePortRow(uint64_t port) {
    auto it = ports_.find(port);
    if (it == ports_.end())
        return;
    ListRow* row = LiveRow(port, it->second.row);
    it->second.row = nullptr;
    ForgetPortIfUnused(port);
    if (row)
        list_remove_row(row);
}

// Collects the rows and clears the records before the first removal, because a callback could
// change ports_ during a loop over it. Each row is checked again just before its removal, as an
// earlier one may have taken it away.
void DaemonGuiWidgets::ClearPortRows() {
    std::vector<std::pair<uint64_t, ListRow*>> rows;
    for (auto& [id, e] : ports_) {
        if (e.row)
            rows.emplace_back(id, e.row);
        e.row = nullptr;
    }
    for (auto it = ports_.begin(); it != ports_.end();)
        it = it->second.item ? std::next(it) : ports_.erase(it);
    for (auto& [id, row] : rows)
        if (LiveRow(id, row))
            list_remove_row(row);
}

// ---- port TREE --------------------------------------------------------------------

bool DaemonGuiWidgets::RootIsLive(int index) const {
    TreeItem* root = LiveItem(port_tree_, roots_[index], 0);
    // A null key alone does not identify a top-level item, so it must also have no parent and
    // still carry its own text.
    return root && !tree_item_get_parent_or_null(root) &&
           std::strcmp(root->text.c_str(), kDaemonPortTreeRoots[index]) == 0;
}

TreeItem* DaemonGuiWidgets::Root(int index) {
    if (RootIsLive(index))
        return roots_[index];
    // Cleared behind the view's back (or just attached): the three top-level
    // items come back together.
    for (int i = 0; i < 3; ++i) {
        // Items that are still live stay as they are, so calling this again adds no duplicates.
        if (RootIsLive(i))
            continue;
        roots_[i] = tree_add_item_str(port_tree_, kDaemonPortTreeRoots[i], nullptr, nullptr, nullptr, nullptr, 0,
                                      nullptr, nullptr);
        tree_item_set_expanded(roots_[i], 1);
    }
    return roots_[index];
}

void DaemonGuiWidgets::AttachPortTree(WINDOW* tree) {
    // Runs even when tree is null or is the tree already attached; in that case the tree is
    // emptied and starts again with its top-level items. Port items come later, through
    // AddPortTreeItem or PortAdded.
    DetachPortTree();
    if (!tree || !tree_of(tree))
        return;
    port_tree_ = tree;
    Root(0);
}

void DaemonGuiWidgets::DetachPortTree() {
    // Fetched before port_tree_ is reset, and only if it is still a TREE. The clearing itself
    // comes last, when no entry refers to its items any more.
    WINDOW* tree = port_tree();
    port_tree_ = nullptr;
    for (TreeItem*& r : roots_)
        r = nullptr;
    for (auto& [id, e] : ports_)
        e.item = nullptr;
    for (auto it = ports_.begin(); it != ports_.end();)
        it = it->second.row ? std::next(it) : ports_.erase(it);
    if (tree)
        tree_clear(tree);
}

void DaemonGuiWidgets::AddTreeItem(PortEntry& e, const DaemonPortInfo& info) {
    Root(0);  // puts back every missing top-level item
    // A tree_root of -1, or any value outside 0 to 2, gives a null parent, which puts the port at
    // the top level beside the three fixed items.
    TreeItem* parent = info.tree_root >= 0 && info.tree_root < 3 ? roots_[info.tree_root] : nullptr;
    e.item = tree_add_item_str(port_tree_, info.local_name.c_str(), nullptr, nullptr, parent, id_key(info.id),
                               uintptr_t(info.tree_data), nullptr, nullptr);
}

void DaemonGuiWidgets::AddPortTreeItem(const DaemonPortInfo& info) {
    if (info.id == 0 || !port_tree())
        return;
    PortEntry& e = Remember(info);
    if (!LiveItem(port_tree_, e.item, info.id))
        AddTreeItem(e, info);
    // Drops the entry again if the tree did not return an item and the port has no row.
    ForgetPortIfUnused(info.id);
}

// ---- notifications ----------------------------------------------------------------

void DaemonGuiWidgets::PortAdded(const DaemonPortInfo& info) {
    const bool list = connection_list() != nullptr;
    const bool tree = port_tree() != nullptr;
    if (info.id == 0 || (!list && !tree))
        return;
    PortEntry& e = Remember(info);
    // A repeated add leaves a live row or item untouched. Unlike SetPortRow, this does not refresh
    // its text.
    if (list && !LiveRow(info.id, e.row))
        AddRow(e, info);
    if (tree && !LiveItem(port_tree_, e.item, info.id))
        AddTreeItem(e, info);
    ForgetPortIfUnused(info.id);
}

void DaemonGuiWidgets::PortRemoved(uint64_t port) {
    auto it = ports_.find(port);
    if (it == ports_.end())
        return;
    // Both pointers are checked and copied out while the entry exists, since erasing it
    // invalidates it.
    ListRow* row = LiveRow(port, it->second.row);
    TreeItem* item = LiveItem(port_tree_, it->second.item, port);
    ports_.erase(it);
    // The item goes with the row: it would otherwise name a port that is gone.
    if (row)
        list_remove_row(row);
    // Checked a second time because removing the row may have called back and deleted the item or
    // detached the tree.
    if (item && LiveItem(port_tree_, item, port))
        tree_item_delete(item);
}

void DaemonGuiWidgets::InstanceRemoved(uint64_t instance) {
    auto it = instances_.find(instance);
    if (it == instances_.end())
        return;
    // Copied out so that the entry, with its recorded names for both kinds, can go before any
    // widget call. Each item is then checked just before it is deleted.
    TreeItem* items[2] = {it->second.item[0], it->second.item[1]};
    instances_.erase(it);
    for (int k = 0; k < 2; ++k)
        if (LiveItem(instance_trees_[k], items[k], instance))
            tree_item_delete(items[k]);
}

void DaemonGuiWidgets::RemotePortName(uint64_t instance, int kind, const char* name) {
    // An empty name could only connect to nothing (an empty remote name
    // disconnects), so it gets no item.
    if (!name || !*name)
        return;
    const int k = TreeIndex(kind);
    WINDOW* tree = instance_tree(k);
    auto it = instances_.find(instance);
    if (!tree || it == instances_.end())
        return;
    // Names are only accepted below an item that SetInstanceRow has already made; for an instance
    // without one in this kind's tree, the name is ignored.
    TreeItem* parent = LiveItem(tree, it->second.item[k], instance);
    if (!parent)
        return;
    cstring<256> text(name);
    std::vector<RemoteChild>& children = it->second.children[k];
    for (size_t i = 0; i < children.size();) {
        // Prunes while searching: a record whose item is dead or now hangs under another parent is
        // erased, and i stays put because the next record moves into its place.
        TreeItem* c = LiveItem(tree, children[i].item, 0);
        if (!c || tree_item_get_parent_or_null(c) != parent) {
            children.erase(children.begin() + long(i));
            continue;
        }
        // Compared whole: the item's own text is cut to the tree's capacity.
        if (std::strcmp(children[i].name.c_str(), text.c_str()) == 0)
            return;
        ++i;
    }
    TreeItem* item = tree_add_item_str(tree, text.c_str(), nullptr, nullptr, parent, nullptr, 0, nullptr, nullptr);
    if (!item)
        return;
    RemoteChild child;
    child.item = item;
    child.name.assign(text);
    children.push_back(std::move(child));
    // Done last, once the new name is recorded, so that a callback finds complete records.
    tree_item_set_expanded(parent, 1);
}

// ---- instance TREEs ---------------------------------------------------------------

void DaemonGuiWidgets::SetInstanceRow(uint64_t instance, const char* text) {
    // 0 is the value of a null key, so an instance with that id could not be told from items that
    // stand for no record.
    if (instance == 0)
        return;
    const char* t = text ? text : "";
    for (int k = 0; k < 2; ++k) {
        WINDOW* tree = instance_tree(k);
        if (!tree)
            continue;
        // Looked up anew for each tree, since the widget calls of the first pass may have changed
        // the map. No entry is created when neither tree is attached.
        InstanceEntry& e = instances_[instance];
        if (TreeItem* item = LiveItem(tree, e.item[k], instance)) {
            cstring<600> s(t);
            tree_item_set_text(item, s);
            continue;
        }
        // The previous item is gone, and its names with it. Old records would otherwise be held
        // against the new item.
        e.children[k].clear();
        e.item[k] = tree_add_item_str(tree, t, nullptr, nullptr, nullptr, id_key(instance), uintptr_t(instance),
                                      nullptr, nullptr);
    }
    // Removes the entry if no tree returned an item.
    ForgetInstanceIfUnused(instance);
}

void DaemonGuiWidgets::ClearInstanceRows() {
    // Follows the pattern of ClearPortRows: copy the items out, empty the records, then delete
    // what is still live. The recorded names go too, so RemotePortName ignores an instance until
    // SetInstanceRow adds it again.
    std::vector<std::pair<uint64_t, TreeItem*>> items[2];
    for (auto& [id, e] : instances_)
        for (int k = 0; k < 2; ++k)
            if (e.item[k])
                items[k].emplace_back(id, e.item[k]);
    instances_.clear();
    for (int k = 0; k < 2; ++k)
        for (auto& [id, item] : items[k])
            if (LiveItem(instance_trees_[k], item, id))
                tree_item_delete(item);
}
