// The surface the runtime targets run against: a project with every control
// kind on two pages, PARAMs mapped to OSC and MIDI (some on custom OSC
// addresses), user variables (one on a custom address, one mapped to MIDI),
// onOSC scripts on their path and on a custom address, frame and expression
// scripts, a canvas drawn from script and an image resource; and the check
// that a runtime holds all of it.
#pragma once

#include <cstdint>
#include <string>

class DeviceRuntime;
struct OS_SOCKET;

namespace fuzz {

// The project text (a saved project file, <ZRML> ... </ZRML>).
extern const char kSurfaceProject[];

// Stops the process with what is missing unless the runtime holds every kind
// of the surface project, its user variables, its scripts and its custom OSC
// addresses (see setup_check.h).
void require_surface(DeviceRuntime* runtime, const char* target);

// A started runtime with the control kinds on a fresh 512x362 root, its
// surface socket on any free port, in a headless toolkit with the in-process
// MIDI driver; stops the process naming `target` when it does not start.
DeviceRuntime* start_surface_runtime(const char* target);

// "<RESET/>", the surface project, and OSC target 0 pointed at `osc_port`.
std::string surface_load_text(int osc_port);

// A UDP socket on loopback that the surface's OSC target 0 sends to, so that
// OSC output runs to the socket send and no further; drained by drain().
struct OscSink {
    void open();
    int port() const { return port_; }
    void drain();

private:
    OS_SOCKET* socket_ = nullptr;
    int port_ = 0;
};

}  // namespace fuzz
