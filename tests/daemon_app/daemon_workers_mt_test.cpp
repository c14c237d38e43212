// The four workers: they drive the service while datagrams arrive, and the
// exit stops and joins every one of them (the receive worker too, blocked in
// its socket) before the service is stopped. Loopback only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "daemon_app/daemon_app.h"
#include "foundation/error.h"
#include "host/midi.h"

namespace {

constexpr uint32_t kFlags = DAEMON_QUERY_KORVO | DAEMON_ANSWER_HOSTNAME | DAEMON_MIDI_PORTS |
                            DAEMON_AUTO_CREATE_MIDI_PORT | DAEMON_BIND_UDP | DAEMON_BLOCKING_UDP;

// Datagrams to the service from a socket of its own, until stopped.
class Sender {
public:
    explicit Sender(int port) : port_(port) {
        thread_ = std::thread([this] { run(); });
    }
    ~Sender() {
        stop_ = true;
        thread_.join();
    }
    int sent() const { return sent_.load(); }

private:
    void run() {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port_));
        to.sin_addr.s_addr = htonl(0x7F000001u);
        // An identity query, and MIDI data for a connection id nobody has.
        static const uint8_t query[12] = {'/', 'h', 'o', 's', 't', 'n', 'a', 'm', 'e', 0, 0, 0};
        static const uint8_t data[] = {'/', 'm', 'i', 'd', 'i', '/', 'o', 'u', 't', 0, 0,    0,  ',', 'i',
                                       'b', 0,   0,   0,   0,   9,   0,   0,   0,   3, 0x90, 60, 100, 0};
        while (!stop_) {
            sendto(fd, query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            sendto(fd, data, sizeof data, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            sent_ += 2;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        close(fd);
    }
    int port_;
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    std::thread thread_;
};

class DaemonWorkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_midi_inproc_enable(true);
        service.config.udp_port = 0;
        service.config.bind_address = 0x7F000001u;
        service.config.broadcast = {0, 0};
        service.config.local = {0, 0};
        service.config.host_name.assign_cstr("studio");
        ASSERT_TRUE(service.Start(kFlags)) << last_error();
        ASSERT_GT(service.LocalUdpPort(), 0);
    }
    void TearDown() override {
        daemon_workers_stop(&workers);
        service.Stop(0);
        host_midi_inproc_enable(false);
    }
    // Until every worker but the receiver made `minimum` turns (a hang's ceiling).
    bool wait_for_turns(uint32_t minimum) {
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < end;) {
            bool all = true;
            for (int w = 0; w < DAEMON_WORKER_RECEIVE; ++w)
                all = all && workers.turns[w].load() >= minimum;
            if (all)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void expect_all_joined() {
        EXPECT_FALSE(daemon_workers_running(&workers));
        for (int w = 0; w < DAEMON_WORKER_COUNT; ++w)
            EXPECT_EQ(workers.stop[w].load(), 0) << w;
    }

    DaemonApp service;
    DaemonWorkers workers;
};

}  // namespace

TEST_F(DaemonWorkersTest, StopJoinsAllFourWhileDatagramsArrive) {
    ASSERT_TRUE(daemon_workers_start(&workers, &service));
    EXPECT_TRUE(daemon_workers_running(&workers));
    {
        Sender sender(service.LocalUdpPort());
        ASSERT_TRUE(wait_for_turns(1));
        while (sender.sent() < 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        daemon_workers_stop(&workers);
        expect_all_joined();
        // The rescan worker found the loopback devices meanwhile (read once it is
        // joined: the list is the worker's while it runs).
        EXPECT_GE(service.ports(0, 0).count, 1);
    }
    // Once joined, the service may stop; nothing runs inside it any more.
    EXPECT_EQ(service.Stop(0), 0);
}

TEST_F(DaemonWorkersTest, IdleReceiveWorkerIsReleasedFromItsSocket) {
    ASSERT_TRUE(daemon_workers_start(&workers, &service));
    ASSERT_TRUE(wait_for_turns(1));
    // Nothing arrives: the receive worker sits blocked in the socket.
    daemon_workers_stop(&workers);
    expect_all_joined();
}

TEST_F(DaemonWorkersTest, ShuttingTheSocketDownReleasesTheReceiver) {
    ASSERT_TRUE(daemon_workers_start(&workers, &service));
    ASSERT_TRUE(wait_for_turns(1));
    // No grace for the wake-up datagram: the socket is shut down at once.
    daemon_workers_stop(&workers, 0);
    expect_all_joined();
}

TEST_F(DaemonWorkersTest, StartAndStopRightAwayRepeatedly) {
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(daemon_workers_start(&workers, &service));
        EXPECT_FALSE(daemon_workers_start(&workers, &service));  // already running
        daemon_workers_stop(&workers);
        expect_all_joined();
    }
}

