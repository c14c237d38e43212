/*
 * Builds the script frame's controls once, shows and fills those that suit the current script, and
 * turns what the user does in them into edit commands. build_frame stores the frame and its
 * refresh functions in dock_panels(), and the control helpers find their windows through that
 * stored frame. A refresh hides the whole frame first, then shows the rows the trigger type needs.
 * Notifications reach script_frame_proc, which hands them to handlers that read the script or
 * variable from dock_selection(). A handler empties the shared edit buffers, adds its command and
 * runs them. Typing compiles into a throwaway ScriptCode and leaves the script as it is.
 */
#include "editor_plugin/script_dock.h"

#include <cstring>

#include "editor/control_table.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/item_edits.h"
#include "editor/script_colours.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/midi_dock.h"
#include "editor_plugin/osc_dock.h"
#include "editor_plugin/plugin_context.h"
#include "editor_plugin/plugin_parts.h"
#include "foundation/xml.h"
#include "platform/font/font.h"
#include "platform/theme.h"
#include "ports/midi_tables.h"
#include "runtime/device_runtime.h"
#include "runtime/osc_address.h"
#include "runtime/script_item.h"
#include "runtime/variable.h"
#include "script/symbol.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/dock.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

constexpr uint32_t kEquals = make_tag("equa");
constexpr uint32_t kExpression = make_tag("text");
constexpr uint32_t kPrototype = make_tag("prot");
constexpr uint32_t kExecution = make_tag("exec");
constexpr uint32_t kTriggerType = make_tag("ttyp");
constexpr uint32_t kAddress = make_tag("addr");
constexpr uint32_t kTriggerText = make_tag("trig");
constexpr uint32_t kTriggerMode = make_tag("tmod");
constexpr uint32_t kCustom = make_tag("cust");
constexpr uint32_t kClock = make_tag("cloc");
constexpr uint32_t kClockDivision = make_tag("clod");
constexpr uint32_t kMidiMessage = make_tag("midm");
constexpr uint32_t kMidiTarget = make_tag("targ");
constexpr uint32_t kValueFirst = make_tag("v1-1");
constexpr uint32_t kValueTo = make_tag("v1to");
constexpr uint32_t kValueLast = make_tag("v1-2");
constexpr uint32_t kChannelFirst = make_tag("ch-1");
constexpr uint32_t kChannelTo = make_tag("chto");
constexpr uint32_t kChannelLast = make_tag("ch-2");
constexpr uint32_t kBody = make_tag("scri");
constexpr uint32_t kError = make_tag("serr");

// Each text field stops at the room of the text it edits.
constexpr int32_t kExpressionRoom = decltype(VARIABLE::expression)::MaxLength();
constexpr int32_t kAddressRoom = decltype(OSC_ADDRESS::text)::MaxLength();
constexpr int32_t kTriggerRoom = decltype(SCRIPT::trigger_script)::MaxLength();
constexpr int32_t kBodyRoom = decltype(SCRIPT::body)::MaxLength();

constexpr const char* kCustomHint = "Set custom OSC address for selected script";
constexpr uint32_t kBodyStyle = EDIT_NOTIFY_CHANGE | EDIT_MULTILINE;
constexpr RowFont kBodyFont = {11, 0, "monospace"};
// The body's row y, the lines it shows at the least, and what its box and
// the margins under it take.
constexpr int kBodyY = 47;
constexpr int kBodyLines = 3;
constexpr int kBodyInsets = 8 + 3;

// The numbers of the MIDI trigger (values and channels), each with its x in
// the execution row. A dock narrower than they reach puts them on a line of
// their own under the row, from kMidiWrapX, and the body below that line.
struct MidiPlace {
    uint32_t id;
    int x;
};
// The first entry must stay the leftmost: place_midi_numbers measures the others from it when it
// wraps them. These x values win over those in kScriptRows, as the numbers are moved here on each
// refresh and resize.
constexpr MidiPlace kMidiNumbers[] = {{make_tag("v1-1"), 425}, {make_tag("v1to"), 465}, {make_tag("v1-2"), 485},
                                      {make_tag("ch-1"), 545}, {make_tag("chto"), 585}, {make_tag("ch-2"), 605}};
// The last field starts at 605 and is 40 wide, so it ends at 645; with a margin of 5 the row needs
// a client width of 650.
constexpr int kMidiRowEnd = 645 + 5;
constexpr int kMidiWrapX = 75;
// 25 + 22 = 47, which is kBodyY: the wrapped line takes the place where the body starts otherwise,
// and the body moves down one step to 69.
constexpr int kExecutionY = 25, kLineStep = 22;

