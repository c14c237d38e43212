#pragma once
// A test clock for the storage stack: it reads a manual time that advances by
// `step` microseconds on every read. A step of 0 is a plain manual clock; a
// positive step lets busy waits on the clock end without sleeping.

#include <atomic>
#include <cstdint>

#include "foundation/os/threads.h"

class SteppingClock {
public:
    explicit SteppingClock(int64_t step_us = 0) {
        now().store(1000000);
        step().store(step_us);
        previous_ = clock_set_source(&SteppingClock::read);
    }
    ~SteppingClock() { clock_set_source(previous_); }
    SteppingClock(const SteppingClock&) = delete;
    SteppingClock& operator=(const SteppingClock&) = delete;

    void advance_ms(int64_t ms) { now().fetch_add(ms * 1000); }
    void set_step_us(int64_t us) { step().store(us); }

private:
    static std::atomic<int64_t>& now() {
        static std::atomic<int64_t> v{0};
        return v;
    }
    static std::atomic<int64_t>& step() {
        static std::atomic<int64_t> v{0};
        return v;
    }
    static int64_t read() { return now().fetch_add(step().load()); }
    clock_source_fn previous_;
};
