// The row interpreter of the property pages: one pass builds a kind's table
// into controls and bindings, the same walk over the table refreshes them.

#include "editor/property_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controls/custombutton.h"
#include "editor/pages/page_rows.h"
#include "editor/param_binding.h"
#include "editor/property_pane.h"
#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/rgbcolor.h"
#include "toolkit/window.h"

namespace {

// Geometry for rows that leave their own x or width at 0. A default label starts at 6 and is 70
// wide, so it ends at 76, where the value column begins; change these together.
constexpr int kLabelX = 6;
constexpr int kValueX = 76;
constexpr int kRightMargin = 5;
constexpr int kNumberWidth = 40;
// Applies to every PC_INT row whatever its lo and hi, so such a row can only be typed within -99
// to 999.
constexpr int kNumberChars = 3;
constexpr int kStaticWidth = 70;
constexpr int kCheckWidth = 80;

// The families, searched in this order.
struct Family {
    const KindPages* pages;
    // A pointer, because the table's length is defined with the table elsewhere; it is read at
    // each lookup.
    const int* count;
};
const Family kFamilies[] = {
    {kSliderPages, &kSliderPageCount},
    {kCellPages, &kCellPageCount},
    {kDisplayPages, &kDisplayPageCount},
    {kSequencePages, &kSequencePageCount},
};

// A null text becomes "", so a row without a label can pass r.label straight through.
WINDOW* make(const char* cls, const char* text, int x, int y, int w, int h, int flags, WINDOW* parent, uint32_t id) {
    return window_create(cls, text ? text : "", x, y, w, h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, flags, parent, id);
}

int line_height(WINDOW* page) {
    ResourceRecord* font = window_get_font(page);
    int a = font && font->font() ? font_line_height(font->font()) : 0;
    // Without a usable font the page is laid out as if lines were 13 high, which gives rows of 18
    // and a step of 19.
    return a > 0 ? a : 13;
}

// Null for a missing object, class, name or attribute. Callers then skip the binding, so the
// control is still made but stays unbound.
ATTRIBUTE* attribute_of(OBJECT* o, const char* name) {
    ObjectClass* k = o ? o->Class() : nullptr;
    return k && name ? k->attributes.find(name) : nullptr;
}

// The word a flag-bits row edits: an int attribute, or the object's send
// flags (written and read back as the common attribute "send").
uint32_t* bits_of(OBJECT* o, const char* name) {
    // Tested before the attribute table, so "send" gives the object's own flag word even if the
    // kind declares an attribute of that name.
    if (name && std::strcmp(name, "send") == 0)
        return &o->object_flags;
    ATTRIBUTE* a = attribute_of(o, name);
    return a && a->type == ATTR_INT && a->locate ? reinterpret_cast<uint32_t*>(a->Ints(o)) : nullptr;
}

// Returns the start of the attribute's array, not the element at index; callers add the index
// themselves. On failure count is left alone, which is why callers start it at 1.
int32_t* ints_of(OBJECT* o, const char* name, int index, int* count) {
    ATTRIBUTE* a = attribute_of(o, name);
    if (!a || a->type != ATTR_INT || !a->locate || index >= a->count)
        return nullptr;
    *count = a->count;
    return a->Ints(o);
}

const char* kind_of(OBJECT* o) {
    ObjectClass* k = o ? o->Class() : nullptr;
    return k ? k->text.c_str() : "";
}

// Building and refreshing both filter rows through this test, so a refresh looks only for controls
// that the build of the same kind made.
bool row_applies(const PageRow& r, OBJECT* o) { return !r.only || std::strcmp(r.only, kind_of(o)) == 0; }

// --- COMBO choices --------------------------------------------------------------------

// The order the button kind's pictograms are offered in.
constexpr int kShapeOrder[kButtonShapes + 1] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 9,  11, 12, 13,
                                                14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                                                28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41};