// The rows start hidden and several share a place on purpose: address, trigger text, clock and
// MIDI message begin at x 210, y 25, and the expression overlaps the prototype. Whoever shows one
// must have hidden its rivals, which refresh_script_panel does by hiding the frame's children
// first.
const ControlRow kScriptRows[] = {
    {kEquals, "STATIC", "=", 0, 3, 10, 22, 0, 0, 0, ROW_HIDDEN},
    {kExpression, "EDIT", nullptr, 10, 3, 2, 22, LAYOUT_HSTRETCH, EDIT_NOTIFY_CHANGE, kExpressionRoom, ROW_HIDDEN},
    {kPrototype, "STATIC", nullptr, 5, 3, 200, 20, 0, 0, 0, ROW_HIDDEN},
    // Why the body does not compile, beside the prototype while it does not.
    {kError, "STATIC", nullptr, 210, 3, 5, 20, LAYOUT_HSTRETCH, 0, 0, ROW_HIDDEN},
    {kExecution, "STATIC", "Execution :", 5, 25, 65, 20, 0, 0, 0, ROW_HIDDEN, 0, nullptr, {10}},
    {kTriggerType, "COMBO", nullptr, 75, 25, 120, 20, 0, 0, 0, ROW_HIDDEN | ROW_UNSORTED},
    {kAddress, "EDIT", nullptr, 210, 25, 136, 20, LAYOUT_HSTRETCH, EDIT_NOTIFY_CHANGE, kAddressRoom, ROW_HIDDEN},
    {kTriggerText, "EDIT", nullptr, 210, 25, 39, 20, LAYOUT_HSTRETCH, EDIT_NOTIFY_CHANGE, kTriggerRoom, ROW_HIDDEN},
    {kTriggerMode, "COMBO", nullptr, 5, 25, 33, 20, LAYOUT_RIGHT, 0, 0, ROW_HIDDEN},
    {kCustom, "CHECKBOX", "Custom Address", 5, 27, 120, 16, LAYOUT_RIGHT, 0, 0, ROW_HIDDEN, 0, kCustomHint, {9}},
    {kClock, "COMBO", nullptr, 210, 25, 80, 20, 0, 0, 0, ROW_HIDDEN, 0, "Select Clock for script execution"},
    {kClockDivision, "COMBO", nullptr, 300, 25, 120, 20, 0, 0, 0, ROW_HIDDEN, 0,
     "Select Clock Division for script execution"},
    {kMidiMessage, "COMBO", nullptr, 210, 25, 80, 20, 0, 0, 0, ROW_HIDDEN, 0,
     "Set MIDI message mapped to selected variable"},
    {kMidiTarget, "COMBO", nullptr, 300, 25, 120, 20, 0, 0, 0, ROW_HIDDEN | ROW_UNSORTED, 0,
     "Set MIDI I/O target for selected variable"},
    {kValueFirst, "EDIT", nullptr, 425, 25, 40, 20, 0, 0, 0, ROW_HIDDEN},
    {kValueTo, "STATIC", "to", 465, 25, 20, 20, 0, 0, 0, ROW_HIDDEN},
    {kValueLast, "EDIT", nullptr, 485, 25, 40, 20, 0, 0, 0, ROW_HIDDEN},
    {kChannelFirst, "EDIT", nullptr, 545, 25, 40, 20, 0, 0, 0, ROW_HIDDEN},
    {kChannelTo, "STATIC", "to", 585, 25, 20, 20, 0, 0, 0, ROW_HIDDEN},
    {kChannelLast, "EDIT", nullptr, 605, 25, 40, 20, 0, 0, 0, ROW_HIDDEN},
    {kBody, "EDIT", nullptr, 10, kBodyY, 2, 2, LAYOUT_FILL, kBodyStyle, kBodyRoom, ROW_HIDDEN, 0x40, nullptr,
     kBodyFont},
};

// An item of a fixed list: the key is the value stored in the script, the text is what the list
// shows.
struct KeyedText {
    int key;
    const char* text;
};

// TRIGGER_EVENT has no entry here, because fill_trigger_types adds one item for each event of the
// script's object after these.
const KeyedText kTriggerTypes[] = {
    {TRIGGER_EXPRESSION, "On Expression"},
    {TRIGGER_FRAME, "On Frame"},
    {TRIGGER_CLOCK, "On Clock"},
    {TRIGGER_OSC, "On OSC"},
    {TRIGGER_MIDI, "On MIDI"},
    {TRIGGER_LOAD, "On Load"},
    {TRIGGER_MANUAL, "Manual"},
};

// The key is the divisor of the note: 16 is listed as "On 1/16-Note" and 16 is what goes into the
// script's clock_div.
const KeyedText kClockDivisions[] = {{1, "1/1"},   {2, "1/2"},   {3, "1/3"},   {4, "1/4"},
                                     {6, "1/6"},   {8, "1/8"},   {12, "1/12"}, {16, "1/16"},
                                     {24, "1/24"}, {32, "1/32"}, {48, "1/48"}, {64, "1/64"}};

