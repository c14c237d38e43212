#include "editor/property_pane.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/editor_object.h"
#include "editor/info_panel.h"
#include "editor/node.h"
#include "editor/param_binding.h"
#include "foundation/key_state.h"
#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "platform/shell/keycode.h"
#include "runtime/object.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

constexpr int kPageFontSize = 10;
constexpr uint32_t kAlignMask = 0xF0;

// The first window with this id in the subtree below `parent` (pages may
// group their controls in frames).
WINDOW* find_control(WINDOW* parent, uint32_t id) {
    for (WINDOW* c = parent ? parent->first : nullptr; c; c = c->next) {
        if (c->id == id)
            return c;
        if (WINDOW* below = find_control(c, id))
            return below;
    }
    return nullptr;
}

bool is_page(WINDOW* w) { return window_is_live(w) && window_get_proc(w) == property_pane_proc; }

// The pages among `page` and its siblings: the pages of every selected node
// on the same host.
std::vector<WINDOW*> sibling_pages(WINDOW* page) {
    std::vector<WINDOW*> out;
    WINDOW* host = window_get_parent(page);
    for (WINDOW* c = host ? host->first : nullptr; c; c = c->next)
        if (is_page(c))
            out.push_back(c);
    return out;
}

// --- reading what a control sent ------------------------------------------------

// What may follow a number a control sent: blanks and nothing else.
bool only_blanks(const char* rest) {
    while (*rest == ' ' || *rest == '\t')
        rest++;
    return *rest == 0;
}

bool read_int(const char* text, int32_t* out) {
    if (!text)
        return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE)
        return false;
    if (!only_blanks(end))
        return false;
    *out = int32_t(std::clamp<long>(v, INT32_MIN, INT32_MAX));
    return true;
}

// Only finite numbers: "nan" and "inf" would poison the attribute.
bool read_float(const char* text, float* out) {
    if (!text)
        return false;
    char* end = nullptr;
    float v = std::strtof(text, &end);
    if (end == text || !std::isfinite(v))
        return false;
    if (!only_blanks(end))
        return false;
    *out = v;
    return true;
}

