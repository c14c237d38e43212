/*
 * Shows the MIDI mapping of the selected variable or custom MIDI output and turns changes made
 * there into undoable edit commands. The refresh functions registered in dock_panels() hide the
 * mapping rows and show the group that fits the message kind. Notifications from the controls
 * reach midi_panel_proc, which takes the item from dock_selection(), passes new values through the
 * mapping rules and hands command text with its inverse to run_edit_command; the handlers do not
 * write to the item themselves. Controls are found by tag through g_panel, which must be set
 * before they are built.
 */
#include "editor_plugin/midi_dock.h"

#include <cmath>
#include <type_traits>

#include "editor/control_table.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/editor_object.h"
#include "editor/item_edits.h"
#include "editor/node.h"
#include "editor/script_colours.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/midi_automap.h"
#include "editor_plugin/osc_dock.h"
#include "editor_plugin/plugin_context.h"
#include "editor_plugin/plugin_parts.h"
#include "foundation/text.h"
#include "foundation/xml.h"
#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "ports/midi_tables.h"
#include "runtime/custom_midi.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "runtime/variable.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

// --- mapping rules ---------------------------------------------------------------------

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// Rounds up, for a positive b: ten values over four numbers need (10 + 3) / 4 = 3 channels.
int ceil_div(int a, int b) { return (a + b - 1) / b; }
// Zero-based, one less than the panel shows. The low four bits mean a channel only for channel
// kinds; in a system status they are part of the message.
int channel_of(int status) { return status & 0x0F; }

// The status of a channel kind on channel c (1..16, limited).
int channel_status(int kind, int c) { return kind | (clamp(c, 1, 16) - 1); }

}  // namespace

// Strips the channel below 0xF0, so 0x93 gives 0x90; a system status such as 0xF2 is a kind of its
// own.
int midi_kind(int status) { return status < 0xF0 ? status & 0xF0 : status; }
// Expects a kind, not a status: 0xE3 with its channel still in place would fail the upper test.
bool midi_is_channel_kind(int kind) { return kind >= 0x80 && kind <= 0xE0; }
// These kinds carry a number and a value, so a mapping can spread its values over a range of
// numbers as well as over channels.
bool midi_is_two_value_kind(int kind) { return kind >= 0x80 && kind <= 0xB0; }

// How far a 14-bit bound is moved down for display: a parameter kind of 1 gives a shift of 7 and
// figures of 0..127, a kind of 2 gives 0 and figures up to 16383.
int midi_scale_shift(int status) { return 14 - 7 * midi_param1_kind(status); }
// With a shift of 7, a stored 12900 shows as 100.
int midi_scale_shown(int bound, int status) { return clamp(bound, 0, 16383) >> midi_scale_shift(status); }

// For a seven-bit kind the typed figure fills the upper seven bits and is repeated in the lower
// seven, so that full scale stays full scale: 127 gives 16256 | 127 = 16383, and 100 gives 12800 |
// 100 = 12900. midi_scale_shown brings both back as typed.
int midi_scale_stored(int typed, int status) {
    int s = midi_scale_shift(status);
    int v = clamp(typed, 0, 16383 >> s) << s;
    return v | (v >> 7);
}

// Null gives a default mapping. Only the returned copy is limited; the words stored in the
// variable stay as they are until a command rewrites them.
MidiMapping midi_mapping_of(const VARIABLE* v) {
    MidiMapping m;
    if (!v)
        return m;
    // A project may store anything in these words; the rules only ever see a
    // status byte and numbers the input table has rows for.
    m.status_first = clamp(v->midi.status_first, 0x80, 0xFF);
    m.status_last = clamp(v->midi.status_last, 0x80, 0xFF);
    // Both statuses must be of one kind, and the first decides it. 0x90 with 0xB3 becomes
    // 0x90..0x93, keeping the last channel; a system kind has no channel to keep, so the last
    // status copies the first.
    if (midi_kind(m.status_last) != midi_kind(m.status_first))
        m.status_last = midi_is_channel_kind(midi_kind(m.status_first))
                            ? midi_kind(m.status_first) | channel_of(m.status_last)
                            : m.status_first;
    // data[0] and data[1] are the ends of the number range; system exclusive bytes follow from
    // data[2].
    m.first = clamp(v->midi.data[0], 0, 127);
    m.last = clamp(v->midi.data[1], 0, 127);
    return m;
}

// Never below 1, so a variable without values still takes one number, and null counts as one value
// too.
int midi_value_count(const VARIABLE* v) { return v ? clamp(v->Size(), 1, 256) : 1; }

// Keeps the channels and moves the numbers, sharing the values out over the channels. Ten values
// on channels 1 to 2 starting at 60 need five numbers, 60..64. The end is cut at the top: eight
// values from 125 on one channel would reach 132 and stop at 127.
MidiMapping midi_rule_first_number(MidiMapping m, int first, int values) {
    int kind = midi_kind(m.status_first);
    int span = 1;
    if (midi_is_channel_kind(kind)) {
        int c1 = channel_of(m.status_first) + 1, c2 = channel_of(m.status_last) + 1;
        // Absolute, because a stored last channel may lie below the first; the span is then still
        // at least 1 and can be divided by.
        span = std::abs(c2 - c1) + 1;
    }
    m.first = clamp(first, 0, 127);
    m.last = clamp(m.first + ceil_div(clamp(values, 1, 256), span) - 1, 0, 127);
    return m;
}

// The counterpart of midi_rule_first_number: the numbers stay and the channels move. Ten values
// over numbers 60..63 need three channels, so a first channel of 2 gives 2..4, while 15 would give
// 17 and is cut at 16. System kinds come back unchanged.
MidiMapping midi_rule_first_channel(MidiMapping m, int channel, int values) {
    int kind = midi_kind(m.status_first);
    if (!midi_is_channel_kind(kind))
        return m;
    int c1 = clamp(channel, 1, 16);
    int span = std::abs(m.last - m.first) + 1;
    m.status_first = channel_status(kind, c1);
    m.status_last = channel_status(kind, c1 + ceil_div(clamp(values, 1, 256), span) - 1);
    return m;
}

