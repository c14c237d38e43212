// A manual clock for tests: while a FakeClock lives, every clock of
// foundation/os/threads.h reads its value (microseconds). Only one may live at
// a time. Safe to read from other threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/os/threads.h"

class FakeClock {
public:
    explicit FakeClock(int64_t start_us = 1000000) {
        now().store(start_us);
        previous_ = clock_set_source(&FakeClock::read);
    }
    ~FakeClock() { clock_set_source(previous_); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void set_us(int64_t us) { now().store(us); }
    void advance_us(int64_t us) { now().fetch_add(us); }
    void advance_ms(int64_t ms) { now().fetch_add(ms * 1000); }
    int64_t us() const { return now().load(); }

private:
    static std::atomic<int64_t>& now() {
        static std::atomic<int64_t> value{0};
        return value;
    }
    static int64_t read() { return now().load(); }
    clock_source_fn previous_;
};
