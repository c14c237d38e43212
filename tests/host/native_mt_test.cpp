// Events posted from another thread arrive whole and in order, and wake a
// waiting loop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

// A long wait of the main loop ends as soon as a socket it watches turns
// readable or a quit signal is caught, not at its end; the other side only
// acts once the wait is watching, so it is the watcher that ends it.
TEST(HeadlessThreads, ALongWaitEndsOnAWatchedSocketOrAQuitSignal) {
    ASSERT_TRUE(host_native_init_backend(HOST_BACKEND_HEADLESS));
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    for (const bool by_signal : {false, true}) {
        host_event_wait(1);  // a wake-up left from before would end the wait at once
        const int wakes = host_event_watch_wakes();
        std::thread other([&] {
            const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (host_event_watched_count() < 1 && std::chrono::steady_clock::now() < ceiling)
                std::this_thread::yield();
            if (by_signal)
                raise(SIGTERM);
            else
                EXPECT_EQ(send(pair[1], "x", 1, 0), 1);
        });
        const auto start = std::chrono::steady_clock::now();
        host_event_wait_watching(120000, &pair[0], 1);
        const auto waited = std::chrono::steady_clock::now() - start;
        other.join();
        EXPECT_LT(waited, std::chrono::seconds(60)) << "only a hang reaches this";  // not a speed test
        EXPECT_GT(host_event_watch_wakes(), wakes);
        EXPECT_EQ(host_event_watched_count(), 0);  // nothing watched between waits
        if (by_signal) {
            HostEvent e;
            ASSERT_TRUE(host_event_poll(&e));
            EXPECT_EQ(e.type, HOST_EVENT_QUIT);
        } else {
            char byte = 0;
            EXPECT_EQ(recv(pair[0], &byte, 1, 0), 1);
        }
    }
    // Input already there ends the wait at once, without the watcher (on a
    // socket the watcher, which keeps the last wait's list, has not seen).
    int fresh[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fresh), 0);
    const int wakes = host_event_watch_wakes();
    ASSERT_EQ(send(fresh[1], "y", 1, 0), 1);
    host_event_wait_watching(120000, &fresh[0], 1);
    EXPECT_EQ(host_event_watch_wakes(), wakes);
    for (int fd : {pair[0], pair[1], fresh[0], fresh[1]})
        close(fd);
    host_native_shutdown();
}