int32_t clamp_int(const ParamBinding* b, int64_t v) {
    if (b->minimum <= b->maximum)
        v = std::clamp<int64_t>(v, b->minimum, b->maximum);
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

float clamp_float(const ParamBinding* b, float v) {
    return b->minimum_f <= b->maximum_f ? std::clamp(v, b->minimum_f, b->maximum_f) : v;
}

// What the sending control said: the text (typed or the chosen item's) and
// the data word.
struct Change {
    int message = 0;
    uint32_t id = 0;
    intptr_t p2 = 0, p3 = 0;
    dstring text;
    bool has_text = false;
    intptr_t data = 0;
};

// For a selection or activation: the item of a TREE, COMBO or LIST; false
// when the sender is none of those.
bool read_item(WINDOW* sender, Change& c) {
    // By the class itself: COMBO and CHECKBOX share a tag.
    if (combo_of(sender)) {
        auto* item = reinterpret_cast<ComboItem*>(c.p2);
        if (item) {
            c.text.assign(*combo_item_get_text(item));
            c.data = combo_item_get_key(item);
        }
    } else if (tree_of(sender)) {
        auto* item = reinterpret_cast<TreeItem*>(c.p2);
        if (item) {
            dstring t;
            c.text.assign(*tree_item_get_text(item, &t));
            c.data = intptr_t(tree_item_get_data(item));
        }
    } else if (list_of(sender)) {
        auto* row = reinterpret_cast<ListRow*>(c.p2);
        if (ListItem* cell = row ? list_row_get_first_cell(row) : nullptr) {
            dstring t;
            c.text.assign(*list_item_get_text(cell, &t));
        }
        c.data = c.p3;
    } else {
        return false;
    }
    c.has_text = c.p2 != 0;
    return true;
}

// --- one binding's change ------------------------------------------------------

void write_int(ParamBinding* b, const Change& c, string& d, string& u) {
    const int32_t* current = static_cast<const int32_t*>(b->value);
    std::vector<int32_t> values(current, current + b->count);
    int32_t& element = values[size_t(b->index)];
    switch (c.message) {
        case NOTIFY_EDIT_CHANGE: {
            int32_t typed = 0;
            if (read_int(c.text.c_str(), &typed))
                element = clamp_int(b, typed);
            break;
        }
        case NOTIFY_SELECT:
        case NOTIFY_ITEM_ACTIVATE: element = clamp_int(b, c.data); break;
        case NOTIFY_CHECK:
        case NOTIFY_CLICK: element = int32_t(c.p3); break;
        default: return;
    }
    write_attr_int(b, values.data(), d, u);
}

void write_float(ParamBinding* b, const Change& c, string& d, string& u) {
    if (c.message != NOTIFY_EDIT_CHANGE)
        return;
    const float* current = static_cast<const float*>(b->value);
    std::vector<float> values(current, current + b->count);
    float typed = 0.0f;
    if (read_float(c.text.c_str(), &typed))
        values[size_t(b->index)] = clamp_float(b, typed);
    write_attr_float(b, values.data(), d, u);
}

void write_bits(ParamBinding* b, const Change& c, string& d, string& u) {
    switch (c.message) {
        case NOTIFY_SELECT:
        case NOTIFY_ITEM_ACTIVATE: write_attr_unsigned(b, c.data != 0, d, u); break;
        case NOTIFY_CHECK:
        case NOTIFY_CLICK: write_attr_unsigned(b, c.p3 != 0, d, u); break;
        default: break;
    }
}

// Commits the preview: the shown colours become the value, and the preview
// goes back to the value until the command's attribute write updates both.
void write_colour(ParamBinding* b, const Change& c, string& d, string& u) {
    if (c.message != NOTIFY_OBJECT_CHANGED || !b->preview)
        return;
    write_attr_int(b, b->preview, d, u);
    b->preview[b->index] = static_cast<const int32_t*>(b->value)[b->index];
}

void apply_binding(ParamBinding* b, WINDOW* page, const Change& c, string& d, string& u) {
    bool element_ok = b->value && b->count > 0 && b->index >= 0 && b->index < b->count;
    switch (b->type) {
        case PARAM_TEXT:
            if (b->value &&
                (c.message == NOTIFY_EDIT_CHANGE || c.message == NOTIFY_SELECT || c.message == NOTIFY_ITEM_ACTIVATE))
                write_attr_text(b, c.text.c_str(), d, u);
            break;
        case PARAM_INT:
            if (element_ok)
                write_int(b, c, d, u);
            break;
        case PARAM_FLOAT:
            if (element_ok)
                write_float(b, c, d, u);
            break;
        case PARAM_BITS:
            if (b->value)
                write_bits(b, c, d, u);
            break;
        case PARAM_COLOUR:
            if (element_ok)
                write_colour(b, c, d, u);
            break;
        case PARAM_CUSTOM:
            if (b->callback && b->callback(b, page, c.message, c.id, c.p2, c.p3, d, u) && window_is_live(b->owner))
                window_invalidate(b->owner);
            break;
        default: break;
    }
}

// 336 and 354: the colour on screen follows the picker; nothing recorded.
void preview_colour(WINDOW* page, const Change& c) {
    dstring scratch_do, scratch_undo;
    for (WINDOW* p : sibling_pages(page)) {
        ParamBinding* b = param_binding_of(find_control(p, c.id));
        if (!b)
            continue;
        if (b->type == PARAM_CUSTOM) {
            if (b->callback)
                b->callback(b, p, c.message, c.id, c.p2, c.p3, scratch_do, scratch_undo);
            continue;
        }
        if (b->type != PARAM_COLOUR || !b->preview || !b->value || b->index < 0 || b->index >= b->count)
            continue;
        int32_t next = c.message == NOTIFY_COLOUR ? int32_t(c.p2) : static_cast<const int32_t*>(b->value)[b->index];
        if (b->preview[b->index] != next) {
            b->preview[b->index] = next;
            if (window_is_live(b->owner))
                window_invalidate(b->owner);
        }
    }
}

// The bound change on every sibling page; one command for all of them.
bool apply_change(WINDOW* page, Change& c) {
    WINDOW* sender = find_control(page, c.id);
    if (!param_binding_of(sender))
        return false;
    // A field that reports every keystroke (p3 0) is edited only when it
    // commits: a command per keystroke would rebuild the page under the
    // caret. Custom bindings still hear every change.
    if (c.message == NOTIFY_EDIT_CHANGE && c.p3 == 0 && param_binding_of(sender)->type != PARAM_CUSTOM)
        return true;
    if (c.message == NOTIFY_SELECT || c.message == NOTIFY_ITEM_ACTIVATE) {
        if (!read_item(sender, c))
            return false;
    } else if (c.message == NOTIFY_EDIT_CHANGE && c.p2) {
        c.text.assign(*reinterpret_cast<const string*>(c.p2));
        c.has_text = true;
    }
    edit_buffers_clear();
    string& d = do_buffer();
    string& u = undo_buffer();
    for (WINDOW* p : sibling_pages(page))
        if (ParamBinding* b = param_binding_of(find_control(p, c.id)))
            apply_binding(b, p, c, d, u);
    if (d.empty())
        return true;
    // The command rebuilds the pages: nothing here may be touched after it.
    dstring do_text, undo_text;
    do_text.assign(d);
    undo_text.assign(u);
    run_edit_command("Edit Property", do_text, undo_text.empty() ? nullptr : &undo_text);
    return true;
}

// --- building ---------------------------------------------------------------------

// With several selected: a control of the shown page that another selected
// node's page on the host lacks (same id, same class) is disabled.
void disable_unshared(WINDOW* parent, WINDOW* const* others, int count) {
    for (WINDOW* c = parent->first; c; c = c->next) {
        if (c->id) {
            bool shared = true;
            for (int i = 0; i < count && shared; i++) {
                WINDOW* twin = find_control(others[i], c->id);
                shared = twin && twin->klass == c->klass;
            }
            if (!shared)
                window_enable(c, 0);
        }
        disable_unshared(c, others, count);
    }
}

// A kind with no rows for this host (Text on Behavior, Canvas on
// Properties) says so rather than leaving a blank pane.
void say_nothing_to_set(WINDOW* page, EditorNode* node, bool below_fields) {
    const EditorObject* kind = node->kind;
    const char* shown = !kind ? "" : kind->display_name.length ? kind->display_name.c_str() : kind->kind_name.c_str();
    dstring text;
    if (*shown)
        text.format(below_fields ? kNothingMoreToSetFormat : kNothingToSetFormat, shown);
    else
        text.assign_cstr(kNothingToSetPlain);
    window_create("STATIC", text.c_str(), 5, 8, 5, 16, 0, 0, LAYOUT_MAX, LAYOUT_MAX, LAYOUT_HSTRETCH, page, 0);
}

void build_host(int host_index, WINDOW* host) {
    EditorDocument& d = editor_document();
    window_destroy_children(host);
    if (!d.selection_count)
        return;
    int y = host_index == 0 ? build_info_panel(host) : 0;
    dstring name;
    window_get_text(host, &name);
    EditorNode* current = selection_current();
    WINDOW* shown = nullptr;
    std::vector<WINDOW*> others;
    for (int i = 0; i < d.selection_count && window_is_live(host); i++) {
        EditorNode* node = d.selection[i];
        if (!node)
            continue;
        WINDOW* page = window_create("FRAME", "", 0, y, 0, 0, 0, 0, LAYOUT_MAX, LAYOUT_MAX, LAYOUT_FILL, host, 0);
        if (!page)
            continue;
        window_show(page, 0);
        // A page taller than its dock scrolls: every row can be reached.
        frame_set_style(page, FRAME_SCROLL_BODY);
        if (node->kind)
            node->kind->BuildPanel(page, node, name.c_str(), 1);
        if (!window_is_live(page))
            continue;
        if (!page->first)
            say_nothing_to_set(page, node, host_index == 0);
        frame_fit_body(page);
        if (node == current) {
            window_show(page, 1);
            shown = page;
        } else {
            others.push_back(page);
        }
        window_set_proc(page, property_pane_proc);
        if (node->page_count < kNodePagesMax)
            node->pages[node->page_count++] = page;
    }
    if (shown && !others.empty())
        disable_unshared(shown, others.data(), int(others.size()));
}

// Where the keyboard was in the property hosts before a rebuild: the host,
// whether in its shown page, the id of the window that held it (0 for the
// page or host itself) and a field's caret and anchor. A committed field
// rebuilds the pages; the window the user moved to (Tab, a click, the
// field itself after Return) must hold the keyboard again afterwards.
struct KeptFocus {
    int host = -1;
    bool in_page = false;
    uint32_t id = 0;
    int caret = 0, anchor = 0;
};

KeptFocus note_focus() {
    EditorDocument& d = editor_document();
    KeptFocus k;
    WINDOW* focus = window_get_focus();
    for (int h = 0; h < d.property_host_count && focus && k.host < 0; h++) {
        WINDOW* host = d.property_hosts[h];
        if (!window_is_live(host) || (focus != host && !window_is_ancestor(host, focus)))
            continue;
        k.host = h;
        // A field inside a control (a combo's own) comes back as the control.
        WINDOW* held = focus;
        while (held != host && !held->id && !is_page(held))
            held = held->owner;
        k.id = held == host || is_page(held) ? 0 : held->id;
        for (WINDOW* w = focus; w != host; w = w->owner)
            k.in_page |= is_page(w);
        k.caret = edit_get_caret(held);
        k.anchor = edit_get_anchor(held);
    }
    return k;
}

void restore_focus(const KeptFocus& k) {
    EditorDocument& d = editor_document();
    if (k.host < 0 || window_is_live(window_get_focus()) || k.host >= d.property_host_count)
        return;
    WINDOW* base = d.property_hosts[k.host];
    if (!window_is_live(base))
        return;
    if (k.in_page) {
        WINDOW* shown = nullptr;
        for (WINDOW* c = base->first; c && !shown; c = c->next)
            if (is_page(c) && (c->flags & WF_VISIBLE))
                shown = c;
        base = shown;
    }
    WINDOW* target = !base ? nullptr : k.id ? find_control(base, k.id) : base;
    if (!window_is_live(target) || !(target->flags & WF_VISIBLE) || (target->flags & WF_DISABLED))
        return;
    // A field given the keyboard anew (Tab) selects its text; one the user
    // placed the caret in keeps the caret where it was put.
    const bool placed = edit_of(target) && (k.caret || k.anchor);
    if (placed)
        edit_set_selection(target, k.caret, k.anchor);
    window_set_focus(target, placed ? 1 : 0);
}

// What the pages show rows for: the hosts, and each selected node as it
// stands (its serial tells a window made anew at an old address, its kind
// and whether it is handled as a container choose the rows), the current
// one last.
std::vector<uintptr_t> rows_key() {
    EditorDocument& d = editor_document();
    std::vector<uintptr_t> key;
    key.push_back(uintptr_t(d.property_host_count));
    for (int h = 0; h < d.property_host_count; h++)
        key.push_back(window_is_live(d.property_hosts[h]) ? uintptr_t(d.property_hosts[h]) : 0);
    for (int i = 0; i < d.selection_count; i++) {
        const EditorNode* n = d.selection[i];
        if (!n)
            continue;
        for (uintptr_t word :
             {uintptr_t(n), uintptr_t(n->serial), uintptr_t(n->window), uintptr_t(n->kind), uintptr_t(n->container)})
            key.push_back(word);
        // An alias shows its target's rows.
        key.push_back(window_is_class(n->window, TAG_ALIAS) ? uintptr_t(static_cast<OBJECTALIAS*>(n->window)->Target())
                                                            : 0);
    }
    key.push_back(uintptr_t(selection_current()));
    return key;
}

// The key of the rows last built.
std::vector<uintptr_t>& built_rows() {
    static std::vector<uintptr_t> key;
    return key;
}

// Whether every selected node still has its page on each host.
bool pages_stand() {
    EditorDocument& d = editor_document();
    int hosts = 0;
    for (int h = 0; h < d.property_host_count; h++)
        hosts += window_is_live(d.property_hosts[h]) ? 1 : 0;
    for (int i = 0; i < d.selection_count; i++) {
        const EditorNode* n = d.selection[i];
        if (!n)
            continue;
        if (n->page_count != hosts)
            return false;
        for (int p = 0; p < n->page_count; p++)
            if (!is_page(n->pages[p]))
                return false;
    }
    return true;
}

}  // namespace

