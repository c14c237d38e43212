// The device link's byte stream: a device (or whatever answers on its port)
// sends length-prefixed "/zrml" frames over TCP, and the runtime reads them
// on its frame tick and applies their project texts (edits, RESET, DOWNLOAD
// and OSC-target requests that it answers over the same link, SYNCHRO).
// Each input is the stream a device sends on a fresh connection to a runtime
// holding the surface project of surface.h: it is written to a loopback TCP
// socket in pieces of varied sizes (so frames arrive split anywhere), with
// the runtime ticking after each piece, and then ticking until it read all.
// A thread reads and drops what the runtime sends back, as a device would, so
// an answer of any size goes out.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/net/socket.h"
#include "foundation/os/threads.h"
#include "runtime/device_runtime.h"
#include "runtime/runtime_io.h"
#include "setup_check.h"
#include "surface.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
// The sizes the stream is cut into, in turn.
constexpr size_t kPieces[] = {1, 3, 64, 2, 700, 5, 4096, 17};

DeviceRuntime* g_runtime = nullptr;
fuzz::OscSink g_sink;
std::string g_project;
OS_SOCKET* g_listener = nullptr;

// The device's end of the link, shared with the reader thread.
std::mutex g_peer_lock;
OS_SOCKET* g_peer = nullptr;
std::string g_heard;  // what the runtime sent, kept only while g_keep is set
bool g_keep = false;
std::atomic<bool> g_stop{false};

void read_answers() {
    char buffer[65536];
    while (!g_stop) {
        int n = 0;
        {
            std::lock_guard<std::mutex> lock(g_peer_lock);
            if (g_peer)
                n = os_socket_receive(g_peer, buffer, int(sizeof buffer));
            if (n > 0 && g_keep)
                g_heard.append(buffer, size_t(n));
        }
        if (n <= 0)
            os_sleep(1);
    }
}

void set_peer(OS_SOCKET* peer) {
    std::lock_guard<std::mutex> lock(g_peer_lock);
    os_socket_close(g_peer);
    g_peer = peer;
}

// A fresh connection, as when the user connects to the device.
bool connect_device() {
    set_peer(nullptr);
    if (!g_runtime->Connect(kLoopback, os_socket_local_port(g_listener), OS_SOCKET_TCP))
        return false;
    OS_SOCKET* peer = nullptr;
    for (int i = 0; i < 1000 && !peer; i++) {
        peer = os_socket_accept(g_listener, nullptr, nullptr);
        if (!peer)
            os_sleep(1);
    }
    set_peer(peer);
    return peer != nullptr;
}

void send_to_runtime(const uint8_t* bytes, size_t length) {
    size_t sent = 0;
    while (sent < length && g_runtime->Connected()) {
        int n;
        {
            std::lock_guard<std::mutex> lock(g_peer_lock);
            n = os_socket_send(g_peer, bytes + sent, int(length - sent));
        }
        if (n < 0)
            return;
        sent += size_t(n);
        // Whatever arrived is read on the runtime's tick.
        if (g_runtime->Connected() && os_socket_wait(g_runtime->link.tcp, true, false, 1000))
            g_runtime->Tick();
    }
}

// Ticks until the runtime read everything sent (or dropped the link).
void settle() {
    for (int i = 0; i < 1000 && g_runtime->Connected(); i++) {
        if (!os_socket_wait(g_runtime->link.tcp, true, false, 1))
            break;
        g_runtime->Tick();
    }
    g_runtime->Tick();
}

std::string frame(const std::string& text) {
    uint32_t n = uint32_t(text.size()), p = (n + 4) & ~3u;
    std::string f(20 + p, '\0');
    put_be32(reinterpret_cast<uint8_t*>(&f[0]), p + 16);
    std::memcpy(&f[4], "/zrml\0\0\0,b\0\0", 12);
    put_be32(reinterpret_cast<uint8_t*>(&f[16]), n);
    std::memcpy(&f[20], text.data(), n);
    return f;
}

// The set-up must reach the runtime through the link and hear its answers:
// the surface project sent as a device sends it, then a DOWNLOAD request.
void check_setup() {
    fuzz::require(connect_device(), "link", "the runtime did not connect to the loopback device");
    g_runtime->LoadProjectText("<RESET/>");
    std::string stream = frame(g_project) + frame("<DOWNLOAD/>");
    {
        std::lock_guard<std::mutex> lock(g_peer_lock);
        g_keep = true;
    }
    send_to_runtime(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    settle();
    fuzz::require_surface(g_runtime, "link");
    bool answered = false;
    for (int i = 0; i < 2000 && !answered; i++) {
        {
            std::lock_guard<std::mutex> lock(g_peer_lock);
            answered = g_heard.find("<RESET/><PROJECT") != std::string::npos &&
                       g_heard.find("class=\"Canvas\"") != std::string::npos;
        }
        if (!answered) {
            g_runtime->Tick();
            os_sleep(1);
        }
    }
    fuzz::require(answered, "link", "no DOWNLOAD answer came back over the link");
    std::lock_guard<std::mutex> lock(g_peer_lock);
    g_keep = false;
    g_heard.clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_runtime = fuzz::start_surface_runtime("link");
    g_sink.open();
    g_project = fuzz::surface_load_text(g_sink.port());
    g_listener = os_socket_create(OS_SOCKET_TCP, 0, 0);
    fuzz::require(g_listener && os_socket_bind_address(g_listener, kLoopback, 0) && os_socket_listen(g_listener, 4),
                  "link", "no loopback listener for the device's end");
    static std::thread reader(read_answers);
    check_setup();
    std::atexit([] {
        g_stop = true;
        reader.join();
        g_runtime->Stop();
        set_peer(nullptr);
        os_socket_close(g_listener);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every input starts from the same surface on a new connection, so that
    // a failing input fails again on its own.
    g_runtime->LoadProjectText(g_project.c_str());
    if (!connect_device())
        return 0;
    size_t at = 0;
    for (size_t i = 0; at < size && g_runtime->Connected(); i++) {
        size_t piece = kPieces[i % (sizeof kPieces / sizeof kPieces[0])];
        if (piece > size - at)
            piece = size - at;
        send_to_runtime(data + at, piece);
        at += piece;
    }
    settle();
    g_sink.drain();
    return 0;
}
