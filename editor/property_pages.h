#pragma once
// The property pages of the control kinds: the interpreter that turns a
// kind's row table (editor/pages/page_rows.h) into bound controls on a page
// and loads their values back from the object, and the pieces the rows
// share: expression rows with live compile colouring, the project-image
// COMBOs, the help lines that follow a control's choice, and the custom
// bindings (window state, image names, the menu kind's item list).
//
// The pages hold no state: every refresh reads the object again.
//
// GUI thread only.

#include <cstdint>

#include "foundation/string.h"

struct WINDOW;
struct ParamBinding;
class VARIABLE;
struct KindPages;
class DeviceRuntime;

// Builds (build 1) or refreshes (build 0) the page of `object` for the
// property host named `host` ("Behavior" gives the Behavior page, anything
// else the Properties page). 1 when the object's kind has pages (a kind
// without a page for that host leaves it empty), 0 for another window.
int property_page_build(WINDOW* page, WINDOW* object, const char* host, int build);

// The tables of a kind, or null.
const KindPages* property_pages_of(const char* kind);

// An expression row for the variable: the label (a STATIC with id - 1, or,
// with an edit id, a CHECKBOX `id` bound to the bits `bit` of *value_ref as
// the attribute "value") and the live EDIT bound to the variable's
// expression. Returns the y below the row, or 0 (nothing made) without a
// variable.
int add_expression_row(const char* label, WINDOW* page, int x, int y, VARIABLE* variable, uint32_t id, int checked,
                       uint32_t edit_id, uint32_t* value_ref, uint32_t bit, const char* hint);
// Loads an expression EDIT from its variable: the text and its colour.
void refresh_expression_edit(WINDOW* edit);
// The text colour of an expression compiled in its variable's scope
// (expression_colour: invalid, constant, or 0 for the plain text colour).
uint32_t expression_text_colour(VARIABLE* variable, const char* text);

// One item per project image (key 0); when none is the current name, one
// more: "<name> (not found)" (key -1) or "(empty)" (key -2). That item is
// made current.
void fill_bitmap_combo(DeviceRuntime* runtime, const char* current, WINDOW* combo);

// Sets the control's hint from its id and current choice; other ids and
// choices keep the hint.
void update_help_line(WINDOW* control);

// Custom binding callbacks (ParamCallback).
int expression_row_changed(ParamBinding* binding, WINDOW* page, int message, uint32_t id, intptr_t p2, intptr_t p3,
                           string& do_text, string& undo_text);
int window_state_toggled(ParamBinding* binding, WINDOW* page, int message, uint32_t id, intptr_t p2, intptr_t p3,
                         string& do_text, string& undo_text);
int attribute_item_chosen(ParamBinding* binding, WINDOW* page, int message, uint32_t id, intptr_t p2, intptr_t p3,
                          string& do_text, string& undo_text);
int menu_list_notify(ParamBinding* binding, WINDOW* page, int message, uint32_t id, intptr_t p2, intptr_t p3,
                     string& do_text, string& undo_text);
int menu_item_add(ParamBinding* binding, WINDOW* page, int message, uint32_t id, intptr_t p2, intptr_t p3,
                  string& do_text, string& undo_text);
int menu_item_delete(ParamBinding* binding, WINDOW* page, int message, uint32_t id, intptr_t p2, intptr_t p3,
                     string& do_text, string& undo_text);
int menu_item_rename(ParamBinding* binding, WINDOW* page, int message, uint32_t id, intptr_t p2, intptr_t p3,
                     string& do_text, string& undo_text);

// The menu kind's item list on a page: built under the label at (x, y)
// (returns the y below it) and refilled from the menu.
int add_menu_item_list(WINDOW* page, int x, int y, WINDOW* menu);
void refresh_menu_item_list(WINDOW* page, WINDOW* menu);
