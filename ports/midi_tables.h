// Names, lengths and parameter widths of MIDI messages by status byte.
//
// A status below 0xF0 is looked up by its high nibble (the channel does not
// matter; data bytes 0x00-0x7F have an empty row), 0xF0-0xFF by the byte
// itself. Out of range (negative or above 255): empty texts, length 1, 0 for
// the other lookups. The texts are constants.
#pragma once

#include <cstdint>

// The 19 message kinds offered for choice, in order; 0 past the end.
int midi_status_by_index(uint32_t index);
enum : uint32_t { MIDI_STATUS_KIND_COUNT = 19 };

const char* midi_message_name(int status);
const char* midi_message_short_name(int status);
int midi_message_length(int status);  // status byte included
const char* midi_param1_name(int status);
int midi_param1_kind(int status);  // 0 none, 1 a 7-bit value, 2 a 14-bit value
const char* midi_param2_name(int status);
int midi_has_param2(int status);
