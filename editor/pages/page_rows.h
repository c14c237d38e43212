#pragma once
// The row format of the property pages. Every kind's page is a table of
// rows; one interpreter (editor/property_pages.cpp) builds the controls of a
// table, binds them to the object's attributes or variables and loads their
// values back on every refresh. A row is one value control with an optional
// label before it; rows marked ROW_SAME_LINE share the line of the row
// before them (the grid steps, the button texts, the gesture boundaries).
//
// The tables live beside this header, one file per family of kinds.

#include <cstdint>

#include "runtime/object.h"

// What a row makes and how it binds.
enum PageControl : uint8_t {
    PC_CHECK,        // CHECKBOX `label`: flag bits `mask` of the int attribute `bind` ("send": the
                     // object's send flags)
    PC_INT,          // [STATIC] + EDIT: element `index` of the int attribute, lo..hi ("%d")
    PC_FLOAT,        // [STATIC] + EDIT: element `index` of the float attribute, its range ("%.2f")
    PC_TEXT,         // [STATIC] + EDIT: the text attribute
    PC_COMBO,        // [STATIC] + COMBO of `choices`: element `index` by item key, lo..hi
    PC_KEY_COMBO,    // [STATIC] + COMBO of `choices`: flag bits `mask` set by a non-zero key
    PC_COLOUR,       // [STATIC] + RGBCOLOR: colour element `index` of the attribute, writing `hi`
                     // elements from the first (a row may write fewer than the attribute holds)
    PC_EXPRESSION,   // expression row of the variable `bind` (STATIC id - 1, EDIT id)
    PC_VALUE_CHECK,  // expression row whose label is the CHECKBOX `id` (flag bits 1 of "value"),
                     // the EDIT being `edit_id`
    PC_TRANSPARENT,  // CHECKBOX toggling the window state bit WF_TRANSPARENT
    PC_BITMAP,       // [STATIC] + COMBO of the project images naming the text attribute
    PC_FONT,         // STATIC "Font" + the font-size COMBO (ROW_ALIGN: with the alignment buttons)
    PC_MENU_ITEMS,   // the menu kind's item list: LIST, name EDIT, "-" and "+"
};

enum : uint8_t {
    ROW_SAME_LINE = 0x1,  // on the line of the row before
    ROW_ALIGN = 0x2,      // PC_FONT: with the text-alignment buttons
    ROW_STRETCH = 0x4,    // the value control reaches to 5 pixels from the right edge
    ROW_NO_BOX = 0x8,     // PC_CHECK: the CHECKBOX drawn without its box
};

// The choices of a COMBO: a list of items in the order shown (the COMBO keeps
// this order), or `format` filled with the numbers first..last, or the
// pictograms of the button kind.
struct PageChoice {
    const char* text;
    int32_t key;
};
enum : uint8_t { CHOICES_LIST, CHOICES_FORMAT, CHOICES_BUTTON_SHAPES };
struct PageChoices {
    uint8_t source = CHOICES_LIST;
    const PageChoice* items = nullptr;
    int32_t count = 0;
    const char* format = nullptr;
    int32_t first = 0, last = 0;
};

// A rule applied on every refresh: the row's controls are shown (or enabled)
// exactly while element `index` of the int attribute `attr` is set (non-zero)
// or, with `when_clear`, while it is zero.
enum : uint8_t { RULE_NONE, RULE_SHOW, RULE_ENABLE };
struct PageRule {
    uint8_t action = RULE_NONE;
    const char* attr = nullptr;
    uint8_t index = 0;
    bool when_clear = false;
};

struct PageRow {
    PageControl control = PC_CHECK;
    uint8_t flags = 0;
    const char* label = nullptr;  // STATIC or CHECKBOX text; null: no label
    uint32_t label_id = 0;        // id of a STATIC label
    uint32_t id = 0;              // id of the value control (the CHECKBOX of PC_CHECK)
    const char* bind = nullptr;   // attribute, or variable of the expression rows
    int32_t lo = 0, hi = 0;       // range; PC_CHECK / PC_KEY_COMBO: lo is the mask; PC_COLOUR: hi is the count
    uint8_t index = 0;            // element of a vector attribute
    int16_t x = 0;                // value control x; 0: 76
    int16_t width = 0;            // value control width; 0: the control's default
    int16_t label_width = 0;      // 0: 70 (CHECKBOX 80)
    uint32_t colour = 0;          // EDIT colour (its frame) of expression rows; 0: default
    const char* hint = nullptr;   // set once at build
    const PageChoices* choices = nullptr;
    uint32_t edit_id = 0;        // PC_VALUE_CHECK: the EDIT's id
    const char* only = nullptr;  // build the row only for this kind name
    PageRule rule;
};

struct PageTable {
    const PageRow* rows = nullptr;
    int32_t count = 0;
    int32_t top = 4;  // y of the first row
};