// The script colour of each token kind the engine reports.
int colour_of_kind(int kind) {
    switch (kind) {
        case 1: return SC_COMMENT;
        case 2: return SC_KEYWORD;
        case 3: return SC_IDENTIFIER;
        case 4:
        case 5: return SC_NUMERICAL;
        case 6: return SC_STRING;
        default: return SC_DEFAULT;
    }
}

// The pointer kept in dock_panels() can outlive the window, so it is tested on each use and a
// frame that is gone reads as null.
WINDOW* frame() {
    WINDOW* f = dock_panels().script_frame;
    return window_is_live(f) ? f : nullptr;
}

// Null without a live frame. Calls that dereference the result, such as least_height and
// place_midi_numbers, test for it themselves.
WINDOW* control(uint32_t id) {
    WINDOW* f = frame();
    return f ? window_get_child(f, id) : nullptr;
}

// The frame's least height: three lines of the body under what is above it.
int least_height(WINDOW* f, int body_top) {
    // With the fallback line of 14 and the body at 47 this gives 47 + 3 * 14 + 11 = 100, plus the
    // client area's own offset in the frame.
    const FONTDATA* body = widget_font(control(kBody));
    const int line = body ? font_line_height(body) : 14;
    return (f ? f->client.y : 1) + body_top + kBodyLines * line + kBodyInsets;
}

void show(uint32_t id) { window_show(control(id), 1); }

void set_number(uint32_t id, int value) {
    cstring<16> text;
    text.format("%d", value);
    window_set_text_str(control(id), text.c_str());
}

// A key that no item has clears the selection, so the list does not go on showing a value the
// script lacks.
void select_key(WINDOW* combo, intptr_t key) {
    if (ComboItem* item = combo_find_item(combo, key))
        combo_select_item(item);
    else
        combo_select_none(combo);
}

// The plug-in's runtime goes first; the object's own serves when there is none. The result is null
// when neither exists, so callers must test it.
DeviceRuntime* engine_for(OBJECT* o) {
    DeviceRuntime* rt = plugin_runtime();
    return rt ? rt : o ? o->runtime : nullptr;
}

// Uses the result of a compile already stored in the script; nothing is compiled here.
void colour_field(WINDOW* field, const ScriptCode& code) {
    window_set_text_colour(field, expression_colour(code.IsOk(), code.IsConstant()));
}

// --- building ---------------------------------------------------------------

void fill_fixed_lists() {
    WINDOW* clock = control(kClock);
    cstring<32> text;
    for (int i = 0; i < kRuntimeTargets; i++) {
        text.format("Clock %d", i);
        combo_add_item(clock, text.c_str(), nullptr, i, 0);
    }
    WINDOW* division = control(kClockDivision);
    for (const KeyedText& d : kClockDivisions) {
        text.format("On %s-Note", d.text);
        combo_add_item(division, text.c_str(), nullptr, d.key, 0);
    }
    fill_midi_message_combo(control(kMidiMessage));
}

void build_frame(WINDOW* window) {
    frame_set_style(window, 0x200);
    DockPanels& panels = dock_panels();
    // Must come before the rows are filled: control() looks up its windows through this pointer,
    // so fill_fixed_lists and least_height would find nothing without it.
    panels.script_frame = window;
    // The controls start disabled as well as hidden; refresh_script_panel enables them once there
    // is a script to edit.
    build_control_rows(window, kScriptRows, 0, ROW_DISABLED);
    fill_fixed_lists();
    window_set_text_str(control(kExpression), "");
    // However short the dock is made, the body shows a few lines under the
    // rows above it.
    window->layout.min_width = 40;
    window->layout.min_height = least_height(window, kBodyY);
    panels.script = refresh_script_panel;
    panels.expression = refresh_expression_panel;
}

// Rebuilds the list for this script: the fixed types, then the events of its object. The event
// items share the key TRIGGER_EVENT and are told apart by the ObjectEvent pointer each carries,
// which on_select reads back.
void fill_trigger_types(WINDOW* combo, SCRIPT* s) {
    combo_clear(combo);
    for (const KeyedText& t : kTriggerTypes)
        combo_add_item(combo, t.text, nullptr, t.key, 0);
    if (s->object)
        for (ObjectEvent* e = s->object->events.first; e; e = e->next)
            combo_add_item(combo, e->name, nullptr, TRIGGER_EVENT, reinterpret_cast<uintptr_t>(e));
    // A fixed type has a key of its own, so the key is enough to find its item.
    if (s->trigger_type != TRIGGER_EVENT) {
        select_key(combo, s->trigger_type);
        return;
    }
    // Starts from no selection, so an event that is not found below leaves the list blank instead
    // of naming a wrong type.
    combo_select_none(combo);
    ObjectEvent* watched = s->subscriber.GetWatched();
    if (!watched)
        return;
    // The shared key cannot tell events apart, so the name decides. The fixed items carry no event
    // pointer and are passed over.
    for (ComboItem* item = combo_get_first_item(combo); item; item = combo_item_get_next(item)) {
        auto* e = reinterpret_cast<ObjectEvent*>(combo_item_get_user(item));
        if (e && std::strcmp(e->name, watched->name) == 0) {
            combo_select_item(item);
            return;
        }
    }
}

