// The pages of Breakpoint, Gesture, Canvas and the step sequencers
// (StepSwitch and StepNote share their tables, StepNote adding rows).

#include "controls/breakpoint.h"
#include "controls/gesture.h"
#include "controls/step_sequencer.h"
#include "editor/pages/page_rows.h"

namespace {

// The number beside each text is the key the COMBO works with, so the list can be reordered
// without changing what is stored, while a changed key alters the meaning of existing values.
constexpr PageChoice kTouch[] = {{"No touch", 0}, {"Mono-touch", 1}, {"Multi-touch", 2}};
constexpr PageChoices kTouchChoices{CHOICES_LIST, kTouch, 3};
constexpr PageChoice kRedraw[] = {{"Always", 0}, {"On demand", 1}};
constexpr PageChoices kRedrawChoices{CHOICES_LIST, kRedraw, 2};
// A CHOICES_FORMAT source has no item array, hence the null and the 0. The numbers 0 to 7 fill the
// format, giving "Clock 0" to "Clock 7", and must agree with the 0..7 range in `row_clock`.
constexpr PageChoices kClockChoices{CHOICES_FORMAT, nullptr, 0, "Clock %d", 0, 7};
constexpr PageChoices kMidiChoices{CHOICES_FORMAT, nullptr, 0, "MIDI %d", 0, 7};
// Each key is the denominator itself, so "1/16" stands for 16 and the keys skip values such as 5
// and 7.
constexpr PageChoice kDivision[] = {{"1/1", 1},   {"1/2", 2},   {"1/3", 3},   {"1/4", 4},   {"1/6", 6},   {"1/8", 8},
                                    {"1/12", 12}, {"1/16", 16}, {"1/24", 24}, {"1/32", 32}, {"1/48", 48}, {"1/64", 64}};
// The count is written by hand because PageChoices holds a bare pointer. An entry added to the
// array stays out of the COMBO until this number grows, and a count that is too large reads past
// the end.
constexpr PageChoices kDivisionChoices{CHOICES_LIST, kDivision, 12};

constexpr PageRow step_expression(const char* variable, const char* id, const char* hint) {
    return expression_row(variable, id, kValueColour, hint);
}
constexpr PageRow row_clock() { return combo_row("Clock", nullptr, "cloc", "clock", 0, 7, &kClockChoices); }
constexpr PageRow row_steps() { return int_row("Steps", nullptr, "step", "steps", 1, 64); }
// The trailing space in "div " matters: `page_id` packs exactly four characters, giving
// 0x64697620. Without the space the terminator would become the last byte, and the id would be
// 0x64697600.
constexpr PageRow row_division() { return combo_row("Division", nullptr, "div ", "div", 1, 256, &kDivisionChoices); }
// A boundary field: the first of an axis opens its line under the axis's
// label, the second follows on that line (two per line fit a narrow dock).
constexpr PageRow boundary(const char* label, const char* id, int index) {
    // `index` selects the element of "boundaries": 0 and 1 are the X pair, 2 and 3 the Y pair.
    PageRow r = float_row(label, id, "boundaries", 46);
    r.index = uint8_t(index);
    // A null label marks the second field of a pair. The first sits at the default x of 76 and is
    // 46 wide, so it ends at 122, and 126 leaves a gap of 4 pixels.
    if (!label)
        r = same_line(126, 46, r);
    // The field can be edited only while element 0 of "constrained" is non-zero, which is the flag
    // the check box at the top of the Gesture table sets.
    return with_rule(RULE_ENABLE, "constrained", 0, false, r);
}

// The second grid field starts at 116 because the first is 40 wide from 76. The physics list with
// four entries needs the upper limit 3 beside it. The rows given colour 0 take the default frame
// colour.
const PageRow kBreakpointBehavior[] = {
    row_grid_check(),
    row_grid_steps(0, 76, "qgrv", "Number of steps in the X axis of the grid"),
    row_grid_steps(1, 116, "qgrw", "Number of steps in the Y axis of the grid"),
    check_row("Free Form", "free", "free", 1, 140),
    row_physics(&kPhysicsChoices4, 3),
    expression_row("edit", "edit", 0, nullptr),
    row_attraction(),
    row_friction(),
    row_speed(),
    expression_row("rest", "rest", 0, nullptr),
    expression_row("holdX", "holX", 0, nullptr),
    expression_row("holdY", "holY", 0, nullptr),
};
// Both colour rows write two elements; they differ in the one they show, 0 for the background and
// 1 for the first point.
const PageRow kBreakpointProperties[] = {
    row_label(),
    check_row("Live editing", "edit", "editable", 1, 120),
    int_row("Points", "nbr ", "qnbr", "nbr", 1, 64),
    check_row("Coordinates", "coor", "coordinates", 1, 120),
    colour_row("Background", "colo", "rgb0", 0, 2, "Color of the object in Off state"),
    colour_row("First point", "col1", "rgb1", 1, 2, "Color of the object in Off state"),
    row_light(),
};

// Order matters here: a boundary without a label joins the line of the row before it, so each
// maximum must directly follow its minimum.
const PageRow kGestureBehavior[] = {
    check_row("Constrained", "cons", "constrained", 1, 100),
    boundary("X range", "minx", 0),
    boundary(nullptr, "maxx", 1),
    boundary("Y range", "miny", 2),
    boundary(nullptr, "maxy", 3),
    float_row("Acceleration", "acce", "acceleration", 70),
    check_row("Per-axis speed", "axis", "axis", 1, 120),
};
const PageRow kGestureProperties[] = {row_transparent(), row_colour()};

const PageRow kCanvasBehavior[] = {
    row_capture(),
    combo_row("Touch", nullptr, "touc", "touchSupport", 0, 2, &kTouchChoices),
    combo_row("Redraw", nullptr, "redr", "redrawMode", 0, 1, &kRedrawChoices),
};

const PageRow kStepSliderBehavior[] = {
    row_grid_check(),
    row_grid_steps(0, 76, "qgrv", "Number of steps in the grid"),
    row_capture(),
};
const PageRow kStepSliderProperties[] = {
    row_label(),  row_clock(), row_steps(), row_division(), step_expression("ramp", "ramp", "Ramp value for each step"),
    row_colour(),
};

const PageRow kStepGridBehavior[] = {
    row_capture(),
    check_row("Paint", "qpnt", "paint", 1, 70, "Allow contiguous switch activation from cursor move"),
};
// Both kinds are built from this one table, and `only_for` drops the rows of the other kind:
// StepNote gets 15 of the 16 rows, StepSwitch 12. The id "velo" appears twice without a clash,
// since "velocity" is built only for StepNote and "value" only for StepSwitch.
const PageRow kStepGridProperties[] = {
    row_label(),
    only_for("StepNote", combo_row("Target", nullptr, "targ", "target", 0, 7, &kMidiChoices)),
    row_clock(),
    row_steps(),
    int_row("Rows", "rows", "qrow", "row", 1, 32, "Number of rows in the object"),
    row_division(),
    only_for("StepNote", step_expression("pitch", "pitc", "Pitch value for each step")),
    only_for("StepNote", step_expression("velocity", "velo", "Velocity for each step")),
    only_for("StepSwitch", step_expression("value", "velo", "Value for each step")),
    only_for("StepNote", step_expression("channel", "chan", "Channel value for each step")),
    step_expression("length", "leng", "Active length of each step as a ratio of Time Division"),
    step_expression("legato", "lega", "Legato 0/1 value for each step"),
    step_expression("swing", "swin", "Sequence swing from -1 to 1"),
    check_row("Free running parameters", "free", "free_run", 1, 160,
              "If on, parameters phase is not reset on pattern's first step"),
    row_colour_off("Color off"),
    row_colour_on("Color on"),
};

// `page_table` takes the row count from the array's type, so added rows need no other edit. It
// keeps only the array's address, which is why the rows must have static storage.
constexpr PageTable kBreakpointB = page_table(kBreakpointBehavior), kBreakpointP = page_table(kBreakpointProperties);
// The Gesture behavior page starts its first row at y 10 instead of the default 4.
constexpr PageTable kGestureB = page_table(kGestureBehavior, 10), kGestureP = page_table(kGestureProperties);
constexpr PageTable kCanvasB = page_table(kCanvasBehavior);
constexpr PageTable kStepSliderB = page_table(kStepSliderBehavior), kStepSliderP = page_table(kStepSliderProperties);
constexpr PageTable kStepGridB = page_table(kStepGridBehavior), kStepGridP = page_table(kStepGridProperties);

}  // namespace

// The names here must match those given to `only_for`, or a shared table would lose its special
// rows. Canvas has no properties table and no colour row, so it needs no colour locator either.
const KindPages kSequencePages[] = {
    {"Breakpoint", &kBreakpointB, &kBreakpointP, object_attribute<&BREAKPOINT::colour_in_use>},
    {"Gesture", &kGestureB, &kGestureP, object_attribute<&GESTURE::colour_in_use>},
    {"Canvas", &kCanvasB, nullptr, nullptr},
    {"StepSlider", &kStepSliderB, &kStepSliderP, object_attribute<&STEPSEQUENCER::colour_in_use>},
    {"StepSwitch", &kStepGridB, &kStepGridP, object_attribute<&STEPSEQUENCER::colour_in_use>},
    {"StepNote", &kStepGridB, &kStepGridP, object_attribute<&STEPSEQUENCER::colour_in_use>},
};
// The header declares the array without a size, so other files cannot apply sizeof to it and need
// this count.
const int kSequencePageCount = int(sizeof kSequencePages / sizeof kSequencePages[0]);
