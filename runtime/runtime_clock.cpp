// The runtime's tempo clocks.

#include "runtime/runtime_clock.h"

#include "foundation/os/threads.h"
#include "runtime/float_int.h"

float Clock::GetBeats(int64_t time) const {
    if (!running)
        return beats;
    if (time == 0)
        time = os_time_microseconds();
    // At 120 bpm, 500000 microseconds past start_time add 500000 * 120 / 60000000 = 1 beat to the
    // anchor.
    return anchor_beats + float(double(time - start_time) * double(bpm) / 60000000.0);
}

int32_t Clock::GetTicks() const {
    float b = GetBeatsNow();
    int d = divisor > 0 ? divisor : 4;
    return int_of_float(double(b) * 24.0 / double(d));
}

void Clock::Start() {
    if (running)
        return;
    anchor_beats = beats;
    start_time = os_time_microseconds();
    running = true;
}

void Clock::Stop() {
    // Read while running is still true; afterwards GetBeats would return the stale stored beats.
    beats = GetBeats(0);
    running = false;
}

void Clock::Rewind() {
    beats = 0.0f;
    anchor_beats = 0.0f;
    start_time = os_time_microseconds();
    for (ClockWatcher* w = watchers.first; w;) {
        // Taken before the call, since a watcher may unlink itself in Rewound.
        ClockWatcher* next = w->next;
        w->Rewound(this);
        w = next;
    }
}

void Clock::Halt() {
    // Cleared first, so watchers told by Rewind see a stopped clock.
    running = false;
    Rewind();
}

void Clock::SetBpm(float value) {
    if (running) {
        // Time elapsed so far is banked at the old tempo; otherwise the new bpm would rescale it
        // and the position would jump.
        beats = GetBeats(0);
        anchor_beats = beats;
        start_time = os_time_microseconds();
    }
    bpm = value;
}

void Clock::SetTimeOffset(int64_t microseconds) {
    time_offset = microseconds < -100000 ? -100000 : (microseconds > 100000 ? 100000 : microseconds);
}