void fill_choices(WINDOW* combo, const PageChoices* c) {
    // Sorting is switched off before the first item goes in, so the choices keep the order of the
    // table, format range or shape list.
    combo_set_sort(combo, nullptr);
    if (!c)
        return;
    switch (c->source) {
        case CHOICES_LIST:
            for (int i = 0; i < c->count; i++)
                combo_add_item(combo, c->items[i].text, nullptr, c->items[i].key, 0);
            break;
        case CHOICES_FORMAT:
            // Both ends are included: first 1 and last 4 give four items with keys 1 to 4. The
            // format must take exactly one int, and text beyond 63 characters is cut.
            for (int n = c->first; n <= c->last; n++) {
                char text[64];
                std::snprintf(text, sizeof text, c->format, n);
                combo_add_item(combo, text, nullptr, n, 0);
            }
            break;
        case CHOICES_BUTTON_SHAPES:
            // The key is the shape number, not the position: shape 10 is the item at position 9.
            // Selection goes by key, so the order can change without touching stored values.
            for (int shape : kShapeOrder)
                combo_add_item(combo, "", custombutton_image(shape, false), shape, 0);
            break;
        default: break;
    }
}

// --- building ---------------------------------------------------------------------------

struct Builder {
    WINDOW* page;
    OBJECT* object;
    const KindPages* kind;
    int a;       // line height
    int row_h;   // a + 5
    int y;       // top of the current line
    int next_y;  // top of the next line
};

// An x of 0 means "not given", so a row cannot ask for the page's left edge.
int value_x(const PageRow& r) { return r.x ? r.x : kValueX; }

void make_label(Builder& b, const PageRow& r) {
    if (!r.label)
        return;
    // Labels ignore the row's x, so two labelled rows that share a line would be drawn over each
    // other.
    make("STATIC", r.label, kLabelX, b.y, r.label_width ? r.label_width : kStaticWidth, b.row_h, 0, b.page, r.label_id);
}

void set_hint(WINDOW* w, const char* hint) {
    if (w && hint)
        window_set_hint(w, hint);
}

// The row's label, then its value control of the class at the row's x:
// stretched to the page's right margin, or of the row's (else the default)
// width.
WINDOW* build_value(Builder& b, const PageRow& r, const char* cls, int default_width) {
    make_label(b, r);
    bool stretch = (r.flags & ROW_STRETCH) && !r.width;
    // For a stretched control the width argument carries the distance to keep from the right edge,
    // not a width. A row that gives its own width is not stretched even with ROW_STRETCH set.
    int w = stretch ? kRightMargin : (r.width ? r.width : default_width);
    WINDOW* c = make(cls, "", value_x(r), b.y, w, b.row_h, stretch ? LAYOUT_HSTRETCH : 0, b.page, r.id);
    set_hint(c, r.hint);
    return c;
}

