// The colours of the user interface that text is drawn in, and the
// backgrounds it is drawn on: one calm grey look for the docks, dialogs and
// the daemon, kept in this one table so that every pair can be checked for
// legibility (tests/platform/theme_test.cpp asks 4.5:1, WCAG AA, of each).
//
// Values are COLOR words (platform/render/renderer.h): channels 0..127, drawn
// as channel * 255 / 127, so 0x808080 is white and 0x515151 is #A3A3A3.
// Backgrounds drawn from built-in art are noted with the art's colour where a
// label sits; the test also reads the art itself.
#pragma once

#include "platform/render/renderer.h"

namespace theme {

// Backgrounds.
constexpr COLOR kPanel = 0x515151;          // widget bodies, dialogs, docks (#A3A3A3)
constexpr COLOR kListRowOdd = 0x808080;     // white
constexpr COLOR kListRowEven = 0x707070;    // #E1E1E1
constexpr COLOR kListHeader = 0x5C5C5C;     // #B9B9B9
constexpr COLOR kTreeSelection = 0x606060;  // the selected item of a tree (#C1C1C1)
constexpr COLOR kSelection = 0x5C687A;   // the selected row of a list (#B8D0F4): light, so every row text reads on it
constexpr COLOR kField = 0x7A7A7B;       // the face of edit fields and combos ("api/edit_corner", #F4F5F6)
constexpr COLOR kTabShown = 0x1F252A;    // the tab of the shown page ("api/dock_corner", #3E4A54)
constexpr COLOR kTabHidden = 0x46494B;   // the other tabs ("api/dock_corner_off", #8C9296)
constexpr COLOR kCaptionBox = 0x282828;  // the selected caption of an icon grid (#505050)

// Texts.
constexpr COLOR kText = 0;                   // labels, fields, buttons, list rows: black
constexpr COLOR kTextOnDark = 0x808080;      // white, on the caption box
constexpr COLOR kTextDisabled = 0x1C1C1C;    // a disabled label or combo (#393939): dimmer, still legible
constexpr COLOR kTextGrey = 0x2A2A2A;        // style byte 3 in drawn text (#555555), on list rows
constexpr COLOR kListFolderText = 0x2A2A08;  // folders in the file dialog (#555510)
constexpr COLOR kTabShownText = 0x3B6F31;    // #76DE62
constexpr COLOR kTabHiddenText = 0x0A0A0A;
constexpr COLOR kErrorText = 0x380000;  // a message of what went wrong, on a panel (#700000)

// Every text colour with every background it is drawn on.
struct TextPair {
    const char* what;
    COLOR text, background;
};
constexpr TextPair kTextPairs[] = {
    {"label on a panel", kText, kPanel},
    {"disabled label on a panel", kTextDisabled, kPanel},
    {"list row (odd)", kText, kListRowOdd},
    {"list row (even)", kText, kListRowEven},
    {"list header", kText, kListHeader},
    {"selected list row", kText, kSelection},
    {"grey text on the selected row", kTextGrey, kSelection},
    {"folder on the selected row", kListFolderText, kSelection},
    {"selected tree item", kText, kTreeSelection},
    {"grey text on an odd row", kTextGrey, kListRowOdd},
    {"grey text on an even row", kTextGrey, kListRowEven},
    {"folder on an odd row", kListFolderText, kListRowOdd},
    {"folder on an even row", kListFolderText, kListRowEven},
    {"field text", kText, kField},
    {"disabled combo text", kTextDisabled, kField},
    {"shown tab", kTabShownText, kTabShown},
    {"hidden tab", kTabHiddenText, kTabHidden},
    {"selected icon caption", kTextOnDark, kCaptionBox},
    {"error message on a panel", kErrorText, kPanel},
};

}  // namespace theme
