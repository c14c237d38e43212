/*
 * Runs the OSC page of the mapping docks and holds fillers for lists of targets, triggers and
 * variables that take their combo as an argument. osc_panel_proc passes each notification to a
 * handler, which writes a command and its undo into the shared edit buffers and runs the pair. In
 * the other direction refresh_osc_panel brings the controls in line with the variable it is given.
 * Controls are looked up by tag in dock_panels().osc_frame on each use, so the frame has to be
 * registered there before a refresh can reach them. refresh_expression_panel does the same job for
 * the expression row of the script dock.
 */
#include "editor_plugin/osc_dock.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "editor/control_table.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/editor_object.h"
#include "editor/item_edits.h"
#include "editor/node.h"
#include "editor/script_colours.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/plugin_context.h"
#include "editor_plugin/plugin_parts.h"
#include "editor_plugin/project_tree.h"
#include "foundation/text.h"
#include "foundation/xml.h"
#include "platform/resource/resource.h"
#include "runtime/device_runtime.h"
#include "runtime/osc_address.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/window.h"

namespace {

constexpr uint32_t kObjectLabel = make_tag("otg ");
constexpr uint32_t kObjectTarget = make_tag("otar");
// refill_mapping_variable_lists looks up this id in the MIDI dock's frame as well, so both docks
// must use the same tag for their variable list.
constexpr uint32_t kVariables = make_tag("parm");
constexpr uint32_t kTargetLabel = make_tag("tg  ");
constexpr uint32_t kTarget = make_tag("targ");
constexpr uint32_t kAddress = make_tag("addr");
constexpr uint32_t kTrigger = make_tag("trg1");
constexpr uint32_t kCustom = make_tag("cust");
constexpr uint32_t kScale = make_tag("scal");
constexpr uint32_t kScaleLow = make_tag("sca1");
constexpr uint32_t kScaleTo = make_tag("s to");
constexpr uint32_t kScaleHigh = make_tag("sca2");

constexpr const char* kVariablesHint = "Select variable from current object for OSC mapping";
constexpr const char* kTargetHint = "Set OSC output target for selected variable";
constexpr const char* kAddressHint = "Custom OSC address for selected variable";
// The address field stops at the room of the address it edits.
constexpr int32_t kAddressRoom = decltype(OSC_ADDRESS::text)::MaxLength();
constexpr const char* kCustomHint = "Set custom OSC address for selected variable";
constexpr const char* kScaleHint = "Set custom range for corresponding incoming and outgoing messages";

// Where the target combos begin, and the least of them the dock's minimum
// width leaves.
constexpr int kTargetX = 120;
constexpr int kTargetMinWidth = 64;
// The rows a dock made as short as it goes still shows.
constexpr int kShortestRows = 3;

// Rows one below the other, K + 2 apart from y 3; the scale row hangs off
// the check-box row. The target combos reach to the right edge, so that
// however narrow the dock they end inside it.
const ControlRow kOscRows[] = {
    {kObjectLabel, "STATIC", "Object Target", 35, 3, 80, 0, 0, 0, 0, 0, 0xE0, nullptr, {10}, {0, 1}},
    {kObjectTarget, "COMBO", nullptr, kTargetX, 3, 5, 0, LAYOUT_HSTRETCH, 0, 0, ROW_UNSORTED, 0, nullptr, {10}, {0, 1}},
    {kVariables, "COMBO", nullptr, 5, 5, 70, 0, 0, 0, 0, ROW_UNSORTED, 0, kVariablesHint, {10}, {1, 1}},
    {kTargetLabel, "STATIC", "Target", 75, 5, 40, 0, 0, 0, 0, 0, 0xE0, nullptr, {10}, {1, 1}},
    {kTarget, "COMBO", nullptr, kTargetX, 5, 5, 0, LAYOUT_HSTRETCH, 0, 0, ROW_UNSORTED, 0, kTargetHint, {10}, {1, 1}},
    {kAddress, "EDIT", nullptr, 5, 7, 39, 0, LAYOUT_HSTRETCH, 0, kAddressRoom, 0, 0, kAddressHint, {10}, {2, 1}},
    {kTrigger, "COMBO", nullptr, 5, 7, 33, 0, LAYOUT_RIGHT, 0, 0, ROW_UNSORTED, 0, kAddressHint, {10}, {2, 1}},
    {kCustom, "CHECKBOX", "Custom Address", 5, 9, 120, 16, 0, 0, 0, 0, 0, kCustomHint, {9}, {3}},
    {kScale, "CHECKBOX", "Scale", 5, 10, 50, 16, 0, 0, 0, 0, 0, kScaleHint, {9}, {4}},
    {kScaleLow, "EDIT", nullptr, 60, 11, 45, -4, 0, 0, 0, 0, 0, nullptr, {9}, {4, 1}},
    {kScaleTo, "STATIC", "to", 105, 11, 14, -4, 0, 0, 0, 0, 0x30, nullptr, {9}, {4, 1}},
    {kScaleHigh, "EDIT", nullptr, 119, 11, 42, -4, 0, 0, 0, 0, 0, nullptr, {9}, {4, 1}},
};

struct TriggerMode {
    const char* icon;
    const char* help;
};

// The index is the mode itself: it serves as the combo item's key, goes into the trigger command
// and is matched against osc_trigger. Reordering the rows would change what existing settings
// mean.
const TriggerMode kTriggerModes[] = {
    {"korvoplugin/trigger_none", "Change of value doesn't trigger message sending"},
    {"korvoplugin/trigger_any", "Change of value trigger message sending"},
    {"korvoplugin/trigger_up", "Message sent when value goes from 0 to positive"},
    {"korvoplugin/trigger_down", "Message sent when value goes from positive to 0"},
    {"korvoplugin/trigger_both", "Message sent when value reaches or leaves 0"},
    {"korvoplugin/trigger_inc", "Message sent when value increases"},
    {"korvoplugin/trigger_dec", "Message sent when value decreases"},
};
constexpr int kTriggerModeCount = int(sizeof(kTriggerModes) / sizeof(kTriggerModes[0]));

// What an item of a variable list stands for (its user word).
enum : uintptr_t { LIST_VARIABLE = 0, LIST_CUSTOM_MIDI = 1 };

// The groups of the variable list, in list order (the PROJECT tree shares
// them).
enum ListGroup : int { GROUP_PARAM, GROUP_INTERNAL, GROUP_VARIABLE, GROUP_FUNCTION, GROUP_CUSTOM_MIDI };

// Indexed by ListGroup, so the order and number of icons must match that enum.
const char* const kGroupIcons[] = {"korvoplugin/zarn_param", "korvoplugin/zarn_internal_variable",
                                   "korvoplugin/zarn_variable", "korvoplugin/zarn_function", "korvoplugin/zarn_midi"};

// Null if the dock was never built or its window is gone; control() then gives null as well.
WINDOW* panel() {
    WINDOW* f = dock_panels().osc_frame;
    return window_is_live(f) ? f : nullptr;
}

WINDOW* control(uint32_t id) {
    WINDOW* f = panel();
    return f ? window_get_child(f, id) : nullptr;
}

void enable(uint32_t id, bool on) { window_enable(control(id), on ? 1 : 0); }
void show(uint32_t id, bool on) { window_show(control(id), on ? 1 : 0); }

ComboItem* add_icon_item(WINDOW* combo, const char* text, const char* icon, intptr_t key, uintptr_t user) {
    // The bitmap is fetched for each item and released once the item has been made, so no
    // reference is held here afterwards.
    ResourceRecord* image = resource_get_bitmap(icon);
    ComboItem* item = combo_add_item_image(combo, text, image, key, user);
    resource_release(image);
    return item;
}

// An object without a runtime, or a null object, falls back to the plugin's runtime;
// root_object_of(nullptr) is therefore the current project. The result is null if there is no
// runtime.
OBJECT* root_object_of(OBJECT* o) {
    DeviceRuntime* rt = o && o->runtime ? o->runtime : plugin_runtime();
    return rt ? rt->RootObject() : nullptr;
}

void append_target(string& out, const char* format, int32_t target) {
    // Negative values are settings and not target numbers, so they must not reach the format: the
    // text is "none" instead of "Osc -1".
    if (target < 0)
        out.append_cstr("none");
    else
        out.append_format(format, int(target));
}

// A variable command: empties both buffers, lets the builder write them and
// runs the pair under the label.
template <typename Build>
void run_variable_command(const char* label, Build build) {
    VARIABLE* v = dock_selection().variable;
    if (!v)
        return;
    // The buffers are shared by all edit commands, so text left from an earlier one would
    // otherwise run with this one.
    edit_buffers_clear();
    build(v);
    // A builder that writes nothing has found nothing to change, and no command is run.
    if (!do_buffer().empty())
        run_edit_command(label, do_buffer(), &undo_buffer());
}

// The object whose target 'otar' changes: with a selection, the current
// variable's owner or else the current node's window; without one, the
// project (the root object).
OBJECT* object_for_target() {
    EditorDocument& d = editor_document();
    if (d.selection_count <= 0)
        return root_object_of(nullptr);
    if (VARIABLE* v = dock_selection().variable)
        if (v->object)
            return v->object;
    // A current index outside the selection falls back to the first node: with three nodes
    // selected, -1 or 3 gives 0.
    int i = d.current_index >= 0 && d.current_index < d.selection_count ? d.current_index : 0;
    EditorNode* node = d.selection[i];
    // For a node that isn't an object there is no target to set, and change_object_target does
    // nothing.
    if (!node || !window_is_class(node->window, TAG_OBJECT))
        return nullptr;
    return static_cast<OBJECT*>(node->window);
}

void change_object_target(int32_t target) {
    OBJECT* o = object_for_target();
    if (!o)
        return;
    edit_buffers_clear();
    // The root object stands for the project and has its own command and label.
    if (o == root_object_of(o)) {
        // The command takes all the object's targets at once; the two that aren't being edited are
        // passed with their present values.
        make_project_targets_command(do_buffer(), undo_buffer(), target, o->midi_target, o->kbmouse_target);
        if (!do_buffer().empty())
            run_edit_command("Project OSC Target", do_buffer(), &undo_buffer());
        return;
    }
    make_object_targets_command(do_buffer(), undo_buffer(), o, target, o->midi_target, o->kbmouse_target);
    if (!do_buffer().empty())
        run_edit_command("Object OSC Target", do_buffer(), &undo_buffer());
}

// Both bounds are read together, so a change of either is one edit; a
// bound without a number keeps its value.
void change_scale() {
    VARIABLE* v = dock_selection().variable;
    if (!v)
        return;
    float low = v->osc_min, high = v->osc_max;
    parse_float(window_get_text(control(kScaleLow))->c_str(), &low, -FLT_MAX, FLT_MAX, v->osc_min);
    parse_float(window_get_text(control(kScaleHigh))->c_str(), &high, -FLT_MAX, FLT_MAX, v->osc_max);
    run_variable_command("Osc Scale", [&](VARIABLE* var) {
        make_variable_osc_scale_command(do_buffer(), undo_buffer(), var, low, high);
    });
}

void toggle_flag(uint32_t flag, bool on, const char* label) {
    run_variable_command(label, [&](VARIABLE* var) {
        // Changes one bit and keeps the others: flags 6 with flag 2 switched off gives 4. The
        // command receives the whole word.
        uint32_t flags = on ? (var->flags | flag) : (var->flags & ~flag);
        make_variable_send_command(do_buffer(), undo_buffer(), var, flags);
    });
}

intptr_t on_select(WINDOW* window, intptr_t id, intptr_t item, intptr_t key) {
    auto* chosen = reinterpret_cast<ComboItem*>(item);
    switch (uint32_t(id)) {
        // The keys of this list are record addresses, not numbers, so the item itself is passed on
        // and decoded there.
        case kVariables: choose_mapping_list_item(chosen); return 1;
        case kObjectTarget: change_object_target(int32_t(key)); return 1;
        // The key is what fill_target_combo stored: a target number from 0, or one of the TARGET_
        // constants for none, parent and project.
        case kTarget:
            run_variable_command("OSC Target", [&](VARIABLE* v) {
                make_variable_osc_target_command(do_buffer(), undo_buffer(), v, int32_t(key));
            });
            return 1;
        case kTrigger:
            run_variable_command("OSC Target", [&](VARIABLE* v) {
                make_variable_osc_trigger_command(do_buffer(), undo_buffer(), v, int32_t(key));
            });
            return 1;
        // The message number is put back here because on_select is not given it.
        default: return window_call_class_proc(window, NOTIFY_SELECT, id, item, key);
    }
}

intptr_t on_edit_change(intptr_t id, intptr_t text, intptr_t final_change) {
    // Changes while typing are taken without effect, so a finished entry makes one command instead
    // of one per key.
    if (!final_change)
        return 1;
    if (!dock_selection().variable)
        return 0;
    if (uint32_t(id) == kAddress) {
        // The text arrives as a pointer to a string; null is treated as an empty address.
        const auto* t = reinterpret_cast<const string*>(text);
        run_variable_command("OSC Address", [&](VARIABLE* v) {
            make_variable_osc_message_command(do_buffer(), undo_buffer(), v, t ? t->c_str() : "");
        });
    } else if (uint32_t(id) == kScaleLow || uint32_t(id) == kScaleHigh) {
        // Which bound was edited doesn't matter, as change_scale reads both fields again.
        change_scale();
    }
    return 1;
}

intptr_t on_check(intptr_t id, intptr_t state) {
    if (!dock_selection().variable)
        return 0;
    if (uint32_t(id) == kCustom)
        toggle_flag(VARF_CUSTOM_OSC, state != 0, "OSC Custom Address");
    else if (uint32_t(id) == kScale)
        toggle_flag(VARF_OSC_SCALE, state != 0, "OSC Scale");
    return 1;
}

void build_panel(WINDOW* frame) {
    frame_set_style(frame, FRAME_SKIN_BORDER | FRAME_SCROLL_BODY);
    int k = control_row_height();
    build_control_rows(frame, kOscRows, k);
    // The fields edit as they go, as the MIDI page's do: Return commits and
    // the keyboard stays for what is typed next.
    edit_keep_keyboard_on_return(frame);
    DockPanels& panels = dock_panels();
    // The frame is registered after its controls are made and before the first refresh, which
    // finds them through this pointer.
    panels.osc_frame = frame;
    panels.osc = refresh_osc_panel;
    // Registered for as long as the dock lives; MSG_DESTROY removes it again.
    editor_add_object_targets_refresh(fill_osc_target_combo);
    refresh_osc_panel(nullptr);
    // Needed in addition to the refresh above, which returns before the object target when there
    // is no variable. A null object leaves that combo empty and disabled.
    fill_osc_target_combo(nullptr);
    // The target combo starts at 120, keeps at least 64 and ends 5 before the edge; with 2 more
    // that makes 191 plus the width of the scroll bar.
    frame->layout.min_width = kTargetX + kTargetMinWidth + 5 + 2 + window_get_scrollbar_size(frame);
    // The rows below the first three scroll into a shorter dock (beside
    // the bar, which the width above leaves room for), so that the dock under
    // MAPPING can be given its height.
    frame->layout.min_height = kShortestRows * (k + 2) + 5;
}

}  // namespace