// Makes the controls and ties them to the object's storage but shows no values; refresh_row does
// that afterwards through the bindings. An attribute that is missing or of the wrong type leaves
// its control without a binding.
void build_row(Builder& b, const PageRow& r) {
    OBJECT* o = b.object;
    switch (r.control) {
        case PC_CHECK: {
            // A check box has its text built in and so starts in the label column; its x counts
            // only when it shares a line.
            int x = (r.flags & ROW_SAME_LINE) && r.x ? r.x : kLabelX;
            WINDOW* c = make("CHECKBOX", r.label, x, b.y, r.label_width ? r.label_width : kCheckWidth, b.row_h, 0,
                             b.page, r.id);
            if (r.flags & ROW_NO_BOX)
                checkbox_set_style(c, 0);
            set_hint(c, r.hint);
            // For flag rows lo is the bit mask, not a lower limit: lo 4 ties the box to bit 2 of
            // the word.
            if (uint32_t* bits = bits_of(o, r.bind))
                bind_param_choice(c, r.bind, bits, uint32_t(r.lo), o);
            break;
        }
        case PC_INT: {
            WINDOW* e = build_value(b, r, "EDIT", kNumberWidth);
            edit_set_max_length(e, kNumberChars);
            int count = 1;
            if (int32_t* v = ints_of(o, r.bind, r.index, &count))
                bind_param_int(e, r.bind, v, r.lo, r.hi, o, r.index, count);
            break;
        }
        case PC_FLOAT: {
            WINDOW* e = build_value(b, r, "EDIT", 50);
            ATTRIBUTE* a = attribute_of(o, r.bind);
            // The limits come from the attribute, not from the row's lo and hi as for ints. The
            // index is checked here because attribute_of knows nothing of it.
            if (a && a->type == ATTR_FLOAT && a->locate && r.index < a->count)
                bind_param_float(e, r.bind, a->Floats(o), a->float_min, a->float_max, o, r.index, a->count);
            break;
        }
        case PC_TEXT: {
            WINDOW* e = build_value(b, r, "EDIT", 100);
            ATTRIBUTE* a = attribute_of(o, r.bind);
            if (a && a->type == ATTR_TEXT && a->locate) {
                if (a->max_length > 0)
                    edit_set_max_length(e, a->max_length);
                bind_param_text(e, r.bind, a->Text(o), o);
            }
            break;
        }
        case PC_COMBO:
        case PC_KEY_COMBO: {
            WINDOW* c = build_value(b, r, "COMBO", 100);
            fill_choices(c, r.choices);
            if (r.control == PC_KEY_COMBO) {
                // The choices need the keys 1 and 0: refresh_row selects 1 when the masked bit is
                // set and 0 when it is clear.
                if (uint32_t* bits = bits_of(o, r.bind))
                    bind_param_choice(c, r.bind, bits, uint32_t(r.lo), o);
            } else {
                int count = 1;
                if (int32_t* v = ints_of(o, r.bind, r.index, &count))
                    bind_param_int(c, r.bind, v, r.lo, r.hi, o, r.index, count);
            }
            break;
        }
        case PC_COLOUR: {
            make_label(b, r);
            WINDOW* c = make("RGBCOLOR", "", value_x(r), b.y, b.row_h, b.row_h, 0, b.page, r.id);
            rgbcolor_set_style(c, RGBCOLOR_COMPACT | RGBCOLOR_PALETTE);
            set_hint(c, r.hint);
            int count = 1;
            // ints_of has ensured index < count, so the clamp's lower bound never exceeds its
            // upper one, as std::clamp requires. With index 1 and count 4, a hi of 0 gives 2, 3
            // stays 3 and 9 gives 4.
            if (int32_t* v = ints_of(o, r.bind, r.index, &count))
                bind_param_colour(c, r.bind, v,
                                  b.kind->colour_in_use ? static_cast<int32_t*>(b.kind->colour_in_use(o)) : nullptr,
                                  r.index, std::clamp(int(r.hi), int(r.index) + 1, count), o);
            break;
        }
        case PC_EXPRESSION:
        case PC_VALUE_CHECK: {
            // An object without this variable gets neither label nor edit for the row.
            VARIABLE* v = o->FindVariable(r.bind);
            if (!v)
                break;
            dstring label;
            if (r.label)
                label.assign_cstr(r.label);
            else
                label.format("%s=", r.bind);
            // The checked form ties bit 0 of the "value" attribute to the box; without that
            // attribute the box starts unchecked.
            bool check = r.control == PC_VALUE_CHECK;
            uint32_t* bits = check ? bits_of(o, "value") : nullptr;
            add_expression_row(label.c_str(), b.page, kLabelX, b.y, v, r.id, bits && (*bits & 1), check ? r.edit_id : 0,
                               bits, 1, r.hint);
            // In the checked form r.id is the check box and r.edit_id the edit; in the plain form
            // r.id is the edit itself.
            if (r.colour)
                edit_set_colour(window_get_child(b.page, check ? r.edit_id : r.id), r.colour);
            break;
        }
        case PC_TRANSPARENT: {
            WINDOW* c =
                make("CHECKBOX", r.label, kLabelX, b.y, r.label_width ? r.label_width : 100, b.row_h, 0, b.page, r.id);
            set_hint(c, r.hint);
            // The pointer argument holds the flag itself, not an address, so it must not be
            // dereferenced; refresh_row reads o->flags for this row instead.
            bind_param_custom(c, "state", reinterpret_cast<void*>(uintptr_t(WF_TRANSPARENT)), 0, window_state_toggled,
                              o);
            break;
        }
        case PC_BITMAP: {
            WINDOW* c = build_value(b, r, "COMBO", 100);
            ATTRIBUTE* a = attribute_of(o, r.bind);
            if (a && a->type == ATTR_TEXT && a->locate)
                bind_param_custom(c, r.bind, a->Text(o), 0, attribute_item_chosen, o);
            break;
        }
        case PC_FONT: {
            make_label(b, r);
            // This control may be taller than one line, so the next line is pushed down but never
            // pulled up: with next_y at 39, a bottom of 60 moves the next row to 60, while 30
            // changes nothing.
            int below = add_font_size_combo(b.page, value_x(r), b.y, o, (r.flags & ROW_ALIGN) != 0);
            if (below > b.next_y)
                b.next_y = below;
            break;
        }
        case PC_MENU_ITEMS: {
            make_label(b, r);
            int below = add_menu_item_list(b.page, value_x(r), b.y, o);
            if (below > b.next_y)
                b.next_y = below;
            break;
        }
    }
}

