// Host look-ups on threads of their own: answered on the thread that asked,
// when it serves them, with a wake of its loop; a cancelled look-up never
// answers; a name that hangs holds up no other; a thread that ends, or the
// cancel of all before the host stops, leaves no answer and no wake behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/socket.h"
#include "host/native.h"
#include "support/held_resolver.h"

// Named, not anonymous: the suite is a unity build.
namespace host_lookup {

constexpr uint32_t kLoopback = 0x7F000001u;

struct Answers {
    std::vector<std::pair<intptr_t, uint32_t>> got;  // query, address
    static void take(intptr_t query, uint32_t address, intptr_t user) {
        reinterpret_cast<Answers*>(user)->got.emplace_back(query, address);
    }
    bool has(intptr_t query) const {
        return std::any_of(got.begin(), got.end(), [&](const auto& a) { return a.first == query; });
    }
    uint32_t of(intptr_t query) const {
        for (const auto& a : got)
            if (a.first == query)
                return a.second;
        return 0xFFFFFFFFu;
    }
};

// Serves this thread's answers until `done` (or a ceiling only a fault
// reaches).
template <typename Done>
void serve_until(const Done& done) {
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < ceiling) {
        os_async_query_serve();
        std::this_thread::yield();
    }
}

class HostLookup : public ::testing::Test {
protected:
    void SetUp() override { os_async_query_set_resolver(loopback_only_resolve); }
    void TearDown() override {
        HeldResolver::release();
        serve_until([] { return os_async_query_pending() == 0; });
        os_async_query_set_resolver(nullptr);
    }
};

TEST_F(HostLookup, AnswersGoToTheThreadThatAskedAndWakeItsLoop) {
    const struct {
        const char* name;
        uint32_t address;
    } cases[] = {{"localhost", kLoopback}, {"10.1.2.3", 0x0A010203u}, {"nowhere.invalid", 0}};
    const int wakes = host_event_wake_calls();
    Answers mine, theirs;
    std::vector<intptr_t> queries;
    for (const auto& c : cases) {
        queries.push_back(os_async_query_start(c.name, Answers::take, intptr_t(&mine)));
        ASSERT_NE(queries.back(), 0) << c.name;
    }
    // Another thread's look-up is served by that thread alone.
    std::atomic<bool> served{false};
    std::thread other([&] {
        const intptr_t q = os_async_query_start("localhost", Answers::take, intptr_t(&theirs));
        serve_until([&] { return theirs.has(q); });
        served = true;
    });
    serve_until([&] { return mine.got.size() >= std::size(cases) && served; });
    other.join();
    ASSERT_EQ(mine.got.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(mine.of(queries[i]), cases[i].address) << cases[i].name;
    ASSERT_EQ(theirs.got.size(), 1u);
    EXPECT_EQ(theirs.got[0].second, kLoopback);
    EXPECT_GE(host_event_wake_calls() - wakes, int(std::size(cases)) + 1);
    // Each query is its own, never reused.
    std::sort(queries.begin(), queries.end());
    EXPECT_EQ(std::unique(queries.begin(), queries.end()), queries.end());

    // Nothing to look up, or nobody to tell: no look-up.
    EXPECT_EQ(os_async_query_start("", Answers::take, 0), 0);
    EXPECT_EQ(os_async_query_start(nullptr, Answers::take, 0), 0);
    EXPECT_EQ(os_async_query_start("localhost", nullptr, 0), 0);
}

// Held look-ups, two of them cancelled while under way: those never answer,
// the others answer once let go.
TEST_F(HostLookup, ACancelledLookUpNeverAnswers) {
    HeldResolver::hold();
    Answers answers;
    std::vector<intptr_t> queries;
    for (int i = 0; i < 6; i++) {
        const std::string name = "10.0.0." + std::to_string(i + 1);
        queries.push_back(os_async_query_start(name.c_str(), Answers::take, intptr_t(&answers)));
    }
    ASSERT_TRUE(HeldResolver::wait_asked(queries.size()));
    const intptr_t first = queries[0], last = queries.back();
    os_async_query_cancel(first);
    os_async_query_cancel(last);
    os_async_query_cancel(last);  // twice: nothing more
    os_async_query_cancel(0);     // nothing
    EXPECT_EQ(os_async_query_pending(), int(queries.size()) - 2);
    HeldResolver::release();
    serve_until([] { return os_async_query_pending() == 0; });
    EXPECT_EQ(answers.got.size(), queries.size() - 2);
    EXPECT_FALSE(answers.has(first));
    EXPECT_FALSE(answers.has(last));
    for (size_t i = 1; i + 1 < queries.size(); i++)
        EXPECT_EQ(answers.of(queries[i]), 0x0A000000u + uint32_t(i + 1));
    // A served query cancelled changes nothing.
    os_async_query_cancel(queries[1]);
    EXPECT_EQ(os_async_query_pending(), 0);
}

// Names that hang, whether their look-ups were cancelled (a target renamed
// again and again) or are still wanted, hold up no name that answers at once.
TEST_F(HostLookup, HungNamesDelayNoOther) {
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "wanted");
        HeldResolver::hold("localhost");
        Answers answers;
        std::vector<intptr_t> hung;
        for (int i = 0; i < 8; i++) {
            const std::string name = "hung" + std::to_string(i) + ".invalid";
            hung.push_back(os_async_query_start(name.c_str(), Answers::take, intptr_t(&answers)));
        }
        EXPECT_TRUE(HeldResolver::wait_asked(hung.size()));  // all under way at once
        if (cancelled)
            for (const intptr_t q : hung)
                os_async_query_cancel(q);
        const intptr_t quick = os_async_query_start("localhost", Answers::take, intptr_t(&answers));
        serve_until([&] { return answers.has(quick); });
        EXPECT_EQ(answers.got, (std::vector<std::pair<intptr_t, uint32_t>>{{quick, kLoopback}}));
        HeldResolver::release();
        serve_until([] { return os_async_query_pending() == 0; });
        EXPECT_EQ(answers.got.size(), cancelled ? 1u : 1u + hung.size());
    }
}