// Fills a combo in fixed order: none, the numbered targets, then parent and project where given.
// format must take one int, as "Osc %d" does. effective selects the member that the parent and
// project entries show, which lets one function serve several kinds of target.
void fill_target_combo(WINDOW* label, WINDOW* combo, const char* format, OBJECT* parent, OBJECT* project,
                       int32_t OBJECT::*effective, int32_t setting) {
    window_enable(label, 1);
    window_enable(combo, 1);
    combo_clear(combo);
    combo_add_item(combo, "none", nullptr, TARGET_NONE, 0);
    cstring<32> text;
    for (int i = 0; i < kRuntimeTargets; i++) {
        text.format(format, i);
        combo_add_item(combo, text.c_str(), nullptr, i, 0);
    }
    if (parent) {
        // Shows what inheriting would give at present, such as "Parent (Osc 2)" or "Parent
        // (none)".
        text.assign_cstr("Parent (");
        append_target(text, format, parent->*effective);
        text.append_char(')');
        combo_add_item(combo, text.c_str(), nullptr, TARGET_INHERIT, 0);
    }
    if (project) {
        text.assign_cstr("Project (");
        append_target(text, format, project->*effective);
        text.append_char(')');
        combo_add_item(combo, text.c_str(), nullptr, TARGET_PROJECT, 0);
    }
    // A setting without an item, such as TARGET_PROJECT when no project entry was added, leaves
    // the combo without a selection instead of showing a wrong one.
    if (ComboItem* item = combo_find_item(combo, setting))
        combo_select_item(item);
    else
        combo_select_none(combo);
}

