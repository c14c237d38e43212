// MENU: the pop-up command list.

#include "toolkit/widgets/menu.h"

#include <cstring>

#include "platform/shell/keycode.h"

namespace {

// Shows a pop-up list of commands in the owner's top-level window and reports the one picked.
// Opening goes through menu_popup, which copies and measures the entries, creates the window,
// fills in its fields and only then takes focus and the pointer. From there menu_proc moves the
// hot entry and ends the menu through choose or window_destroy. Measuring, hit testing and
// painting each walk the entries from the top with the same row heights, so a change to one must
// be made in the others. Calls that can run other windows' handlers are followed by a fresh
// menu_of or window_is_live test.
WindowClass g_menu_class;
WidgetClassRegistration g_registration("MENU", menu_class_init);

// A terminated array longer than this is taken as missing its terminator.
constexpr int kMaxEntries = 4096;

constexpr COLOR kBackground = 0x808080;
constexpr COLOR kHotFill = 0x606060;
constexpr COLOR kLine = 0x404040;
constexpr COLOR kBorder = 0x242C2C;

// Just the exact text "-" counts: "--" or "-x" is an ordinary entry, and so is an entry with null
// text.
bool is_separator(const MenuEntry& e) { return e.text && e.text[0] == '-' && e.text[1] == 0; }

// One block: the entries, then their texts.
MenuEntry* copy_entries(const MenuEntry* entries, int count) {
    // Texts are counted with their terminators: "Cut" and "Paste" need two entries plus 4 + 6
    // bytes. A single block means one mem_free releases everything.
    size_t bytes = size_t(count) * sizeof(MenuEntry);
    for (int i = 0; i < count; i++)
        bytes += std::strlen(entries[i].text ? entries[i].text : "") + 1;
    auto* copy = static_cast<MenuEntry*>(mem_alloc(bytes));
    if (!copy)
        return nullptr;
    char* text = reinterpret_cast<char*>(copy + count);
    for (int i = 0; i < count; i++) {
        const char* source = entries[i].text ? entries[i].text : "";
        size_t n = std::strlen(source) + 1;
        std::memcpy(text, source, n);
        // A null source text becomes an empty string here, so menu_paint can draw the text without
        // a null test.
        copy[i].text = text;
        // The pointer alone is copied, so the image itself must outlive the menu.
        copy[i].image = entries[i].image;
        copy[i].command = entries[i].command;
        text += n;
    }
    return copy;
}

WINDOW* top_level_of(WINDOW* window) {
    WINDOW* w = window;
    while (WINDOW* parent = window_get_parent(w))
        w = parent;
    return w;
}

void choose(MENU* m, MenuEntry* entry) {
    // The entry lies in the menu's own block, which goes with the menu, so the command and the
    // owner are read out before window_destroy. The menu is closed and focus handed back before
    // the owner hears of the command.
    int command = entry->command;
    WINDOW* owner = m->owner;
    window_destroy(m);
    if (!window_is_live(owner))
        return;
    window_set_focus(owner);
    // Moving the focus can run handlers that close the owner, hence the second test before
    // sending.
    if (window_is_live(owner))
        window_send_message(owner, MSG_MENU_COMMAND, command, 0, 0);
}

// The entry must point into m->entries, since the index is a plain pointer difference.
int index_of(MENU* m, MenuEntry* e) { return e ? int(e - m->entries) : -1; }

void set_hot(MENU* m, MenuEntry* e) {
    if (m->hot == e)
        return;
    m->hot = e;
    window_invalidate(m);
}

}  // namespace

MENU::~MENU() {
    mem_free(entries);
    entries = nullptr;
}

WindowClass* menu_class() { return &g_menu_class; }

void menu_class_init() {
    // The class name must stay the one menu_popup hands to window_create.
    window_class_init(&g_menu_class, "MENU", menu_create, menu_destroy, menu_proc, menu_paint);
    window_register_class(&g_menu_class, TAG_MENU);
}

MENU* menu_of(WINDOW* window) { return widget_cast<MENU>(window, &g_menu_class); }
WINDOW* menu_create() { return window_factory_of<MENU>(); }
void menu_destroy(WINDOW* window) { window_plain_destroy(window); }

