#pragma once
// MIDI that reaches a "Korvo In %d" port on a thread other than the GUI
// thread (the sequencer's reader thread, or any other writer): the runtime's
// scripts, values and listener table belong to the GUI thread alone, so the
// bytes wait here, time-stamped, until the GUI thread serves them (each
// Tick, and before it dispatches MIDI of its own, so the order holds).
//
// Bounded: a message that does not fit the ring is dropped, and the first
// such drop of a run is said once on standard output.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "ports/midi_queue.h"

class MidiInbox {
public:
    // A message handed on by Serve: the target it came in on, its bytes and
    // the time it arrived (microseconds).
    using Deliver = void (*)(void* context, int target, const uint8_t* bytes, int length, int64_t time);

    MidiInbox();
    MidiInbox(const MidiInbox&) = delete;
    MidiInbox& operator=(const MidiInbox&) = delete;

    // The thread that serves the messages (the runtime's start sets it); the
    // drop notice is said again after this.
    void SetOwner(std::thread::id owner);
    bool OnOwnerThread() const;

    // Any thread: keeps the bytes for `target`; false when the ring is full.
    bool Put(int target, const uint8_t* bytes, int length, int64_t time);
    // Owner thread: hands on every message that was waiting when the call
    // began; a call from inside a delivery does nothing. The number handed on.
    int Serve(Deliver deliver, void* context);
    // Owner thread: forgets what is waiting.
    void Clear();
    // Bytes held, records with their headers.
    uint32_t Fill();

private:
    MidiQueue queue_;
    std::atomic<std::thread::id> owner_{};
    std::atomic<bool> drop_said_{false};
    bool serving_ = false;
    std::vector<uint8_t> record_;
};
