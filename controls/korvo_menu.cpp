// KorvoMenu: item parsing, opening and closing, the finger over the items,
// selection on release and the drawing of both states.

#include "controls/korvo_menu.h"

#include <new>

#include "controls/kind_font.h"
#include "foundation/os/threads.h"
#include "foundation/xml.h"
#include "platform/colour.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "runtime/budget.h"
#include "toolkit/layout_xml.h"

// Runs the menu by resizing its own window: a press stores the closed height and opens to that
// height times the item count plus one, and the hit tests divide the extra height by the count
// again. A release publishes the chosen value to the selection variable without touching the
// displayed item; the step reads the variable back and repaints when it names another item, so a
// value set from elsewhere shows the same way. One pointer at a time owns the menu. Attribute
// changes reach the drawing and the variable's flags through NOTIFY_OBJECT_CHANGED, which the XML
// read sends itself.
ObjectClass korvomenu_class;

namespace {

constexpr int kFontSize = 14;
constexpr uint32_t kCentred = 0xF0;
constexpr const char* kDefaultContent = "Option 1";
constexpr const char* kXmlEscapes = "\"\\";

uint32_t now_ms() {
    uint32_t t = time_ms();
    return t ? t : 1;  // 0 means "no quick tap pending"
}

int local_y(KORVOMENU* m, PointerRecord* p) { return pointer_get_y(p) - m->abs_y; }

// float to an index; anything outside the int range is no index.
int32_t index_of(float v) {
    // NaN fails the comparison as well and gives -1. Inside the range the cast cuts toward zero,
    // so 2.9 is item 2 and -0.5 is item 0.
    if (!(v > -2147483520.0f && v < 2147483520.0f))
        return -1;
    return int32_t(v);
}

void set_height(KORVOMENU* m, int height) { window_set_size(m, m->rect.width, height < 1 ? 1 : height, 0); }

void open_menu(KORVOMENU* m, uint32_t open_time) {
    m->open = 1;
    // Must be stored before the resize, since close_menu restores it and the hit tests subtract
    // it. A 20 pixel row with 3 items opens to 80 pixels; with no items the height stays 20.
    m->closed_height = m->rect.height;
    m->open_time = open_time;
    set_height(m, m->closed_height * (m->count + 1));
}

void close_menu(KORVOMENU* m) {
    m->open = 0;
    m->highlight = -1;
    m->open_time = 0;
    set_height(m, m->closed_height);
}

void keep_minimum(KORVOMENU* m) {
    int w = m->rect.width, h = m->rect.height;
    // Resizes only when a side is below 1, so a size message that follows from it finds nothing
    // left to correct.
    if (w < 1 || h < 1)
        window_set_size(m, w < 1 ? 1 : w, h < 1 ? 1 : h, 0);
}

// The two flags exclude each other, so each branch sets one and clears the other. The `scale`
// attribute writes only the field, which is why this runs on every object change.
void apply_scale(KORVOMENU* m) {
    if (m->scale)
        m->selection.flags = (m->selection.flags & ~VARF_UNBOUNDED) | VARF_MIDI_SCALE;
    else
        m->selection.flags = (m->selection.flags | VARF_UNBOUNDED) & ~VARF_MIDI_SCALE;
}

intptr_t press(KORVOMENU* m, int message, PointerRecord* p) {
    if (!kind_pointer_eligible(p))
        return OBJECT::Message(m, message, reinterpret_cast<intptr_t>(p), 0, 0);
    // While the owner is live, a second finger is swallowed. An owner that is no longer live is
    // simply replaced, so a pointer lost without its release cannot block the menu.
    if (m->owner && pointer_is_live(m->owner))
        return 1;
    m->owner = p;
    pointer_capture(p, m);
    pointer_set_user(p, kClaimMark);
    if (m->open) {
        // On a menu that is already open the item lights at once, and clearing open_time ends the
        // quick tap: the first tap opens the menu, a second one in the closed row closes it on
        // release.
        m->highlight = korvomenu_item_at(m, local_y(m, p));
        m->open_time = 0;
    } else {
        open_menu(m, now_ms());
    }
    m->invalidate();
    return 1;
}

void select_at(KORVOMENU* m, int index) {
    float value = float(index);
    // Spreads the indices evenly over 0..1: with 5 items, index 3 gives 0.75. A single item has no
    // span to divide by and gives 1. selected_index reverses this, so change both together.
    if (m->scale)
        value = m->count < 2 ? 1.0f : float(index) / float(m->count - 1);
    kind_publish(m->selection, 0, value);
}

intptr_t release(KORVOMENU* m, int message, PointerRecord* p) {
    if (!p || p != m->owner)
        return OBJECT::Message(m, message, reinterpret_cast<intptr_t>(p), 0, 0);
    m->owner = nullptr;
    if (m->open) {
        // Taken while the window still has its open height; after close_menu it would be 0.
        int list = m->rect.height - m->closed_height;
        int y = local_y(m, p) - m->closed_height;
        // A finger below the window counts as the last pixel of the list and so picks the last
        // item. With no items the list is 0 high, `at` is negative and the division below is not
        // reached.
        int at = y < list - 1 ? y : list - 1;
        if (at > 0 && m->count > 0) {
            select_at(m, int(int64_t(at) * m->count / list));
            // The unsigned difference stays right when the millisecond clock wraps. A menu kept
            // open here keeps its open_time, but the next press clears it.
            close_menu(m);
        } else if (!(m->open_time && now_ms() - m->open_time <= kMenuQuickTapMs)) {
            close_menu(m);
        }
    } else if (m->count > 1) {
        open_menu(m, 0);
    }
    pointer_release(p);
    pointer_set_user(p, 0);
    m->invalidate();
    return 1;
}

void fill(int x, int y, int w, int h, uint32_t colour) {
    if (w > 0 && h > 0 && g_renderer.fill_rect)
        g_renderer.fill_rect(x, y, w, h, colour);
}

void text_in(KORVOMENU* m, const FONTDATA* font, int y, int w, int h, const char* text, uint32_t colour) {
    if (!font || !text || !*text)
        return;
    TextRect r;
    r.y = y;
    r.w = w;
    r.h = h;
    font_draw_text(&r, font, colour, text, int(window_get_flags(m) & WF_ALIGN_MASK));
}

const char* shown_text(KORVOMENU* m) {
    // An index outside the list gives null, which text_in skips: a selection of 7 in a menu of 3
    // leaves the closed row blank.
    return m->shown >= 0 && m->shown < m->count ? m->items[m->shown].c_str() : nullptr;
}

// `items`: the items as script strings.
int access_items(OBJECT* o, ScriptValue* values, int* count, int get) {
    KORVOMENU* m = static_cast<KORVOMENU*>(o);
    if (get) {
        // An empty menu answers 0 rather than an empty list. Otherwise `count` comes in as the
        // room in `values` and goes out as the number written.
        if (m->count <= 0)
            return 0;
        int n = *count < m->count ? *count : m->count;
        for (int i = 0; i < n; i++)
            values[i].SetText(m->items[i].c_str());
        *count = n;
        return 1;
    }
    int n = *count < kMenuMaxItems ? *count : kMenuMaxItems;
    if (n < 0)
        n = 0;
    for (int i = 0; i < n; i++) {
        if (values[i].type == SV_STRING)
            m->items[i].assign_cstr(values[i].Text());
        else
            m->items[i].clear();
    }
    // Slots past the new count keep their old text, so readers must stop at `count`.
    m->count = n;
    m->invalidate();
    return 1;
}

}  // namespace

