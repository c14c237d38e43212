// Shared pieces of the daemon suites: the timed-record helpers, a transport
// that captures what the service sends, and a fixture with the in-process
// ports, a fake clock and one service instance whose every send is captured
// (nothing reaches the network). The OSC writer is support/osc_codec.h.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ports/daemon/daemon.h"
#include "ports/ports_fixture.h"
#include "support/fake_clock.h"
#include "support/osc_codec.h"

// One timed record: 64-bit time, 32-bit length, the bytes (no padding).
inline Bytes record(int64_t time, const Bytes& bytes) {
    Osc o;
    o.h(time).i(int32_t(bytes.size())).raw(bytes);
    return o;
}

inline Bytes concat(std::vector<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---- capturing transport -----------------------------------------------------------

struct Sent {
    uint32_t address = 0;
    int port = 0;
    bool tcp = false;
    Bytes bytes;
};

class CaptureTransport : public DaemonTransport {
public:
    int SendTo(DAEMON*, uint32_t address, int port, const uint8_t* bytes, int length) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back({address, port, false, Bytes(bytes, bytes + length)});
        return length;
    }
    int SendTcp(DAEMON*, TcpConnection*, const uint8_t* bytes, int length) override {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back({0, 0, true, Bytes(bytes, bytes + length)});
        return tcp_result_ < 0 ? length : tcp_result_;
    }
    std::vector<Sent> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Sent> out;
        out.swap(sent_);
        return out;
    }
    void set_tcp_result(int r) { tcp_result_ = r; }

private:
    std::mutex mutex_;
    std::vector<Sent> sent_;
    int tcp_result_ = -1;
};

constexpr uint32_t kLocalhost = 0x7F000001u;
constexpr uint32_t kDeviceAddress = 0x0A000005u;  // 10.0.0.5: only ever a sender record, never sent to
constexpr int kDevicePort = 8001;

// ---- fixture -------------------------------------------------------------------------

class DaemonTest : public PortsTest {
protected:
    void SetUp() override {
        PortsTest::SetUp();
        d = std::make_unique<DAEMON>();
        d->config.host_name.assign_cstr("studio");
        d->config.transport = &cap;
    }
    void TearDown() override {
        d.reset();
        PortsTest::TearDown();
    }

    // Starts without binding, so the service's sockets never carry a byte.
    void start(uint32_t flags) {
        ASSERT_TRUE(d->Start(flags & ~uint32_t(DAEMON_BIND_UDP | DAEMON_BLOCKING_UDP)));
        cap.take();
    }

    DaemonSender device(int port = kDevicePort) const {
        DaemonSender s;
        s.address = kDeviceAddress;
        s.port = port;
        return s;
    }
    void receive(const Bytes& packet, const DaemonSender& from, int64_t time = 0) {
        d->HandlePacket(packet.data(), int(packet.size()), from, time);
    }
    // The device introduces itself with a "/hostname" identity answer.
    void introduce_device(const char* host = "tablet", int32_t version = 5400, int32_t sync_port = -1,
                          int port = kDevicePort) {
        receive(Osc().s("/hostname").s(",siii").s(host).i(version).i(0).i(sync_port), device(port));
    }
    RemoteInstance* instance(const char* host) {
        for (RemoteInstance* r = d->instances().first; r; r = r->next)
            if (std::strcmp(r->host_name.c_str(), host) == 0)
                return r;
        return nullptr;
    }
    SHAREDPORT* port(int kind, int direction, const char* name) { return d->ports(kind, direction).find(name); }

    // The single datagram payloads sent since the last call.
    std::vector<Bytes> sent_bytes() {
        std::vector<Bytes> out;
        for (Sent& s : cap.take())
            out.push_back(s.bytes);
        return out;
    }

    FakeClock clock{1000000};
    CaptureTransport cap;
    std::unique_ptr<DAEMON> d;
};
