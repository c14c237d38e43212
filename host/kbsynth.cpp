// The recording synthesiser and the choice of synthesiser.
#include "host/kbsynth.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

// Records each synthesised action in a list under one mutex, next to a pointer position that
// set_cursor_pos and place_cursor move, so a caller can act first and collect the calls later with
// take. Separately, host_kbsynth hands out the synthesiser stored in g_chosen, or a default that
// is picked once, on first need.
bool HostRecordingKbSynth::cursor_pos(int* x, int* y) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (x)
        *x = x_;
    if (y)
        *y = y_;
    return true;
}

void HostRecordingKbSynth::set_cursor_pos(int x, int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    x_ = x;
    y_ = y;
    events_.push_back({HostKbEvent::SetCursor, x, y});
}

void HostRecordingKbSynth::left_button(bool down) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({HostKbEvent::LeftButton, down ? 1 : 0, 0});
}

void HostRecordingKbSynth::key(int virtual_key, bool down) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({HostKbEvent::Key, virtual_key, down ? 1 : 0});
}

void HostRecordingKbSynth::pause(int ms) {
    {
        // The lock ends with this block, before the sleep, so other threads can record or take
        // events while this one waits.
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({HostKbEvent::Pause, ms, 0});
    }
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::vector<HostKbEvent> HostRecordingKbSynth::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HostKbEvent> out;
    // Swapping with the empty local vector hands over the events and empties the list in one step
    // under the lock.
    out.swap(events_);
    return out;
}

void HostRecordingKbSynth::place_cursor(int x, int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    x_ = x;
    y_ = y;
}

namespace {
std::atomic<HostKbSynth*> g_chosen{nullptr};

HostKbSynth* default_synth() {
    // Chosen once: later changes to the environment have no effect.
    static HostKbSynth* synth = []() -> HostKbSynth* {
        const char* headless = std::getenv("KORVO_HEADLESS");
        if (!(headless && std::strcmp(headless, "1") == 0)) {
            if (HostKbSynth* x = host_kbsynth_xtest())
                return x;
        }
        static HostRecordingKbSynth recording;
        return &recording;
    }();
    return synth;
}
}  // namespace

HostKbSynth* host_kbsynth() {
    HostKbSynth* s = g_chosen.load(std::memory_order_acquire);
    return s ? s : default_synth();
}

void host_kbsynth_set(HostKbSynth* synth) { g_chosen.store(synth, std::memory_order_release); }
