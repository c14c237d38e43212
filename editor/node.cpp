/*
 * Makes the windows of an edited layout selectable, movable and droppable by hanging an EditorNode
 * on a window's user word and putting the editor's procedure in front of the one it had. Pointer,
 * key and drag messages enter through editor_object_proc; the handlers change the selection and
 * drag mode held in the EditorDocument, and what they leave alone goes on to the former procedure.
 * A drag moves the real windows as a preview, then move_command writes do and undo XML, puts the
 * windows back and runs an edit command. Dragging therefore needs save_selection_rects first. The
 * PROJECT tree mirrors the nodes, and its notices and menu end in the same selection and edit
 * commands.
 */
#include "editor/node.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editor/create_object_dialog.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/editor_object.h"
#include "editor/landing.h"
#include "editor/project_files.h"
#include "foundation/alloc.h"
#include "foundation/error.h"
#include "foundation/key_state.h"
#include "foundation/os/settings_dialogs.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "platform/shell/keycode.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "toolkit/layout_xml.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

// Marks the memory of a node. Tree items carry bare pointers as their data, and mem_is_tagged with
// this tag tells a node from whatever else an item may hold.
constexpr uint32_t TAG_NODE = make_tag("EdNd");
// Side of a square resize handle in pixels. Painting and hit testing both work from it, so a
// handle reacts exactly where it is drawn.
constexpr int kHandle = 8;
constexpr int kDragThreshold = 2;  // more than this starts a drag
constexpr int kSnapReach = 7;      // a correction this big counts as none
// Pixels of a moved window that clamp_inside keeps within its parent, so that there is something
// left to grab.
constexpr int kKeepInside = 20;

EditorDocument& doc() { return editor_document(); }

// Set while the editor itself changes the PROJECT tree: the tree's own
// selection notices are then not taken as the user's.
bool g_tree_quiet = false;

// Quiet for one scope. The old value is put back rather than false, so a guard ending inside
// another one does not lift the outer one's quiet.
struct TreeQuiet {
    bool old = g_tree_quiet;
    TreeQuiet() { g_tree_quiet = true; }
    ~TreeQuiet() { g_tree_quiet = old; }
};

// The stored item pointer is not used directly: it goes through tree_item_of, and callers take
// null as "has no row now".
TreeItem* live_item(EditorNode* n) { return n ? tree_item_of(n->tree_item) : nullptr; }

// Puts the node's row under the row of its owner window. The owner must have its row by then;
// without one the item is added with no parent item. A node that has a row already is left alone,
// so a second call adds no duplicate.
void add_tree_item(EditorNode* n) {
    WINDOW* tree = doc().project_tree;
    if (!window_is_live(tree) || live_item(n))
        return;
    TreeQuiet quiet;
    EditorNode* parent = editor_node_of(n->window->owner);
    ResourceRecord* icon = resource_get_bitmap("editor/editor_object");
    // The node itself is the item's data, which is how editor_node_of_item finds the way back from
    // a row.
    n->tree_item = tree_add_item_res(tree, *window_get_text(n->window), icon, nullptr, live_item(parent), nullptr,
                                     reinterpret_cast<uintptr_t>(n), nullptr, nullptr);
    // Gives back the reference taken above, whether or not the item could be made.
    if (icon)
        resource_release(icon);
    if (n->tree_item) {
        tree_item_set_has_checkbox(n->tree_item, 0);
        tree_item_set_expanded(n->tree_item, 1);
    }
}

// Lets the row follow the node's selected state. Without the guard the tree's notice would reach
// project_frame_proc, which would call Select again for a change the editor has just made itself.
void select_tree_item(EditorNode* n, bool on) {
    TreeItem* item = live_item(n);
    if (!item)
        return;
    TreeQuiet quiet;
    if (on)
        tree_select(doc().project_tree, item, 0, 0);
    else
        tree_item_deselect(item);
}

void redraw(EditorNode* n) {
    if (n && window_is_live(n->window))
        window_invalidate(n->window);
}

// Creates the node and ties it to its window; null when memory runs out, with the window
// untouched. The flag container picks the procedure and is what the pointer and drop code later
// tests.
EditorNode* make_node(WINDOW* window, EditorObject* kind, bool container) {
    void* block = mem_alloc_tagged(sizeof(EditorNode), TAG_NODE);
    if (!block)
        return nullptr;
    // Built in tagged memory, so editor_node_release has to call the destructor by hand and free
    // the block under the same tag.
    EditorNode* n = new (block) EditorNode();
    // Counts up before use: the first node gets 1, and a number is not given again until the 32
    // bits wrap.
    static uint32_t serials = 0;
    n->serial = ++serials;
    n->document = &doc();
    n->window = window;
    n->kind = kind;
    n->container = container ? 1 : 0;
    window_set_user(window, 0, reinterpret_cast<uintptr_t>(n));
    // The root keeps its own procedure (the runtime's); the editor reaches it
    // through its children.
    if (window != doc().root) {
        // Kept before it is replaced, because pass_on hands messages to this procedure.
        n->previous = window_get_proc(window);
        window_set_proc(window, container ? editor_container_proc : editor_object_proc);
        window_set_overlay(window, editor_node_paint);
    }
    return n;
}

// Decides whether a window that has just appeared joins the selection. With select_new 0 it does
// not. With another value the first one does when nothing is selected, and with 1 so does a window
// having the same owner as the first selected one. Pasting three siblings in mode 1 thus selects
// the three, but not a child inside one of them, whose owner differs.
bool want_select_new(WINDOW* window) {
    EditorDocument& d = doc();
    if (d.select_new == 0)
        return false;
    if (d.selection_count == 0)
        return true;
    return d.select_new == 1 && d.selection[0]->window && d.selection[0]->window->owner == window->owner;
}

// --- snapping --------------------------------------------------------------------------

struct Snap {
    // Starts at the reach itself, which correction() reads as nothing found. The smallest distance
    // wins and on a tie the first offered stays: for a value of 103, offers of 100 and 108 give -3
    // and 5, so -3 is kept and the edge lands on 100.
    int best = kSnapReach;
    void offer(int from, int to) {
        int c = to - from;
        if (std::abs(c) < std::abs(best))
            best = c;
    }
    // A distance of 6 still pulls, 7 does not.
    int correction() const { return std::abs(best) < kSnapReach ? best : 0; }
};

// Candidates for an x (vertical == false) or y coordinate of a window inside
// `parent`: the parent's client edges and the edges of the sibling windows
// with a node (the selected ones left out while moving).
void snap_candidates(Snap& s, WINDOW* parent, WINDOW* self, int value, bool vertical, bool moving) {
    // Child rectangles are relative to the client area, so the parent's near edge is 0 and its far
    // edge the client size.
    int extent = vertical ? parent->client.height : parent->client.width;
    s.offer(value, 0);
    s.offer(value, extent);
    for (WINDOW* c = parent->first; c; c = c->next) {
        EditorNode* n = editor_node_of(c);
        // Selected windows travel with the pointer during a move. Snapping to them would tie the
        // selection to its own edges.
        if (!n || c == self || (moving && n->selected))
            continue;
        int a = vertical ? c->rect.y : c->rect.x;
        int b = a + (vertical ? c->rect.height : c->rect.width);
        s.offer(value, a);
        s.offer(value, b);
    }
}

// The far edge (right, or bottom when vertical), in the parent's
// coordinates, at which a container object being resized from `saved` just
// encloses the objects it holds (a tabbed one: the content of its first tab
// page holding any). False when it is no container or holds nothing.
bool enclosing_edge(WINDOW* w, const WindowRect& saved, bool vertical, int* edge) {
    // Example: a container saved at x 50, now 204 wide with a client width of 200, whose farthest
    // child ends at 120, gives 50 + 4 + 120 = 174.
    if (!window_is_class(w, TAG_OBJECT) || !window_is_id_scope(w))
        return false;
    // Largest right or bottom end among the children that have a node; children ending at 40 and
    // 90 give 90. When there are none it returns false and leaves *out as it was.
    auto far_end = [vertical](WINDOW* holder, int* out) {
        bool any = false;
        for (WINDOW* c = holder->first; c; c = c->next) {
            if (!editor_node_of(c))
                continue;
            int end = vertical ? c->rect.y + c->rect.height : c->rect.x + c->rect.width;
            *out = any ? std::max(*out, end) : end;
            any = true;
        }
        return any;
    };
    int content = 0;  // in the container's client coordinates
    if (DeviceRuntime::IsTabbedContainer(w)) {
        WINDOW* page = w->first;
        int end = 0;
        // The condition does the work: far_end fills end for the page at which the loop stops.
        // Pages holding no node are passed over, as are children that are not tab pages.
        while (page && !(window_is_class(page, TAG_TAB) && far_end(page, &end)))
            page = page->next;
        if (!page)
            return false;
        // The end was measured in the page's client area. Adding the page's position and its
        // client offset brings it into the container's: 90 in a page at x 4 with client offset 2
        // becomes 96.
        content = end + (vertical ? page->rect.y + page->client.y : page->rect.x + page->client.x);
    } else if (!far_end(w, &content)) {
        return false;
    }
    // The window's borders (its size beyond its client area) stay as they are.
    int border = vertical ? w->rect.height - w->client.height : w->rect.width - w->client.width;
    *edge = (vertical ? saved.y : saved.x) + border + content;
    return true;
}

