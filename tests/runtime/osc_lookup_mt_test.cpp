// OSC targets given by a host name: looked up on worker threads, answered
// on the GUI thread in a frame; a name that does not resolve sends nothing
// and says so; an answer for a name or address the target no longer has is
// dropped; look-ups that hang hold up no frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/socket.h"
#include "runtime_fixture.h"
#include "support/held_resolver.h"

// Named, not anonymous: the suite is a unity build.
namespace osc_lookup {

constexpr uint32_t kLoopback = 0x7F000001u;

class OscLookupTest : public RuntimeTest {
public:
    void SetUp() override {
        RuntimeTest::SetUp();
        rt->link.udp_port = 0;  // side by side with other suites
        ASSERT_TRUE(rt->Disconnect());
        receiver = os_socket_create(OS_SOCKET_UDP, 0, 0);
        ASSERT_TRUE(os_socket_bind_address(receiver, kLoopback, 0));
        port = os_socket_local_port(receiver);
    }
    void TearDown() override {
        HeldResolver::release();
        os_socket_close(receiver);
        RuntimeTest::TearDown();
    }
    std::string target(int i, const std::string& what) {
        return "<OSC target=\"" + std::to_string(i) + "\" " + what + " port=\"" + std::to_string(port) + "\"/>";
    }
    // One message "/m<n>" into the target's bundle.
    void put(int i, int n) {
        char message[16] = {};
        std::snprintf(message, 8, "/m%d", n);
        std::memcpy(message + 8, ",\0\0\0", 4);
        ASSERT_TRUE(rt->osc_targets[i].AppendMessage(reinterpret_cast<uint8_t*>(message), 12));
    }
    // Frames until `done` (or a ceiling only a fault reaches).
    template <typename Done>
    bool tick_until(const Done& done) {
        const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < ceiling) {
            rt->Tick();
            std::this_thread::yield();
        }
        return done();
    }
    // The messages of the datagrams received, in order, until one holds
    // `last`.
    std::vector<std::string> received_until(const std::string& last) {
        std::vector<std::string> got;
        const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((got.empty() || got.back() != last) && std::chrono::steady_clock::now() < ceiling) {
            char buffer[1500];
            const int n = os_socket_receive(receiver, buffer, sizeof buffer);
            if (n > 20)
                got.emplace_back(buffer + 20);  // the bundle's one message
            else
                std::this_thread::yield();
        }
        return got;
    }

    OS_SOCKET* receiver = nullptr;
    int port = 0;
};

// "localhost" sends to this machine; a name that does not resolve is marked
// and sends nothing, while a target by number beside it sends in the same
// frame (the datagrams leave in target order).
TEST_F(OscLookupTest, ALocalNameSendsAndANameNotFoundSendsNothing) {
    const struct {
        const char* name;
        bool found;
    } cases[] = {{"localhost", true}, {"nowhere.invalid", false}};
    apply(target(1, "ip=\"127.0.0.1\""));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        apply(target(0, "ip=\"0.0.0.0\"") + target(0, std::string("hostname=\"") + c.name + "\""));
        const OscTarget& t = rt->osc_targets[0];
        EXPECT_NE(t.lookup, 0u);
        ASSERT_TRUE(tick_until([&] { return t.lookup == 0; }));
        EXPECT_EQ(t.ip, c.found ? kLoopback : 0u);
        EXPECT_EQ(t.name_not_found, !c.found);
        EXPECT_EQ(t.ip_from_name, c.found);
        put(0, ++n);
        put(1, 100 + n);
        rt->Tick();
        const std::vector<std::string> got = received_until("/m" + std::to_string(100 + n));
        std::vector<std::string> want = {"/m" + std::to_string(100 + n)};
        if (c.found)
            want.insert(want.begin(), "/m" + std::to_string(n));
        EXPECT_EQ(got, want);
    }
}

