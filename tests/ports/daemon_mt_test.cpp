// The service driven by worker threads as Korvo Daemon drives it (receive,
// forward, timers, rescans), two instances over loopback, and DaemonGUI's
// queue: notifications made on workers reach the view only on the GUI thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ports/daemon/daemon_gui_queue.h"
#include "ports/daemon_fixture.h"

namespace {

constexpr uint32_t kTabletAddress = 0x7F000002u;

// Records what the widget half would be asked to do.
class RecordingView : public DaemonGuiView {
public:
    // Has no lock of its own, so it is sound only while the notifications and the test's reads
    // stay on one thread or are separated by a join.
    std::vector<std::string> calls;
    std::thread::id last_thread;
    // The recording overrides all end here, so last_thread is the thread of the latest call only;
    // earlier callers leave no trace of theirs.
    void note(const std::string& s) {
        calls.push_back(s);
        last_thread = std::this_thread::get_id();
    }
    void PortAdded(const DaemonPortInfo& p) override { note("added " + std::string(p.local_name.c_str())); }
    void PortRemoved(uint64_t id) override { note("removed " + std::to_string(id)); }
    void InstanceRemoved(uint64_t id) override { note("instance removed " + std::to_string(id)); }
    // Drops the instance id, so names from two instances would read the same: kind 0 with "Fader"
    // becomes "remote 0 Fader".
    void RemotePortName(uint64_t, int kind, const char* name) override {
        note("remote " + std::to_string(kind) + " " + name);
    }
    void AttachPortTree(WINDOW*) override { note("attach"); }
    void DetachPortTree() override { note("detach"); }
    void AddPortTreeItem(const DaemonPortInfo& p) override { note("item " + std::string(p.local_name.c_str())); }
    void SetInstanceRow(uint64_t, const char* text) override { note("instance " + std::string(text)); }
    void ClearInstanceRows() override { note("clear instances"); }
    // Joins the three cells with '|' and keeps their leading style bytes, so a comparison checks
    // style and text together.
    void SetPortRow(const DaemonPortInfo& p) override {
        note("row " + std::string(p.cells[0].c_str()) + "|" + p.cells[1].c_str() + "|" + p.cells[2].c_str());
    }
    // Leaves no entry, so an exact comparison of calls neither sees nor rules out a row removal.
    void RemovePortRow(uint64_t) override {}
    void ClearPortRows() override { note("clear rows"); }
};

// The four workers of Korvo Daemon, with shorter pauses.
class Workers {
public:
    // Members are initialised before this body runs, so d_ and stop_ are ready when the first
    // thread reads them.
    explicit Workers(DAEMON* d) : d_(d) {
        threads_.emplace_back([this] { loop(10, [this] { d_->ForwardLocalInput(0); }); });
        threads_.emplace_back([this] { loop(50, [this] { d_->ServiceTimers(); }); });
        threads_.emplace_back([this] { loop(100, [this] { d_->RescanMidiPorts(); }); });
        // Needs no pause: ReceiveLoop sleeps in the socket, and the flag is looked at again each
        // time it returns.
        threads_.emplace_back([this] {
            while (!stop_.load())
                d_->ReceiveLoop();
        });
    }
    // The flag is set before the wake-up; the other way round the receive worker could wake, still
    // read false and go back to sleep, and join would hang. Joining is required, since destroying
    // a joinable std::thread ends the program.
    ~Workers() {
        stop_.store(true);
        d_->WakeReceiveLoop();  // the receive worker sleeps in its socket
        for (std::thread& t : threads_)
            t.join();
    }

private:
    // The flag is tested once a round, so the destructor may wait for one step and one full pause,
    // up to 100 ms for the rescan worker.
    template <class F>
    void loop(int pause_ms, F step) {
        while (!stop_.load()) {
            step();
            os_sleep(pause_ms);
        }
    }
    // Not owned: the service must outlive this object, which the test ensures with an inner scope.
    DAEMON* d_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The mutex guards got, which the delivering thread appends to while the test thread waits on cv.
struct Inbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Bytes> got;
};

// user is the Inbox given to CreateVirtualPort. The bytes are copied under the lock, so nothing
// here depends on the caller's buffer after the return.
int deliver(void*, void* user, const uint8_t* bytes, int length, int64_t) {
    auto* in = static_cast<Inbox*>(user);
    std::lock_guard<std::mutex> lock(in->mutex);
    in->got.emplace_back(bytes, bytes + length);
    in->cv.notify_all();
    return 1;
}

// UDP port 0 lets the system pick a free one, which LocalUdpPort() reports after Start. With both
// target addresses zero, discovery has nowhere to go until the test names the peer.
void loopback_config(DAEMON& d, const char* host, uint32_t address) {
    d.config.host_name.assign_cstr(host);
    d.config.bind_address = address;
    d.config.udp_port = 0;
    d.config.broadcast.address = 0;
    d.config.local.address = 0;
}

class DaemonThreads : public PortsTest {};

// Sends numbered notes from "Keys" on one instance to "Synth" on the other while eight workers
// run, then checks that each arrived once and in order.
TEST_F(DaemonThreads, TwoInstancesWithWorkersCarryEveryMessage) {
    void* keys = MIDI.CreateVirtualPort(0, "Keys", nullptr, nullptr, 0);
    Inbox inbox;
    MIDI.CreateVirtualPort(1, "Synth", deliver, &inbox, 0);
    auto studio = std::make_unique<DaemonGUI>();
    auto tablet = std::make_unique<DAEMON>();
    // Declared after studio, so it is destroyed first; that is why the test detaches it with
    // SetView(nullptr) at the end.
    RecordingView view;
    studio->SetView(&view);
    loopback_config(*studio, "studio", kLocalhost);
    loopback_config(*tablet, "tablet", kTabletAddress);
    ASSERT_TRUE(studio->Start(DAEMON_FLAGS_DAEMON));
    ASSERT_TRUE(tablet->Start(DAEMON_QUERY_HOSTNAME | DAEMON_ANSWER_KORVO | DAEMON_MIDI_PORTS | DAEMON_BIND_UDP |
                              DAEMON_BLOCKING_UDP));
    // Possible only after both have started, since the port numbers are not known before binding.
    // Each instance's broadcast target becomes its one peer.
    studio->config.broadcast = {kTabletAddress, tablet->LocalUdpPort()};
    tablet->config.broadcast = {kLocalhost, studio->LocalUdpPort()};
    // ConnectPort fails for a local port that is not listed, so "Keys" must be found before the
    // connection is asked for.
    studio->RescanMidiPorts();
    tablet->RescanMidiPorts();
    const int kCount = 300;
    {
        // Both sets of workers are joined at the end of this scope, before the final checks and
        // before either service is destroyed.
        Workers ws(studio.get());
        Workers wt(tablet.get());
        // The GUI thread: the user connects the port; the timers find the tablet.
        ASSERT_TRUE(studio->ConnectPort("Keys", 0, 0, "tablet", 0, 0, "Synth"));
        bool up = false;
        // Polls with a ceiling of 60 s, so a link that never comes up fails the test instead of
        // hanging it.
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             !up && std::chrono::steady_clock::now() < end;) {
            studio->ApplyPending();
            studio->SendDiscovery();
            studio->RefreshRemoteList();
            DaemonPortQuery q;
            // A link alone is not enough: UP is the remote side's word that its port is open, and
            // notes sent earlier could be lost. q is read only if QueryPort succeeded.
            up = studio->QueryPort("Keys", 0, 0, &q) && q.linked && q.remote_state == PORT_STATE_UP;
            if (!up)
                os_sleep(5);
        }
        ASSERT_TRUE(up);
        std::thread feeder([&] {
            for (int i = 0; i < kCount; ++i) {
                // Makes every message distinct: i = 299 gives note 43 and velocity 3. Velocity
                // starts at 1 because a note-on with velocity 0 means note-off.
                const uint8_t msg[3] = {0x90, uint8_t(i & 127), uint8_t(1 + i / 128)};
                MIDI.Send(keys, msg, 3, 0);
                if (i % 16 == 0)
                    os_sleep(1);
            }
        });
        {
            std::unique_lock<std::mutex> lock(inbox.mutex);
            // The wait releases the mutex, so deliver can append. A timeout is not reported here;
            // the count check below then fails.
            inbox.cv.wait_for(lock, std::chrono::seconds(60), [&] { return int(inbox.got.size()) >= kCount; });
        }
        feeder.join();
        // Repeats the GUI's refreshes while the workers still run, so both sides use the service
        // at the same time.
        for (int i = 0; i < 20; ++i) {
            studio->RefreshPortRows();
            studio->ApplyPending();
        }
    }
    std::lock_guard<std::mutex> lock(inbox.mutex);
    // Equality also catches duplicates, and the loop after it catches any change of order.
    ASSERT_EQ(int(inbox.got.size()), kCount);
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(inbox.got[size_t(i)], (Bytes{0x90, uint8_t(i & 127), uint8_t(1 + i / 128)})) << i;
    EXPECT_EQ(view.last_thread, std::this_thread::get_id());
    EXPECT_NE(std::find(view.calls.begin(), view.calls.end(), "added Keys"), view.calls.end());
    studio->SetView(nullptr);
}