// Keeps a strip of the window in view on either side. With size 100 and extent 400 the result lies
// between -80 and 380. The far limit is applied last, so it wins when the parent is too small for
// both.
int clamp_inside(int v, int size, int extent) {
    if (v < kKeepInside - size)
        v = kKeepInside - size;
    if (v > extent - kKeepInside)
        v = extent - kKeepInside;
    return v;
}

// Returns the selected windows to the rectangles save_selection_rects stored. Used to cancel a
// drag, and before a command runs so that the command starts from the old layout.
void put_back_saved() {
    EditorDocument& d = doc();
    for (int i = 0; i < d.selection_count; i++) {
        EditorNode* n = d.selection[i];
        if (!window_is_live(n->window))
            continue;
        window_move(n->window, n->rect.x, n->rect.y);
        window_set_size(n->window, n->rect.width, n->rect.height);
    }
}

// One step of a move or resize. The result is worked out from the saved rectangles plus the whole
// distance since the press, not from the last step, so snapping and clamping do not add up over
// the drag. The pointer comes in the coordinates of pointer_get_x and pointer_get_y, as press_x
// and press_y do, not relative to the window that is moving.
void drag_update(int px, int py, bool final_update) {
    EditorDocument& d = doc();
    if (!d.selection_count)
        return;
    EditorNode* first = d.selection[0];
    int dx = px - first->press_x, dy = py - first->press_y;
    if (d.drag_mode == DRAG_PRESSED) {
        // An offset of 2 on both axes is still a click, 3 on either starts the drag. Once
        // drag_mode has changed this test is no longer made, so coming back near the press point
        // does not stop the drag.
        if (std::abs(dx) <= kDragThreshold && std::abs(dy) <= kDragThreshold)
            return;
        d.drag_mode = d.chosen_mode;
    }
    // Read at each step, so Control can be pressed or let go in the middle of a drag.
    bool snapping = !key_is_down(KEY_CONTROL);
    // selection_toggle keeps selected windows under one owner, so the first one's parent serves
    // for them all.
    WINDOW* parent = first->window ? first->window->owner : nullptr;
    if (!window_is_live(parent))
        return;
    if (d.drag_mode == DRAG_MOVE) {
        int cx = 0, cy = 0;
        if (snapping) {
            // One Snap per axis for the whole selection. Each window offers both its edges, and
            // the single best correction moves them together, which keeps their distances to each
            // other.
            Snap sx, sy;
            for (int i = 0; i < d.selection_count; i++) {
                EditorNode* n = d.selection[i];
                int x = n->rect.x + dx, y = n->rect.y + dy;
                snap_candidates(sx, parent, n->window, x, false, true);
                snap_candidates(sx, parent, n->window, x + n->rect.width, false, true);
                snap_candidates(sy, parent, n->window, y, true, true);
                snap_candidates(sy, parent, n->window, y + n->rect.height, true, true);
            }
            cx = sx.correction();
            cy = sy.correction();
        }
        for (int i = 0; i < d.selection_count; i++) {
            EditorNode* n = d.selection[i];
            // Clamping comes after snapping and for each window alone, so at the parent's border
            // one window can stop while the others go on.
            int x = clamp_inside(n->rect.x + dx + cx, n->rect.width, parent->client.width);
            int y = clamp_inside(n->rect.y + dy + cy, n->rect.height, parent->client.height);
            window_move(n->window, x, y);
        }
    } else if (d.drag_mode & DRAG_EDGES) {
        // In a resize the windows share the pointer's offset, but each one snaps by its own edges.
        for (int i = 0; i < d.selection_count; i++) {
            EditorNode* n = d.selection[i];
            WindowRect r = n->rect;
            // Correction for one dragged edge, 0 while Control is held. The right and bottom edges
            // pass far_edge, which adds the place where a container just fits its content.
            auto snapped = [&](int value, bool vertical, bool far_edge = false) {
                if (!snapping)
                    return 0;
                Snap s;
                snap_candidates(s, parent, n->window, value, vertical, false);
                int edge = 0;
                if (far_edge && enclosing_edge(n->window, n->rect, vertical, &edge))
                    s.offer(value, edge);
                return s.correction();
            };
            if (d.drag_mode & DRAG_RIGHT)
                r.width = n->rect.width + dx + snapped(n->rect.x + n->rect.width + dx, false, true);
            // Position and width change by opposite amounts so that the right edge stays. From x
            // 100 and width 50, dx -10 with a correction of -2 gives x 88 and width 62: the right
            // edge is still 150.
            if (d.drag_mode & DRAG_LEFT) {
                int c = snapped(n->rect.x + dx, false);
                r.x = n->rect.x + dx + c;
                r.width = n->rect.width - dx - c;
            }
            if (d.drag_mode & DRAG_BOTTOM)
                r.height = n->rect.height + dy + snapped(n->rect.y + n->rect.height + dy, true, true);
            if (d.drag_mode & DRAG_TOP) {
                int c = snapped(n->rect.y + dy, true);
                r.y = n->rect.y + dy + c;
                r.height = n->rect.height - dy - c;
            }
            // An edge pulled across the opposite one leaves a negative size, turned here into a
            // normal rectangle. From x 100 and width 50, the right edge moved by -70 gives width
            // -20, which becomes x 80 and width 20. Height is treated alike below.
            if (r.width < 0) {
                r.x += r.width;
                r.width = -r.width;
            }
            if (r.height < 0) {
                r.y += r.height;
                r.height = -r.height;
            }
            window_move(n->window, r.x, r.y);
            window_set_size(n->window, r.width, r.height);
        }
    }
    // The last step becomes an edit command; the steps before it only refresh the docks.
    if (final_update && (d.drag_mode == DRAG_MOVE || (d.drag_mode & DRAG_EDGES)))
        move_command();
    else
        editor_refresh();
}

// Selects what the rubber band touched. During a band the node's rect holds the band, not a saved
// position: its start in window coordinates and a signed size. With keep the windows join the
// present selection, otherwise they replace it.
void band_finish(EditorNode* container_node, bool keep) {
    EditorDocument& d = doc();
    WINDOW* holder = container_node->window;
    WindowRect band = container_node->rect;
    // The band was pulled left of its start, or up in the test below.
    if (band.width < 0) {
        band.x += band.width;
        band.width = -band.width;
    }
    if (band.height < 0) {
        band.y += band.height;
        band.height = -band.height;
    }
    // Relative to the client area.
    band.x -= holder->client.x;
    band.y -= holder->client.y;
    if (!keep)
        clear_selection();
    EditorNode* last = nullptr;
    // Each turn picks the leftmost window still unselected, the upper one where two share an x, so
    // the selection is filled in that order and not in the order of the children. The search
    // starts afresh after each pick because selection_toggle may have brought in a whole group.
    for (;;) {
        WINDOW* pick = nullptr;
        for (WINDOW* c = holder->first; c; c = c->next) {
            EditorNode* n = editor_node_of(c);
            if (!n || n->selected)
                continue;
            const WindowRect& r = c->rect;
            // Windows that only share an edge with the band do not count: for a window from x 10
            // to 30 and a band starting at 30, the test 30 < 30 fails. A click has a band of size
            // 0 and still hits a window it lies inside.
            bool over = r.x < band.x + band.width && band.x < r.x + r.width && r.y < band.y + band.height &&
                        band.y < r.y + r.height;
            if (!over)
                continue;
            if (!pick || r.x < pick->rect.x || (r.x == pick->rect.x && r.y < pick->rect.y))
                pick = c;
        }
        if (!pick)
            break;
        selection_toggle(pick, true);
        last = editor_node_of(pick);
    }
    // A click in the empty middle of a page or of a Container picks the
    // page or the Container itself (the Container then shows its pages like
    // any control picked), so what is made next goes into it. A page picked
    // so is picked as its tree row picks it: what the docks showed of the
    // control selected before goes with it.
    if (!last && !keep && holder != d.root) {
        selection_toggle(holder, true);
        // A container node of another class than TAG_INTERFACE, such as a tab page, is only
        // toggled: last stays null and no Select follows.
        if (!container_node->container || window_is_class(holder, TAG_INTERFACE))
            last = container_node;
    }
    if (last && last->kind)
        last->kind->Select(last, 0);
    d.drag_mode = DRAG_NONE;
    editor_refresh();
}

// Takes the editor's mark off before letting the pointer go. Without the mark pointer_message
// treats later moves as hovering instead of dragging.
void end_capture(WINDOW* window, PointerRecord* pointer) {
    if (pointer_is_live(pointer)) {
        pointer_set_user(pointer, 0);
        pointer_release(pointer);
    }
    (void)window;
}

// Writes one window with the rectangle given, inside the opened path of its owner. The rectangle
// is a parameter so that the same window can go into the do text with its new place and into the
// undo text with its old one.
void write_rect_element(string& out, WINDOW* w, const WindowRect& r) {
    // What editor_open_path returns must go to editor_close_path, so that as much is closed as was
    // opened.
    int n = editor_open_path(w->owner, out);
    window_xml_open(&out, w->klass ? w->klass->text.c_str() : "", window_get_text(w)->c_str(), &r, w->id, 0, 0, nullptr,
                    nullptr,
                    LAYOUT_XML_CLASS | LAYOUT_XML_TEXT | LAYOUT_XML_X | LAYOUT_XML_Y | LAYOUT_XML_WIDTH |
                        LAYOUT_XML_HEIGHT | LAYOUT_XML_ID | LAYOUT_XML_SELF_CLOSE);
    editor_close_path(out, n);
}