void korvomenu_parse(KORVOMENU* m) {
    m->count = 0;
    const char* p = m->content.c_str();
    cstring<32> token;  // longer items are cut to its 31 characters
    while (m->count < kMenuMaxItems) {
        p = token.read_token(p, ",");
        if (token.length == 0)
            break;
        m->items[m->count++].assign(token);
        // Past anything after a closing quote, to the next item.
        while (*p && *p != ',')
            p++;
        if (*p != ',')
            break;
        p++;
        while (*p == ' ' || *p == '\t')
            p++;
    }
    // Clears what a longer earlier list left behind.
    for (int i = m->count; i < kMenuMaxItems; i++)
        m->items[i].clear();
}

int korvomenu_item_at(KORVOMENU* m, int y) {
    int hc = m->closed_height, list = m->rect.height - hc;
    // An empty menu opens to its closed row alone: there is no list to divide.
    if (y < hc || list <= 0 || m->count <= 0)
        return -1;
    // Stopping at list - 1 keeps the index below the count. With a closed height of 20 and 3 items
    // the list is 60 high: y 45 gives 3 * 25 / 60 = item 1, and y 200 gives 3 * 59 / 60 = item 2.
    int d = y - hc < list - 1 ? y - hc : list - 1;
    return int(int64_t(m->count) * d / list);
}