// Takes both ends as typed, without fitting them to the count of values, so the last end may also
// lie below the first. For a system kind the channel is ignored and the status kept.
MidiMapping midi_rule_last(MidiMapping m, int last, int last_channel) {
    int kind = midi_kind(m.status_first);
    m.last = clamp(last, 0, 127);
    if (midi_is_channel_kind(kind))
        m.status_last = channel_status(kind, last_channel);
    return m;
}

// Replaces the statuses and keeps the numbers. Control Change on channels 2..3 turned into Note On
// gives 0x91..0x92; a kind from 0xF0 up takes no channel, so first and last become the same
// status.
MidiMapping midi_rule_message(MidiMapping m, int kind, int first_channel, int last_channel) {
    if (kind < 0xF0) {
        m.status_first = channel_status(kind & 0xF0, first_channel);
        m.status_last = channel_status(kind & 0xF0, last_channel);
    } else {
        m.status_first = m.status_last = clamp(kind, 0xF0, 0xFF);
    }
    return m;
}

// --- the panel -------------------------------------------------------------------------

namespace {

constexpr uint32_t tag(const char (&s)[5]) { return make_tag(s); }

// y and height follow K (the line height plus 4); x and width as the layout
// flags read them (stretched: width is the right margin; right: x is). The
// wand button is K square.
constexpr int S = LAYOUT_HSTRETCH, R = LAYOUT_RIGHT;

// Where the target combos begin, and the least of them the dock's
// minimum width leaves.
constexpr int kTargetX = 120;
constexpr int kTargetMinWidth = 64;
// The rows a dock made as short as it goes still shows: those a mapping is
// made in, down to Channel (rows 1 to 7), at every scale.
constexpr int kShortestRows = 7;

constexpr const char* kVariablesHint = "Select variable from current object for MIDI mapping";
constexpr const char* kTargetHint = "Set MIDI I/O target for selected variable";
constexpr const char* kMessageHint = "Set MIDI message mapped to selected variable";

// Rows 1..8 lie at y 3, K+5, 2K+7, 3K+9, 4K+11, 5K+13 (scale row 6),
// 6K+13 and 7K+15; the scale check boxes one pixel above their row. The
// target combos reach to the right edge (the wand button's 10 + K before
// it), so that however narrow the dock they end inside it.
const ControlRow kControls[] = {
    {tag("otg "), "STATIC", "Object Target", 35, 3, 80, 0, 0, 0, 0, 0, 0xE0, nullptr, {10}, {0, 1}},
    {tag("otar"), "COMBO", "", kTargetX, 3, 5, 0, S, 0, 0, ROW_UNSORTED, 0, nullptr, {10}, {0, 1}},
    {tag("parm"), "COMBO", "", 5, 5, 70, 0, 0, 0, 0, 0, 0, kVariablesHint, {10}, {1, 1}},
    {tag("tg  "), "STATIC", "Target", 75, 5, 40, 0, 0, 0, 0, 0, 0xE0, nullptr, {10}, {1, 1}},
    {tag("targ"), "COMBO", "", kTargetX, 5, 15, 0, S, 0, 0, ROW_UNSORTED, 0, kTargetHint, {10}, {1, 1, 1}},
    {tag("auto"), "BUTTON", "", 5, 5, 0, 0, R, 0, 0, 0, 0, nullptr, {10}, {1, 1, 1}},
    {tag("mess"), "STATIC", "Message", 0, 7, 57, 0, 0, 0, 0, 0, 0xE0, nullptr, {10}, {2, 1}},
    {tag("midm"), "COMBO", "", 60, 7, 5, 0, S, 0, 0, ROW_UNSORTED, 0, kMessageHint, {10}, {2, 1}},
    {tag("par1"), "STATIC", "velocity=", 0, 9, 57, 0, 0, 0, 0, 0, 0xE0, nullptr, {10}, {3, 1}},
    {tag("v1  "), "EDIT", "", 60, 9, 39, 0, S, EDIT_NOTIFY_CHANGE, 0, 0, 0, nullptr, {10}, {3, 1}},
    {tag("trg1"), "COMBO", "", 5, 9, 33, 0, R, 0, 0, ROW_UNSORTED, 0, nullptr, {10}, {3, 1}},
    {tag("v1-1"), "EDIT", "", 60, 9, 40, 0, 0, 0, 0, 0, 0, nullptr, {10}, {3, 1}},
    {tag("v1to"), "STATIC", "to", 100, 9, 20, 0, 0, 0, 0, 0, 0x30, nullptr, {10}, {3, 1}},
    {tag("v1-2"), "EDIT", "", 120, 9, 40, 0, 0, 0, 0, 0, 0, nullptr, {10}, {3, 1}},
    {tag("sca1"), "CHECKBOX", "Scale", 15, 10, 45, 16, 0, 0, 0, 0, 0, nullptr, {9}, {4}},
    {tag("s1-1"), "EDIT", "", 60, 11, 45, -4, 0, 0, 0, 0, 0, nullptr, {9}, {4, 1}},
    {tag("s1to"), "STATIC", "to", 105, 11, 14, -4, 0, 0, 0, 0, 0x30, nullptr, {9}, {4, 1}},
    {tag("s1-2"), "EDIT", "", 119, 11, 42, -4, 0, 0, 0, 0, 0, nullptr, {9}, {4, 1}},
    {tag("par2"), "STATIC", "pressure=", 0, 11, 57, 0, 0, 0, 0, 0, 0xE0, nullptr, {10}, {4, 1}},
    {tag("v2  "), "EDIT", "", 60, 11, 39, 0, S, EDIT_NOTIFY_CHANGE, 0, 0, 0, nullptr, {10}, {4, 1}},
    {tag("trg2"), "COMBO", "", 5, 11, 33, 0, R, 0, 0, ROW_UNSORTED, 0, nullptr, {10}, {4, 1}},
    {tag("sca2"), "CHECKBOX", "Scale", 15, 12, 45, 16, 0, 0, 0, 0, 0, nullptr, {9}, {5}},
    {tag("s2-1"), "EDIT", "", 60, 13, 45, -4, 0, 0, 0, 0, 0, nullptr, {9}, {5, 1}},
    {tag("s2to"), "STATIC", "to", 105, 13, 14, -4, 0, 0, 0, 0, 0x30, nullptr, {9}, {5, 1}},
    {tag("s2-2"), "EDIT", "", 119, 13, 42, -4, 0, 0, 0, 0, 0, nullptr, {9}, {5, 1}},
    {tag("ch  "), "STATIC", "Channel", 0, 13, 57, 0, 0, 0, 0, 0, 0xE0, nullptr, {10}, {6, 1}},
    {tag("chan"), "EDIT", "", 60, 13, 39, 0, S, EDIT_NOTIFY_CHANGE, 0, 0, 0, nullptr, {10}, {6, 1}},
    {tag("trg3"), "COMBO", "", 5, 13, 33, 0, R, 0, 0, ROW_UNSORTED, 0, nullptr, {10}, {6, 1}},
    {tag("ch-1"), "EDIT", "", 60, 13, 40, 0, 0, 0, 0, 0, 0, nullptr, {10}, {6, 1}},
    {tag("chto"), "STATIC", "to", 100, 13, 20, 0, 0, 0, 0, 0, 0x30, nullptr, {10}, {6, 1}},
    {tag("ch-2"), "EDIT", "", 120, 13, 40, 0, 0, 0, 0, 0, 0, nullptr, {10}, {6, 1}},
    {tag("tgsc"), "STATIC", "Trigger", 0, 15, 57, 0, 0, 0, 0, 0, 0xE0, nullptr, {10}, {7, 1}},
    {tag("trig"), "EDIT", "", 60, 15, 39, 0, S, EDIT_NOTIFY_CHANGE, 0, 0, 0, nullptr, {10}, {7, 1}},
    {tag("trg4"), "COMBO", "", 5, 15, 33, 0, R, 0, 0, ROW_UNSORTED, 0, nullptr, {10}, {7, 1}},
};

// Rows 4 to 8: what a refresh hides before showing one group per place.
constexpr uint32_t kRowControls[] = {
    tag("par1"), tag("v1  "), tag("trg1"), tag("v1-1"), tag("v1to"), tag("v1-2"), tag("sca1"), tag("s1-1"), tag("s1to"),
    tag("s1-2"), tag("par2"), tag("v2  "), tag("trg2"), tag("sca2"), tag("s2-1"), tag("s2to"), tag("s2-2"), tag("ch  "),
    tag("chan"), tag("trg3"), tag("ch-1"), tag("chto"), tag("ch-2"), tag("tgsc"), tag("trig"), tag("trg4"),
};

// The two scale rows: check box, low, "to", high.
struct ScaleRow {
    // The tags of one row's controls, so that one piece of code can fill and read either row.
    uint32_t box, low, to, high;
};
constexpr ScaleRow kScaleRows[2] = {{tag("sca1"), tag("s1-1"), tag("s1to"), tag("s1-2")},
                                    {tag("sca2"), tag("s2-1"), tag("s2to"), tag("s2-2")}};

// Index i is the trigger list beside the field kExpressionEdits[i]. The order must hold, because
// custom_combo_chosen passes the modes to the command by index.
constexpr uint32_t kTriggerCombos[4] = {tag("trg1"), tag("trg2"), tag("trg3"), tag("trg4")};
// The expression EDITs of a custom MIDI output in expression order.
constexpr uint32_t kExpressionEdits[CMIDI_EXPRESSIONS] = {tag("v1  "), tag("v2  "), tag("chan"), tag("trig")};

// Set by initialise and cleared when the panel is destroyed. Null in between, when refreshers may
// still be called.
WINDOW* g_panel = nullptr;

// Tests that the panel is live before looking inside it, since functions such as
// fill_midi_target_combo are also called from outside the panel.
WINDOW* control(uint32_t id) { return window_is_live(g_panel) ? window_get_child(g_panel, id) : nullptr; }
void show(uint32_t id, bool on) { window_show(control(id), on ? 1 : 0); }
void enable(uint32_t id, bool on) { window_enable(control(id), on ? 1 : 0); }
// With `on` false the control is visible but cannot be used, which serves for derived values that
// are only shown.
void show_enabled(uint32_t id, bool on = true) {
    show(id, true);
    enable(id, on);
}
void set_text(uint32_t id, const char* text) { window_set_text_str(control(id), text); }

// What the table does not say: the wand.
void build_controls(WINDOW* panel, int k) {
    build_control_rows(panel, kControls, k);
    edit_keep_keyboard_on_return(panel);
    if (WINDOW* wand_button = control(tag("auto"))) {
        button_set_style(wand_button, 0);
        // The one picture fills both slots. The reference taken here is given back once the button
        // has been given its images; without the bitmap there is nothing to release.
        ResourceRecord* wand = resource_get_bitmap("korvoplugin/magic_wand");
        button_set_images(wand_button, wand, nullptr, wand, nullptr);
        if (wand)
            resource_release(wand);
    }
}

// A stored value that has no entry shows as no selection, so the choice of the item shown before
// does not stay standing.
void select_key(uint32_t id, intptr_t key) {
    WINDOW* combo = control(id);
    if (ComboItem* item = combo_find_item(combo, key))
        combo_select_item(item);
    else
        combo_select_none(combo);
}

void show_trigger(uint32_t id, int mode) {
    show_enabled(id);
    show_trigger_mode(control(id), mode);
}

// Fills the first `count` lists of `ids`. The none entry is asked for by custom MIDI outputs and
// not by variables.
void fill_triggers(const uint32_t* ids, int count, bool with_none) {
    for (int c = 0; c < count; c++)
        fill_trigger_mode_combo(control(ids[c]), with_none);
}

// --- target lists ------------------------------------------------------------------------

// "none", "Midi 0".."Midi 7", then the parent and project entries the
// owner has; the current setting's item made current.
void fill_targets(uint32_t label, uint32_t id, OBJECT* parent, bool project_entry, int setting) {
    // Without a runtime there is no root object, so the project entry is left out whatever
    // `project_entry` says.
    OBJECT* root = plugin_runtime() ? plugin_runtime()->RootObject() : nullptr;
    fill_target_combo(control(label), control(id), "Midi %d", parent, project_entry ? root : nullptr,
                      &OBJECT::effective_midi, setting);
}

// False for null and while there is no runtime.
bool is_root_object(const OBJECT* o) { return o && plugin_runtime() && o == plugin_runtime()->RootObject(); }

// For an owner that is the root, its own entry already stands for the project, so a separate
// project entry would offer the same target twice.
void fill_owner_targets(OBJECT* owner, int setting) {
    fill_targets(tag("tg  "), tag("targ"), owner, owner && !is_root_object(owner), setting);
}

// --- the variable list -------------------------------------------------------------------

void fill_variable_list(OBJECT* o, void* current) { fill_variable_list_for(control(tag("parm")), o, current); }

void hide_rows() {
    for (uint32_t id : kRowControls)
        show(id, false);
}

// The state with nothing selected. The target list depends on the item and is emptied; the message
// list keeps its entries, because initialise fills it just once.
void clear_common() {
    enable(tag("tg  "), false);
    WINDOW* targ = control(tag("targ"));
    window_enable(targ, 0);
    combo_clear(targ);
    enable(tag("mess"), false);
    enable(tag("midm"), false);
    // No message of no variable: the list shows none rather than its first.
    combo_select_none(control(tag("midm")));
}

// What every refresh starts with: the list for the owner with the item
// current, `triggers` trigger lists filled, rows 4 to 8 and the wand hidden.
// False when there is no item (the panel is left empty) or no panel.
bool reset_panel(OBJECT* owner, void* item, int triggers, bool with_none) {
    if (!window_is_live(g_panel))
        return false;
    // Done before the item is tested, so the list follows the owner even when there is nothing to
    // show in the rows.
    fill_variable_list(owner, item);
    fill_triggers(kTriggerCombos, triggers, with_none);
    hide_rows();
    show(tag("auto"), false);
    if (!item) {
        clear_common();
        return false;
    }
    return true;
}

// System exclusive and the kinds above 0xF5 have no first number to name, so their first row is
// labelled as the trigger.
const char* first_parameter_label(int kind) {
    if (kind == 0xF0 || kind > 0xF5)
        return "trigger";
    return midi_param1_name(kind);
}

// The part shared by variables and custom outputs: the message row and the label of the row below.
// The caller fills the field beside that label.
void show_message_kind(int kind) {
    show_enabled(tag("mess"));
    show_enabled(tag("midm"));
    select_key(tag("midm"), kind);
    show_enabled(tag("par1"));
    set_text(tag("par1"), first_parameter_label(kind));
}

// A scale row: the check box (boxed unless `bare`), the bounds as the kind
// shows them, enabled while the scale is on.
void show_scale_row(const ScaleRow& row, bool bare, bool on, int low, int high, int status) {
    // The style is set on each call, because the same check box serves built-in parameters, other
    // variables and custom outputs in turn.
    WINDOW* box = control(row.box);
    show_enabled(row.box);
    checkbox_set_style(box, bare ? 0u : uint32_t(CHECKBOX_BOX));
    checkbox_set_checked(box, on ? 1 : 0);
    // Filled in with the scale off as well, so the disabled fields still tell which bounds would
    // apply.
    edit_set_number(control(row.low), midi_scale_shown(low, status));
    edit_set_number(control(row.high), midi_scale_shown(high, status));
    show_enabled(row.low, on);
    show_enabled(row.to, on);
    show_enabled(row.high, on);
}

// One value gives name[0], four give name[0..3]. The count is the limited one, so the text never
// goes beyond [0..255].
void value_range_text(dstring& out, const VARIABLE* v) {
    int n = midi_value_count(v);
    if (n < 2)
        out.append_format("%s[0]", v->name.c_str());
    else
        out.append_format("%s[0..%d]", v->name.c_str(), n - 1);
}

// The colour of an expression field by what its text compiles to.
void colour_expression(WINDOW* edit, const char* text, OBJECT* scope_owner) {
    DeviceRuntime* rt = plugin_runtime();
    // Empty text, a missing runtime or a missing owner keeps these defaults: shown as an
    // expression that compiles and is not constant.
    bool compiles = true, constant = false;
    if (rt && scope_owner && text && *text) {
        ScriptCode code;
        compiles = rt->CompileExpression(&scope_owner->scope, &code, text, nullptr);
        constant = compiles && code.IsConstant();
    }
    window_set_text_colour(edit, expression_colour(compiles, constant));
}

// A custom MIDI output's expression field, stopping at the room of its text.
void show_expression(uint32_t id, const char* text, OBJECT* scope_owner) {
    WINDOW* edit = control(id);
    show_enabled(id);
    // The limit is read from the type of the stored strings, so the field and the storage cannot
    // drift apart when that size changes.
    edit_set_max_length(edit, std::remove_all_extents_t<decltype(CUSTOMMIDI::texts)>::MaxLength());
    window_set_text_str(edit, text);
    colour_expression(edit, text, scope_owner);
}

}  // namespace

