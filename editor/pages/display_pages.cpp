// The pages of CustomButton, Text, Monitor, Image, KorvoMenu, Container,
// SurfaceLCD and SignalScope.

#include "controls/container.h"
#include "controls/custombutton.h"
#include "controls/korvo_menu.h"
#include "controls/monitor.h"
#include "controls/signal_scope.h"
#include "controls/surface_lcd.h"
#include "controls/text.h"
#include "editor/pages/page_rows.h"

namespace {

constexpr PageChoice kButtonMode[] = {{"Switch", 0}, {"Pad", 1}};
// The count 2 must follow the array, and the Mode row's upper bound of 1 must follow the highest
// value.
constexpr PageChoices kButtonModeChoices{CHOICES_LIST, kButtonMode, 2};
// No list is given, only the type of choice; the remaining fields keep their defaults. The combo
// that uses it is bounded by kButtonShapes instead of a count written here.
constexpr PageChoices kShapeChoices{CHOICES_BUTTON_SHAPES};
constexpr PageChoice kResize[] = {{"No", 0}, {"Lock Ratio", 1}, {"Free", 2}};
constexpr PageChoices kResizeChoices{CHOICES_LIST, kResize, 3};
// The labels come from the format string, so the list is null and its count 0. The bounds 0 and 7
// are repeated in the Target row of the LCD and must change with it.
constexpr PageChoices kMidiTargets{CHOICES_FORMAT, nullptr, 0, "Midi %d", 0, 7};
constexpr PageChoice kDisplay[] = {{"Main LCD", 0}, {"Timecode", 1}, {"Assignment", 2}};
constexpr PageChoices kDisplayChoices{CHOICES_LIST, kDisplay, 3};

// A decoration COMBO of the button and, on its line, the text shown while
// no decoration is chosen.
constexpr PageRow shape_combo(const char* label, const char* id, int index, const char* hint) {
    // Both combos edit the same "bitmap" attribute; the index set below tells them apart, 0 for
    // the Off state and 1 for the On state.
    PageRow r = combo_row(label, nullptr, id, "bitmap", 0, kButtonShapes, &kShapeChoices, hint);
    // Assigning zero drops every flag combo_row has set, including any that might be added to it
    // later.
    r.flags = 0;
    r.width = 33;
    r.index = uint8_t(index);
    return r;
}
constexpr PageRow shape_text(const char* id, const char* attr, int index, const char* hint) {
    PageRow r = text_row(nullptr, nullptr, id, attr, 113, 0, hint);
    // The flag is added here, not assigned as in shape_combo, so what text_row has set stays.
    r.flags |= ROW_SAME_LINE;
    // The rule looks at the element of "bitmap" that the combo with the same index edits. For the
    // Off text, index 0 ties it to the Style Off combo; a different index would make the text
    // follow the other state's decoration.
    return with_rule(RULE_SHOW, "bitmap", index, true, r);
}

const PageRow kButtonBehavior[] = {
    row_capture(),
    combo_row("Mode", nullptr, "beha", "behavior", 0, 1, &kButtonModeChoices),
};
// Each shape_text must directly follow its shape_combo, because it joins the line of the row
// before it. Keep the pair's indexes equal as well: 0 with 0, then 1 with 1.
const PageRow kButtonProperties[] = {
    check_row("Outline", "outl", "outline", 1, 120, "Display button's outline"),
    shape_combo("Style Off", "stof", 0, "Select button decoration in Off state"),
    shape_text("laof", "label_off", 0, "Set button text in Off state"),
    shape_combo("Style On", "ston", 1, "Select button decoration in On state"),
    shape_text("laon", "label_on", 1, "Set button text in On state"),
    font_row(true),
    // The Off colour alone: the On colour is its own row's edit.
    row_colour_off("Color Off", "Color of the object in Off state", 1),
    row_colour_on(),
    row_light(),
};

// The id is four characters long like the others, so the three spaces after the t are part of it
// and must not be trimmed.
const PageRow kTextProperties[] = {
    row_transparent(), label_width(40, text_row("Text", "t   ", "text", "content", 76, 0, "Set displayed text")),
    font_row(true),    row_colour(),
    row_light(),
};

const PageRow kMonitorProperties[] = {
    row_label(),    row_value_check("Expression to be displayed in the Monitor"),
    row_unit(),     row_precision(),
    font_row(true), row_transparent(),
    row_colour(),
};

// The label width of 80 and the value position of 86 belong together and leave 6 between them; a
// wider label needs the value moved too.
const PageRow kImageProperties[] = {
    bitmap_row("Bitmap", "bitm", "bitmap"),
    value_at(86, label_width(80, combo_row("Resize", "resj", "resi", "resizeable", 0, 2, &kResizeChoices))),
};

const PageRow kMenuProperties[] = {
    check_row("Scale Output", "scal", "scale", 1, 100),
    row_transparent(),
    font_row(true),
    row_colour(),
    menu_items_row(),
};

// Lock passes 0x80, bit 7 of "send", where the other check rows pass 1. The attribute is shared
// with other flags, so this row must keep to its own bit.
const PageRow kContainerProperties[] = {
    // The contents-locked bit of the object's send flags.
    without_box(check_row("Lock", "lock", "send", 0x80, 70, "Hide contained objects in Project Browser")),
    check_row("Show TabBar", "tabb", "tabbar", 1, 100),
    row_transparent(),
    row_colour(),
};

// The two colour rows use separate ids, attributes and index pairs, 0, 1 for the top line and 1, 2
// for the bottom, so each line is coloured on its own.
const PageRow kLcdProperties[] = {
    row_transparent(),
    combo_row("Target", "targ", "lcdt", "target", 0, 7, &kMidiTargets,
              "Midi input to listen for control surface messages"),
    combo_row("Display", "disp", "cdis", "display", 0, 2, &kDisplayChoices),
    font_row(true),
    colour_row("Top", "colo", "rgb0", 0, 1, "Color of the top display line"),
    colour_row("Bottom", "coln", "rgb1", 1, 2, "LCD display only : Color of the bottom display line"),
};

// The ids "qx  " and "qy  " are padded with two spaces to reach four characters.
const PageRow kScopeBehavior[] = {
    expression_row("x", "qx  ", kLightColour, "X coordinate of the displayed point"),
    expression_row("y", "qy  ", kLightColour, "Y coordinate of the displayed point"),
    expression_row("timebase", "qtim", kPhysicsColour, "Portion of recorded signal in seconds"),
};
const PageRow kScopeProperties[] = {
    row_label(),
    check_row("Mode XY", "qmxy", "mode", 1, 90, "Display X and Y expressions as points in 2D area"),
    row_transparent(),
    row_colour(),
};

constexpr PageTable kButtonB = page_table(kButtonBehavior), kButtonP = page_table(kButtonProperties);
constexpr PageTable kTextP = page_table(kTextProperties), kMonitorP = page_table(kMonitorProperties);
constexpr PageTable kImageP = page_table(kImageProperties), kMenuP = page_table(kMenuProperties);
constexpr PageTable kContainerP = page_table(kContainerProperties), kLcdP = page_table(kLcdProperties);
// The Behavior table is the only one here built with a second argument; the others take
// page_table's default.
constexpr PageTable kScopeB = page_table(kScopeBehavior, 10), kScopeP = page_table(kScopeProperties);

}  // namespace