// Counted, not timed: each pause is one sleep on the worker's event (a worker
// without it would sleep in 10 ms slices, 50 to 100 a pause), and a stop
// wakes a worker in the middle of its pause rather than after it.
TEST_F(DaemonWorkersTest, IdleWorkersWakeOncePerPauseAndForwardEvery10msOnceASourceIsOpen) {
    using namespace std::chrono;
    ASSERT_TRUE(daemon_workers_start(&workers, &service));
    // Nothing is connected: the timer and rescan workers ask for their whole
    // pause, and the forward worker, with no open source, looks every 50 ms.
    // Waited for as states: two pauses of the timer worker, three of the
    // forward worker, the rescan worker's first.
    ASSERT_TRUE(wait_for_turns(1));
    const uint32_t forward_start = workers.turns[DAEMON_WORKER_FORWARD].load();
    const uint32_t timer_start = workers.turns[DAEMON_WORKER_TIMER].load();
    const auto ceiling = steady_clock::now() + seconds(60);
    while ((workers.turns[DAEMON_WORKER_FORWARD].load() < forward_start + 3 ||
            workers.turns[DAEMON_WORKER_TIMER].load() < timer_start + 2) &&
           steady_clock::now() < ceiling)
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(workers.pauses[DAEMON_WORKER_FORWARD].load(), kDaemonForwardIdlePause);
    EXPECT_EQ(workers.pauses[DAEMON_WORKER_TIMER].load(), kDaemonWorkerPause[DAEMON_WORKER_TIMER]);
    EXPECT_EQ(workers.pauses[DAEMON_WORKER_RESCAN].load(), kDaemonWorkerPause[DAEMON_WORKER_RESCAN]);
    for (int w : {DAEMON_WORKER_FORWARD, DAEMON_WORKER_TIMER, DAEMON_WORKER_RESCAN}) {
        // Read the sleeps first: every turn but the last one or two (the one
        // read under way) has had its pause, of one sleep (two when the wait
        // ends a hair early on the clock's rounding).
        const uint32_t sleeps = workers.sleeps[w].load(), turns = workers.turns[w].load();
        EXPECT_GE(sleeps + 2, turns) << w;
        EXPECT_LE(sleeps, 2 * turns) << w;
    }

    // A restored connection opens the loopback source (the rescan worker has
    // found it by now): forwarding every 10 ms.
    ASSERT_EQ(daemon_setup_read(service,
                                "<MIDITARGET type=\"0\" local=\"Korvo Loopback 1\" host=\"tablet\" "
                                "remote=\"Fader\"/>\n"),
              1);
    ASSERT_TRUE(service.ForwardingSources());
    // The next turns ask for the short pause.
    const uint32_t forward = workers.turns[DAEMON_WORKER_FORWARD].load();
    while (workers.turns[DAEMON_WORKER_FORWARD].load() < forward + 2 && steady_clock::now() < ceiling)
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(workers.pauses[DAEMON_WORKER_FORWARD].load(), kDaemonWorkerPause[DAEMON_WORKER_FORWARD]);

    // A stop request ends the rescan worker in the middle of its 1000 ms
    // pause, which it has just begun (its turn count moves as the pause
    // starts): it does not sleep the pause out.
    const uint32_t rescan = workers.turns[DAEMON_WORKER_RESCAN].load();
    while (workers.turns[DAEMON_WORKER_RESCAN].load() == rescan && steady_clock::now() < ceiling)
        std::this_thread::sleep_for(milliseconds(1));
    daemon_workers_stop(&workers);
    expect_all_joined();
    EXPECT_EQ(workers.overslept[DAEMON_WORKER_RESCAN].load(), 0u);
}
