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
    // Until `done` holds (a hang's ceiling).
    template <class Done>
    bool wait_until(Done done) {
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < end;) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Until every worker but the receiver made `minimum` turns.
    bool wait_for_turns(uint32_t minimum) {
        return wait_until([&] {
            for (int w = 0; w < DAEMON_WORKER_RECEIVE; ++w)
                if (workers.turns[w].load() < minimum)
                    return false;
            return true;
        });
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

TEST_F(DaemonWorkersTest, WorkersWithNothingToDoSleepUntilWorkComes) {
    ASSERT_TRUE(daemon_workers_start(&workers, &service));
    // Nothing connected, no source open, and the in-process driver reports
    // every change of its devices: forward, timer and rescan workers each
    // sleep until something wakes them.
    const auto asleep = [&](int w) { return workers.pauses[w].load() == kDaemonUntilWoken; };
    ASSERT_TRUE(wait_until(
        [&] { return asleep(DAEMON_WORKER_FORWARD) && asleep(DAEMON_WORKER_TIMER) && asleep(DAEMON_WORKER_RESCAN); }));

    // A device that comes wakes the rescan worker, which finds it and sleeps
    // again. (The list is read once it is joined: it is the worker's while it
    // runs.)
    const uint32_t rescans = workers.turns[DAEMON_WORKER_RESCAN].load();
    host_midi_inproc_setup(3);
    ASSERT_TRUE(wait_until(
        [&] { return workers.turns[DAEMON_WORKER_RESCAN].load() > rescans && asleep(DAEMON_WORKER_RESCAN); }));

    // A restored connection is something to time, and opens the loopback
    // source: the timer worker turns every 500 ms and the forward worker
    // every 10 ms.
    ASSERT_EQ(daemon_setup_read(service,
                                "<MIDITARGET type=\"0\" local=\"Korvo Loopback 1\" host=\"tablet\" "
                                "remote=\"Fader\"/>\n"),
              1);
    ASSERT_TRUE(service.ForwardingSources());
    EXPECT_TRUE(wait_until([&] {
        return workers.pauses[DAEMON_WORKER_FORWARD].load() == kDaemonWorkerPause[DAEMON_WORKER_FORWARD] &&
               workers.pauses[DAEMON_WORKER_TIMER].load() == kDaemonWorkerPause[DAEMON_WORKER_TIMER];
    }));

    // A stop request ends the workers asleep until woken too.
    daemon_workers_stop(&workers);
    expect_all_joined();
    bool found = false;
    for (SHAREDPORT* p = service.ports(0, 0).first; p; p = p->next)
        found = found || std::strcmp(p->name(), "Korvo Loopback 3") == 0;
    EXPECT_TRUE(found);
}
