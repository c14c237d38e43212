/*
 * Describes MIDI messages from constant tables. Each lookup by status goes through row(), which
 * yields a row for any number, and returns one of its fields, so the texts are never null.
 * midi_status_by_index goes the other way, from a position in the list of kinds to a status.
 * Nothing here changes at run time, so calls need no order or lock.
 */
#include "ports/midi_tables.h"

namespace {

// The tables fill rows by position, so the field order must match theirs. Length does not give the
// number of parameters: Pitch Bend has 3 bytes but one parameter, whose 14 bits take both data
// bytes.
struct MidiRow {
    const char* name;
    const char* short_name;
    int length;
    const char* param1;
    int param1_kind;
    const char* param2;
    int has_param2;
};

const MidiRow kEmpty = {"", "", 1, "", 0, "", 0};

// Channel messages by high nibble 0x8-0xE.
const MidiRow kChannel[7] = {
    {"Note Off", "NoteOff", 3, "pitch", 1, "velocity", 1},
    {"Note On", "NoteOn", 3, "pitch", 1, "velocity", 1},
    {"Key Pressure", "KeyPress", 3, "key", 1, "pressure", 1},
    {"Control Change", "CtrlChange", 3, "controller", 1, "value", 1},
    {"Program Change", "ProgChange", 2, "preset", 1, "", 0},
    {"Channel Pressure", "Ch.Pressure", 2, "pressure", 1, "", 0},
    {"Pitch Bend", "PitchBend", 3, "bend", 2, "", 0},
};

// System messages 0xF0-0xFF.
const MidiRow kSystem[16] = {
    {"System Exclusive", "SysEx", 3, "vendor", 1, "", 0},
    {"", "", 1, "", 0, "", 0},
    {"Song Position", "SongPos", 3, "position", 2, "", 0},
    {"Song Select", "SongSel", 2, "song", 1, "", 0},
    {"", "", 1, "", 0, "", 0},
    {"Bus Select", "BusSel", 2, "bus", 1, "", 0},
    {"Tune Request", "TuneReq", 1, "", 0, "", 0},
    {"End of SysEx", "SysEnd", 1, "", 1, "", 0},
    {"Timing Tick", "Tick", 1, "", 1, "", 0},
    {"", "", 1, "", 0, "", 0},
    {"Start Song", "Start", 1, "", 1, "", 0},
    {"Continue Song", "Continue", 1, "", 1, "", 0},
    {"Stop Song", "Stop", 1, "", 1, "", 0},
    {"", "", 1, "", 0, "", 0},
    {"Active Sensing", "Sensing", 1, "", 1, "", 0},
    {"System Reset", "Reset", 1, "", 1, "", 0},
};

// Leaves out F1, F4, F9 and FD, whose rows in kSystem are empty.
const int kKinds[MIDI_STATUS_KIND_COUNT] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0xF2, 0xF3,
                                            0xF5, 0xF6, 0xF7, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF};

const MidiRow& row(int status) {
    if (status < 0x80 || status > 0xFF)
        return kEmpty;
    if (status >= 0xF0)
        return kSystem[status - 0xF0];
    // 0x93 gives 9 - 8 = 1, Note On. The 0xF0 test has to come first, as 15 - 8 = 7 is past the
    // last row.
    return kChannel[(status >> 4) - 8];
}

}  // namespace

int midi_status_by_index(uint32_t index) { return index < MIDI_STATUS_KIND_COUNT ? kKinds[index] : 0; }
const char* midi_message_name(int status) { return row(status).name; }
const char* midi_message_short_name(int status) { return row(status).short_name; }
int midi_message_length(int status) { return row(status).length; }
const char* midi_param1_name(int status) { return row(status).param1; }
int midi_param1_kind(int status) { return row(status).param1_kind; }
const char* midi_param2_name(int status) { return row(status).param2; }
int midi_has_param2(int status) { return row(status).has_param2; }