// Like write_rect_element, for a single numeric attribute. The text goes through
// editor_append_escaped because it stands between quotes and may hold characters that would break
// the element.
void write_attribute_element(string& out, WINDOW* w, const char* attribute, int value) {
    int n = editor_open_path(w->owner, out);
    out.append_format("<WINDOW class=\"%s\" text=\"", w->klass ? w->klass->text.c_str() : "");
    editor_append_escaped(out, window_get_text(w)->c_str());
    out.append_char('"');
    // An id of 0 is left out, so such a window is named by class and text alone.
    if (w->id)
        out.append_format(" id=\"%u\"", w->id);
    out.append_format(" %s=\"%d\"/>\n", attribute, value);
    editor_close_path(out, n);
}

// Runs the command held in the shared buffers, but not when either is empty: a change that could
// not be undone is not made this way. Callers start with edit_buffers_clear, or text from an
// earlier command would run along.
void run_if_both(const char* label) {
    if (!do_buffer().empty() && !undo_buffer().empty())
        run_edit_command(label, do_buffer(), &undo_buffer());
}

// Begins a press on an object window: selection by the click rules, then
// the drag state.
void object_press(EditorNode* node, PointerRecord* pointer, int x, int y, bool secondary) {
    EditorDocument& d = doc();
    WINDOW* w = node->window;
    // The mark tells the editor's own hold on a pointer from another use of its user word;
    // pointer_message keeps off a pointer whose word holds anything else.
    pointer_set_user(pointer, kEditorPointerMark);
    pointer_capture(pointer, w);
    window_set_focus(w);
    int cursor = 0;
    // Asked before the selection changes, since the answer depends on node->selected. A press on
    // an unselected window thus starts a move and not a resize, even where a handle is about to
    // appear.
    int hit = editor_hit_handles(node, x, y, &cursor);
    node->press_x = pointer_get_x(pointer);
    node->press_y = pointer_get_y(pointer);
    // Unselected container: the press opens a band. A secondary press goes on instead and selects
    // the container for its menu.
    if (hit == DRAG_BAND && !secondary) {
        d.drag_mode = DRAG_BAND;
        node->rect = WindowRect{x, y, 0, 0};
        return;
    }
    if (key_is_down(KEY_SHIFT)) {
        if (node->selected) {
            selection_toggle(w, false);
            // After a window is taken out, the first of those left gets Select, so that something
            // still selected is the one shown.
            if (d.selection_count && d.selection[0]->kind)
                d.selection[0]->kind->Select(d.selection[0], 0);
        } else if (node->kind) {
            node->kind->Select(node, 0);
        }
        d.chosen_mode = DRAG_MOVE;
    } else {
        // The rest of the selection is dropped only when the pressed window was not part of it.
        // Pressing one of several selected windows keeps them, so they can be dragged together.
        if (node->kind)
            node->kind->Select(node, !node->selected);
        else
            select_window(w, !node->selected);
        // Only remembered for now; drag_update makes it the drag mode when the pointer has moved
        // far enough.
        d.chosen_mode = (hit & DRAG_EDGES) ? hit : DRAG_MOVE;
    }
    d.drag_mode = DRAG_PRESSED;
    // drag_update reads the press point from selection[0], which need not be the window that was
    // pressed, so each selected node gets a copy.
    for (int i = 0; i < d.selection_count; i++)
        d.selection[i]->press_x = node->press_x, d.selection[i]->press_y = node->press_y;
    // Comes after the selection is settled: these rectangles are the starting point for each step
    // of the drag and for its undo text.
    save_selection_rects();
}

// Alt held when a move starts: the selection's copy text is dragged instead
// (to a container, or to the library to become a module); nothing moves.
bool alt_drag(WINDOW* window, EditorNode* node, PointerRecord* pointer, int x, int y) {
    EditorDocument& d = doc();
    int dx = pointer_get_x(pointer) - node->press_x, dy = pointer_get_y(pointer) - node->press_y;
    // Either a move is already running, or a press that would become one has passed the threshold.
    // Pulling a handle does not qualify, so Alt leaves a resize as it is.
    bool started = d.drag_mode == DRAG_MOVE || (d.drag_mode == DRAG_PRESSED && d.chosen_mode == DRAG_MOVE &&
                                                (std::abs(dx) > kDragThreshold || std::abs(dy) > kDragThreshold));
    if (!started)
        return false;
    // Done before the text is written, so the copy carries the original places and not those of a
    // half-finished move.
    put_back_saved();
    d.drag_mode = DRAG_NONE;
    // Static, like data below, so that the text and the record pointing into it outlive this call.
    static dstring text;
    text.clear();
    write_copy_text(text);
    // Still counts as handled, so the caller does not go on to move the windows.
    if (text.empty())
        return true;
    static EditorDragData data;
    data = EditorDragData{};
    data.type = kDragXml;
    data.text = text.c_str();
    // The point inside the window at which it was grabbed. drop_message takes it off the drop
    // position again.
    data.dx = x;
    data.dy = y;
    // The editor's mark and capture end here, before the drag loop takes the pointer over.
    pointer_set_user(pointer, 0);
    pointer_release(pointer);
    ResourceRecord* icon = resource_get_bitmap("editor/editor_object");
    editor_drag_run(pointer, icon, reinterpret_cast<uintptr_t>(&data), window);
    if (icon)
        resource_release(icon);
    return true;
}

// Selection, band, move and resize by pointer. x and y are relative to the window. A result other
// than 0 ends the message; 0 lets editor_object_proc pass it on to the window's former procedure.
intptr_t pointer_message(WINDOW* window, EditorNode* node, int message, PointerRecord* pointer, int x, int y) {
    EditorDocument& d = doc();
    uintptr_t user = pointer_get_user(pointer);
    switch (message) {
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_SECONDARY_DOWN: {
            // The pointer is already in use for something else.
            if (user && user != kEditorPointerMark)
                return 0;
            if (node->container && window != d.root && message != MSG_SECONDARY_DOWN) {
                // Empty area of a page: band at once.
                pointer_set_user(pointer, kEditorPointerMark);
                pointer_capture(pointer, window);
                node->press_x = pointer_get_x(pointer);
                node->press_y = pointer_get_y(pointer);
                // Start point with an empty size; the moves that follow fill in width and height,
                // negative when going left or up.
                node->rect = WindowRect{x, y, 0, 0};
                d.drag_mode = DRAG_BAND;
                return 1;
            }
            // What is left for containers: any press on the root, and a secondary press on a page,
            // which selects that page alone. Neither starts a drag.
            if (node->container) {
                if (message == MSG_SECONDARY_DOWN && window != d.root)
                    select_window(window, 1);
                return 1;
            }
            object_press(node, pointer, x, y, message == MSG_SECONDARY_DOWN);
            return 1;
        }
        case MSG_POINTER_MOVE:
            // Not a drag of the editor's. A free pointer over an object sets the cursor and the
            // hovered handle, and the window is redrawn only when that handle changes, not at each
            // move.
            if (user != kEditorPointerMark) {
                if (!user && !node->container && d.drag_mode == DRAG_NONE) {
                    int cursor = 0;
                    int hit = editor_hit_handles(node, x, y, &cursor);
                    int edges = hit & DRAG_EDGES;
                    pointer_set_cursor(pointer, cursor);
                    if (edges != d.hover_handle) {
                        d.hover_handle = edges;
                        window_invalidate(window);
                    }
                }
                return 0;
            }
            if (d.drag_mode == DRAG_BAND) {
                node->rect.width = x - node->rect.x;
                node->rect.height = y - node->rect.y;
                window_invalidate(window);
            } else if (d.drag_mode != DRAG_NONE) {
                // Tried before drag_update, which uses the same threshold, so with Alt down from
                // the start the copy drag begins before any window has moved. While alt_drag
                // answers false the normal drag goes on.
                if (key_is_down(KEY_ALT) && alt_drag(window, node, pointer, x, y))
                    return 1;
                drag_update(pointer_get_x(pointer), pointer_get_y(pointer), false);
            }
            return 1;
        case MSG_POINTER_UP:
        case MSG_SECONDARY_UP: {
            if (user != kEditorPointerMark)
                return 0;
            int mode = d.drag_mode;
            end_capture(window, pointer);
            if (mode == DRAG_BAND) {
                node->rect.width = x - node->rect.x;
                node->rect.height = y - node->rect.y;
                // Shift extends the selection for a band inside a container object. On a page a
                // band starts a new selection, whatever the keys.
                band_finish(node, !node->container && key_is_down(KEY_SHIFT));
            } else if (mode != DRAG_NONE) {
                // Still DRAG_PRESSED means the threshold was never passed: the press was a click
                // and there is no move to record.
                if (mode != DRAG_PRESSED)
                    drag_update(pointer_get_x(pointer), pointer_get_y(pointer), true);
                d.drag_mode = DRAG_NONE;
            }
            // Comes last, when the capture has ended and a move has been recorded. The menu is
            // asked of the first selected node, which need not be the one under the pointer.
            if (message == MSG_SECONDARY_UP && d.selection_count && d.selection[0]->kind)
                d.selection[0]->kind->ContextMenu(d.selection[0], pointer);
            return 1;
        }
        default: return 0;
    }
}

bool holds_windows(WINDOW* w) {
    EditorNode* n = editor_node_of(w);
    return w == doc().root || (n && n->container) || DeviceRuntime::IsContainerWindow(w);
}

