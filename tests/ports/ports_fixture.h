// Shared set-up of the port suites: the in-process MIDI driver with two
// loopback pairs as the system's devices, a recording keyboard/mouse
// synthesiser, and no virtual ports left over from another test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/kbsynth.h"
#include "host/midi.h"
#include "ports/kbmouse.h"
#include "ports/midi.h"

using Bytes = std::vector<uint8_t>;

class PortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_midi_inproc_enable(true);
        host_midi_inproc_setup(2);
        host_kbsynth_set(&synth);
    }
    void TearDown() override {
        midi_free_virtual_ports();
        kbmouse_free_ports();
        host_kbsynth_set(nullptr);
        host_midi_inproc_setup(2);
    }

    // One record from a MIDI port, with its time.
    static Bytes receive(void* port, int64_t* time = nullptr, int capacity = 4096) {
        Bytes buf(static_cast<size_t>(capacity));
        int n = MIDI.Receive(port, buf.data(), capacity, time);
        buf.resize(static_cast<size_t>(n));
        return buf;
    }

    HostRecordingKbSynth synth;
};