// --- changes ----------------------------------------------------------------

// Hands the focus back to the PROJECT tree once a field is left.
void focus_tree() {
    WINDOW* tree = editor_document().project_tree;
    if (window_is_live(tree))
        window_set_focus(tree);
}

// An empty do buffer means that no command was written, so nothing is run under this label.
void run_buffers(const char* label) {
    if (!do_buffer().empty())
        run_edit_command(label, do_buffer(), &undo_buffer());
}

// Callers pass the script's present value as the fallback, and n starts with it, so a field that
// gives no number does not bring in a foreign value.
int field_number(uint32_t id, int minimum, int maximum, int fallback) {
    int32_t n = fallback;
    parse_int(window_get_text(control(id))->c_str(), &n, minimum, maximum, fallback);
    return n;
}

// A copy of the script's MIDI range that a handler changes before it is written. The channels sit
// in the low four bits of the status words: 0x90 to 0x93 with values 0 and 127 means channels 1 to
// 4 and the full value range.
struct MidiMessage {
    uint16_t first, last;
    uint16_t values[2];
};

MidiMessage current_message(const SCRIPT* s) {
    return {s->midi.status_first, s->midi.status_last, {s->midi.data[0], s->midi.data[1]}};
}

// From 0xF0 up, MIDI uses the low four bits to tell messages apart, not as a channel. The channel
// code must leave such a status alone or it would turn into another message.
bool is_system(uint16_t status) { return status >= 0xF0; }

// The channel counts from 0 and is masked to four bits, so a whole status word can be passed for
// it: with_channel(0x90, 0xB3) gives 0x93.
uint16_t with_channel(uint16_t status, int channel) { return uint16_t((status & 0xF0) | (channel & 0x0F)); }

// The field shows channels 1 to 16 and the status holds 0 to 15. For status 0x93 the fallback is
// 4, which comes back as 3.
int channel_field(uint32_t id, uint16_t status) { return field_number(id, 1, 16, (status & 0x0F) + 1) - 1; }

// False when the message is what the script already has.
bool write_message(const SCRIPT* s, const MidiMessage& m) {
    const MidiPart& p = s->midi;
    // A part with a nonzero extra is written even when the four compared values agree.
    if (m.first == p.status_first && m.last == p.status_last && m.values[0] == p.data[0] && m.values[1] == p.data[1] &&
        p.extra == 0)
        return false;
    make_script_midi_message_command(do_buffer(), undo_buffer(), s, m.first, m.last, m.values, 2);
    return true;
}

// One row per field: what it edits, how a final change is written (false:
// nothing changed) and what typing does.
struct FieldRow {
    uint32_t id;
    bool script;  // else the current variable
    const char* label;
    bool (*final_change)(const char* text);
    void (*typing)(WINDOW* field, const char* text);
};

bool final_expression(const char* text) {
    VARIABLE* v = dock_selection().variable;
    dstring clean;
    // Blanks are stripped before the comparison, so an edit that only adds blanks writes no
    // command.
    text_strip_blanks(clean, text);
    if (std::strcmp(clean.c_str(), v->expression.c_str()) == 0)
        return false;
    make_variable_expression_command(do_buffer(), undo_buffer(), v, clean.c_str());
    return true;
}

bool final_trigger(const char* text) {
    SCRIPT* s = dock_selection().script;
    if (std::strcmp(text, s->trigger_script.c_str()) == 0)
        return false;
    make_script_trigger_script_command(do_buffer(), undo_buffer(), s, text);
    return true;
}

// Compared and passed on exactly as typed, unlike the expression: a change of blanks or line
// breaks in the body is a change.
bool final_body(const char* text) {
    SCRIPT* s = dock_selection().script;
    if (std::strcmp(text, s->body.c_str()) == 0)
        return false;
    make_script_text_command(do_buffer(), undo_buffer(), s, text);
    return true;
}

bool final_address(const char* text) {
    SCRIPT* s = dock_selection().script;
    if (std::strcmp(text, s->osc_address.text.c_str()) == 0)
        return false;
    make_script_osc_message_command(do_buffer(), undo_buffer(), s, text);
    return true;
}

// The first value collapses the range onto one value; the last header word
// follows the first word's status.
bool final_first_value(const char*) {
    SCRIPT* s = dock_selection().script;
    MidiMessage m = current_message(s);
    uint16_t n = uint16_t(field_number(kValueFirst, 0, 127, m.values[0]));
    // With a stored range of 10 to 20, entering 64 gives 64 to 64; a wider range is then made
    // through the last value's field.
    m.values[0] = m.values[1] = n;
    if (!is_system(m.first))
        m.last = with_channel(m.first, m.last);
    return write_message(s, m);
}