// Called by the panel's own refreshes and, through the refresher that initialise registers, by the
// editor. Null disables the list and empties it.
void fill_midi_target_combo(OBJECT* o) {
    if (!o) {
        enable(tag("otg "), false);
        WINDOW* combo = control(tag("otar"));
        window_enable(combo, 0);
        combo_clear(combo);
        return;
    }
    OBJECT* parent = is_root_object(o) ? nullptr : o->Parent();
    // An object directly below the root gets the parent entry only, as its parent is the project
    // already; one level deeper both entries differ and both are offered. The root itself gets
    // neither.
    bool project = !is_root_object(o) && parent && !is_root_object(parent);
    fill_targets(tag("otg "), tag("otar"), parent, project, o->midi_target);
}

void fill_variable_midi_target_combo(VARIABLE* v) {
    if (v)
        fill_owner_targets(v->object, v->midi.target);
}

void fill_custom_midi_target_combo(CUSTOMMIDI* m) {
    if (m)
        fill_owner_targets(m->object, m->target);
}

// Each entry's key is the status itself, so select_key can find a kind and the choice comes back
// as that kind in p3 of NOTIFY_SELECT.
void fill_midi_message_combo(WINDOW* combo) {
    combo_clear(combo);
    cstring<64> text;
    for (uint32_t i = 0; i < MIDI_STATUS_KIND_COUNT; i++) {
        int status = midi_status_by_index(i);
        const char* name = midi_message_name(status);
        // 0xF7 only ends a system exclusive message and is no message to map; kinds without a name
        // are left out as well.
        if (status == 0xF7 || !name || !*name)
            continue;
        text.format("%02X - %s", status, name);
        combo_add_item(combo, text.c_str(), nullptr, status, 0);
    }
}

