/*
 * Checks the MIDI status lookups against a table of expected rows, then checks two rules across
 * statuses: the channel nibble changes nothing below 0xF0, and the index lookup lists the named
 * statuses in ascending order. The lookups take a plain int, so values outside a byte are probed
 * too. A status without a message must give empty strings, not null, and length 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "ports/midi_tables.h"

namespace {

// Expected answers for one status. The length counts the status byte. Pitch Bend and Song Position
// have length 3 yet has2 is 0, because their two data bytes form a single value. Kind does not
// follow from the name: 0xF8 has kind 1 with an empty param1.
struct Row {
    int status;
    const char* name;
    const char* short_name;
    int length;
    const char* param1;
    int kind;
    const char* param2;
    int has2;
};

// Every distinct row, probed at a status other than its first where the
// channel nibble is free, plus the out-of-range cases.
const Row kRows[] = {
    {0x00, "", "", 1, "", 0, "", 0},
    {0x40, "", "", 1, "", 0, "", 0},
    {0x7F, "", "", 1, "", 0, "", 0},
    {0x81, "Note Off", "NoteOff", 3, "pitch", 1, "velocity", 1},
    {0x93, "Note On", "NoteOn", 3, "pitch", 1, "velocity", 1},
    {0xAF, "Key Pressure", "KeyPress", 3, "key", 1, "pressure", 1},
    {0xB2, "Control Change", "CtrlChange", 3, "controller", 1, "value", 1},
    {0xC5, "Program Change", "ProgChange", 2, "preset", 1, "", 0},
    {0xD9, "Channel Pressure", "Ch.Pressure", 2, "pressure", 1, "", 0},
    {0xE7, "Pitch Bend", "PitchBend", 3, "bend", 2, "", 0},
    {0xF0, "System Exclusive", "SysEx", 3, "vendor", 1, "", 0},
    {0xF1, "", "", 1, "", 0, "", 0},
    {0xF2, "Song Position", "SongPos", 3, "position", 2, "", 0},
    {0xF3, "Song Select", "SongSel", 2, "song", 1, "", 0},
    {0xF4, "", "", 1, "", 0, "", 0},
    {0xF5, "Bus Select", "BusSel", 2, "bus", 1, "", 0},
    {0xF6, "Tune Request", "TuneReq", 1, "", 0, "", 0},
    {0xF7, "End of SysEx", "SysEnd", 1, "", 1, "", 0},
    {0xF8, "Timing Tick", "Tick", 1, "", 1, "", 0},
    {0xF9, "", "", 1, "", 0, "", 0},
    {0xFA, "Start Song", "Start", 1, "", 1, "", 0},
    {0xFB, "Continue Song", "Continue", 1, "", 1, "", 0},
    {0xFC, "Stop Song", "Stop", 1, "", 1, "", 0},
    {0xFD, "", "", 1, "", 0, "", 0},
    {0xFE, "Active Sensing", "Sensing", 1, "", 1, "", 0},
    {0xFF, "System Reset", "Reset", 1, "", 1, "", 0},
    {256, "", "", 1, "", 0, "", 0},
    {300, "", "", 1, "", 0, "", 0},
    {-1, "", "", 1, "", 0, "", 0},
    {-128, "", "", 1, "", 0, "", 0},
};

TEST(MidiTables, EveryLookupOfEveryRow) {
    for (const Row& r : kRows) {
        // Puts the status in failure messages, in decimal: 0x93 shows as 147.
        SCOPED_TRACE(r.status);
        EXPECT_STREQ(midi_message_name(r.status), r.name);
        EXPECT_STREQ(midi_message_short_name(r.status), r.short_name);
        EXPECT_EQ(midi_message_length(r.status), r.length);
        EXPECT_STREQ(midi_param1_name(r.status), r.param1);
        EXPECT_EQ(midi_param1_kind(r.status), r.kind);
        EXPECT_STREQ(midi_param2_name(r.status), r.param2);
        EXPECT_EQ(midi_has_param2(r.status), r.has2);
    }
}

TEST(MidiTables, ChannelNibbleNeverMatters) {
    // Stops before 0xF0 because from there the low nibble selects the message itself: 0xF2 is Song
    // Position, 0xF3 Song Select.
    for (int s = 0x80; s < 0xF0; ++s) {
        int base = s & 0xF0;
        EXPECT_STREQ(midi_message_name(s), midi_message_name(base)) << s;
        EXPECT_EQ(midi_message_length(s), midi_message_length(base)) << s;
        EXPECT_EQ(midi_param1_kind(s), midi_param1_kind(base)) << s;
    }
}

TEST(MidiTables, KindsForChoiceAreNamedAndInOrder) {
    // The gaps are 0xF1, 0xF4, 0xF9 and 0xFD, which have no name in kRows.
    const int expected[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0xF2, 0xF3,
                            0xF5, 0xF6, 0xF7, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF};
    for (uint32_t i = 0; i < 19; ++i) {
        EXPECT_EQ(midi_status_by_index(i), expected[i]);
        EXPECT_FALSE(std::string(midi_message_name(midi_status_by_index(i))).empty()) << i;
    }
    // The first index past the end gives 0, a status whose name is empty, so a caller can tell
    // where the list stops.
    EXPECT_EQ(midi_status_by_index(19), 0);
    EXPECT_EQ(midi_status_by_index(0xFFFFFFFFu), 0);  // -1 taken as unsigned
}

}  // namespace
