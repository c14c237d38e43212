// Datagrams from any host of the LAN reach the surface's OSC socket. Each
// input is a series of datagrams fed to a running surface (the control kinds
// installed, a project with mapped controls, variables and an onOSC script),
// with a frame run after each so that what a datagram changed is evaluated
// and sent on.
//
// Record: a 16-bit big-endian length, then the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "controls/kind.h"
#include "headless.h"
#include "host/midi.h"
#include "runtime/device_runtime.h"
#include "toolkit/window.h"

namespace {

const char kProject[] =
    "<PROJECT version=\"1700\" width=\"800\" height=\"600\">"
    "<WINDOW class=\"INTERFACE\" text=\"Page\" x=\"0\" y=\"0\" width=\"800\" height=\"600\">"
    "<WINDOW class=\"Fader\" text=\"F\" x=\"10\" y=\"10\" width=\"60\" height=\"200\"/>"
    "<WINDOW class=\"Multiball\" text=\"M\" x=\"100\" y=\"10\" width=\"200\" height=\"200\"/>"
    "<WINDOW class=\"Switches\" text=\"S\" x=\"320\" y=\"10\" width=\"200\" height=\"200\"/>"
    "<VARIABLE name=\"v=\" value=\"0\" osc_message=\"/v\"/>"
    "<SCRIPT name=\"s\" script=\"v = v + 1; oscout(0,'/out',{v,'x'});\" trigger_type=\"2\"/>"
    "</WINDOW></PROJECT>";

DeviceRuntime* g_runtime = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host_midi_inproc_enable(true);
    fuzz::start_headless_toolkit();
    WINDOW* root = window_create(nullptr, "", 0, 0, 800, 600, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
    g_runtime = new DeviceRuntime();
    g_runtime->editor_mode = 1;
    g_runtime->link.udp_port = 0;  // any free port: nothing is read from the socket here
    if (!root || controls_start_runtime(g_runtime, root, 800, 600) != 1) {
        std::abort();
    }
    g_runtime->ApplyXml(kProject, nullptr, 0);
    // The runtime's resource source lives in the runtime: it must be stopped
    // (and so unregistered) before the resource manager goes at exit.
    std::atexit([] { g_runtime->Stop(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    return 0;
}