void refresh_property_panels() {
    EditorDocument& d = editor_document();
    for (uint32_t id : {make_tag("expo"), make_tag("copy"), make_tag("cut ")})
        if (WINDOW* w = window_is_live(d.main_frame) ? window_get_child(d.main_frame, id) : nullptr)
            window_enable(w, d.selection_count > 0);
    // The same rows again (a committed field, an undo of a value) are
    // refreshed in place by refresh_panel_values: a rebuild would take the
    // keyboard from the field that holds it, and a key typed meanwhile or a
    // click just made would land elsewhere.
    std::vector<uintptr_t> key = rows_key();
    if (key == built_rows() && pages_stand())
        return;
    built_rows() = std::move(key);
    for (int i = 0; i < d.selection_count; i++)
        if (d.selection[i])
            d.selection[i]->page_count = 0;
    // Controls made while the pages are built take the small font.
    ResourceRecord* previous = resource_add_ref(window_get_default_font());
    ResourceRecord* small = resource_get_font(nullptr, kPageFontSize, 0);
    if (small)
        window_set_default_font(small);
    const KeptFocus kept = note_focus();
    for (int h = 0; h < d.property_host_count; h++)
        if (window_is_live(d.property_hosts[h])) {
            build_host(h, d.property_hosts[h]);
            // Fields commit as they are left: Return has nothing to confirm.
            edit_keep_keyboard_on_return(d.property_hosts[h]);
        }
    restore_focus(kept);
    if (small)
        window_set_default_font(previous);
    resource_release(small);
    resource_release(previous);
}