// --- refreshing -------------------------------------------------------------------------

void select_key(WINDOW* combo, intptr_t key) {
    // A value that no item stands for clears the selection, so the combo does not go on showing an
    // earlier value.
    if (ComboItem* item = combo_find_item(combo, key))
        combo_select_item(item);
    else
        combo_select_none(combo);
}

bool rule_holds(OBJECT* o, const PageRule& rule) {
    int count = 1;
    // A missing attribute counts as clear, so a when_clear rule holds for it and a plain rule does
    // not.
    int32_t* v = ints_of(o, rule.attr, rule.index, &count);
    bool set = v && v[rule.index] != 0;
    return rule.when_clear ? !set : set;
}

// The ids of a row's controls (label first).
int row_ids(const PageRow& r, uint32_t* ids) {
    int n = 0;
    if (r.label_id)
        ids[n++] = r.label_id;
    // The label of an expression row has no id field of its own; it is taken to be the edit's id
    // less one, so tables must keep that id free.
    if (r.control == PC_EXPRESSION)
        ids[n++] = r.id - 1;
    ids[n++] = r.id;
    if (r.edit_id)
        ids[n++] = r.edit_id;
    return n;
}

void refresh_row(WINDOW* page, OBJECT* o, const PageRow& r) {
    WINDOW* c = window_get_child(page, r.id);
    // Each case that goes through the binding tests it first, since build_row may have left the
    // control unbound.
    ParamBinding* b = param_binding_of(c);
    switch (r.control) {
        case PC_CHECK:
            if (b && b->value)
                checkbox_set_checked(c, (*static_cast<uint32_t*>(b->value) & b->mask) != 0);
            break;
        case PC_INT:
            if (b && b->value)
                edit_set_number(c, static_cast<int32_t*>(b->value)[b->index]);
            break;
        case PC_FLOAT:
            if (b && b->value) {
                char text[64];
                // Only the shown text is rounded, 1.239 to "1.24"; the object's value stays as it
                // is.
                std::snprintf(text, sizeof text, "%.2f", double(static_cast<float*>(b->value)[b->index]));
                window_set_text_str(c, text);
            }
            break;
        case PC_TEXT:
            if (b && b->value)
                window_set_text(c, *static_cast<string*>(b->value));
            break;
        case PC_COMBO:
            if (b && b->value)
                select_key(c, static_cast<int32_t*>(b->value)[b->index]);
            break;
        case PC_KEY_COMBO:
            if (b && b->value)
                select_key(c, (*static_cast<uint32_t*>(b->value) & b->mask) ? 1 : 0);
            break;
        case PC_COLOUR:
            if (b && b->value)
                rgbcolor_set_colour(c, COLOR(static_cast<int32_t*>(b->value)[b->index]));
            break;
        case PC_EXPRESSION: refresh_expression_edit(c); break;
        case PC_VALUE_CHECK:
            if (uint32_t* bits = bits_of(o, "value"))
                checkbox_set_checked(c, (*bits & 1) != 0);
            refresh_expression_edit(window_get_child(page, r.edit_id));
            break;
        case PC_TRANSPARENT: checkbox_set_checked(c, (o->flags & WF_TRANSPARENT) != 0); break;
        case PC_BITMAP:
            if (b && b->value) {
                // The build leaves this combo empty. Its items are made here, anew on each
                // refresh, with the bound text as it is now.
                combo_clear(c);
                fill_bitmap_combo(o->runtime, static_cast<string*>(b->value)->c_str(), c);
            }
            break;
        case PC_FONT: refresh_font_size_combo(page, o); break;
        case PC_MENU_ITEMS: refresh_menu_item_list(page, o); break;
    }
    update_help_line(c);
    // Rules run on every refresh, so a row follows its ruling attribute only once the page is
    // refreshed after the change.
    if (r.rule.action != RULE_NONE) {
        bool on = rule_holds(o, r.rule);
        // Four is the most row_ids can write: label, expression label, control and edit. A new
        // kind of id needs a larger array.
        uint32_t ids[4];
        int n = row_ids(r, ids);
        for (int i = 0; i < n; i++)
            if (WINDOW* w = window_get_child(page, ids[i]))
                r.rule.action == RULE_SHOW ? window_show(w, on) : window_enable(w, on);
    }
}

}  // namespace