// Drag messages: an object window hands them to its nearest container (the
// position moved into the container's coordinates), or to the root.
intptr_t drop_message(WINDOW* window, int message, const EditorDragData* data, int x, int y) {
    // After the climb below, x and y are in the target's window coordinates. Enter and over mark
    // the target, leave takes the mark off, and a drop creates or pastes into it.
    EditorDocument& d = doc();
    if (!data || (data->type != kDragKind && data->type != kDragXml))
        return 0;
    WINDOW* target = window;
    // Example: point (5, 6) in an object at (30, 40), in a page whose client area starts at (0,
    // 20) and which is scrolled by (0, 10), becomes (35, 6 + 40 + 20 - 10) = (35, 56).
    while (target && target != d.root && !holds_windows(target)) {
        WINDOW* parent = target->owner;
        if (!parent)
            break;
        x += target->rect.x + parent->client.x - parent->scroll_x;
        y += target->rect.y + parent->client.y - parent->scroll_y;
        target = parent;
    }
    EditorNode* node = editor_node_of(target);
    switch (message) {
        case MSG_DRAG_ENTER:
        case MSG_DRAG_OVER:
            // Over messages repeat while the pointer stays, so the mark is tested first and the
            // window redrawn once.
            if (node && !node->highlight) {
                node->highlight = 1;
                window_invalidate(target);
            }
            return 1;
        case MSG_DRAG_LEAVE:
            if (node && node->highlight) {
                node->highlight = 0;
                window_invalidate(target);
            }
            return 1;
        case MSG_DROP: break;
        default: return 0;
    }
    if (node)
        node->highlight = 0;
    // Takes off the client offset and adds the scroll, giving the place among the target's
    // children. The point (35, 56) above becomes (35, 46), which is the object's own position plus
    // the point inside it.
    int cx = x - target->client.x + target->scroll_x, cy = y - target->client.y + target->scroll_y;
    WINDOW* created = nullptr;
    if (data->type == kDragKind && data->kind) {
        const char* name =
            data->kind->display_name.empty() ? data->kind->kind_name.c_str() : data->kind->display_name.c_str();
        created = editor_create_object(data->kind, name, target, cx, cy);
    } else if (data->type == kDragXml && data->text) {
        // A paste goes where the selection says, so the target is made the whole selection. For
        // the root the selection stays empty.
        clear_selection();
        if (target != d.root)
            selection_toggle(target, true);
        // Cleared so that what it holds after the paste was made by this drop; it stays null when
        // nothing was created.
        d.last_created = nullptr;
        // Sets the copy under the pointer as it was grabbed: taken hold of at (10, 5) and dropped
        // at (110, 65), the offset is (100, 60).
        d.paste_dx = cx - data->dx;
        d.paste_dy = cy - data->dy;
        if (data->file) {
            import_file(data->text);
        } else {
            paste_xml("Import", data->text);
        }
        // The offset belongs to this drop alone; left standing it would shift the next paste.
        d.paste_dx = d.paste_dy = 0;
        created = d.last_created;
    }
    if (window_is_live(created))
        window_set_focus(created);
    return 1;
}

// Escape cancels a drag, and the arrows move the selection by one pixel. Returns 0 for a key it
// does not use, which then reaches the object.
intptr_t key_message(EditorNode* node, int message, int key) {
    EditorDocument& d = doc();
    bool arrow = key == KEY_LEFT || key == KEY_RIGHT || key == KEY_UP || key == KEY_DOWN;
    if (message == MSG_KEYDOWN && key == KEY_ESCAPE) {
        // Covers arrow moves too, since they also set DRAG_MOVE. As arrow_moving is cleared, the
        // key-up that follows records nothing.
        if (d.drag_mode == DRAG_MOVE || (d.drag_mode & DRAG_EDGES) || d.drag_mode == DRAG_PRESSED) {
            put_back_saved();
            d.drag_mode = DRAG_NONE;
            d.arrow_moving = false;
            window_release_pointers(node->window);
            editor_refresh();
            return 1;
        }
        if (d.drag_mode == DRAG_BAND) {
            d.drag_mode = DRAG_NONE;
            window_release_pointers(node->window);
            return 1;
        }
        return 0;
    }
    // Arrows are ignored while a pointer is captured by this window, because a drag and the keys
    // would both be moving the same windows.
    if (!arrow || !node->selected || window_has_capture(node->window))
        return 0;
    if (message == MSG_KEYDOWN) {
        // The first key-down saves the starting places and repeats leave them alone. Holding Right
        // for ten repeats thus moves by ten pixels and gives one command, and one undo step, when
        // the key is let go.
        if (!d.arrow_moving) {
            save_selection_rects();
            d.arrow_moving = true;
        }
        int dx = key == KEY_LEFT ? -1 : key == KEY_RIGHT ? 1 : 0;
        int dy = key == KEY_UP ? -1 : key == KEY_DOWN ? 1 : 0;
        for (int i = 0; i < d.selection_count; i++) {
            WINDOW* w = d.selection[i]->window;
            window_move(w, w->rect.x + dx, w->rect.y + dy);
        }
        // Lets Escape see a move in progress; move_command resets it at the key-up.
        d.drag_mode = DRAG_MOVE;
        editor_refresh();
        return 1;
    }
    if (d.arrow_moving) {
        d.arrow_moving = false;
        move_command();
    }
    return 1;
}

// Opaque colour words (mode 0); the frame tints are tint words for the
// striped frame image (0: drawn as it is).
constexpr COLOR kHandleOuter = 0x808080u, kHandleInner = 0x000000u;
constexpr COLOR kHighlightTint = 0x3F7F2060u, kOtherSelected = 0x3F606060u, kCurrentFrame = 0;
constexpr COLOR kBandColour = 0x808080u;
constexpr const char* kFrameImage = "editor/selection_grid";

// The side bars fit between the top and bottom ones, so the corners are not painted twice. At 100
// by 60 with t 4 they start at y 4 and are 52 high.
void frame_bars(WINDOW* w, int x, int y, int width, int height, int t, COLOR c) {
    window_fill_background(w, x, y, width, t, c);
    window_fill_background(w, x, y + height - t, width, t, c);
    window_fill_background(w, x, y + t, t, height - 2 * t, c);
    window_fill_background(w, x + width - t, y + t, t, height - 2 * t, c);
}

// The frame the selection and drop targets get: four bars of the striped
// tile, each bar repeating it from its own corner (the tile reads the same
// from any edge), only over the window's visible parts.
struct GridFrame {
    PIXMAP* tile;
    WindowRect r;
    int t;
    COLOR tint;
};
// The paint callback receives no data of its own, so frame_grid leaves the frame here. It is
// filled only while window_paint_visible_parts runs.
GridFrame g_grid{};

void grid_frame_paint(WINDOW*, int, int) {
    const WindowRect& r = g_grid.r;
    int t = g_grid.t;
    const WindowRect bars[4] = {{r.x, r.y, r.width, t},
                                {r.x, r.y + r.height - t, r.width, t},
                                {r.x, r.y + t, t, r.height - 2 * t},
                                {r.x + r.width - t, r.y + t, t, r.height - 2 * t}};
    // A frame thinner than two bars leaves nothing for the sides: at height 6 with t 4 they would
    // be -2 high, and are skipped.
    for (const WindowRect& b : bars)
        if (b.width > 0 && b.height > 0)
            g_renderer.draw_bitmap_part(b.x, b.y, g_grid.tile, b.width, b.height, g_grid.tint, 0);
}

// Without the image (or a renderer that cannot repeat one) a flat frame in
// the tint's colour stands in.
void frame_grid(WINDOW* w, int x, int y, int width, int height, int t, COLOR tint) {
    ResourceRecord* image = resource_get_bitmap(kFrameImage);
    PIXMAP* tile = image ? image->bitmap() : nullptr;
    if (tile && g_renderer.draw_bitmap_part) {
        g_grid = GridFrame{tile, WindowRect{x, y, width, height}, t, tint};
        window_paint_visible_parts(w, grid_frame_paint);
        // Emptied before the image is released, so no pointer to its tile is left behind.
        g_grid = GridFrame{};
    } else {
        // The flat colour is the tint's low 24 bits, so 0x3F7F2060 is drawn as 0x7F2060. Tint 0
        // would come out black and gets a light grey instead.
        frame_bars(w, x, y, width, height, t, tint ? (tint & 0xFFFFFFu) : 0xC0C0C0u);
    }
    if (image)
        resource_release(image);
}

// A square with a one-pixel border, made by painting a smaller square over a full one. Hovering
// swaps the two colours.
void handle_at(WINDOW* w, int x, int y, bool hovered) {
    window_fill_background(w, x, y, kHandle, kHandle, hovered ? kHandleInner : kHandleOuter);
    window_fill_background(w, x + 1, y + 1, kHandle - 2, kHandle - 2, hovered ? kHandleOuter : kHandleInner);
}

}  // namespace

