#pragma once
// Changes that reach the project from outside the editor's own commands.
// Each project text a device sends (other than the answer to Download) that
// changes what a save would write becomes one undoable step: its do text is
// the project after it and its undo text the project before, both as a
// device gets a whole project, so Undo and Redo restore them exactly and
// bring the device along. The runtime tells no text that cannot change the
// project (nothing but requests, such as one for the OSC targets), so the
// project is composed (twice) only for texts that can. A text that only sets
// attributes of windows the project holds (a device's edit of a control) is
// looked at through those windows alone: their elements before and after it
// (attributes, class data and items, as a save writes them) are compared and
// make the step, as the editor's own edit of them would, so that a device
// editing a control costs the size of the control, not of the project.
// Should such a text reach past its windows after all (a class that made or
// dropped windows, a load script that changed another object), nothing
// before it was kept to step back to: the project is marked modified
// without a step. An attribute written by OSC input marks the project
// modified (there is no step for it: a device may stream them).
//
// A project text from the device that could not be read whole (the
// runtime notes it in `link.damaged`) is told once, in a box shown when no
// other is up: refused whole, it changed nothing; applied with parts left
// out, the project is marked modified, since it holds less than the device
// sent.
//
// The runtime calls these through its hooks (installed with the others);
// the plug-in's tick calls outside_device_text_notice. GUI thread only.

#include <cstdint>

struct OBJECT;
struct WINDOW;

void outside_device_text_begin(WINDOW* const* windows, int count, intptr_t user);
void outside_device_text_end(const char* text, int answer, bool within, intptr_t user);
void outside_attribute_written(OBJECT* object, intptr_t user);

// Tests and benches: how many times the whole project was composed to tell
// a device's change, and how many device texts that could change the
// project were told.
int outside_compositions();
int outside_device_texts();
void outside_device_text_notice();
