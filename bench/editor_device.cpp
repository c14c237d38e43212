// The editor connected to a device that sends small texts, on a project of
// 5,000 Faders: one turn of the link (DeviceRuntime::ServeUpload) with 64
// frames waiting, each a request for the OSC targets, which cannot change the
// project and so is read for its answer alone, without the passes over every
// object or the composing of the project (the turn is to stay within its
// bound of 64 frames or 8 ms; frames_per_turn says how many were served, and
// their answers leave within the turn); beside it the same turn when the
// frames are edits of one Fader's attributes, and a turn with a single such
// edit waiting (the cost of one edit frame); and the floor of composing the
// project once. Milliseconds per turn.
//
// Kind images the built-in data does not hold yet are stood in by plain
// bitmaps of the same sizes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/support/editor_session.h"
#include "controls/fader.h"
#include "controls/kind.h"
#include "editor/document.h"
#include "editor/main_frame.h"
#include "editor/project_files.h"
#include "editor/undo_history.h"
#include "editor_plugin/connection.h"
#include "editor_plugin/korvo_plugin.h"
#include "editor_plugin/outside_changes.h"
#include "foundation/os/settings.h"
#include "host/native.h"
#include "platform/builtin_register.h"
#include "platform/render/soft/soft.h"
#include "platform/shell/native_window.h"
#include "runtime/runtime_io.h"
#include "tests/support/big_project.h"
#include "tests/support/fake_device.h"
#include "toolkit/window.h"

namespace {

constexpr int kObjects = 5000;

struct Session : BenchEditorSession {
    FakeDevice device;
    DeviceRuntime* rt = nullptr;
    bool ready = false;

    Session() : BenchEditorSession("korvo-bench-device") {
        static std::string path;
        if (path.empty()) {
            path = bench_editor_folder() + "/device.zrml";
            const std::string text = big_project_text(kObjects);
            std::FILE* f = std::fopen(path.c_str(), "wb");
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        const char* argv[] = {"korvo-editor", path.c_str()};
        editor_start(2, const_cast<char**>(argv));
        rt = &korvo_plugin_runtime();
        ready = rt->Connect(0x7F000001, device.port, OS_SOCKET_TCP) && device.Accept();
    }
    ~Session() { rt->Disconnect(); }
    // What the editor answered, read and dropped, so that its answers never
    // wait on a full socket; the number of whole frames among it.
    int drain() {
        uint8_t buffer[65536];
        int frames = 0, n;
        while ((n = os_socket_receive(device.peer, buffer, int(sizeof buffer))) > 0)
            for (int i = 0; i < n; i++) {
                if (length_have < 4) {
                    length = length << 8 | buffer[i];
                    if (++length_have == 4 && length == 0)
                        length_have = 0;
                } else if (--length == 0) {
                    length_have = 0;
                    frames++;
                }
            }
        return frames;
    }
    int length_have = 0;
    uint32_t length = 0;
};

// One turn with a full turn's frames waiting: the requests (0) or the edits
// (1); or with one edit waiting (2). The edits move one Fader back and forth,
// so that each is a change.
void BM_EditorDeviceTurn(benchmark::State& state) {
    Session s;
    if (!s.ready) {
        state.SkipWithError("no link to the device");
        return;
    }
    const bool edits = state.range(0) != 0;
    const int waiting = state.range(0) == 2 ? 1 : kLinkFramesPerTurn;
    FakeDevice::Bytes frames;
    for (int i = 0; i < waiting; i++) {
        const std::string text = edits ? "<WINDOW class=\"ZARNINTERFACE\" text=\"Page1\"><WINDOW class=\"Fader\" "
                                         "text=\"F1_0\" x=\"" +
                                             std::to_string(10 + i % 2) + "\"/></WINDOW>"
                                       : std::string("<OSC request=\"1\"/>");
        const FakeDevice::Bytes one = FakeDevice::Frame(text);
        frames.insert(frames.end(), one.begin(), one.end());
    }
    // Frames served: a request is answered with one frame, an edit is told
    // as a device text that can change the project.
    auto served = [&](int answers, int texts) { return edits ? texts : answers; };
    int64_t total = 0, turns = 0;
    const int first = outside_compositions(), first_texts = outside_device_texts();
    for (auto _ : state) {
        state.PauseTiming();
        s.drain();
        s.device.Send(frames);
        const int before = outside_device_texts();
        state.ResumeTiming();
        s.rt->ServeUpload();
        state.PauseTiming();
        int in_turn = served(s.drain(), outside_device_texts() - before);
        total += in_turn;
        turns++;
        // The rest of this turn's frames, untimed, so that the next turn
        // starts with its frames waiting and nothing else.
        for (int i = 0; i < 1000 && in_turn < waiting; i++) {
            const int b = outside_device_texts();
            s.rt->ServeUpload();
            in_turn += served(s.drain(), outside_device_texts() - b);
        }
        state.ResumeTiming();
    }
    state.counters["frames_per_turn"] = turns ? double(total) / double(turns) : 0.0;
    state.counters["compositions"] =
        benchmark::Counter(double(outside_compositions() - first), benchmark::Counter::kAvgIterations);
    if (edits && outside_device_texts() - first_texts < int(turns) * waiting)
        state.SkipWithError("not every edit was told");
    else if (edits &&
             (!undo_is_modified() || !undo_undo_head() || std::strcmp(undo_undo_head()->label(), "Device Change") != 0))
        state.SkipWithError("the edits made no step of their own");
}
BENCHMARK(BM_EditorDeviceTurn)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The floor of an edit's turn: the project composed once.
void BM_EditorDeviceComposeFloor(benchmark::State& state) {
    Session s;
    dstring text(1 << 20);
    for (auto _ : state) {
        text.empty_keeping_buffer();
        connection_append_opened_project(text, s.rt);
        benchmark::DoNotOptimize(text.buffer);
    }
}
BENCHMARK(BM_EditorDeviceComposeFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
