// The editor started as the program starts it, with the device plug-in first
// on its list: settings in a temporary home, the surface port a free one, a
// device on loopback when a test needs one.
#pragma once

#include <chrono>
#include <cstring>
#include <string>

#include "controls/kind.h"
#include "editor/document.h"
#include "editor/main_frame.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/korvo_plugin.h"
#include "foundation/net/socket.h"
#include "foundation/os/settings.h"
#include "foundation/os/settings_desktop.h"
#include "foundation/os/threads.h"
#include "host/midi.h"
#include "platform/resource/resource.h"
#include "runtime/device_runtime.h"
#include "support/surface_harness.h"
#include "support/temp_dir.h"
#include "toolkit/window.h"

constexpr uint32_t kLoopback = 0x7F000001;

class PluginTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        host_midi_inproc_enable(true);
        resource_add_default_handlers();  // skin folders, as the program has them
        surface_register_placeholders();
        settings_set_program("editor");
        editor_document_reset();
        undo_clear(0);
        dock_selection_clear();
        korvo_plugin_runtime().link.udp_port = 0;
        editor_document().plugins.add(&korvo_plugin(), true);
    }
    void TearDown() override {
        if (editor_document().main_frame)
            editor_exit();
        if (korvo_plugin().started())
            korvo_plugin().SaveSettings();
        controls_uninstall();
        editor_document_reset();
        undo_clear(0);
        os_set_program_path(nullptr);
        ToolkitTest::TearDown();
    }
    bool start() {
        const char* argv[] = {"korvo-editor", nullptr};
        return editor_start(1, const_cast<char**>(argv));
    }
    DeviceRuntime& rt() { return korvo_plugin_runtime(); }
    // One loop turn of the running editor: the clock moves a frame on, the
    // plug-in ticks, the toolkit draws.
    void turn(int n = 1) {
        for (int i = 0; i < n; i++) {
            clock.advance_ms(16);
            editor_tick();
            frame(0);
        }
    }

    // Loop turns until the state holds (a ceiling only a hang reaches).
    template <class Ready>
    bool turn_until(Ready ready) {
        for (int i = 0; i < 5000 && !ready(); i++) {
            turn();
            os_sleep(1);
        }
        return ready();
    }

    TempDir home;
    ScopedEnv config{"XDG_CONFIG_HOME", home.path().c_str()};
};

// The editor started with the plug-in, its device link ended with the test.
class StartedPluginTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_TRUE(start());
    }
    void TearDown() override {
        rt().Disconnect();
        PluginTest::TearDown();
    }
};

// A device on loopback: the runtime connects to it; it reads "/zrml" frames.
struct LoopbackDevice {
    OS_SOCKET* listener = nullptr;
    OS_SOCKET* peer = nullptr;
    int port = 0;

    LoopbackDevice() {
        listener = os_socket_create(OS_SOCKET_TCP, 0, 0);
        os_socket_bind_address(listener, kLoopback, 0);
        os_socket_listen(listener, 1);
        port = os_socket_local_port(listener);
    }
    ~LoopbackDevice() {
        os_socket_close(peer);
        os_socket_close(listener);
    }
    bool Connect(DeviceRuntime& rt) {
        runtime = &rt;
        if (!rt.Connect(kLoopback, port, OS_SOCKET_TCP))
            return false;
        // The real clock (the fixture's fake one stands still); a hang's ceiling.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!peer && std::chrono::steady_clock::now() < end) {
            peer = os_socket_accept(listener, nullptr, nullptr);
            if (!peer)
                os_sleep(5);
        }
        return peer != nullptr;
    }
    void Close() {
        os_socket_close(peer);
        peer = nullptr;
    }
    // A "/zrml" frame carrying the text, as a device or the runtime sends it.
    static std::string Frame(const std::string& text) {
        uint32_t n = uint32_t(text.size()), p = (n + 4) & ~3u;
        std::string f(20 + p, '\0');
        auto be32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; i++)
                f[at + size_t(i)] = char(v >> (24 - 8 * i));
        };
        be32(0, p + 16);
        std::memcpy(&f[4], "/zrml\0\0\0,b\0\0", 12);
        be32(16, n);
        std::memcpy(&f[20], text.data(), n);
        return f;
    }
    void SendText(const std::string& text) {
        const std::string f = Frame(text);
        os_socket_send(peer, f.data(), int(f.size()));
    }
    // Every text frame the runtime sent until now (keep-alives skipped),
    // concatenated with "|" between them. A marker frame written on the
    // runtime's end of the link behind them is the barrier: once it is in,
    // so is everything sent before it, however late loopback delivers. Call
    // it between the runtime's frames (nothing of one on its way out).
    std::string Received() {
        static const char kMark[] = "<received/>";
        const std::string mark = Frame(kMark);
        if (!runtime || !runtime->link.tcp || os_socket_send(runtime->link.tcp, mark.data(), int(mark.size())) <= 0)
            return "<no link to mark>";
        std::string bytes, out;
        size_t at = 0;
        auto be32 = [&](size_t i) {
            return uint32_t(uint8_t(bytes[i])) << 24 | uint32_t(uint8_t(bytes[i + 1])) << 16 |
                   uint32_t(uint8_t(bytes[i + 2])) << 8 | uint32_t(uint8_t(bytes[i + 3]));
        };
        char buf[65536];
        // The real clock; a hang's ceiling.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            // The whole frames in so far.
            while (at + 4 <= bytes.size()) {
                const uint32_t length = be32(at);
                if (length == 0) {
                    at += 4;
                    continue;
                }
                if (length < 16 || at + 4 + length > bytes.size())
                    break;
                const std::string text = bytes.substr(at + 20, be32(at + 16));
                at += 4 + length;
                if (text == kMark)
                    return out;
                if (!out.empty())
                    out += "|";
                out += text;
            }
            os_socket_wait(peer, true, false, 100);
            const int n = os_socket_receive(peer, buf, int(sizeof buf));
            if (n < 0)
                return out + "<link closed>";
            bytes.append(buf, size_t(n > 0 ? n : 0));
        }
        return out + "<no mark>";
    }
    DeviceRuntime* runtime = nullptr;
};
