// Project files from anywhere (mail, downloads, a device's DOWNLOAD saved
// to disk) are opened in Korvo Editor. Each input is written as a ".zrml"
// file and opened the way File > Open opens it, in the editor started as
// the program starts it with the device plug-in first on its list: the
// plug-ins' reset and load hooks, the layout reader with the editor's node
// callback, compiling, binding and the onLoad scripts; then pasted from the
// clipboard into what opened, the paste undone and redone; then a few loop turns
// of the running editor (the preview ticks and draws) and the text Save
// would write. Message boxes are answered at once (and counted), so an error
// shown on open never waits for a user.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/main_frame.h"
#include "editor/node.h"
#include "editor/project_files.h"
#include "editor_plugin/korvo_plugin.h"
#include "foundation/os/settings.h"
#include "foundation/os/settings_dialogs.h"
#include "headless.h"
#include "host/midi.h"
#include "platform/resource/resource.h"
#include "runtime/device_runtime.h"
#include "setup_check.h"
#include "surface.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

std::string g_home;  // the temporary config home, removed at exit
std::string g_file;  // where each input is written
int g_boxes = 0;

// "Open the part that could be read?" is answered "Yes", so a damaged
// file's readable part is applied too (from its own text, a path the
// reading of a whole file does not take); every other box "No".
int answer(const char*, const char* text, int, WINDOW*) {
    g_boxes++;
    return text && std::strstr(text, "Open the part that could be read?") ? MB_YES : MB_NO;
}

void write_file(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(g_file.c_str(), "wb");
    fuzz::require(f != nullptr, "editor_open", "the project file cannot be written");
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void run_a_little() {
    for (int i = 0; i < 3; i++) {
        editor_tick();
        window_system_frame(1);
    }
}

// Opens the input as a project and, with `paste`, pastes it into what
// opened (a text copied from anywhere is judged and applied by another path:
// its elements are deleted as they close).
void open_and_save(const uint8_t* data, size_t size, bool paste, dstring& saved) {
    write_file(data, size);
    open_project(g_file.c_str());
    run_a_little();
    if (paste) {
        clipboard_set_text(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
        paste_clipboard();
        run_a_little();
        // The paste taken back and made again, as the history holds it.
        editor_undo();
        editor_redo();
        run_a_little();
    }
    saved.set_length(0);
    compose_project_text(saved);
}

int count_nodes(WINDOW* w) {
    int n = 0;
    for (WINDOW* c = w ? w->first : nullptr; c; c = c->next)
        n += (editor_node_of(c) ? 1 : 0) + count_nodes(c);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host_midi_inproc_enable(true);
    fuzz::start_headless_toolkit();
    char dir[] = "/tmp/korvo-fuzz-editor-XXXXXX";
    fuzz::require(mkdtemp(dir) != nullptr, "editor_open", "no temporary folder");
    g_home = dir;
    g_file = g_home + "/input.zrml";
    setenv("XDG_CONFIG_HOME", dir, 1);
    resource_add_default_handlers();
    settings_set_program("editor");
    message_box_set_hook(answer);
    dialog_script_clear();                     // a file dialog is cancelled
    korvo_plugin_runtime().link.udp_port = 0;  // any free port
    editor_document().plugins.add(&korvo_plugin(), true);
    const char* argv[] = {"korvo-editor", nullptr};
    fuzz::require(editor_start(1, const_cast<char**>(argv)), "editor_open", "the editor did not start");
    fuzz::require(korvo_plugin().started(), "editor_open", "the device plug-in did not start");
    clipboard_set_hooks(nullptr, nullptr);  // the clipboard of this process
    std::atexit([] {
        editor_exit();
        std::filesystem::remove_all(g_home);
    });

    // The surface project opens whole, without a message, every object with
    // its editor node, and is saved with every kind.
    dstring saved;
    const std::string project = fuzz::kSurfaceProject;
    open_and_save(reinterpret_cast<const uint8_t*>(project.data()), project.size(), false, saved);
    fuzz::require(g_boxes == 0, "editor_open", "opening the surface project showed a message box");
    fuzz::require_surface(&korvo_plugin_runtime(), "editor_open");
    fuzz::require_count(count_nodes(editor_document().root), 30, "editor_open", "windows with an editor node");
    fuzz::require(std::string(saved.c_str()).find("class=\"Canvas\"") != std::string::npos &&
                      std::string(saved.c_str()).find("/custom/script") != std::string::npos,
                  "editor_open", "the saved text lacks what was opened");
    // KORVO_FUZZ_EDITOR_SEED=<file> keeps that saved text as a seed (see
    // fuzz/make_seeds.py).
    if (const char* seed = std::getenv("KORVO_FUZZ_EDITOR_SEED")) {
        FILE* f = std::fopen(seed, "wb");
        fuzz::require(f != nullptr, "editor_open", "the seed file cannot be written");
        std::fwrite(saved.c_str(), 1, static_cast<size_t>(saved.length), f);
        std::fclose(f);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dstring saved;
    open_and_save(data, size, true, saved);
    return 0;
}
