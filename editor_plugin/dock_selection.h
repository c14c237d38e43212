#pragma once
// The dock selection: the one project item the docks (SCRIPT, OSC, MIDI)
// show. At most one of the four is set, but for a built-in parameter, which
// the SCRIPT frame cannot show: the first script of its control is current
// beside it and the frame shows that. The switchers set theirs, clear the
// others and refresh the panels through the refreshers each dock installs
// when it is built (a dock not built yet is simply not refreshed).
//
// GUI thread only.

class VARIABLE;
class CUSTOMMIDI;
class SCRIPT;
class ProjectResource;
class DeviceRuntime;
struct WINDOW;

struct DockSelection {
    VARIABLE* variable = nullptr;
    CUSTOMMIDI* custom_midi = nullptr;
    SCRIPT* script = nullptr;
    ProjectResource* resource = nullptr;
    // The last variable given a PROJECT-tree item ("Create Expression" reads it).
    VARIABLE* last_listed_variable = nullptr;
};

DockSelection& dock_selection();

// The panels' refresh calls; each dock fills its own slots at start-up.
struct DockPanels {
    void (*expression)(VARIABLE*) = nullptr;     // the SCRIPT frame's expression field
    void (*script)(SCRIPT*) = nullptr;           // the SCRIPT frame's script controls
    void (*osc)(VARIABLE*) = nullptr;            // the OSC frame
    void (*midi)(VARIABLE*) = nullptr;           // the MIDI frame, variable mapping
    void (*kbmouse)(VARIABLE*) = nullptr;        // the keyboard/mouse panel
    void (*custom_midi)(CUSTOMMIDI*) = nullptr;  // the MIDI frame, custom output
    // Empties the keyboard/mouse target COMBO (no variable current).
    void (*kbmouse_targets)(VARIABLE*) = nullptr;
    WINDOW* script_frame = nullptr;  // FRAME "SCRIPT"
    WINDOW* osc_frame = nullptr;     // FRAME "OSC"
    WINDOW* midi_frame = nullptr;    // FRAME "MIDI"
};

DockPanels& dock_panels();

void select_variable(VARIABLE* v);
void select_custom_midi(CUSTOMMIDI* m);
void select_script(SCRIPT* s);
void select_resource(ProjectResource* r);
// The hooks' refresh of the current script: the one shown beside its
// control's parameter keeps the parameter, any other is selected alone.
void follow_script(SCRIPT* s);
// A script is being deleted: when the docks show it, they let it go (a
// parameter shown beside it stays).
void dock_selection_script_gone(SCRIPT* s);

// Forgets the selection (project reset, tests); the panels are not called.
void dock_selection_clear();

// The docks' records are told again by the full passes whatever a change
// touched: their objects join those a local refresh looks at.
void dock_selection_note_changed(DeviceRuntime& rt);
