#pragma once
// The Settings dialog (command 'seti'): a DOCK of settings pages, the
// editor's own "Editor" page first, then every plug-in's; Ok lets each page
// check, then apply its values. The page shown last is shown again next time.
//
// GUI thread only.

#include <cstdint>

struct WINDOW;

constexpr uint32_t kSettingsEditorPage = 0x65647472u;  // 'edtr'

// Sent to every page when "Ok" is pressed, before any page applies its
// values. A page with a field it cannot take answers with that field (a
// WINDOW*), having shown why: the dialog then stays open on that page with
// the field focused and everything typed kept, and nothing is applied.
constexpr int MSG_SETTINGS_CHECK = 0x5343;  // 'SC'

// Runs the dialog modally; 1 (Ok), 2 (Cancel) or 0.
intptr_t run_settings_dialog();
// The dialog, not yet run (tests drive it); null with an "Error" box when it
// cannot be made.
WINDOW* settings_dialog_make();
intptr_t settings_dialog_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
intptr_t editor_settings_page_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
// The id of the page shown when the dialog last closed (0: the first).
uint32_t& settings_last_page();