// The overlay that shows editing state: band, drop mark, selection frame and handles, in that
// order. It only reads the state; whoever changes it has to invalidate the window.
void editor_node_paint(WINDOW* window, int width, int height) {
    EditorNode* n = editor_node_of(window);
    EditorDocument& d = doc();
    if (!n || d.preview)
        return;
    if (d.drag_mode == DRAG_BAND && window_has_capture(window)) {
        // Straightened in a copy, because the node's rect must keep its fixed start and signed
        // size for the moves still to come.
        WindowRect b = n->rect;
        if (b.width < 0)
            b.x += b.width, b.width = -b.width;
        if (b.height < 0)
            b.y += b.height, b.height = -b.height;
        // Two bars of 2 pixels need 4; a smaller band, such as that of a click, is not shown.
        if (b.width >= 4 && b.height >= 4)
            frame_bars(window, b.x, b.y, b.width, b.height, 2, kBandColour);
    }
    // A drop target shows just this mark, even if it is selected as well.
    if (n->highlight) {
        frame_grid(window, 0, 0, width, height, 4, kHighlightTint);
        return;
    }
    // Of the windows that hold others only a tab page shows that it is
    // selected: a page or the root fills the view, a frame would say nothing.
    if (!n->selected || (n->container && !window_is_class(window, TAG_TAB)))
        return;
    // With several selected, the current one, which align_selection takes as its reference, stands
    // out by a thicker frame in the tile's own colours.
    bool current = selection_current() == n;
    frame_grid(window, 0, 0, width, height, current ? 4 : 2, current ? kCurrentFrame : kOtherSelected);
    // A locked object keeps its frame but gets no handles, matching editor_hit_handles, which
    // answers a move for it.
    if (n->container || n->locked)
        return;
    // At width 100 the middle handle starts at 46 and ends before 54, the same range
    // editor_hit_handles tests.
    int mx = (width - kHandle) / 2, my = (height - kHandle) / 2;
    const struct {
        int x, y, edges;
    } handles[8] = {{0, 0, DRAG_LEFT | DRAG_TOP},
                    {mx, 0, DRAG_TOP},
                    {width - kHandle, 0, DRAG_RIGHT | DRAG_TOP},
                    {0, my, DRAG_LEFT},
                    {width - kHandle, my, DRAG_RIGHT},
                    {0, height - kHandle, DRAG_LEFT | DRAG_BOTTOM},
                    {mx, height - kHandle, DRAG_BOTTOM},
                    {width - kHandle, height - kHandle, DRAG_RIGHT | DRAG_BOTTOM}};
    // The edge bits are those editor_hit_handles returns, so hover_handle can be compared
    // directly. It is one value for the whole document, hence the second test that this is the
    // window under the pointer.
    for (const auto& h : handles)
        handle_at(window, h.x, h.y, d.hover_handle == h.edges && window_get_hovered() == window);
}

// Runs a drag with the given picture, or with a grey square of 24 by 24 when there is no image or
// no pixels in it.
intptr_t editor_drag_run(PointerRecord* pointer, ResourceRecord* image, uintptr_t data, WINDOW* source) {
    if (PIXMAP* pixels = image ? image->bitmap() : nullptr)
        return drag_run(pointer, pixels, data, 0, 0, source);
    WindowPaint square = [](WINDOW* w, int width, int height) {
        window_fill_background(w, 0, 0, width, height, 0x808080);
    };
    return drag_run_custom(pointer, square, 24, 24, data, 0, 0, source);
}

// The way from a window to its node. Null means the window has no node, and much of the code here
// uses it as the test for whether a window is part of the edited layout.
EditorNode* editor_node_of(WINDOW* window) {
    // Every message to an edited window asks this: the user word's read is
    // the one liveness check (zero for a window that is not live).
    EditorNode* n = reinterpret_cast<EditorNode*>(window_get_user(window, 0));
    if (!n || n->window != window)
        return nullptr;
    return n;
}

namespace {

const EditorTreeItemHook* g_tree_item_hook = nullptr;

// The item's callback, set by give_item. The node drops its pointer only if it still names this
// item, so a node that has been given another row keeps it.
void clear_item_of_node(TreeItem* item, void* argument) {
    EditorNode* n = static_cast<EditorNode*>(argument);
    if (mem_is_tagged(n, TAG_NODE) && n->tree_item == item)
        n->tree_item = nullptr;
}

// Links node and item in both directions. An item that is null or gone changes nothing, and the
// node then stays without a row.
void give_item(EditorNode* n, TreeItem* item) {
    if (!n || !tree_item_of(item))
        return;
    n->tree_item = item;
    tree_item_set_data(item, reinterpret_cast<uintptr_t>(n));
    tree_item_set_callback(item, clear_item_of_node, n);
}

}  // namespace

// For a window that has a node already that node is returned unchanged, and kind and item are
// ignored. The item is linked before Select runs, because selecting marks the row and needs to
// find it.
EditorNode* attach_container_node(WINDOW* window, EditorObject* kind, TreeItem* item) {
    if (EditorNode* n = editor_node_of(window))
        return n;
    EditorNode* n = make_node(window, kind, true);
    give_item(n, item);
    // A page or tab a command makes is selected as it appears, as a control
    // is, and the docks follow; an open selects its first control instead.
    if (n && kind && doc().select_new == 1 && want_select_new(window))
        kind->Select(n, 0);
    return n;
}

// Unlike attach_container_node this returns null when the window already has a node, so a result
// means a new one was made. It also notes the window as last_created, from which drop_message
// learns what a paste produced.
EditorNode* attach_object_node(WINDOW* window, EditorObject* kind, TreeItem* item) {
    if (!window_is_live(window) || editor_node_of(window))
        return nullptr;
    EditorNode* n = make_node(window, kind, false);
    if (!n)
        return nullptr;
    give_item(n, item);
    doc().last_created = window;
    if (kind && want_select_new(window))
        kind->Select(n, 0);
    return n;
}

// An item may belong to a plug-in and hold other data, so the tag is checked before the pointer is
// read as a node, and then the node's window must lead back to it. Null is therefore also how
// tree_pick_item recognises an item that is not a window's.
EditorNode* editor_node_of_item(TreeItem* item) {
    item = tree_item_of(item);
    void* data = item ? reinterpret_cast<void*>(tree_item_get_data(item)) : nullptr;
    if (!data || !mem_is_tagged(data, TAG_NODE))
        return nullptr;
    EditorNode* n = static_cast<EditorNode*>(data);
    return editor_node_of(n->window) == n ? n : nullptr;
}

// Only the pointer is kept, so the hook has to stay in place for as long as it is set. Null
// switches it off.
void editor_set_tree_item_hook(const EditorTreeItemHook* hook) { g_tree_item_hook = hook; }

// Removes the traces of a node and frees it. It leaves the selection first, since selection_toggle
// finds it through the window's user word, which is cleared later. The window keeps the editor's
// procedure; without a node that procedure hands messages to the class.
void editor_node_release(EditorNode* node) {
    if (!node)
        return;
    EditorDocument& d = doc();
    if (node->selected)
        selection_toggle(node->window, false);
    if (d.last_created == node->window)
        d.last_created = nullptr;
    if (TreeItem* item = live_item(node)) {
        TreeQuiet quiet;
        tree_item_delete(item);
    }
    node->tree_item = nullptr;
    // Cleared only if the word still names this node, so another value stored there since is not
    // wiped.
    if (window_is_live(node->window) && window_get_user(node->window, 0) == reinterpret_cast<uintptr_t>(node))
        window_set_user(node->window, 0, 0);
    node->~EditorNode();
    mem_free_tagged(node, TAG_NODE);
}

// Called for windows the layout reader touches. With op 1 the node is released; with another op a
// window seen for the first time gets its node and row, and a known one has its row's text brought
// up to date.
void editor_xml_load_callback(WINDOW* window, intptr_t, int op) {
    if (!window_is_live(window))
        return;
    EditorNode* node = editor_node_of(window);
    if (!node) {
        if (op == 1)
            return;
        // The class name finds the kind. A window whose class has none gets no node and so cannot
        // be selected or edited.
        EditorObject* kind = editor_object_find(window->klass ? window->klass->text.c_str() : "");
        if (!kind)
            return;
        bool container = window_is_class(window, TAG_INTERFACE) || window_is_class(window, TAG_TAB);
        node = make_node(window, kind, container);
        if (!node)
            return;
        if (!container)
            doc().last_created = window;
        if (want_select_new(window))
            kind->Select(node, 0);
        add_tree_item(node);
        EditorNode* parent = editor_node_of(window->owner);
        // set_node_locked disables the children present at that moment; one that arrives later
        // under a locked parent is disabled here.
        if (parent && parent->locked)
            window_enable(window, 0);
    }
    if (op == 1) {
        editor_node_release(node);
        return;
    }
    if (TreeItem* item = live_item(node)) {
        // Compared in place: an open reads every window through here, and
        // almost every item already shows its window's text.
        const string* text = window_get_text(window);
        const string* shown = tree_item_get_text(item);
        if (!shown || shown->compare(*text) != 0) {
            TreeQuiet quiet;
            tree_item_set_text(item, *text);
        }
    }
}

// Empties the selection and the tree's marks. The docks are not refreshed, so a caller that shows
// the result calls editor_refresh itself.
void clear_selection() {
    EditorDocument& d = doc();
    for (int i = 0; i < d.selection_count; i++) {
        d.selection[i]->selected = 0;
        d.selection[i]->page_count = 0;  // its pages go with the next rebuild
        redraw(d.selection[i]);
        d.selection[i] = nullptr;
    }
    d.selection_count = 0;
    d.current_index = 0;
    if (window_is_live(d.project_tree)) {
        TreeQuiet quiet;
        tree_clear_selection_quiet(d.project_tree);
    }
}