// Runs the service on the test's own thread with captured sends, so a test decides exactly which
// thread notifies.
class DaemonGuiQueue : public DaemonTest {
protected:
    void SetUp() override {
        // Calls PortsTest::SetUp directly, passing over DaemonTest::SetUp, because the service
        // built here is a DaemonGUI.
        PortsTest::SetUp();
        gui = new DaemonGUI;
        // d owns the object; gui is the same pointer with the derived type and must not be
        // deleted.
        d.reset(gui);
        d->config.host_name.assign_cstr("studio");
        d->config.transport = &cap;
    }
    DaemonGUI* gui = nullptr;
    RecordingView view;
};

TEST_F(DaemonGuiQueue, WorkerNotificationsWaitForTheGuiThread) {
    MIDI.CreateVirtualPort(0, "Alpha", nullptr, nullptr, 0);
    start(DAEMON_MIDI_PORTS | DAEMON_QUERY_HOSTNAME);
    d->RescanMidiPorts();  // before any view: nothing is queued
    EXPECT_EQ(gui->PendingCount(), 0u);
    gui->SetView(&view);
    // The id is taken now because the rescan on the worker removes the port.
    const uint64_t alpha = port(0, 0, "Alpha")->id;
    std::thread worker([&] {
        midi_free_virtual_ports();
        MIDI.CreateVirtualPort(0, "Beta", nullptr, nullptr, 0);
        d->RescanMidiPorts();               // Beta comes, Alpha goes
        EXPECT_EQ(gui->ApplyPending(), 0);  // not the GUI thread
    });
    // The join orders the worker's writes before the reads below, so view needs no lock.
    worker.join();
    EXPECT_TRUE(view.calls.empty());
    // The return value counts the notifications applied, here one port added and one removed.
    EXPECT_EQ(gui->ApplyPending(), 2);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"added Beta", "removed " + std::to_string(alpha)}));
}

