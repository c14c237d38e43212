#pragma once
// The FRAME "OSC" of the MAPPING dock: how the docks' current variable is
// sent over OSC (target, custom address, trigger mode, scale) and which OSC
// target its object uses. Also the pieces the other docks share with it:
// the variable list, the trigger-mode list, the target lists and the SCRIPT
// frame's expression field.
//
// GUI thread only.

#include <cstdint>

struct WINDOW;
struct ComboItem;
struct OBJECT;
class VARIABLE;

// Rebuilds the panel for a variable (none: empties and disables it).
void refresh_osc_panel(VARIABLE* v);
// 'otar' for an object (none: disabled and empty).
void fill_osc_target_combo(OBJECT* object);
// 'targ' for a variable.
void fill_variable_osc_target_combo(VARIABLE* v);
// The SCRIPT frame's expression field for a variable.
void refresh_expression_panel(VARIABLE* v);

// The variable list of a mapping frame ('parm'): the variables and custom
// MIDI outputs of the current item's object, grouped and in natural order.
void fill_mapping_variable_list(WINDOW* combo);
// The same list for `object` with `current` (a VARIABLE or CUSTOMMIDI) made
// current; no object: emptied and disabled.
void fill_variable_list_for(WINDOW* combo, OBJECT* object, const void* current);
// Makes what a variable list item stands for the dock selection.
void choose_mapping_list_item(ComboItem* item);
// Icon-only trigger-mode items; mode 0 ("never") only `with_never`.
void fill_trigger_mode_combo(WINDOW* combo, bool with_never);
// Makes the mode current and its help text the COMBO's hint (a mode outside
// 0..6 leaves the hint).
void show_trigger_mode(WINDOW* combo, int mode);
// A trigger mode's help text; null outside 0..6.
const char* trigger_mode_help(int mode);

// The target choice every mapping list shares: "none" (-1), `format` for the
// eight targets (0..7), then "Parent (...)" (-2) from `parent`'s effective
// target when `parent` is given and "Project (...)" (-3) from `project`'s
// when given; the item whose key is `setting` becomes current. The label is
// enabled with the COMBO (either may be null).
void fill_target_combo(WINDOW* label, WINDOW* combo, const char* format, OBJECT* parent, OBJECT* project,
                       int32_t OBJECT::*effective, int32_t setting);
