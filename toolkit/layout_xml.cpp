// Layout XML: the writer and the reader with its inverse (undo) texts.

#include "toolkit/layout_xml.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/error.h"
#include "foundation/text_sink.h"
#include "foundation/xml.h"
#include "platform/resource/resource.h"
#include "toolkit/toolkit_internal.h"

namespace {

// The innermost report alive on this thread.
thread_local LayoutReport* t_report = nullptr;
struct Reader;
// The read applying on this thread (the innermost of nested ones).
thread_local Reader* t_reader = nullptr;

constexpr const char* kEscapeSet = "\"\\";
constexpr int32_t kAbsent = INT32_MIN;
// Why reading stopped at the nesting limit.
constexpr const char* kTooDeep = "Layout nesting deeper than 256";
static_assert(LAYOUT_XML_MAX_DEPTH == 256, "the limit is named in kTooDeep");

const char* class_name_of(const WINDOW* w) { return w->klass ? w->klass->text.c_str() : ""; }

// A self-closing tag that finds one window again: class, text, and the id
// when it has one.
void append_address(string* out, const char* class_name, const char* text, uint32_t id) {
    window_xml_open(out, class_name, text, nullptr, id, 0, 0, nullptr, nullptr,
                    LAYOUT_XML_TEXT | LAYOUT_XML_ID | LAYOUT_XML_SELF_CLOSE);
}

// ---------------------------------------------------------------------------
// Reader context

// One event of a text a check kept: the element, what happened to it, and
// the bytes its attributes lie in (null for none), noted while they are at
// hand so that the apply can fetch them ahead of reading them.
struct KeptEvent {
    XML_TAG* tag;
    int event;
    const char* low = nullptr;
    const char* high = nullptr;
};

struct Reader {
    WINDOW* root = nullptr;     // where the text applies
    WINDOW* current = nullptr;  // where the next WINDOW is looked for / created
    bool lost = false;          // the window the open elements belong to is gone
    LayoutCallback callback = nullptr;
    intptr_t user = 0;
    cstring<1024> rename_text;
    int rename_depth = 0;
    int setid_depth = 0;
    int delete_depth = 0;
    int copy_depth = 0;
    uint32_t pending_id = 0;
    int skip_depth = 0;
    int copy_inner = 0;
    uint32_t flags = 0;
    int dx = 0, dy = 0;
    WINDOW* first_moved = nullptr;
    string* undo = nullptr;
    int depth = 0;         // elements open now
    bool refused = false;  // nesting limit hit: nothing more is applied
    // A check applies nothing: it walks the elements as the reader would and
    // tells the caller of those outside the layout vocabulary.
    bool checking = false;
    LayoutCheckElement check_element = nullptr;
    int windows_open = 0;  // WINDOW elements open now (checks only)
    // How far the text was read, kept for a check or a report: the elements
    // open now (outermost first), how many were open around the first ZRML
    // (-1 before it), whether any element opened, and where the nesting limit
    // stopped reading.
    bool track = false;
    std::vector<std::string> open;
    int root_outside = -1;
    bool any_element = false;
    const char* too_deep = nullptr;
    XML_DOCUMENT* doc = nullptr;
    // A check that keeps what it read: the elements stay (nothing is
    // deleted at its close) and every event is noted in order.
    std::vector<KeptEvent>* events = nullptr;
    // The current window of each open WINDOW element's parent level.
    WINDOW* outer[LAYOUT_XML_MAX_DEPTH + 1] = {};
    int outer_count = 0;
    // The scratch for a class element's inverse; grows as needed.
    dstring inverse;
    // The font the last font attribute named, with a reference held until
    // the read ends: a project's elements name the same few fonts over and
    // over. The scale the manager followed when it was fetched goes with it.
    // The attribute's text is kept too: the same text is not parsed again.
    ResourceRecord* font = nullptr;
    int32_t font_size = 0;
    uint32_t font_style = 0;
    int font_scale = 0;
    dstring font_text;
    // What this read made under another name than its element gave (cut,
    // numbered or changed): a later element naming that name is another one.
    std::unordered_set<const void*> renamed;

    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() { resource_release(font); }

