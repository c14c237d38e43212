// A project of 1,000 objects, each with four variables and a script: load it
// into a started runtime (window tree, variables, scripts compiled, the load
// passes run) and write it back. Every load is checked (every object there,
// the last one's script compiled) and a load that failed stops its bench
// with an error, also in a child, whose failure the parent hears.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "foundation/string.h"
#include "host/native.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "runtime/script_item.h"
#include "toolkit/window.h"

namespace {

std::string generate(int objects) {
    std::string text = "<PROJECT title=\"Bench\" version=\"5400\" width=\"1024\" height=\"768\"/>\n";
    const int per_page = 100;
    char buf[512];
    for (int i = 0; i < objects; i++) {
        if (i % per_page == 0) {
            if (i)
                text += "</WINDOW>\n";
            std::snprintf(buf, sizeof buf,
                          "<WINDOW class=\"ZARNINTERFACE\" text=\"Page %d\" width=\"1024\" "
                          "height=\"768\">\n",
                          i / per_page + 1);
            text += buf;
        }
        int x = (i % 20) * 50, y = (i % per_page / 20) * 150;
        std::snprintf(buf, sizeof buf,
                      "<WINDOW class=\"KORVO\" text=\"Obj%d\" x=\"%d\" y=\"%d\" width=\"48\" height=\"140\" "
                      "send=\"1\" osc_target=\"-2\" midi_target=\"-2\" kbmouse_target=\"-2\">\n",
                      i, x, y);
        text += buf;
        text += "<VARIABLE name=\"a=\" value=\"0.5\" send=\"1\" midi_message=\"0xB0,0xB0,7,7\"/>\n";
        text += "<VARIABLE name=\"b=a*2\" send=\"1\"/>\n";
        text += "<VARIABLE name=\"c=b+a\" send=\"1\" osc_scale=\"0,1\"/>\n";
        text += "<VARIABLE name=\"d=\" value=\"1,2,3,4\" send=\"0\"/>\n";
        text +=
            "<SCRIPT name=\"s()\" script=\"decl i; for (i = 0; i < 4; i++) d[i] = d[i] + a; c = b;\" "
            "trigger_script=\"a\" trigger_type=\"0\" trigger=\"1\" flag=\"1\"/>\n";
        text += "</WINDOW>\n";
    }
    if (objects)
        text += "</WINDOW>\n";
    return text;
}

// The process's resident pages now.
long resident_pages() {
    long size = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident;
}

struct World {
    WINDOW* root = nullptr;
    DeviceRuntime* rt = nullptr;
    bool started = false;
    World() {
        host_native_init_backend(HOST_BACKEND_HEADLESS);
        window_system_start();
        root = window_create(nullptr, "KORVO", 0, 0, 1024, 768, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
        rt = new DeviceRuntime();
        rt->apply_project_size = 1;
        started = root && rt->Start(root, 1024, 768, kRuntimeDefaultBudget);
    }
    ~World() {
        rt->Stop();
        delete rt;
        window_system_stop();
        host_native_shutdown();
    }
    // False when the project is not there whole: an object of `objects`
    // missing, or the last one's script not compiled.
    bool Load(const std::string& text, int objects) {
        if (!started)
            return false;
        rt->Reset();
        int applied = rt->ApplyXml(text.c_str());
        rt->NotifyAllItems();
        rt->CompileAll();
        rt->BindAliases();
        rt->RunOnLoadScripts();
        return applied && Loaded(objects);
    }
    bool Loaded(int objects) const {
        int found = 0;
        for (WINDOW* page = root->first; page; page = page->next)
            for (WINDOW* w = page->first; w; w = w->next)
                found++;
        char name[32];
        std::snprintf(name, sizeof name, "Obj%d", objects - 1);
        SCOPE* s = objects ? rt->RootObject()->scope.FindScope(name) : nullptr;
        auto* last = s ? reinterpret_cast<OBJECT*>(s->user) : nullptr;
        SCRIPT* script = last ? last->FindScript("s") : nullptr;
        return found == objects && (!objects || (script && script->script_symbol.body.state == SCS_COMPILED));
    }
};

// Runs `child` (which fills `report[0..N)` and says whether it could) in a
// forked child, without huge pages when asked, and hands its report to the
// parent, with the child's resource use where `usage` is given; false when
// the child failed. The child starts with none of the pages it writes: a
// process just started.
template <size_t N, class Child>
bool in_fresh_child(bool no_huge_pages, double (&report)[N], struct rusage* usage, Child child) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (no_huge_pages && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0)
            _exit(1);
        if (!child(report))
            _exit(1);
        ssize_t written = write(fds[1], report, sizeof report);
        _exit(written == sizeof report ? 0 : 1);
    }
    close(fds[1]);
    ssize_t got = pid > 0 ? read(fds[0], report, sizeof report) : 0;
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        wait4(pid, &status, 0, usage);
    return got == sizeof report && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first load in a process, to set beside the steady loads below: each
// iteration loads in a child process of its own (forked, so every page the
// load writes is new to it, as in a program that has just started) and
// reports the time of that load alone; "peak_rss_kb" is the child's peak
// resident size, "load_page_faults" the faults the load itself took to map
// the pages it touched first (what makes a first load slower than the steady
// ones; a huge page is one fault), "load_rss_kb" how much its resident
// size grew, "load_cpu_ms" the processor time the load took (the figure to
// set beside the steady loads' CPU column on a busy machine) and
// "load_sys_ms" the part of it spent in the kernel (mapping and clearing
// pages). With the second argument 1 the child runs without huge pages, as
// on a kernel that gives none (or has none free): every page is then mapped
// on its own. Registered first: a parent that has loaded before leaves freed
// pages its children would copy on write.
void BM_RuntimeFirstLoad(benchmark::State& state) {
    std::string text = generate(int(state.range(0)));
    double rss_kb = 0, faults = 0, grown_kb = 0, cpu_ms = 0, sys_ms = 0;
    for (auto _ : state) {
        double report[5] = {};
        struct rusage usage {};
        bool loaded = in_fresh_child(state.range(1) != 0, report, &usage, [&](double* out) {
            World w;
            struct rusage before = {}, after = {};
            long resident_before = resident_pages();
            getrusage(RUSAGE_SELF, &before);
            struct timespec cpu_before = {}, cpu_after = {};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_before);
            auto start = std::chrono::steady_clock::now();
            bool loaded = w.Load(text, int(state.range(0)));
            out[0] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_after);
            out[3] = double(cpu_after.tv_sec - cpu_before.tv_sec) * 1e3 +
                     double(cpu_after.tv_nsec - cpu_before.tv_nsec) / 1e6;
            getrusage(RUSAGE_SELF, &after);
            out[1] = double(after.ru_minflt - before.ru_minflt);
            out[4] = double(after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1e3 +
                     double(after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e3;
            out[2] = double(resident_pages() - resident_before) * double(sysconf(_SC_PAGESIZE)) / 1024.0;
            return loaded;
        });
        if (!loaded) {
            state.SkipWithError("the child's load failed");
            break;
        }
        rss_kb += double(usage.ru_maxrss);
        faults += report[1];
        grown_kb += report[2];
        cpu_ms += report[3];
        sys_ms += report[4];
        state.SetIterationTime(report[0]);
    }
    state.counters["peak_rss_kb"] = benchmark::Counter(rss_kb, benchmark::Counter::kAvgIterations);
    state.counters["load_page_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
    state.counters["load_rss_kb"] = benchmark::Counter(grown_kb, benchmark::Counter::kAvgIterations);
    state.counters["load_cpu_ms"] = benchmark::Counter(cpu_ms, benchmark::Counter::kAvgIterations);
    state.counters["load_sys_ms"] = benchmark::Counter(sys_ms, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RuntimeFirstLoad)->Args({1000, 0})->Args({1000, 1})->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor of the first load's extra time: touching as many fresh pages as
// it faults in without huge pages (BM_RuntimeFirstLoad/1000/1 reports about
// 2,300), one write each, in a fresh child without huge pages. With the
// second argument 1 the pages are first made present in one call, as the
// heap's stretches are; with 2 another thread of the child first writes each
// of them once. What a page costs to map the first time is the kernel's and
// the machine's: under a hypervisor that shadows the page tables it is many
// times bare metal's. "ahead_us_per_page" is what the step ahead took (the
// call, or the other thread's writes) and "write_us_per_page" what the
// first write of the timed thread to each page still costs after it. Made
// present, a page still costs that write a large part of what it cost
// before (a shadow entry is filled on the process's first touch of a page,
// present or not); written by the other thread, it costs the timed thread
// nothing more: the fill is the process's, paid by whichever thread touches
// the page first. So no work a load does can take it away: only fewer
// pages, huge ones the host maps as such, or pages touched before the load
// starts.
void BM_FreshPagesFloor(benchmark::State& state) {
    const size_t pages = size_t(state.range(0));
    const int64_t ahead_step = state.range(1);
    double total = 0, ahead = 0;
    for (auto _ : state) {
        double seconds[2] = {};
        bool touched = in_fresh_child(true, seconds, nullptr, [&](double* out) {
            const size_t page = size_t(sysconf(_SC_PAGESIZE));
            void* p = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                return false;
            auto* bytes = static_cast<volatile char*>(p);
            auto start = std::chrono::steady_clock::now();
            if (ahead_step == 1)
                madvise(p, pages * page, MADV_POPULATE_WRITE);
            if (ahead_step == 2) {
                std::thread other([&] {
                    for (size_t i = 0; i < pages; i++)
                        bytes[i * page] = 1;
                });
                other.join();
            }
            out[1] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            for (size_t i = 0; i < pages; i++)
                bytes[i * page] = 1;
            out[0] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return true;
        });
        if (!touched) {
            state.SkipWithError("the child failed");
            break;
        }
        total += seconds[0];
        ahead += seconds[1];
        state.SetIterationTime(seconds[0]);
    }
    const double per_page = 1e6 / double(pages);
    state.counters["us_per_page"] = benchmark::Counter(total * per_page, benchmark::Counter::kAvgIterations);
    if (ahead_step) {
        state.counters["ahead_us_per_page"] = benchmark::Counter(ahead * per_page, benchmark::Counter::kAvgIterations);
        state.counters["write_us_per_page"] =
            benchmark::Counter((total - ahead) * per_page, benchmark::Counter::kAvgIterations);
    }
}
BENCHMARK(BM_FreshPagesFloor)
    ->Args({2300, 0})
    ->Args({2300, 1})
    ->Args({2300, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_RuntimeLoad(benchmark::State& state) {
    World w;
    std::string text = generate(int(state.range(0)));
    for (auto _ : state)
        if (!w.Load(text, int(state.range(0)))) {
            state.SkipWithError("the load failed");
            break;
        }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_RuntimeLoad)->Arg(1000)->Unit(benchmark::kMillisecond);

// Loading alone, the previous project destroyed outside the timing; with
// the second argument 1 also without the value blocks that project left for
// reuse.
void BM_RuntimeLoadAfterReset(benchmark::State& state) {
    World w;
    std::string text = generate(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        w.rt->Reset();
        if (state.range(1))
            w.rt->budget.DropKept();
        state.ResumeTiming();
        if (!w.Load(text, int(state.range(0)))) {
            state.SkipWithError("the load failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RuntimeLoadAfterReset)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);

void BM_RuntimeSave(benchmark::State& state) {
    World w;
    if (!w.Load(generate(int(state.range(0))), int(state.range(0)))) {
        state.SkipWithError("the load failed");
        return;
    }
    dstring out(1 << 20);
    for (auto _ : state) {
        out.clear();
        w.rt->WriteProject(out);
        benchmark::DoNotOptimize(out.length);
        if (out.length == 0) {
            state.SkipWithError("nothing was written");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * int64_t(out.length));
}
BENCHMARK(BM_RuntimeSave)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
