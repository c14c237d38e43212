// The surface's wire traffic end to end: MIDI and keyboard/mouse out of a
// project, an OSC answer, MIDI in to MIDI out, and the device link, all on
// virtual ports and loopback sockets.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>

#include <sys/socket.h>
#include <string>
#include <vector>

#include "foundation/net/socket.h"
#include "ports/kbmouse.h"
#include "ports/midi.h"
#include "runtime_fixture.h"
#include "support/fake_clock.h"
#include "support/fake_device.h"
#include "support/tcp_segments.h"
#include "toolkit/widgets/progress.h"
#include "toolkit/widgets/widgets.h"

// Named, not anonymous: the suite is a unity build and its neighbours use the same helper names.
namespace runtime_io {

constexpr uint32_t kLoopback = 0x7F000001;

using Bytes = std::vector<uint8_t>;

// Runs `step` (when given) until `done` holds: false only at the ceiling,
// which a hang reaches and no slow machine does (the real clock: the
// fixture's fake one stands still).
bool until(const std::function<bool()>& done, const std::function<void()>& step = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        if (step)
            step();
        os_sleep(1);
    }
    return true;
}

class RuntimeIo : public RuntimeTest {
public:
    void SetUp() override {
        RuntimeTest::SetUp();
        // Tests run side by side: the surface socket goes to a free port.
        rt->link.udp_port = 0;
        ASSERT_TRUE(rt->Disconnect());
    }
    int surface_port() { return os_socket_local_port(rt->link.udp); }
};

TEST_F(RuntimeIo, VariableMidiGoesOutOnTheFirstFrame) {
    void* reader = MIDI.Open(PORT_SOURCE, "Korvo Out 0");
    ASSERT_NE(reader, nullptr);
    apply(
        "<VARIABLE name=\"v={0.5,1}\" send=\"17\" midi_target=\"0\" midi_message=\"0xB0,0xB0,10,11\" "
        "midi_scale=\"0,16383\"/>");
    rt->CompileAll();
    rt->Tick();
    EXPECT_EQ(drain_midi(reader), (std::vector<Bytes>{{0xB0, 0x0A, 0x40}, {0xB0, 0x0B, 0x7F}}));
    rt->Tick();
    EXPECT_TRUE(drain_midi(reader).empty());  // nothing changed
    MIDI.Close(reader);
}

TEST_F(RuntimeIo, OnLoadKeyoutWritesTheKeyboardStream) {
    void* port = KBMOUSE.Open(PORT_SOURCE, "KbMouse 0");
    ASSERT_NE(port, nullptr);
    KBMOUSE.Receive(port, nullptr, 1 << 14, nullptr);
    rt->LoadProjectText("<SCRIPT name=\"go()\" script=\"keyout(0,'a',1);\" trigger_type=\"5\"/>");
    uint8_t got[64] = {};
    ASSERT_EQ(KBMOUSE.Receive(port, got, sizeof got, nullptr), 12);
    const uint8_t want[12] = {0, 0, 0, 5, 0, 0, 0, 0x61, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(got, want, 12), 0);
}

TEST_F(RuntimeIo, OscScriptAnswersWithOneBundle) {
    OS_SOCKET* peer = os_socket_create(OS_SOCKET_UDP, 0, 0);
    ASSERT_TRUE(os_socket_bind_address(peer, kLoopback, 0));
    int peer_port = os_socket_local_port(peer);
    rt->LoadProjectText(("<OSC target=\"0\" ip=\"127.0.0.1\" port=\"" + std::to_string(peer_port) +
                         "\"/><SCRIPT name=\"answer()\" script=\"oscout(0,'/out',{1,2.5,'x'});\" trigger_type=\"2\" "
                         "flag=\"9\" osc_message=\"/echo\"/>")
                            .c_str());
    const uint8_t echo[12] = {'/', 'e', 'c', 'h', 'o', 0, 0, 0, ',', 0, 0, 0};
    ASSERT_EQ(os_socket_send_to(peer, kLoopback, surface_port(), echo, 12), 12);
    uint8_t got[1500];
    int n = 0;
    until([&] { return n > 0; },
          [&] {
              rt->Tick();
              n = os_socket_receive_from(peer, nullptr, nullptr, got, sizeof got);
          });
    const uint8_t want[48] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0,   0,    0,    0, 0, 0,   0,   0,   1,
                              0,   0,   0,   28,  '/', 'o', 'u', 't', 0,    0,    0, 0, ',', 'i', 'f', 's',
                              0,   0,   0,   0,   0,   0,   0,   1,   0x40, 0x20, 0, 0, 'x', 0,   0,   0};
    ASSERT_EQ(n, 48);
    EXPECT_EQ(std::memcmp(got, want, 48), 0);
    os_socket_close(peer);
}

}  // namespace runtime_io