void refresh_panel_values() {
    EditorDocument& d = editor_document();
    for (int i = 0; i < d.selection_count; i++) {
        EditorNode* node = d.selection[i];
        if (!node || !node->kind)
            continue;
        for (int p = 0; p < node->page_count; p++) {
            WINDOW* page = node->pages[p];
            if (!is_page(page))
                continue;
            dstring name;
            window_get_text(window_get_parent(page), &name);
            node->kind->BuildPanel(page, node, name.c_str(), 0);
            // A refresh may show or hide rows.
            frame_fit_body(page);
        }
    }
    update_selection_status();
}

intptr_t property_pane_proc(WINDOW* page, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    EditorDocument& d = editor_document();
    for (int i = 0; i < d.plugins.count; i++)
        if (intptr_t r = d.plugins.items[i]->PaneMessage(page, message, p1, p2, p3))
            return r;
    if (!window_is_live(page))
        return 0;
    Change c;
    c.message = message;
    c.id = uint32_t(p1);
    c.p2 = p2;
    c.p3 = p3;
    switch (message) {
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE: window_set_focus(page); break;
        case MSG_KEYDOWN:
            if (property_host_tab(window_get_parent(page), int(p1)))
                return 1;
            break;
        case NOTIFY_EDIT_CHANGE:
        case NOTIFY_SELECT:
        case NOTIFY_ITEM_ACTIVATE:
        case NOTIFY_CHECK:
        case NOTIFY_CLICK:
        case NOTIFY_OBJECT_CHANGED:
            if (apply_change(page, c))
                return 1;
            break;
        case NOTIFY_COLOUR:
        case NOTIFY_COLOUR_DONE:
            if (param_binding_of(find_control(page, c.id))) {
                preview_colour(page, c);
                return 1;
            }
            break;
        default: break;
    }
    return window_call_class_proc(page, message, p1, p2, p3);
}

