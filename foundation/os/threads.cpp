/*
 * Provides threads, auto-reset events and recursive mutexes behind opaque handles, together with
 * sleeps, clocks and local time. A handle is a key into a registry of shared pointers; a call
 * looks the object up and keeps its own reference, so closing a handle during a wait does not free
 * the object under the waiter. wait_any serves the three kinds by joining a finished thread,
 * consuming an event or acquiring a mutex. Elapsed times and busy waits read now_us(), which a
 * replaceable source can drive, while os_sleep and os_local_time use the system's clocks directly.
 */
#include "foundation/os/threads.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// ---- handle registry -------------------------------------------------------

enum class Kind { Thread, Event, Mutex };

// `kind` is fixed at construction and must match the derived type, because lookup_kind and
// wait_any rely on it for their static casts.
struct OsObject {
    explicit OsObject(Kind k) : kind(k) {}
    virtual ~OsObject() = default;
    const Kind kind;
};

// Shared by the registry, the running thread and callers in the middle of a call. `m` guards the
// state that changes after creation, and `cv` announces `done`.
struct ThreadObj : OsObject {
    ThreadObj() : OsObject(Kind::Thread) {}
    ~ThreadObj() override {
        // `started` stays false when pthread_create failed, and then there is no thread to detach.
        if (started && !released)
            pthread_detach(thread);
    }
    std::mutex m;
    std::condition_variable cv;
    thread_entry_fn entry = nullptr;
    intptr_t arg = 0;
    pthread_t thread{};
    bool started = false;
    bool released = false;  // joined or detached
    bool done = false;
    int exit_code = 0;
    // Zero until the trampoline stores the kernel's thread id, which thread_set_priority needs.
    pid_t tid = 0;
    int level = 0;
};

// A set with no waiter is remembered in `signalled`, but not counted: two sets before a wait
// release one waiter.
struct EventObj : OsObject {
    EventObj() : OsObject(Kind::Event) {}
    std::mutex m;
    std::condition_variable cv;
    bool signalled = false;
};

struct MutexObj : OsObject {
    MutexObj() : OsObject(Kind::Mutex) {}
    // Recursion is counted here; `lock` is held once by the owner. `owner` is
    // read by other threads only to learn that they are not the owner.
    std::timed_mutex lock;
    std::atomic<std::thread::id> owner{};
    int count = 0;  // touched by the owner only
};

