// The pages of the slider-like kinds: Fader, Knob, MultiSlider and Range.

#include "controls/fader.h"
#include "controls/knob.h"
#include "controls/multislider.h"
#include "controls/range.h"
#include "editor/pages/page_rows.h"

namespace {

constexpr PageChoice kFaderCursor[] = {
    {"Limited", 0}, {"Barycentric", 1}, {"Get Newer", 2}, {"Cap only", 3}, {"Relative", 4},
};
// Fader offers all five modes, while Knob takes the first three of the same array. Inserting an
// entry near the front would therefore change the Knob's list too.
constexpr PageChoices kFaderCursorChoices{CHOICES_LIST, kFaderCursor, 5};
constexpr PageChoices kKnobCursorChoices{CHOICES_LIST, kFaderCursor, 3};
// The order shown is not the key order: "Polar" comes first with key 1. The Knob's "Control" row
// uses mask 1, so the non-zero key sets that bit of "mode".
constexpr PageChoice kKnobControl[] = {{"Polar", 1}, {"Linear", 0}};
constexpr PageChoices kKnobControlChoices{CHOICES_LIST, kKnobControl, 2};
constexpr PageChoice kKnobType[] = {{"Standard", 0}, {"Bipolar", 1}, {"Endless", 2}};
constexpr PageChoices kKnobTypeChoices{CHOICES_LIST, kKnobType, 3};

// The macro is a string literal that the compiler joins to its neighbours, so this stays one
// constant text with the marker byte just before the range.
constexpr const char* kTensionHint = "Physics only : Tension of string " KORVO_HINT_2ND "(0..1)";
constexpr const char* kFaderValueHint = "Numeric expression to be displayed above object";

// `hi` is the largest key in `choices`, which here is the count less one: 4 for the Fader's five
// modes, 2 for the Knob's three. Change both together.
constexpr PageRow row_cursor(const PageChoices* choices, int hi) {
    return combo_row("Cursor Mode", "qcus", "qcur", "cursor", 0, hi, choices);
}
// This binds the same "physic" attribute as `row_physics`, but as a single flag bit instead of a
// key from a list. A table should use one or the other.
constexpr PageRow row_physic_string() { return check_row("Physic", "qph2", "physic", 1, 80, "Emulate string physics"); }

// The grid needs one step field here, element 0 of "grid_steps"; `same_line` puts it beside the
// check box, so it has to come directly after it.
const PageRow kFaderBehavior[] = {
    row_grid_check(),
    row_grid_steps(0, 76, "qgrv", "Number of steps in the grid"),
    row_capture(),
    row_cursor(&kFaderCursorChoices, 4),
    row_physics(&kPhysicsChoices, 2),
    row_attraction(),
    row_friction(),
    row_speed(),
};
const PageRow kFaderProperties[] = {
    row_label(), row_value_check(kFaderValueHint), row_unit(), row_precision(), row_colour(),
};

// Unlike the Fader's table, this one has no capture row, and its cursor list and limit are the
// shorter pair.
const PageRow kKnobBehavior[] = {
    row_grid_check(),
    row_grid_steps(0, 76, "qgrv", "Number of steps in the grid"),
    row_cursor(&kKnobCursorChoices, 2),
    key_combo_row("Control", "rmod", "mode", "mode", 1, &kKnobControlChoices),
    row_physics(&kPhysicsChoices, 2),
    row_attraction(),
    row_friction(),
    row_speed(),
};
// The shared Off and On colour rows are reused under other labels: "Background" shows element 0,
// "Foreground" element 1, and each edit writes both elements.
const PageRow kKnobProperties[] = {
    combo_row("Type", nullptr, "type", "type", 0, 2, &kKnobTypeChoices),
    row_label(),
    row_value_check(kFaderValueHint),
    row_unit(),
    row_precision(),
    row_colour_off("Background", "Background color"),
    row_colour_on("Foreground", "Foreground color"),
};

const PageRow kMultiSliderBehavior[] = {
    row_grid_check(),
    row_grid_steps(0, 76, "qgrv", "Number of steps in the grid"),
    row_capture(),
    row_physic_string(),
    expression_row("tension", "qten", kPhysicsColour, kTensionHint),
    row_friction(),
    expression_row("height", "qhei", kPhysicsColour,
                   "Physics only : Position of equilibrium state " KORVO_HINT_2ND "(0..1)"),
};
// The slider count is limited to 1..64, the range its hint repeats; keep the two in step. The
// colour row writes a single element.
const PageRow kMultiSliderProperties[] = {
    check_row("Horizontal", "hori", "horizontal", 1, 120, "Horizontal left-to-right MultiSlider"),
    check_row("Bipolar", "bipo", "bipolar", 1, 80),
    row_label(),
    int_row("Slider", "nbr ", "qnbr", "nbr", 1, 64, "Sliders in the object " KORVO_HINT_2ND "(1..64)"),
    check_row("Gradient", "grad", "gradient", 1, 80),
    check_row("Multicolor", "mulc", "multicolor", 1, 80),
    row_colour(),
    row_light(),
};

// Physics is a plain flag here, as for MultiSlider, so there are no attraction or speed rows. The
// rows with colour 0 keep the default frame.
const PageRow kRangeBehavior[] = {
    row_grid_check(),
    row_grid_steps(0, 76, "qgrv", "Number of steps in the grid"),
    row_capture(),
    row_physic_string(),
    expression_row("tension", "qten", kPhysicsColour, kTensionHint),
    row_friction(),
    expression_row("min_height", "qhei", kPhysicsColour,
                   "Physics only : Position of minimum equilibrium state " KORVO_HINT_2ND "(0..1)"),
    expression_row("max_height", "qhej", 0,
                   "Physics only : Position of maximum equilibrium state " KORVO_HINT_2ND "(0..1)"),
    expression_row("drag", "drag", 0, "Cursor drags min and max if not null"),
};
const PageRow kRangeProperties[] = {
    check_row("Horizontal", "hori", "horizontal", 1, 120, "Horizontal left-to-right Range"),
    row_label(),
    row_colour(),
    row_light(),
};

// These tables hold addresses of the row arrays above and are in turn pointed to by
// `kSliderPages`, so all of them need static storage.
constexpr PageTable kFaderB = page_table(kFaderBehavior), kFaderP = page_table(kFaderProperties);
constexpr PageTable kKnobB = page_table(kKnobBehavior), kKnobP = page_table(kKnobProperties);
constexpr PageTable kMultiSliderB = page_table(kMultiSliderBehavior),
                    kMultiSliderP = page_table(kMultiSliderProperties);
constexpr PageTable kRangeB = page_table(kRangeBehavior), kRangeP = page_table(kRangeProperties);

}  // namespace