// Serves both the last value and the last channel: it reads the two fields together, and the one
// that was not edited gives back what the script has. With a first status of 0x90, a last channel
// of 4 gives 0x93.
bool final_last_value_or_channel(const char*) {
    SCRIPT* s = dock_selection().script;
    MidiMessage m = current_message(s);
    m.values[1] = uint16_t(field_number(kValueLast, 0, 127, m.values[1]));
    if (!is_system(m.first))
        m.last = with_channel(m.first, channel_field(kChannelLast, m.last));
    return write_message(s, m);
}

bool final_first_channel(const char*) {
    SCRIPT* s = dock_selection().script;
    MidiMessage m = current_message(s);
    // Collapses the channel range as the first value does with values: channel 3 on 0x90 to 0x93
    // makes both words 0x92. A system message has no channel and keeps its words.
    if (!is_system(m.first))
        m.first = m.last = with_channel(m.first, channel_field(kChannelFirst, m.first));
    return write_message(s, m);
}

// Compiles what has been typed so far in the scope of the variable's object, for the colour alone.
// The variable changes when final_expression writes its command.
void typing_expression(WINDOW* field, const char* text) {
    VARIABLE* v = dock_selection().variable;
    DeviceRuntime* rt = engine_for(v->object);
    if (!rt || !v->object)
        return;
    // An expression has no prototype, so the engine is given none before the compile; typing_body
    // passes the script's own at this point.
    rt->ParsePrototype(nullptr, nullptr);
    ScriptCode code;
    bool ok = rt->CompileExpression(&v->object->scope, &code, text, nullptr);
    window_set_text_colour(field, expression_colour(ok, code.IsConstant()));
}

// The trigger text is compiled as an expression, not as a script body, so it takes the same path
// as typing_expression but in the scope of the script's object.
void typing_trigger(WINDOW* field, const char* text) {
    SCRIPT* s = dock_selection().script;
    DeviceRuntime* rt = engine_for(s->object);
    if (!rt || !s->object)
        return;
    rt->ParsePrototype(nullptr, nullptr);
    ScriptCode code;
    bool ok = rt->CompileExpression(&s->object->scope, &code, text, nullptr);
    window_set_text_colour(field, expression_colour(ok, code.IsConstant()));
}

// The compiler's message for the script body that just failed to compile,
// with the line and column where it stopped (both from 1), beside the
// prototype; hidden for a body that compiles (or is empty: none is needed).
void show_compile_error(const ScriptEngine* engine, const char* text) {
    WINDOW* line = control(kError);
    if (!line)
        return;
    if (!engine || !text) {
        window_set_text_str(line, "");
        window_show(line, 0);
        return;
    }
    int row = 1, column = 1;
    for (int i = 0; text[i] && i < engine->error_pos; i++) {
        if (text[i] == '\n') {
            row++;
            column = 1;
        } else {
            column++;
        }
    }
    dstring message;
    message.format("Line %d, column %d: ", row, column);
    // An engine that gives no message still leaves a readable line with the position.
    const char* why = engine->error_text.length ? engine->error_text.c_str() : "does not compile";
    for (const char* c = why; *c; c++)
        message.append_char(*c == '\t' ? ' ' : *c);
    window_set_text_str(line, message.c_str());
    // Not the script colour of invalid code: that is chosen for the body's
    // white page and need not read on the dock's grey.
    window_set_text_colour(line, theme::kErrorText);
    window_set_hint(line, message.c_str());
    window_show(line, 1);
}

void typing_body(WINDOW* field, const char* text) {
    SCRIPT* s = dock_selection().script;
    // Goes before the compile, because the compile adds the new runs through its callback;
    // clearing later would wipe them, and not clearing would mix them with those of the earlier
    // text.
    edit_clear_runs(field);
    DeviceRuntime* rt = engine_for(s->object);
    if (!rt || !s->object)
        return;
    SYMBOL prototype;
    // The prototype must be parsed first, as the compile below takes the symbol it fills.
    rt->ParsePrototype(s->Prototype(), &prototype);
    ScriptCode code;
    // The field travels through the engine as the callback's last argument, so script_token_colour
    // adds its runs to this EDIT while the compile goes on.
    bool ok = rt->CompileScript(&s->object->scope, &code, text, &prototype, script_token_colour, field);
    window_set_text_colour(field, expression_colour(ok, code.IsConstant()));
    // Reads the error position and text from the engine, so it must follow this compile before
    // another one uses the engine.
    show_compile_error(code.IsOk() ? nullptr : rt, text);
}

