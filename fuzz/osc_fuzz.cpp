// Datagrams from any host of the LAN reach the surface's OSC socket. Each
// input is a series of datagrams fed to a running surface (the control kinds
// installed, the surface project of surface.h loaded: every kind, mapped
// PARAMs and variables, custom addresses, onOSC scripts), with a frame run
// after each so that what a datagram changed is evaluated and sent on (OSC to
// a loopback sink, MIDI to the in-process ports), and the surface painted
// once at the end.
//
// Record: a 16-bit big-endian length, then the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/device_runtime.h"
#include "setup_check.h"
#include "surface.h"
#include "toolkit/window.h"

namespace {

DeviceRuntime* g_runtime = nullptr;
fuzz::OscSink g_sink;
std::string g_project;

// Loading the surface (and painting all of it afresh) costs about as much as
// a hundred inputs, so it is loaded again only every kReloadEvery inputs: in
// between, what an input changed stays for the next ones (as it would on a
// surface that peers keep talking to). A failing input is first tried alone,
// on a fresh surface; one that needs earlier inputs is replayed with them
// (libFuzzer runs the files given in order).
constexpr int kReloadEvery = 100;
int g_inputs = 0;

void load_surface() {
    g_runtime->LoadProjectText(g_project.c_str());
    g_runtime->Tick();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_runtime = fuzz::start_surface_runtime("osc");
    g_sink.open();
    g_project = fuzz::surface_load_text(g_sink.port());
    load_surface();
    g_inputs = 1;
    fuzz::require_surface(g_runtime, "osc");
    // The runtime's resource source lives in the runtime: it must be stopped
    // (and so unregistered) before the resource manager goes at exit.
    std::atexit([] { g_runtime->Stop(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_inputs++ % kReloadEvery == 0)
        load_surface();
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        // An exact-size copy, so that any read past the datagram is caught.
        std::unique_ptr<uint8_t[]> datagram(new uint8_t[length ? length : 1]);
        std::memcpy(datagram.get(), data + at, length);
        g_runtime->ReadPacket(datagram.get(), int(length));
        g_runtime->Tick();
        at += length;
    }
    // Painting costs more than the rest: once, with what the datagrams left.
    window_system_frame(1);
    g_sink.drain();
    return 0;
}
