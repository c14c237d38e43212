// Single instance between two processes, and the listener's input checks.
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "host/instance.h"
#include "platform/shell/instance.h"
#include "platform/shell_fixture.h"

// Checks that the first process keeps the instance while a second hands over its arguments, and
// that the listener turns away malformed messages. Each test gets its own runtime directory, so
// its socket meets no other instance. TwoProcesses starts this same program again with an
// environment variable that registers the child test, while the listener test speaks the wire
// format through a raw socket. In both, the test's thread must keep pumping while the other side
// waits. The environment declared here is what the child inherits.
extern char** environ;

namespace {

constexpr const char* kChildEnv = "KORVO_INSTANCE_CHILD";

class Instance : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // mkdtemp writes the final name over the X's, so this has to be a writable array, not a
        // pointer to a literal.
        char tmpl[] = "/tmp/korvo-instance-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        // Released before the directory holding the socket is removed.
        instance_release();
        ShellFixture::TearDown();
        std::system(("rm -rf " + dir_).c_str());
    }
    // Pumps until `done` holds; the ceiling is for a hang (the other side is a
    // second process, slow to start on a busy machine).
    template <class F>
    bool pump_until(F done) {
        // A steady clock keeps the ceiling independent of changes to the system time. The
        // condition is tested after each pump, so events from that pump count.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            pump();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::string dir_;
};

// The second process: TwoProcesses below runs this same program with
// KORVO_INSTANCE_CHILD set, and only then is this test there (skipped in
// every other run, it would stand in every list of skipped tests).
struct InstanceChildTest : ::testing::Test {
    void TestBody() override {
        char a0[] = "korvo", a1[] = "one.zrml", a2[] = "two words.zrml";
        char* argv[] = {a0, a1, a2, nullptr};
        // 0 means the arguments went to the first process and this one should end; it then holds
        // no instance, hence the code 0 below.
        EXPECT_EQ(single_instance(3, argv, "TEST"), 0);
        EXPECT_EQ(instance_code(), 0u);
        // Another program's code does not see the first process.
        EXPECT_EQ(single_instance(1, argv, "TES2"), 1);
        instance_release();
    }
};
// Initialised before main, so the test is registered before the run starts. Without the variable,
// && stops at getenv and nothing is registered; with it, the comma expression yields true.
const bool g_instance_child =
    std::getenv(kChildEnv) &&
    (testing::RegisterTest("InstanceChild", "HandsOverAndEnds", nullptr, nullptr, __FILE__, __LINE__,
                           []() -> testing::Test* { return new InstanceChildTest; }),
     true);

