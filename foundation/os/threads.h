// Threads, events, mutexes, sleeping and the clocks.
//
// Handles are opaque values checked against a registry of live objects: a
// closed or never-issued handle is refused (the call does nothing and returns
// its failure value), and null is accepted everywhere. Handle values are never
// reused within a run, so a stale handle cannot reach a newer object.
//
// Mutexes are recursive for their owning thread. Events are auto-reset.
//
// Every clock reads one replaceable microsecond source (CLOCK_MONOTONIC by
// default); tests install a fake source with `clock_set_source`.
#pragma once

#include <cstdint>

struct OsHandleRec;
typedef OsHandleRec* os_handle;

// Entry of a thread: one pointer-sized argument, int result (the exit code).
typedef int (*thread_entry_fn)(intptr_t arg);

// Results of the waits.
enum : uint32_t {
    OS_WAIT_OBJECT_0 = 0,
    OS_WAIT_TIMEOUT = 258,
    OS_WAIT_FAILED = 0xFFFFFFFFu,
};

// Thread priority levels (the numbers the callers use).
enum : int {
    THREAD_PRIORITY_IDLE_LEVEL = -15,
    THREAD_PRIORITY_LOWEST_LEVEL = -2,
    THREAD_PRIORITY_BELOW_NORMAL_LEVEL = -1,
    THREAD_PRIORITY_NORMAL_LEVEL = 0,
    THREAD_PRIORITY_ABOVE_NORMAL_LEVEL = 1,
    THREAD_PRIORITY_HIGHEST_LEVEL = 2,
    THREAD_PRIORITY_TIME_CRITICAL_LEVEL = 15,
};

// ---- threads ---------------------------------------------------------------

// Starts the thread at once; its handle, or null on failure.
os_handle thread_create(thread_entry_fn entry, intptr_t arg);
// Applies one of the priority levels above; any other number is refused (0).
// Raising above normal needs privileges on Linux: the time-critical level tries
// a real-time policy first and falls back to the highest nice value allowed.
// Returns 1 when the system applied a setting, 0 when it refused.
int thread_set_priority(os_handle thread, int priority);
// The level last applied by thread_set_priority (0 for a new thread or null).
int thread_get_priority(os_handle thread);
// Not available on this system: a thread cannot be suspended or killed from
// outside safely. Suspend/resume return 0xFFFFFFFF, terminate returns 0.
uint32_t thread_suspend(os_handle thread);
uint32_t thread_resume(os_handle thread);
int thread_terminate(os_handle thread);
// The exit code of a finished thread into *code; false while it still runs.
bool thread_exit_code(os_handle thread, int* code);

// ---- events and mutexes ----------------------------------------------------

os_handle event_create();          // auto-reset, initially not signalled
int event_set(os_handle event);    // 1, or 0 for a dead handle
int event_reset(os_handle event);  // 1, or 0 for a dead handle

os_handle mutex_create();          // recursive, not owned
bool mutex_lock(os_handle mutex);  // waits without time-out
bool mutex_try_lock(os_handle mutex);
// Releases one level of ownership; a call from a thread that does not own the
// mutex changes nothing. Always returns 1.
int mutex_unlock(os_handle mutex);

// Waits for a thread to end, an event to be set (and resets it) or a mutex to
// be acquired. OS_WAIT_OBJECT_0 when signalled, OS_WAIT_FAILED for a dead
// handle.
uint32_t handle_wait(os_handle handle);
// The same with a limit in milliseconds (OS_WAIT_TIMEOUT when it passes).
uint32_t handle_wait_timeout(os_handle handle, uint32_t milliseconds);
// Releases the handle. A running thread goes on running (detached). Returns 1,
// or 0 for a dead handle.
int handle_close(os_handle handle);

// ---- sleeping and busy waits ----------------------------------------------

void os_sleep(int milliseconds);
uint32_t wait_us_yield(uint32_t microseconds);
uint32_t wait_us_spin(uint32_t microseconds);

// ---- clocks ---------------------------------------------------------------

// Milliseconds of the source, low 32 bits; compare as unsigned differences.
uint32_t time_ms();
// Seconds since the clock origin; the origin is re-taken once a day, so this
// restarts from 0.0 after 86,400 s (the envelopes rely on that wrap).
float time_seconds();
int64_t os_time_milliseconds();
int64_t os_time_microseconds();  // time base of MIDI time stamps
// Moves the origin so that time_seconds() reads `seconds` now (negative and
// non-finite values count as 0).
void time_set_origin(float seconds);

// The microsecond source behind every clock. Installing null restores the
// monotonic clock. Returns the previous source (null for the default).
typedef int64_t (*clock_source_fn)();
clock_source_fn clock_set_source(clock_source_fn source);
// The monotonic clock in microseconds, whatever source is installed.
int64_t clock_monotonic_us();

// ---- calendar time ----------------------------------------------------------

// 10-byte local-time record. The day of the week (0 Sunday) stands before the
// day of the month.
struct OS_LOCALTIME {
    uint16_t year;
    uint8_t month;        // 1-12
    uint8_t day_of_week;  // 0-6, 0 Sunday
    uint8_t day;          // 1-31
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t milliseconds;
};
static_assert(sizeof(OS_LOCALTIME) == 10, "local-time record is 10 bytes");

void os_local_time(OS_LOCALTIME* out);  // null does nothing