// Sets the state that add asks for; it does not flip it, and asking for the present state does
// nothing. It keeps the selection's rules: one owner for all, at most kSelectionMax nodes, and the
// flag selected set exactly for the nodes in the list.
void selection_toggle(WINDOW* window, bool add) {
    EditorDocument& d = doc();
    EditorNode* node = editor_node_of(window);
    if (!node)
        return;
    if (!add) {
        if (!node->selected)
            return;
        node->selected = 0;
        node->page_count = 0;
        for (int i = 0; i < d.selection_count; i++)
            if (d.selection[i] == node) {
                // The last node fills the gap, so the order is not kept: taking A out of A, B, C
                // leaves C, B, and selection[0] is now another window. The current index goes back
                // to 0 for the same reason.
                d.selection[i] = d.selection[d.selection_count - 1];
                d.selection[--d.selection_count] = nullptr;
                break;
            }
        d.current_index = 0;
        redraw(node);
        select_tree_item(node, false);
        return;
    }
    if (node->selected)
        return;
    // A window with another owner starts a new selection. Moving, ordering and grouping rely on
    // this when they read the owner from the first node alone.
    if (d.selection_count && d.selection[0]->window->owner != window->owner)
        clear_selection();
    if (d.selection_count >= kSelectionMax)
        return;
    node->selected = 1;
    d.selection[d.selection_count++] = node;
    // Set before the group is added, so the window asked for stays current and not the last of its
    // group.
    d.current_index = d.selection_count - 1;
    redraw(node);
    select_tree_item(node, true);
    // Siblings with the same group number other than 0 come along, as far as there is room. Taking
    // a window out has no such effect: the rest of its group stays selected.
    if (window->group && window->owner) {
        for (WINDOW* c = window->owner->first; c && d.selection_count < kSelectionMax; c = c->next) {
            EditorNode* n = editor_node_of(c);
            if (n && !n->selected && c->group == window->group) {
                n->selected = 1;
                d.selection[d.selection_count++] = n;
                redraw(n);
            }
        }
    }
}

// Selects a window and refreshes the docks; a window without a node clears the selection.
void select_window(WINDOW* window, int clear_first) {
    EditorDocument& d = doc();
    EditorNode* node = editor_node_of(window);
    if (!node) {
        clear_selection();
        editor_refresh();
        return;
    }
    // Already selected: it becomes the current one. Without clear_first nothing else changes; with
    // it the others go and this one is selected anew.
    if (node->selected) {
        for (int i = 0; i < d.selection_count; i++)
            if (d.selection[i] == node)
                d.current_index = i;
        if (!clear_first)
            return;
    }
    if (clear_first)
        clear_selection();
    selection_toggle(window, true);
    editor_refresh();
}

// True when the selected windows share one group number other than 0, so also for a single window
// that has one. Windows of the group that are not selected do not matter.
bool selection_is_group() {
    EditorDocument& d = doc();
    if (d.selection_count < 1)
        return false;
    int g = d.selection[0]->window->group;
    if (!g)
        return false;
    for (int i = 1; i < d.selection_count; i++)
        if (d.selection[i]->window->group != g)
            return false;
    return true;
}

// An index out of range falls back to the first node, so the result is null only for an empty
// selection.
EditorNode* selection_current() {
    EditorDocument& d = doc();
    if (!d.selection_count)
        return nullptr;
    int i = d.current_index >= 0 && d.current_index < d.selection_count ? d.current_index : 0;
    return d.selection[i];
}

WINDOW* selection_first_window() {
    EditorDocument& d = doc();
    if (d.selection_count <= 0 || !d.selection[0])
        return nullptr;
    WINDOW* w = d.selection[0]->window;
    return window_is_live(w) ? w : nullptr;
}

// Disables or enables the direct children that have a node. The window itself stays enabled: a
// locked object can still be selected and moved, just not resized by its handles.
void set_node_locked(WINDOW* window, bool locked) {
    EditorNode* node = editor_node_of(window);
    if (!node)
        return;
    node->locked = locked ? 1 : 0;
    for (WINDOW* c = window->first; c; c = c->next)
        if (editor_node_of(c))
            window_enable(c, locked ? 0 : 1);
}

// Must run before windows are moved. A band inside a container object uses the same field, so the
// rectangles are saved anew at each press and at the first arrow key.
void save_selection_rects() {
    EditorDocument& d = doc();
    for (int i = 0; i < d.selection_count; i++)
        d.selection[i]->rect = d.selection[i]->window->rect;
}

// Turns a finished preview into an edit command. On entry the windows stand at their new places
// and the nodes' rects hold the old ones.
void move_command() {
    EditorDocument& d = doc();
    d.drag_mode = DRAG_NONE;
    if (!d.selection_count)
        return;
    edit_buffers_clear();
    // Nothing moved: nothing to record.
    bool moved = false;
    for (int i = 0; i < d.selection_count && !moved; i++)
        moved = std::memcmp(&d.selection[i]->rect, &d.selection[i]->window->rect, sizeof(WindowRect)) != 0;
    if (!moved) {
        editor_refresh();
        return;
    }
    // Every selected window, moved or not: the texts hold the whole selection.
    for (int i = 0; i < d.selection_count; i++) {
        EditorNode* n = d.selection[i];
        write_rect_element(do_buffer(), n->window, n->window->rect);
        write_rect_element(undo_buffer(), n->window, n->rect);
    }
    // Comes after both texts are written, since it overwrites the new places. The command then
    // makes the move itself, starting from the layout its undo text describes.
    put_back_saved();
    run_if_both("Move");
}

// Lines the selection up with the current window. A value, where given, replaces that window's
// left, top, width or height; right and bottom alignment do not use it. Nothing is moved here:
// only the texts are written, and the command applies them.
void align_selection(uint32_t type, const int* value) {
    EditorDocument& d = doc();
    EditorNode* ref = selection_current();
    if (!ref)
        return;
    WindowRect rr = ref->window->rect;
    const char* label = nullptr;
    edit_buffers_clear();
    for (int i = 0; i < d.selection_count; i++) {
        EditorNode* n = d.selection[i];
        WindowRect r = n->window->rect;
        switch (type) {
            case make_tag("alil"): r.x = value ? *value : rr.x, label = "Align Left"; break;
            // The right edges meet: with the reference at x 100 and width 50, a window 20 wide
            // goes to 130.
            case make_tag("alir"): r.x = rr.x + rr.width - r.width, label = "Align Right"; break;
            case make_tag("alit"): r.y = value ? *value : rr.y, label = "Align Top"; break;
            case make_tag("alib"): r.y = rr.y + rr.height - r.height, label = "Align Bottom"; break;
            case make_tag("aliw"):
                // A locked window keeps its size but is still written, with its present rectangle.
                if (!n->locked)
                    r.width = value ? *value : rr.width;
                label = "Align Width";
                break;
            case make_tag("alih"):
                if (!n->locked)
                    r.height = value ? *value : rr.height;
                label = "Align Height";
                break;
            // An unknown type leaves before anything is run.
            default: return;
        }
        write_rect_element(do_buffer(), n->window, r);
        write_rect_element(undo_buffer(), n->window, n->window->rect);
    }
    run_if_both(label);
}

// Evens out the gaps along one axis. The first and last windows in order stay, so fewer than three
// leave nothing to place.
void distribute_selection(bool vertical) {
    EditorDocument& d = doc();
    int count = d.selection_count;
    if (count < 3)
        return;
    auto pos = [&](int i) { return vertical ? d.selection[i]->window->rect.y : d.selection[i]->window->rect.x; };
    auto size = [&](int i) {
        return vertical ? d.selection[i]->window->rect.height : d.selection[i]->window->rect.width;
    };
    int total = 0, start = INT32_MAX, end = INT32_MIN;
    for (int i = 0; i < count; i++) {
        total += size(i);
        start = std::min(start, pos(i));
        end = std::max(end, pos(i) + size(i));
    }
    // Widths 20 at 0, 30 and 100 span 120 and fill 60, so the gap is 60 / 2 = 30 and the middle
    // window goes to 50. A remainder of the division ends up in the last gap, and overlapping
    // windows can give a negative one.
    int gap = (end - start - total) / (count - 1);
    int current = 0;
    for (int i = 1; i < count; i++)
        if (pos(i) < pos(current))
            current = i;
    std::vector<bool> used(size_t(count), false);
    used[size_t(current)] = true;
    int new_pos = pos(current);
    edit_buffers_clear();
    // Walks in order of position and places all but the two outer windows.
    for (int k = 0; k < count - 2; k++) {
        int next = -1;
        for (int i = 0; i < count; i++) {
            // Windows at the same position are taken in the order of the selection.
            if (used[size_t(i)] || pos(i) < pos(current) || (pos(i) == pos(current) && i < current))
                continue;
            if (next < 0 || pos(i) < pos(next))
                next = i;
        }
        if (next < 0)
            break;
        // Counts from new_pos, not from pos(current): the windows have not moved yet, so pos still
        // gives the old place.
        int placed = new_pos + size(current) + gap;
        WINDOW* w = d.selection[next]->window;
        WindowRect r = w->rect;
        (vertical ? r.y : r.x) = placed;
        write_rect_element(do_buffer(), w, r);
        write_rect_element(undo_buffer(), w, w->rect);
        used[size_t(next)] = true;
        current = next;
        new_pos = placed;
    }
    run_if_both(vertical ? "Distribute Y" : "Distribute X");
}