// Never destroyed: detached threads may still close handles while the
// process runs its exit handlers.
struct Registry {
    // Lookups share this lock; registering and closing take it exclusively.
    std::shared_mutex m;
    std::unordered_map<uintptr_t, std::shared_ptr<OsObject>> live;
    uintptr_t next = 0x10000;
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

os_handle register_object(std::shared_ptr<OsObject> obj) {
    Registry& r = registry();
    std::unique_lock lock(r.m);
    // Values only count upward, the first being 0x10010, so a closed handle is not found again
    // instead of reaching a newer object.
    r.next += 16;
    r.live.emplace(r.next, std::move(obj));
    return reinterpret_cast<os_handle>(r.next);
}

std::shared_ptr<OsObject> lookup(os_handle h) {
    if (!h)
        return nullptr;
    Registry& r = registry();
    std::shared_lock lock(r.m);
    auto it = r.live.find(reinterpret_cast<uintptr_t>(h));
    // The copied pointer keeps the object alive after the registry lock is gone.
    return it == r.live.end() ? nullptr : it->second;
}

template <class T>
std::shared_ptr<T> lookup_kind(os_handle h, Kind k) {
    auto obj = lookup(h);
    if (!obj || obj->kind != k)
        return nullptr;
    return std::static_pointer_cast<T>(obj);
}

// ---- mutex and event primitives -----------------------------------------

bool mutex_acquire(MutexObj& mx, bool wait, const std::chrono::milliseconds* limit) {
    const auto me = std::this_thread::get_id();
    // A thread's id is stored here only by that thread, so relaxed order is enough for this test.
    // Re-entry by the owner succeeds at once, whatever `wait` and `limit` say.
    if (mx.owner.load(std::memory_order_relaxed) == me) {
        ++mx.count;
        return true;
    }
    if (!wait) {
        if (!mx.lock.try_lock())
            return false;
    } else if (limit) {
        if (!mx.lock.try_lock_for(*limit))
            return false;
    } else {
        mx.lock.lock();
    }
    // Written only once the lock is held, so `count` needs no atomic.
    mx.owner.store(me, std::memory_order_relaxed);
    mx.count = 1;
    return true;
}

bool event_acquire(EventObj& ev, const std::chrono::milliseconds* limit) {
    std::unique_lock lock(ev.m);
    if (limit) {
        // The condition is tested before sleeping, so an event set earlier is taken at once, a
        // zero limit acts as a poll, and a spurious wakeup goes back to waiting.
        if (!ev.cv.wait_for(lock, *limit, [&] { return ev.signalled; }))
            return false;
    } else {
        ev.cv.wait(lock, [&] { return ev.signalled; });
    }
    ev.signalled = false;  // auto-reset: one waiter per set
    return true;
}

// Waits for `done` and not in pthread_join, which has no time limit and allows one joiner only. A
// thread waiting on its own handle without a limit would never return.
bool thread_finish_wait(ThreadObj& th, const std::chrono::milliseconds* limit) {
    std::unique_lock lock(th.m);
    if (limit) {
        if (!th.cv.wait_for(lock, *limit, [&] { return th.done; }))
            return false;
    } else {
        th.cv.wait(lock, [&] { return th.done; });
    }
    // The entry has returned; joining only waits for the last few instructions
    // of the trampoline and frees the thread's resources early.
    if (!th.released) {
        // `released` changes under th.m, so one waiter joins and later ones skip it. Holding the
        // mutex here cannot block the thread, which last takes it to set `done`.
        pthread_join(th.thread, nullptr);
        th.released = true;
    }
    return true;
}

// For a mutex, success means that the caller now owns it and must call mutex_unlock. An unknown or
// closed handle fails without waiting.
uint32_t wait_any(os_handle h, const std::chrono::milliseconds* limit) {
    auto obj = lookup(h);
    if (!obj)
        return OS_WAIT_FAILED;
    bool ok = false;
    switch (obj->kind) {
        case Kind::Thread: ok = thread_finish_wait(static_cast<ThreadObj&>(*obj), limit); break;
        case Kind::Event: ok = event_acquire(static_cast<EventObj&>(*obj), limit); break;
        case Kind::Mutex: ok = mutex_acquire(static_cast<MutexObj&>(*obj), true, limit); break;
    }
    return ok ? OS_WAIT_OBJECT_0 : OS_WAIT_TIMEOUT;
}

void* thread_trampoline(void* p) {
    auto* holder = static_cast<std::shared_ptr<ThreadObj>*>(p);
    // The thread takes over the reference and frees the holder, so its record survives even if the
    // handle is closed at once.
    std::shared_ptr<ThreadObj> th = std::move(*holder);
    delete holder;
    {
        // Blocks until thread_create has stored the pthread id and `started`, so the entry cannot
        // run before they are set.
        std::lock_guard lock(th->m);
        th->tid = static_cast<pid_t>(syscall(SYS_gettid));
    }
    int code = th->entry(th->arg);
    {
        std::lock_guard lock(th->m);
        // Set together with the exit code under the lock, so whoever sees `done` also sees the
        // code.
        th->done = true;
        th->exit_code = code;
    }
    th->cv.notify_all();
    return nullptr;
}

// ---- clocks ------------------------------------------------------------------

std::atomic<clock_source_fn> g_source{nullptr};

int64_t now_us() {
    clock_source_fn f = g_source.load(std::memory_order_acquire);
    return f ? f() : clock_monotonic_us();
}

// Set at the first use, so time_seconds counts from its own first call unless time_set_origin came
// earlier.
std::atomic<uint64_t>& origin() {
    static std::atomic<uint64_t> o{static_cast<uint64_t>(now_us())};
    return o;
}

constexpr uint64_t kDayUs = 86400ull * 1000000ull;

}  // namespace