namespace runtime_io {

TEST_F(RuntimeIo, MidiInRunsAScriptThatSendsMidiOut) {
    void* reader = MIDI.Open(PORT_SOURCE, "Korvo Out 1");
    void* writer = MIDI.Open(PORT_DESTINATION, "Korvo In 0");
    ASSERT_TRUE(reader && writer);
    rt->LoadProjectText(
        "<SCRIPT name=\"played\" script=\"ctlout(1,1,MIDI_ARGS[1],1);\" trigger_type=\"3\" "
        "midi_target=\"0\" midi_message=\"0x90,0x90,0,127\"/>");
    rt->Tick();  // the listener table follows the script's mapping
    const uint8_t note[3] = {0x90, 0x3C, 0x7F};
    EXPECT_EQ(MIDI.Send(writer, note, 3, 0), 1);
    EXPECT_EQ(drain_midi(reader), (std::vector<Bytes>{{0xB0, 0x01, 0x7F}}));
    MIDI.Close(writer);
    MIDI.Close(reader);
}

// Reads from the device tick the runtime while they wait.
FakeDevice::Between ticking(DeviceRuntime* rt) {
    return [rt] { rt->Tick(); };
}

TEST_F(RuntimeIo, DeviceLinkDownloadRoundTrip) {
    FakeDevice device;
    rt->LoadProjectText(
        "<PROJECT version=\"5400\" title=\"Link\"/><WINDOW class=\"ZARNINTERFACE\" text=\"Main\"></WINDOW>"
        "<VARIABLE name=\"v=\" value=\"3\"/><SCRIPT name=\"s()\" script=\"v = 4;\"/>");
    rt->Tick();
    float frozen = rt->time_value.AsFloat();
    ASSERT_TRUE(rt->Connect(kLoopback, device.port, OS_SOCKET_TCP));
    ASSERT_TRUE(device.Accept());
    EXPECT_EQ(os_socket_local_port(rt->link.udp), os_socket_local_port(rt->link.tcp));
    clock.advance_ms(2000);

    device.Send(FakeDevice::Frame("<DOWNLOAD/>"));
    std::string first = device.ReadText(2000, ticking(rt.get()));
    EXPECT_EQ(first.rfind("<RESET/><PROJECT", 0), 0u) << first;
    EXPECT_NE(first.find("Main"), std::string::npos);
    EXPECT_NE(first.find("<SCRIPT name=\"s()\""), std::string::npos);
    EXPECT_EQ(rt->time_value.AsFloat(), frozen);  // time stands while connected

    device.Send(FakeDevice::Frame(first));
    device.Send(FakeDevice::Frame("<DOWNLOAD/>"));
    std::string second = device.ReadText(2000, ticking(rt.get()));
    EXPECT_EQ(second, first);

    // The device's project (its RESET reads the clock anew) stands too.
    const float stood = rt->time_value.AsFloat();
    clock.advance_ms(1000);
    rt->Tick();
    EXPECT_EQ(rt->time_value.AsFloat(), stood);
    os_socket_close(device.peer);
    device.peer = nullptr;
    EXPECT_TRUE(until([&] { return !rt->Connected(); }, [&] { rt->Tick(); }));
    ASSERT_NE(rt->link.udp, nullptr);
    // Resumed from where it stopped: the second connected is not counted.
    clock.advance_ms(20);
    rt->Tick();
    EXPECT_NEAR(rt->time_value.AsFloat(), stood + 0.02f, 0.005f);
}

Bytes raw_frame(const Bytes& message) {
    Bytes f(4 + message.size());
    put_be32(f.data(), uint32_t(message.size()));
    std::copy(message.begin(), message.end(), f.begin() + 4);
    return f;
}

Bytes zrml_s(const std::string& text) {
    static const uint8_t kHead[] = {'/', 'z', 'r', 'm', 'l', 0, 0, 0, ',', 's', 0, 0};
    Bytes m(sizeof kHead + text.size() + 1, 0);
    std::memcpy(m.data(), kHead, sizeof kHead);
    std::memcpy(m.data() + sizeof kHead, text.data(), text.size());
    return m;
}

class RuntimeLinkTest : public RuntimeIo {
public:
    void Open() {
        ASSERT_TRUE(rt->Connect(kLoopback, device.port, OS_SOCKET_TCP));
        ASSERT_TRUE(device.Accept());
    }
    void TickUntil(const std::function<bool()>& done) {
        EXPECT_TRUE(until(done, [&] { rt->Tick(); }));
    }
    FakeDevice device;
};

TEST_F(RuntimeLinkTest, FramesOutAreExact) {
    Open();
    struct Row {
        const char* text;
        uint32_t length;
    } rows[] = {{"abcde", 24}, {"abcdefgh", 28}, {"", 20}};
    for (const Row& r : rows) {
        dstring text;
        text.assign_cstr(r.text);
        EXPECT_EQ(rt->SendXml(text.c_str()), 1);
        uint8_t head[4];
        ASSERT_TRUE(device.Read(head, 4, 2000, ticking(rt.get())));
        ASSERT_EQ(get_be32(head), r.length) << r.text;
        Bytes body(r.length);
        ASSERT_TRUE(device.Read(body.data(), int(r.length), 2000, ticking(rt.get())));
        Bytes want{'/', 'z', 'r', 'm', 'l', 0, 0, 0, ',', 'b', 0, 0};
        Bytes n(4);
        put_be32(n.data(), uint32_t(std::strlen(r.text)));
        want.insert(want.end(), n.begin(), n.end());
        want.insert(want.end(), r.text, r.text + std::strlen(r.text));
        want.resize(r.length, 0);
        EXPECT_EQ(body, want) << r.text;
    }
}

// Each frame, a text sent or the answer to a device's request, leaves in one
// write on a link that sends at once: in pieces, each piece after the first
// would wait for the device to acknowledge the one before, and a device
// acknowledges late.
TEST_F(RuntimeLinkTest, EachFrameLeavesInOneWrite) {
    Open();
    const int link = rt->link.tcp->socket;
    EXPECT_TRUE(tcp_sends_at_once(link));
    dstring osc;
    rt->OscTargetsText(osc);
    const struct {
        std::string sent;  // by SendXml; empty: the device asks
        std::string read;
    } frames[] = {{"abcde", "abcde"},
                  {"abcdefgh", "abcdefgh"},
                  {std::string(3000, 'x'), std::string(3000, 'x')},
                  {"", osc.c_str()}};
    for (const auto& f : frames) {
        const int64_t before = tcp_data_segments_out(link);
        ASSERT_GE(before, 0) << "the system does not count segments";
        if (f.sent.empty())
            device.Send(FakeDevice::Frame("<OSC request=\"1\"/>"));
        else
            EXPECT_EQ(rt->SendXml(f.sent.c_str()), 1);
        EXPECT_EQ(device.ReadText(2000, ticking(rt.get())), f.read);
        EXPECT_EQ(tcp_data_segments_out(link) - before, 1) << f.read.size() << " bytes";
    }
}

TEST_F(RuntimeLinkTest, FramesInAreReadWholeAndBadOnesDropped) {
    Open();
    Bytes stream;
    auto add = [&](const Bytes& b) { stream.insert(stream.end(), b.begin(), b.end()); };
    add(Bytes{0, 0, 0, 0});                                                             // keep-alive
    add(raw_frame(Bytes{'/', 'z', 'r', 'm', 'l', 0, 0, 0}));                            // shorter than 16
    add(raw_frame(Bytes{'/', 'a', 'b', 'c', 0, 0, 0, 0, ',', 'b', 0, 0, 0, 0, 0, 0}));  // not /zrml
    add(raw_frame(zrml_s("<VARIABLE name=\"k1=\" value=\"1\"/>")));                     // ",s"
    Bytes lying = FakeDevice::Frame("<VARIABLE name=\"k0=\" value=\"1\"/>");
    put_be32(lying.data() + 16, 4000);  // N past its frame: an empty text
    add(lying);
    add(FakeDevice::Frame("<VARIABLE name=\"k2=\" value=\"2\"/>"));
    device.Send(stream);
    TickUntil([&] { return variable("", "k2") != nullptr; });
    EXPECT_EQ(values(variable("", "k1")), "1");
    EXPECT_EQ(variable("", "k0"), nullptr);
    EXPECT_EQ(values(variable("", "k2")), "2");
    EXPECT_TRUE(rt->Connected());
}

TEST_F(RuntimeLinkTest, OversizedFrameDropsTheLink) {
    Open();
    device.Send(Bytes{0x7F, 0xFF, 0xFF, 0xFF, '/', 'z'});
    TickUntil([&] { return !rt->Connected(); });
    EXPECT_FALSE(rt->Connected());
    ASSERT_NE(rt->link.udp, nullptr);
    EXPECT_EQ(rt->link.body, nullptr);
}

TEST_F(RuntimeLinkTest, KeepAliveSynchroAndPageSelection) {
    rt->SetSynchroMode(3);  // no link: nothing changes
    EXPECT_EQ(rt->synchro_mode, 0);
    Open();
    {
        FakeClock clock(50000000);
        rt->link.last_queue_time = os_time_milliseconds();
        clock.advance_ms(10001);
        rt->Tick();
        uint8_t word[4] = {1, 1, 1, 1};
        ASSERT_TRUE(device.Read(word, 4, 2000, ticking(rt.get())));
        EXPECT_EQ(get_be32(word), 0u);
    }
    rt->SetSynchroMode(3);
    EXPECT_EQ(device.ReadText(2000, ticking(rt.get())), "<SYNCHRO mode=\"3\"/>");
    rt->Tick();
    EXPECT_EQ(rt->synchro_mode, 2);

    OS_SOCKET* osc_port = os_socket_create(OS_SOCKET_UDP, 0, 0);
    ASSERT_TRUE(os_socket_bind_address(osc_port, kLoopback, 0));
    rt->link.device_osc_port = os_socket_local_port(osc_port);
    rt->LoadProjectText(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"One\"></WINDOW>"
        "<WINDOW class=\"ZARNINTERFACE\" text=\"Two\"></WINDOW>");
    EXPECT_GT(rt->SelectInterface(interface_by_index(root, 1), true), 0);
    EXPECT_EQ(rt->current_interface.Int(), 1);
    uint8_t got[64];
    int n = 0;
    until([&] { return (n = os_socket_receive_from(osc_port, nullptr, nullptr, got, sizeof got)) > 0; });
    const uint8_t want[20] = {'/', 'i', 'n', 't', 'e', 'r', 'f', 'a', 'c', 'e', 0, 0, ',', 's', 0, 0, 'T', 'w', 'o', 0};
    ASSERT_EQ(n, 20);
    EXPECT_EQ(std::memcmp(got, want, 20), 0);
    os_socket_close(osc_port);
}

// A request inside a project text is answered with the state it saw, once
// the whole text is in: no upload loop runs inside a layout read.
TEST_F(RuntimeLinkTest, RequestsDuringALoadAreAnsweredAfterIt) {
    Open();
    device.Send(
        FakeDevice::Frame("<VARIABLE name=\"early=\" value=\"1\"/><DOWNLOAD/>"
                          "<VARIABLE name=\"late=\" value=\"1\"/>"));
    TickUntil([&] { return variable("", "late") != nullptr; });
    EXPECT_EQ(rt->link.loading, 0);
    std::string answer = device.ReadText(2000, ticking(rt.get()));
    EXPECT_NE(answer.find("<VARIABLE name=\"early=\""), std::string::npos) << answer;
    EXPECT_EQ(answer.find("<VARIABLE name=\"late="), std::string::npos) << answer;
    // The same for an edit the editor applies itself.
    rt->ApplyXml("<OSC target=\"3\" ip=\"10.0.0.9\" port=\"9000\"/><OSC request=\"1\"/>");
    answer = device.ReadText(2000, ticking(rt.get()));
    EXPECT_NE(answer.find("<OSC target=\"3\" ip=\"10.0.0.9\" port=\"9000\"/>"), std::string::npos) << answer;
}

TEST_F(RuntimeLinkTest, CancelInTheUploadWindowDisconnects) {
    Open();
    float frozen = rt->time_value.AsFloat();
    std::string big(4 << 20, 'x');
    gui_register_widget_classes();  // the upload window's FRAME, PROGRESS and BUTTON
    ModalScript script(50);
    script.then([] {
        if (WINDOW* w = window_get_modal())
            window_send_message(w, NOTIFY_CLICK, 2);
        return true;
    });
    EXPECT_EQ(rt->SendXml(big.c_str()), 0);
    EXPECT_FALSE(rt->Connected());
    ASSERT_NE(rt->link.udp, nullptr);
    EXPECT_NE(os_socket_local_port(rt->link.udp), device.port);
    EXPECT_EQ(rt->link.send_body, nullptr);
    rt->Tick();
    EXPECT_LT(rt->time_value.AsFloat() - frozen, 1.0f);
}

// Random bytes on the link never crash the frame reader; a frame that
// claims too much drops the link and the next connection starts clean.
TEST_F(RuntimeLinkTest, FrameReaderSurvivesRandomBytes) {
    std::mt19937 rng(99);
    for (int round = 0; round < 40; round++) {
        if (!rt->Connected()) {
            os_socket_close(device.peer);
            device.peer = nullptr;
            Open();
        }
        Bytes chunk;
        for (int f = rng() % 6; f >= 0; f--) {
            Bytes body(rng() % 64);
            for (uint8_t& b : body)
                b = uint8_t(rng());
            if (rng() % 2 && body.size() >= 16)
                std::memcpy(body.data(), "/zrml\0\0\0,b\0\0", 12);
            Bytes frame = raw_frame(body);
            if (rng() % 8 == 0)
                put_be32(frame.data(), rng());  // a length that lies
            chunk.insert(chunk.end(), frame.begin(), frame.end());
        }
        device.Send(chunk);
        for (int i = 0; i < 5; i++) {
            rt->Tick();
            os_sleep(1);
        }
    }
    SUCCEED();
}

// How many of "f0=" .. "f<count-1>=" exist; fails unless they are a prefix,
// that is unless the device's texts were loaded in the order sent.
int loaded_prefix(RuntimeLinkTest& t, int count) {
    int have = 0;
    for (int i = 0; i < count; i++) {
        std::string name = "f" + std::to_string(i);
        if (t.variable("", name.c_str())) {
            EXPECT_EQ(have, i) << name << " came before an earlier text";
            EXPECT_EQ(t.values(t.variable("", name.c_str())), std::to_string(i));
            have++;
        }
    }
    return have;
}

Bytes numbered_frames(int from, int to) {
    Bytes stream;
    for (int i = from; i < to; i++) {
        Bytes f =
            FakeDevice::Frame("<VARIABLE name=\"f" + std::to_string(i) + "=\" value=\"" + std::to_string(i) + "\"/>");
        stream.insert(stream.end(), f.begin(), f.end());
    }
    return stream;
}

// A flood of texts sent at once is served a share per turn (so the editor
// still draws and takes input), the rest on later turns, in order, none lost.
TEST_F(RuntimeLinkTest, AFloodIsServedAShareATurn) {
    Open();
    constexpr int kCount = 3 * kLinkFramesPerTurn + 7;
    Bytes stream{0, 0, 0, 0};  // a keep-alive is a frame too
    Bytes texts = numbered_frames(0, kCount);
    stream.insert(stream.end(), texts.begin(), texts.end());
    // The fixture's clock stands still: only the frame count ends a turn.
    device.Send(stream);
    int before = 0, turns = 0;
    // The real clock for the ceiling, which only a hang reaches.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         before < kCount && std::chrono::steady_clock::now() < end;) {
        rt->Tick();
        int now = loaded_prefix(*this, kCount);
        ASSERT_LE(now - before, kLinkFramesPerTurn);
        if (now == before)
            os_sleep(1);  // the rest is still on its way
        else
            turns++;
        before = now;
    }
    EXPECT_EQ(before, kCount);
    EXPECT_GE(turns, 4);
    EXPECT_TRUE(rt->Connected());
}