KORVOMENU::KORVOMENU() = default;
KORVOMENU::~KORVOMENU() = default;

WINDOW* korvomenu_create() { return kind_new_window<KORVOMENU>(); }

void korvomenu_delete(WINDOW* window) { kind_delete_window(window); }

void korvomenu_class_init() {
    ObjectClass* k = &korvomenu_class;
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 1);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&KORVOMENU::color>, INT32_MIN, INT32_MAX, 1, 0);
    OBJECT::AddCallbackAttribute(k, "items", access_items, 0);
    OBJECT::AddIntAttribute(k, "scale", object_attribute<&KORVOMENU::scale>, 0, 1, 1, 0);
    object_register_class(k, "KorvoMenu", korvomenu_create, korvomenu_delete, korvomenu_message, korvomenu_draw,
                          korvomenu_step);
    k->at_rest = korvomenu_at_rest;
}

intptr_t korvomenu_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    KORVOMENU* m = static_cast<KORVOMENU*>(window);
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_CREATE:
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            m->color = m->colour_in_use = kKindColour;
            m->open = 0;
            m->open_time = 0;
            window_set_align(window, kCentred);
            kind_set_font_size(window, kFontSize);
            window_set_property(window, "color", reinterpret_cast<uintptr_t>(&m->color));
            if (!OBJECT::AddVariable(m, &m->selection, "selection", 1, VARF_PARAM | VARF_UNBOUNDED, SYMS_FLOATS))
                return 0;
            m->selection.FloatsA()[0] = 0.0f;
            m->highlight = -1;
            m->shown = 0;
            m->reserved = 0;
            m->scale = 0;
            m->owner = nullptr;
            m->content.assign_cstr(kDefaultContent);
            // The default text goes through the parser too, so items and count agree with
            // `content` from the start.
            korvomenu_parse(m);
            m->layout.min_width = m->layout.min_height = 1;
            keep_minimum(m);
            return OBJECT::NotifyCreated(window);
        case MSG_DESTROY: m->owner = nullptr; break;
        case MSG_SIZE: keep_minimum(m); return OBJECT::Message(window, message, p1, p2, p3);
        case MSG_SETFONT: return 1;
        case MSG_XML_READ: {
            XML_ATTRIBUTE_LIST* attributes = OBJECT::LoadCommon(window, reinterpret_cast<XML_TAG*>(p1), 1);
            if (!attributes)
                return 0;
            // Equal text is not parsed again, which also leaves items set through the `items`
            // attribute in place.
            if (const string* content = attributes->value("content"); content && content->compare(m->content) != 0) {
                m->content.assign(*content);
                layout_value_kept(m->content, content->length, {"KorvoMenu", m->Name(), nullptr, "content"});
                korvomenu_parse(m);
                m->invalidate();
            }
            window_send_message(window, NOTIFY_OBJECT_CHANGED);
            break;
        }
        case MSG_XML_WRITE: {
            if (!p1)
                return 0;
            string& out = *reinterpret_cast<string*>(p1);
            OBJECT::SaveCommon(m, out);
            out.append_cstr(" content=\"");
            // The list may hold quoted items, and an unescaped quote would end the attribute
            // early.
            out.append_escaped(m->content, kXmlEscapes);
            out.append_cstr("\"");
            return 1;
        }
        case NOTIFY_OBJECT_CHANGED:
            // The drawing reads colour_in_use, so a new `color` shows only after this message.
            m->colour_in_use = m->color;
            keep_minimum(m);
            apply_scale(m);
            return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE: return press(m, message, p);
        case MSG_POINTER_MOVE:
            if (p && p == m->owner && m->open) {
                int y = local_y(m, p);
                m->highlight = korvomenu_item_at(m, y);
                // Once the finger has been in the list, the quick tap is over, and going back to
                // release in the closed row closes the menu.
                if (y > m->closed_height)
                    m->open_time = 0;
                m->invalidate();
            }
            return 1;
        case MSG_POINTER_UP: return release(m, message, p);
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

