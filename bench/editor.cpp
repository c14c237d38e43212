// The editor on generated projects of Faders, 100 to a page: open the file
// and one Move command with its undo (100, 1,000 and 10,000 Faders, each
// beside its floor; 1,000 also beside an open that compiles every
// expression), save (100, 1,000 and 10,000, each beside its floor, whose
// processor time is the figure to read: the sync waits on the disk); the
// text a device gets on Connect (upload) for 100, 1,000 and 5,000 Faders
// beside a plain copy of the same bytes; and the editor's start-up to its
// first drawn frame (headless, software device). Milliseconds per step.
//
// Kind images the built-in data does not hold yet are stood in by plain
// bitmaps of the same sizes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/headless.h"
#include "controls/fader.h"
#include "controls/kind.h"
#include "editor/busy_window.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/main_frame.h"
#include "editor/node.h"
#include "editor/project_files.h"
#include "editor_plugin/connection.h"
#include "editor_plugin/korvo_plugin.h"
#include "foundation/alloc.h"
#include "foundation/os/files.h"
#include "foundation/os/settings.h"
#include "foundation/xml.h"
#include "host/native.h"
#include "platform/builtin_register.h"
#include "platform/render/soft/soft.h"
#include "platform/resource/resource.h"
#include "platform/shell/native_window.h"
#include "tests/support/big_project.h"
#include "toolkit/layout_xml.h"
#include "toolkit/window.h"