void fill_osc_target_combo(OBJECT* object) {
    WINDOW* label = control(kObjectLabel);
    WINDOW* combo = control(kObjectTarget);
    if (!combo)
        return;
    if (!object) {
        window_enable(label, 0);
        window_enable(combo, 0);
        combo_clear(combo);
        return;
    }
    OBJECT* root = root_object_of(object);
    OBJECT* parent = object->Parent();
    // The project entry is offered only if it differs from the parent entry. With root > A > B, A
    // gets just the parent, which is the root, while B gets parent A and the project.
    OBJECT* project = object != root && parent && parent != root ? root : nullptr;
    fill_target_combo(label, combo, "Osc %d", parent, project, &OBJECT::effective_osc, object->osc_target);
}

void fill_variable_osc_target_combo(VARIABLE* v) {
    WINDOW* combo = control(kTarget);
    if (!combo || !v)
        return;
    OBJECT* owner = v->object;
    // For a variable the parent is its owner; if the owner is the root, a project entry would
    // repeat it.
    OBJECT* project = owner && owner != root_object_of(owner) ? root_object_of(owner) : nullptr;
    fill_target_combo(control(kTargetLabel), combo, "Osc %d", owner, project, &OBJECT::effective_osc, v->osc_target);
}

void fill_trigger_mode_combo(WINDOW* combo, bool with_never) {
    combo_clear(combo);
    // Without mode 0 the first item has key 1: keys remain mode numbers and don't follow the
    // position in the list.
    for (int mode = with_never ? 0 : 1; mode < kTriggerModeCount; mode++)
        add_icon_item(combo, "", kTriggerModes[mode].icon, mode, 0);
}