// Renews the list alone and leaves the rows as they are. A variable goes before a custom output,
// the same order as in midi_panel_proc.
void refill_midi_variable_list() {
    if (!window_is_live(g_panel))
        return;
    DockSelection& sel = dock_selection();
    if (sel.variable)
        fill_variable_list(sel.variable->object, sel.variable);
    else if (sel.custom_midi)
        fill_variable_list(sel.custom_midi->object, sel.custom_midi);
}

namespace {

void show_variable(VARIABLE* v) {
    // The trigger lists are filled in here, before show_trigger below can select a mode in one.
    // With no variable the panel has been cleared by now and nothing more is shown.
    if (!reset_panel(v ? v->object : nullptr, v, 3, false))
        return;
    show_enabled(tag("auto"));
    fill_midi_target_combo(v->object);
    fill_variable_midi_target_combo(v);
    // The limited copy, so that odd stored words still lead to a valid group of rows.
    MidiMapping m = midi_mapping_of(v);
    int kind = midi_kind(m.status_first);
    show_message_kind(kind);
    dstring range;
    value_range_text(range, v);
    // Kinds with a number and a value: row 4 holds the range of numbers, row 5 the variable's
    // values with the trigger, row 6 the scale.
    if (midi_is_two_value_kind(kind)) {
        edit_set_number(control(tag("v1-1")), m.first);
        edit_set_number(control(tag("v1-2")), m.last);
        show_enabled(tag("v1-1"));
        show_enabled(tag("v1to"));
        show_enabled(tag("v1-2"));
        show_trigger(tag("trg2"), v->midi.trigger);
        show_scale_row(kScaleRows[1], v->IsParam(), v->flags & VARF_MIDI_SCALE, v->midi.scale_low, v->midi.scale_high,
                       m.status_first);
    } else {
        // Without a number range the values themselves take row 4. The field is disabled because
        // its text is derived from the variable's name and size.
        show_enabled(tag("v1  "), false);
        set_text(tag("v1  "), range.c_str());
        window_set_text_colour(control(tag("v1  ")), 0);
        show_trigger(tag("trg1"), v->midi.trigger);
    }
    // These kinds have no second parameter, so their scale moves up to row 5. No kind passes both
    // this test and the one for row 6, so at most one scale row shows.
    if ((kind >= 0xC0 && kind <= 0xE0) || (kind >= 0xF2 && kind <= 0xF5))
        show_scale_row(kScaleRows[0], v->IsParam(), v->flags & VARF_MIDI_SCALE, v->midi.scale_low, v->midi.scale_high,
                       m.status_first);
    if (midi_is_two_value_kind(kind) || kind == 0xF0) {
        show_enabled(tag("par2"));
        set_text(tag("par2"), kind == 0xF0 ? "data" : midi_param2_name(kind));
        // Can be typed into for system exclusive only, where it holds the message bytes; for the
        // other kinds it just shows the values.
        show_enabled(tag("v2  "), kind == 0xF0);
        WINDOW* v2 = control(tag("v2  "));
        // The system exclusive bytes are no stored text: no room but the field's.
        edit_set_max_length(v2, EDIT_TEXT_CAPACITY);
        if (kind == 0xF0) {
            dstring bytes;
            // Byte i lies at data[i + 2], behind the two range numbers. The bound stops at
            // data[255], so at most 254 bytes are listed whatever `extra` says.
            for (int i = 0; i < v->midi.extra && i + 2 < 256; i++)
                bytes.append_format(i ? ", %d" : "%d", v->midi.data[i + 2]);
            window_set_text_str(v2, bytes.c_str());
            window_set_text_colour(v2, 0x000080);
        } else {
            window_set_text_str(v2, range.c_str());
            window_set_text_colour(v2, 0);
        }
    }
    if (midi_is_channel_kind(kind)) {
        show_enabled(tag("ch  "));
        // Stored as 0..15 and shown as 1..16: status 0x93 shows channel 4.
        edit_set_number(control(tag("ch-1")), channel_of(m.status_first) + 1);
        edit_set_number(control(tag("ch-2")), channel_of(m.status_last) + 1);
        show_enabled(tag("ch-1"));
        show_enabled(tag("chto"));
        show_enabled(tag("ch-2"));
    }
}

void show_custom_midi(CUSTOMMIDI* o) {
    // Each of the four expressions has a trigger mode of its own, so all four lists are filled,
    // here with the none entry.
    if (!reset_panel(o ? o->object : nullptr, o, 4, true))
        return;
    fill_midi_target_combo(o->object);
    fill_custom_midi_target_combo(o);
    // Limited as midi_mapping_of does it for variables, so the tests below see a status byte.
    int status = clamp(o->message, 0x80, 0xFF);
    int kind = midi_kind(status);
    show_message_kind(kind);
    show_expression(tag("v1  "), o->texts[CMIDI_DATA1].c_str(), o->object);
    show_trigger(tag("trg1"), o->modes[CMIDI_DATA1]);
    // Bit 0x10 of the flag word is the output's scale switch; the check box handler in
    // midi_panel_proc sets and clears the same bit.
    bool scale_on = o->flag & 0x10;
    if ((kind >= 0xC0 && kind <= 0xE0) || (kind >= 0xF2 && kind <= 0xF5)) {
        show_scale_row(kScaleRows[0], false, scale_on, o->scale_low, o->scale_high, status);
    } else if (kind < 0xF6) {
        // Left for this branch are 0x80..0xB0, 0xF0 and 0xF1. Kinds from 0xF6 up show the first
        // row only.
        show_enabled(tag("par2"));
        set_text(tag("par2"), kind == 0xF0 ? "data" : midi_param2_name(kind));
        show_expression(tag("v2  "), o->texts[CMIDI_DATA2].c_str(), o->object);
        show_trigger(tag("trg2"), o->modes[CMIDI_DATA2]);
    }
    if (midi_is_two_value_kind(kind))
        show_scale_row(kScaleRows[1], false, scale_on, o->scale_low, o->scale_high, status);
    if (midi_is_channel_kind(kind)) {
        show_enabled(tag("ch  "));
        show_expression(tag("chan"), o->texts[CMIDI_CHANNEL].c_str(), o->object);
        show_trigger(tag("trg3"), o->modes[CMIDI_CHANNEL]);
    }
    // The trigger expression gets a row of its own for these kinds. For 0xF0 and the kinds above
    // 0xF5 the first row already carries the trigger label.
    if (midi_is_channel_kind(kind) || (kind >= 0xF2 && kind <= 0xF5)) {
        show_enabled(tag("tgsc"));
        show_expression(tag("trig"), o->texts[CMIDI_TRIGGER].c_str(), o->object);
        show_trigger(tag("trg4"), o->modes[CMIDI_TRIGGER]);
    }
}

}  // namespace