// A thread that ends leaves no look-up behind, answered or under way: the
// next thread, which may well get its id, is handed nothing.
TEST_F(HostLookup, AThreadThatEndsTakesItsLookUpsWithIt) {
    HeldResolver::hold("10.0.0.1");
    Answers answers;
    std::thread asker([&] {
        const int wakes = host_event_wake_calls();
        os_async_query_start("10.0.0.1", Answers::take, intptr_t(&answers));  // answers at once
        os_async_query_start("10.0.0.2", Answers::take, intptr_t(&answers));  // held
        while (host_event_wake_calls() == wakes)
            std::this_thread::yield();
    });
    asker.join();
    EXPECT_EQ(os_async_query_pending(), 0);
    ASSERT_TRUE(HeldResolver::wait_asked(1));
    HeldResolver::release();
    ASSERT_TRUE(HeldResolver::wait_thread_ended(0));
    int served = -1;
    std::thread next([&] { served = os_async_query_serve(); });
    next.join();
    EXPECT_EQ(served, 0);
    EXPECT_EQ(os_async_query_pending(), 0);
    EXPECT_TRUE(answers.got.empty());
}

// Once every look-up is cancelled the host may stop: the answer that woke it
// just before is ordered before the stop (ThreadSanitizer sees to that), and
// the one under way at the cancel never wakes it afterwards.
TEST_F(HostLookup, NoLookUpWakesTheHostOnceAllAreCancelled) {
    ASSERT_TRUE(host_native_init_backend(HOST_BACKEND_HEADLESS));
    HeldResolver::hold("10.0.0.1");
    Answers answers;
    const int wakes = host_event_wake_calls();
    os_async_query_start("10.0.0.1", Answers::take, intptr_t(&answers));
    os_async_query_start("10.0.0.2", Answers::take, intptr_t(&answers));
    while (host_event_wake_calls() == wakes)
        std::this_thread::yield();
    ASSERT_TRUE(HeldResolver::wait_asked(1));
    os_async_query_cancel_all();
    host_native_shutdown();
    EXPECT_EQ(os_async_query_pending(), 0);
    HeldResolver::release();
    ASSERT_TRUE(HeldResolver::wait_thread_ended(0));
    EXPECT_EQ(host_event_wake_calls(), wakes + 1);
    EXPECT_EQ(os_async_query_serve(), 0);
    EXPECT_TRUE(answers.got.empty());
}

}  // namespace host_lookup
