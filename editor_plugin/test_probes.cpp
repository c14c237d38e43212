#include "editor_plugin/test_probes.h"

#include <cstdio>
#include <string>

#include "ports/midi.h"
#include "toolkit/test_driver.h"

namespace {

void* g_reader = nullptr;

std::string midi_probe(const std::string& args) {
    if (args.rfind("open ", 0) == 0) {
        if (g_reader)
            MIDI.Close(g_reader);
        std::string name = "Korvo Out " + args.substr(5);
        g_reader = MIDI.Open(PORT_SOURCE, name.c_str());
        return g_reader ? "ok" : "none";
    }
    if (args == "take" && g_reader) {
        std::string out;
        uint8_t buffer[256];
        for (int n; (n = MIDI.Receive(g_reader, buffer, sizeof buffer, nullptr)) > 0;)
            for (int i = 0; i < n; i++) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X ", buffer[i]);
                out += hex;
            }
        if (!out.empty())
            out.pop_back();
        return out.empty() ? "none" : out;
    }
    return "none";
}

}  // namespace

void editor_add_test_probes() { test_driver_add_command("midi", midi_probe); }

void editor_close_test_probes() {
    if (g_reader)
        MIDI.Close(g_reader);
    g_reader = nullptr;
}
