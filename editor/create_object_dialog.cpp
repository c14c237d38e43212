/*
 * Runs the modal dialog in which the user picks a kind and types a name, and hands back the window
 * made from them. MSG_PROC_SET fills the tree with the palette's kinds and selects one; after
 * that, notifications from the tree, the name field and the buttons lead to on_item, check_name or
 * ok. Two states are kept: g_state lasts for one run and carries the target in and the created
 * window out, while CreateObjectMemory outlives the dialog with its size, last kind and proposed
 * name. The result has to be read from g_state before that is reset.
 */
#include "editor/create_object_dialog.h"

#include <algorithm>
#include <iterator>

#include "editor/control_table.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/editor_object.h"
#include "editor/landing.h"
#include "editor/node.h"
#include "editor/palette.h"
#include "platform/resource/resource.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

constexpr int kMinWidth = 220, kMinHeight = 380;
constexpr uint32_t kFrameStyle = 205;
constexpr COLOR kRefusedText = 0x800000, kRefusedHighlight = 0x601010;

// The dialog's state while it is open (one at a time: it is modal).
struct DialogState {
    WINDOW* target = nullptr;
    // Set only by ok, so it stays null when the dialog is cancelled.
    WINDOW* created = nullptr;
} g_state;

// The name field starts with the proposed name and stops at the room of the
// window text that holds it.
const ControlRow kRows[] = {
    {kCreateNameEdit, "EDIT", nullptr, 10, 10, 10, 20, LAYOUT_HSTRETCH, EDIT_NOTIFY_CHANGE,
     decltype(WINDOW::text)::MaxLength()},
    {kCreateKindTree, "TREE", "", 10, 40, 10, 45, LAYOUT_FILL, 4, 0, 0, 0, nullptr, {10}},
    {1, "BUTTON", "Ok", 10, 10, 50, 25, LAYOUT_BOTTOM},
    {2, "BUTTON", "Cancel", 70, 10, 70, 25, LAYOUT_BOTTOM},
};

// Each tree item carries its EditorObject pointer as item data, put there by build. Null when
// there is no tree or nothing is selected.
EditorObject* selected_kind(WINDOW* dialog) {
    WINDOW* tree = window_get_child(dialog, kCreateKindTree);
    TreeItem* item = tree ? tree_get_selected(tree, 0) : nullptr;
    return item ? reinterpret_cast<EditorObject*>(tree_item_get_data(item)) : nullptr;
}

// Judges the name by the selected kind and the target, and shows a refusal by colour alone. With
// no kind selected the name counts as not refused and gets the normal colours.
void check_name(WINDOW* dialog) {
    WINDOW* edit = window_get_child(dialog, kCreateNameEdit);
    EditorObject* kind = selected_kind(dialog);
    if (!edit)
        return;
    dstring name;
    window_get_text(edit, &name);
    bool refused = kind && !kind->CheckName(name.c_str(), g_state.target);
    window_set_text_colour(edit, refused ? kRefusedText : 0);
    edit_set_highlight_colour(edit, refused ? kRefusedHighlight : EDIT_HIGHLIGHT_COLOUR);
}

// Choosing a kind replaces whatever the name field held with the kind's text, and remembers that
// text for the next opening.
void on_item(WINDOW* dialog, TreeItem* item) {
    if (!item)
        return;
    CreateObjectMemory& m = create_object_memory();
    dstring text;
    tree_item_get_text(item, &text);
    m.last_kind.assign(text);
    m.proposed.assign(text);
    if (WINDOW* edit = window_get_child(dialog, kCreateNameEdit))
        window_set_text(edit, text);
    // Kinds differ in the names they accept, so the check runs again once the field has its new
    // text.
    check_name(dialog);
}

void ok(WINDOW* dialog) {
    WINDOW* edit = window_get_child(dialog, kCreateNameEdit);
    EditorObject* kind = selected_kind(dialog);
    dstring name;
    if (edit)
        window_get_text(edit, &name);
    if (name.empty() || !kind) {
        window_set_focus(edit);
        return;
    }
    // A kind that writes nothing (an interface page) creates nothing: the
    // dialog stays.
    edit_buffers_clear();
    // Run to learn whether the kind writes anything for this target; a control kind, for one,
    // writes nothing when the target has no runtime. The object itself comes from landing_create.
    kind->WriteCreate(name.c_str(), g_state.target, do_buffer(), undo_buffer(), 20, 20);
    if (do_buffer().empty())
        return;
    g_state.created = landing_create(kind, name.c_str(), g_state.target);
    window_end_modal(dialog, 1);
}

