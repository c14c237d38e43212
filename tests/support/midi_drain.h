// Every message waiting on an opener of a virtual MIDI port, in order.
#pragma once

#include <cstdint>
#include <vector>

#include "ports/midi.h"

inline std::vector<std::vector<uint8_t>> drain_midi(void* reader) {
    std::vector<std::vector<uint8_t>> out;
    uint8_t buffer[512];
    for (int n; (n = MIDI.Receive(reader, buffer, sizeof buffer, nullptr)) > 0;)
        out.emplace_back(buffer, buffer + n);
    return out;
}
