// Korvo Daemon as a whole program, with a scripted device on the other end.
//
// Two network namespaces joined by a veth pair with private test addresses
// that exist only inside them: korvo-daemon runs headless in one (with a
// temporary settings home and the in-process MIDI loopback devices), the
// device peer's socket lives in the other. Nothing leaves the namespaces;
// everything is removed at the end. Needs root for `ip netns`; skips without.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/os/settings.h"
#include "foundation/string.h"
#include "support/file_bytes.h"
#include "support/net_namespace.h"
#include "support/osc_codec.h"
#include "support/start_stages.h"
#include "support/temp_dir.h"
#include "support/wait_exit.h"

#ifndef KORVO_DAEMON_PATH
#error "KORVO_DAEMON_PATH names the korvo-daemon program"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kDaemonIp = 0x0AD50001u;  // 10.213.0.1, only inside the daemon's namespace
constexpr uint32_t kPeerIp = 0x0AD50002u;    // 10.213.0.2, only inside the peer's namespace
constexpr int kDaemonUdpPort = 8001;
// Tries one second apart: the ceiling a hang reaches, never a slow start.
constexpr int kAttempts = 60;

// The two namespaces and the veth pair between them; removed on destruction.
struct Network {
    NetNamespace daemon{"e2e-d"}, peer{"e2e-p"};
    const std::string vd = "kvd" + std::to_string(getpid()), vp = "kvp" + std::to_string(getpid());
    bool ready = daemon.ready() && peer.ready() &&
                 daemon.run("ip link add " + vd + " netns " + daemon.name() + " type veth peer name " + vp + " netns " +
                            peer.name()) &&
                 daemon.ip("addr add 10.213.0.1/24 dev " + vd) && peer.ip("addr add 10.213.0.2/24 dev " + vp) &&
                 daemon.ip("link set " + vd + " up") && peer.ip("link set " + vp + " up") &&
                 // The daemon's broadcasts leave by the veth only.
                 daemon.ip("route add 255.255.255.255/32 dev " + vd);
    const std::string& failure() const { return daemon.ready() ? peer.failure() : daemon.failure(); }
};

// A UDP socket made inside a namespace (a socket stays in the namespace it
// was made in, whichever thread uses it later).
int socket_in_namespace(NetNamespace& ns, int port) {
    int fd = -1;
    ns.inside([&] {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    });
    return fd;
}

