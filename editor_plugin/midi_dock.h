#pragma once
// The FRAME "MIDI" of the mapping dock: the MIDI side of the dock
// selection's variable or custom MIDI output (target, message kind, channel
// and number range, triggers, scale, AutoMap) and the MIDI target of the
// object or project that owns it. Every change becomes one edit command.
//
// The mapping rules are plain functions on a MidiMapping so that the panel
// and its tests share them. They keep every mapping inside numbers 0..127
// and channels 1..16 of its kind: a range the runtime's MIDI input table
// cannot address is never written.
//
// GUI thread only.

#include <cstdint>

class VARIABLE;
class CUSTOMMIDI;
struct OBJECT;
struct WINDOW;

// The statuses and number range of a variable's MIDI mapping.
struct MidiMapping {
    int status_first = 0x90, status_last = 0x90;
    int first = 0, last = 0;
};

// The message kind: the high nibble below 0xF0, the whole byte from 0xF0.
int midi_kind(int status);
// Note Off to Pitch Bend: the kinds with a channel.
bool midi_is_channel_kind(int kind);
// Note Off to Control Change: a number range and a second data byte.
bool midi_is_two_value_kind(int kind);

// The scale's resolution shift: 7 for 7-bit kinds, 0 for 14-bit ones, 14
// without a first parameter.
int midi_scale_shift(int status);
// A stored 14-bit bound as shown for the kind.
int midi_scale_shown(int bound, int status);
// A typed bound (limited to what the kind shows) as stored: 127 on a 7-bit
// kind becomes 16383.
int midi_scale_stored(int typed, int status);

// A variable's mapping as stored, limited to a byte status, numbers 0..127.
MidiMapping midi_mapping_of(const VARIABLE* v);
// The number of values a mapping spreads over (1..256).
int midi_value_count(const VARIABLE* v);

// 'v1-1': the first number changes, the last follows from the values per
// channel of the channel range.
MidiMapping midi_rule_first_number(MidiMapping m, int first, int values);
// 'ch-1': the first channel (1..16) changes, the last follows from the
// channels the values need.
MidiMapping midi_rule_first_channel(MidiMapping m, int channel, int values);
// 'v1-2' / 'ch-2': last number (0..127) and last channel (1..16) as typed.
MidiMapping midi_rule_last(MidiMapping m, int last, int last_channel);
// 'midm': a new message kind over the channels first..last (1..16).
MidiMapping midi_rule_message(MidiMapping m, int kind, int first_channel, int last_channel);

// midi_panel_proc (plugin_parts.h) installs these into dock_panels() when
// the panel is built.
void refresh_midi_panel(VARIABLE* v);
void refresh_custom_midi_panel(CUSTOMMIDI* m);
// Refills 'parm' for the dock selection (after an edit added or removed a
// variable or output of its object).
void refill_midi_variable_list();
// Every MIDI message kind as "90 - Note On", keyed by its status byte.
void fill_midi_message_combo(WINDOW* combo);
// 'otar' for an object (none: disabled and empty) and 'targ' for a variable
// or a custom MIDI output.
void fill_midi_target_combo(OBJECT* o);
void fill_variable_midi_target_combo(VARIABLE* v);
void fill_custom_midi_target_combo(CUSTOMMIDI* m);