namespace {

// The item the selection shows.
int32_t selected_index(const KORVOMENU* m) {
    float v = kind_value(m->selection);
    // Adding a half rounds to the nearest item, so a scaled value that is slightly off still finds
    // its own: with 5 items, 0.74 gives 4 * 0.74 + 0.5 = 3.46, item 3. Unscaled values are cut
    // instead.
    return m->scale ? index_of(float(m->count - 1) * v + 0.5f) : index_of(v);
}

}  // namespace

void korvomenu_step(OBJECT* object) {
    KORVOMENU* m = static_cast<KORVOMENU*>(object);
    if (!m->selection.storage)
        return;
    int32_t shown = selected_index(m);
    if (shown != m->shown) {
        m->shown = shown;
        m->invalidate();
    }
}

// The step only shows the item the selection names.
bool korvomenu_at_rest(OBJECT* object) {
    KORVOMENU* m = static_cast<KORVOMENU*>(object);
    // Uses the same test as the step, so rest is reported exactly when the step would change
    // nothing.
    return !m->selection.storage || selected_index(m) == m->shown;
}

void korvomenu_draw(WINDOW* window, int w, int h) {
    KORVOMENU* m = static_cast<KORVOMENU*>(window);
    const uint32_t c = uint32_t(m->colour_in_use);
    const bool opaque = !window_is_transparent(window);
    const FONTDATA* font = kind_font(window);
    if (!m->open) {
        if (opaque)
            fill(0, 0, w, h, color_multiply(c, 0x202020));
        text_in(m, font, 0, w, h, shown_text(m), c);
        return;
    }
    if (m->count <= 0) {
        if (opaque)
            fill(0, 0, w, h, 0);
        return;
    }
    const float row = float(h) / float(m->count + 1);
    const int row_h = int(row + 0.5f);
    if (opaque)
        fill(0, 0, w, row_h, color_multiply(c, 0x202020));
    text_in(m, font, 0, w, row_h, shown_text(m), c);
    for (int k = 0; k < m->count; k++) {
        // Each top is rounded from the exact row height, so errors do not add up. At height 50
        // with 3 items a row is 12.5: the tops are 13, 25 and 38, each row is drawn 13 high, and a
        // later row covers a one pixel overlap.
        int y = int(float(k + 1) * row + 0.5f);
        bool lit = k == m->highlight;
        uint32_t colour = c;
        // Without a background the highlight has to show in the text, so the item colours are
        // dimmed and the lit one less so.
        if (opaque)
            fill(0, y, w, row_h, color_multiply(c, lit ? 0x1A1A1A : 0x101010));
        else
            colour = color_multiply(c, lit ? 0x646464 : 0x505050);
        text_in(m, font, y, w, row_h, m->items[k].c_str(), colour);
    }
}