void build(WINDOW* dialog) {
    CreateObjectMemory& m = create_object_memory();
    dialog->layout.min_width = kMinWidth;
    dialog->layout.min_height = kMinHeight;
    // The remembered size is raised to the minimum: the starting 220 by 330 opens as 220 by 380.
    window_set_size(dialog, std::max(m.width, kMinWidth), std::max(m.height, kMinHeight));
    frame_set_style(dialog, kFrameStyle);
    window_center(dialog);
    g_state = DialogState{};
    g_state.target = creation_target();
    if (m.proposed.empty())
        m.proposed.assign(m.last_kind);

    // kRows is constant, so a local copy takes the proposed name. Its pointer refers to the
    // remembered string, which outlives this call.
    ControlRow rows[std::size(kRows)];
    std::copy(std::begin(kRows), std::end(kRows), rows);
    rows[0].text = m.proposed.c_str();
    build_control_rows(dialog, rows);
    WINDOW* tree = window_get_child(dialog, kCreateKindTree);
    if (!tree)
        return;
    TreeItem* chosen = nullptr;
    TreeItem* first = nullptr;
    for (EditorObject* kind : palette_kinds()) {
        TreeItem* item = tree_add_item_simple(tree, palette_kind_text(kind), kind->icon, nullptr, nullptr, nullptr,
                                              reinterpret_cast<uintptr_t>(kind));
        if (!first)
            first = item;
        // on_item stores the chosen kind's text as the proposed name, so a cancelled dialog opens
        // again on the kind chosen last.
        if (!chosen && m.proposed.compare_cstr(palette_kind_text(kind)) == 0)
            chosen = item;
    }
    if (!chosen)
        chosen = first;
    if (chosen) {
        tree_select(tree, chosen, 1, 0);
        // Called directly so that the name field, its colours and the memory match the first
        // selection without relying on a notification from tree_select.
        on_item(dialog, chosen);
    }
    window_set_focus(tree);
}

}  // namespace

CreateObjectMemory& create_object_memory() {
    static CreateObjectMemory memory;
    return memory;
}

intptr_t create_object_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    switch (message) {
        case MSG_PROC_SET: build(window); return 0;
        case MSG_DESTROY: {
            CreateObjectMemory& m = create_object_memory();
            // Saved here so that the size is kept however the dialog ends; the message still goes
            // on to the class procedure.
            m.width = window->rect.width;
            m.height = window->rect.height;
            break;
        }
        case NOTIFY_SELECT:
            if (uint32_t(p1) == kCreateKindTree) {
                on_item(window, tree_item_of(reinterpret_cast<TreeItem*>(p2)));
                return 1;
            }
            break;
        case NOTIFY_ITEM_ACTIVATE:
            if (uint32_t(p1) == kCreateKindTree) {
                ok(window);
                return 1;
            }
            break;
        case NOTIFY_EDIT_CHANGE:
            if (uint32_t(p1) == kCreateNameEdit) {
                check_name(window);
                return 1;
            }
            break;
        case NOTIFY_CLICK:
            if (p1 == 1) {
                ok(window);
                return 1;
            }
            if (p1 == 2) {
                window_end_modal(window, 2);
                return 1;
            }
            break;
        default: break;
    }
    return window_call_class_proc(window, message, p1, p2, p3);
}

WINDOW* create_object_dialog_make() {
    return make_dialog_frame("Create Object", kMinWidth, kMinHeight, create_object_proc);
}

WINDOW* run_create_object_dialog() {
    WINDOW* dialog = create_object_dialog_make();
    if (!dialog)
        return nullptr;
    window_run_modal(dialog);
    // The window may already be gone when the modal loop returns, so it is destroyed only if still
    // live.
    if (window_is_live(dialog))
        window_destroy(dialog);
    WINDOW* created = g_state.created;
    g_state = DialogState{};
    if (WINDOW* tree = editor_document().project_tree; window_is_live(tree))
        window_set_focus(tree);
    return window_is_live(created) ? created : nullptr;
}