// A kind's two pages; a null table leaves that page empty. `colour_in_use`
// finds the kind's copy of "color" that it draws with: the colour rows show
// a colour being picked there before it is committed.
struct KindPages {
    const char* kind;
    const PageTable* behavior;
    const PageTable* properties;
    AttributeLocator colour_in_use = nullptr;
};

// The four families' tables.
extern const KindPages kSliderPages[];
extern const int kSliderPageCount;
extern const KindPages kCellPages[];
extern const int kCellPageCount;
extern const KindPages kDisplayPages[];
extern const int kDisplayPageCount;
extern const KindPages kSequencePages[];
extern const int kSequencePageCount;

// The four-character id of a control, read big-endian as the toolkit's tags.
constexpr uint32_t page_id(const char* s) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

template <int N>
constexpr PageTable page_table(const PageRow (&rows)[N], int top = 4) {
    return PageTable{rows, N, top};
}

// --- the rows many kinds share ---------------------------------------------------------

// Expression-row colours.
constexpr uint32_t kPhysicsColour = 0x807070;
constexpr uint32_t kValueColour = 0x648064;
constexpr uint32_t kLightColour = 0x808050;
constexpr uint32_t kEnvelopeColour = 0x707080;

constexpr PageRow check_row(const char* label, const char* id, const char* attr, int mask, int width,
                            const char* hint = nullptr) {
    PageRow r;
    r.control = PC_CHECK;
    r.label = label;
    r.id = page_id(id);
    r.bind = attr;
    r.lo = mask;
    r.label_width = int16_t(width);
    r.hint = hint;
    return r;
}

constexpr PageRow int_row(const char* label, const char* label_id, const char* id, const char* attr, int lo, int hi,
                          const char* hint = nullptr) {
    PageRow r;
    r.control = PC_INT;
    r.label = label;
    r.label_id = label_id ? page_id(label_id) : 0;
    r.id = page_id(id);
    r.bind = attr;
    r.lo = lo;
    r.hi = hi;
    r.hint = hint;
    return r;
}

constexpr PageRow text_row(const char* label, const char* label_id, const char* id, const char* attr, int x, int width,
                           const char* hint = nullptr) {
    PageRow r;
    r.control = PC_TEXT;
    r.label = label;
    r.label_id = label_id ? page_id(label_id) : 0;
    r.id = page_id(id);
    r.bind = attr;
    r.x = int16_t(x);
    r.width = int16_t(width);
    r.flags = width ? 0 : ROW_STRETCH;
    r.hint = hint;
    return r;
}

constexpr PageRow combo_row(const char* label, const char* label_id, const char* id, const char* attr, int lo, int hi,
                            const PageChoices* choices, const char* hint = nullptr) {
    PageRow r;
    r.control = PC_COMBO;
    r.flags = ROW_STRETCH;
    r.label = label;
    r.label_id = label_id ? page_id(label_id) : 0;
    r.id = page_id(id);
    r.bind = attr;
    r.lo = lo;
    r.hi = hi;
    r.choices = choices;
    r.hint = hint;
    return r;
}

// A COMBO that sets the flag bits `mask` for a non-zero key.
constexpr PageRow key_combo_row(const char* label, const char* label_id, const char* id, const char* attr, int mask,
                                const PageChoices* choices, const char* hint = nullptr) {
    PageRow r = combo_row(label, label_id, id, attr, 0, 1, choices, hint);
    r.control = PC_KEY_COMBO;
    r.lo = mask;
    return r;
}

// Element `index` of "color", the edit writing the first `count` elements:
// what a device reads from the row's text is exactly those.
constexpr PageRow colour_row(const char* label, const char* label_id, const char* id, int index, int count,
                             const char* hint) {
    PageRow r;
    r.control = PC_COLOUR;
    r.label = label;
    r.label_id = page_id(label_id);
    r.id = page_id(id);
    r.bind = "color";
    r.index = uint8_t(index);
    r.hi = count;
    r.hint = hint;
    return r;
}

constexpr PageRow expression_row(const char* variable, const char* id, uint32_t colour, const char* hint) {
    PageRow r;
    r.control = PC_EXPRESSION;
    r.flags = ROW_STRETCH;
    r.id = page_id(id);
    r.bind = variable;
    r.colour = colour;
    r.hint = hint;
    return r;
}

constexpr PageRow bitmap_row(const char* label, const char* id, const char* attr) {
    PageRow r;
    r.control = PC_BITMAP;
    r.flags = ROW_STRETCH;
    r.label = label;
    r.id = page_id(id);
    r.bind = attr;
    return r;
}

constexpr PageRow font_row(bool align) {
    PageRow r;
    r.control = PC_FONT;
    r.flags = align ? ROW_ALIGN : 0;
    r.label = "Font";
    return r;
}

constexpr PageRow float_row(const char* label, const char* id, const char* attr, int width) {
    PageRow r;
    r.control = PC_FLOAT;
    r.label = label;
    r.id = page_id(id);
    r.bind = attr;
    r.width = int16_t(width);
    return r;
}