TEST_F(Instance, TwoProcesses) {
    char a0[] = "korvo";
    char* argv[] = {a0, nullptr};
    ASSERT_EQ(single_instance(1, argv, "TEST"), 1);
    // The four characters of the code, first one highest: 'T' 54, 'E' 45, 'S' 53, 'T' 54.
    EXPECT_EQ(instance_code(), 0x54455354u);
    NATIVEWINDOW* main_window = native_window_create("first", 0, 0, 200, 100);
    ASSERT_NE(main_window, nullptr);
    // Minimised so that the visibility check at the end can show that the hand-over restored it.
    native_window_minimize(main_window);
    pump();
    posted().clear();

    // The filter limits the child to its one test, so it cannot start TwoProcesses again.
    std::string self = "/proc/self/exe", filter = "--gtest_filter=InstanceChild.HandsOverAndEnds";
    char* child_argv[] = {self.data(), filter.data(), nullptr};
    setenv(kChildEnv, "1", 1);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, child_argv, environ);
    // Unset before the assertion, so a failed spawn cannot leave the variable behind.
    unsetenv(kChildEnv);
    ASSERT_EQ(spawned, 0);

    int status = -1;
    bool ended = false;
    ASSERT_TRUE(pump_until([&] {
        // Polled with WNOHANG because a blocking wait would stop the pumping. Once the child is
        // reaped, a further waitpid would fail, so `ended` remembers it.
        if (!ended && waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
        return ended;
    }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    pump();
    std::vector<std::string> handed;
    for (const Posted& p : posted())
        if (p.event == EVENT_HANDOVER)
            handed.push_back(p.text);
    // Two texts from three arguments: the program name is not handed over.
    EXPECT_EQ(handed, (std::vector<std::string>{"one.zrml", "two words.zrml"}));
    EXPECT_TRUE(native_window_is_visible(main_window));  // restored from the icon
}

// A raw peer that speaks the wire format by hand.
struct Peer {
    // -1 stands for not connected; a failed connect puts it back so the destructor does not close
    // twice.
    int fd = -1;
    explicit Peer(const std::string& path) {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Peer() {
        if (fd >= 0)
            close(fd);
    }
    void words(std::initializer_list<uint32_t> ws) {
        for (uint32_t w : ws) {
            // Highest byte first: 0x4B564948 goes out as the characters KVIH. MSG_NOSIGNAL turns a
            // write to a closed socket into an error rather than a signal that ends the test.
            unsigned char b[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
            ASSERT_EQ(send(fd, b, 4, MSG_NOSIGNAL), 4);
        }
    }
    void bytes(const std::string& s) { ASSERT_EQ(send(fd, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }
    // Everything the listener sent until it closed (or 8 bytes).
    std::string read_reply() {
        // Bounds each recv to 2 seconds; a timeout ends the loop just as a close does.
        timeval tv{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string out;
        char buf[64];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
            out.append(buf, size_t(n));
        return out;
    }
};

TEST_F(Instance, ListenerRefusesMalformedHandOvers) {
    char a0[] = "korvo";
    char* argv[] = {a0, nullptr};
    ASSERT_EQ(single_instance(1, argv, "TEST"), 1);
    const std::string sock = dir_ + "/korvo-TEST.sock";
    const uint32_t magic = 0x4B564948, test = 0x54455354;
    const std::string hello_test = std::string("KVIH") + "TEST";

    // A message is magic, code and number of texts, then a length and the bytes for each text. The
    // last two cases stop right after the number under test, so the refusal must come from that
    // number alone.
    struct Case {
        const char* name;
        std::function<void(Peer&)> send;
        std::string reply;  // what comes back before the close
    } cases[] = {
        {"another program's code gets the probe answer only",
         [&](Peer& p) {
             p.words({magic, 0x4B56444D, 1, 3});
             p.bytes("abc");
         },
         hello_test},
        {"a bad magic is closed at once",
         [&](Peer& p) {
             p.words({0x12345678, test});
         },
         ""},
        {"more than 256 texts",
         [&](Peer& p) {
             p.words({magic, test, 257});
         },
         hello_test},
        {"a text longer than the limit",
         [&](Peer& p) {
             p.words({magic, test, 1, 16384});
         },
         hello_test},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        posted().clear();
        Peer peer(sock);
        ASSERT_GE(peer.fd, 0);
        c.send(peer);
        std::string reply;
        std::atomic<bool> closed{false};
        // read_reply blocks, so it needs its own thread while this one pumps. `reply` is read only
        // after the join.
        std::thread reader([&] {
            reply = peer.read_reply();
            closed = true;
        });
        // Not ASSERT: returning here would destroy a thread that was never joined and end the
        // program.
        EXPECT_TRUE(pump_until([&] { return closed.load(); }));
        reader.join();
        EXPECT_EQ(reply, c.reply);
        EXPECT_TRUE(posted().empty());
    }

    // A well-formed one with an empty text after all.
    posted().clear();
    Peer ok(sock);
    // Two texts, of lengths 0 and 2; the empty one has no bytes, so "hi" follows directly.
    ok.words({magic, test, 2, 0, 2});
    ok.bytes("hi");
    ASSERT_TRUE(pump_until([&] { return posted().size() >= 2; }));
    EXPECT_EQ(posted()[0].text, "");
    EXPECT_EQ(posted()[1].text, "hi");
    EXPECT_EQ(ok.read_reply(), hello_test + "DONE");
}

}  // namespace
