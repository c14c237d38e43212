#pragma once
// The runtime's tempo clocks: a beat position that advances with the
// microsecond clock at its tempo while running. Each start, tempo change and
// rewind fixes an anchor, so the position is piecewise linear in time.
//
// GUI thread only.

#include <cstdint>

#include "foundation/list.h"

class Clock;
class ClockWatcherList;

// Told when its clock is rewound (step sequencers follow clocks this way).
class ClockWatcher : public element<ClockWatcherList, ClockWatcher> {
public:
    virtual ~ClockWatcher() { unlink(); }
    virtual void Rewound(Clock* clock) = 0;
};
class ClockWatcherList : public list<ClockWatcherList, ClockWatcher> {
public:
    ~ClockWatcherList() { list_unlink_all(*this); }
};

class Clock {
public:
    float bpm = 120.0f;
    float beats = 0.0f;
    float anchor_beats = 0.0f;
    int32_t divisor = 4;
    bool running = false;
    int64_t start_time = 0;
    int64_t time_offset = 0;
    ClockWatcherList watchers;

    float GetBpm() const { return bpm; }
    // The position at a microsecond time (0: now).
    float GetBeats(int64_t time) const;
    float GetBeatsNow() const { return GetBeats(0); }
    // Six steps a beat with the default divisor.
    int32_t GetTicks() const;
    bool IsRunning() const { return running; }
    int64_t GetTimeField() const { return time_offset; }
    void Start();
    void Stop();
    void Rewind();
    void Halt();
    void SetBpm(float value);
    void SetTimeOffset(int64_t microseconds);
    void AddWatcher(ClockWatcher* watcher) { watchers.append(watcher); }
};
