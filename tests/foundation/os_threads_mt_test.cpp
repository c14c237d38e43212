// Threads, events and recursive mutexes across real threads.
#include <gtest/gtest.h>

#include <atomic>

#include "foundation/os/threads.h"

namespace {

// Every call has to answer a bad handle with its own failure value instead of acting on it: waits
// give OS_WAIT_FAILED, close and the event calls give 0, and create gives null.
TEST(OsThreads, DeadAndNullHandlesAreRefused) {
    os_handle closed = event_create();
    ASSERT_NE(closed, nullptr);
    ASSERT_EQ(handle_close(closed), 1);
    os_handle never = reinterpret_cast<os_handle>(uintptr_t{0x7});
    os_handle mutex = mutex_create();  // wrong kind for the event calls

    for (os_handle h : {os_handle{}, closed, never}) {
        EXPECT_EQ(handle_wait(h), OS_WAIT_FAILED);
        EXPECT_EQ(handle_wait_timeout(h, 1), OS_WAIT_FAILED);
        EXPECT_EQ(handle_close(h), 0);
        EXPECT_FALSE(mutex_lock(h));
        // A refused unlock answers 1 where its neighbours answer 0, so a nonzero result here does
        // not mean success.
        EXPECT_EQ(mutex_unlock(h), 1);
        EXPECT_EQ(thread_set_priority(h, 0), 0);
        EXPECT_FALSE(thread_exit_code(h, nullptr));
    }
    // The live mutex joins this list to show that the event calls check the kind of a handle and
    // not only that it is open.
    for (os_handle h : {os_handle{}, closed, never, mutex}) {
        EXPECT_EQ(event_set(h), 0);
        EXPECT_EQ(event_reset(h), 0);
    }
    EXPECT_EQ(thread_create(nullptr, 0), nullptr);
    handle_close(mutex);
}

// Doubling tells the return value apart from an echoed argument: 21 must come back as 42.
int return_arg(intptr_t arg) { return static_cast<int>(arg) * 2; }

TEST(OsThreads, CreateWaitAndExitCode) {
    os_handle t = thread_create(&return_arg, 21);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(handle_wait(t), OS_WAIT_OBJECT_0);
    EXPECT_EQ(handle_wait(t), OS_WAIT_OBJECT_0);  // a finished thread stays signalled
    int code = -1;
    EXPECT_TRUE(thread_exit_code(t, &code));
    EXPECT_EQ(code, 42);
    EXPECT_EQ(handle_close(t), 1);
}

// Shared with the thread through its address, passed as an integer. The test sets go to release
// the thread, and the thread sets ran once value holds its result.
struct Gate {
    os_handle go = event_create();
    os_handle ran = event_create();
    std::atomic<int> value{0};
    ~Gate() {
        handle_close(go);
        handle_close(ran);
    }
};

int wait_gate(intptr_t arg) {
    auto* g = reinterpret_cast<Gate*>(arg);
    handle_wait(g->go);
    // The store comes before the signal, so a test that has seen ran reads 7.
    g->value = 7;
    event_set(g->ran);
    return 0;
}

// The thread is parked on go, and the 20 ms timeout shows it still runs when its handle is closed.
// From then on it cannot be waited for by handle, so ran takes over that role.
TEST(OsThreads, ClosingARunningThreadLeavesItRunning) {
    Gate g;
    os_handle t = thread_create(&wait_gate, reinterpret_cast<intptr_t>(&g));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(handle_wait_timeout(t, 20), OS_WAIT_TIMEOUT);
    EXPECT_EQ(handle_close(t), 1);
    EXPECT_EQ(handle_wait(t), OS_WAIT_FAILED);  // the handle is gone, the thread is not
    event_set(g.go);
    EXPECT_EQ(handle_wait_timeout(g.ran, 5000), OS_WAIT_OBJECT_0);
    EXPECT_EQ(g.value.load(), 7);
}

// A zero timeout polls without blocking. Two sets satisfy one wait, and the next poll times out
// because the first wait consumed the signal.
TEST(OsThreads, EventIsAutoResetAndStartsClear) {
    os_handle e = event_create();
    EXPECT_EQ(handle_wait_timeout(e, 0), OS_WAIT_TIMEOUT);
    event_set(e);
    event_set(e);  // sets do not count up
    EXPECT_EQ(handle_wait_timeout(e, 0), OS_WAIT_OBJECT_0);
    EXPECT_EQ(handle_wait_timeout(e, 0), OS_WAIT_TIMEOUT);
    event_set(e);
    event_reset(e);
    EXPECT_EQ(handle_wait_timeout(e, 0), OS_WAIT_TIMEOUT);
    handle_close(e);
}

// A result of -1 means that the thread has not answered yet, 0 that the lock was refused and 1
// that it was obtained.
struct Contention {
    os_handle mutex = mutex_create();
    os_handle started = event_create();
    std::atomic<int> result{-1};
    ~Contention() {
        handle_close(mutex);
        handle_close(started);
    }
};

// The last unlock is made by a thread that holds nothing. While the test owns the mutex, it must
// not take away one of the owner's levels.
int try_from_other_thread(intptr_t arg) {
    auto* c = reinterpret_cast<Contention*>(arg);
    int r = mutex_try_lock(c->mutex) ? 1 : 0;
    if (r)
        mutex_unlock(c->mutex);
    // A release by a thread that does not own the mutex changes nothing.
    mutex_unlock(c->mutex);
    c->result = r;
    return 0;
}

int lock_blocking(intptr_t arg) {
    auto* c = reinterpret_cast<Contention*>(arg);
    // Signalled before the lock call, because the thread may block there and could not report that
    // it had started.
    event_set(c->started);
    bool ok = mutex_lock(c->mutex);
    c->result = ok ? 1 : 0;
    mutex_unlock(c->mutex);
    return 0;
}

// The result is reset first, so an answer from an earlier run cannot pass for this one. It is read
// after the thread has ended.
int run_and_wait(thread_entry_fn fn, Contention& c) {
    c.result = -1;
    os_handle t = thread_create(fn, reinterpret_cast<intptr_t>(&c));
    handle_wait(t);
    handle_close(t);
    return c.result.load();
}

TEST(OsThreads, MutexIsRecursiveForItsOwnerAndExcludesOthers) {
    Contention c;
    // Three levels from one thread: the other thread is shut out until the
    // last unlock.
    ASSERT_TRUE(mutex_lock(c.mutex));
    ASSERT_TRUE(mutex_lock(c.mutex));
    // A wait on the mutex takes a level just as a lock does, so three unlocks are needed. After
    // two of them the other thread still gets 0.
    ASSERT_EQ(handle_wait(c.mutex), OS_WAIT_OBJECT_0);
    EXPECT_EQ(run_and_wait(&try_from_other_thread, c), 0);
    mutex_unlock(c.mutex);
    mutex_unlock(c.mutex);
    EXPECT_EQ(run_and_wait(&try_from_other_thread, c), 0);
    mutex_unlock(c.mutex);
    EXPECT_EQ(run_and_wait(&try_from_other_thread, c), 1);
}

TEST(OsThreads, BlockedLockProceedsWhenTheOwnerReleases) {
    Contention c;
    ASSERT_TRUE(mutex_lock(c.mutex));
    os_handle t = thread_create(&lock_blocking, reinterpret_cast<intptr_t>(&c));
    ASSERT_EQ(handle_wait(c.started), OS_WAIT_OBJECT_0);
    // The thread has signalled started but does not finish within 30 ms, and the result is still
    // -1, so it is held up in the lock.
    EXPECT_EQ(handle_wait_timeout(t, 30), OS_WAIT_TIMEOUT);
    EXPECT_EQ(c.result.load(), -1);
    mutex_unlock(c.mutex);
    EXPECT_EQ(handle_wait(t), OS_WAIT_OBJECT_0);
    EXPECT_EQ(c.result.load(), 1);
    handle_close(t);
}

struct Counter {
    os_handle mutex = mutex_create();
    long value = 0;  // guarded by mutex only
};

// Each round adds at lock depth two. Four threads with 20000 rounds each must reach 80000, and a
// lost update would leave less.
int add_many(intptr_t arg) {
    auto* c = reinterpret_cast<Counter*>(arg);
    for (int i = 0; i < 20000; ++i) {
        mutex_lock(c->mutex);
        mutex_lock(c->mutex);
        ++c->value;
        mutex_unlock(c->mutex);
        mutex_unlock(c->mutex);
    }
    return 0;
}

TEST(OsThreads, MutexSerialisesManyThreads) {
    Counter c;
    os_handle t[4];
    for (auto& h : t)
        h = thread_create(&add_many, reinterpret_cast<intptr_t>(&c));
    for (auto& h : t) {
        EXPECT_EQ(handle_wait(h), OS_WAIT_OBJECT_0);
        handle_close(h);
    }
    EXPECT_EQ(c.value, 80000);
    handle_close(c.mutex);
}

// The argument is the event handle itself. The wait keeps the thread alive while its priority is
// changed.
int wait_event(intptr_t arg) {
    handle_wait(reinterpret_cast<os_handle>(arg));
    return 0;
}

TEST(OsThreads, PriorityLevels) {
    os_handle e = event_create();
    os_handle t = thread_create(&wait_event, reinterpret_cast<intptr_t>(e));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(thread_get_priority(t), 0);
    EXPECT_EQ(thread_set_priority(t, 7), 0);  // no such level
    EXPECT_EQ(thread_get_priority(t), 0);
    // Lowering to idle is always allowed.
    EXPECT_EQ(thread_set_priority(t, THREAD_PRIORITY_IDLE_LEVEL), 1);
    EXPECT_EQ(thread_get_priority(t), THREAD_PRIORITY_IDLE_LEVEL);
    // Time-critical is best effort: whatever the answer, the thread keeps running.
    int r = thread_set_priority(t, THREAD_PRIORITY_TIME_CRITICAL_LEVEL);
    EXPECT_TRUE(r == 0 || r == 1);
    event_set(e);
    EXPECT_EQ(handle_wait(t), OS_WAIT_OBJECT_0);
    // The handle is still open, but a finished thread refuses changes. Suspend reports this as
    // 0xFFFFFFFF and the others as 0.
    EXPECT_EQ(thread_set_priority(t, 0), 0);  // finished
    EXPECT_EQ(thread_suspend(t), 0xFFFFFFFFu);
    EXPECT_EQ(thread_terminate(t), 0);
    handle_close(t);
    handle_close(e);
}

}  // namespace
