// Korvo Editor at rest (nothing scheduled) sleeps until input comes, and
// acts on what comes at once, every time, whatever its loop was doing when
// it came: a device's request on the link, OSC for a project script, a
// second start's hand-over. The editor runs without the test link, which
// would keep it awake, in a network namespace of the test's own (its
// surface and device ports are fixed ones); root only, skipped without.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <fstream>
#include <functional>
#include <memory>
#include <random>

#include "e2e/editor_process.h"
#include "support/fake_device.h"
#include "support/net_namespace.h"
#include "support/osc_codec.h"

// Named, not anonymous: the suite is a unity build and its neighbours use the same helper names.
namespace editor_idle_e2e {

constexpr int kSurfacePort = 8003;  // the editor's OSC port without a device
constexpr int kDevicePort = 8002;

// A UDP socket on loopback inside the namespace: OSC to the editor and its
// scripts' answers.
struct OscPeer {
    int fd = -1;
    int port = 0;
    explicit OscPeer(NetNamespace& ns) {
        ns.inside([&] {
            fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof a;
            if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
                port = ntohs(a.sin_port);
        });
    }
    ~OscPeer() {
        if (fd >= 0)
            close(fd);
    }
    OscPeer(const OscPeer&) = delete;
    OscPeer& operator=(const OscPeer&) = delete;
    void send(const Bytes& message) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(kSurfacePort);
        sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // Until a message to `address` comes; false at a ceiling only a hang
    // reaches.
    bool await(const std::string& address) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const int left = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) != 1)
                return false;
            uint8_t buffer[2048];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                for (const OscMessage& m : osc_messages(Bytes(buffer, buffer + n)))
                    if (m.address == address)
                        return true;
        }
    }
};

// A project whose scripts answer on `peer`: "/echo" with "/out", and its
// load with `loaded`.
void write_project(const std::string& path, int peer, const std::string& loaded) {
    std::ofstream(path) << "<ZRML>\n<PROJECT version=\"5400\" width=\"800\" height=\"600\" osc_target=\"0\" "
                           "midi_target=\"0\" kbmouse_target=\"0\"/>\n<OSC target=\"0\" ip=\"127.0.0.1\" port=\""
                        << peer
                        << "\"/>\n<WINDOW class=\"ZARNINTERFACE\" text=\"Main\">\n"
                           "<WINDOW class=\"Fader\" text=\"Vol\" x=\"20\" y=\"20\" width=\"60\" height=\"200\"/>\n"
                           "</WINDOW>\n<SCRIPT name=\"answer(OSC_ARGS)\" script=\"oscout(0,'/out',1);\" "
                           "trigger_type=\"2\" flag=\"9\" osc_message=\"/echo\"/>\n<SCRIPT name=\"started()\" "
                           "script=\"oscout(0,'"
                        << loaded << "',1);\" trigger_type=\"5\"/>\n</ZRML>\n";
}

class EditorAsleep : public ::testing::Test {
protected:
    // `count` rounds of `round` (one input sent after a random short pause,
    // as a device or a surface sends, then its answer awaited); the rounds
    // answered before the first that was not.
    int answered(int count, const std::function<bool(int)>& round) {
        std::uniform_int_distribution<int> pause_ms(1, 50);
        int done = 0;
        while (done < count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
            if (!round(done))
                break;
            done++;
        }
        return done;
    }
    EditorHome home;
    const unsigned seed = std::random_device{}();
    std::mt19937 random{seed};
};

// Without a device: OSC and hand-overs, each round acted on, then the next.
TEST_F(EditorAsleep, ActsOnOscAndHandOversAtOnce) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    NetNamespace ns("idle-o");
    if (!ns.ready())
        GTEST_SKIP() << ns.failure();
    OscPeer peer(ns);
    ASSERT_GT(peer.port, 0) << ns.failure();
    const std::string project = home.dir.file("rest.zrml");
    write_project(project, peer.port, "/loaded");
    // Undriven: its first load's script says it runs.
    EditorProcess editor(home, {project}, false, {}, ns.name());
    ASSERT_TRUE(peer.await("/loaded"));

    EXPECT_EQ(answered(200,
                       [&](int) {
                           peer.send(Osc().s("/echo").s(",i").i(1));
                           return peer.await("/out");
                       }),
              200)
        << "OSC rounds answered";

    // Each a file of its own, whose load tells the round.
    EXPECT_EQ(answered(20,
                       [&](int round) {
                           const std::string file = home.dir.file("handed" + std::to_string(round % 2) + ".zrml");
                           const std::string loaded = "/loaded" + std::to_string(round);
                           write_project(file, peer.port, loaded);
                           EditorProcess second(home, {file}, false);
                           return second.wait(std::chrono::seconds(60)) == 0 && peer.await(loaded);
                       }),
              20)
        << "hand-overs taken";
    EXPECT_EQ(editor.terminate(), 0);
}

// With a device on the link: its requests, each answered, then the next.
TEST_F(EditorAsleep, AnswersADevicesRequestsAtOnce) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    NetNamespace ns("idle-d");
    if (!ns.ready())
        GTEST_SKIP() << ns.failure();
    OscPeer peer(ns);
    ASSERT_GT(peer.port, 0) << ns.failure();
    std::unique_ptr<FakeDevice> device;
    ns.inside([&] { device = std::make_unique<FakeDevice>(kDevicePort); });
    ASSERT_TRUE(device) << ns.failure();
    const std::string project = home.dir.file("rest.zrml");
    write_project(project, peer.port, "/loaded");
    EditorProcess editor(home, {project}, true, {}, ns.name());
    ASSERT_TRUE(editor.linked());
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    ASSERT_TRUE(editor.connect_device("Connect"));
    ASSERT_TRUE(device->Accept());
    ASSERT_EQ(device->ReadText(60000).rfind("<RESET/>", 0), 0u);  // the upload
    editor.unlink();

    EXPECT_EQ(answered(200,
                       [&](int) {
                           device->Send(FakeDevice::Frame("<OSC request=\"1\"/>"));
                           // A request the sleeping editor missed is read when its
                           // keep-alive, 10 s after its last frame, wakes it: an
                           // answer later than half that is a missed wake-up, not
                           // a slow machine (it takes milliseconds).
                           return device->ReadText(5000).rfind("<OSC target=\"0\"", 0) == 0;
                       }),
              200)
        << "requests answered";
    EXPECT_EQ(editor.terminate(), 0);
}

}  // namespace editor_idle_e2e
