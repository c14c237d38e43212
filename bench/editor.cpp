// The editor on generated projects of Faders, 100 to a page: open the file
// and one Move command with its undo (100, 1,000 and 10,000 Faders, each
// beside its floor; 1,000 also beside an open that compiles every
// expression), open the file the editor itself saves for the same project
// (1,000 and 10,000 Faders, every attribute, variable and script of every
// kind written out, beside the bare XML read of that file), save (100, 1,000
// and 10,000, each beside its floor, whose processor time is the figure to
// read: the sync waits on the disk); the text a device gets on Connect
// (upload) for 100, 1,000 and 5,000 Faders beside a plain copy of the same
// bytes; a paste of 100, 819 and 2,457 Texts beside an import of them
// from a library file, each with its undo, and of 1,000 and 3,000 Texts of
// one name onto a page holding as many; and the editor's start-up to its
// first drawn frame (headless, software device). Milliseconds per step.
//
// Every bench checks that the work it timed was done (the open read every
// Fader, the save wrote its file, the move and its undo were recorded) and
// stops with an error otherwise: a failure is never timed as a fast run.
//
// Kind images the built-in data does not hold yet are stood in by plain
// bitmaps of the same sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/support/editor_session.h"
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
#include "foundation/os/settings_dialogs.h"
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

// The folder every generated and saved project lies in (the sessions'
// settings folder too, so that nothing a bench writes goes beyond it).
const std::string& bench_folder() { return bench_editor_folder(); }

std::string project_path(int faders = 1000) { return bench_folder() + "/bench" + std::to_string(faders) + ".zrml"; }

// Pages of 100 Faders each; written at the first ask of each size.
const std::string& generated_project(int faders) {
    static std::map<int, std::string> written;
    auto it = written.find(faders);
    if (it != written.end())
        return it->second;
    std::string path = project_path(faders);
    std::string text = big_project_text(faders);
    if (!file_save(path.c_str(), text.data(), text.size(), false))
        path.clear();
    return written[faders] = path;
}

// A file's bytes; false when it cannot be read whole.
bool read_bytes(const std::string& path, std::string& bytes) {
    bytes.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.append(buf, n);
    bool whole = !std::ferror(f);
    std::fclose(f);
    return whole && !bytes.empty();
}

using Session = BenchEditorSession;

// The editor started empty, as from the command line without a file, with
// room for `faders`. The preview runtime's budget (128 MiB) holds about 8,500
// Faders: past that an open creates no more of them (what the budget
// refuses is left out), so the 10,000-Fader benches give it room in
// proportion, as the frame bench does, and time the whole project.
bool start_editor(int faders) {
    const char* argv[] = {"korvo-editor"};
    if (!editor_start(1, const_cast<char**>(argv)))
        return false;
    MemoryBudget& budget = korvo_plugin_runtime().budget;
    budget.limit = std::max(budget.limit, uint32_t(faders) * 32768u);
    return true;
}

// The same for a bench, stopped with an error when the editor did not start.
bool start_editor(benchmark::State& state, int faders) {
    if (start_editor(faders))
        return true;
    state.SkipWithError("the editor did not start");
    return false;
}

// The Faders of the open project (the windows on its pages).
int open_faders() {
    int n = 0;
    for (WINDOW* page = editor_document().root->first; page; page = page->next)
        for (WINDOW* w = page->first; w; w = w->next)
            n++;
    return n;
}

// The editor started with the generated project of this many Faders open;
// returns the project's path, empty (with the bench stopped) when the
// editor did not open it whole.
std::string start_on(benchmark::State& state, int faders) {
    std::string path = generated_project(faders);
    if (path.empty() || !start_editor(faders) || !open_project(path.c_str()) || open_faders() != faders) {
        state.SkipWithError("the editor did not open the generated project");
        return std::string();
    }
    return path;
}

// The file the editor itself saves for the generated project of this many
// Faders, what a user opens again: every kind's attributes, variables and
// scripts written out (about 2 MB for 1,000 Faders, where the generated file
// is 77 KB). Saved once, by a session of its own; empty when that failed.
const std::string& editor_saved_project(int faders) {
    static std::map<int, std::string> saved;
    auto it = saved.find(faders);
    if (it != saved.end())
        return it->second;
    std::string path = bench_folder() + "/saved" + std::to_string(faders) + ".zrml";
    {
        Session s;
        std::string generated = generated_project(faders);
        bool opened =
            !generated.empty() && start_editor(faders) && open_project(generated.c_str()) && open_faders() == faders;
        editor_document().current_file.assign_cstr(path.c_str());
        if (!opened || save_project(false) != 1)
            path.clear();
    }
    return saved[faders] = path;
}