// While an edit is offered the device's texts wait, but only so many: one
// past that ends the link, and those held are loaded once the offer is over.
TEST_F(RuntimeLinkTest, TextsHeldDuringAnOfferAreCapped) {
    Open();
    rt->link.hold_loads = 1;
    device.Send(numbered_frames(0, int(kLinkHeldMax)));
    TickUntil([&] { return rt->link.held.size() == kLinkHeldMax; });
    EXPECT_EQ(rt->link.held.size(), kLinkHeldMax);
    EXPECT_TRUE(rt->Connected());
    EXPECT_EQ(loaded_prefix(*this, int(kLinkHeldMax)), 0);

    device.Send(numbered_frames(int(kLinkHeldMax), int(kLinkHeldMax) + 1));
    TickUntil([&] { return !rt->Connected(); });
    EXPECT_FALSE(rt->Connected());
    EXPECT_EQ(rt->link.held.size(), kLinkHeldMax);

    rt->link.hold_loads = 0;
    TickUntil([&] { return rt->link.held.empty(); });
    EXPECT_EQ(loaded_prefix(*this, int(kLinkHeldMax) + 1), int(kLinkHeldMax));
}

// A clock that moves 25 ms each time it is read: a wait on it ends
// after a bounded number of turns, whatever the machine's speed.
std::atomic<int64_t> g_running_clock{1000000};
int64_t running_clock() { return g_running_clock.fetch_add(25000); }