// Gives the selection one group number, or 0 when it already is a group. The number is the lowest
// one free among the siblings: with 1, 2 and 4 in use it is 3.
void group_selection() {
    EditorDocument& d = doc();
    if (!d.selection_count)
        return;
    WINDOW* first = d.selection[0]->window;
    bool used[256] = {};
    for (WINDOW* c = first->owner ? first->owner->first : first; c; c = c->next)
        if (c->group > 0 && c->group < 256)
            used[c->group] = true;
    int free_number = 0;
    for (int g = 1; g < 256 && !free_number; g++)
        if (!used[g])
            free_number = g;
    // With the numbers 1 to 255 used up there is none to give, and the selection is ungrouped
    // instead.
    bool ungroup = selection_is_group() || !free_number;
    edit_buffers_clear();
    for (int i = 0; i < d.selection_count; i++) {
        WINDOW* w = d.selection[i]->window;
        write_attribute_element(do_buffer(), w, "group", ungroup ? 0 : free_number);
        // The old number is written window by window, since the selection may come from several
        // groups.
        write_attribute_element(undo_buffer(), w, "group", w->group);
    }
    run_if_both(ungroup ? "UnGroup" : "Group");
}

// Wraps the present name of each selected window in an element that carries the new one. A null or
// empty text changes nothing.
void rename_selection(const char* text) {
    EditorDocument& d = doc();
    if (!text || !*text || !d.selection_count)
        return;
    edit_buffers_clear();
    for (int i = 0; i < d.selection_count; i++) {
        WINDOW* w = d.selection[i]->window;
        string& out = do_buffer();
        int n = editor_open_path(w->owner, out);
        out.append_cstr("<RENAME text=\"");
        editor_append_escaped(out, text);
        out.append_cstr("\">\n");
        // The element names the window only: self-closing, as a device reads it.
        window_xml_open(&out, w->klass ? w->klass->text.c_str() : "", window_get_text(w)->c_str(), nullptr, w->id, 0, 0,
                        nullptr, nullptr, LAYOUT_XML_CLASS | LAYOUT_XML_TEXT | LAYOUT_XML_ID | LAYOUT_XML_SELF_CLOSE);
        out.append_cstr("</RENAME>\n");
        editor_close_path(out, n);
    }
    dstring text_copy;
    text_copy.assign(do_buffer());
    // The one command here that is run with no undo text at all, which is why it does not go
    // through run_if_both.
    run_edit_command("Rename", text_copy, nullptr);
}

// Changes the place of the selected windows among their siblings by writing a new z for each; the
// undo text holds the index they have now.
void order_selection(uint32_t command) {
    EditorDocument& d = doc();
    if (!d.selection_count)
        return;
    WINDOW* parent = d.selection[0]->window->owner;
    if (!parent)
        return;
    const char* label = nullptr;
    bool backwards = command == make_tag("back");
    switch (command) {
        case make_tag("fron"): label = "Bring to Front"; break;
        case make_tag("up  "): label = "Bring Up"; break;
        case make_tag("down"): label = "Bring Down"; break;
        case make_tag("back"): label = "Send to Back"; break;
        default: return;
    }
    edit_buffers_clear();
    // Send to Back gives each window z 0 in turn, so it walks from the last one: the window
    // handled last ends up first, and the selected ones keep their order. Bring to Front walks
    // forwards for the same reason.
    for (WINDOW* c = backwards ? parent->last : parent->first; c; c = backwards ? c->prev : c->next) {
        EditorNode* n = editor_node_of(c);
        if (!n || !n->kind || !n->selected)
            continue;
        int index = window_get_index(c);
        int z = command == make_tag("fron")   ? INT32_MAX
                : command == make_tag("up  ") ? index + 1
                : command == make_tag("down") ? index - 1
                                              : 0;
        write_attribute_element(do_buffer(), c, "z", z);
        write_attribute_element(undo_buffer(), c, "z", index);
    }
    run_if_both(label);
}

// Tells what a press at a point of the window would do: edge bits for a handle, DRAG_MOVE,
// DRAG_BAND, or 0 outside. Hovering and pressing both ask here, so the cursor shown agrees with
// what the press does. cursor may be null.
int editor_hit_handles(EditorNode* node, int x, int y, int* cursor) {
    int shape = 0, hit = 0;
    WINDOW* w = node->window;
    int width = w->rect.width, height = w->rect.height;
    // Handles are drawn on a selected window only, and only where they show
    // do they resize; inside a Container a press bands until it is selected,
    // then moves it as a press on any selected control does. Inside is its
    // client area: the frame drawn around it is the edge that moves it.
    const bool band_inside = DeviceRuntime::IsContainerWindow(w) && !node->selected && !node->locked &&
                             x >= w->client.x && x < w->client.x + w->client.width && y >= w->client.y &&
                             y < w->client.y + w->client.height;
    if (x < 0 || y < 0 || x >= width || y >= height) {
        hit = 0;
    } else if (band_inside) {
        hit = DRAG_BAND, shape = 0;
    } else if (node->locked || !node->selected) {
        hit = DRAG_MOVE, shape = 4;
    } else {
        bool mid_x = x >= (width - kHandle) / 2 && x < (width + kHandle) / 2;
        bool mid_y = y >= (height - kHandle) / 2 && y < (height + kHandle) / 2;
        bool left = x < kHandle, right = x >= width - kHandle, top = y < kHandle, bottom = y >= height - kHandle;
        // The middle handles are tested before the corners, which decides where they overlap in
        // small windows. At height 8 the range of mid_y covers the whole side, so its left end
        // resizes the width and not a corner.
        if (mid_y && left)
            hit = DRAG_LEFT, shape = 2;
        else if (mid_y && right)
            hit = DRAG_RIGHT, shape = 2;
        else if (mid_x && top)
            hit = DRAG_TOP, shape = 3;
        else if (mid_x && bottom)
            hit = DRAG_BOTTOM, shape = 3;
        else if (left && top)
            hit = DRAG_LEFT | DRAG_TOP, shape = 5;
        else if (left && bottom)
            hit = DRAG_LEFT | DRAG_BOTTOM, shape = 6;
        else if (right && top)
            hit = DRAG_RIGHT | DRAG_TOP, shape = 6;
        else if (right && bottom)
            hit = DRAG_RIGHT | DRAG_BOTTOM, shape = 5;
        else
            hit = DRAG_MOVE, shape = 4;
    }
    if (cursor)
        *cursor = shape;
    return hit;
}

namespace {

// `live`: the window is known live (nothing ran since its node was found),
// so the class procedure is called without checking it again; every message
// to an edited window passes here.
intptr_t pass_on(EditorNode* node, WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3,
                 bool live = false) {
    // An editor procedure stored as the previous one would call itself without end, so in that
    // case the class procedure is used.
    WindowProc previous = node ? node->previous : nullptr;
    if (previous && previous != editor_object_proc && previous != editor_container_proc)
        return previous(window, message, p1, p2, p3);
    if (live)
        return window->klass && window->klass->proc ? window->klass->proc(window, message, p1, p2, p3) : 0;
    return window_call_class_proc(window, message, p1, p2, p3);
}

}  // namespace

// Stands in front of the window's former procedure. An editor handler comes first and its nonzero
// result ends the message; otherwise the object sees it too. In preview the handlers are skipped,
// so the object receives its input directly.
intptr_t editor_object_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    EditorNode* node = editor_node_of(window);
    // The layout reader asks every sibling for its text while it looks for
    // a match; no editor handler answers it.
    if (message == MSG_GETTEXT)
        return pass_on(node, window, message, p1, p2, p3, node != nullptr);
    bool ran = false;  // an editor handler ran and may have destroyed the window
    if (node && !doc().preview) {
        ran = true;
        switch (message) {
            case MSG_POINTER_DOWN:
            case MSG_POINTER_DOUBLE:
            case MSG_POINTER_MOVE:
            case MSG_POINTER_UP:
            case MSG_SECONDARY_DOWN:
            case MSG_SECONDARY_UP:
                if (intptr_t r =
                        pointer_message(window, node, message, reinterpret_cast<PointerRecord*>(p1), int(p2), int(p3)))
                    return r;
                break;
            case MSG_KEYDOWN:
            case MSG_KEYUP:
                if (intptr_t r = key_message(node, message, int(p1)))
                    return r;
                break;
            case MSG_DRAG_ENTER:
            case MSG_DRAG_OVER:
            case MSG_DRAG_LEAVE:
            case MSG_DROP:
                if (intptr_t r =
                        drop_message(window, message, reinterpret_cast<const EditorDragData*>(p1), int(p2), int(p3)))
                    return r;
                break;
            default: ran = false; break;
        }
    }
    // The former procedure runs first because its address is kept in the node. It may already have
    // led to the node's release, so the window is asked again, and the old pointer is compared
    // without being read.
    if (node && message == MSG_DESTROY) {
        intptr_t r = pass_on(node, window, message, p1, p2, p3);
        if (editor_node_of(window) == node)
            editor_node_release(node);
        return r;
    }
    return pass_on(node, window, message, p1, p2, p3, node && !ran);
}

// Pages and objects take the same path; the difference in behaviour comes from node->container.
intptr_t editor_container_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    return editor_object_proc(window, message, p1, p2, p3);
}