    bool copy_mode() const { return copy_depth > 0 || (flags & LAYOUT_XML_IN_COPY) != 0; }
    WINDOW* toolkit_root() const { return window_state().root; }
};

// Makes a read the one applying on this thread while it lives.
class ApplyingReader {
public:
    explicit ApplyingReader(Reader& r) : outer_(t_reader) { t_reader = &r; }
    ~ApplyingReader() { t_reader = outer_; }
    ApplyingReader(const ApplyingReader&) = delete;
    ApplyingReader& operator=(const ApplyingReader&) = delete;

private:
    Reader* outer_;
};

bool name_is(const XML_TAG* tag, const char* name) { return tag->name().compare_cstr(name) == 0; }

// Reads "x" and the like from the attribute a walk found (null when the
// element has none): kAbsent when it is missing or holds no number;
// otherwise the number held within LAYOUT_XML_COORDINATE_MAX either way, so
// that no text can give the absent marker and sums of coordinates and deltas
// stay far from the ends of the 32-bit range.
int32_t read_coordinate(const XML_ATTRIBUTE* found) {
    if (!found)
        return kAbsent;
    // A value without digits reads as the default: two defaults tell it
    // from a number (the second read is the one take_int makes).
    const char* text = found->value.c_str();
    int32_t with_one = 1, with_zero = 0;
    parse_int(text, &with_one, INT32_MIN, INT32_MAX, 1);
    parse_int_list(text, &with_zero, nullptr, 1, INT32_MIN, INT32_MAX, 0);
    return with_one == with_zero ? layout_coordinate_held(with_zero) : kAbsent;
}

// The scale a font fetched now is keyed with.
int font_scale_now() { return resource_manager_get_mode(1) ? resource_manager_get_mode(0) : 0; }

void apply_font(Reader& r, WINDOW* w, const string* value) {
    if (!value)
        return;
    int scale = font_scale_now();
    if (r.font && scale == r.font_scale && value->compare(r.font_text) == 0) {
        window_set_font(w, r.font);
        return;
    }
    char family[64];
    const char* p = parse_token(value->c_str(), family, int32_t(sizeof family), " \t,;\n\"<>=");
    while (*p == ',' || *p == ' ')
        p++;
    int32_t size = 0;
    p = parse_int(p, &size, 0, 4096, 0);
    while (*p == ',' || *p == ' ')
        p++;
    uint32_t style = 0;
    parse_uint(p, &style, 0, UINT32_MAX, 0);
    // Only the one family is served; the name in the text is not used.
    if (!r.font || size != r.font_size || style != r.font_style || scale != r.font_scale) {
        resource_release(r.font);
        r.font = resource_get_font("tahoma", size, int(style));
        r.font_size = size;
        r.font_style = style;
        r.font_scale = scale;
    }
    r.font_text.assign(*value);
    window_set_font(w, r.font);
}

// The state attribute: visibility, enabling, transparency, alignment.
bool apply_state(WINDOW* w, int32_t state) {
    if (state < 0)
        return true;
    window_enable(w, !(state & WF_DISABLED));
    window_show(w, state & WF_VISIBLE, 0);
    if (!window_is_live(w))
        return false;
    if (((w->flags & WF_TRANSPARENT) != 0) != ((state & WF_TRANSPARENT) != 0))
        window_set_transparent(w, state & WF_TRANSPARENT);
    window_set_align(w, uint32_t(state) & WF_ALIGN_MASK);
    return window_is_live(w);
}

// Moves an existing window to z places above the bottom of its siblings.
void apply_order(WINDOW* w, int32_t z) {
    WINDOW* parent = w->owner;
    if (!parent)
        return;
    if (z <= 0) {
        if (parent->first != w)
            window_insert_before(w, parent->first);
        return;
    }
    if (parent->count <= 1)
        return;
    WINDOW* anchor = nullptr;
    int32_t seen = 0;
    for (WINDOW* c = parent->first; c; c = c->next) {
        if (c == w)
            continue;
        anchor = c;
        if (++seen == z)
            break;
    }
    if (anchor)
        window_insert_after(w, anchor);
}

// The first window with the id-scope flag from `from` upwards (not the
// toolkit root); null when none.
WINDOW* id_scope_of(WINDOW* from, WINDOW* toolkit_root) {
    for (WINDOW* w = from; w && w != toolkit_root; w = w->owner)
        if (w->flags & WF_ID_SCOPE)
            return w;
    return nullptr;
}

void apply_setid(Reader& r, WINDOW* w) {
    if (w->id == r.pending_id)
        return;
    uint32_t id = r.pending_id;
    WINDOW* first = w->owner ? w->owner->first : w;
    for (WINDOW* m = first; m;) {
        if (m->id == id) {
            id = m->id + 1;
            m = first;
            continue;
        }
        m = m->next;
    }
    if (r.undo) {
        dstring text;
        window_get_text(w, &text);
        if (!window_is_live(w))
            return;
        int n = window_xml_open_path(w->owner, r.undo, r.root);
        r.undo->append_format("<SETID id=\"%u\">\n", w->id);
        append_address(r.undo, class_name_of(w), text.c_str(), id);
        r.undo->append_cstr("</SETID>\n");
        window_xml_close(r.undo, n);
    }
    w->id = id;
    tk_children_changed();
}

// A name given that was cut at its room (the cut told since `cut_before`):
// what renames the window from the name given to the one kept (names_cut).
void note_name_cut(const Reader& r, int32_t cut_before, WINDOW* w, const char* element_class, const char* given) {
    if (!t_report || t_report->cut == cut_before || !window_is_live(w) || r.copy_mode())
        return;
    dstring kept;
    window_get_text(w, &kept);
    if (!window_is_live(w))
        return;
    string& out = t_report->names_cut;
    int n = window_xml_open_path(w->owner, &out, r.root);
    out.append_cstr("<RENAME text=\"");
    out.append_escaped(kept, kEscapeSet);
    out.append_cstr("\">\n");
    append_address(&out, element_class, given, 0);
    out.append_cstr("</RENAME>\n");
    window_xml_close(&out, n);
}

bool apply_rename(Reader& r, WINDOW* w, const char* element_class) {
    int n = 0;
    if (r.undo) {
        dstring old_text;
        window_get_text(w, &old_text);
        if (!window_is_live(w))
            return false;
        n = window_xml_open_path(w->owner, r.undo, r.root);
        r.undo->append_cstr("<RENAME text=\"");
        r.undo->append_escaped(old_text, kEscapeSet);
        r.undo->append_cstr("\">\n");
    }
    const int32_t cut_before = t_report ? t_report->cut : 0;
    window_set_text(w, r.rename_text);
    bool live = window_is_live(w);
    if (live)
        window_mark_dirty(w);
    note_name_cut(r, cut_before, w, element_class, r.rename_text.c_str());
    if (r.undo) {
        dstring new_text;
        uint32_t id = 0;
        if (live) {
            window_get_text(w, &new_text);
            live = window_is_live(w);
            if (live)
                id = w->id;
        }
        append_address(r.undo, element_class, new_text.c_str(), id);
        r.undo->append_cstr("</RENAME>\n");
        window_xml_close(r.undo, n);
    }
    return live;
}

// One WINDOW element's own attributes, taken off the element (copies: a
// MSG_XML_READ handler may consume what is left on it).
struct WindowElement {
    dstring klass, text, font;
    bool has_font = false;
    int32_t x = kAbsent, y = kAbsent, z = kAbsent, width = kAbsent, height = kAbsent;
    uint32_t id = 0;
    int32_t state = -1;  // the low eight bits of the flags, or -1
    int32_t group = -1;
};

// A WINDOW element's own attributes, in ascending byte order for one walk of
// its list (a project's Fader carries two dozen more).
enum WindowAttribute {
    WA_CLASS,
    WA_FONT,
    WA_GROUP,
    WA_HEIGHT,
    WA_ID,
    WA_STATE,
    WA_TEXT,
    WA_WIDTH,
    WA_X,
    WA_Y,
    WA_Z,
    WA_COUNT
};
constexpr const char* kWindowNames[WA_COUNT] = {"class", "font",  "group", "height", "id", "state",
                                                "text",  "width", "x",     "y",      "z"};
// The ones taken off the element; class, text and font stay on it.
constexpr uint64_t kWindowTaken = (uint64_t(1) << WA_GROUP) | (uint64_t(1) << WA_HEIGHT) | (uint64_t(1) << WA_ID) |
                                  (uint64_t(1) << WA_STATE) | (uint64_t(1) << WA_WIDTH) | (uint64_t(1) << WA_X) |
                                  (uint64_t(1) << WA_Y) | (uint64_t(1) << WA_Z);

const XML_NAME_TABLE& window_names() {
    static const XML_NAME_TABLE table(kWindowNames, WA_COUNT);
    return table;
}

// An int attribute as XML_ATTRIBUTE_LIST::take_int reads it: the default
// unclamped when absent.
int32_t read_int(const XML_ATTRIBUTE* found, int32_t def) {
    int32_t v = def;
    if (found)
        parse_int_list(found->value.c_str(), &v, nullptr, 1, INT32_MIN, INT32_MAX, def);
    return v;
}

void parse_window(XML_TAG* tag, WindowElement* e) {
    XML_ATTRIBUTE_LIST& a = tag->attributes;
    XML_ATTRIBUTE* found[WA_COUNT];
    a.find_names(window_names(), found);
    if (found[WA_CLASS])
        e->klass.assign(found[WA_CLASS]->value);
    if (found[WA_TEXT])
        e->text.assign(found[WA_TEXT]->value);
    e->x = read_coordinate(found[WA_X]);
    e->y = read_coordinate(found[WA_Y]);
    e->z = read_coordinate(found[WA_Z]);
    e->width = read_coordinate(found[WA_WIDTH]);
    e->height = read_coordinate(found[WA_HEIGHT]);
    if (found[WA_ID])
        parse_uint_list(found[WA_ID]->value.c_str(), &e->id, nullptr, 1, 0, UINT32_MAX, 0);
    else
        e->id = 0;
    e->state = read_int(found[WA_STATE], -1);
    if (e->state >= 0)
        e->state &= 0xFF;
    e->group = read_int(found[WA_GROUP], -1);
    if (found[WA_FONT]) {
        e->font.assign(found[WA_FONT]->value);
        e->has_font = true;
    }
    a.delete_found(found, WA_COUNT, kWindowTaken);
}

// Applies an element to the window it found; null when the window died.
WINDOW* update_window(Reader& r, XML_TAG* tag, WINDOW* w, const WindowElement& e) {
    if (e.x != kAbsent || e.y != kAbsent) {
        int nx = e.x == kAbsent ? w->rect.x : e.x + (r.first_moved ? 0 : r.dx);
        int ny = e.y == kAbsent ? w->rect.y : e.y + (r.first_moved ? 0 : r.dy);
        window_move(w, nx, ny, 0);
        if (!window_is_live(w))
            return nullptr;
        if (!r.first_moved)
            r.first_moved = w;
    }
    if (e.z != kAbsent)
        apply_order(w, e.z);
    if (!apply_state(w, e.state))
        return nullptr;
    if (tag->attributes.count > 0) {
        window_send_message(w, MSG_XML_READ, reinterpret_cast<intptr_t>(tag));
        if (!window_is_live(w))
            return nullptr;
    }
    if (e.width != kAbsent || e.height != kAbsent) {
        window_set_size(w, e.width == kAbsent ? w->rect.width : e.width,
                        e.height == kAbsent ? w->rect.height : e.height, 0);
        if (!window_is_live(w))
            return nullptr;
    }
    if (r.setid_depth > 0) {
        apply_setid(r, w);
        if (!window_is_live(w))
            return nullptr;
    }
    if (r.rename_depth > 0 && !apply_rename(r, w, e.klass.c_str()))
        return nullptr;
    if (e.group >= 0)
        w->group = e.group;
    if (e.has_font) {
        apply_font(r, w, &e.font);
        if (!window_is_live(w))
            return nullptr;
    }
    return w;
}

// Creates the window an element describes under the current window; null
// when that fails or the window dies on the way.
WINDOW* create_window(Reader& r, XML_TAG* tag, const WindowElement& e) {
    WINDOW* current = r.current;
    bool positioned = e.x != kAbsent || e.y != kAbsent;
    int nx = e.x == kAbsent ? 0 : e.x + (r.first_moved ? 0 : r.dx);
    int ny = e.y == kAbsent ? 0 : e.y + (r.first_moved ? 0 : r.dy);
    int nw = e.width == kAbsent ? 0 : e.width;
    int nh = e.height == kAbsent ? 0 : e.height;

    uint32_t id = e.id;
    if (r.copy_mode()) {
        if (WINDOW* scope = id_scope_of(current, r.toolkit_root())) {
            bool any = false;
            uint32_t largest = 0;
            for (WINDOW* c = scope->first; c; c = c->next) {
                if (!any || c->id > largest)
                    largest = c->id;
                any = true;
            }
            if (any && id <= largest)
                id = largest + 1;
        }
    }

    LayoutRect layout = LayoutRect::make(nx, ny, nw, nh, 0);
    WINDOW* parent = current == r.toolkit_root() ? nullptr : current;
    if (current && !window_is_live(current))
        return nullptr;
    const int32_t cut_before = t_report ? t_report->cut : 0;
    const int32_t told_before = cut_before + (t_report ? t_report->renamed : 0);
    WINDOW* w = window_create_v(e.klass.empty() ? nullptr : e.klass.c_str(), e.text, layout, parent, id);
    if (!w)
        return nullptr;
    if (!e.text.empty() && w->text.compare(e.text) != 0)
        r.renamed.insert(w);
    // A name longer than a window's room is cut there (the name the window
    // took may differ: a class keeps its names apart), unless a class with
    // a shorter room of its own told the cut (or the name it made) while
    // making the window.
    const bool told = t_report && t_report->cut + t_report->renamed != told_before;
    if (!told && e.text.length >= w->text.capacity)
        layout_note_cut({e.klass.empty() ? nullptr : e.klass.c_str(), w->text.c_str(), nullptr, "text"},
                        w->text.capacity - 1, e.text.length);
    note_name_cut(r, cut_before, w, e.klass.c_str(), e.text.c_str());
    if (positioned && !r.first_moved)
        r.first_moved = w;
    if (!apply_state(w, e.state))
        return nullptr;
    if (tag->attributes.count > 0) {
        window_send_message(w, MSG_XML_READ, reinterpret_cast<intptr_t>(tag));
        if (!window_is_live(w))
            return nullptr;
    }
    // Through the class's minimum size.
    window_set_size(w, nw, nh, 0);
    if (!window_is_live(w))
        return nullptr;

    if (r.undo && r.copy_depth > 0 && r.copy_inner == 0) {
        dstring now;
        window_get_text(w, &now);
        if (!window_is_live(w))
            return nullptr;
        int n = window_xml_open_path(w->owner, r.undo, r.root);
        r.undo->append_cstr("<DELETE>\n");
        append_address(r.undo, e.klass.c_str(), now.c_str(), w->id);
        r.undo->append_cstr("</DELETE>\n");
        window_xml_close(r.undo, n);
    }

    int32_t group = e.group;
    if (r.copy_mode() && group >= 1 && group <= 255) {
        int32_t& mapped = window_state().group_table[group];
        if (!mapped)
            mapped = window_find_free_group(w);
        group = mapped;
    }
    if (group >= 0)
        w->group = group;
    if (e.has_font) {
        apply_font(r, w, &e.font);
        if (!window_is_live(w))
            return nullptr;
    }
    return w;
}

// With LAYOUT_XML_REPLACE_KIND: the child of the current window that the
// element names by text (and id) when it is of another class with the same
// tag as the element's; else null.
WINDOW* other_kind_of_same_name(const Reader& r, const WindowElement& e) {
    if (!(r.flags & LAYOUT_XML_REPLACE_KIND) || r.copy_mode() || !r.current || e.text.empty() || e.klass.empty())
        return nullptr;
    const WindowClass* k = window_find_class(e.klass.c_str());
    if (!k || !k->flags)
        return nullptr;
    WINDOW* other = window_find_child(r.current, "", e.text.c_str(), e.id);
    if (!other || !other->klass || other->klass == k || other->klass->flags != k->flags)
        return nullptr;
    return other;
}

// Every window below this one.
int windows_below(const WINDOW* w) {
    int n = 0;
    for (const WINDOW* c = w->first; c; c = c->next)
        n += 1 + windows_below(c);
    return n;
}

// Reads one WINDOW element: the window it finds (and updates) or creates, or
// null when it yields nothing.
WINDOW* read_window(Reader& r, XML_TAG* tag) {
    WindowElement e;
    parse_window(tag, &e);
    WINDOW* w = nullptr;
    if (!r.copy_mode() && r.current && (!e.text.empty() || e.id != 0))
        w = window_find_child(r.current, e.klass.c_str(), e.text.c_str(), e.id);
    // A window this read made from another element is not this one's,
    // whatever name it took: both are kept (this one numbered).
    if (w && r.renamed.count(w))
        w = nullptr;
    if (r.delete_depth > 0)
        return w;  // DELETE only finds; what it does not find stays uncreated
    if (w)
        return update_window(r, tag, w, e);
    bool replaced = false;
    WINDOW* before = nullptr;  // the replaced window's sibling below it
    if (WINDOW* other = other_kind_of_same_name(r, e)) {
        before = other->prev;
        // The windows it held go with it: told as content a text dropped
        // (Ctrl+Z brings them back, but nothing else would show they went).
        if (int held = windows_below(other); held > 0) {
            dstring what;
            what.format("%s '%s' and the %d control%s it held, replaced by %s '%s'", other->klass->text.c_str(),
                        other->text.c_str(), held, held == 1 ? "" : "s", e.klass.c_str(), e.text.c_str());
            layout_note_left_out(what.c_str(), nullptr);
        }
        if (r.callback)
            r.callback(other, r.user, 1);
        if (window_is_live(other))
            window_destroy(other);
        replaced = true;
        if (r.current && !window_is_live(r.current))
            return nullptr;
    }
    w = create_window(r, tag, e);
    if (w && replaced && w->owner) {
        if (before && window_is_live(before) && before->owner == w->owner)
            window_insert_after(w, before);
        else if (!before && w->owner->first != w)
            window_insert_before(w, w->owner->first);
    }
    return w;
}

void note_left_out(const char* what, const char* why) {
    LayoutReport* report = t_report;
    if (!report)
        return;
    if (report->left_out++ < LayoutReport::kNamedMax) {
        if (!report->named.empty())
            report->named.append_cstr(", ");
        report->named.append_cstr(what);
    }
    if (report->left_out == 1 && why)
        report->first_why.assign_cstr(why);
}

// A WINDOW element that made no window: its class and text name it, and an
// unknown class says why (a refusal is its maker's to tell).
void note_window_left_out(XML_TAG* tag) {
    if (!t_report)
        return;
    const string* klass = tag->attributes.value("class");
    const string* text = tag->attributes.value("text");
    dstring what;
    what.assign_cstr(klass && !klass->empty() ? klass->c_str() : "WINDOW");
    if (text && !text->empty())
        what.append_format(" '%s'", text->c_str());
    const char* why = klass && !klass->empty() && !window_find_class(klass->c_str()) ? "Unknown Window Type" : nullptr;
    note_left_out(what.c_str(), why);
}

void window_open(Reader& r, XML_TAG* tag) {
    if (r.skip_depth == 0 && !r.lost) {
        WINDOW* w = read_window(r, tag);
        // Its class and text stay on the element (a DELETE that finds
        // nothing leaves nothing out).
        if (!w && r.delete_depth == 0)
            note_window_left_out(tag);
        if (w && r.delete_depth == 0) {
            r.outer[r.outer_count++] = r.current;
            r.current = w;
            if (r.callback)
                r.callback(w, r.user, 0);
        } else {
            if (w) {
                if (r.callback)
                    r.callback(w, r.user, 1);
                window_destroy(w);
            }
            r.skip_depth++;
        }
    } else {
        r.skip_depth++;
    }
    if (r.copy_depth > 0)
        r.copy_inner++;
}

void window_close(Reader& r) {
    if (r.copy_depth > 0 && r.copy_inner > 0)
        r.copy_inner--;
    if (r.skip_depth > 0) {
        r.skip_depth--;
        return;
    }
    if (r.current && r.current == r.first_moved)
        r.first_moved = nullptr;
    if (r.outer_count <= 0)
        return;
    // Back to the window the element was read in (rather than the parent the
    // window has now, which a handler may have changed or destroyed).
    WINDOW* outer = r.outer[--r.outer_count];
    if (outer && !window_is_live(outer)) {
        r.current = nullptr;
        r.lost = true;
    } else {
        r.current = outer;
        r.lost = false;
    }
}

// The reader's events pass on as MSG_XML_CHILD flags unchanged.
static_assert(LAYOUT_XML_OPENED == uint32_t(XML_EVENT_OPEN) && LAYOUT_XML_CLOSED == uint32_t(XML_EVENT_CLOSE),
              "events are flags");

// Any element that is not part of the layout vocabulary: the class data of
// the current window.
void class_element(Reader& r, XML_TAG* tag, int event) {
    bool open = event & LAYOUT_XML_OPENED;
    bool close = event & LAYOUT_XML_CLOSED;
    // copy_inner counts this element from its open to its close.
    if (open && r.copy_depth > 0)
        r.copy_inner++;
    bool direct = r.copy_depth > 0 && r.copy_inner == 1;
    WINDOW* current = r.current;
    if (r.skip_depth == 0 && !r.lost && current && current != r.toolkit_root()) {
        uint32_t flags = uint32_t(event);
        if (direct)
            flags |= LAYOUT_XML_IN_COPY;
        if (r.delete_depth > 0)
            flags |= LAYOUT_XML_IN_DELETE;
        string* scratch = nullptr;
        if (r.undo && direct) {
            r.inverse.clear();
            scratch = &r.inverse;
        }
        intptr_t handled = window_send_message(current, MSG_XML_CHILD, reinterpret_cast<intptr_t>(tag), intptr_t(flags),
                                               reinterpret_cast<intptr_t>(scratch));
        if (handled && scratch && !scratch->empty() && window_is_live(current)) {
            int n = window_xml_open_path(current, r.undo, r.root);
            r.undo->append_cstr("<DELETE>\n");
            r.undo->append(*scratch);
            r.undo->append_cstr("</DELETE>\n");
            window_xml_close(r.undo, n);
        }
    }
    if (close && r.copy_depth > 0 && r.copy_inner > 0)
        r.copy_inner--;
}

void keep_event(Reader& r, XML_TAG* tag, int event) {
    KeptEvent kept{tag, event};
    for (XML_ATTRIBUTE* a = (event & XML_EVENT_OPEN) ? tag->attributes.first : nullptr; a; a = a->next) {
        const char* low = reinterpret_cast<const char*>(a);
        const char* high = a->value.c_str() + a->value.length + 1;
        if (!kept.low || low < kept.low)
            kept.low = low;
        if (!kept.high || high > kept.high)
            kept.high = high;
    }
    r.events->push_back(kept);
}

// Asks for the records of a kept element before the apply reads them: read
// long after they were parsed, they have left the caches, and each attribute
// looked up would otherwise wait on its turn down the list.
void prefetch_kept(const KeptEvent& e) {
    __builtin_prefetch(e.tag);
    constexpr ptrdiff_t kSpanMax = 4096;
    if (!e.low || e.high - e.low > kSpanMax)
        return;
    for (const char* p = e.low; p < e.high; p += 64)
        __builtin_prefetch(p);
}

void on_tag(XML_TAG* tag, void* user, int event) {
    Reader& r = *static_cast<Reader*>(user);
    bool open = event & XML_EVENT_OPEN;
    bool close = event & XML_EVENT_CLOSE;
    bool is_root = name_is(tag, "ZRML");
    // Kept for an apply from them, which deletes each at its close.
    bool keep = r.events != nullptr;
    if (keep)
        keep_event(r, tag, event);

    if (open) {
        r.depth++;
        if (!r.refused && r.depth > LAYOUT_XML_MAX_DEPTH) {
            set_last_error("%s", kTooDeep);
            if (!r.checking)
                debug_print_limited("layout xml: nesting deeper than %d refused\n", LAYOUT_XML_MAX_DEPTH);
            r.refused = true;
            r.too_deep = r.doc->at;
        }
    }
    if (r.refused) {
        if (close) {
            r.depth--;
            if (!is_root && !keep)
                delete tag;
        }
        return;
    }
    if (open && r.track) {
        r.any_element = true;
        if (is_root && r.root_outside < 0)
            r.root_outside = int(r.open.size());
        if (event == XML_EVENT_OPEN)
            r.open.emplace_back(tag->c_str(), size_t(tag->name().length));
    }
    if (event == XML_EVENT_CLOSE && r.track && !r.open.empty())
        r.open.pop_back();

    if (r.checking) {
        // Nothing is applied: WINDOW elements are counted, any other element
        // outside the vocabulary is told to the caller.
        if (name_is(tag, "WINDOW")) {
            if (open)
                r.windows_open++;
            if (close)
                r.windows_open--;
        } else if (!is_root && !name_is(tag, "DELETE") && !name_is(tag, "COPY") && !name_is(tag, "RENAME") &&
                   !name_is(tag, "SETID") && r.check_element) {
            r.check_element(tag, event, r.windows_open);
        }
    } else if (is_root) {
        // Its content is read as if at top level; the element stays.
    } else if (name_is(tag, "DELETE")) {
        if (open)
            r.delete_depth++;
        if (close)
            r.delete_depth--;
    } else if (name_is(tag, "COPY")) {
        if (open) {
            r.copy_depth++;
            tag->attributes.take_int("delta_x", &r.dx, INT32_MIN, INT32_MAX, 0);
            tag->attributes.take_int("delta_y", &r.dy, INT32_MIN, INT32_MAX, 0);
            r.dx = layout_coordinate_held(r.dx);
            r.dy = layout_coordinate_held(r.dy);
        }
        if (close)
            r.copy_depth--;
    } else if (name_is(tag, "RENAME")) {
        if (open) {
            r.rename_depth++;
            r.rename_text.clear();
            tag->attributes.take_string("text", &r.rename_text);
        }
        if (close)
            r.rename_depth--;
    } else if (name_is(tag, "SETID")) {
        if (open) {
            r.setid_depth++;
            tag->attributes.take_uint("id", &r.pending_id, 0, UINT32_MAX, 0);
        }
        if (close)
            r.setid_depth--;
    } else if (name_is(tag, "WINDOW")) {
        if (open)
            window_open(r, tag);
        if (close)
            window_close(r);
    } else {
        class_element(r, tag, event);
    }

    if (close) {
        r.depth--;
        // The tag is gone after this; nothing below may look at it.
        if (!is_root && !keep)
            delete tag;
    }
}

// How far a parse with the reader's walk got through a text: `length` is the
// text's size as held (the reader's text ends at a zero byte before it),
// `need_root` counts the elements open around the first ZRML as closed once
// it is.
void judge_reading(const Reader& r, const XML_DOCUMENT& doc, int parsed, const char* text, size_t length,
                   bool need_root, LayoutTextCheck& out) {
    out.reading = LAYOUT_TEXT_WHOLE;
    out.what.clear();
    out.line = out.column = 0;
    out.closing.clear();
    out.readable = 0;
    size_t end = std::strlen(text);
    if (end > length)
        end = length;
    const char* stop = nullptr;   // where the readable part ends
    const char* shown = nullptr;  // where the user is shown it stopped
    bool left_open = false;       // only elements were left open at the end
    if (r.too_deep) {
        stop = shown = r.too_deep;
        out.what.assign_cstr(kTooDeep);
    } else if (!parsed) {
        stop = shown = doc.at ? doc.at : text + end;
        const char* e = last_error();
        out.what.assign_cstr(e && *e ? e : "XML Parse Error");
    } else if (end < length) {
        // A zero byte ends the reader's text early.
        stop = doc.at ? doc.at : text + end;
        shown = text + end;
        out.what.assign_cstr("A zero byte in the text");
    } else if (doc.at) {
        stop = shown = doc.at;
        out.what.assign_cstr("The text ends inside a tag");
    } else {
        // Elements still open at the end: the text was cut short (those
        // around the ZRML element do not count once it is closed).
        size_t allowed = need_root && r.root_outside >= 0 ? size_t(r.root_outside) : 0;
        if (r.open.size() > allowed) {
            stop = shown = text + end;
            left_open = true;
            out.what.format("The text ends before </%s>", r.open.back().c_str());
        }
    }
    bool found = need_root ? r.root_outside >= 0 : r.any_element;
    if (!found) {
        out.reading = LAYOUT_TEXT_NOTHING;
        // Where the reader stopped says why; how other XML ends does not.
        if (!stop || left_open) {
            shown = nullptr;
            out.what.assign_cstr(end == 0 && length == 0 ? "The text is empty"
                                 : need_root             ? "No ZRML element"
                                                         : "No element");
        }
    } else {
        out.reading = stop ? LAYOUT_TEXT_PART : LAYOUT_TEXT_WHOLE;
    }
    if (shown)
        xml_line_column(text, shown, &out.line, &out.column);
    out.readable = stop ? size_t(stop - text) : end;
    if (out.reading != LAYOUT_TEXT_WHOLE)
        for (size_t i = r.open.size(); i-- > 0;) {
            out.closing.append_cstr("</");
            out.closing.append_cstr(r.open[i].c_str());
            out.closing.append_cstr(">\n");
        }
}

// An apply's hold on the text index: the same-named sibling of each element
// is looked up in it rather than asked of every child (a project page holds
// hundreds).
class TextIndexHold {
public:
    TextIndexHold() { tk_text_index_hold(true); }
    ~TextIndexHold() { tk_text_index_hold(false); }
    TextIndexHold(const TextIndexHold&) = delete;
    TextIndexHold& operator=(const TextIndexHold&) = delete;
};

// Sets a reader up to apply under root (the toolkit root when null); false
// when the root is dead.
bool start_apply(Reader& r, WINDOW* root, LayoutCallback callback, intptr_t user) {
    if (!root)
        root = window_state().root;
    if (!window_is_live(root)) {
        set_last_error("Invalid Arguments");
        return false;
    }
    std::memset(window_state().group_table, 0, sizeof window_state().group_table);
    r.root = root;
    r.current = root;
    r.callback = callback;
    r.user = user;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reader

int32_t layout_coordinate_held(double v) {
    if (!(v == v))
        return 0;
    if (v <= -LAYOUT_XML_COORDINATE_MAX)
        return -LAYOUT_XML_COORDINATE_MAX;
    if (v >= LAYOUT_XML_COORDINATE_MAX)
        return LAYOUT_XML_COORDINATE_MAX;
    return int32_t(v);
}

struct LayoutRead::Elements {
    XML_DOCUMENT doc;
    std::vector<KeptEvent> events;
    int32_t windows = 0;
    ~Elements() { doc.delete_all(); }
};

LayoutRead::LayoutRead() = default;
LayoutRead::~LayoutRead() = default;

int32_t LayoutRead::Windows() const { return held_ ? held_->windows : 0; }

int window_layout_apply(WINDOW* root, const char* text, LayoutCallback callback, intptr_t user, string* undo,
                        uint32_t flags, int dx, int dy) {
    if (!text)
        return 0;
    Reader r;
    if (!start_apply(r, root, callback, user))
        return 0;
    r.undo = undo;
    r.flags = flags;
    r.dx = layout_coordinate_held(dx);
    r.dy = layout_coordinate_held(dy);
    TextIndexHold hold;
    ApplyingReader applying(r);

    XML_DOCUMENT doc;
    doc.strict = 1;
    r.doc = &doc;
    r.track = t_report != nullptr;
    int parsed = doc.parse(text, on_tag, &r);
    if (r.track) {
        // The reader tells how far it read, as a check would have.
        LayoutTextCheck reading;
        judge_reading(r, doc, parsed, text, std::strlen(text), r.root_outside >= 0, reading);
        if (reading.reading != LAYOUT_TEXT_WHOLE && t_report && t_report->stop.empty())
            layout_text_describe(reading, t_report->stop);
    }
    doc.delete_all();
    return 1;
}

int window_layout_apply_read(WINDOW* root, LayoutRead& read, LayoutCallback callback, intptr_t user) {
    std::unique_ptr<LayoutRead::Elements> held = std::move(read.held_);
    Reader r;
    if (!held || !start_apply(r, root, callback, user))
        return 0;
    r.doc = &held->doc;
    TextIndexHold hold;
    ApplyingReader applying(r);
    // The elements in the order the check met them, each deleted at its
    // close as a reading deletes it; the check found the text whole, so
    // there is no place where reading stopped to tell.
    const std::vector<KeptEvent>& events = held->events;
    for (size_t i = 0; i < events.size(); i++) {
        if (i + 2 < events.size())
            prefetch_kept(events[i + 2]);
        on_tag(events[i].tag, &r, events[i].event);
    }
    return 1;
}

void layout_text_check(const char* text, size_t length, bool need_root, LayoutCheckElement element,
                       LayoutTextCheck& out, LayoutRead* keep) {
    if (!text) {
        text = "";
        length = 0;
    }
    Reader r;
    r.checking = true;
    r.check_element = element;
    r.track = true;
    std::unique_ptr<LayoutRead::Elements> held;
    XML_DOCUMENT local;
    XML_DOCUMENT* doc = &local;
    if (keep) {
        keep->held_.reset();
        held = std::make_unique<LayoutRead::Elements>();
        doc = &held->doc;
        r.events = &held->events;
    }
    doc->strict = 1;
    r.doc = doc;
    set_last_error(nullptr);
    int parsed = doc->parse(text, on_tag, &r);
    judge_reading(r, *doc, parsed, text, length, need_root, out);
    if (held && out.reading == LAYOUT_TEXT_WHOLE) {
        for (const KeptEvent& e : held->events)
            if ((e.event & XML_EVENT_OPEN) && name_is(e.tag, "WINDOW"))
                held->windows++;
        keep->held_ = std::move(held);
    }
    local.delete_all();
}

void layout_text_readable_part(const char* text, const LayoutTextCheck& check, string& out) {
    out.clear();
    if (text)
        out.append_n(text, int32_t(check.readable));
    out.append(check.closing);
}

void layout_text_describe(const LayoutTextCheck& check, string& out) {
    out.assign(check.what);
    if (check.line > 0)
        out.append_format(" at line %d, column %d", check.line, check.column);
}

LayoutReport::LayoutReport() : outer_(t_report) { t_report = this; }

LayoutReport::~LayoutReport() { t_report = outer_; }

void layout_note_left_out(const char* what, const char* why) { note_left_out(what ? what : "", why); }

namespace {

void append_value_name(dstring& out, const LayoutValueName& value) {
    if (!out.empty())
        out.append_cstr(", ");
    out.append_cstr(value.element ? value.element : "WINDOW");
    if (value.name)
        out.append_format(" '%s'", value.name);
    if (value.owner)
        out.append_format(" of '%s'", value.owner);
    if (value.attribute)
        out.append_format(" %s", value.attribute);
}

}  // namespace

void layout_note_cut(const LayoutValueName& value, int32_t kept, int32_t read) {
    LayoutReport* report = t_report;
    if (!report || report->cut++ >= LayoutReport::kNamedMax)
        return;
    append_value_name(report->cut_named, value);
    report->cut_named.append_format(" (%d of %d bytes kept)", int(kept), int(read));
}

void layout_note_renamed(const LayoutValueName& value, const char* read) {
    LayoutReport* report = t_report;
    if (!report || report->renamed++ >= LayoutReport::kNamedMax)
        return;
    append_value_name(report->renamed_named, value);
    report->renamed_named.append_format(" (read as '%s')", read ? read : "");
}

void layout_note_made_renamed(const void* item) {
    if (t_reader && item)
        t_reader->renamed.insert(item);
}

bool layout_made_renamed(const void* item) { return t_reader && item && t_reader->renamed.count(item) != 0; }

// ---------------------------------------------------------------------------
// Writer

int window_xml_open(string* out, const char* class_name, const char* text, const WindowRect* rect, uint32_t id,
                    uint32_t flags, int32_t group, const char* class_attributes, ResourceRecord* font, uint32_t mask) {
    if (!out)
        return 0;
    WindowRect none;
    if (!rect)
        rect = &none;
    // Every element of a saved project passes here: written through a sink,
    // numbers without printf.
    TextSink sink(*out);
    sink.append("<WINDOW class=\"");
    sink.append_cstr(class_name ? class_name : "");
    sink.append_char('"');
    if (mask & LAYOUT_XML_TEXT) {
        sink.append(" text=\"");
        sink.append_escaped_cstr(text ? text : "", kEscapeSet);
        sink.append_char('"');
    }
    if (mask & LAYOUT_XML_X)
        sink.append_int_attribute("x", rect->x);
    if (mask & LAYOUT_XML_Y)
        sink.append_int_attribute("y", rect->y);
    if (mask & LAYOUT_XML_WIDTH)
        sink.append_int_attribute("width", rect->width);
    if (mask & LAYOUT_XML_HEIGHT)
        sink.append_int_attribute("height", rect->height);
    if ((mask & LAYOUT_XML_ID) && id)
        sink.append_int_attribute("id", id);
    if (mask & LAYOUT_XML_STATE)
        sink.append_int_attribute("state", int(flags & 0xFF));
    if (mask & LAYOUT_XML_GROUP)
        sink.append_int_attribute("group", uint32_t(group));
    if ((mask & LAYOUT_XML_FONT) && font) {
        sink.append(" font=\"");
        sink.append_cstr(font->name.c_str());
        sink.append_char(',');
        sink.append_int(font->key.size);
        sink.append_char(',');
        sink.append_int(uint32_t(font->key.style));
        sink.append_char('"');
    }
    if ((mask & LAYOUT_XML_CLASS_DATA) && class_attributes && *class_attributes) {
        // Classes append their attributes each after a blank of their own
        // (a derived class after its base); one blank separates them from ours.
        if (*class_attributes != ' ')
            sink.append_char(' ');
        sink.append_cstr(class_attributes);
    }
    if (mask & LAYOUT_XML_SELF_CLOSE)
        sink.append("/>\n");
    else
        sink.append(">\n");
    return 1;
}

namespace {

// The text and class attributes of one element, kept from one element to
// the next: a save writes thousands, each of which would take and give back
// two heap buffers. A write that a class starts from inside its own
// attributes (the scratch is busy then) uses buffers of its own.
struct ElementScratch {
    dstring text;
    dstring attributes;
    bool busy = false;
};

class ScratchUse {
public:
    ScratchUse() {
        thread_local ElementScratch kept;
        if (kept.busy) {
            own_ = std::make_unique<ElementScratch>();
            use_ = own_.get();
        } else {
            use_ = &kept;
            kept.attributes.empty_keeping_buffer();
        }
        use_->busy = true;
    }
    ~ScratchUse() { use_->busy = false; }
    ScratchUse(const ScratchUse&) = delete;
    ScratchUse& operator=(const ScratchUse&) = delete;
    ElementScratch* operator->() const { return use_; }

private:
    std::unique_ptr<ElementScratch> own_;
    ElementScratch* use_ = nullptr;
};

// A window the writer knows to be live, and whether it still is after a
// class's procedure ran: every destroy counts as a change to the child lists,
// so while their count stands the registry need not be asked again (a save
// would ask it several times for every window).
class LiveWindow {
public:
    explicit LiveWindow(WINDOW* w) : w_(w), epoch_(tk_children_epoch()) {}
    bool still() {
        if (tk_children_epoch() == epoch_)
            return true;
        if (!window_is_live(w_))
            return false;
        epoch_ = tk_children_epoch();
        return true;
    }

private:
    WINDOW* w_;
    uint64_t epoch_;
};

// Writes a window that is live now.
int write_element(WINDOW* window, string* out, uint32_t mask, int dx, int dy) {
    LiveWindow live(window);
    {
        ScratchUse scratch;
        window_get_text(window, &scratch->text);
        if (!live.still())
            return 0;
        // Class attributes of any length: a cut here would corrupt the file.
        if (mask & LAYOUT_XML_CLASS_DATA) {
            window_send_message(window, MSG_XML_WRITE,
                                reinterpret_cast<intptr_t>(static_cast<string*>(&scratch->attributes)));
            if (!live.still())
                return 0;
        }
        WindowRect rect = window->rect;
        rect.x += dx;
        rect.y += dy;
        window_xml_open(out, class_name_of(window), scratch->text.c_str(), &rect, window->id, window->flags,
                        window->group, scratch->attributes.c_str(), window->font,
                        mask & ~uint32_t(LAYOUT_XML_SELF_CLOSE));
    }
    if (mask & LAYOUT_XML_CHILDREN) {
        // A child of a live window is live; one that its own write leaves
        // behind alive is too.
        for (WINDOW* c = window->first; c;) {
            // The next sibling's record is read next: fetched meanwhile.
            if (c->next)
                __builtin_prefetch(c->next);
            if (!write_element(c, out, mask, 0, 0) || !live.still())
                return 0;
            c = c->next;
        }
    }
    if (mask & LAYOUT_XML_CLASS_DATA) {
        window_send_message(window, MSG_XML_WRITE_CHILDREN, reinterpret_cast<intptr_t>(out));
        if (!live.still())
            return 0;
    }
    out->append_cstr("</WINDOW>\n");
    return 1;
}

}  // namespace

int window_xml_write(WINDOW* window, string* out, uint32_t mask, int dx, int dy) {
    if (!window_is_live(window) || !out)
        return 0;
    return write_element(window, out, mask, dx, dy);
}

int window_xml_open_path(WINDOW* window, string* out, WINDOW* root) {
    if (!window || !out)
        return 0;
    if (!root)
        root = window_state().root;
    if (!window_is_live(window) || !window_is_live(root) || window == root)
        return 0;
    WINDOW* chain[LAYOUT_XML_MAX_PATH];
    int n = 0;
    for (WINDOW* w = window; w && w != root && n < LAYOUT_XML_MAX_PATH; w = w->owner)
        chain[n++] = w;
    int written = 0;
    for (int i = n - 1; i >= 0; i--) {
        WINDOW* w = chain[i];
        if (!window_is_live(w))
            break;
        if (w->id) {
            window_xml_open(out, class_name_of(w), nullptr, nullptr, w->id, 0, 0, nullptr, nullptr, LAYOUT_XML_ID);
        } else {
            dstring text;
            window_get_text(w, &text);
            if (!window_is_live(w))
                break;
            window_xml_open(out, class_name_of(w), text.c_str(), nullptr, 0, 0, 0, nullptr, nullptr, LAYOUT_XML_TEXT);
        }
        written++;
    }
    return written;
}

void window_xml_close(string* out, int n) {
    if (!out)
        return;
    for (int i = 0; i < n; i++)
        out->append_cstr("</WINDOW>\n");
}