// A field without a row here is not handled by on_edit_change. Where typing is null, keystrokes
// are accepted without effect and the text counts once the change is final.
const FieldRow kFieldRows[] = {
    {kExpression, false, "Edit Expression", final_expression, typing_expression},
    {kTriggerText, true, "Edit Script", final_trigger, typing_trigger},
    {kBody, true, "Edit Script", final_body, typing_body},
    {kAddress, true, "Edit Script Address", final_address, nullptr},
    {kValueFirst, true, "MIDI Mapping", final_first_value, nullptr},
    {kValueLast, true, "MIDI Mapping", final_last_value_or_channel, nullptr},
    {kChannelLast, true, "MIDI Mapping", final_last_value_or_channel, nullptr},
    {kChannelFirst, true, "MIDI Mapping", final_first_channel, nullptr},
};

// Finds the field's row and either colours the text while the user types or writes one command
// when the change is final. Returns 1 when the change was handled, and 0 for an unknown field or
// when nothing is selected for it to change.
intptr_t on_edit_change(uint32_t id, const string* text, bool final_change) {
    for (const FieldRow& row : kFieldRows) {
        if (row.id != id)
            continue;
        if (row.script ? !dock_selection().script : !dock_selection().variable)
            return 0;
        const char* t = text ? text->c_str() : "";
        if (!final_change) {
            if (row.typing)
                row.typing(control(id), t);
            return 1;
        }
        // The buffers are shared by the editor's commands; emptied here, they hold just this
        // change when they are run.
        edit_buffers_clear();
        if (row.final_change(t))
            run_buffers(row.label);
        // The focus goes back to the tree even when the text was unchanged and no command was run.
        focus_tree();
        return 1;
    }
    return 0;
}

// Writes and runs one command for the chosen item. Unlike the text fields, a choice is not
// compared with what the script already has.
intptr_t on_select(uint32_t id, ComboItem* item, intptr_t key) {
    SCRIPT* s = dock_selection().script;
    if (!s)
        return 0;
    edit_buffers_clear();
    switch (id) {
        case kClock:
            // Keys above 7 are ignored, yet reported as handled.
            if (key > 7)
                return 1;
            make_script_clock_command(do_buffer(), undo_buffer(), s, int32_t(key));
            run_buffers("Script Clock");
            return 1;
        case kClockDivision:
            make_script_clock_div_command(do_buffer(), undo_buffer(), s, int32_t(key));
            run_buffers("Script Clock division");
            return 1;
        case kMidiMessage: {
            MidiMessage m = current_message(s);
            uint16_t status = uint16_t(key);
            // The item's key is a status without a channel. A system message fills both words as
            // it is; any other takes its channels from the two fields: 0xB0 with channels 2 to 5
            // becomes 0xB1 to 0xB4. The values stay as they were.
            if (is_system(status)) {
                m.first = m.last = status;
            } else {
                m.first = with_channel(status, channel_field(kChannelFirst, m.first));
                m.last = with_channel(status, channel_field(kChannelLast, m.last));
            }
            make_script_midi_message_command(do_buffer(), undo_buffer(), s, m.first, m.last, m.values, 2);
            run_buffers("MIDI Message");
            return 1;
        }
        case kMidiTarget:
            make_script_midi_target_command(do_buffer(), undo_buffer(), s, int32_t(key));
            run_buffers("MIDI Target");
            return 1;
        case kTriggerMode:
            make_script_trigger_command(do_buffer(), undo_buffer(), s, int32_t(key));
            run_buffers("Script Trigger");
            return 1;
        case kTriggerType: {
            // The events share one key, so the item's pointer tells which was chosen. The command
            // gets the event's name, or null for a fixed type.
            auto* event = reinterpret_cast<ObjectEvent*>(combo_item_get_user(item));
            const char* name = key == TRIGGER_EVENT && event ? event->name : nullptr;
            make_script_trigger_type_command(do_buffer(), undo_buffer(), s, int32_t(key), name);
            // A name the trigger's arguments leave no room for is cut to
            // fit: told as a read tells it.
            dstring cut;
            {
                // The reading must be open while the command runs, so that it can describe what
                // was cut. The inner block closes it before the message box opens; the description
                // outlives it in cut.
                ProjectReading reading(runtime_current());
                run_buffers("Script Trigger");
                reading.Describe(cut);
            }
            if (!cut.empty()) {
                dstring message;
                message.format("The trigger was set, but %s.", cut.c_str());
                message_box("Korvo Editor", message.c_str(), MB_OK, editor_document().main_frame);
            }
            return 1;
        }
        default: return 0;
    }
}

intptr_t on_check(uint32_t id, bool checked) {
    SCRIPT* s = dock_selection().script;
    if (id != kCustom || !s)
        return 0;
    // The command takes the whole flag word, so the other bits are carried over and just the
    // custom address bit changes.
    int32_t flag = checked ? (s->flag | SCRIPTF_CUSTOM_OSC) : (s->flag & ~SCRIPTF_CUSTOM_OSC);
    edit_buffers_clear();
    make_script_flag_command(do_buffer(), undo_buffer(), s, flag);
    run_buffers("OSC Custom Address");
    return 1;
}

