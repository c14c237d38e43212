// The surface's wire traffic end to end: MIDI and keyboard/mouse out of a
// project, an OSC answer, MIDI in to MIDI out, and the device link, all on
// virtual ports and loopback sockets.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/net/socket.h"
#include "ports/kbmouse.h"
#include "ports/midi.h"
#include "runtime_fixture.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

using Bytes = std::vector<uint8_t>;

// Every message waiting on an opener of a virtual MIDI source.
std::vector<Bytes> drain_midi(void* reader) {
    std::vector<Bytes> out;
    uint8_t buffer[512];
    for (;;) {
        int n = MIDI.Receive(reader, buffer, sizeof buffer, nullptr);
        if (n <= 0)
            break;
        out.emplace_back(buffer, buffer + n);
    }
    return out;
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
    for (int i = 0; i < 200 && n <= 0; i++) {
        rt->Tick();
        uint32_t from = 0;
        int from_port = 0;
        n = os_socket_receive_from(peer, &from, &from_port, got, sizeof got);
        if (n <= 0)
            os_sleep(5);
    }
    const uint8_t want[48] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0,   0,    0,    0, 0, 0,   0,   0,   1,
                              0,   0,   0,   28,  '/', 'o', 'u', 't', 0,    0,    0, 0, ',', 'i', 'f', 's',
                              0,   0,   0,   0,   0,   0,   0,   1,   0x40, 0x20, 0, 0, 'x', 0,   0,   0};
    ASSERT_EQ(n, 48);
    EXPECT_EQ(std::memcmp(got, want, 48), 0);
    os_socket_close(peer);
}

}  // namespace

namespace {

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

// A device on loopback: length word, then "/zrml" ",b" N text.
struct FakeDevice {
    OS_SOCKET* listener = nullptr;
    OS_SOCKET* peer = nullptr;
    int port = 0;

    FakeDevice() {
        listener = os_socket_create(OS_SOCKET_TCP, 0, 0);
        os_socket_bind_address(listener, kLoopback, 0);
        os_socket_listen(listener, 1);
        port = os_socket_local_port(listener);
    }
    ~FakeDevice() {
        os_socket_close(peer);
        os_socket_close(listener);
    }
    bool Accept() {
        for (int i = 0; i < 200 && !peer; i++) {
            peer = os_socket_accept(listener, nullptr, nullptr);
            if (!peer)
                os_sleep(5);
        }
        return peer != nullptr;
    }
    static Bytes Frame(const std::string& text) {
        uint32_t n = uint32_t(text.size()), p = (n + 4) & ~3u;
        Bytes f(20 + p, 0);
        put_be32(f.data(), p + 16);
        std::memcpy(f.data() + 4, "/zrml\0\0\0,b\0\0", 12);
        put_be32(f.data() + 16, n);
        std::memcpy(f.data() + 20, text.data(), n);
        return f;
    }
    void Send(const Bytes& b) { os_socket_send(peer, b.data(), int(b.size())); }
    // Reads n bytes, ticking the runtime while they come.
    bool Read(DeviceRuntime* rt, uint8_t* out, int n) {
        int have = 0;
        for (int i = 0; i < 2000 && have < n; i++) {
            int got = os_socket_receive(peer, out + have, n - have);
            if (got < 0)
                return false;
            have += got;
            if (have < n) {
                rt->Tick();
                os_sleep(1);
            }
        }
        return have == n;
    }
    // One text frame from the runtime (keep-alives skipped).
    std::string ReadText(DeviceRuntime* rt) {
        uint8_t word[4];
        uint32_t length = 0;
        while (length == 0) {
            if (!Read(rt, word, 4))
                return "<no frame>";
            length = get_be32(word);
        }
        Bytes body(length);
        if (!Read(rt, body.data(), int(length)) || length < 16)
            return "<short>";
        uint32_t n = get_be32(body.data() + 12);
        return std::string(reinterpret_cast<char*>(body.data() + 16), n);
    }
};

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

    device.Send(FakeDevice::Frame("<DOWNLOAD/>"));
    std::string first = device.ReadText(rt.get());
    EXPECT_EQ(first.rfind("<RESET/><PROJECT", 0), 0u) << first;
    EXPECT_NE(first.find("Main"), std::string::npos);
    EXPECT_NE(first.find("<SCRIPT name=\"s()\""), std::string::npos);
    EXPECT_EQ(rt->time_value.AsFloat(), frozen);  // time stands while connected

    device.Send(FakeDevice::Frame(first));
    device.Send(FakeDevice::Frame("<DOWNLOAD/>"));
    std::string second = device.ReadText(rt.get());
    EXPECT_EQ(second, first);

    os_socket_close(device.peer);
    device.peer = nullptr;
    for (int i = 0; i < 200 && rt->Connected(); i++) {
        rt->Tick();
        os_sleep(2);
    }
    EXPECT_FALSE(rt->Connected());
    ASSERT_NE(rt->link.udp, nullptr);
    os_sleep(20);
    rt->Tick();
    EXPECT_GE(rt->time_value.AsFloat(), frozen);
    EXPECT_LT(rt->time_value.AsFloat(), frozen + 1.0f);  // resumed from where it stopped
}

}  // namespace