TEST_F(DaemonGuiQueue, RemoteListsAndRefreshes) {
    gui->SetView(&view);
    start(DAEMON_MIDI_PORTS | DAEMON_QUERY_HOSTNAME);
    d->RescanMidiPorts();
    introduce_device("tablet", 5400, 0);
    // The device asks to feed our destination, so the row expected below says "Receives from".
    receive(Osc().s("/midi/in").s(",iss").i(7).s("Fader").s("Korvo Loopback 1"), device());
    gui->ApplyPending();
    // Forgets what the set-up reported, so the comparison starts at the list answer.
    view.calls.clear();
    receive(Osc().s("/midi/in").s(",ss").s("Fader").s("Fader"), device());
    gui->RefreshRemoteList();
    gui->RefreshPortRows();
    // One row is expected although four loopback ports are listed: the three without a link get
    // none.
    EXPECT_EQ(view.calls,
              (std::vector<std::string>{"remote 0 Fader", "remote 0 Fader",  // the view keeps one of each name
                                        "instance tablet(Wifi) \003v5.4 \003(10.0.0.5:8001)\002",
                                        "row \002Korvo Loopback 1|\002Receives from|\002tablet(Wifi) : Fader"}));
    view.calls.clear();
    gui->FillPortTree();
    EXPECT_EQ(view.calls.size(), 4u);  // two sources, two destinations
}

// ---- texts ----------------------------------------------------------------------------

TEST(DaemonGuiText, InstanceRow) {
    RemoteInstance r;
    r.host_name.assign_cstr("tablet");
    r.address = 0x0A000005u;
    r.port = 8001;
    r.version = 5400;
    cstring<600> text;
    daemon_instance_text(r, text);
    EXPECT_STREQ(text.c_str(), "tablet(Wifi) \003v5.4 \003(10.0.0.5:8001)\002");
    r.transport = DAEMON_TRANSPORT_TCP;
    r.version = 0;
    daemon_instance_text(r, text);
    EXPECT_STREQ(text.c_str(), "tablet");
}

// The first two cells follow users and os_port: \003 without users, \002 with an open port, \004
// with users but no open port. The third also depends on the remote state: in the last case the
// port is open but the remote is UNKNOWN, so it alone is \004. "(Wifi)" appears only with a UDP
// instance.
TEST(DaemonGuiText, PortRowStyles) {
    RemoteInstance udp, tcp;
    tcp.transport = DAEMON_TRANSPORT_TCP;
    // Only its address is used, as a non-null os_port.
    int open_port = 0;
    struct Case {
        int users;
        void* os_port;
        RemoteInstance* instance;
        int32_t remote_state;
        int direction;
        const char* cells[3];
    } cases[] = {
        {0, nullptr, nullptr, 0, 0, {"\003In", "\003Sends to", "\003pad : Fader"}},
        {1, &open_port, &udp, PORT_STATE_UP, 1, {"\002In", "\002Receives from", "\002pad(Wifi) : Fader"}},
        {1, nullptr, &udp, PORT_STATE_DOWN, 0, {"\004In", "\004Sends to", "\004pad(Wifi) : Fader"}},
        {2, &open_port, &tcp, PORT_STATE_UNKNOWN, 0, {"\002In", "\002Sends to", "\004pad : Fader"}},
    };
    for (const Case& c : cases) {
        SHAREDPORT p;
        p.assign_cstr("In");
        p.remote_host.assign_cstr("pad");
        p.remote_port_name.assign_cstr("Fader");
        p.users = c.users;
        p.os_port = c.os_port;
        p.instance = c.instance;
        p.remote_state = c.remote_state;
        p.direction = c.direction;
        DaemonPortInfo info;
        daemon_port_row_cells(p, &info);
        for (int i = 0; i < 3; ++i)
            EXPECT_STREQ(info.cells[i].c_str(), c.cells[i]) << "users " << c.users;
    }
}

}  // namespace