// Each key equals its position, so a prefix of the array is a valid shorter list. Three entries
// stop at "Mass-Spring" and go with an upper limit of 2; four add "Super-Spring" and go with 3.
constexpr PageChoice kPhysics[] = {{"None", 0}, {"Interpolate", 1}, {"Mass-Spring", 2}, {"Super-Spring", 3}};
// These objects are used by other page files, so they stand outside the unnamed namespace. A const
// at namespace scope would be local to its file; the extern declarations in the included header
// give it external linkage.
const PageChoices kPhysicsChoices{CHOICES_LIST, kPhysics, 3};
const PageChoices kPhysicsChoices4{CHOICES_LIST, kPhysics, 4};
// The same prefix scheme applies: two entries end at "Bitmap", and the third adds "Colored Bitmap"
// with key 2.
constexpr PageChoice kStyles[] = {{"Standard", 0}, {"Bitmap", 1}, {"Colored Bitmap", 2}};
const PageChoices kStyleChoices2{CHOICES_LIST, kStyles, 2};
const PageChoices kStyleChoices3{CHOICES_LIST, kStyles, 3};

// Each entry pairs a kind's name with its two tables and the locator for the colour it draws with,
// so a new slider-like kind needs an entry here as well as its tables.
const KindPages kSliderPages[] = {
    {"Fader", &kFaderB, &kFaderP, object_attribute<&FADER::colour_in_use>},
    {"Knob", &kKnobB, &kKnobP, object_attribute<&KNOB::colour_in_use>},
    {"MultiSlider", &kMultiSliderB, &kMultiSliderP, object_attribute<&MULTISLIDER::colour_in_use>},
    {"Range", &kRangeB, &kRangeP, object_attribute<&RANGE::colour_in_use>},
};
const int kSliderPageCount = int(sizeof kSliderPages / sizeof kSliderPages[0]);
