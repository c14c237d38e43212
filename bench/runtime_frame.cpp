// One frame of a running surface: 500 objects, each with four variables (two
// of them expressions, one reading another object's variable), an onFrame
// script and MIDI mappings, a tenth of the inputs changing every frame.
// One Tick evaluates every object, sends the changed variables' MIDI and
// flushes the OSC bundles; the p50 and p99 of a Tick are reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/native.h"
#include "ports/midi.h"
#include "runtime/device_runtime.h"
#include "toolkit/window.h"

namespace {

std::string generate(int objects) {
    std::string text =
        "<PROJECT title=\"Frame\" version=\"5400\" width=\"1024\" height=\"768\"/>\n"
        "<OSC target=\"0\" ip=\"127.0.0.1\" port=\"9\"/>\n";
    const int per_page = 100;
    char buf[768];
    for (int i = 0; i < objects; i++) {
        if (i % per_page == 0) {
            if (i)
                text += "</WINDOW>\n";
            std::snprintf(buf, sizeof buf, "<WINDOW class=\"ZARNINTERFACE\" text=\"Page %d\">\n", i / per_page + 1);
            text += buf;
        }
        int other = (i * 7 + 3) % objects;
        std::snprintf(
            buf, sizeof buf,
            "<WINDOW class=\"KORVO\" text=\"Obj%d\" x=\"%d\" y=\"%d\" width=\"48\" height=\"140\" send=\"1\">\n"
            "<VARIABLE name=\"a=\" value=\"0.5\" send=\"17\" midi_target=\"%d\" "
            "midi_message=\"0xB0,0xB0,%d,%d\" midi_scale=\"0,16383\"/>\n"
            "<VARIABLE name=\"b=Obj%d.a*2\" send=\"1\" midi_target=\"%d\" "
            "midi_message=\"0x90,0x90,%d,%d\"/>\n"
            "<VARIABLE name=\"c=a+b\" send=\"9\" osc_message=\"/c%d\"/>\n"
            "<VARIABLE name=\"d=\" value=\"1,2,3,4\" send=\"0\"/>\n"
            "<SCRIPT name=\"s\" script=\"d[0] = c; if (c > 2.9) oscout(0, '/hi', c);\" trigger_type=\"1\" "
            "flag=\"1\"/>\n"
            "</WINDOW>\n",
            i, (i % 20) * 50, (i % per_page / 20) * 150, i % 8, i % 128, i % 128, other, i % 8, i % 128, i % 128, i);
        text += buf;
    }
    text += "</WINDOW>\n";
    return text;
}

struct World {
    WINDOW* root = nullptr;
    DeviceRuntime* rt = nullptr;
    void* readers[kRuntimeTargets] = {};
    World() {
        host_native_init_backend(HOST_BACKEND_HEADLESS);
        window_system_start();
        root = window_create(nullptr, "KORVO", 0, 0, 1024, 768, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
        rt = new DeviceRuntime();
        rt->editor_mode = 1;
        rt->apply_project_size = 1;
        rt->link.udp_port = 0;
        rt->Start(root, 1024, 768, kRuntimeDefaultBudget);
        char name[32];
        for (int i = 0; i < kRuntimeTargets; i++) {
            std::snprintf(name, sizeof name, "Korvo Out %d", i);
            readers[i] = MIDI.Open(PORT_SOURCE, name);
        }
    }
    ~World() {
        for (void* r : readers)
            MIDI.Close(r);
        rt->Stop();
        delete rt;
        window_system_stop();
        host_native_shutdown();
    }
    // The messages the frame sent.
    int Drain() {
        uint8_t buffer[512];
        int n = 0;
        for (void* r : readers)
            while (MIDI.Receive(r, buffer, sizeof buffer, nullptr) > 0)
                n++;
        return n;
    }
};

void BM_RuntimeFrame(benchmark::State& state) {
    World w;
    const int objects = int(state.range(0));
    std::string text = generate(objects);
    w.rt->LoadProjectText(text.c_str());
    std::vector<VARIABLE*> inputs;
    for (int i = 0; i < objects; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "Obj%d", i);
        SCOPE* s = w.rt->RootObject()->scope.FindScope(name);
        OBJECT* o = s ? reinterpret_cast<OBJECT*>(s->user) : nullptr;
        if (VARIABLE* v = o ? o->FindVariable("a") : nullptr)
            inputs.push_back(v);
    }
    if (int(inputs.size()) != objects) {
        state.SkipWithError("project did not load");
        return;
    }
    std::mt19937 rng(7);
    std::vector<double> samples;
    int64_t messages = 0;
    samples.reserve(1 << 16);
    w.rt->Tick();
    w.Drain();
    for (auto _ : state) {
        // A tenth of the inputs change, as OSC or MIDI input would set them.
        for (int i = 0; i < objects / 10; i++) {
            ScriptValue v;
            v.SetFloat(float(rng() % 1000) / 1000.0f);
            inputs[rng() % inputs.size()]->SetValues(0, &v, 1, 1);
        }
        auto start = std::chrono::steady_clock::now();
        w.rt->Tick();
        auto end = std::chrono::steady_clock::now();
        double us = std::chrono::duration<double, std::micro>(end - start).count();
        samples.push_back(us);
        state.SetIterationTime(us / 1e6);
        messages += w.Drain();
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["p50_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
    state.counters["midi_per_frame"] = double(messages) / double(state.iterations() ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations() * objects);
}
BENCHMARK(BM_RuntimeFrame)->Arg(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
