#pragma once
// The read-only "Midi Mapping" window: one row per MIDI message of every
// variable with an effective MIDI target and every custom MIDI output with a
// target. midi_mapping_window_proc (plugin_parts.h) is its procedure.
//
// GUI thread only.

#include <cstdint>

struct OBJECT;
struct WINDOW;

// The LIST's id in the window.
constexpr uint32_t kMidiMappingListId = 10;

// Adds the rows of one object's variables, then of its custom MIDI outputs.
void add_midi_mapping_rows(OBJECT* object, WINDOW* list);

// The size the window opens with (the last one it had in this run).
void midi_mapping_window_size(int* width, int* height);