WINDOW* menu_popup(WINDOW* owner, PointerRecord* pointer, const MenuEntry* entries, int count) {
    if (!entries || count == 0 || !window_is_live(owner))
        return nullptr;
    if (count < 0) {
        // The scan stops at 4096 without reading that element, so the longest terminated array
        // accepted has 4095 entries.
        count = 0;
        while (count < kMaxEntries && (entries[count].text || entries[count].image))
            count++;
        if (count == kMaxEntries)
            return nullptr;
    }
    if (count == 0)
        return nullptr;
    if (!pointer_is_live(pointer))
        pointer = pointer_get_mouse();
    if (!pointer_is_live(pointer))
        return nullptr;

    // No menu window exists yet, so sizes come from widget_font(nullptr); the row height used
    // later is worked out in menu_proc.
    const FONTDATA* font = widget_font(nullptr);
    int line = font_line_height(font);
    int width = 0, height = 0;
    bool any_entry = false;
    for (int i = 0; i < count; i++) {
        if (is_separator(entries[i])) {
            height += MENU_SEPARATOR_HEIGHT;
            continue;
        }
        any_entry = true;
        // With a line height of 13 a row is 20 high, so two commands and a separator make 20 + 7 +
        // 20 = 47.
        height += line + MENU_ITEM_PADDING;
        TextRect r;
        // The extra width matches menu_paint: text starts at 21 beside an image or at 5 without
        // one, and 5 more are left on the right, giving 26 or 10.
        int w = font_text_extent(font, &r, entries[i].text ? entries[i].text : "") + (entries[i].image ? 26 : 10);
        if (w > width)
            width = w;
    }
    if (!any_entry)
        return nullptr;

    WINDOW* top = top_level_of(owner);
    // Turns the pointer position into the top-level window's client coordinates. Pointer x 300,
    // window at 100, client offset 4 and no scroll give 196.
    int x = pointer->x - top->abs_x - top->client.x + top->scroll_x;
    int y = pointer->y - top->abs_y - top->client.y + top->scroll_y;
    // Moves the menu left just far enough for its right edge to meet the client's: x 196 and width
    // 120 in a client 300 wide become x 180. The bottom edge is treated likewise.
    if (x + width > top->client.width)
        x = top->client.width - width;
    if (y + height > top->client.height)
        y = top->client.height - height;

    // Copying before the window is made means a failed allocation leaves no window to undo.
    MenuEntry* copy = copy_entries(entries, count);
    if (!copy)
        return nullptr;
    WINDOW* window = window_create("MENU", "", x, y, width, height, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, top, 0);
    MENU* m = menu_of(window);
    if (!m) {
        mem_free(copy);
        return nullptr;
    }
    // These fields are set after window_create because MSG_CREATE resets several of them. From
    // here the block belongs to the menu and ~MENU frees it; until now a failure had to free it by
    // hand.
    m->entries = copy;
    m->count = count;
    m->owner = owner;
    m->pointer = pointer;
    // Must be read before the capture below, after which the pointer's window would be the menu
    // itself.
    m->held_by = pointer_is_captured(pointer) ? pointer_get_window(pointer) : nullptr;
    window_set_focus(m);
    // The focus change may already have closed the menu, so the window is looked up again before m
    // is used, and once more for the return value.
    if (menu_of(window))
        pointer_capture(pointer, m);
    return menu_of(window) ? window : nullptr;
}

WINDOW* menu_popup(WINDOW* owner, PointerRecord* pointer, const MenuItem* items, int count) {
    if (!items || count == 0)
        return nullptr;
    if (count < 0) {
        count = 0;
        // An empty text ends the array only in this scan; with an explicit count it stays as a
        // blank row.
        while (count < kMaxEntries && items[count].text && items[count].text[0])
            count++;
        if (count == kMaxEntries)
            return nullptr;
    }
    if (count == 0)
        return nullptr;
    // Zeroed memory leaves each image null, as the short form has none.
    auto* entries = static_cast<MenuEntry*>(mem_calloc(size_t(count), sizeof(MenuEntry)));
    if (!entries)
        return nullptr;
    for (int i = 0; i < count; i++) {
        entries[i].text = items[i].text ? items[i].text : "";
        entries[i].command = items[i].command;
    }
    // The count is positive by now, so the temporary array needs no terminator, and it can be
    // freed at once because the menu keeps its own copy.
    WINDOW* menu = menu_popup(owner, pointer, entries, count);
    mem_free(entries);
    return menu;
}

MenuEntry* menu_entry_at(WINDOW* menu, int y) {
    MENU* m = menu_of(menu);
    if (!m || y < 0)
        return nullptr;
    int top = 0;
    for (int i = 0; i < m->count; i++) {
        MenuEntry* e = &m->entries[i];
        // With rows of 20, a command, a separator and a command cover y 0-19, 20-26 and 27-46; y
        // 22 gives null and y 27 the third entry.
        int h = is_separator(*e) ? MENU_SEPARATOR_HEIGHT : m->item_height;
        if (y < top + h)
            return is_separator(*e) ? nullptr : e;
        top += h;
    }
    return nullptr;
}

int menu_get_hot(WINDOW* menu) {
    MENU* m = menu_of(menu);
    return m ? index_of(m, m->hot) : -1;
}

int menu_get_count(WINDOW* menu) {
    MENU* m = menu_of(menu);
    return m ? m->count : 0;
}