namespace {

std::string project_path(int faders = 1000) {
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/bench" + std::to_string(faders) + ".zrml";
}

// Pages of 100 Faders each.
void write_project(int faders) {
    std::string text = big_project_text(faders);
    std::FILE* f = std::fopen(project_path(faders).c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

struct Session {
    KorvoPlugin& plugin = korvo_plugin();
    Session() {
        static bool once = false;
        if (!once) {
            once = true;
            char tmpl[] = "/tmp/korvo-bench-editor-XXXXXX";
            setenv("XDG_CONFIG_HOME", mkdtemp(tmpl), 1);
            std::atexit([] { std::filesystem::remove_all(std::getenv("XDG_CONFIG_HOME")); });
            host_native_init_backend(HOST_BACKEND_HEADLESS);
            display_set_dpi_scale(1.0f);
            d3d9_init(1.0f);
            d3d9_set_present_hook(bench_no_present);
            builtin_data_register();
            for (int i = 0; i < FI_COUNT; i++)
                bench_stand_in(kFaderImages[i], 24, 24, false);
            settings_set_program("editor");
            for (int n : {100, 1000, 5000, 10000})
                write_project(n);
        }
        window_system_start();
        editor_document_reset();
        editor_document().plugins.add(&plugin, true);
    }
    ~Session() {
        if (editor_document().main_frame)
            editor_exit();
        editor_document().plugins.remove(&plugin);
        controls_uninstall();
        editor_document_reset();
        window_system_stop();
    }
};

// Room in the runtime's budget for the largest project: 10,000 Faders cost
// about 170 MB of it, beyond the 128 MiB the editor starts with, and a
// project that does not fit opens only in part (the rest left out, a box
// saying so), which is not what these steps measure.
void room_for_the_largest() { korvo_plugin_runtime().budget.limit = 512u << 20; }

// The editor started, then given the room, and the generated project of this
// many Faders opened; returns the project's path.
std::string start_on(int faders) {
    std::string path = project_path(faders);
    const char* argv[] = {"korvo-editor"};
    editor_start(1, const_cast<char**>(argv));
    room_for_the_largest();
    open_project(path.c_str());
    return path;
}

void BM_EditorStartToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        Session s;
        const char* argv[] = {"korvo-editor"};
        editor_start(1, const_cast<char**>(argv));
        window_system_frame(1);
        state.PauseTiming();
        editor_exit();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorStartToFirstFrame)->Unit(benchmark::kMillisecond);

// Open at 100, 1,000 and 10,000 Faders (pages of 100), beside the floor: the
// same file read whole by the XML reader alone.
void BM_EditorOpen(benchmark::State& state) {
    Session s;
    const char* argv[] = {"korvo-editor"};
    editor_start(1, const_cast<char**>(argv));
    room_for_the_largest();
    std::string path = project_path(int(state.range(0)));
    for (auto _ : state)
        open_project(path.c_str());
}
BENCHMARK(BM_EditorOpen)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same with every expression compiled, as each control's defaults were
// before the runtime copied the code of repeated texts (the difference beside
// it).
void BM_EditorOpenCompilingLiterals(benchmark::State& state) {
    Session s;
    const char* argv[] = {"korvo-editor"};
    editor_start(1, const_cast<char**>(argv));
    std::string path = project_path(int(state.range(0)));
    DeviceRuntime& rt = korvo_plugin_runtime();
    rt.literal_codes.reuse = false;
    for (auto _ : state)
        open_project(path.c_str());
    rt.literal_codes.reuse = true;
}
BENCHMARK(BM_EditorOpenCompilingLiterals)->Arg(1000)->Unit(benchmark::kMillisecond);

// The 5,000-object project, opened into an editor that holds no project yet
// (the first open of a session, as from the command line). Argument 0: the
// busy window shows after its half second and draws while the load runs;
// 1: it never shows (no frame drawn during the load), for the difference.
void BM_EditorOpen5000First(benchmark::State& state) {
    busy_set_timing(state.range(0) ? 1 << 30 : kBusyAfterMs, kBusyFrameMs);
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Session>();
        std::string path = project_path(5000);
        const char* argv[] = {"korvo-editor"};
        editor_start(1, const_cast<char**>(argv));
        state.ResumeTiming();
        open_project(path.c_str());
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    busy_set_timing(kBusyAfterMs, kBusyFrameMs);
}
BENCHMARK(BM_EditorOpen5000First)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EditorOpenFloorXml(benchmark::State& state) {
    std::string path = project_path(int(state.range(0)));
    Session s;
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            text.append(buf, n);
        std::fclose(f);
    }
    for (auto _ : state) {
        XML_DOCUMENT doc;
        int ok = doc.parse(text.c_str(), nullptr, nullptr);
        benchmark::DoNotOptimize(ok);
        doc.delete_all();
    }
}
BENCHMARK(BM_EditorOpenFloorXml)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The two texts of a Move of one Fader on the first page.
void move_texts(dstring& move, dstring& back) {
    WINDOW* page = editor_document().root->first;
    for (auto [out, x] : {std::pair{&move, 500}, std::pair{&back, 0}}) {
        int n = editor_open_path(page, *out);
        out->append_format("<WINDOW class=\"Fader\" text=\"F0_0\" x=\"%d\" y=\"0\" width=\"40\" height=\"120\"/>\n", x);
        editor_close_path(*out, n);
    }
}

// One Move command and its undo at 100, 1,000 and 10,000 Faders, beside the
// floor: the same two texts applied to the window tree alone. A move touches
// one object: the load passes after it run over that object only.
void BM_EditorMoveAndUndo(benchmark::State& state) {
    Session s;
    start_on(int(state.range(0)));
    dstring move, back;
    move_texts(move, back);
    for (auto _ : state) {
        run_edit_command("Move", move, &back);
        editor_undo();
    }
}
BENCHMARK(BM_EditorMoveAndUndo)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same with the load passes run over the whole project after each edit,
// as every edit ran them before an edit refreshed only what it touched.
void BM_EditorMoveAndUndoFullPasses(benchmark::State& state) {
    Session s;
    start_on(int(state.range(0)));
    dstring move, back;
    move_texts(move, back);
    DeviceRuntime& rt = korvo_plugin_runtime();
    rt.refresh_locally = false;
    for (auto _ : state) {
        run_edit_command("Move", move, &back);
        editor_undo();
    }
    rt.refresh_locally = true;
}
BENCHMARK(BM_EditorMoveAndUndoFullPasses)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EditorMoveAndUndoFloorApply(benchmark::State& state) {
    Session s;
    start_on(int(state.range(0)));
    dstring move, back;
    move_texts(move, back);
    WINDOW* root = editor_document().root;
    for (auto _ : state) {
        window_layout_apply(root, move.c_str());
        window_layout_apply(root, back.c_str());
    }
}
BENCHMARK(BM_EditorMoveAndUndoFloorApply)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EditorSave(benchmark::State& state) {
    Session s;
    std::string path = start_on(int(state.range(0)));
    editor_document().current_file.assign_cstr((path + ".saved.zrml").c_str());
    for (auto _ : state)
        save_project(false);
}
BENCHMARK(BM_EditorSave)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor beside it: the saved bytes written, synced and renamed into place
// as a save does, with nothing composed or widened.
void BM_EditorSaveFloor(benchmark::State& state) {
    Session s;
    std::string path = start_on(int(state.range(0)));
    std::string saved = path + ".saved.zrml";
    editor_document().current_file.assign_cstr(saved.c_str());
    save_project(false);
    std::FILE* f = std::fopen(saved.c_str(), "rb");
    std::string bytes;
    char buf[65536];
    for (size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.append(buf, n);
    if (f)
        std::fclose(f);
    for (auto _ : state)
        file_save(saved.c_str(), bytes.data(), bytes.size(), false);
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_EditorSaveFloor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The upload composes the whole project as one text; it must stay linear in
// the project's size (a text grown by a fixed step per append was quadratic).
void BM_EditorUploadText(benchmark::State& state) {
    Session s;
    start_on(int(state.range(0)));
    DeviceRuntime* rt = &korvo_plugin_runtime();
    size_t bytes = 0;
    // Connect composes into one kept buffer, as this does.
    dstring text(1 << 20);
    for (auto _ : state) {
        text.empty_keeping_buffer();
        connection_append_upload(text, rt);
        bytes = size_t(text.length);
        benchmark::DoNotOptimize(text.buffer);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EditorUploadText)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The floor beside it: the same number of bytes copied into a fresh buffer.
void BM_EditorUploadFloorCopy(benchmark::State& state) {
    Session s;
    start_on(int(state.range(0)));
    dstring text;
    connection_append_upload(text, &korvo_plugin_runtime());
    for (auto _ : state) {
        std::string copy(text.buffer, size_t(text.length));
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_EditorUploadFloorCopy)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
