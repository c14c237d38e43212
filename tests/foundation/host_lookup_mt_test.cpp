// Host look-ups on threads of their own: answered on the thread that asked,
// when it serves them, with a wake of its loop; a cancelled look-up never
// answers; a name that hangs holds up no other while a thread is free; one
// resolve for a name however many ask it, a few threads however many names;
// a thread that ends, or the cancel of all before the host stops, leaves no
// answer and no wake behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/error.h"
#include "foundation/net/socket.h"
#include "foundation/os/files.h"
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
        serve_until([] { return os_async_query_pending() == 0 && os_async_query_threads() == 0; });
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

// However many ask a name, and from whichever thread, it is resolved once at
// a time and each asker still wanting it gets the answer; askers that all
// cancelled leave the resolve under way for the next asker of the name to
// join (undo and redo toggling names), and a name answered is resolved anew.
TEST_F(HostLookup, ANameIsResolvedOnceForAllItsAskers) {
    HeldResolver::hold();
    Answers mine, theirs;
    std::vector<intptr_t> queries;
    for (int i = 0; i < 3; i++)
        queries.push_back(os_async_query_start("10.0.0.7", Answers::take, intptr_t(&mine)));
    std::atomic<bool> asked{false}, served{false};
    std::thread other([&] {
        const intptr_t q = os_async_query_start("10.0.0.7", Answers::take, intptr_t(&theirs));
        asked = true;
        serve_until([&] { return theirs.has(q); });
        served = true;
    });
    ASSERT_TRUE(HeldResolver::wait_asked(1));
    serve_until([&] { return bool(asked); });
    os_async_query_cancel(queries[1]);
    EXPECT_EQ(os_async_query_threads(), 1);
    EXPECT_EQ(os_async_query_pending(), 3);
    HeldResolver::release();
    serve_until([&] { return mine.got.size() == 2 && served; });
    other.join();
    EXPECT_EQ(mine.got,
              (std::vector<std::pair<intptr_t, uint32_t>>{{queries[0], 0x0A000007u}, {queries[2], 0x0A000007u}}));
    ASSERT_EQ(theirs.got.size(), 1u);
    EXPECT_EQ(theirs.got[0].second, 0x0A000007u);

    // Every asker cancelled while the name hangs, then asked again.
    HeldResolver::hold();
    mine.got.clear();
    os_async_query_cancel(os_async_query_start("10.0.0.8", Answers::take, intptr_t(&mine)));
    ASSERT_TRUE(HeldResolver::wait_asked(1));
    EXPECT_EQ(os_async_query_pending(), 0);
    const intptr_t again = os_async_query_start("10.0.0.8", Answers::take, intptr_t(&mine));
    EXPECT_EQ(os_async_query_threads(), 1);
    HeldResolver::release();
    serve_until([&] { return mine.has(again); });
    EXPECT_EQ(mine.got, (std::vector<std::pair<intptr_t, uint32_t>>{{again, 0x0A000008u}}));
    // Answered: the next asker starts a resolve of its own.
    serve_until([] { return os_async_query_threads() == 0; });
    const intptr_t later = os_async_query_start("10.0.0.8", Answers::take, intptr_t(&mine));
    serve_until([&] { return mine.has(later); });
    EXPECT_EQ(HeldResolver::asked(), (std::vector<std::string>{"10.0.0.8", "10.0.0.8"}));
}