// An edit offered to a device that takes nothing is refused after a few
// seconds and the link ended, instead of the editor waiting for ever.
TEST_F(RuntimeLinkTest, AnOfferTheDeviceDoesNotTakeTimesOut) {
    Open();
    std::string edit(24u << 20, 'x');  // more than the socket buffers hold
    clock_source_fn previous = clock_set_source(&running_clock);
    rt->link.hold_loads = 1;
    int64_t start = os_time_milliseconds();
    int sent = rt->SendXml(edit.c_str());
    int64_t waited = os_time_milliseconds() - start;
    rt->link.hold_loads = 0;
    clock_set_source(previous);
    EXPECT_EQ(sent, 0);
    EXPECT_FALSE(rt->Connected());
    EXPECT_GT(waited, rt->link.stall_ms);
}

// Two requests together get two answers, whole and in order, whether they
// come in one text or as two frames sent at once.
TEST_F(RuntimeLinkTest, EveryRequestGetsItsAnswerInOrder) {
    rt->LoadProjectText(
        "<OSC target=\"3\" ip=\"10.0.0.9\" port=\"9000\"/>"
        "<WINDOW class=\"ZARNINTERFACE\" text=\"Main\"></WINDOW>");
    dstring osc, download;
    rt->OscTargetsText(osc);
    rt->DownloadText(download);
    ASSERT_NE(std::string(osc.c_str()).find("10.0.0.9"), std::string::npos) << osc.c_str();
    Open();
    Bytes apart = FakeDevice::Frame("<OSC request=\"1\"/>");
    Bytes second = FakeDevice::Frame("<DOWNLOAD/>");
    apart.insert(apart.end(), second.begin(), second.end());
    for (const Bytes& requests : {FakeDevice::Frame("<OSC request=\"1\"/><DOWNLOAD/>"), apart}) {
        device.Send(requests);
        EXPECT_EQ(device.ReadText(2000, ticking(rt.get())), osc.c_str());
        EXPECT_EQ(device.ReadText(2000, ticking(rt.get())), download.c_str());
        EXPECT_TRUE(rt->Connected());
    }
}