const char* trigger_mode_help(int mode) {
    return mode >= 0 && mode < kTriggerModeCount ? kTriggerModes[mode].help : nullptr;
}

void show_trigger_mode(WINDOW* combo, int mode) {
    if (ComboItem* item = combo_find_item(combo, mode))
        combo_select_item(item);
    else
        combo_select_none(combo);
    // A mode outside the table leaves the hint as it was.
    if (const char* help = trigger_mode_help(mode))
        window_set_hint(combo, help);
}

void fill_mapping_variable_list(WINDOW* combo) {
    const DockSelection& sel = dock_selection();
    // The variable takes precedence if both are set. With neither, the null object empties and
    // disables the list.
    if (sel.variable)
        fill_variable_list_for(combo, sel.variable->object, sel.variable);
    else
        fill_variable_list_for(combo, sel.custom_midi ? sel.custom_midi->object : nullptr, sel.custom_midi);
}

// current may be a VARIABLE or a CUSTOMMIDI, since it is only compared by address and never read.
// A null object leaves the combo visible but empty and disabled.
void fill_variable_list_for(WINDOW* combo, OBJECT* o, const void* current) {
    if (!window_is_live(combo))
        return;
    // Switches off the combo's own sorting, which would undo the order worked out below.
    combo_set_sort(combo, nullptr);
    combo_clear(combo);
    window_show(combo, 1);
    if (!o) {
        window_enable(combo, 0);
        return;
    }
    window_enable(combo, 1);
    // Sorted here rather than by the COMBO, which only sees the icons'
    // bitmaps (none until the icons are loaded) and not the groups.
    struct Entry {
        int group;
        // Borrowed from the record, so the object's variables and outputs must not change before
        // the items are added.
        const char* name;
        intptr_t key;
        uintptr_t kind;
    };
    std::vector<Entry> entries;
    for (VARIABLE* v = o->variables.first; v; v = v->next) {
        // Functions can't be mapped here, so GROUP_FUNCTION never occurs in this list although the
        // enum has it.
        if (v->symbol.IsFunction())
            continue;
        // The parameter test comes first: a parameter that also has VARF_USER is listed with the
        // parameters.
        int group = v->IsParam() ? GROUP_PARAM : (v->flags & VARF_USER) ? GROUP_VARIABLE : GROUP_INTERNAL;
        entries.push_back({group, v->name.c_str(), reinterpret_cast<intptr_t>(v), LIST_VARIABLE});
    }
    for (CUSTOMMIDI* m = o->custom_midi.first; m; m = m->next)
        entries.push_back({GROUP_CUSTOM_MIDI, m->Name(), reinterpret_cast<intptr_t>(m), LIST_CUSTOM_MIDI});
    // The group decides before the name, so a parameter "z" comes before a variable "a". The
    // stable sort keeps entries that compare equal in the object's own order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.group != b.group)
            return a.group < b.group;
        return cstr_natural_compare(a.name, b.name) < 0;
    });
    for (const Entry& e : entries) {
        ComboItem* item = add_icon_item(combo, e.name, kGroupIcons[e.group], e.key, e.kind);
        if (item && e.key == reinterpret_cast<intptr_t>(current))
            combo_select_item(item);
    }
}