constexpr PageRow menu_items_row() {
    PageRow r;
    r.control = PC_MENU_ITEMS;
    r.label = "Items";
    r.id = page_id("list");
    return r;
}

// Adjustments of a row: its label's width, its value control's x, a check
// box without its box.
constexpr PageRow label_width(int width, PageRow r) {
    r.label_width = int16_t(width);
    return r;
}
constexpr PageRow value_at(int x, PageRow r) {
    r.x = int16_t(x);
    return r;
}
constexpr PageRow without_box(PageRow r) {
    r.flags = uint8_t(r.flags | ROW_NO_BOX);
    return r;
}

// A row only built for one kind of a shared table.
constexpr PageRow only_for(const char* kind, PageRow r) {
    r.only = kind;
    return r;
}
constexpr PageRow same_line(int x, int width, PageRow r) {
    r.flags = uint8_t(r.flags | ROW_SAME_LINE);
    r.x = int16_t(x);
    r.width = int16_t(width);
    return r;
}
constexpr PageRow with_rule(uint8_t action, const char* attr, int index, bool when_clear, PageRow r) {
    r.rule = PageRule{action, attr, uint8_t(index), when_clear};
    return r;
}

#define KORVO_HINT_2ND "\x06"
#define KORVO_HINT_1ST "\x02"

constexpr PageRow row_label() { return check_row("Label", "qlab", "label", 1, 60, "Display object name"); }
constexpr PageRow row_numbers(int width, const char* hint) {
    return check_row("Numbers", "qlnb", "label", 2, width, hint);
}
constexpr PageRow row_capture() { return check_row("Capture", "qcap", "capture", 1, 80); }
constexpr PageRow row_transparent() {
    PageRow r;
    r.control = PC_TRANSPARENT;
    r.label = "Transparent";
    r.id = page_id("qtra");
    r.label_width = 100;
    r.hint = "See-through object";
    return r;
}
constexpr PageRow row_colour() { return colour_row("Color", "colo", "rgb0", 0, 1, "Color of the object"); }
constexpr PageRow row_colour_off(const char* label = "Color Off", const char* hint = "Color of the object in Off state",
                                 int count = 2) {
    return colour_row(label, "colo", "rgb0", 0, count, hint);
}
constexpr PageRow row_colour_on(const char* label = "Color On", const char* hint = "Color of the object in On state") {
    return colour_row(label, "coln", "rgb1", 1, 2, hint);
}
constexpr PageRow row_light() {
    return expression_row("light", "ligh", kLightColour, "Brightness of the object " KORVO_HINT_2ND "(-2..2)");
}
constexpr PageRow row_grid_check() { return check_row("grid=", "qgro", "grid", 1, 70, "Divide object in equal steps"); }
constexpr PageRow row_grid_steps(int index, int x, const char* id, const char* hint) {
    PageRow r = int_row(nullptr, nullptr, id, "grid_steps", 1, 33, hint);
    r.index = uint8_t(index);
    return same_line(x, 40, r);
}
constexpr PageRow row_attraction(uint32_t colour = kPhysicsColour) {
    return expression_row("attraction", "qatr", colour, "Attraction force imposed by cursors " KORVO_HINT_2ND "(0..1)");
}
constexpr PageRow row_friction(uint32_t colour = kPhysicsColour) {
    return expression_row("friction", "qfri", colour,
                          "Mass-Spring only : Friction of the environment " KORVO_HINT_2ND "(0..1)");
}
constexpr PageRow row_speed(uint32_t colour = kPhysicsColour) {
    return expression_row("speed", "qspe", colour, "Mass-Spring only : Speed multiplier " KORVO_HINT_2ND "(-5..5)");
}
constexpr PageRow row_value_check(const char* hint) {
    PageRow r;
    r.control = PC_VALUE_CHECK;
    r.flags = ROW_STRETCH;
    r.label = "value=";
    r.id = page_id("qsva");
    r.edit_id = page_id("qval");
    r.bind = "value";
    r.colour = kValueColour;
    r.hint = hint;
    return r;
}
constexpr PageRow row_unit() {
    return label_width(40, text_row("Unit", "unit", "quni", "unit", 76, 50, "Text to be appended to displayed value"));
}
constexpr PageRow row_precision() {
    return int_row("Precision", "prec", "qprc", "precision", 0, 9, "Displayed decimals in value");
}

// The choices several kinds share: physics without and with "Super-Spring",
// styles without and with "Colored Bitmap".
extern const PageChoices kPhysicsChoices;
extern const PageChoices kPhysicsChoices4;
extern const PageChoices kStyleChoices2;
extern const PageChoices kStyleChoices3;
constexpr PageRow row_physics(const PageChoices* choices, int hi) {
    return combo_row("Physics", "qphz", "qphy", "physic", 0, hi, choices);
}