// korvo-daemon in its namespace; stopped with SIGTERM as a session would.
class DaemonProcess {
public:
    // `signal_at`: the start-up stage at which it sends itself SIGTERM.
    DaemonProcess(const std::string& ns, const TempDir& home, const std::string& log, const char* signal_at = nullptr) {
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            setenv("KORVO_HEADLESS", "1", 1);
            setenv("KORVO_MIDI_INPROC", "1", 1);
            setenv("HOME", home.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", home.file("run").c_str(), 1);
            setenv("KORVO_DAEMON_KBMOUSE_LOG", home.file("kbmouse.log").c_str(), 1);
            if (signal_at)
                setenv("KORVO_TEST_SIGNAL_AT", signal_at, 1);
            execlp("ip", "ip", "netns", "exec", ns.c_str(), KORVO_DAEMON_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~DaemonProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // SIGTERM, then the exit status (-1 when it had to be killed).
    int quit() {
        if (pid_ <= 0)
            return -1;
        kill(pid_, SIGTERM);
        return exit_code();
    }
    // The exit status once it ended by itself (-1 at the ceiling).
    int exit_code() {
        int code = wait_exit(pid_);
        if (code != -1)
            pid_ = -1;
        return code;
    }

private:
    pid_t pid_ = -1;
};

// The scripted device "tablet": MIDI ports "Pad Out" (a source) and "Pad In"
// (a destination), and a keyboard/mouse source "Pad".
class Peer {
public:
    explicit Peer(int fd) : fd_(fd) {}
    ~Peer() {
        if (fd_ >= 0)
            close(fd_);
    }

    void send(const Bytes& m) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kDaemonUdpPort);
        to.sin_addr.s_addr = htonl(kDaemonIp);
        sendto(fd_, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    void announce() { send(Osc().s("/korvo").s(",siii").s("tablet").i(1000).i(0).i(0)); }

    // Reads for up to `ms`, answering discovery; true once `match` accepts a message.
    template <class Match>
    bool wait(int ms, Match match) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        auto last_announce = Clock::now() - std::chrono::seconds(10);
        while (Clock::now() < end) {
            if (Clock::now() - last_announce > std::chrono::milliseconds(700)) {
                announce();  // keeps the daemon from ageing the device out
                last_announce = Clock::now();
            }
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            uint8_t buffer[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0 || ntohl(from.sin_addr.s_addr) != kDaemonIp)
                continue;
            for (const OscMessage& m : osc_messages(Bytes(buffer, buffer + n))) {
                if ((m.address == "/korvo" || m.address == "/hostname") && m.tags.empty())
                    announce();  // discovery
                if (match(m))
                    return true;
            }
        }
        return false;
    }

    // A connect request from one of the device's ports, sent again each
    // second; true once the daemon reports the link UP (false only at the
    // ceiling). The daemon's state notice comes back on the request's own
    // address.
    bool connect(const char* address, int32_t id, const char* own_port, const char* target) {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            send(Osc().s(address).s(",iss").i(id).s(own_port).s(target));
            if (wait(1000, [&](const OscMessage& m) {
                    return m.address == address && m.tags == ",ii" && m.ints.size() == 2 && m.ints[0] == id &&
                           m.ints[1] == 2;
                }))
                return true;
        }
        return false;
    }

private:
    int fd_;
};

// What the daemon's settings file says of "Setup", read as the daemon would.
std::string saved_setup(const TempDir& home) {
    ScopedEnv env("XDG_CONFIG_HOME", home.file("config").c_str());
    settings_set_program("daemon");
    dstring text;
    settings_read_string("Setup", text);
    settings_set_program("korvo");
    return text.c_str();
}

const Bytes kKeyboardCommands = {0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 20,  // move to 10, 20
                                 0, 0, 0, 6, 0, 0, 0, 65};              // press and release key 65

bool wait_for_file_line(const std::string& path, const std::string& needle, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (read_bytes(path).find(needle) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

TEST(DaemonProgramE2E, SharesPortsKeepsConsentAndRestoresConnections) {
    Network net;
    if (!net.ready)
        GTEST_SKIP() << net.failure();
    TempDir home;
    ASSERT_FALSE(home.path().empty());
    const std::string log = home.file("daemon.log");
    const std::string kb_log = home.file("kbmouse.log");
    const int fd = socket_in_namespace(net.peer, kDaemonUdpPort);
    ASSERT_GE(fd, 0);
    Peer peer(fd);
    auto daemon_answers = [&] {
        // The daemon answers a host-name query once its service runs.
        peer.send(Osc().s("/hostname"));
        return peer.wait(300, [](const OscMessage& m) { return m.address == "/hostname" && m.tags == ",siii"; });
    };
    // The state the daemon reports for the keyboard/mouse connection `id`
    // once it has served everything the device sent before: it serves
    // datagrams one at a time, in order, so the first report after them
    // (a notice, or the answer to a state query sent now) is a barrier,
    // however slow the machine. -1 at the ceiling.
    auto kbmouse_state = [&](int32_t id) {
        peer.send(Osc().s("/kbms/in").s(",i").i(id));
        int32_t state = -1;
        peer.wait(kAttempts * 1000, [&](const OscMessage& m) {
            if (m.address != "/kbms/in" || m.tags != ",ii" || m.ints.size() != 2 || m.ints[0] != id)
                return false;
            state = m.ints[1];
            return true;
        });
        return state;
    };
    auto started = [&] {
        // Generous: a sanitizer build on a loaded two-core machine starts slowly.
        for (int i = 0; i < 300; ++i)
            if (daemon_answers())
                return true;
        return false;
    };

    // 1. No saved setup: MIDI is shared; keyboard/mouse from a device that
    //    connected on its own is refused.
    {
        DaemonProcess daemon(net.daemon.name(), home, log);
        ASSERT_TRUE(started()) << read_bytes(log);
        // It says what draws and where its settings live.
        EXPECT_NE(read_bytes(log).find("Renderer: software"), std::string::npos) << read_bytes(log);
        EXPECT_NE(read_bytes(log).find("Settings: " + home.file("config") + "/korvo/daemon.settings\n"),
                  std::string::npos)
            << read_bytes(log);
        ASSERT_TRUE(peer.connect("/midi/out", 502, "Pad In", "Korvo Loopback 1")) << read_bytes(log);
        ASSERT_TRUE(peer.connect("/midi/in", 501, "Pad Out", "Korvo Loopback 1")) << read_bytes(log);
        // A note into the daemon's destination arrives at the local loopback
        // device, whose input the daemon shares back to the device.
        const Bytes note = {0x90, 60, 100};
        bool echoed = false;
        for (int attempt = 0; attempt < kAttempts && !echoed; ++attempt) {
            peer.send(Osc().s("/midi/out").s(",ib").i(501).b(note));
            echoed = peer.wait(1000, [&](const OscMessage& m) {
                if (m.address != "/midi/out" || m.ints.empty() || m.ints[0] != 502 || m.blobs.empty())
                    return false;
                const Bytes& blob = m.blobs[0];
                // ",ib" carries the bytes; ",ihb" records of time, length, bytes.
                return m.tags == ",ib" ? blob == note
                                       : blob.size() >= 15 && Bytes(blob.begin() + 12, blob.begin() + 15) == note;
            });
        }
        EXPECT_TRUE(echoed) << read_bytes(log);

        // Asked for by the device alone, "Mouse and Keyboard" is refused (never
        // UP), and what the device sends to it anyway is not run.
        peer.send(Osc().s("/kbms/in").s(",iss").i(601).s("Pad").s("Mouse and Keyboard"));
        EXPECT_EQ(kbmouse_state(601), 0) << read_bytes(log);  // unknown: no such connection
        EXPECT_NE(read_bytes(log).find("refused: not connected from this computer"), std::string::npos)
            << read_bytes(log);
        peer.send(Osc().s("/kbms/out").s(",ib").i(601).b(kKeyboardCommands));
        EXPECT_EQ(kbmouse_state(601), 0) << read_bytes(log);
        EXPECT_EQ(read_bytes(kb_log), "") << "keyboard/mouse ran on a connection the device made";
        EXPECT_EQ(daemon.quit(), 0) << read_bytes(log);
    }
    EXPECT_TRUE(std::ifstream(home.file("config/korvo/daemon.settings")).good());
    EXPECT_EQ(saved_setup(home), "");  // nothing here asked for those connections

    // 2. A saved connection for the device: restored at start, so what the
    //    device sends to "Mouse and Keyboard" runs.
    {
        ScopedEnv env("XDG_CONFIG_HOME", home.file("config").c_str());
        settings_set_program("daemon");
        ASSERT_EQ(settings_write_string("Setup",
                                        "<KBMOUSETARGET type=\"1\" local=\"Mouse and Keyboard\" host=\"tablet\" "
                                        "remote=\"Pad\"/>\n"),
                  0);
        settings_set_program("korvo");
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "restored from the saved setup" : "restored after the daemon wrote it back");
        std::remove(kb_log.c_str());
        DaemonProcess daemon(net.daemon.name(), home, log);
        ASSERT_TRUE(started()) << read_bytes(log);
        ASSERT_TRUE(peer.connect("/kbms/in", 602 + round, "Pad", "Mouse and Keyboard")) << read_bytes(log);
        bool ran = false;
        for (int attempt = 0; attempt < kAttempts && !ran; ++attempt) {
            peer.send(Osc().s("/kbms/out").s(",ib").i(602 + round).b(kKeyboardCommands));
            ran = wait_for_file_line(kb_log, "key ", 1000);
        }
        EXPECT_TRUE(ran) << read_bytes(log);
        EXPECT_NE(read_bytes(kb_log).find("move 10 20"), std::string::npos) << read_bytes(kb_log);
        EXPECT_EQ(daemon.quit(), 0) << read_bytes(log);
        EXPECT_EQ(saved_setup(home),
                  "<KBMOUSETARGET type=\"1\" local=\"Mouse and Keyboard\" host=\"tablet\" remote=\"Pad\"/>\n");
    }
}

// SIGTERM at each stage of the start (the daemon sends it to itself on
// reaching the stage named in KORVO_TEST_SIGNAL_AT): always a clean exit;
// the settings are written only when they had been read.
TEST(DaemonProgramE2E, QuitsCleanlyAtEveryStageOfItsStart) {
    Network net;
    if (!net.ready)
        GTEST_SKIP() << net.failure();
    for (const StartStage& c : kStartStages) {
        SCOPED_TRACE(c.stage);
        TempDir home;
        const std::string log = home.file("daemon.log");
        DaemonProcess daemon(net.daemon.name(), home, log, c.stage);
        EXPECT_EQ(daemon.exit_code(), 0) << read_bytes(log);
        EXPECT_EQ(read_bytes(log).find("Korvo Daemon running"), std::string::npos) << read_bytes(log);
        EXPECT_EQ(std::ifstream(home.file("config/korvo/daemon.settings")).good(), c.settings_written)
            << read_bytes(log);
    }
}