void choose_mapping_list_item(ComboItem* item) {
    if (!item)
        return;
    intptr_t key = combo_item_get_key(item);
    const void* record = reinterpret_cast<const void*>(key);
    // The key is a bare address; the user word tells which type it points to, so both must be set
    // together when the list is filled. The item isn't read after this test and need not survive a
    // refill of its list.
    if (combo_item_get_user(item) == LIST_CUSTOM_MIDI)
        select_custom_midi(reinterpret_cast<CUSTOMMIDI*>(key));
    else
        select_variable(reinterpret_cast<VARIABLE*>(key));
    // The tree follows the docks (an internal variable has no entry: the
    // tree's selection is cleared).
    project_tree_select_alone(record_item(record));
}

void refill_mapping_variable_lists() {
    // The variable lists of both docks follow the same selection, and either dock may be closed.
    for (WINDOW* frame : {dock_panels().osc_frame, dock_panels().midi_frame})
        if (window_is_live(frame))
            fill_mapping_variable_list(window_get_child(frame, kVariables));
}

namespace {

void show_variable(VARIABLE* v) {
    if (!panel())
        return;
    fill_mapping_variable_list(control(kVariables));
    fill_trigger_mode_combo(control(kTrigger), dock_selection().custom_midi != nullptr);
    // The scale row is hidden first and brought back below for a bounded parameter, so it can't
    // linger from the previous variable.
    for (uint32_t id : {kScale, kScaleLow, kScaleTo, kScaleHigh})
        show(id, false);
    if (!v) {
        // With no variable the target, address and trigger controls go blank or grey. The object
        // target is left alone, because the refresher registered in build_panel looks after it.
        enable(kTargetLabel, false);
        enable(kTarget, false);
        combo_clear(control(kTarget));
        for (uint32_t id : {kVariables, kCustom, kTrigger, kAddress})
            enable(id, false);
        window_set_text_str(control(kAddress), "");
        return;
    }
    enable(kVariables, true);
    fill_osc_target_combo(v->object);
    fill_variable_osc_target_combo(v);
    bool custom = (v->flags & VARF_CUSTOM_OSC) != 0;
    enable(kCustom, true);
    checkbox_set_checked(control(kCustom), custom ? 1 : 0);
    // The address is shown in either case but can be edited only while the custom flag is set.
    enable(kAddress, custom);
    window_set_text_str(control(kAddress), v->osc_address.text.c_str());
    enable(kTrigger, true);
    show_trigger_mode(control(kTrigger), v->osc_trigger);
    // Only a parameter with bounds has a range to scale; for others the row stays hidden.
    if (v->IsParam() && !(v->flags & VARF_UNBOUNDED)) {
        bool scaled = (v->flags & VARF_OSC_SCALE) != 0;
        show(kScale, true);
        enable(kScale, true);
        checkbox_set_checked(control(kScale), scaled ? 1 : 0);
        // One buffer serves both bounds, so the first text must be in its control before the
        // second is formatted.
        cstring<32> number;
        number.format_float(v->osc_min);
        window_set_text_str(control(kScaleLow), number.c_str());
        number.format_float(v->osc_max);
        window_set_text_str(control(kScaleHigh), number.c_str());
        for (uint32_t id : {kScaleLow, kScaleHigh}) {
            show(id, true);
            // With scaling off the bounds stay visible but can't be edited.
            enable(id, scaled);
        }
        show(kScaleTo, true);
    }
}

}  // namespace