// However many names are asked, at most the cap of threads resolve them, the
// look-ups cancelled while they hang (a target renamed away) among them: the
// names beyond wait in the order asked. A thread whose resolve returns drops
// an answer nobody wants and takes the next name that waits; a name cancelled
// while it waits is never resolved.
TEST_F(HostLookup, ACapOfThreadsResolvesAndTheNamesBeyondWaitTheirTurn) {
    HeldResolver::hold();
    Answers answers;
    for (int i = 0; i < OS_ASYNC_QUERY_THREADS; i++) {
        const std::string name = "10.0.1." + std::to_string(i);
        os_async_query_cancel(os_async_query_start(name.c_str(), Answers::take, intptr_t(&answers)));
    }
    ASSERT_TRUE(HeldResolver::wait_asked(OS_ASYNC_QUERY_THREADS));
    const char* beyond[] = {"10.0.2.1", "10.0.2.2", "10.0.2.3"};
    std::vector<intptr_t> waiting;
    for (const char* name : beyond)
        waiting.push_back(os_async_query_start(name, Answers::take, intptr_t(&answers)));
    os_async_query_cancel(waiting[1]);
    EXPECT_EQ(os_async_query_threads(), OS_ASYNC_QUERY_THREADS);
    EXPECT_EQ(HeldResolver::asked().size(), size_t(OS_ASYNC_QUERY_THREADS));
    EXPECT_EQ(os_async_query_pending(), 2);

    const std::vector<std::string> hung = HeldResolver::asked();
    const size_t first = size_t(std::find(hung.begin(), hung.end(), "10.0.1.0") - hung.begin());
    HeldResolver::release("10.0.1.0");
    ASSERT_TRUE(HeldResolver::wait_asked(OS_ASYNC_QUERY_THREADS + 1));
    EXPECT_EQ(HeldResolver::asked().back(), "10.0.2.1");
    EXPECT_EQ(HeldResolver::thread(OS_ASYNC_QUERY_THREADS), HeldResolver::thread(first));
    EXPECT_EQ(os_async_query_threads(), OS_ASYNC_QUERY_THREADS);

    HeldResolver::release();
    serve_until([&] { return answers.got.size() == 2 && os_async_query_threads() == 0; });
    std::sort(answers.got.begin(), answers.got.end());  // served as they come
    EXPECT_EQ(answers.got,
              (std::vector<std::pair<intptr_t, uint32_t>>{{waiting[0], 0x0A000201u}, {waiting[2], 0x0A000203u}}));
    const std::vector<std::string> asked = HeldResolver::asked();
    EXPECT_EQ(asked.size(), size_t(OS_ASYNC_QUERY_THREADS) + 2);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "10.0.2.2"), 0);
}

// A device renaming a target to one name after another that the resolver
// never answers, each look-up holding a socket as the system's resolver does,
// under a low limit of open files: a file still saves and a connection still
// opens. (In a process of its own, for the limit and the hung threads.)
TEST_F(HostLookup, HungLookUpsLeaveOpenFilesToSavesAndSockets) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto hang_and_save = [] {
        int open = 0;
        if (DIR* fds = opendir("/proc/self/fd")) {
            while (readdir(fds))
                open++;
            closedir(fds);
        }
        const rlimit limit{rlim_t(open + 48), rlim_t(open + 48)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 2;
        HeldResolver::hold_sockets();
        Answers answers;
        intptr_t query = 0;
        for (int i = 0; i < 2000; i++) {
            os_async_query_cancel(query);
            const std::string name = "renamed" + std::to_string(i) + ".invalid";
            query = os_async_query_start(name.c_str(), Answers::take, intptr_t(&answers));
        }
        if (!HeldResolver::wait_asked(OS_ASYNC_QUERY_THREADS))
            return 3;
        char folder[] = "/tmp/korvo-lookups-XXXXXX";
        if (!mkdtemp(folder))
            return 4;
        const std::string path = std::string(folder) + "/project.krv";
        const bool saved = file_save(path.c_str(), "<PROJECT/>", 10, true);
        std::fprintf(stderr, "%s\n", saved ? "saved" : last_error());
        file_delete(path.c_str());
        rmdir(folder);
        OS_SOCKET* listener = os_socket_create(OS_SOCKET_TCP, 0, 0);
        OS_SOCKET* client = os_socket_create(OS_SOCKET_TCP, 0, 0);
        const bool connected = listener && client && os_socket_bind_address(listener, kLoopback, 0) &&
                               os_socket_listen(listener, 1) &&
                               os_socket_connect(client, kLoopback, os_socket_local_port(listener));
        std::fprintf(stderr, "%s\n", connected ? "connected" : "no connection");
        return saved && connected ? 0 : 1;
    };
    EXPECT_EXIT(std::_Exit(hang_and_save()), testing::ExitedWithCode(0), "saved\nconnected");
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
