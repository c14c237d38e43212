/*
 * Builds the panel above the property pages that shows the selection's kind, name, position and
 * size, and turns edits and clicks there into operations on the selection. build_info_panel
 * creates the child windows, update_selection_status fills them from the document, and
 * properties_proc routes their notifications back. The three meet only through four-character
 * child ids. The panel keeps no state of its own: the selection and the host window are read from
 * the document at each update.
 */
#include "editor/info_panel.h"

#include <cstdlib>
#include <cstring>

#include "controls/container.h"
#include "editor/document.h"
#include "editor/editor_object.h"
#include "editor/node.h"
#include "editor/property_pane.h"
#include "platform/resource/resource.h"
#include "platform/shell/keycode.h"
#include "runtime/object.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/window.h"

namespace {

constexpr uint32_t kCentred = 0xF0;  // both ways
// Rows of 18 pixels, 4 apart, from below the kind's line; the closing line
// sits 2 below the last row, so the pages never cover a field.
constexpr int kNameY = 26, kRowHeight = 18, kRow = 22, kPagesGap = 3;
// Across: each of the two columns is a label, a 4-digit field and two
// buttons, so that the panel holds in the width the main window gives its
// dock (183) rather than running under the dock's edge.
constexpr int kColumn = 87, kLabelWidth = 14, kFieldWidth = 32, kButton = 18;
// Comes to 5 + 87 + 14 + 32 + 2 + 36 + 4 = 180, three less than the dock's 183. Widening a field
// or button uses up that slack.
constexpr int kPanelWidth = 5 + kColumn + kLabelWidth + kFieldWidth + 2 + 2 * kButton + 4;
constexpr int kShortHeight = kNameY + kRowHeight + 3;
// The name row plus two number rows: 26 + 44 + 18 + 3 = 91, against 47 for the short form.
constexpr int kFullHeight = kNameY + 2 * kRow + kRowHeight + 3;

// One button of the number rows. Its id both tags the child window and, for the align buttons, is
// the operation passed to align_selection.
struct PanelButton {
    const char* id;
    const char* image;
    const char* hint;
    int column, row;  // column 0 beside X/Y, 1 beside W/H; row 0 X/W, 1 Y/H
    // Place in the pair to the right of the field: 0 touches the gap, 1 is one button width
    // further.
    int slot;
};

constexpr PanelButton kButtons[] = {
    {"alil", "align_left", "Align to Left", 0, 0, 0},
    {"alir", "align_right", "Align to Right", 0, 0, 1},
    {"alit", "align_top", "Align to Top", 0, 1, 0},
    {"alib", "align_bottom", "Align to Bottom", 0, 1, 1},
    {"aliw", "align_width", "Make Same Width", 1, 0, 0},
    {"disx", "distribute_horizontal", "Distribute Horizontally", 1, 0, 1},
    {"alih", "align_height", "Make Same Height", 1, 1, 0},
    {"disy", "distribute_vertical", "Distribute Vertically", 1, 1, 1},
};

// Packs the first four characters, the first one highest: "alil" gives 0x616C696C. Exactly four
// bytes are read, so shorter ids are padded with blanks, as in "x   ". The uint8_t casts keep a
// negative char from spreading its sign over the other bytes.
uint32_t tag_of(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

WINDOW* make(const char* cls, const char* text, int x, int y, int w, int h, int flags, WINDOW* parent, uint32_t id) {
    return window_create(cls, text, x, y, w, h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, flags, parent, id);
}

// False for null, so with nothing selected the full form is built.
bool handled_as_container(EditorNode* n) { return n && (n->container || n->window == editor_document().root); }

void image_button(WINDOW* parent, const char* id, const char* image, const char* hint, int x, int y, int size) {
    WINDOW* b = make("BUTTON", "", x, y, size, size == kButton ? kRowHeight : size, 0, parent, tag_of(id));
    if (!b)
        return;
    button_set_style(b, BUTTON_NO_FILL);
    dstring name;
    name.format("editor/%s", image);
    ResourceRecord* r = resource_get_bitmap(name.c_str());
    if (r && r->bitmap()) {
        button_set_images(b, r, nullptr, nullptr, nullptr);
        resource_release(r);
    } else {
        // A record can come without a bitmap; its reference is still given back before the name
        // stands in for the picture.
        if (r)
            resource_release(r);
        window_set_text_str(b, image);  // the art is not there yet
    }
    window_set_hint(b, hint);
}

int build(WINDOW* host, EditorNode* current) {
    // The form is fixed here. Updating creates no windows, so going from a container to a control
    // needs a new build before the number rows appear.
    bool short_form = handled_as_container(current);
    if (WINDOW* type = make("STATIC", "", 5, 2, kPanelWidth - 34, 20, 0, host, tag_of("type"))) {
        window_set_align(type, kCentred);
        if (ResourceRecord* font = resource_get_font(nullptr, 11, 1)) {
            window_set_font(type, font);
            resource_release(font);
        }
    }
    image_button(host, "grou", "group", "Group Selection", kPanelWidth - 24, 2, 20);
    make("STATIC", "", 5, 23, 5, 1, LAYOUT_HSTRETCH, host, 0);
    make("STATIC", "Name:", 5, kNameY, 40, kRowHeight, 0, host, 0);
    make("EDIT", "", 50, kNameY, 5, kRowHeight, LAYOUT_HSTRETCH, host, tag_of("text"));
    if (!short_form) {
        const char* labels[2][2] = {{"X:", "W:"}, {"Y:", "H:"}};
        const char* fields[2][2] = {{"x   ", "widt"}, {"y   ", "heig"}};
        for (int row = 0; row < 2; row++)
            for (int column = 0; column < 2; column++) {
                // For column 1, row 1 this is x = 92, y = 70: the field starts at 106, the buttons
                // at 140 and 158, and the last ends at 176, inside the 180 of the panel.
                int x = 5 + column * kColumn, y = kNameY + kRow * (row + 1);
                make("STATIC", labels[row][column], x, y, kLabelWidth, kRowHeight, 0, host, 0);
                if (WINDOW* e = make("EDIT", "", x + kLabelWidth, y, kFieldWidth, kRowHeight, 0, host,
                                     tag_of(fields[row][column])))
                    edit_set_max_length(e, 4);
            }
        for (const PanelButton& b : kButtons)
            image_button(host, b.id, b.image, b.hint,
                         5 + b.column * kColumn + kLabelWidth + kFieldWidth + 2 + b.slot * kButton,
                         kNameY + kRow * (b.row + 1), kButton);
    }
    int height = short_form ? kShortHeight : kFullHeight;
    make("STATIC", "", 5, height - 1, 5, 1, LAYOUT_HSTRETCH, host, 0);
    return height;
}

// The longest name of a window: an interface page's or a Tab's own name, an
// object's name, else the window text every other window is named by.
int name_room(WINDOW* w) {
    if (window_is_class(w, TAG_INTERFACE))
        return decltype(INTERFACE::name)::MaxLength();
    if (window_is_class(w, TAG_TAB))
        return decltype(TAB::name)::MaxLength();
    if (window_is_class(w, TAG_OBJECT))
        return OBJECT::kNameMaxLength;
    return decltype(WINDOW::text)::MaxLength();
}

// A missing child is passed over, which lets the update write the number fields even when the
// short form has none.
void set_field(WINDOW* host, const char* id, const char* text) {
    if (WINDOW* w = window_get_child(host, tag_of(id)))
        window_set_text_str(w, text);
}

void show(WINDOW* host, const char* id, bool on) {
    if (WINDOW* w = window_get_child(host, tag_of(id)))
        window_show(w, on ? 1 : 0);
}

void rename_from_field(WINDOW* host) {
    EditorNode* current = selection_current();
    WINDOW* field = window_get_child(host, tag_of("text"));
    if (!current || !field)
        return;
    dstring text;
    window_get_text(field, &text);
    // An empty name is refused and the current one put back. An unchanged name falls through both
    // tests, so no rename is made.
    if (text.empty())
        window_set_text(field, *window_get_text(current->window));
    else if (text.compare(*window_get_text(current->window)) != 0)
        rename_selection(text.c_str());
}

void number_from_field(WINDOW* host, uint32_t id) {
    WINDOW* field = window_get_child(host, id);
    if (!field)
        return;
    dstring text;
    window_get_text(field, &text);
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // strtol leaves `end` at the first character it could not use, so "12a" is rejected and the
    // fields are refilled from the selection. Empty text needs its own test: `end` would sit on
    // the terminator and the value pass as 0.
    if (text.empty() || !end || *end) {
        update_selection_status();
        return;
    }
    int v = int(value);
    // A typed number goes through the align operation for the same edge or size, with a pointer to
    // the value where the buttons pass null: 40 in the W field becomes "aliw" with 40. Any id but
    // the first three counts as the height, so the caller must filter ids.
    uint32_t type = id == tag_of("x   ")   ? tag_of("alil")
                    : id == tag_of("y   ") ? tag_of("alit")
                    : id == tag_of("widt") ? tag_of("aliw")
                                           : tag_of("alih");
    align_selection(type, &v);
}

}  // namespace

void update_selection_status() {
    EditorDocument& d = editor_document();
    WINDOW* host = d.properties;
    // The kind label serves as the sign that the panel has been built; before that there is
    // nothing to fill.
    if (!window_is_live(host) || !window_get_child(host, tag_of("type")))
        return;
    dstring kind;
    EditorNode* current = selection_current();
    bool group = selection_is_group();
    // The count goes before the kind, so three grouped objects read "Group of 3 Objects". With
    // nothing selected the text stays empty and clears the label.
    if (d.selection_count >= 2)
        kind.format(group ? "Group of %d Objects" : "%d Objects", d.selection_count);
    else if (current && current->kind && !current->kind->display_name.empty())
        kind.assign(current->kind->display_name);
    else if (current && current->kind)
        kind.assign(current->kind->kind_name);
    set_field(host, "type", kind.c_str());
    set_field(host, "text", current ? window_get_text(current->window)->c_str() : "");
    if (current)
        edit_set_max_length(window_get_child(host, tag_of("text")), name_room(current->window));
    // Aligning and grouping take at least two objects, distributing at least three.
    for (const char* id : {"alil", "alir", "alit", "alib", "aliw", "alih", "grou"})
        show(host, id, d.selection_count > 1);
    show(host, "disx", d.selection_count > 2);
    show(host, "disy", d.selection_count > 2);
    if (WINDOW* g = window_get_child(host, tag_of("grou"))) {
        dstring hint;
        hint.format("%s\n\003(%s+G)", group ? "UnGroup Selection" : "Group Selection", key_name(KEY_CONTROL));
        window_set_hint(g, hint.c_str());
        dstring image;
        image.format("editor/%s", group ? "ungroup" : "group");
        // If the picture cannot be found, the button keeps the one it had.
        if (ResourceRecord* r = resource_get_bitmap(image.c_str())) {
            button_set_images(g, r, nullptr, nullptr, nullptr);
            resource_release(r);
        }
    }
    if (current) {
        const WindowRect& r = current->window->rect;
        const struct {
            const char* id;
            int value;
        } fields[4] = {{"x   ", r.x}, {"y   ", r.y}, {"widt", r.width}, {"heig", r.height}};
        for (const auto& f : fields) {
            dstring v;
            v.format("%d", f.value);
            set_field(host, f.id, v.c_str());
        }
        // Set on each update, since the window selected before may have left the fields disabled.
        // A locked window loses only its size fields; X and Y stay as they are.
        for (const char* id : {"widt", "heig"})
            if (WINDOW* w = window_get_child(host, tag_of(id)))
                window_enable(w, current->locked ? 0 : 1);
    }
}

// Returns where the property pages can start, 94 for the full form and 50 for the short one, or 0
// for a dead host. The children must exist before the update, which does nothing without the kind
// label. Nothing here removes the children of an earlier build.
int build_info_panel(WINDOW* host) {
    if (!window_is_live(host))
        return 0;
    int height = build(host, selection_current());
    host->layout.min_width = kPanelWidth;
    host->layout.min_height = height;
    update_selection_status();
    return height + kPagesGap;
}

intptr_t properties_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    // The class's own handling comes first, and a nonzero result from it ends the message here.
    if (intptr_t r = window_call_class_proc(window, message, p1, p2, p3))
        return r;
    switch (message) {
        case MSG_POINTER_DOWN: window_set_focus(window); return 0;
        case MSG_KEYDOWN: return property_host_tab(window, int(p1));
        // p1 carries the id of the child that changed.
        case NOTIFY_OBJECT_CHANGED:
            if (uint32_t(p1) == tag_of("text"))
                rename_from_field(window);
            else if (uint32_t(p1) == tag_of("x   ") || uint32_t(p1) == tag_of("y   ") ||
                     uint32_t(p1) == tag_of("widt") || uint32_t(p1) == tag_of("heig"))
                number_from_field(window, uint32_t(p1));
            return 1;
        case NOTIFY_CLICK: {
            uint32_t id = uint32_t(p1);
            // The distribute ids are also in kButtons, so they must be caught before the table
            // search, which would send them to align_selection. The flag is true for the vertical
            // direction.
            if (id == tag_of("disx") || id == tag_of("disy"))
                distribute_selection(id == tag_of("disy"));
            else if (id == tag_of("grou"))
                group_selection();
            else
                for (const PanelButton& b : kButtons)
                    if (id == tag_of(b.id))
                        align_selection(id, nullptr);
            return 1;
        }
        default: return 0;
    }
}
