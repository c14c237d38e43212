// What the editor benches share: a headless editor with its device plug-in,
// the software device presenting nowhere and the Fader's images stood in,
// its settings in a folder of its own that goes at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/headless.h"
#include "controls/fader.h"
#include "controls/kind.h"
#include "editor/document.h"
#include "editor/main_frame.h"
#include "editor_plugin/korvo_plugin.h"
#include "foundation/os/settings.h"
#include "host/native.h"
#include "platform/render/soft/soft.h"
#include "toolkit/window.h"

// The process's folder for settings and projects, made at the first ask
// (named after `prefix` then) and removed at exit; XDG_CONFIG_HOME points at
// it. Empty when it could not be made: every read from it then fails and the
// bench says so.
inline const std::string& bench_editor_folder(const char* prefix = "korvo-bench-editor") {
    static const std::string folder = [prefix] {
        std::string name = std::string("/tmp/") + prefix + "-XXXXXX";
        if (!mkdtemp(name.data()))
            return std::string();
        setenv("XDG_CONFIG_HOME", name.c_str(), 1);
        std::atexit([] { std::filesystem::remove_all(std::getenv("XDG_CONFIG_HOME")); });
        return name;
    }();
    return folder;
}

// A window system with the editor's document and plug-in, for one bench run;
// the process's headless set-up is made by the first.
struct BenchEditorSession {
    KorvoPlugin& plugin = korvo_plugin();
    explicit BenchEditorSession(const char* prefix = "korvo-bench-editor") {
        static bool once = false;
        if (!once) {
            once = true;
            bench_editor_folder(prefix);
            host_native_init_backend(HOST_BACKEND_HEADLESS);
            display_set_dpi_scale(1.0f);
            d3d9_init(1.0f);
            d3d9_set_present_hook(bench_no_present);
            builtin_data_register();
            for (int i = 0; i < FI_COUNT; i++)
                bench_stand_in(kFaderImages[i], 24, 24, false);
            settings_set_program("editor");
        }
        window_system_start();
        editor_document_reset();
        editor_document().plugins.add(&plugin, true);
    }
    ~BenchEditorSession() {
        if (editor_document().main_frame)
            editor_exit();
        editor_document().plugins.remove(&plugin);
        controls_uninstall();
        editor_document_reset();
        window_system_stop();
    }
    BenchEditorSession(const BenchEditorSession&) = delete;
    BenchEditorSession& operator=(const BenchEditorSession&) = delete;
};
