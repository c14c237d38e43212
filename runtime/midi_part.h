#pragma once
// The MIDI settings a variable publishes with and a script listens to, and
// the keyboard/mouse settings of a variable, as the project stores them.

#include <cstdint>

#include "foundation/string.h"

class XML_ATTRIBUTE_LIST;

struct MidiPart {
    int32_t target = -1;
    int32_t effective = -1;
    int32_t kind = 0;  // 0 variable, 1 script
    void* owner = nullptr;
    int32_t scale_low = 0, scale_high = 16383;
    uint16_t status_first = 0x90, status_last = 0x90;
    uint8_t sent_once = 0;
    uint8_t trigger = 1;
    int32_t extra = 0;
    void* listeners = nullptr;
    // The tables last: the fields above share a few cache lines.
    uint16_t data[256] = {};  // first and last data1, then the extra bytes
    uint16_t last_sent[256] = {};

    // Reads "midi_message" (statuses, data1 range, extra bytes); true when present.
    bool ReadMessage(XML_ATTRIBUTE_LIST& attributes);
    // "0x%X,0x%X,%d,%d" and ",%d" per extra byte.
    void WriteMessage(string& out) const;
};

struct KbMousePart {
    int32_t target = -1;
    int32_t effective = -1;
    uint8_t trigger = 1;
    uint16_t message[3] = {0, 0, 0};
    uint16_t scale[4] = {0, 1, 0, 1};
};
