#pragma once
// The skins the settings page offers: the COMBO 'skin' of a page lists every
// skin found under the runtime's skin paths, and a new skin folder replaces
// all of them.
//
// GUI thread only.

class string;
struct WINDOW;

// Refills the page's 'skin' COMBO (nothing without one); the current skin's
// item, "Pixel" when none is selected, becomes current. Returns 0.
int fill_skins_combo(WINDOW* page);

// The program's folder followed by "/Skins"; false (out empty) when the
// program's folder cannot be determined.
bool default_skins_folder(string& out);

// The one skin path from now on: shown in the page's 'path' EDIT, then the
// skins COMBO is refilled. The mounted skin stays as it is.
void use_skins_folder(WINDOW* page, const char* folder);