intptr_t menu_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    MENU* m = menu_of(window);
    if (!m)
        return 0;
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    // The range test comes first because p1 is a pointer record only for pointer messages; for
    // MSG_KEYDOWN it is a key code. It relies on the pointer message ids lying between these two.
    bool inside =
        (message >= MSG_POINTER_MOVE && message <= MSG_SECONDARY_UP) && (pointer_get_flags(p) & PF_INSIDE) != 0;
    switch (message) {
        case MSG_CREATE:
            m->entries = nullptr;
            m->count = 0;
            m->hot = nullptr;
            m->owner = nullptr;
            m->item_height = font_line_height(widget_font(m)) + MENU_ITEM_PADDING;
            return 1;
        // The pointer is handed back only if this menu still holds it and the earlier holder is
        // neither gone nor being destroyed.
        case MSG_DESTROY:
            // Whatever the menu closes with, the pop-up it was opened from
            // goes on holding the pointer, so that its own outside press
            // still closes it.
            if (pointer_is_live(m->pointer) && pointer_get_window(m->pointer) == m && window_is_live(m->held_by) &&
                !(m->held_by->flags & WF_DESTROYING))
                pointer_capture(m->pointer, m->held_by);
            return 0;
        case MSG_SETFONT: m->item_height = font_line_height(widget_font(m)) + MENU_ITEM_PADDING; return 0;
        case MSG_POINTER_MOVE: set_hot(m, inside ? menu_entry_at(m, int(p3)) : nullptr); return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_DOWN_QUICK:
        case MSG_MIDDLE_DOWN:
        case MSG_SECONDARY_DOWN:
            // A press inside changes nothing; the choice is made on release.
            if (popup_press_outside(m, message, p, int(p2), int(p3)))
                window_destroy(m);
            return 1;
        case MSG_POINTER_UP:
        case MSG_SECONDARY_UP: {
            pointer_release(p);
            // A release on a separator finds no entry and closes the menu too. Neither branch may
            // be followed by a use of m, which may be gone.
            MenuEntry* e = inside ? menu_entry_at(m, int(p3)) : nullptr;
            if (e)
                choose(m, e);
            else
                window_destroy(m);
            return 1;
        }
        case MSG_KEYDOWN: {
            int key = int(p1);
            if (key == KEY_RETURN) {
                if (m->hot)
                    choose(m, m->hot);
                else
                    window_destroy(m);
                return 1;
            }
            if (key == KEY_ESCAPE) {
                window_destroy(m);
                return 1;
            }
            // The range test needs the four arrow key codes to be consecutive. Other keys are left
            // unhandled.
            if (key != KEY_BEGIN && key != KEY_END && (key < KEY_LEFT || key > KEY_DOWN))
                return 0;
            if (m->count <= 0)
                return 0;
            int hot = index_of(m, m->hot);
            // With nothing hot, each of these keys goes to entry 0. Movement stops at the ends:
            // with three entries, Down on index 2 stays at 2.
            int next = 0;
            switch (key) {
                case KEY_BEGIN: next = 0; break;
                case KEY_END: next = hot < 0 ? 0 : m->count - 1; break;
                case KEY_LEFT:
                case KEY_UP: next = hot <= 0 ? 0 : hot - 1; break;
                default: next = hot < 0 ? 0 : (hot + 1 < m->count ? hot + 1 : hot); break;
            }
            set_hot(m, &m->entries[next]);
            return 1;
        }
        default: return 0;
    }
}

void menu_paint(WINDOW* window, int width, int height) {
    MENU* m = menu_of(window);
    if (!m)
        return;
    widget_fill(0, 0, width, height, kBackground);
    const FONTDATA* font = widget_font(m);
    COLOR colour = window_get_text_colour(m);
    int y = 0;
    for (int i = 0; i < m->count; i++) {
        MenuEntry* e = &m->entries[i];
        if (is_separator(*e)) {
            // Row 3 of 7 is the middle, with three rows above and three below.
            widget_fill(5, y + 3, width - 10, 1, kLine);
            y += MENU_SEPARATOR_HEIGHT;
            continue;
        }
        int h = m->item_height;
        if (e == m->hot) {
            // The fill is inset by one pixel to leave room for the four edge lines.
            widget_fill(1, y + 1, width - 2, h - 2, kHotFill);
            widget_fill(0, y, width, 1, kLine);
            widget_fill(0, y + h - 1, width, 1, kLine);
            widget_fill(0, y, 1, h, kLine);
            widget_fill(width - 1, y, 1, h, kLine);
        }
        if (e->image) {
            widget_draw_image(e->image, 3, y + 2, 0x808080);
            font_draw_text_at(21, y + 2, font, colour, e->text);
        } else {
            font_draw_text_at(5, y + 2, font, colour, e->text);
        }
        y += h;
    }
    // The border is drawn last so that it covers the ends of a hot row's outline.
    widget_fill(0, 0, width, 1, kBorder);
    widget_fill(0, 0, 1, height, kBorder);
    widget_fill(width - 1, 0, 1, height, kBorder);
    widget_fill(1, height - 1, width - 2, 1, kBorder);
}
