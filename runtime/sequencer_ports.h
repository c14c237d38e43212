#pragma once
// The runtime's MIDI ports published on the system sequencer (host/midi_publish.h),
// so that other programs can connect to them: "Korvo Out %d" (others read what
// the surface sends) and "Korvo In %d" (others write into the surface). The
// in-process virtual ports stay the runtime's own path; these mirror them where
// a sequencer exists and the in-process MIDI driver is not switched on.
//
// Send is called on the GUI thread; what arrives on "Korvo In %d" is handed
// to the receive routine on the sequencer's reader thread, which leaves it in
// the runtime's MIDI inbox for the GUI thread.

#include <cstdint>

class DeviceRuntime;
struct HostMidiPublisher;

class SequencerPorts {
public:
    SequencerPorts() = default;
    SequencerPorts(const SequencerPorts&) = delete;
    SequencerPorts& operator=(const SequencerPorts&) = delete;
    ~SequencerPorts() { Close(); }

    // False (and nothing published) without a usable sequencer.
    bool Open(DeviceRuntime* runtime);
    void Close();
    bool IsOpen() const { return publisher_ != nullptr; }
    // One MIDI message (SysEx included) out of "Korvo Out <target>".
    bool Send(int target, const uint8_t* bytes, int length);

private:
    HostMidiPublisher* publisher_ = nullptr;
};

// Whether the runtime publishes sequencer ports here.
bool sequencer_publishing_wanted();