// The scale row comes and goes: a dock made shorter than the rows scrolls
// to each.
void refresh_osc_panel(VARIABLE* v) {
    show_variable(v);
    // Must follow show_variable, which decides the rows the body has to hold.
    frame_fit_body(panel());
}

void refresh_expression_panel(VARIABLE* v) {
    WINDOW* frame = dock_panels().script_frame;
    if (!window_is_live(frame))
        return;
    WINDOW* text = window_get_child(frame, make_tag("text"));
    WINDOW* equals = window_get_child(frame, make_tag("equa"));
    // A parameter is treated like no variable at all: this row edits expressions, and a parameter
    // has none to edit here.
    if (!v || v->IsParam()) {
        // Nothing to edit: the row goes rather than stand empty and grey,
        // as it does after a script was shown.
        window_enable_children(frame, 0);
        window_set_text_str(text, "");
        window_show(text, 0);
        window_show(equals, 0);
        return;
    }
    // Hides everything in the frame, including what a script view may have left, before the two
    // controls of this row are shown again.
    window_show_children(frame, 0);
    for (WINDOW* w : {text, equals}) {
        window_show(w, 1);
        window_enable(w, 1);
    }
    // The variable's name before its expression: "= 240" alone does not say
    // whose value it is. A name too long for its room keeps its end and the
    // "=".
    constexpr int kNameX = 5, kNameRoom = 200, kGap = 5;
    cstring<80> label;
    label.format("%s =", v->name.c_str());
    TextRect extent;
    const FONTDATA* font = widget_font(equals);
    // A measured name of 60 gives a width of 62 and puts the expression at 5 + 62 + 5 = 72. One of
    // 300 is cut to 200, so the expression starts at 210 at the latest. Without a font the width
    // is 10.
    const int width = std::min(font ? font_text_extent(font, &extent, label.c_str()) + 2 : 10, kNameRoom);
    window_set_layout(equals, kNameX, 3, width, 22, 0);
    window_set_layout(text, kNameX + width + kGap, 3, 2, 22, LAYOUT_HSTRETCH);
    static_set_style(equals, STATIC_CUT_START);
    window_set_text_str(equals, label.c_str());
    window_set_text_str(text, v->expression.c_str());
    const ScriptCode& code = v->symbol.body;
    // The colour reflects the state of the compiled body, whether it is in order and whether it is
    // constant, and not the text in the field.
    window_set_text_colour(text, expression_colour(code.IsOk(), code.IsConstant()));
}

intptr_t osc_panel_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    switch (message) {
        case MSG_PROC_SET: build_panel(window); return 1;
        case MSG_DESTROY:
            // Only the registered frame clears the shared pointers; destroying another window with
            // this procedure must not disconnect the dock in use.
            if (window == dock_panels().osc_frame) {
                dock_panels().osc_frame = nullptr;
                dock_panels().osc = nullptr;
                // Its refresher goes with it: a later selection would fill
                // combos that are gone.
                editor_remove_object_targets_refresh(fill_osc_target_combo);
            }
            return window_call_class_proc(window, message, p1, p2, p3);
        case MSG_POINTER_DOWN:
        // A click on the dock's own surface takes the focus away from the field that had it.
        case MSG_POINTER_DOUBLE: window_set_focus(window); return 1;
        case NOTIFY_SELECT: return on_select(window, p1, p2, p3);
        case NOTIFY_EDIT_CHANGE: return on_edit_change(p1, p2, p3);
        // The new state of a check box comes in p3; p2 is not used.
        case NOTIFY_CHECK: return on_check(p1, p3);
        default: return window_call_class_proc(window, message, p1, p2, p3);
    }
}