// --- refresh ----------------------------------------------------------------

// Without a script, none of its rows stays: an "Execution" list left from
// the last script, without its name beside it, would not say which script it
// changes.
void hide_script_controls() {
    fill_script_midi_target_combo(nullptr);
    for (uint32_t id :
         {kBody, kTriggerText, kTriggerMode, kAddress, kPrototype, kCustom, kMidiTarget, kMidiMessage, kValueFirst,
          kValueTo, kValueLast, kChannelFirst, kChannelTo, kChannelLast, kError, kExecution, kTriggerType})
        window_show(control(id), 0);
    // The texts are emptied too, so no hidden field keeps words of the last script.
    for (uint32_t id : {kBody, kTriggerText, kAddress, kPrototype, kError})
        window_set_text_str(control(id), "");
}

// Shows the stored body with the colours of its last compile, taken from the script's tokens. The
// engine is needed only when that compile failed and its message has to be found again.
void show_body(SCRIPT* s) {
    WINDOW* body = control(kBody);
    window_set_text_str(body, s->body.c_str());
    colour_field(body, s->script_symbol.body);
    // Runs add up, so those of the body shown before must go before the stored tokens are added.
    edit_clear_runs(body);
    for (const ScriptTokenRecord& t : s->tokens)
        script_token_colour(t.offset, t.kind, body);
    // The runtime keeps no message of its own compile: compile the body
    // once more to say why it fails.
    const ScriptCode& compiled = s->script_symbol.body;
    DeviceRuntime* rt = engine_for(s->object);
    if (compiled.IsOk() || !rt || !s->object) {
        show_compile_error(nullptr, nullptr);
        return;
    }
    SYMBOL prototype;
    rt->ParsePrototype(s->Prototype(), &prototype);
    ScriptCode code;
    // No token callback this time: the colours are already in place. The result goes into a local
    // ScriptCode, so the script's stored code is not replaced.
    rt->CompileScript(&s->object->scope, &code, s->body.c_str(), &prototype, nullptr, nullptr);
    show_compile_error(code.IsOk() ? nullptr : rt, s->body.c_str());
}

// The MIDI trigger's numbers beside its message and target, or on a line of
// their own where the dock is too narrow for them there; the body and the
// frame's least height follow and, when asked (not while the DOCK holding
// the frame lays it out), that DOCK lays out again when the height changed.
void place_midi_numbers(WINDOW* f, bool relayout) {
    if (!window_is_live(f))
        return;
    // Wraps only while the numbers are shown, so this must run after the trigger's rows are shown
    // or hidden. A client width of 649 wraps, 650 does not.
    const bool wrap = window_is_visible(control(kChannelLast)) && f->client.width < kMidiRowEnd;
    for (const MidiPlace& m : kMidiNumbers)
        window_move(control(m.id), wrap ? m.x - kMidiNumbers[0].x + kMidiWrapX : m.x,
                    wrap ? kExecutionY + kLineStep : kExecutionY);
    const int body_top = kBodyY + (wrap ? kLineStep : 0);
    WINDOW* body = control(kBody);
    // The body is laid out again only when its top changes, between 47 and 69; its other layout
    // values are kept.
    if (body && body->layout.y != body_top)
        window_set_layout(body, body->layout.x, body_top, body->layout.width, body->layout.height, LAYOUT_FILL);
    const int least = least_height(f, body_top);
    // Comparing first keeps a refresh that changes nothing from laying out the whole dock.
    if (f->layout.min_height != least) {
        f->layout.min_height = least;
        if (WINDOW* dock = window_get_parent(f); relayout && dock_of(dock))
            dock_layout(dock);
    }
}

