/*
 * Shows the MIDI mapping of the running project as a plain list. midi_mapping_window_proc builds
 * the frame, the list and the buttons; fill_list, run at creation and again on Refresh, walks the
 * objects from the root and lets each add its rows. Variables and custom outputs work out their
 * messages differently, but both describe a row in a RowText and hand it to add_row, which writes
 * the cells. The window's last size stays in g_width and g_height.
 */
#include "editor_plugin/midi_mapping_list.h"

#include <cmath>

#include "editor_plugin/midi_dock.h"
#include "editor_plugin/plugin_context.h"
#include "editor_plugin/plugin_parts.h"
#include "ports/midi_tables.h"
#include "runtime/custom_midi.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "runtime/variable.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/list.h"
#include "toolkit/window.h"

namespace {

constexpr uint32_t kRefreshId = make_tag("rfer");
constexpr uint32_t kCloseId = 2;

// Written when the window is destroyed and read by the next build, so a resize outlives the
// window.
int g_width = 540, g_height = 400;

struct Column {
    const char* title;
    int width;  // 0: as wide as the title
};
constexpr Column kColumns[] = {{"Name", 120},  {"Msg", 0},       {"Ch", 0},    {"Message Name", 0},
                               {"Param 1", 0}, {"Param 2", 150}, {"Target", 0}};

struct Button {
    uint32_t id;
    const char* text;
    int right, width;
};
// right is the distance from the right edge: Close covers 10 to 80, so Refresh at 90 leaves a gap
// of 10.
constexpr Button kButtons[] = {{kRefreshId, "Refresh", 90, 50}, {kCloseId, "Close", 10, 70}};

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// One row: the cells after the name.
struct RowText {
    const char* name;
    int status;  // kind | channel
    bool channel;
    int number;  // for the key
    dstring param1, param2;
    // Not owned: the string must outlive the add_row calls that use it.
    const dstring* target;
    int effective;
};

void add_row(WINDOW* list, const RowText& r) {
    int kind = midi_kind(r.status);
    // Packs status and number into one key: status 0x91 with number 60 gives 0x913C. The mask
    // keeps a number above 127 out of the status bits, so 128 gives the same key as 0.
    intptr_t key = intptr_t(r.status) << 8 | (r.number & 0x7F);
    ListRow* row = list_add_row(list, r.name, nullptr, key, uintptr_t(r.effective));
    if (!row)
        return;
    dstring text;
    text.append_format("%02X", kind);
    list_add_cell(row, text);
    text.clear();
    // The low four bits count channels from 0, while the cell counts from 1: status 0x9F shows 16.
    if (r.channel)
        text.append_format("%d", (r.status & 0x0F) + 1);
    else
        text.append_cstr("-");
    list_add_cell(row, text);
    list_add_cell(row, midi_message_name(kind));
    list_add_cell(row, r.param1);
    list_add_cell(row, r.param2);
    list_add_cell(row, *r.target);
}

// Equal ends give 1, which does no harm because the loops test for the last value before they
// step.
int step_toward(int from, int to) { return from <= to ? 1 : -1; }

void add_variable_rows(WINDOW* list, VARIABLE* v) {
    // An effective target outside 0 to kRuntimeTargets - 1 means the variable sends to no MIDI
    // target and gets no rows.
    if (v->midi.effective < 0 || v->midi.effective >= kRuntimeTargets)
        return;
    dstring target;
    target.append_format("Midi %d", v->midi.effective);
    // The number is the effective target; the suffix tells that it comes from the project or the
    // parent and not from the variable's own setting.
    if (v->midi.target == TARGET_PROJECT)
        target.append_cstr(" (Project)");
    else if (v->midi.target == TARGET_INHERIT)
        target.append_cstr(" (Parent)");
    dstring path;
    if (v->object)
        v->object->scope.BuildPath(v->name.c_str(), path, '.', 0);
    else
        path.assign_cstr(v->name.c_str());
    // The project's own scope has no name.
    const char* name = path.c_str();
    // name points into path's buffer, so path must stay alive and unchanged until the last row is
    // added.
    while (*name == '.')
        name++;
    MidiMapping m = midi_mapping_of(v);
    int kind = midi_kind(m.status_first);
    int c1 = m.status_first & 0x0F, c2 = m.status_last & 0x0F;
    int n = midi_value_count(v);
    RowText r{name, m.status_first, midi_is_channel_kind(kind), 0, {}, {}, &target, v->midi.effective};
    // One row for each channel and number, numbers innermost. Channels 0 to 1 with numbers 60 to
    // 61 give 60 and 61 on channel 1, then both on channel 2, provided n is at least 4.
    if (midi_is_two_value_kind(kind)) {
        int cs = step_toward(c1, c2), ks = step_toward(m.first, m.last);
        int rows = 0;
        for (int c = c1;; c += cs) {
            for (int k = m.first;; k += ks) {
                // The variable's value count caps the rows even if the ranges would give more.
                if (rows++ >= n)
                    return;
                r.status = kind | c;
                r.number = k;
                r.param1.clear();
                r.param1.append_format("%d", k);
                r.param2.assign_cstr(v->name.c_str());
                add_row(list, r);
                // Testing for equality after the row is added includes the last number and ends
                // the loop in either direction, so a range may run from 72 down to 60.
                if (k == m.last)
                    break;
            }
            if (c == c2)
                return;
        }
    }
    // The other channel kinds have no number to step through: one row per channel, with the
    // variable itself as the first parameter.
    if (midi_is_channel_kind(kind)) {
        int cs = step_toward(c1, c2);
        r.param1.assign_cstr(v->name.c_str());
        r.param2.assign_cstr("-");
        for (int c = c1, rows = 0; rows < n; c += cs, rows++) {
            r.status = kind | c;
            add_row(list, r);
            if (c == c2)
                break;
        }
        return;
    }
    r.param2.assign_cstr("-");
    if (kind == 0xF0) {
        // System exclusive: the extra bytes start at data[2] and are joined with commas. The
        // second condition keeps the index at 255 or below, whatever extra says.
        for (int i = 0; i < v->midi.extra && i + 2 < 256; i++)
            r.param1.append_format(i ? ", %d" : "%d", v->midi.data[i + 2]);
    } else if (kind >= 0xF2 && kind <= 0xF5) {
        r.param1.assign_cstr(v->name.c_str());
    } else if (kind >= 0xF6 && kind <= 0xFF) {
        r.param1.assign_cstr("-");
    } else {
        // Kinds without a branch above, 0xF1 among them, get no row.
        return;
    }
    add_row(list, r);
}

// The values an output's expression gives now, rounded and limited.
int evaluate(CUSTOMMIDI* m, int which, int* out, int top) {
    DeviceRuntime* rt = m->object ? m->object->runtime : plugin_runtime();
    if (!rt || m->codes[which].state != SCS_COMPILED)
        return 0;
    int n = 0;
    ScriptValue* r = rt->Run(&m->codes[which], &n);
    n = clamp(n, 0, 256);
    // Adding 0.5 before floor rounds halves up: 2.5 becomes 3. The limit comes after the rounding,
    // so a negative result ends as 0.
    for (int i = 0; i < n; i++)
        out[i] = clamp(int(std::floor(r[i].AsFloat() + 0.5f)), 0, top);
    return n;
}

// An expression with an operator outside (), [] and {} is shown in
// parentheses behind the index.
bool needs_parentheses(const char* text) {
    // "a+1" needs parentheses, "f(a+1)" does not. A leading sign counts as an operator too, so
    // "-3" gets them.
    int depth = 0;
    for (const char* p = text; *p; p++) {
        switch (*p) {
            case '(':
            case '[':
            case '{': depth++; break;
            case ')':
            case ']':
            case '}': depth--; break;
            case '+':
            case '-':
            case '*':
            case '/':
            case '^':
            case '%':
            case '!':
            case '?':
            case ':':
            case '&':
            case '|':
                // A stray closing bracket takes depth below 0, which still counts as outside.
                if (depth <= 0)
                    return true;
                break;
            default: break;
        }
    }
    return false;
}

void add_custom_rows(WINDOW* list, CUSTOMMIDI* m) {
    if (m->target < 0 || m->target >= kRuntimeTargets)
        return;
    int status = clamp(m->message, 0, 0xFF);
    int kind = midi_kind(status);
    if (kind < 0x80 || kind == 0xF0)
        return;
    dstring target;
    target.append_format("Midi %d", m->target);
    int d1[256], d2[256];
    int n1 = evaluate(m, CMIDI_DATA1, d1, 16383);
    // d2 stays unset for a kind without a second parameter; the branches below that read it are
    // reached only when there is one.
    int n2 = midi_has_param2(kind) ? evaluate(m, CMIDI_DATA2, d2, 127) : 0;
    int channel = 0;
    if (midi_is_channel_kind(kind)) {
        int c[256];
        // The expression counts channels from 1, the status byte from 0: 10 becomes 9. No value,
        // or 0, falls back to the first channel.
        channel = evaluate(m, CMIDI_CHANNEL, c, 16) > 0 ? clamp(c[0] - 1, 0, 15) : 0;
    }
    bool constant2 = m->codes[CMIDI_DATA2].IsConstant();
    dstring expression;
    const char* text2 = m->texts[CMIDI_DATA2].c_str();
    if (needs_parentheses(text2))
        expression.append_format("(%s)", text2);
    else
        expression.assign_cstr(text2);
    RowText r{m->Name(), kind < 0xF0 ? kind | channel : kind, midi_is_channel_kind(kind), 0, {}, {}, &target,
              m->target};
    auto second = [&](int index) {
        r.param2.clear();
        // A constant second parameter is shown as its number. Another is shown as the expression
        // with its index, such as "(a*2)[3]", because its value can change after the list is
        // filled.
        if (constant2)
            r.param2.append_format("%d", d2[index]);
        else
            r.param2.append_format("%s[%d]", expression.c_str(), index);
    };
    auto first = [&](int value) {
        r.number = value;
        r.param1.clear();
        r.param1.append_format("%d", value);
    };
    int p1 = midi_param1_kind(kind);
    if (p1 == 2 || p1 == 0) {
        // These kinds get a single row with the first value, or 0 if the expression gave none.
        first(n1 > 0 ? d1[0] : 0);
        r.param2.assign_cstr("-");
        add_row(list, r);
    } else if (!midi_has_param2(kind)) {
        r.param2.assign_cstr("-");
        for (int i = 0; i < n1; i++) {
            first(d1[i]);
            add_row(list, r);
        }
    } else if (n1 == 1) {
        // A single first value is the start of a run with one number per second value. Starting at
        // 126 with four second values, the run stops after 127, giving two rows.
        for (int i = 0; i < n2 && d1[0] + i <= 127; i++) {
            first(d1[0] + i);
            second(i);
            add_row(list, r);
        }
    } else if (n2 == 1) {
        // The single second value is shared by all first values, hence the fixed index 0.
        for (int i = 0; i < n1; i++) {
            first(d1[i]);
            second(0);
            add_row(list, r);
        }
    } else {
        // Values are paired by index and the shorter list decides: 3 and 5 values give 3 rows.
        for (int i = 0; i < n1 && i < n2; i++) {
            first(d1[i]);
            second(i);
            add_row(list, r);
        }
    }
}

int add_rows_visitor(OBJECT* object, intptr_t list) {
    add_midi_mapping_rows(object, reinterpret_cast<WINDOW*>(list));
    return 1;
}

void fill_list(WINDOW* list) {
    // Without clearing, Refresh would add every row a second time. With no runtime or root object
    // the list stays empty.
    list_clear(list);
    DeviceRuntime* rt = plugin_runtime();
    if (rt && rt->RootObject())
        for_each_window(rt->RootObject(), add_rows_visitor, reinterpret_cast<intptr_t>(list));
    list_select_row(list_get_first_row(list));
}

void build(WINDOW* frame) {
    frame_set_style(frame, 205);
    frame->layout.min_width = 200;
    frame->layout.min_height = 160;
    // The size is set before centring, which depends on it.
    window_set_size(frame, g_width, g_height);
    window_center(frame);
    WINDOW* list =
        window_create("LIST", "", 10, 10, 10, 40, 0, 0, LAYOUT_MAX, LAYOUT_MAX, LAYOUT_FILL, frame, kMidiMappingListId);
    if (list) {
        // Rows stay in the order they are added.
        list_set_compare(list, nullptr);
        for (const Column& c : kColumns) {
            if (c.width)
                list_add_column(list, c.title, c.width);
            else
                list_add_column_str(list, c.title, nullptr, 0, 0, nullptr);
        }
        fill_list(list);
    }
    for (const Button& b : kButtons)
        window_create("BUTTON", b.text, b.right, 10, b.width, 25, 0, 0, LAYOUT_MAX, LAYOUT_MAX,
                      LAYOUT_RIGHT | LAYOUT_BOTTOM, frame, b.id);
    if (list)
        window_set_focus(list);
}

}  // namespace

void add_midi_mapping_rows(OBJECT* object, WINDOW* list) {
    if (!object || !list_of(list))
        return;
    for (VARIABLE* v = object->variables.first; v; v = v->next)
        add_variable_rows(list, v);
    for (CUSTOMMIDI* m = object->custom_midi.first; m; m = m->next)
        add_custom_rows(list, m);
}

void midi_mapping_window_size(int* width, int* height) {
    *width = g_width;
    *height = g_height;
}

intptr_t midi_mapping_window_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    switch (message) {
        case MSG_PROC_SET: build(window); return 1;
        case MSG_DESTROY:
            // The size must be read here, while the window still exists; the break then lets the
            // class procedure do its own part of the destruction.
            g_width = window_get_width(window);
            g_height = window_get_height(window);
            break;
        case NOTIFY_CLICK:
            if (uint32_t(p1) == kRefreshId) {
                fill_list(window_get_child(window, kMidiMappingListId));
                return 1;
            }
            if (uint32_t(p1) == kCloseId) {
                window_end_modal(window, 0);
                return 1;
            }
            break;
        default: break;
    }
    return window_call_class_proc(window, message, p1, p2, p3);
}
