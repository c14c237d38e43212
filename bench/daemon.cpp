// MIDI through two daemon services on loopback: a virtual source on "studio"
// (127.0.0.1) forwarded every 10 ms to a virtual destination on "tablet"
// (127.0.0.2), each service with its receive thread, as Korvo Daemon runs it.
// Reports messages per second and the latency from write to delivery.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/os/threads.h"
#include "ports/daemon/daemon.h"
#include "ports/midi.h"

namespace {

constexpr uint32_t kStudio = 0x7F000001u;
constexpr uint32_t kTablet = 0x7F000002u;
constexpr int kForwardPeriodMs = 10;

// Shared between run(), which stamps sent_at and polls delivered, and on_delivery, which fills
// latency and raises the count.
struct Sink {
    std::vector<int64_t> sent_at;  // by message index
    std::vector<int64_t> latency;  // by message index, -1 until delivered
    std::atomic<int> delivered{0};
};

// One call may carry several messages, so the bytes are walked three at a time. The two data bytes
// give back the index that run() packed into them: 44 and 2 make 44 + 2 * 128 = 300.
int on_delivery(void*, void* user, const uint8_t* bytes, int length, int64_t) {
    auto* sink = static_cast<Sink*>(user);
    const int64_t now = os_time_microseconds();
    for (int at = 0; at + 3 <= length; at += 3) {
        const size_t index = size_t(bytes[at + 1]) | (size_t(bytes[at + 2]) << 7);
        // Only a slot still at -1 is taken, so a message delivered twice counts once and keeps its
        // first latency.
        if (index < sink->latency.size() && sink->latency[index] < 0) {
            sink->latency[index] = now - sink->sent_at[index];
            // Raised after the latency is stored, so whoever sees the full count finds every
            // latency in place.
            sink->delivered.fetch_add(1);
        }
    }
    return 1;
}

class Link {
public:
    explicit Link(Sink* sink) {
        keys_ = MIDI.CreateVirtualPort(0, "Bench Keys", nullptr, nullptr, 0);
        MIDI.CreateVirtualPort(1, "Bench Synth", on_delivery, sink, 0);
        setup(*studio_, "studio", kStudio);
        setup(*tablet_, "tablet", kTablet);
        studio_->Start(DAEMON_FLAGS_DAEMON);
        tablet_->Start(DAEMON_QUERY_HOSTNAME | DAEMON_ANSWER_KORVO | DAEMON_MIDI_PORTS | DAEMON_BIND_UDP |
                       DAEMON_BLOCKING_UDP);
        // Both services started on port 0, so their real ports are known only now. Each gets the
        // other as its broadcast target, and this is done before the receive threads start.
        studio_->config.broadcast = {kTablet, tablet_->LocalUdpPort()};
        tablet_->config.broadcast = {kStudio, studio_->LocalUdpPort()};
        studio_->RescanMidiPorts();
        tablet_->RescanMidiPorts();
        threads_.emplace_back([this] { receive(studio_.get()); });
        threads_.emplace_back([this] { receive(tablet_.get()); });
        threads_.emplace_back([this] {
            while (!stop_.load()) {
                studio_->ForwardLocalInput(0);
                os_sleep(kForwardPeriodMs);
            }
        });
        studio_->ConnectPort("Bench Keys", 0, 0, "tablet", 0, 0, "Bench Synth");
        // Gives up after 2000 passes of at least a millisecond each, without reporting it; the
        // caller has to ask up().
        for (int i = 0; i < 2000 && !up(); ++i) {
            studio_->ServiceTimers();
            os_sleep(1);
        }
    }
    // The flag is set before the wake-ups, so a thread that leaves ReceiveLoop sees it and ends
    // instead of waiting again. The services go only after the joins, because the threads use them
    // through plain pointers.
    ~Link() {
        stop_.store(true);
        studio_->WakeReceiveLoop();
        tablet_->WakeReceiveLoop();
        for (std::thread& t : threads_)
            t.join();
        studio_.reset();
        tablet_.reset();
        midi_free_virtual_ports();
    }
    bool up() {
        DaemonPortQuery q;
        return studio_->QueryPort("Bench Keys", 0, 0, &q) && q.linked && q.remote_state == PORT_STATE_UP;
    }
    void* keys() const { return keys_; }

private:
    static void setup(DAEMON& d, const char* host, uint32_t address) {
        d.config.host_name.assign_cstr(host);
        d.config.bind_address = address;
        d.config.udp_port = 0;
        d.config.broadcast.address = 0;
        d.config.local.address = 0;
    }
    void receive(DAEMON* d) {
        while (!stop_.load())
            d->ReceiveLoop();
    }
    std::unique_ptr<DAEMON> studio_ = std::make_unique<DAEMON>();
    std::unique_ptr<DAEMON> tablet_ = std::make_unique<DAEMON>();
    void* keys_ = nullptr;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Takes its own copy to sort, and picks the nearest rank: for 3000 values and p = 0.99, 0.99 *
// 2999 + 0.5 = 2969.51, so element 2969.
int64_t percentile(std::vector<int64_t> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// `count` messages written `gap_us` apart; waits until all arrived.
void run(benchmark::State& state, int count, int gap_us) {
    // Declared before the link, so it is destroyed after it: the link's threads are joined while
    // the sink still exists.
    Sink sink;
    Link link(&sink);
    if (!link.up()) {
        state.SkipWithError("the two services did not connect");
        return;
    }
    std::vector<int64_t> all;
    int64_t total_us = 0;
    int64_t total_messages = 0;
    for (auto _ : state) {
        sink.sent_at.assign(size_t(count), 0);
        sink.latency.assign(size_t(count), -1);
        sink.delivered.store(0);
        const int64_t start = os_time_microseconds();
        for (int i = 0; i < count; ++i) {
            // The index is split into two 7-bit halves, as MIDI data bytes must stay below 128:
            // message 300 goes out as 44 and 2. That tells 16384 messages apart, so count must not
            // exceed it.
            const uint8_t msg[3] = {0x90, uint8_t(i & 127), uint8_t((i >> 7) & 127)};
            // Stamped before the send, since the delivery may read it on another thread before
            // Send returns.
            sink.sent_at[size_t(i)] = os_time_microseconds();
            MIDI.Send(link.keys(), msg, 3, sink.sent_at[size_t(i)]);
            if (gap_us)
                wait_us_yield(uint32_t(gap_us));
        }
        // Waits at most ten seconds from the start of the burst; what has not arrived by then
        // shows up in "lost" and has no part in the percentiles.
        while (sink.delivered.load() < count && os_time_microseconds() - start < 10000000)
            os_sleep(1);
        total_us += os_time_microseconds() - start;
        total_messages += sink.delivered.load();
        for (int64_t l : sink.latency)
            if (l >= 0)
                all.push_back(l);
    }
    // Microseconds to seconds: 4000 messages in 50000 us give 80000 per second. The gaps between
    // writes are part of the time, so a paced run reports its pace, not its limit.
    state.counters["messages_per_s"] = total_us ? double(total_messages) * 1e6 / double(total_us) : 0;
    state.counters["p50_us"] = double(percentile(all, 0.50));
    state.counters["p99_us"] = double(percentile(all, 0.99));
    state.counters["max_us"] = double(all.empty() ? 0 : *std::max_element(all.begin(), all.end()));
    state.counters["lost"] = double(int64_t(state.iterations()) * count - total_messages);
}

// Latency: a message every millisecond (so they meet the 10 ms forwarding
// tick at every phase).
void BM_DaemonLatency(benchmark::State& state) { run(state, 1000, 1000); }
BENCHMARK(BM_DaemonLatency)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Throughput: a burst as fast as the source takes it (the queue holds 4096
// records of 3 bytes).
void BM_DaemonThroughput(benchmark::State& state) { run(state, 4000, 0); }
// A burst of 4000 stays below the queue's 4096 records, so it fits even if no forwarding tick
// falls within it.
BENCHMARK(BM_DaemonThroughput)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