// ---- threads -----------------------------------------------------------------

os_handle thread_create(thread_entry_fn entry, intptr_t arg) {
    if (!entry)
        return nullptr;
    auto th = std::make_shared<ThreadObj>();
    th->entry = entry;
    th->arg = arg;
    // Register first so that the handle is valid inside the thread already;
    // lock the record so the thread cannot finish before `thread` is stored.
    os_handle h = register_object(th);
    std::unique_lock lock(th->m);
    // Carries a counted reference through the void pointer. The trampoline deletes it, or the
    // failure branch does when no thread was started.
    auto* holder = new std::shared_ptr<ThreadObj>(th);
    if (pthread_create(&th->thread, nullptr, thread_trampoline, holder) != 0) {
        delete holder;
        // handle_close locks th->m itself, and the mutex is not recursive, so it must be released
        // first.
        lock.unlock();
        handle_close(h);
        return nullptr;
    }
    th->started = true;
    return h;
}

int thread_set_priority(os_handle thread, int priority) {
    auto th = lookup_kind<ThreadObj>(thread, Kind::Thread);
    if (!th)
        return 0;
    // Lower nice values mean more processor time. On Linux setpriority accepts a thread id, so
    // only this thread is changed.
    int nice_value;
    switch (priority) {
        case THREAD_PRIORITY_IDLE_LEVEL: nice_value = 19; break;
        case THREAD_PRIORITY_LOWEST_LEVEL: nice_value = 10; break;
        case THREAD_PRIORITY_BELOW_NORMAL_LEVEL: nice_value = 5; break;
        case THREAD_PRIORITY_NORMAL_LEVEL: nice_value = 0; break;
        case THREAD_PRIORITY_ABOVE_NORMAL_LEVEL: nice_value = -5; break;
        case THREAD_PRIORITY_HIGHEST_LEVEL: nice_value = -10; break;
        case THREAD_PRIORITY_TIME_CRITICAL_LEVEL: nice_value = -20; break;
        default: return 0;  // the system knows no such level
    }
    std::unique_lock lock(th->m);
    // The tid is stored by the thread itself; wait the moment it takes.
    while (th->tid == 0 && !th->done) {
        // The trampoline needs this mutex to store its tid, so it has to be released in each
        // round.
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
    // The kernel may reuse the tid of a finished thread, so it must not be used from here on.
    if (th->done)
        return 0;
    const pid_t tid = th->tid;
    // Tries real-time scheduling first; if that is refused, control falls through to nice -20 and
    // then to the limit-based attempt.
    if (priority == THREAD_PRIORITY_TIME_CRITICAL_LEVEL) {
        sched_param sp{};
        sp.sched_priority = sched_get_priority_min(SCHED_RR) + 1;
        if (sched_setscheduler(tid, SCHED_RR, &sp) == 0) {
            th->level = priority;
            return 1;
        }
    } else if (sched_getscheduler(tid) != SCHED_OTHER) {
        // Leaves a real-time policy set by an earlier call, under which the nice value would have
        // no effect.
        sched_param sp{};
        sched_setscheduler(tid, SCHED_OTHER, &sp);
    }
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_value) == 0) {
        th->level = priority;
        return 1;
    }
    if (priority == THREAD_PRIORITY_TIME_CRITICAL_LEVEL) {
        // Best effort without privileges: as high as the nice limit allows.
        rlimit rl{};
        if (getrlimit(RLIMIT_NICE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur > 0) {
            // RLIMIT_NICE stores 20 minus the lowest nice value allowed: a limit of 30 gives -10,
            // while 20 gives 0, which is no gain and is skipped.
            int floor_nice = 20 - static_cast<int>(rl.rlim_cur);
            if (floor_nice < 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(tid), floor_nice) == 0) {
                th->level = priority;
                return 1;
            }
        }
    }
    return 0;
}

