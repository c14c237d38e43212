// The settings store's file and the daemon's "Setup" text. The file is the
// user's (hand edits, a disk that filled up); "Setup" holds names that came
// from network peers. Each input is written as Korvo Daemon's settings file
// and read the way the daemon reads it at start ("Window", "Setup"), then
// changed and read again; the same bytes are also parsed as a "Setup" text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "daemon_app/daemon_app.h"
#include "foundation/os/settings.h"
#include "foundation/string.h"
#include "host/midi.h"
#include "ports/kbmouse.h"
#include "ports/midi.h"
#include "setup_check.h"

namespace {

std::string g_file;
std::string g_home;  // the temporary config home, removed at exit

void read_store() {
    static const char* const names[] = {"Window", "Setup", "Launch", "window", "", "x\\y"};
    for (const char* name : names) {
        settings_value_type(name);
        settings_value_size(name);
        char buffer[64];
        settings_read(name, buffer, sizeof buffer);
        dstring text;
        settings_read_string(name, text);
    }
    DaemonWindowRect rect;
    daemon_window_rect_load(&rect);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/korvo-fuzz-settings-XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    g_home = dir;
    std::atexit([] { std::filesystem::remove_all(g_home); });
    setenv("XDG_CONFIG_HOME", dir, 1);
    setenv("KORVO_HEADLESS", "1", 1);
    host_midi_inproc_enable(true);
    host_midi_inproc_setup(2);
    settings_set_program("daemon");
    dstring path;
    settings_file_path(path);
    g_file = path.c_str();
    // Creates the folder and the file once.
    settings_write_string("Setup", "");
    // The store must read a file in its own format, and the "Setup" reader
    // take a connection line: otherwise every input would be refused alike.
    FILE* f = std::fopen(g_file.c_str(), "wb");
    fuzz::require(f != nullptr, "settings", "the settings file cannot be written");
    std::fputs("Launch number 7\n", f);
    std::fclose(f);
    uint32_t launch = 0;
    fuzz::require(settings_read("Launch", &launch, 4) && launch == 7, "settings",
                  "a number written in the file's format does not read back");
    {
        DAEMON service;
        fuzz::require_count(daemon_setup_read(service,
                                              "<MIDITARGET type=\"1\" local=\"Korvo Loopback 1\" "
                                              "host=\"tablet\" remote=\"Synth\"/>\n"),
                            1, "settings", "connection lines taken from a \"Setup\" text");
    }
    midi_free_virtual_ports();
    kbmouse_free_ports();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(g_file.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    read_store();
    {
        DAEMON service;
        daemon_setup_load(service);
        daemon_setup_save(service);
    }
    const uint32_t number = 7;
    settings_write("Number", &number, 4);
    settings_delete("Window");
    read_store();

    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        DAEMON service;
        daemon_setup_read(service, text.c_str());
        dstring written;
        const int lines = daemon_setup_write(service, written);
        // What the daemon writes it must read back whole.
        DAEMON again;
        const int taken = daemon_setup_read(again, written.c_str());
        if (taken != lines) {
            std::fprintf(stderr, "setup text of %d lines read back as %d:\n%s\n", lines, taken, written.c_str());
            std::abort();
        }
    }
    midi_free_virtual_ports();
    kbmouse_free_ports();
    return 0;
}