void BM_EditorStartToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        Session s;
        const char* argv[] = {"korvo-editor"};
        bool started = editor_start(1, const_cast<char**>(argv));
        window_system_frame(1);
        state.PauseTiming();
        if (!started || !editor_document().main_frame) {
            state.SkipWithError("the editor did not start");
            break;
        }
        editor_exit();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorStartToFirstFrame)->Unit(benchmark::kMillisecond);

// Opens `path` over and over into an editor started empty; every open must
// read all `faders` Faders.
void open_each_iteration(benchmark::State& state, const std::string& path, int faders) {
    if (path.empty()) {
        state.SkipWithError("no project to open");
        return;
    }
    for (auto _ : state) {
        if (!open_project(path.c_str()) || open_faders() != faders) {
            state.SkipWithError("the open failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * faders);
}

// Open at 100, 1,000 and 10,000 Faders (pages of 100), beside the floor: the
// same file read whole by the XML reader alone.
void BM_EditorOpen(benchmark::State& state) {
    const int faders = int(state.range(0));
    const std::string& path = generated_project(faders);
    Session s;
    if (!start_editor(state, faders))
        return;
    open_each_iteration(state, path, faders);
}
BENCHMARK(BM_EditorOpen)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same with every expression compiled, as each control's defaults were
// before the runtime copied the code of repeated texts (the difference beside
// it).
void BM_EditorOpenCompilingLiterals(benchmark::State& state) {
    const int faders = int(state.range(0));
    const std::string& path = generated_project(faders);
    Session s;
    if (!start_editor(state, faders))
        return;
    DeviceRuntime& rt = korvo_plugin_runtime();
    rt.literal_codes.reuse = false;
    open_each_iteration(state, path, faders);
    rt.literal_codes.reuse = true;
}
BENCHMARK(BM_EditorOpenCompilingLiterals)->Arg(1000)->Unit(benchmark::kMillisecond);

// The file the editor saved for 1,000 and 10,000 Faders, opened: the open a
// user meets, beside the floor of the bare XML read of the same file
// (BM_EditorOpenSavedFloorXml).
void BM_EditorOpenSaved(benchmark::State& state) {
    const int faders = int(state.range(0));
    const std::string& path = editor_saved_project(faders);
    Session s;
    if (!start_editor(state, faders))
        return;
    open_each_iteration(state, path, faders);
}
BENCHMARK(BM_EditorOpenSaved)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The 5,000-object project, opened into an editor that holds no project yet
// (the first open of a session, as from the command line). Argument 0: the
// busy window shows after its half second and draws while the load runs;
// 1: it never shows (no frame drawn during the load), for the difference.
void BM_EditorOpen5000First(benchmark::State& state) {
    const std::string& path = generated_project(5000);
    busy_set_timing(state.range(0) ? 1 << 30 : kBusyAfterMs, kBusyFrameMs);
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Session>();
        start_editor(5000);
        state.ResumeTiming();
        bool opened = open_project(path.c_str()) && open_faders() == 5000;
        state.PauseTiming();
        s.reset();
        if (!opened) {
            state.SkipWithError("the open failed");
            break;
        }
        state.ResumeTiming();
    }
    busy_set_timing(kBusyAfterMs, kBusyFrameMs);
}
BENCHMARK(BM_EditorOpen5000First)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The XML reader alone on a file's bytes, building the tree and freeing it.
void read_xml_each_iteration(benchmark::State& state, const std::string& path) {
    std::string text;
    if (path.empty() || !read_bytes(path, text)) {
        state.SkipWithError("no file to read");
        return;
    }
    for (auto _ : state) {
        XML_DOCUMENT doc;
        bool read = doc.parse(text.c_str(), nullptr, nullptr) && doc.records() > 0;
        doc.delete_all();
        if (!read) {
            state.SkipWithError("the XML read failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}

void BM_EditorOpenFloorXml(benchmark::State& state) {
    read_xml_each_iteration(state, generated_project(int(state.range(0))));
}
BENCHMARK(BM_EditorOpenFloorXml)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EditorOpenSavedFloorXml(benchmark::State& state) {
    read_xml_each_iteration(state, editor_saved_project(int(state.range(0))));
}
BENCHMARK(BM_EditorOpenSavedFloorXml)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The two texts of a Move of one Fader on the first page.
void move_texts(dstring& move, dstring& back) {
    WINDOW* page = editor_document().root->first;
    for (auto [out, x] : {std::pair{&move, 500}, std::pair{&back, 0}}) {
        int n = editor_open_path(page, *out);
        out->append_format("<WINDOW class=\"Fader\" text=\"F0_0\" x=\"%d\" y=\"0\" width=\"40\" height=\"120\"/>\n", x);
        editor_close_path(*out, n);
    }
}

// The moved Fader, F0_0, the first of the first page.
WINDOW* moved_fader() { return editor_document().root->first->first; }

// Runs `step` (a move there and back) in every iteration; each must leave
// the Fader where it was, having been at x 500 in between.
template <class Step>
void move_each_iteration(benchmark::State& state, Step step) {
    WINDOW* fader = moved_fader();
    for (auto _ : state) {
        if (!step() || fader->rect.x != 0) {
            state.SkipWithError("the move or its undo was not done");
            break;
        }
    }
}

// One Move command and its undo at 100, 1,000 and 10,000 Faders, beside the
// floor: the same two texts applied to the window tree alone. A move touches
// one object: the load passes after it run over that object only.
void BM_EditorMoveAndUndo(benchmark::State& state) {
    Session s;
    if (start_on(state, int(state.range(0))).empty())
        return;
    dstring move, back;
    move_texts(move, back);
    WINDOW* fader = moved_fader();
    move_each_iteration(state, [&] {
        run_edit_command("Move", move, &back);
        bool moved = fader->rect.x == 500;
        return editor_undo() && moved;
    });
}
BENCHMARK(BM_EditorMoveAndUndo)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same with the load passes run over the whole project after each edit,
// as every edit ran them before an edit refreshed only what it touched.
void BM_EditorMoveAndUndoFullPasses(benchmark::State& state) {
    Session s;
    if (start_on(state, int(state.range(0))).empty())
        return;
    dstring move, back;
    move_texts(move, back);
    WINDOW* fader = moved_fader();
    DeviceRuntime& rt = korvo_plugin_runtime();
    rt.refresh_locally = false;
    move_each_iteration(state, [&] {
        run_edit_command("Move", move, &back);
        bool moved = fader->rect.x == 500;
        return editor_undo() && moved;
    });
    rt.refresh_locally = true;
}
BENCHMARK(BM_EditorMoveAndUndoFullPasses)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EditorMoveAndUndoFloorApply(benchmark::State& state) {
    Session s;
    if (start_on(state, int(state.range(0))).empty())
        return;
    dstring move, back;
    move_texts(move, back);
    WINDOW* root = editor_document().root;
    WINDOW* fader = moved_fader();
    move_each_iteration(state, [&] {
        bool moved = window_layout_apply(root, move.c_str()) && fader->rect.x == 500;
        return window_layout_apply(root, back.c_str()) && moved;
    });
}
BENCHMARK(BM_EditorMoveAndUndoFloorApply)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EditorSave(benchmark::State& state) {
    Session s;
    std::string path = start_on(state, int(state.range(0)));
    if (path.empty())
        return;
    std::string saved = path + ".saved.zrml";
    editor_document().current_file.assign_cstr(saved.c_str());
    for (auto _ : state)
        if (save_project(false) != 1) {
            state.SkipWithError("the save failed");
            break;
        }
    // The last save's file holds the whole project.
    std::string bytes;
    if (!state.error_occurred() && (!read_bytes(saved, bytes) || bytes.find("</ZRML>") == std::string::npos))
        state.SkipWithError("the saved file is not whole");
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_EditorSave)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor beside it: the saved bytes written, synced and renamed into place
// as a save does, with nothing composed or widened.
void BM_EditorSaveFloor(benchmark::State& state) {
    Session s;
    std::string path = start_on(state, int(state.range(0)));
    if (path.empty())
        return;
    std::string saved = path + ".saved.zrml";
    editor_document().current_file.assign_cstr(saved.c_str());
    std::string bytes;
    if (save_project(false) != 1 || !read_bytes(saved, bytes)) {
        state.SkipWithError("the save failed");
        return;
    }
    for (auto _ : state)
        if (!file_save(saved.c_str(), bytes.data(), bytes.size(), false)) {
            state.SkipWithError("the write failed");
            break;
        }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_EditorSaveFloor)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The upload composes the whole project as one text; it must stay linear in
// the project's size (a text grown by a fixed step per append was quadratic).
void BM_EditorUploadText(benchmark::State& state) {
    Session s;
    if (start_on(state, int(state.range(0))).empty())
        return;
    DeviceRuntime* rt = &korvo_plugin_runtime();
    size_t bytes = 0;
    // Connect composes into one kept buffer, as this does.
    dstring text(1 << 20);
    for (auto _ : state) {
        text.empty_keeping_buffer();
        connection_append_upload(text, rt);
        bytes = size_t(text.length);
        benchmark::DoNotOptimize(text.buffer);
        if (bytes == 0) {
            state.SkipWithError("the upload text is empty");
            break;
        }
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EditorUploadText)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The floor beside it: the same number of bytes copied into a fresh buffer.
void BM_EditorUploadFloorCopy(benchmark::State& state) {
    Session s;
    if (start_on(state, int(state.range(0))).empty())
        return;
    dstring text;
    connection_append_upload(text, &korvo_plugin_runtime());
    if (text.length == 0) {
        state.SkipWithError("the upload text is empty");
        return;
    }
    for (auto _ : state) {
        std::string copy(text.buffer, size_t(text.length));
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_EditorUploadFloorCopy)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// A copy text of `texts` Texts, 40 x 20 in rows of 25, as another program
// may put on the clipboard (a selection holds at most 1,024 controls).
std::string texts_copy(int texts) {
    std::string text;
    char buf[256];
    for (int i = 0; i < texts; i++) {
        std::snprintf(buf, sizeof buf,
                      "<WINDOW class=\"Text\" text=\"T%d\" x=\"%d\" y=\"%d\" width=\"40\" height=\"20\"/>\n", i,
                      (i % 25) * 40, (i / 25) * 20);
        text += buf;
    }
    return text;
}

// The editor on an empty page with `texts` Texts on the clipboard; false,
// with the bench stopped, when it did not start.
bool start_with_texts_copied(benchmark::State& state, int texts) {
    if (!start_editor(texts) || open_faders() != 0) {
        state.SkipWithError("the editor did not start on an empty page");
        return false;
    }
    const std::string copy = texts_copy(texts);
    clipboard_set_text(copy.c_str(), int32_t(copy.size()));
    return true;
}

// Pasting N controls costs about what importing them does (below): the
// panes are built once for what a paste selects, not once for each control
// it reads. A paste of the Texts onto the empty page, and its undo.
void BM_EditorPasteTexts(benchmark::State& state) {
    Session s;
    const int texts = int(state.range(0));
    if (!start_with_texts_copied(state, texts))
        return;
    for (auto _ : state) {
        clear_selection();
        paste_clipboard();
        const bool pasted = open_faders() == texts;
        if (!pasted || !editor_undo() || open_faders() != 0) {
            state.SkipWithError("the paste or its undo was not done");
            break;
        }
    }
}
BENCHMARK(BM_EditorPasteTexts)->Arg(100)->Arg(819)->Arg(2457)->Unit(benchmark::kMillisecond);

// A paste of `texts` Texts all named "T" onto a page that already holds as
// many (a paste of the same text before): each copy is numbered on from the
// number its name last took there, found at once rather than by trying
// T2, T3, ... in turn. The paste and its undo.
void BM_EditorPasteSameNamedTexts(benchmark::State& state) {
    Session s;
    const int texts = int(state.range(0));
    if (!start_editor(texts) || open_faders() != 0) {
        state.SkipWithError("the editor did not start on an empty page");
        return;
    }
    std::string copy;
    char buf[256];
    for (int i = 0; i < texts; i++) {
        std::snprintf(buf, sizeof buf,
                      "<WINDOW class=\"Text\" text=\"T\" x=\"%d\" y=\"%d\" width=\"40\" height=\"20\"/>\n",
                      (i % 25) * 40, (i / 25) * 20);
        copy += buf;
    }
    clipboard_set_text(copy.c_str(), int32_t(copy.size()));
    paste_clipboard();
    if (open_faders() != texts) {
        state.SkipWithError("the first paste was not done whole");
        return;
    }
    for (auto _ : state) {
        clear_selection();
        paste_clipboard();
        const bool pasted = open_faders() == 2 * texts;
        if (!pasted || !editor_undo() || open_faders() != texts) {
            state.SkipWithError("the paste or its undo was not done whole");
            break;
        }
    }
}
BENCHMARK(BM_EditorPasteSameNamedTexts)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

// The import of the same Texts as a library file, and its undo.
void BM_EditorImportTexts(benchmark::State& state) {
    Session s;
    const int texts = int(state.range(0));
    if (!start_with_texts_copied(state, texts))
        return;
    std::string library = bench_folder() + "/texts" + std::to_string(texts) + ".zrlib";
    std::string text = "<ZRML>\n" + texts_copy(texts) + "</ZRML>\n";
    if (!file_save(library.c_str(), text.data(), text.size(), false)) {
        state.SkipWithError("the library was not written");
        return;
    }
    for (auto _ : state) {
        clear_selection();
        import_file(library.c_str());
        const bool imported = open_faders() == texts;
        if (!imported || !editor_undo() || open_faders() != 0) {
            state.SkipWithError("the import or its undo was not done");
            break;
        }
    }
}
BENCHMARK(BM_EditorImportTexts)->Arg(100)->Arg(819)->Arg(2457)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
