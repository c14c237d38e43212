// Shared pieces of the daemon program's suites: an OSC writer and reader
// written apart from the service's own, a transport that captures every send
// (nothing reaches the network), and a fixture with the toolkit harness, a
// temporary settings home, the in-process MIDI loopback devices and a fresh
// program record whose service is started on an unbound-to-the-world socket.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "daemon_app/daemon_app.h"
#include "daemon_app/daemon_windows.h"
#include "foundation/error.h"
#include "foundation/os/settings.h"
#include "foundation/os/settings_desktop.h"
#include "host/midi.h"
#include "host/native.h"
#include "platform/shell/shell.h"
#include "ports/kbmouse.h"
#include "ports/midi.h"
#include "support/osc_codec.h"
#include "support/temp_dir.h"
#include "toolkit/support/widget_fixture.h"
#include "toolkit/widgets/checkbox.h"

class CaptureTransport : public DaemonTransport {
public:
    int SendTo(DAEMON*, uint32_t, int, const uint8_t* bytes, int length) override {
        std::lock_guard<std::mutex> lock(mutex);
        packets.emplace_back(bytes, bytes + length);
        return length;
    }
    int SendTcp(DAEMON*, TcpConnection*, const uint8_t*, int length) override { return length; }
    // Every sent message with that type tag.
    std::vector<OscMessage> with_tags(const std::string& tags) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<OscMessage> out;
        for (const Bytes& p : packets)
            for (OscMessage& m : osc_messages(p))
                if (m.tags == tags)
                    out.push_back(m);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        packets.clear();
    }
    std::mutex mutex;
    std::vector<Bytes> packets;
};

constexpr uint32_t kTabletAddress = 0x7F000002u;  // a loopback address standing for a device
constexpr int kTabletPort = 9999;

class DaemonAppTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        settings_set_program("daemon");
        host_midi_inproc_enable(true);
        host_midi_inproc_setup(2);
        daemon_program_reset();
        DaemonProgram& p = daemon_program();
        p.service.config.udp_port = 0;
        p.service.config.bind_address = 0x7F000001u;
        // Captured by the transport like every other send.
        p.service.config.broadcast = {0x7F0000FFu, 8001};
        p.service.config.local = {0x7F000001u, 8001};
        p.service.config.host_name.assign_cstr("studio");
        p.service.config.transport = &transport;
    }
    void TearDown() override {
        DaemonProgram& p = daemon_program();
        daemon_workers_stop(&p.workers);
        p.service.Stop(0);
        if (p.kbmouse_port)
            KBMOUSE.DestroyVirtualPort(p.kbmouse_port);
        p.kbmouse_port = nullptr;
        if (window_is_live(p.settings_window))
            window_destroy(p.settings_window);
        p.service.SetView(nullptr);
        daemon_program_reset();
        kbmouse_free_ports();
        host_midi_inproc_enable(false);
        WidgetTest::TearDown();
    }

    // The service as the program starts it, without the worker threads (the
    // tests drive it on this thread).
    void start_service() {
        DaemonProgram& p = daemon_program();
        p.service.SetView(&daemon_widget_view());
        ASSERT_TRUE(p.service.Start(DAEMON_FLAGS_DAEMON & ~uint32_t(DAEMON_BLOCKING_UDP))) << last_error();
        p.kbmouse_port = KBMOUSE.CreateVirtualPort(PORT_DESTINATION, kDaemonKbMousePortName, nullptr, nullptr, 1);
        p.service.RescanMidiPorts();
        p.service.RescanKbMousePorts();
        p.service.ApplyPending();
    }

    // A packet as if the device had sent it over UDP.
    void from_tablet(const Bytes& packet) {
        DaemonSender sender;
        sender.address = kTabletAddress;
        sender.port = kTabletPort;
        daemon_program().service.HandlePacket(packet.data(), int(packet.size()), sender, 0);
    }
    void tablet_announces() { from_tablet(Osc().s("/korvo").s(",siii").s("tablet").i(1000).i(0).i(0)); }

    TempDir home;
    ScopedEnv config_home{"XDG_CONFIG_HOME", home.path().c_str()};
    CaptureTransport transport;
};
