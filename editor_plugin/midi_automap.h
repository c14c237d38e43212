#pragma once
// Automatic MIDI mapping: finding a run of free numbers on one channel for a
// variable's values, the reservations that keep the variables of one new
// object apart, and the object AutoMap the editor calls after creating a
// control.
//
// GUI thread only.

#include <cstdint>

class VARIABLE;
class DeviceRuntime;
struct EditorNode;

// A mapping's statuses and number range.
struct MidiRange {
    uint16_t status_first = 0, status_last = 0;
    uint16_t first = 0, last = 0;
};

// The first run of free numbers (channel by channel, lowest first) long
// enough for the variable's values, for the kind of `status` (Note On or
// Control Change only). A number is free when the runtime's MIDI input table
// maps nothing there or only `v` itself, and, with `respect_reservations`,
// when no earlier variable of the same AutoMap reserved it. 1 with the range
// filled in, 0 when there is none.
int midi_automap_find_range(VARIABLE* v, int status, uint16_t* status_first, uint16_t* status_last,
                            uint16_t* first_number, uint16_t* last_number, int respect_reservations);

// The reservation table of one object AutoMap.
void midi_automap_clear_reservations();
void midi_automap_reserve(const MidiRange& range);

// Appends the variable's MIDI target command (the Automap target) and MIDI
// message command for a free range to the editor's do and undo buffers;
// false (nothing written) when the Automap kind is not Note On or Control
// Change or no range is free.
bool midi_automap_write(VARIABLE* v, bool respect_reservations);

// The object AutoMap: with Automap on, every built-in parameter of the new
// object gets a range of its own, written as one "AutoMap Object" command
// that is merged with the creation into one undo entry.
void midi_automap_object(EditorNode* node);

// Installs midi_automap_object as the editor's AutoMap of control objects.
void midi_automap_install();