const KindPages* property_pages_of(const char* kind) {
    if (!kind)
        return nullptr;
    // The first match wins, so a kind listed in two families gets the pages of the earlier one.
    // The result points into the tables and is not to be freed.
    for (const Family& f : kFamilies)
        for (int i = 0; i < *f.count; i++)
            if (std::strcmp(f.pages[i].kind, kind) == 0)
                return &f.pages[i];
    return nullptr;
}

// Returns 0 when the page is not live, the window is no object or its kind has no pages, else 1.
// Nonzero build adds controls without removing earlier ones, so use it once on an empty page and
// pass 0 to refresh.
int property_page_build(WINDOW* page, WINDOW* object, const char* host, int build) {
    // The class check must come before the static_cast below, which tests nothing itself.
    if (!window_is_live(page) || !window_is_class(object, TAG_OBJECT))
        return 0;
    OBJECT* o = static_cast<OBJECT*>(object);
    const KindPages* kind = property_pages_of(kind_of(o));
    if (!kind)
        return 0;
    const PageTable* table = host && std::strcmp(host, "Behavior") == 0 ? kind->behavior : kind->properties;
    // The kind is known but has nothing for this host, which still counts as handled.
    if (!table)
        return 1;
    if (build) {
        Builder b{page, o, kind, line_height(page), 0, table->top, table->top};
        b.row_h = b.a + 5;
        for (int i = 0; i < table->count; i++) {
            const PageRow& r = table->rows[i];
            if (!row_applies(r, o))
                continue;
            // With a line height of 13 and top 8, lines start at 8, 27 and 46. A row that shares a
            // line keeps the current y, so if the row before it is filtered out by kind, it lands
            // on the line above.
            if (!(r.flags & ROW_SAME_LINE)) {
                b.y = b.next_y;
                b.next_y = b.y + b.a + 6;
            }
            build_row(b, r);
        }
    }
    // Runs after a build too, since the new controls hold no values and no rule has been applied
    // yet.
    for (int i = 0; i < table->count; i++)
        if (row_applies(table->rows[i], o))
            refresh_row(page, o, table->rows[i]);
    return 1;
}
