#pragma once
// The property pane: the pages that show the selected objects' attributes
// in every property host (FRAME "Properties", and those the plug-ins add),
// and the page procedure that turns a bound control's change into one "Edit
// Property" command for every selected object.
//
// GUI thread only.

#include <cstdint>

struct WINDOW;

// Rebuilds every host: the info panel on host 0, then one hidden page per
// selected node (the current node's page shown), built by its kind.
void refresh_property_panels();
// Lets each selected node's kind refresh the values of its pages, then the
// info panel's status.
void refresh_panel_values();
// The procedure of every page.
intptr_t property_pane_proc(WINDOW* page, int message, intptr_t p1, intptr_t p2, intptr_t p3);
// Tab (Shift+Tab back) inside a property host: one ring over the info
// panel's fields and the shown page's rows. 1 when the key was Tab and the
// host took it.
intptr_t property_host_tab(WINDOW* host, int key);

// What a page shows when the selected kind has nothing for its host; under
// the info panel's fields (host 0) nothing more.
constexpr const char* kNothingToSetFormat = "Nothing to set here for %s.";
constexpr const char* kNothingMoreToSetFormat = "Nothing more to set for %s.";
constexpr const char* kNothingToSetPlain = "Nothing to set here.";

constexpr uint32_t kFontSizeComboId = 0x4000;
constexpr uint32_t kTextAlignButtonBase = 0x8000;  // plus the alignment code
// The font-size COMBO at (x, y) and, with alignment, the 3 x 3 text
// alignment buttons beside it, all editing `owner`. Returns the y below.
int add_font_size_combo(WINDOW* page, int x, int y, WINDOW* owner, bool with_alignment);
// Shows owner's font size and alignment on those controls of the page.
void refresh_font_size_combo(WINDOW* page, WINDOW* owner);