int thread_get_priority(os_handle thread) {
    auto th = lookup_kind<ThreadObj>(thread, Kind::Thread);
    if (!th)
        return 0;
    std::lock_guard lock(th->m);
    // The level last set successfully, not one read from the system; 0 until then.
    return th->level;
}

// These three ignore the handle, change nothing and give a fixed answer.
uint32_t thread_suspend(os_handle) { return 0xFFFFFFFFu; }
uint32_t thread_resume(os_handle) { return 0xFFFFFFFFu; }
int thread_terminate(os_handle) { return 0; }

bool thread_exit_code(os_handle thread, int* code) {
    auto th = lookup_kind<ThreadObj>(thread, Kind::Thread);
    if (!th)
        return false;
    std::lock_guard lock(th->m);
    // While the thread runs the answer is false and `code` is left untouched.
    if (!th->done)
        return false;
    if (code)
        *code = th->exit_code;
    return true;
}

// ---- events and mutexes ---------------------------------------------------

os_handle event_create() { return register_object(std::make_shared<EventObj>()); }

int event_set(os_handle event) {
    auto ev = lookup_kind<EventObj>(event, Kind::Event);
    if (!ev)
        return 0;
    {
        std::lock_guard lock(ev->m);
        ev->signalled = true;
    }
    ev->cv.notify_one();
    return 1;
}

int event_reset(os_handle event) {
    auto ev = lookup_kind<EventObj>(event, Kind::Event);
    if (!ev)
        return 0;
    std::lock_guard lock(ev->m);
    ev->signalled = false;
    return 1;
}

os_handle mutex_create() { return register_object(std::make_shared<MutexObj>()); }

bool mutex_lock(os_handle mutex) {
    auto mx = lookup_kind<MutexObj>(mutex, Kind::Mutex);
    // Waits without a limit, so false means that the handle is not a live mutex.
    return mx && mutex_acquire(*mx, true, nullptr);
}

bool mutex_try_lock(os_handle mutex) {
    auto mx = lookup_kind<MutexObj>(mutex, Kind::Mutex);
    return mx && mutex_acquire(*mx, false, nullptr);
}