// The rows shown change: a dock made shorter than them scrolls to each.
void refresh_midi_panel(VARIABLE* v) {
    // show_variable can return early with the rows hidden; the body is fitted after it in either
    // case.
    show_variable(v);
    frame_fit_body(g_panel);
}

void refresh_custom_midi_panel(CUSTOMMIDI* o) {
    show_custom_midi(o);
    frame_fit_body(g_panel);
}

// --- changes -----------------------------------------------------------------------------

namespace {

// Runs what `write` appends to the emptied buffers as one edit.
template <class Write>
void run_command(const char* label, Write write) {
    // The buffers are shared with the rest of the editor, so text left in them would run as part
    // of this command.
    edit_buffers_clear();
    write(do_buffer(), undo_buffer());
    // When `write` appends nothing, no command is run.
    if (do_buffer().empty())
        return;
    // Copies keep the texts of this command apart from the shared buffers, which other edits clear
    // and fill again.
    dstring done, inverse;
    done.assign(do_buffer());
    inverse.assign(undo_buffer());
    run_edit_command(label, done, &inverse);
}

int edit_int(uint32_t id, int lo, int hi, int def) {
    // `def` is the starting value as well as the fallback handed to parse_int; callers pass the
    // stored value, so a field that cannot be read does not change the mapping.
    int32_t v = def;
    parse_int(window_get_text(control(id))->c_str(), &v, lo, hi, def);
    return v;
}

void write_mapping(string& d, string& u, VARIABLE* v, const MidiMapping& m) {
    // The two ends of the range only. System exclusive bytes are written by variable_edit_changed,
    // which puts them behind these two.
    const uint16_t numbers[2] = {uint16_t(m.first), uint16_t(m.last)};
    make_variable_midi_message_command(d, u, v, uint16_t(m.status_first), uint16_t(m.status_last), numbers, 2);
}

void run_mapping(const char* label, VARIABLE* v, const MidiMapping& m) {
    run_command(label, [&](string& d, string& u) { write_mapping(d, u, v, m); });
}

// The scale bound typed into a low or high EDIT.
void scale_changed(uint32_t id, bool high, int status, int32_t low, int32_t hi, int32_t* out_low, int32_t* out_high) {
    // The highest figure the field takes: 127 with a shift of 7, 16383 with a shift of 0.
    int shown_max = 16383 >> midi_scale_shift(status);
    // Only the edited bound is converted. The other one is passed on in its stored form, since a
    // trip through the shown figure would cost it its low bits.
    int stored = high ? hi : low;
    int typed = edit_int(id, 0, shown_max, clamp(stored >> midi_scale_shift(status), 0, shown_max));
    *out_low = high ? low : midi_scale_stored(typed, status);
    *out_high = high ? midi_scale_stored(typed, status) : hi;
}

// `high` is written only when the result is true; callers must not read it otherwise.
bool is_scale_edit(uint32_t id, bool* high) {
    for (const ScaleRow& r : kScaleRows) {
        if (id == r.low || id == r.high) {
            *high = id == r.high;
            return true;
        }
    }
    return false;
}

// Returns -1 for a control that is no trigger list, which the callers use as the test.
int trigger_index(uint32_t id) {
    for (int i = 0; i < 4; i++)
        if (kTriggerCombos[i] == id)
            return i;
    return -1;
}

// The System Exclusive bytes typed into 'v2  ': a constant expression's
// values, each limited to 0..127 and rounded half up.
bool sysex_bytes(VARIABLE* v, const char* text, uint16_t* out, int* count) {
    // `out` needs room for 254 numbers. On false neither `out` nor `count` has been written.
    DeviceRuntime* rt = plugin_runtime();
    if (!rt || !v->object)
        return false;
    // The braces turn the typed list into one expression: 1, 2, 3 is compiled as {1, 2, 3}.
    dstring source;
    source.append_cstr("{");
    source.append_cstr(text);
    source.append_cstr("}");
    ScriptCode code;
    // Text that does not compile, or whose value depends on the running project, is refused, and
    // the caller then leaves the mapping as it was.
    if (!rt->CompileExpression(&v->object->scope, &code, source.c_str(), nullptr) || !code.IsConstant())
        return false;
    int n = 0;
    ScriptValue* values = rt->Run(&code, &n);
    // 254 bytes and the two range numbers before them fill the caller's array of 256.
    if (n > 254)
        n = 254;
    for (int i = 0; i < n; i++) {
        float f = values[i].AsFloat();
        // Limited first and rounded after: 300 gives 127, -4 gives 0 and 12.5 becomes 13.
        f = f < 0.0f ? 0.0f : f > 127.0f ? 127.0f : f;
        out[i] = uint16_t(std::floor(f + 0.5f));
    }
    *count = n;
    return true;
}

// Compiles the text in the same braces and scope as sysex_bytes, so the colour tells during typing
// whether the bytes would be accepted. Without a runtime or an object the text counts as not
// constant.
void live_colour(WINDOW* edit, VARIABLE* v, const char* text) {
    DeviceRuntime* rt = plugin_runtime();
    bool constant = false;
    if (rt && v->object) {
        dstring source;
        source.append_cstr("{");
        source.append_cstr(text);
        source.append_cstr("}");
        ScriptCode code;
        constant = rt->CompileExpression(&v->object->scope, &code, source.c_str(), nullptr) && code.IsConstant();
    }
    window_set_text_colour(edit, constant ? 0x000080 : 0x800000);
}

// `final` is false while the user is still typing. Then only the byte field reacts, by its colour,
// and no command runs; the finished edit goes through the rule for the field it came from.
intptr_t variable_edit_changed(VARIABLE* v, uint32_t id, const char* text, bool final) {
    MidiMapping m = midi_mapping_of(v);
    int n = midi_value_count(v);
    if (id == tag("v2  ")) {
        if (!final) {
            live_colour(control(id), v, text);
            return 1;
        }
        // The range numbers come first and the typed bytes start at values[2], the layout
        // show_variable reads back.
        uint16_t values[256] = {uint16_t(m.first), uint16_t(m.last)};
        int count = 0;
        if (!sysex_bytes(v, text, values + 2, &count))
            return 1;
        run_command("MIDI Message", [&](string& d, string& u) {
            make_variable_midi_message_command(d, u, v, uint16_t(m.status_first), uint16_t(m.status_last), values,
                                               count + 2);
        });
        return 1;
    }
    if (!final)
        return 1;
    // A new first number or first channel also moves the matching end, so that all values still
    // fit; a new last number or channel is taken as typed.
    if (id == tag("v1-1")) {
        run_mapping("MIDI Mapping", v, midi_rule_first_number(m, edit_int(id, 0, 127, m.first), n));
    } else if (id == tag("ch-1")) {
        int c1 = edit_int(id, 1, 16, channel_of(m.status_first) + 1);
        run_mapping("MIDI Mapping", v, midi_rule_first_channel(m, c1, n));
    } else if (id == tag("v1-2") || id == tag("ch-2")) {
        // midi_rule_last sets both ends at once, so both fields are read whichever of them
        // changed.
        int last = edit_int(tag("v1-2"), 0, 127, m.last);
        int c2 = edit_int(tag("ch-2"), 1, 16, channel_of(m.status_last) + 1);
        run_mapping("MIDI Mapping", v, midi_rule_last(m, last, c2));
    } else if (bool high; is_scale_edit(id, &high)) {
        int32_t low = 0, hi = 0;
        scale_changed(id, high, m.status_first, v->midi.scale_low, v->midi.scale_high, &low, &hi);
        run_command("MIDI Scale", [&](string& d, string& u) { make_variable_midi_scale_command(d, u, v, low, hi); });
    }
    return 1;
}

intptr_t custom_edit_changed(CUSTOMMIDI* o, uint32_t id, bool final) {
    bool high;
    if (is_scale_edit(id, &high)) {
        if (!final)
            return 1;
        int status = clamp(o->message, 0x80, 0xFF);
        int32_t low = 0, hi = 0;
        scale_changed(id, high, status, o->scale_low, o->scale_high, &low, &hi);
        run_command("MIDI Scale", [&](string& d, string& u) { make_custom_midi_scale_command(d, u, o, low, hi); });
        return 1;
    }
    // Serves only to tell whether the id is one of the expression fields; other controls end here
    // with nothing changed.
    int which = -1;
    for (int i = 0; i < CMIDI_EXPRESSIONS; i++)
        if (kExpressionEdits[i] == id)
            which = i;
    if (which < 0)
        return 1;
    if (!final) {
        // While typing, only the colour follows the text. The command waits for the finished edit,
        // so keystrokes do not each become an undo step.
        colour_expression(control(id), window_get_text(control(id))->c_str(), o->object);
        return 1;
    }
    dstring texts[CMIDI_EXPRESSIONS];
    for (int i = 0; i < CMIDI_EXPRESSIONS; i++)
        texts[i].assign(*window_get_text(control(kExpressionEdits[i])));
    run_command("MIDI Param", [&](string& d, string& u) {
        make_custom_midi_expressions_command(d, u, o, texts[0].c_str(), texts[1].c_str(), texts[2].c_str(),
                                             texts[3].c_str());
    });
    return 1;
}

// 'otar': the object concerned, or the project (root object or nothing
// selected).
void object_target_chosen(int target) {
    DeviceRuntime* rt = plugin_runtime();
    if (!rt)
        return;
    EditorDocument& d = editor_document();
    DockSelection& sel = dock_selection();
    OBJECT* o = nullptr;
    // With a selection the object comes from the selected variable or custom output, or else from
    // the current node; if that gives no object, nothing is changed. With an empty selection `o`
    // stays null, which means the project below.
    if (d.selection_count > 0) {
        if (sel.variable)
            o = sel.variable->object;
        else if (sel.custom_midi)
            o = sel.custom_midi->object;
        else if (EditorNode* node = d.selection[d.current_index < d.selection_count ? d.current_index : 0])
            o = window_is_class(node->window, TAG_OBJECT) ? static_cast<OBJECT*>(node->window) : nullptr;
        if (!o)
            return;
    }
    // The root object stands for the project, so a target chosen for it is written by the
    // project's command rather than the object's.
    OBJECT* root = rt->RootObject();
    if (!o || o == root) {
        if (!root)
            return;
        // The command carries three targets together; the two not chosen here are passed with
        // their present values so that they survive. The object's command below works the same
        // way.
        run_command("Project MIDI Target", [&](string& dt, string& ut) {
            make_project_targets_command(dt, ut, root->osc_target, target, root->kbmouse_target);
        });
        return;
    }
    run_command("Object MIDI Target", [&](string& dt, string& ut) {
        make_object_targets_command(dt, ut, o, o->osc_target, target, o->kbmouse_target);
    });
}

intptr_t variable_combo_chosen(VARIABLE* v, uint32_t id, intptr_t key) {
    if (id == tag("targ")) {
        run_command("MIDI Target", [&](string& d, string& u) { make_variable_midi_target_command(d, u, v, int(key)); });
    } else if (id == tag("midm")) {
        // The number range is kept; only the pair of statuses is replaced.
        MidiMapping m = midi_mapping_of(v);
        int c1 = edit_int(tag("ch-1"), 1, 16, channel_of(m.status_first) + 1);
        int c2 = edit_int(tag("ch-2"), 1, 16, channel_of(m.status_last) + 1);
        run_mapping("MIDI Message", v, midi_rule_message(m, int(key), c1, c2));
    } else if (trigger_index(id) >= 0) {
        // The help of the chosen mode becomes the hint of its list. A mode without help leaves the
        // hint as it was.
        if (const char* help = trigger_mode_help(int(key)))
            window_set_hint(control(id), help);
        run_command("MIDI Trigger",
                    [&](string& d, string& u) { make_variable_midi_trigger_command(d, u, v, int(key)); });
    }
    return 1;
}

intptr_t custom_combo_chosen(CUSTOMMIDI* o, uint32_t id, intptr_t key) {
    if (id == tag("targ")) {
        run_command("MIDI Target", [&](string& d, string& u) { make_custom_midi_target_command(d, u, o, int(key)); });
    } else if (id == tag("midm")) {
        // The key goes in as the bare kind: the channel of a custom output is an expression of its
        // own, so none is merged into the status.
        run_command("MIDI Message",
                    [&](string& d, string& u) { make_custom_midi_message_command(d, u, o, uint16_t(key)); });
    } else if (trigger_index(id) >= 0) {
        int modes[4];
        for (int i = 0; i < 4; i++)
            modes[i] = int(combo_item_get_key(combo_get_selected_item(control(kTriggerCombos[i]))));
        run_command("MIDI Trigger", [&](string& d, string& u) { make_custom_midi_trigger_command(d, u, o, modes); });
    }
    return 1;
}

void automap_clicked(VARIABLE* v) {
    edit_buffers_clear();
    // A single variable needs no reservations. The numbers it holds now count as free, so it can
    // be given them again. When no range is found the buffers stay empty and no command runs.
    midi_automap_write(v, false);
    if (do_buffer().empty())
        return;
    dstring done, inverse;
    done.assign(do_buffer());
    inverse.assign(undo_buffer());
    run_edit_command("AutoMap Expression", done, &inverse);
}

void initialise(WINDOW* panel) {
    // Must come first, because build_controls and the fill functions below find their controls
    // through it.
    g_panel = panel;
    frame_set_style(panel, FRAME_SKIN_BORDER | FRAME_SCROLL_BODY);
    int k = control_row_height();
    build_controls(panel, k);
    // The message kinds do not depend on the selection, so one filling lasts as long as the panel.
    // It has to precede the refreshes that select a kind in it.
    fill_midi_message_combo(control(tag("midm")));
    DockPanels& p = dock_panels();
    // From here on the panel can be refreshed from outside through these pointers; MSG_DESTROY
    // takes them back.
    p.midi = refresh_midi_panel;
    p.custom_midi = refresh_custom_midi_panel;
    p.midi_frame = panel;
    editor_add_object_targets_refresh(fill_midi_target_combo);
    midi_automap_install();
    // Starts in the state without an item; both calls take null to mean that.
    refresh_midi_panel(nullptr);
    fill_midi_target_combo(nullptr);
    // The target combo beside the wand button keeps a readable width; the
    // rows below the first three scroll into a shorter dock (beside the bar,
    // which the width leaves room for), so that the dock under MAPPING can be
    // given its height.
    panel->layout.min_width = kTargetX + kTargetMinWidth + 15 + k + 2 + window_get_scrollbar_size(panel);
    // Each row takes k + 2 pixels: with k = 20 this is 7 * 22 + 5 = 159.
    panel->layout.min_height = kShortestRows * (k + 2) + 5;
}

}  // namespace

