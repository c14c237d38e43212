// A device's request answered over the device link on loopback: the device
// sends a request for the OSC targets, the runtime reads it in a turn and
// answers with one frame, and the time runs until the device holds the whole
// answer. The device acknowledges at once (0) or late (1): a device that
// sends nothing back but answers acknowledges what it got only after its
// delayed-acknowledgement time (some 40 ms), as the device's own stack does
// between two requests (here by clearing TCP_QUICKACK after each read). A
// frame sent in pieces makes every piece after the first wait for that
// acknowledgement; one sent whole waits for nothing. Milliseconds per round
// trip.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/net/socket.h"
#include "host/native.h"
#include "runtime/device_runtime.h"
#include "tests/support/fake_device.h"
#include "toolkit/window.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

struct Link {
    WINDOW* root = nullptr;
    DeviceRuntime* rt = nullptr;
    FakeDevice device;
    bool ready = false;

    Link() {
        host_native_init_backend(HOST_BACKEND_HEADLESS);
        window_system_start();
        root = window_create(nullptr, "KORVO", 0, 0, 1024, 768, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
        rt = new DeviceRuntime();
        rt->editor_mode = 1;
        rt->link.udp_port = 0;
        rt->Start(root, 1024, 768, kRuntimeDefaultBudget);
        rt->LoadProjectText(
            "<OSC target=\"0\" ip=\"10.0.0.9\" port=\"9000\"/><OSC target=\"1\" ip=\"10.0.0.10\" port=\"9001\"/>"
            "<WINDOW class=\"ZARNINTERFACE\" text=\"Main\"></WINDOW>");
        ready = rt->Connect(kLoopback, device.port, OS_SOCKET_TCP) && device.Accept();
    }
    ~Link() {
        rt->Disconnect();
        rt->Stop();
        delete rt;
        window_system_stop();
        host_native_shutdown();
    }

    // Reads what the runtime sent until `n` bytes are in, waiting in poll
    // and giving the runtime a turn whenever the device's bytes wait for it;
    // after each read the device goes back to acknowledging late, when asked.
    bool Read(uint8_t* out, size_t n, bool late) {
        size_t have = 0;
        const int fd = device.peer->socket;
        while (have < n) {
            pollfd p[2] = {{fd, POLLIN, 0}, {rt->link.tcp ? rt->link.tcp->socket : -1, POLLIN, 0}};
            if (poll(p, 2, 5000) <= 0)
                return false;
            if (p[1].revents)
                rt->ServeUpload();
            if (!(p[0].revents & POLLIN))
                continue;
            const ssize_t got = recv(fd, out + have, n - have, 0);
            if (got <= 0)
                return false;
            have += size_t(got);
            const int quick = late ? 0 : 1;
            setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
        }
        return true;
    }
    // One whole answer frame (keep-alives skipped): its text's length, or -1.
    int ReadAnswer(bool late) {
        uint8_t word[4];
        uint32_t length = 0;
        while (length == 0) {
            if (!Read(word, 4, late))
                return -1;
            length = FakeDevice::be32(word);
        }
        body.resize(length);
        if (length < 16 || !Read(body.data(), length, late))
            return -1;
        return int(FakeDevice::be32(body.data() + 12));
    }
    std::vector<uint8_t> body;
};

void BM_DeviceLinkRoundTrip(benchmark::State& state) {
    Link link;
    if (!link.ready) {
        state.SkipWithError("no link to the device");
        return;
    }
    const bool late = state.range(0) != 0;
    const FakeDevice::Bytes request = FakeDevice::Frame("<OSC request=\"1\"/>");
    dstring want;
    link.rt->OscTargetsText(want);
    for (auto _ : state) {
        link.device.Send(request);
        const int got = link.ReadAnswer(late);
        if (got != int(want.length) || !link.rt->Connected()) {
            state.SkipWithError("the answer did not come whole");
            return;
        }
    }
}
BENCHMARK(BM_DeviceLinkRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