namespace {

// The live node of the n-th item picked in the PROJECT tree, or null.
EditorNode* tree_pick(int index) {
    EditorDocument& d = doc();
    EditorNode* n = editor_node_of_item(tree_get_selected(d.project_tree, index));
    // A node without a kind counts as not picked, since the callers go straight to its kind.
    return n && n->kind ? n : nullptr;
}

// The n-th picked item when it is not a window's (the plug-in answers for
// it), or null.
TreeItem* tree_pick_item(int index) {
    TreeItem* item = tree_item_of(tree_get_selected(doc().project_tree, index));
    return item && g_tree_item_hook && !editor_node_of_item(item) ? item : nullptr;
}

int tree_pick_count() { return doc().project_tree ? tree_get_selected_count(doc().project_tree) : 0; }

// Each picked item's copy text, in the order they were picked; items stay at
// their own positions (no copy origin: they need not be siblings).
void tree_write_copy(string& out) {
    for (int i = 0, count = tree_pick_count(); i < count; i++)
        if (EditorNode* n = tree_pick(i))
            n->kind->WriteCopy(n, out);
        else if (TreeItem* item = tree_pick_item(i); item && g_tree_item_hook->write_copy)
            g_tree_item_hook->write_copy(item, out);
}

// The n-th picked thing's deletion; 0 when the user kept it.
int tree_write_delete(int index, string& do_text, string& undo_text) {
    if (EditorNode* n = tree_pick(index))
        return n->kind->WriteDelete(n, do_text, undo_text);
    if (TreeItem* item = tree_pick_item(index); item && g_tree_item_hook->write_delete)
        return g_tree_item_hook->write_delete(item, do_text, undo_text);
    // Nothing answered for this item, which does not count as a refusal, so a cut goes on with the
    // next one.
    return 1;
}

// Borrows the do buffer to build the text. When nothing could be copied the clipboard keeps what
// it had.
void tree_copy() {
    dstring& text = do_buffer();
    text.clear();
    tree_write_copy(text);
    if (text.empty())
        return;
    clipboard_set_text(text.c_str(), text.length);
    landing_note_copy(text, 0, 0);  // the items keep their own positions
}

void tree_cut() {
    tree_copy();
    // The copy has left its text in the do buffer, where it would run as part of the cut. The
    // clipboard is already set by now, so it holds the copy even if the user then refuses the
    // deletion.
    edit_buffers_clear();
    for (int i = 0, count = tree_pick_count(); i < count; i++)
        if (!tree_write_delete(i, do_buffer(), undo_buffer()))
            return;  // the user kept the object: nothing is cut
    if (!do_buffer().empty() && !undo_buffer().empty())
        run_edit_command("Cut", do_buffer(), &undo_buffer());
}

// Unlike a cut, a deletion without undo text is still run, with null in its place. The tree gets
// the focus back in either case.
void tree_delete() {
    EditorDocument& d = doc();
    edit_buffers_clear();
    if (tree_pick_count() && tree_write_delete(0, do_buffer(), undo_buffer()) && !do_buffer().empty())
        run_edit_command("Delete", do_buffer(), undo_buffer().empty() ? nullptr : &undo_buffer());
    if (window_is_live(d.project_tree))
        window_set_focus(d.project_tree);
}

void tree_duplicate() {
    EditorDocument& d = doc();
    EditComposition composition;  // a copy cut by a refused block is taken back
    dstring& text = undo_buffer();
    text.clear();
    tree_write_copy(text);
    // A window's copy goes into its parent; a project item's into the object
    // that holds it.
    WINDOW* parent = nullptr;
    if (EditorNode* first = tree_pick(0))
        parent = first->window->owner;
    else if (TreeItem* item = tree_pick_item(0); item && g_tree_item_hook->owner)
        parent = g_tree_item_hook->owner(item);
    // The selection says where the paste goes: the parent alone, or nothing when that is the root
    // or has no node.
    clear_selection();
    if (parent && parent != d.root && editor_node_of(parent))
        selection_toggle(parent, true);
    // text is the shared undo buffer, so the paste works from a copy of its own.
    dstring copy;
    copy.assign(text);
    const int origin[2] = {0, 0};  // the items keep their own positions
    paste_beside("Duplicate", copy.c_str(), origin);
}

// The user flipped an item's check box (with Alt: its siblings follow). Each
// item's kind writes its send flag; the change is one command. When nothing
// is written the box shows the item's state again.
void tree_check(TreeItem* item, int on) {
    auto write = [&](TreeItem* it) {
        if (!tree_item_has_checkbox(it))
            return;
        if (EditorNode* n = editor_node_of_item(it)) {
            if (n->kind)
                n->kind->WriteSetSend(n, on, do_buffer(), undo_buffer());
        } else if (g_tree_item_hook && g_tree_item_hook->write_set_send) {
            g_tree_item_hook->write_set_send(it, on, do_buffer(), undo_buffer());
        }
    };
    edit_buffers_clear();
    write(item);
    // Taken before the siblings are written: only the clicked item's own text decides whether its
    // box is turned back.
    bool wrote = !do_buffer().empty();
    // Siblings already in the wanted state are left out, so the command holds just the items that
    // change.
    if (key_is_down(KEY_ALT))
        for (TreeItem* s = tree_item_get_first_sibling(item); s; s = tree_item_get_next_sibling(s))
            if (s != item && (tree_item_is_checked(s) != 0) != (on != 0))
                write(s);
    if (!do_buffer().empty() && !undo_buffer().empty())
        run_edit_command("Edit Property", do_buffer(), &undo_buffer());
    // The item is looked up again because the command may have removed it.
    if (!wrote && tree_item_of(item))
        tree_item_set_checked(item, on ? 0 : 1);
}

}  // namespace

// The PROJECT dock: builds its tree and button, and passes the tree's notices to the kind of the
// node concerned, or to the plug-in hook for an item that is not a window's. The class procedure
// is asked first, and a nonzero answer from it ends the message.
intptr_t project_frame_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    if (intptr_t r = window_call_class_proc(window, message, p1, p2, p3))
        return r;
    EditorDocument& d = doc();
    switch (message) {
        case MSG_PROC_SET: {
            WINDOW* tree =
                window_create("TREE", "", 6, 6, 6, 38, 0, 0, LAYOUT_MAX, LAYOUT_MAX, LAYOUT_FILL, window, 100);
            if (tree) {
                tree_set_style(tree, 23);
                if (ResourceRecord* font = resource_get_font(nullptr, 10, 0)) {
                    window_set_font(tree, font);
                    resource_release(font);
                }
            }
            // Stored even when the tree could not be made. The helpers for rows test the window
            // before using it.
            d.project_tree = tree;
            window->layout.min_width = 164;
            window->layout.min_height = 116;
            if (WINDOW* b = window_create("BUTTON", "", 40, 6, 24, 24, 0, 0, LAYOUT_MAX, LAYOUT_MAX, LAYOUT_BOTTOM,
                                          window, make_tag("nobj"))) {
                ResourceRecord* off = resource_get_bitmap("editor/new_object_off");
                ResourceRecord* on = resource_get_bitmap("editor/new_object_on");
                button_set_images(b, off, nullptr, on, nullptr);
                resource_release(off);
                resource_release(on);
                dstring hint;
                hint.format("Create Object\n\003(%s+%s+O)", key_name(KEY_CONTROL), key_name(KEY_SHIFT));
                window_set_hint(b, hint.c_str());
            }
            return 0;
        }
        case NOTIFY_CLICK:
            if (uint32_t(p1) == make_tag("nobj")) {
                run_create_object_dialog();
                return 1;
            }
            return 0;
        case NOTIFY_SELECT: {
            // Drops notices caused by the editor's own changes to the tree; 100 is the id the tree
            // was created with.
            if (g_tree_quiet || uint32_t(p1) != 100)
                return 1;
            TreeItem* item = tree_item_of(reinterpret_cast<TreeItem*>(p2));
            EditorNode* n = editor_node_of_item(item);
            if (n && n->kind)
                n->kind->Select(n, !n->selected);
            else if (item && g_tree_item_hook && g_tree_item_hook->select)
                g_tree_item_hook->select(item, tree_get_selected_count(d.project_tree) <= 1);
            return 1;
        }
        case NOTIFY_ITEM_ACTIVATE: {
            TreeItem* item = tree_item_of(reinterpret_cast<TreeItem*>(p2));
            if (EditorNode* n = editor_node_of_item(item); n && n->kind)
                n->kind->Edit(n);
            else if (item && g_tree_item_hook && g_tree_item_hook->edit)
                g_tree_item_hook->edit(item);
            return 1;
        }
        case NOTIFY_CHECK:
            if (uint32_t(p1) == 100)
                if (TreeItem* item = tree_item_of(reinterpret_cast<TreeItem*>(p2)))
                    tree_check(item, p3 ? 1 : 0);
            return 1;
        case NOTIFY_ITEM_DELETE:
            if (uint32_t(p1) == 100)
                tree_delete();
            return 1;
        case MSG_MENU_COMMAND:
            switch (uint32_t(p1)) {
                case make_tag("copy"): tree_copy(); return 1;
                case make_tag("cut "): tree_cut(); return 1;
                case make_tag("del "): tree_delete(); return 1;
                case make_tag("dupl"): tree_duplicate(); return 1;
                // Pasting does not depend on the picked rows, so the main frame handles it.
                case make_tag("past"):
                    return d.main_frame ? window_send_message(d.main_frame, MSG_MENU_COMMAND, p1) : 0;
                default: return 0;
            }
        case NOTIFY_ITEM_MENU: {
            TreeItem* item = tree_item_of(reinterpret_cast<TreeItem*>(p2));
            EditorNode* n = editor_node_of_item(item);
            if (n && n->kind)
                n->kind->ContextMenu(n, reinterpret_cast<PointerRecord*>(p3));
            else if (item && g_tree_item_hook && g_tree_item_hook->context_menu)
                g_tree_item_hook->context_menu(item, reinterpret_cast<PointerRecord*>(p3));
            return 1;
        }
        default: return 0;
    }
}