// A look-up still under way when the target is given back what it had (an
// undo) or another name: its late answer is dropped, the target keeps what
// it was given.
TEST_F(OscLookupTest, ALateAnswerForWhatTheTargetNoLongerHasIsDropped) {
    const struct {
        const char* what;
        std::string then;
        const char* hostname;
        bool from_name;
    } cases[] = {
        {"undone", target(0, "hostname=\"\" ip=\"127.0.0.1\""), "", false},
        {"named again", target(0, "hostname=\"localhost\""), "localhost", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        apply(target(0, "hostname=\"\" ip=\"127.0.0.1\""));
        HeldResolver::hold();
        apply(target(0, "ip=\"0.0.0.0\"") + target(0, "hostname=\"10.9.9.9\""));
        ASSERT_TRUE(HeldResolver::wait_asked(1));
        apply(c.then);
        HeldResolver::release();
        const OscTarget& t = rt->osc_targets[0];
        ASSERT_TRUE(tick_until([&] { return os_async_query_pending() == 0 && t.lookup == 0; }));
        EXPECT_STREQ(t.hostname.c_str(), c.hostname);
        EXPECT_EQ(t.ip, kLoopback);
        EXPECT_EQ(t.ip_from_name, c.from_name);
        EXPECT_FALSE(t.name_not_found);
        put(0, 1);
        rt->Tick();
        EXPECT_EQ(received_until("/m1"), std::vector<std::string>{"/m1"});
    }
}

// Seven targets whose look-ups hang: frames go on, and the target by number
// sends in each of them; let go, each target takes its answer.
TEST_F(OscLookupTest, LookUpsThatHangHoldUpNoFrame) {
    HeldResolver::hold();
    apply(target(0, "ip=\"127.0.0.1\""));
    for (int i = 1; i < kRuntimeTargets; i++)
        apply(target(i, "hostname=\"10.0.0." + std::to_string(i) + "\""));
    ASSERT_TRUE(HeldResolver::wait_asked(kRuntimeTargets - 1));
    for (int n = 1; n <= 20; n++) {
        put(0, n);
        clock.advance_ms(16);
        rt->Tick();
        EXPECT_EQ(received_until("/m" + std::to_string(n)), std::vector<std::string>{"/m" + std::to_string(n)});
    }
    EXPECT_EQ(os_async_query_pending(), kRuntimeTargets - 1);
    for (int i = 1; i < kRuntimeTargets; i++) {
        EXPECT_NE(rt->osc_targets[i].lookup, 0u) << i;
        EXPECT_EQ(rt->osc_targets[i].ip, 0u) << i;
    }
    // Waiting for answers is no reason for frames: the answers wake the loop.
    EXPECT_EQ(rt->FrameDueMs(), INT_MAX);
    HeldResolver::release();
    ASSERT_TRUE(tick_until([&] { return os_async_query_pending() == 0; }));
    for (int i = 1; i < kRuntimeTargets; i++)
        EXPECT_EQ(rt->osc_targets[i].ip, 0x0A000000u + uint32_t(i)) << i;
}

// A target renamed again and again while its names hang: the look-ups
// cancelled by the renames, and the one still wanted, hold up no other
// target, whose "localhost" sends in the frames that follow.
TEST_F(OscLookupTest, RenamesWhileNamesHangHoldUpNoOtherTarget) {
    HeldResolver::hold("localhost");
    for (int n = 1; n <= 4; n++)
        apply(target(1, "hostname=\"hung" + std::to_string(n) + ".invalid\""));
    ASSERT_TRUE(HeldResolver::wait_asked(4));
    EXPECT_EQ(os_async_query_pending(), 1);
    apply(target(2, "hostname=\"localhost\""));
    const OscTarget& t = rt->osc_targets[2];
    ASSERT_TRUE(tick_until([&] { return t.lookup == 0; }));
    EXPECT_EQ(t.ip, kLoopback);
    put(2, 1);
    rt->Tick();
    EXPECT_EQ(received_until("/m1"), std::vector<std::string>{"/m1"});
    EXPECT_NE(rt->osc_targets[1].lookup, 0u);
}

// Seven targets whose names hang, each undone and redone again and again
// (names given back and forth): every name is resolved once, whichever
// rename asked it, so the threads stay at one a name; let go, each target
// takes the answer for the name it has.
TEST_F(OscLookupTest, UndoAndRedoOfHungNamesStartNoMoreLookUps) {
    HeldResolver::hold();
    const int targets = kRuntimeTargets - 1;
    auto name = [](int i, int turn) { return "10.0." + std::to_string(turn % 2) + "." + std::to_string(i); };
    for (int turn = 0; turn < 200; turn++)
        for (int i = 1; i <= targets; i++)
            apply(target(i, "hostname=\"" + name(i, turn) + "\""));
    ASSERT_TRUE(HeldResolver::wait_asked(2 * targets));
    EXPECT_EQ(os_async_query_threads(), 2 * targets);
    EXPECT_EQ(os_async_query_pending(), targets);
    HeldResolver::release();
    ASSERT_TRUE(tick_until([&] { return os_async_query_pending() == 0; }));
    EXPECT_EQ(HeldResolver::asked().size(), size_t(2 * targets));
    for (int i = 1; i <= targets; i++)
        EXPECT_EQ(rt->osc_targets[i].ip, 0x0A000100u + uint32_t(i)) << i;  // the last turn's names
}

}  // namespace osc_lookup
