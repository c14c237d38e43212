// Events posted from another thread arrive whole and in order, and wake a
// waiting loop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "host/native.h"

TEST(HeadlessThreads, PostedEventsArriveInOrder) {
    ASSERT_TRUE(host_native_init_backend(HOST_BACKEND_HEADLESS));
    constexpr int kCount = 2000;
    std::thread poster([] {
        for (int i = 0; i < kCount; ++i) {
            std::string text = std::to_string(i);
            HostEvent e;
            e.type = i % 2 ? HOST_EVENT_KEY_DOWN : HOST_EVENT_COPYDATA;
            e.value = i;
            e.data = text.data();
            e.size = text.size();
            host_event_post(e);
        }
    });
    int next = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (next < kCount && std::chrono::steady_clock::now() < deadline) {
        HostEvent e;
        if (!host_event_poll(&e)) {
            host_event_wait(50);
            continue;
        }
        ASSERT_EQ(e.value, next);
        ASSERT_EQ(std::string(e.data, e.size), std::to_string(next));
        ++next;
    }
    poster.join();
    EXPECT_EQ(next, kCount);
    host_native_shutdown();
}

namespace {

// Waits as the main loop does, each time at most `timeout_ms`, until
// `arrived()`: other wake-ups may end a wait early, which only costs one
// more. False when a wait ran to its end first (an input no wait saw), or
// at a ceiling only a hang reaches.
bool wait_watching_until(int fd, int timeout_ms, const std::function<bool()>& arrived) {
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!arrived()) {
        const auto start = std::chrono::steady_clock::now();
        host_event_wait_watching(timeout_ms, &fd, 1);
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeout_ms))
            return false;
        EXPECT_EQ(host_event_watched_count(), 0);  // nothing watched between waits
        if (std::chrono::steady_clock::now() > ceiling)
            return false;
    }
    return true;
}

}  // namespace

// A long wait of the main loop ends as soon as a socket it watches turns
// readable or a quit signal is caught, not at its end; the other side acts
// only once a wait is watching.
TEST(HeadlessThreads, ALongWaitEndsOnAWatchedSocketOrAQuitSignal) {
    ASSERT_TRUE(host_native_init_backend(HOST_BACKEND_HEADLESS));
    // Input already there ends the wait at once, and needs no watcher.
    int fresh[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fresh), 0);
    const int wakes = host_event_watch_wakes();
    ASSERT_EQ(send(fresh[1], "y", 1, 0), 1);
    host_event_wait_watching(120000, &fresh[0], 1);
    EXPECT_EQ(host_event_watch_wakes(), wakes);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    for (const bool by_signal : {false, true}) {
        std::thread other([&] {
            const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (host_event_watched_count() < 1 && std::chrono::steady_clock::now() < ceiling)
                std::this_thread::yield();
            if (by_signal)
                raise(SIGTERM);
            else
                EXPECT_EQ(send(pair[1], "x", 1, 0), 1);
        });
        bool quit = false;
        char byte = 0;
        const bool seen = wait_watching_until(pair[0], 120000, [&] {
            HostEvent e;
            if (by_signal)
                quit = quit || (host_event_poll(&e) && e.type == HOST_EVENT_QUIT);
            return by_signal ? quit : recv(pair[0], &byte, 1, 0) == 1;
        });
        other.join();
        EXPECT_TRUE(seen) << (by_signal ? "the quit signal" : "the socket") << " ended a wait";
    }
    for (int fd : {pair[0], pair[1], fresh[0], fresh[1]})
        close(fd);
    host_native_shutdown();
}

// A loop that waits on one socket, reads what came and waits again on the
// same socket, while a peer sends at random short intervals: every byte ends
// a wait, whatever the interleaving of the reads, the sends and the watcher.
TEST(HeadlessThreads, EveryInputOnAWatchedSocketEndsAWait) {
    ASSERT_TRUE(host_native_init_backend(HOST_BACKEND_HEADLESS));
    int pair[2];
    // The peer's end blocks while the loop lags behind: no byte is dropped.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
    constexpr int kBytes = 400;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::atomic<bool> stop{false}, sent{false};
    std::thread peer([&] {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> pause_us(200, 3200);
        for (int i = 0; i < kBytes && !stop; i++) {
            std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
            EXPECT_EQ(send(pair[1], "b", 1, 0), 1);
        }
        sent = true;
    });
    int read = 0;
    const bool seen = wait_watching_until(pair[0], 10000, [&] {
        char byte;
        while (recv(pair[0], &byte, 1, MSG_DONTWAIT) == 1)
            read++;
        return read == kBytes;
    });
    // A loop that gave up reads on, so that the peer is not left blocked.
    stop = true;
    for (char byte; !sent;)
        while (recv(pair[0], &byte, 1, MSG_DONTWAIT) == 1) {}
    peer.join();
    EXPECT_TRUE(seen) << "byte " << read + 1 << " of " << kBytes << " was left to the wait's end";
    close(pair[0]);
    close(pair[1]);
    host_native_shutdown();
}
