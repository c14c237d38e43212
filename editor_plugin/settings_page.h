#pragma once
// The settings page "Korvo" (FRAME id 'korv') of the editor's Settings
// dialog: the MIDI automap defaults, this computer's address, the connected
// device, the skin folder and the current skin, and three switches. The
// procedure korvo_settings_proc is declared with the plug-in's parts.
//
// Everything but the automap defaults takes effect at once; those wait for
// the dialog's "Ok" (a click with id 1 sent to every page).
//
// GUI thread only.

#include <cstdint>

// The import-as-retina flag belongs to the resources; the plug-in's start-up
// points the page at it (null: the page's own byte, for tests).
void settings_page_set_retina_flag(uint8_t* flag);
uint8_t* settings_page_retina_flag();