intptr_t midi_panel_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    // Read anew for each message, so a change applies to the item selected at that moment. The
    // branches below test the variable first, so it is served when both are set.
    VARIABLE* v = dock_selection().variable;
    CUSTOMMIDI* o = dock_selection().custom_midi;
    // Notifications carry the tag of their control in p1; for other messages this value is not
    // used.
    uint32_t id = uint32_t(p1);
    switch (message) {
        case MSG_PROC_SET: initialise(window); return 1;
        case MSG_DESTROY:
            // Another window with this procedure must not clear the pointers that belong to the
            // current panel.
            if (window == g_panel) {
                DockPanels& p = dock_panels();
                p.midi = nullptr;
                p.custom_midi = nullptr;
                p.midi_frame = nullptr;
                g_panel = nullptr;
                // Its refresher goes with it: a later selection would fill
                // combos that are gone.
                editor_remove_object_targets_refresh(fill_midi_target_combo);
            }
            break;
        // A press on the panel itself gives it the focus and then still goes on to the class
        // procedure.
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE: window_set_focus(window); break;
        case NOTIFY_SELECT:
            // The item list and the object target do not need a selected item, so they are handled
            // before the tests for one. For the target, p3 is the key of the chosen entry.
            if (id == tag("parm")) {
                choose_mapping_list_item(reinterpret_cast<ComboItem*>(p2));
                return 1;
            }
            if (id == tag("otar")) {
                object_target_chosen(int(p3));
                return 1;
            }
            if (v)
                return variable_combo_chosen(v, id, p3);
            if (o)
                return custom_combo_chosen(o, id, p3);
            return 0;
        case NOTIFY_EDIT_CHANGE: {
            // p2 points to the text and may be null; a nonzero p3 marks the finished edit, zero a
            // change during typing.
            const char* text = p2 ? reinterpret_cast<const string*>(p2)->c_str() : "";
            if (v)
                return variable_edit_changed(v, id, text, p3 != 0);
            if (o)
                return custom_edit_changed(o, id, p3 != 0);
            return 0;
        }
        case NOTIFY_CHECK: {
            bool on = p3 != 0;
            // Both boxes switch the same setting; which of them is visible depends on the message
            // kind.
            if (id != tag("sca1") && id != tag("sca2"))
                break;
            if (v) {
                // The command takes the whole flag word, so the other bits are carried over and
                // only the scale bit changes.
                uint32_t flags = on ? v->flags | VARF_MIDI_SCALE : v->flags & ~uint32_t(VARF_MIDI_SCALE);
                run_command("MIDI AutoScale",
                            [&](string& d, string& u) { make_variable_send_command(d, u, v, flags); });
                return 1;
            }
            if (o) {
                int flag = on ? o->flag | 0x10 : o->flag & ~0x10;
                run_command("MIDI AutoScale",
                            [&](string& d, string& u) { make_custom_midi_flag_command(d, u, o, flag); });
                return 1;
            }
            return 0;
        }
        case NOTIFY_CLICK:
            if (id == tag("auto")) {
                if (v)
                    automap_clicked(v);
                // Without a variable the click does nothing and is reported as not handled.
                return v ? 1 : 0;
            }
            break;
        default: break;
    }
    return window_call_class_proc(window, message, p1, p2, p3);
}