// CustomButton and SignalScope have both tables; the other six kinds have a null Behavior table.
// Image also has null in the last column, as its rows include no colour. The name string is
// separate from the class in the last column, and the two can differ, as they do for SurfaceLCD.
const KindPages kDisplayPages[] = {
    {"CustomButton", &kButtonB, &kButtonP, object_attribute<&CUSTOMBUTTON::colour_in_use>},
    {"Text", nullptr, &kTextP, object_attribute<&TEXT::colour_in_use>},
    {"Monitor", nullptr, &kMonitorP, object_attribute<&MONITOR::colour_in_use>},
    {"Image", nullptr, &kImageP, nullptr},
    {"KorvoMenu", nullptr, &kMenuP, object_attribute<&KORVOMENU::colour_in_use>},
    {"Container", nullptr, &kContainerP, object_attribute<&CONTAINER::colour_in_use>},
    {"SurfaceLCD", nullptr, &kLcdP, object_attribute<&MACKIEDISPLAY::colour_in_use>},
    {"SignalScope", &kScopeB, &kScopeP, object_attribute<&SIGNALSCOPE::colour_in_use>},
};
// Follows the array, eight entries now, so it cannot fall out of step when a kind is added.
const int kDisplayPageCount = int(sizeof kDisplayPages / sizeof kDisplayPages[0]);