intptr_t property_host_tab(WINDOW* host, int key) {
    // The rows scroll inside their page below the fields of the host; the
    // main window's Tab would only go round the fields of one of them.
    if (key != KEY_TAB || key_is_down(KEY_CONTROL) || key_is_down(KEY_ALT) || !window_is_live(host))
        return 0;
    if (key_is_down(KEY_SHIFT))
        window_focus_previous_in(host);
    else
        window_focus_next_in(host);
    return 1;
}

// --- font size and text alignment --------------------------------------------

namespace {

struct AlignCell {
    uint32_t code;
    const char* image;
};

constexpr AlignCell kAlignGrid[9] = {
    {0x50, "topleft"},     {0x70, "topcenter"},  {0x60, "topright"},     {0xd0, "centerleft"},  {0xf0, "centercenter"},
    {0xe0, "centerright"}, {0x90, "bottomleft"}, {0xb0, "bottomcenter"}, {0xa0, "bottomright"},
};
constexpr int kAlignOffset[3] = {0, 10, 19};
constexpr int kAlignSize[3] = {10, 9, 10};

void font_text(ResourceRecord* font, string& out) {
    if (font)
        out.format("%s,%d,%u", font->name.c_str(), font->key.size, uint32_t(font->key.style));
}

int font_size_callback(ParamBinding* b, WINDOW*, int message, uint32_t, intptr_t p2, intptr_t p3, string& d,
                       string& u) {
    WINDOW* owner = b->owner;
    if (!window_is_live(owner))
        return 0;
    int32_t size = 0;
    if (message == NOTIFY_EDIT_CHANGE) {
        const string* typed = reinterpret_cast<const string*>(p2);
        if (!typed || !read_int(typed->c_str(), &size))
            return 0;
    } else if (message == NOTIFY_SELECT || message == NOTIFY_ITEM_ACTIVATE) {
        size = int32_t(p3);
    } else {
        return 0;
    }
    size = std::clamp(size, 8, 24);
    ResourceRecord* current = window_get_font(owner);
    if (!current)
        current = window_get_default_font();
    ResourceRecord* next =
        resource_get_font(current ? current->name.c_str() : nullptr, size, current ? current->key.style : 0);
    if (!next)
        return 0;
    dstring now, was;
    font_text(next, now);
    font_text(current, was);
    resource_release(next);
    write_attr_pair(owner, "font", now.c_str(), was.c_str(), false, d, u);
    return 1;
}

int align_callback(ParamBinding* b, WINDOW*, int message, uint32_t id, intptr_t p2, intptr_t p3, string& d, string& u) {
    WINDOW* owner = b->owner;
    if (!window_is_live(owner))
        return 0;
    uint32_t state = owner->flags & 0xFF, bits = 0;
    switch (message) {
        case NOTIFY_CLICK: bits = id & kAlignMask; break;
        case NOTIFY_CHECK: bits = p3 ? kAlignMask : 0; break;
        case NOTIFY_SELECT:
        case NOTIFY_ITEM_ACTIVATE: bits = uint32_t(p3) & kAlignMask; break;
        default: return 0;
    }
    (void)p2;
    dstring now, was;
    now.format("%u", (state & ~kAlignMask) | bits);
    was.format("%u", state);
    write_attr_pair(owner, "state", now.c_str(), was.c_str(), false, d, u);
    return 1;
}

}  // namespace

