// Events posted from another thread arrive whole and in order, and wake a
// waiting loop.
#include <gtest/gtest.h>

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