// A device that reads a little each turn of whatever loop runs, and asks
// (again) once a big frame is on its way.
struct SlowDevice {
    FakeDevice* device = nullptr;
    DeviceRuntime* rt = nullptr;
    FakeClock* clock = nullptr;
    Bytes got;
    Bytes ask;
    // The upload window was seen up, its bar part-way.
    bool bar_midway = false;
    size_t ask_again_at = 0;
    bool asked_again = false;
    int deepest = 0;
    int turns = 0;
};
SlowDevice* g_slow = nullptr;

bool slow_device_turn() {
    SlowDevice& s = *g_slow;
    uint8_t buffer[2048];
    int n = os_socket_receive(s.device->peer, buffer, sizeof buffer);
    if (n > 0)
        s.got.insert(s.got.end(), buffer, buffer + n);
    s.deepest = std::max(s.deepest, int(s.rt->link.sending));
    s.clock->advance_ms(10);
    if (WINDOW* upload = window_get_modal(); upload && (upload->flags & WF_VISIBLE))
        if (WINDOW* bar = window_get_child(upload, 10); bar && progress_get_value(bar) > 0.1f)
            s.bar_midway |= progress_get_value(bar) < 0.9f;
    if (!s.asked_again && s.got.size() >= s.ask_again_at) {
        s.device->Send(s.ask);
        s.asked_again = true;
    }
    return ++s.turns < 5000000;
}

