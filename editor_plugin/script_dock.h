#pragma once
// The FRAME "SCRIPT" docked below the preview: the current variable's
// expression, or the current script's body, trigger and trigger settings.
// Every change becomes one edit command; while the user types, the text is
// compiled to colour it.
//
// GUI thread only.

class SCRIPT;
struct WINDOW;

// Shows the script's controls, or hides them without a script.
void refresh_script_panel(SCRIPT* s);
// The 'targ' list of a script (none: disabled and empty).
void fill_script_midi_target_combo(SCRIPT* s);
// The script engine's token callback while a body is compiled for colour:
// a run at the token's offset in the colour of its kind (`edit` the EDIT).
void script_token_colour(int position, int kind, void* edit);
