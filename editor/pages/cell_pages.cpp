// The pages of Multiball, RingArea and the cell kinds Pads, Switches and
// Leds.

#include "controls/leds.h"
#include "controls/multiball.h"
#include "controls/pads.h"
#include "controls/ringarea.h"
#include "controls/switches.h"
#include "editor/pages/page_rows.h"

namespace {

// Each number is the value that goes with its label, not a position the code works out. Here the
// two coincide, so a choice put in the middle would need its own new number, or existing layouts
// would show another label.
constexpr PageChoice kBallCursor[] = {
    {"Limited", 0}, {"Barycentric", 1}, {"Get Oldest Ball", 2}, {"Get Closest Ball", 3}};
// The count is written by hand and must equal the array's entries: four here, with values 0 to 3.
// The Cursor Mode row repeats the top value as its upper bound, so a fifth choice means changing
// the array, this 4 and the row's 3 together.
constexpr PageChoices kBallCursorChoices{CHOICES_LIST, kBallCursor, 4};
constexpr PageChoice kPolyphony[] = {{"Limited", 0}, {"Older", 1}, {"Closer", 2}};
// Three entries, so the Polyphony row runs from 0 to 2.
constexpr PageChoices kPolyphonyChoices{CHOICES_LIST, kPolyphony, 3};

// Fixes the colour for the envelope rows, so that Multiball and Pads, which both use them, look
// the same. It is constexpr so that the row arrays can be built at compile time.
constexpr PageRow envelope(const char* variable, const char* id, const char* hint) {
    return expression_row(variable, id, kEnvelopeColour, hint);
}
constexpr PageRow row_attack() { return envelope("attack", "qata", "Attack duration in seconds"); }
constexpr PageRow row_decay() { return envelope("decay", "qdec", "Decay duration in seconds"); }
constexpr PageRow row_sustain() { return envelope("sustain", "qsus", "Sustain level " KORVO_HINT_2ND "(0..1)"); }
constexpr PageRow row_release() { return envelope("release", "qrel", "Release duration in seconds"); }
// Unlike the three durations and the level, this one acts as a condition: any result other than
// zero holds the envelope.
constexpr PageRow row_hold() { return envelope("hold", "qhol", "Hold envelope state if not null"); }

// Bounds of 1 to 16 here and in the Rows row keep a grid from ever being empty and cap it at 16 x
// 16 = 256 cells. Pads, Switches and Leds all take these two rows, so a new limit reaches the
// three kinds at once.
constexpr PageRow row_columns() {
    return int_row("Columns", "cols", "qcol", "column", 1, 16, "Number of columns in the object");
}
constexpr PageRow row_rows() { return int_row("Rows", "rows", "qrow", "row", 1, 16, "Number of rows in the object"); }
// The caller passes the highest value along with the choices, and the two must agree: 2 goes with
// kStyleChoices3 and 1 with kStyleChoices2.
constexpr PageRow row_style(const PageChoices* choices, int hi) {
    return combo_row("Style", nullptr, "styl", "style", 0, hi, choices);
}

// The "ephemere" string is the key that links the check box to the two rules below it, so it must
// be spelled alike in all three rows, whatever the label says. The rules differ in their last
// flag, which is what keeps both combos from showing together. Polyphony must also come straight
// after Cursor Mode, because same_line places it relative to the row before.
const PageRow kMultiballBehavior[] = {
    row_grid_check(),
    row_grid_steps(0, 76, "qgrv", "Number of steps in the X axis of the grid"),
    row_grid_steps(1, 116, "qgrw", "Number of steps in the Y axis of the grid"),
    check_row("Ephemeral", "qeph", "ephemere", 1, 90,
              KORVO_HINT_2ND "On : " KORVO_HINT_1ST "Balls follow the envelope settings\n" KORVO_HINT_2ND
                             "Off : " KORVO_HINT_1ST "Balls live forever"),
    row_capture(),
    // Cursor Mode and Polyphony share their place: "ephemere" picks one.
    with_rule(RULE_SHOW, "ephemere", 0, true,
              combo_row("Cursor Mode", "qcun", "qcum", "cursor", 0, 3, &kBallCursorChoices)),
    with_rule(RULE_SHOW, "ephemere", 0, false,
              same_line(0, 0, combo_row("Polyphony", "qpho", "qphn", "polyphony", 0, 2, &kPolyphonyChoices))),
    row_physics(&kPhysicsChoices, 2),
    row_attraction(),
    row_friction(),
    row_speed(),
    row_attack(),
    row_decay(),
    row_sustain(),
    row_release(),
    row_hold(),
    expression_row("holdX", "qhx_", kLightColour, "Hold X axis position if not null"),
    expression_row("holdY", "qhy_", kLightColour, "Hold Y axis position if not null"),
};
// The Balls bounds appear twice, as the numbers 1 and 10 and in the hint text, so change them
// together.
const PageRow kMultiballProperties[] = {
    row_label(),
    row_numbers(80, "Display ball indices"),
    check_row("Multilabel", "mull", "multilabel", 1, 80),
    check_row("Multicolor", "mulc", "multicolor", 1, 80),
    int_row("Balls", "nbr ", "qnbr", "nbr", 1, 10, "Balls in the object " KORVO_HINT_2ND "(1..10)"),
    row_style(&kStyleChoices3, 2),
    bitmap_row("Bitmap", "bitm", "bitmap"),
    row_colour(),
    font_row(false),
};

// The attractor position is given as two expressions in the range 0 to 1, relative to the object
// and not in pixels.
const PageRow kRingAreaBehavior[] = {
    row_capture(),
    row_attraction(),
    row_friction(),
    row_speed(),
    expression_row("attraction_x", "qatx", kPhysicsColour, "X position of attractors " KORVO_HINT_2ND "(0..1)"),
    expression_row("attraction_y", "qaty", kPhysicsColour, "Y position of attractors " KORVO_HINT_2ND "(0..1)"),
};
// Only two styles exist for this kind, hence the upper bound of 1 where the other kinds here pass
// 2.
const PageRow kRingAreaProperties[] = {
    row_label(),
    row_style(&kStyleChoices2, 1),
    bitmap_row("Bitmap", "bitm", "bitmap"),
    row_colour(),
};

// The envelope rows are the same ones Multiball uses, so editing a hint or an id in those helpers
// changes both kinds.
const PageRow kPadsBehavior[] = {
    row_capture(), row_attack(), row_decay(), row_sustain(), row_release(), row_hold(),
};
const PageRow kSwitchesBehavior[] = {
    row_capture(),
    check_row("Paint", "qpnt", "paint", 1, 70, "Allow contiguous switch activation from cursor move"),
};
// Pads and Switches share their Properties rows; Switches adds Radio.
const PageRow kCellProperties[] = {
    row_label(),
    only_for("Pads", row_numbers(70, "Display pad indices")),
    only_for("Switches", row_numbers(70, "Display switches indices")),
    only_for("Switches", check_row("Radio", "qrad", "radio", 1, 80, "Restrict enable switches count to 1")),
    row_columns(),
    row_rows(),
    check_row("Multilabel", "mull", "multilabel", 1, 80),
    check_row("Multicolor", "mulc", "multicolor", 1, 80),
    row_style(&kStyleChoices3, 2),
    bitmap_row("Bitmap Off", "biof", "bitmap_off"),
    bitmap_row("Bitmap On", "bion", "bitmap_on"),
    row_colour_off(),
    row_colour_on(),
    font_row(false),
    row_light(),
};

// Leds keeps its own table instead of sharing the one for Pads and Switches: it adds the value
// expression, the bar graph and the transparent row, and has no multilabel, numbering or font
// rows.
const PageRow kLedsProperties[] = {
    row_label(),
    expression_row("value", "qsva", kValueColour, "Value to be represented by leds"),
    row_columns(),
    row_rows(),
    check_row("Multicolor", "mulc", "multicolor", 1, 80),
    row_style(&kStyleChoices3, 2),
    bitmap_row("Bitmap Off", "biof", "bitmap_off"),
    bitmap_row("Bitmap On", "bion", "bitmap_on"),
    row_colour_off(),
    row_colour_on(),
    check_row("BarGraph", "qbar", "bargraph", 1, 90, "Display single value by highlighting portion of leds"),
    row_transparent(),
    row_light(),
};

// These tables must have static storage, because the list below keeps their addresses. Only the
// array is passed, so adding a row to one needs no count changed here.
constexpr PageTable kMultiballB = page_table(kMultiballBehavior), kMultiballP = page_table(kMultiballProperties);
constexpr PageTable kRingAreaB = page_table(kRingAreaBehavior), kRingAreaP = page_table(kRingAreaProperties);
constexpr PageTable kPadsB = page_table(kPadsBehavior), kSwitchesB = page_table(kSwitchesBehavior);
constexpr PageTable kCellP = page_table(kCellProperties), kLedsP = page_table(kLedsProperties);

}  // namespace

// The kind name is the key, and for Pads and Switches it must also match the strings given to
// only_for, since both entries point to the same Properties table. Leds has no Behavior rows, so
// its first table is null and a reader of the list must test for that. The last column names the
// member of each control's class that belongs to its colour rows.
const KindPages kCellPages[] = {
    {"Multiball", &kMultiballB, &kMultiballP, object_attribute<&MULTIBALL::colour_in_use>},
    {"RingArea", &kRingAreaB, &kRingAreaP, object_attribute<&RINGAREA::colour_in_use>},
    {"Pads", &kPadsB, &kCellP, object_attribute<&PADS::colour_in_use>},
    {"Switches", &kSwitchesB, &kCellP, object_attribute<&SWITCHES::colour_in_use>},
    {"Leds", nullptr, &kLedsP, object_attribute<&LEDS::colour_in_use>},
};
// Computed from the array, five at present, so a new kind needs only its entry above.
const int kCellPageCount = int(sizeof kCellPages / sizeof kCellPages[0]);