// The text of each frame in a byte stream, or what was wrong with it.
std::vector<std::string> frames_in(const Bytes& b) {
    std::vector<std::string> texts;
    size_t at = 0;
    while (at + 4 <= b.size()) {
        uint32_t length = get_be32(b.data() + at);
        if (length < 16 || at + 4 + length > b.size() || std::memcmp(b.data() + at + 4, "/zrml\0\0\0,b\0\0", 12) != 0) {
            texts.push_back("<bad frame at " + std::to_string(at) + ">");
            return texts;
        }
        uint32_t n = get_be32(b.data() + at + 16);
        texts.push_back(n <= length - 16 ? std::string(reinterpret_cast<const char*>(b.data() + at + 20), n)
                                         : std::string("<bad length>"));
        at += 4 + length;
    }
    if (at != b.size())
        texts.push_back("<cut frame>");
    return texts;
}

size_t frame_size(size_t text) { return 20 + ((text + 4) & ~size_t(3)); }

// Requests arriving while a frame of ~800 KB leaves over small socket
// buffers (an answer, or a text the editor sends) wait their turn: the
// device gets every frame whole and every answer in order, and no second
// send loop opens inside the first.
TEST_F(RuntimeLinkTest, RequestsDuringABigFrameWaitTheirTurn) {
    int small = 4096;
    ASSERT_EQ(setsockopt(device.listener->socket, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    std::string project = "<OSC target=\"3\" ip=\"10.0.0.9\" port=\"9000\"/>";
    for (int i = 0; i < 200; i++)
        project += "<SCRIPT name=\"s" + std::to_string(i) + "()\" script=\"// " + std::string(4000, 'x') + "\"/>";
    rt->LoadProjectText(project.c_str());
    dstring osc_text, download_text;
    rt->OscTargetsText(osc_text);
    rt->DownloadText(download_text);
    const std::string osc = osc_text.c_str(), download = download_text.c_str();
    ASSERT_GT(download.size(), 700000u);
    const std::string upload(800000, 'u');
    Open();
    ASSERT_EQ(setsockopt(rt->link.tcp->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    gui_register_widget_classes();  // the upload window, whose loop the device's reads ride on

    Bytes apart = FakeDevice::Frame("<OSC request=\"1\"/>");
    Bytes second = FakeDevice::Frame("<DOWNLOAD/>");
    apart.insert(apart.end(), second.begin(), second.end());
    struct Case {
        const char* what;
        bool answer_first;  // else the editor sends `upload`
        Bytes ask;          // what the device sends once 64 KB came
        std::vector<std::string> want;
    } cases[] = {
        {"a second request during an answer", true, FakeDevice::Frame("<DOWNLOAD/>"), {download, download}},
        {"two requests in one frame during an upload",
         false,
         FakeDevice::Frame("<OSC request=\"1\"/><DOWNLOAD/>"),
         {upload, osc, download}},
        {"two frames at once during an upload", false, apart, {upload, osc, download}},
    };
    for (const Case& c : cases) {
        SlowDevice slow;
        slow.device = &device;
        slow.rt = rt.get();
        slow.clock = &clock;
        slow.ask = c.ask;
        slow.ask_again_at = 64 * 1024;
        g_slow = &slow;
        MainLoopStep previous = window_set_main_loop_step(&slow_device_turn);
        size_t whole = 0;
        for (const std::string& t : c.want)
            whole += frame_size(t.size());
        if (c.answer_first)
            device.Send(FakeDevice::Frame("<DOWNLOAD/>"));
        else
            EXPECT_EQ(rt->SendXml(upload.c_str()), 1) << c.what;
        while (slow.got.size() < whole && slow.turns < 5000000) {
            rt->Tick();
            slow_device_turn();
        }
        window_set_main_loop_step(previous);
        g_slow = nullptr;
        EXPECT_TRUE(slow.asked_again) << c.what;
        EXPECT_EQ(slow.deepest, 1) << c.what;
        EXPECT_TRUE(slow.bar_midway) << c.what;
        std::vector<std::string> texts = frames_in(slow.got);
        ASSERT_EQ(texts.size(), c.want.size()) << c.what << ": " << (texts.empty() ? "" : texts.back().substr(0, 80));
        for (size_t i = 0; i < texts.size(); i++)
            EXPECT_TRUE(texts[i] == c.want[i]) << c.what << ", frame " << i << ": " << texts[i].substr(0, 80);
        ASSERT_TRUE(rt->Connected()) << c.what;
    }
}

// A device that stops reading while edits go to it: once the socket buffers
// are full a send makes no progress, and after a while the link is ended
// with a line saying the device is out of step, instead of the editor
// showing "connected" while its edits pile up unseen. Each send that got out
// says so; the one that did not fails. A new connection starts in step.
TEST_F(RuntimeLinkTest, ADeviceThatStopsReadingEndsTheLink) {
    Open();
    clock_source_fn previous = clock_set_source(&running_clock);
    rt->link.stall_ms = 1000;
    std::string edit(1 << 20, 'e');
    testing::internal::CaptureStdout();
    int edits = 0;
    while (rt->Connected() && edits < 200) {
        const int sent = rt->SendXml(edit.c_str());
        EXPECT_EQ(sent, rt->Connected() ? 1 : 0);
        edits++;
    }
    std::string out = testing::internal::GetCapturedStdout();
    clock_set_source(previous);
    EXPECT_FALSE(rt->Connected());
    EXPECT_GT(edits, 1);
    EXPECT_EQ(rt->link.lost, LINK_OUT_OF_STEP);
    EXPECT_NE(out.find("out of step"), std::string::npos) << out;
    EXPECT_EQ(rt->link.send_body, nullptr);
    EXPECT_TRUE(rt->link.queued.empty());
    ASSERT_NE(rt->link.udp, nullptr);

    os_socket_close(device.peer);
    device.peer = nullptr;
    Open();
    EXPECT_EQ(rt->link.lost, LINK_KEPT);
    EXPECT_EQ(rt->SendXml("<SYNCHRO mode=\"0\"/>"), 1);
    EXPECT_EQ(device.ReadText(2000, ticking(rt.get())), "<SYNCHRO mode=\"0\"/>");
}

// What the next turn of the upload window's loop does (once).
std::function<void()> g_next_send_turn;
bool next_send_turn() {
    if (std::function<void()> turn = std::move(g_next_send_turn)) {
        g_next_send_turn = nullptr;
        turn();
    }
    return true;
}

// A text that cannot reach the device is a failed send: the link ends, with
// one line saying why and the reason kept for the editor to tell. Too long
// for a frame, one more than may wait behind the frame going out, or the
// device closing the link while the text goes out.
TEST_F(RuntimeLinkTest, ASendThatCannotReachTheDeviceFailsAndEndsTheLink) {
    gui_register_widget_classes();  // the upload window, whose loop the cases ride on
    MainLoopStep previous = window_set_main_loop_step(&next_send_turn);
    const std::string big(4 << 20, 'b');  // more than one turn of the loop sends
    struct Case {
        const char* what;
        uint32_t frame_max;
        // Runs in the first turn of the big text's send.
        std::function<void(std::vector<int>&)> during;
        std::vector<int> during_results;
        LinkLoss lost;
        const char* line;
    } cases[] = {
        {"longer than a frame", 1000, nullptr, {}, LINK_TOO_LARGE, "longer than the link carries"},
        {"one more than may wait", kLinkFrameMax,
         [this](std::vector<int>& r) {
             for (size_t i = 0; i <= kLinkPendingMax; i++)
                 r.push_back(rt->SendXml("<SYNCHRO mode=\"0\"/>"));
         },
         [] {
             std::vector<int> want(kLinkPendingMax, 1);
             want.push_back(0);
             return want;
         }(),
         LINK_OUT_OF_STEP, "texts already wait for the device"},
        {"closed by the device",
         kLinkFrameMax,
         [this](std::vector<int>&) {
             os_socket_close(device.peer);
             device.peer = nullptr;
         },
         {},
         LINK_CLOSED,
         "closed or broken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        rt->link.frame_max = c.frame_max;
        std::vector<int> results;
        if (c.during)
            g_next_send_turn = [&] { c.during(results); };
        testing::internal::CaptureStdout();
        EXPECT_EQ(rt->SendXml(big.c_str()), 0);
        std::string said = testing::internal::GetCapturedStdout();
        g_next_send_turn = nullptr;
        EXPECT_EQ(results, c.during_results);
        EXPECT_FALSE(rt->Connected());
        EXPECT_EQ(rt->link.lost, c.lost);
        size_t lines = 0;
        for (size_t at = 0; (at = said.find("Korvo:", at)) != std::string::npos; at++)
            lines++;
        EXPECT_EQ(lines, 1u) << said;
        EXPECT_NE(said.find(c.line), std::string::npos) << said;
        EXPECT_TRUE(rt->link.queued.empty());
        EXPECT_EQ(rt->link.send_body, nullptr);
        ASSERT_NE(rt->link.udp, nullptr);
        os_socket_close(device.peer);
        device.peer = nullptr;
        rt->link.frame_max = kLinkFrameMax;
    }
    window_set_main_loop_step(previous);
}

// Connecting to an address that never answers (a listener whose accept
// queue is full drops the connection's opening) does not wait: the caller's
// loop polls, and the attempt fails once kLinkConnectMs have passed on the
// runtime's clock; the surface socket keeps its binding meanwhile.
TEST_F(RuntimeIo, ConnectToAnAddressThatNeverAnswersDoesNotWait) {
    OS_SOCKET* listener = os_socket_create(OS_SOCKET_TCP, 0, 0);
    ASSERT_TRUE(os_socket_bind_address(listener, kLoopback, 0));
    ASSERT_TRUE(os_socket_listen(listener, 0));
    const int port = os_socket_local_port(listener);
    std::vector<OS_SOCKET*> fillers;
    bool full = false;
    for (int i = 0; i < 16 && !full; i++) {
        OS_SOCKET* c = os_socket_create(OS_SOCKET_TCP, 0, 0);
        fillers.push_back(c);
        full = os_socket_connect_start(c, kLoopback, port) == 0 && os_socket_connect_poll(c, 300) == 0;
    }
    if (!full) {
        for (OS_SOCKET* c : fillers)
            os_socket_close(c);
        os_socket_close(listener);
        GTEST_SKIP() << "this kernel answers past a full accept queue";
    }
    OS_SOCKET* udp = rt->link.udp;
    ASSERT_TRUE(rt->ConnectStart(kLoopback, port, OS_SOCKET_TCP));
    EXPECT_EQ(rt->ConnectPoll(), 0);
    EXPECT_FALSE(rt->Connected());
    EXPECT_EQ(rt->link.udp, udp);
    clock.advance_ms(kLinkConnectMs - 1);
    EXPECT_EQ(rt->ConnectPoll(), 0);
    clock.advance_ms(2);
    EXPECT_EQ(rt->ConnectPoll(), -1);
    EXPECT_FALSE(rt->Connected());
    EXPECT_EQ(rt->link.connecting, nullptr);
    EXPECT_EQ(rt->link.udp, udp);
    for (OS_SOCKET* c : fillers)
        os_socket_close(c);
    os_socket_close(listener);
}

}  // namespace runtime_io