int add_font_size_combo(WINDOW* page, int x, int y, WINDOW* owner, bool with_alignment) {
    if (!window_is_live(page))
        return y;
    ResourceRecord* font = window_get_font(page);
    if (!font)
        font = window_get_default_font();
    int height = (font && font->font() ? font_line_height(font->font()) : 12) + 4;
    if (WINDOW* combo =
            window_create("COMBO", "", x, y, 45, height, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, page, kFontSizeComboId)) {
        for (int size = 8; size <= 24; size++) {
            dstring text;
            text.format("%dpt", size);
            combo_add_item(combo, text.c_str(), nullptr, size, uintptr_t(size));
        }
        window_set_hint(combo, "Choose font size");
        bind_param_custom(combo, "", nullptr, 0, font_size_callback, owner);
    }
    if (!with_alignment)
        return y + height + 4;
    for (int i = 0; i < 9; i++) {
        int column = i % 3, row = i / 3;
        WINDOW* button = window_create("BUTTON", "", x + 50 + kAlignOffset[column], y + kAlignOffset[row],
                                       kAlignSize[column], kAlignSize[row], 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, page,
                                       kTextAlignButtonBase + kAlignGrid[i].code);
        if (!button)
            continue;
        dstring name;
        name.format("editor/textalign_%s", kAlignGrid[i].image);
        if (ResourceRecord* image = resource_get_bitmap(name.c_str())) {
            button_set_images(button, image, nullptr, nullptr, nullptr);
            resource_release(image);
        }
        window_set_hint(button, "Set text alignment");
        bind_param_custom(button, "", nullptr, 0, align_callback, owner);
    }
    return y + 32;
}

void refresh_font_size_combo(WINDOW* page, WINDOW* owner) {
    if (!window_is_live(page) || !window_is_live(owner))
        return;
    uint32_t alignment = owner->flags & kAlignMask;
    for (const AlignCell& cell : kAlignGrid)
        if (WINDOW* b = find_control(page, kTextAlignButtonBase + cell.code)) {
            COLOR normal = cell.code == alignment ? 0x505080 : 0x808080;
            button_set_colours(b, normal, normal, 0x508080, normal);
        }
    WINDOW* combo = find_control(page, kFontSizeComboId);
    ResourceRecord* font = window_get_font(owner);
    if (combo && font)
        if (ComboItem* item = combo_find_item(combo, font->key.size))
            combo_select_item(item);
}