int mutex_unlock(os_handle mutex) {
    auto mx = lookup_kind<MutexObj>(mutex, Kind::Mutex);
    if (!mx || mx->owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return 1;
    // After two locks by the owner the first unlock leaves count 1 and the mutex held; the second
    // frees it.
    if (--mx->count == 0) {
        // Cleared before unlocking, since afterwards a new owner may already have stored its id
        // and this would erase it.
        mx->owner.store(std::thread::id(), std::memory_order_relaxed);
        mx->lock.unlock();
    }
    return 1;
}

uint32_t handle_wait(os_handle handle) { return wait_any(handle, nullptr); }

uint32_t handle_wait_timeout(os_handle handle, uint32_t milliseconds) {
    const std::chrono::milliseconds limit(milliseconds);
    return wait_any(handle, &limit);
}

int handle_close(os_handle handle) {
    if (!handle)
        return 0;
    std::shared_ptr<OsObject> obj;
    {
        Registry& r = registry();
        std::unique_lock lock(r.m);
        auto it = r.live.find(reinterpret_cast<uintptr_t>(handle));
        if (it == r.live.end())
            return 0;
        // Moved out so that the object, if this was the last reference, is destroyed after the
        // registry lock is released.
        obj = std::move(it->second);
        r.live.erase(it);
    }
    // Closing does not stop the thread. It is detached so that its resources go when it ends, and
    // a waiter still in thread_finish_wait then skips the join.
    if (obj->kind == Kind::Thread) {
        auto& th = static_cast<ThreadObj&>(*obj);
        std::lock_guard lock(th.m);
        if (th.started && !th.released) {
            pthread_detach(th.thread);
            th.released = true;
        }
    }
    return 1;
}

// ---- sleeping ----------------------------------------------------------------

void os_sleep(int milliseconds) {
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the remaining time back into ts, so a sleep interrupted by a signal
    // continues with the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

namespace {

uint32_t busy_wait(uint32_t us, bool yield) {
    const uint32_t start = static_cast<uint32_t>(now_us());
    for (;;) {
        if (yield)
            sched_yield();
        // Unsigned subtraction survives the 32-bit wrap: from 0xFFFFFFF0 to 0x10 is 0x20, or 32.
        // The loop ends only if the clock advances, so a source that stands still never lets it
        // return.
        const uint32_t passed = static_cast<uint32_t>(now_us()) - start;
        if (passed >= us)
            return passed;
    }
}

}  // namespace

uint32_t wait_us_yield(uint32_t microseconds) { return busy_wait(microseconds, true); }
uint32_t wait_us_spin(uint32_t microseconds) { return busy_wait(microseconds, false); }

// ---- clocks ------------------------------------------------------------------

int64_t clock_monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

clock_source_fn clock_set_source(clock_source_fn source) {
    // Hands back the previous source so that the caller can restore it; null selects the monotonic
    // clock.
    return g_source.exchange(source, std::memory_order_acq_rel);
}

// Keeps the low 32 bits, so the value wraps after about 49.7 days; compare times by unsigned
// difference.
uint32_t time_ms() { return static_cast<uint32_t>(static_cast<uint64_t>(now_us() / 1000)); }

int64_t os_time_milliseconds() { return now_us() / 1000; }

int64_t os_time_microseconds() { return now_us(); }

float time_seconds() {
    // Fetched before the clock is read: on first use the origin would otherwise be later than the
    // reading, and the difference would wrap.
    std::atomic<uint64_t>& o = origin();
    uint64_t elapsed = static_cast<uint64_t>(now_us()) - o.load(std::memory_order_relaxed);
    // After a day the count restarts at 0, which limits the loss of float precision: near 86400
    // neighbouring values are already about 0.008 s apart.
    if (elapsed >= kDayUs) {
        o.store(static_cast<uint64_t>(now_us()), std::memory_order_relaxed);
        elapsed = 0;
    }
    return static_cast<float>(static_cast<double>(elapsed)) / 1000000.0f;
}

void time_set_origin(float seconds) {
    float product = seconds * 1000000.0f;
    // A negative or non-finite request would make the conversion undefined.
    if (!(product > 0.0f))
        product = 0.0f;
    if (product > 9.0e18f)
        product = 9.0e18f;
    std::atomic<uint64_t>& o = origin();
    // Moves the origin into the past, so 2.5 makes time_seconds go on from 2.5. If this wraps
    // below zero, the unsigned subtraction there undoes it. A request of a day or more reads as 0
    // at the next call.
    o.store(static_cast<uint64_t>(now_us()) - static_cast<uint64_t>(product), std::memory_order_relaxed);
}

// ---- calendar time ---------------------------------------------------------

void os_local_time(OS_LOCALTIME* out) {
    if (!out)
        return;
    timespec ts{};
    // Seconds and milliseconds come from one reading, so they belong to the same instant.
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &t);
    out->year = static_cast<uint16_t>(t.tm_year + 1900);
    out->month = static_cast<uint8_t>(t.tm_mon + 1);
    out->day_of_week = static_cast<uint8_t>(t.tm_wday);
    out->day = static_cast<uint8_t>(t.tm_mday);
    out->hour = static_cast<uint8_t>(t.tm_hour);
    out->minute = static_cast<uint8_t>(t.tm_min);
    // tm_sec can be 60 in a leap second; it is reported as 59.
    out->second = static_cast<uint8_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
    out->milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
}
