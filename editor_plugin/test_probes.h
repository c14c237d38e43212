#pragma once
// The editor's answers to the whole-program tests' probes over the test link
// (toolkit/test_driver.h): what the surface sent on its MIDI ports, where
// the layout's controls are, where the Palette shows its kinds and where
// the PROJECT tree shows a row.
//   midi open <n>   starts listening on "Korvo Out <n>" ("ok" or "none")
//   midi take       the bytes that arrived since, in hex, or "none"
//   controls        the layout's root and every control in it, " | " apart:
//                   "<holder> <x> <y> <w> <h> <client w> <client h> <class>
//                   <text>" (holder: the entry holding it, -1 for the root;
//                   x, y in the holder's client area)
//   palette [cut]   the Palette's cells that show, " | " apart: "<x> <y>
//                   <text>", the cell's centre in root coordinates; with
//                   "cut" only those shown in part
//   tree_row <text> the centre of the PROJECT tree's shown row with that
//                   text, "<x> <y>" in root coordinates, then the x where
//                   the row starts (its arrow's slot), or "none"
//   preview         "1" while the preview plays (E held), else "0"
// Nothing is listened to until a test asks.

void editor_add_test_probes();
// Lets go of what the probes opened (before the ports shut down).
void editor_close_test_probes();