// Shows and fills the rows of one trigger type but hides none, so it relies on
// refresh_script_panel having hidden them before. Types without settings, such as frame or load,
// end in the default case.
void show_trigger_settings(SCRIPT* s) {
    switch (s->trigger_type) {
        case TRIGGER_EXPRESSION: {
            WINDOW* trigger = control(kTriggerText);
            show(kTriggerText);
            window_set_text_str(trigger, s->trigger_script.c_str());
            colour_field(trigger, s->trigger_symbol.body);
            WINDOW* mode = control(kTriggerMode);
            show(kTriggerMode);
            fill_trigger_mode_combo(mode, false);
            show_trigger_mode(mode, s->trigger_mode);
            break;
        }
        case TRIGGER_OSC: {
            bool custom = (s->flag & SCRIPTF_CUSTOM_OSC) != 0;
            show(kAddress);
            window_set_text_str(control(kAddress), s->osc_address.text.c_str());
            // Without the custom flag the address can be read but not edited, which is why this
            // must come after the children were enabled.
            window_enable(control(kAddress), custom ? 1 : 0);
            show(kCustom);
            checkbox_set_checked(control(kCustom), custom ? 1 : 0);
            break;
        }
        case TRIGGER_MIDI: {
            const MidiPart& p = s->midi;
            show(kMidiMessage);
            // The list's keys carry no channel, so a status of 0x93 is looked up as 0x90; a system
            // status is looked up whole.
            select_key(control(kMidiMessage), is_system(p.status_first) ? p.status_first : (p.status_first & 0xF0));
            set_number(kValueFirst, p.data[0]);
            set_number(kValueLast, p.data[1]);
            // Stored channels count from 0 and are shown from 1: 0x93 appears as 4. channel_field
            // takes the 1 off again.
            set_number(kChannelFirst, (p.status_first & 0x0F) + 1);
            set_number(kChannelLast, (p.status_last & 0x0F) + 1);
            for (uint32_t id :
                 {kValueFirst, kValueTo, kValueLast, kChannelFirst, kChannelTo, kChannelLast, kMidiTarget})
                show(id);
            fill_script_midi_target_combo(s);
            break;
        }
        case TRIGGER_CLOCK:
            show(kClock);
            show(kClockDivision);
            select_key(control(kClock), s->clock);
            select_key(control(kClockDivision), s->clock_div);
            break;
        default: break;
    }
}

}  // namespace

void script_token_colour(int position, int kind, void* edit) {
    edit_add_run(static_cast<WINDOW*>(edit), position, script_colours().colour[colour_of_kind(kind)]);
}

void fill_script_midi_target_combo(SCRIPT* s) {
    WINDOW* combo = control(kMidiTarget);
    if (!combo)
        return;
    if (!s) {
        window_enable(combo, 0);
        combo_clear(combo);
        return;
    }
    OBJECT* owner = s->object;
    DeviceRuntime* rt = engine_for(owner);
    OBJECT* root = rt ? rt->RootObject() : nullptr;
    // Null when the script belongs to the root object itself or to no object: there is then no
    // separate project above the owner to offer.
    OBJECT* project = owner && owner != root ? root : nullptr;
    fill_target_combo(nullptr, combo, "Midi %d", owner, project, &OBJECT::effective_midi, s->midi.target);
}

void refresh_script_panel(SCRIPT* s) {
    WINDOW* f = frame();
    if (!f)
        return;
    if (!s) {
        hide_script_controls();
        // With the numbers hidden nothing wraps, so this puts the body and the frame's least
        // height back to their unwrapped places.
        place_midi_numbers(f, true);
        return;
    }
    // Hides everything, the expression's controls included, so rows of the last trigger type
    // cannot lie over those of the new one.
    window_show_children(f, 0);
    for (uint32_t id : {kPrototype, kExecution, kTriggerType, kBody})
        show(id);
    // Must precede show_trigger_settings, which disables the address field again when the address
    // is not custom.
    window_enable_children(f, 1);
    window_set_text_str(control(kPrototype), s->Prototype());
    fill_trigger_types(control(kTriggerType), s);
    show_body(s);
    show_trigger_settings(s);
    // Comes last because it looks at whether the channel field is visible, which
    // show_trigger_settings has just settled.
    place_midi_numbers(f, true);
}

intptr_t script_frame_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    switch (message) {
        case MSG_PROC_SET: build_frame(window); return 1;
        case MSG_FOCUS:
            if (!p1)
                return window_call_class_proc(window, message, p1, p2, p3);
            // The frame took the focus from the expression field (a press on
            // the frame ends editing): the PROJECT tree has it back.
            if (window_get_previous_focus() == window_get_child(window, kExpression))
                focus_tree();
            return 1;
        case MSG_POINTER_DOWN:
        // Taking the focus ends an edit in progress in one of the fields; the MSG_FOCUS case above
        // then deals with the expression field.
        case MSG_POINTER_DOUBLE: window_set_focus(window); return 1;
        case MSG_SIZE:
            // The class procedure handles the new size first, and the numbers are then placed by
            // the resulting client width. No relayout is asked for, as the dock may be in the
            // middle of its own.
            window_call_class_proc(window, message, p1, p2, p3);
            place_midi_numbers(window, false);
            return 0;
        // p1 is the control's id, p2 its text and p3 is nonzero once the change is final.
        case NOTIFY_EDIT_CHANGE: return on_edit_change(uint32_t(p1), reinterpret_cast<const string*>(p2), p3 != 0);
        case NOTIFY_SELECT: return on_select(uint32_t(p1), reinterpret_cast<ComboItem*>(p2), p3);
        case NOTIFY_CHECK:
            if (uint32_t(p1) == kCustom)
                return on_check(uint32_t(p1), p3 != 0);
            return window_call_class_proc(window, message, p1, p2, p3);
        default: return window_call_class_proc(window, message, p1, p2, p3);
    }
}
