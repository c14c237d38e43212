// XML reading speed: our reader against pugixml on the same generated,
// project-like text (about 10 MB of nested WINDOW elements with many
// attributes, CR LF line ends). Both sides build their tree and free it.
// After the runs the MB/s of both (the median of the repetitions, with their
// range) and the ratio of the medians are printed.
//
// Memory and freeing are measured on a larger text (about 52 MB) in a child
// process each, before anything else runs and with the C library's default
// settings, as a program would see them: the growth of the resident set
// while the tree is alive (per byte of input), and the time to free it.
// The *Free benchmarks time the freeing alone on the same large text.
//
// The speed runs build trees of a few hundred megabytes. So that those
// figures measure the readers rather than how fast the kernel hands out
// fresh pages, the C library is then told to keep freed memory for the next
// iteration (for both).

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/support/medians.h"
#include "foundation/xml.h"

namespace {

struct Gen {
    std::string text;
    unsigned seed = 12345;
    int next_id = 1;

    unsigned rnd() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffffff;
    }
    void num(const char* name, int v) {
        text += ' ';
        text += name;
        text += "=\"";
        text += std::to_string(v);
        text += '"';
    }
    void str(const char* name, const std::string& v) {
        text += ' ';
        text += name;
        text += "=\"";
        text += v;
        text += '"';
    }
    // Builds a text from pieces (appends only: GCC 12 warns falsely on
    // "literal" + std::string at -O3).
    template <typename... Parts>
    static std::string cat(const Parts&... parts) {
        std::string out;
        (out.append(parts), ...);
        return out;
    }
    void window_attrs(const char* cls, int index) {
        std::string n = std::to_string(index);
        str("class", cls);
        num("id", next_id++);
        str("text", cat(std::string(cls), std::string(" "), n));
        num("x", static_cast<int>(rnd() % 1024));
        num("y", static_cast<int>(rnd() % 768));
        num("w", 20 + static_cast<int>(rnd() % 300));
        num("h", 20 + static_cast<int>(rnd() % 300));
        char color[16];
        std::snprintf(color, sizeof color, "0x%06X", rnd());
        str("color", color);
        std::snprintf(color, sizeof color, "0x%06X", rnd());
        str("background", color);
        num("visible", 1);
        num("locked", static_cast<int>(rnd() % 2));
        str("font", "tahoma");
        num("font_size", 8 + static_cast<int>(rnd() % 16));
        str("osc_address", cat(std::string("/"), std::string(cls), std::string("/"), n, std::string("/x")));
        num("osc_target", static_cast<int>(rnd() % 8));
        num("midi_channel", static_cast<int>(rnd() % 16));
        num("midi_cc", static_cast<int>(rnd() % 128));
        str("range", cat(std::to_string(rnd() % 100), std::string(","), std::to_string(100 + rnd() % 1000)));
        str("expression", cat(std::string("x*"), std::to_string(rnd() % 10), std::string("+0.5")));
        str("tooltip", cat(std::string("Control number "), n, std::string(" of this page")));
    }
    void control(int index, int depth) {
        bool container = depth < 2 && rnd() % 8 == 0;
        text += "<WINDOW";
        window_attrs(container ? "Container" : "Fader", index);
        if (!container && rnd() % 3) {
            text += "/>\r\n";
            return;
        }
        text += ">\r\n";
        if (container) {
            for (int i = 0; i < 10; i++)
                control(i, depth + 1);
        } else {
            text += "<VARIABLE name=\"x\" value=\"0.5\" send=\"1\" osc=\"1\" midi=\"0\"/>\r\n";
            text += "<SCRIPT trigger=\"x\" text=\"y = x * 2\"/>\r\n";
        }
        text += "</WINDOW>\r\n";
    }
    std::string build(size_t bytes) {
        text.reserve(bytes + 65536);
        text += "<ZRML version=\"1\">\r\n";
        for (int page = 0; text.size() < bytes; page++) {
            text += "<WINDOW";
            window_attrs("Page", page);
            text += ">\r\n";
            for (int i = 0; i < 40; i++)
                control(i, 0);
            text += "</WINDOW>\r\n";
        }
        text += "</ZRML>\r\n";
        return text;
    }
};

const std::string& doc_text() {
    static const std::string text = Gen().build(10u << 20);
    return text;
}

const std::string& large_text() {
    static const std::string text = Gen().build(50u << 20);
    return text;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The pages faulted in while the runs went on, as a counter per iteration:
// with freed memory kept (see main), a reader that keeps its pages from one
// document to the next faults none.
struct Faults {
    benchmark::State& state;
    long before = minor_faults();
    ~Faults() {
        state.counters["page_faults"] =
            benchmark::Counter(double(minor_faults() - before), benchmark::Counter::kAvgIterations);
    }
    static long minor_faults() {
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    }
};

void BM_KorvoXml(benchmark::State& state) {
    const std::string& text = doc_text();
    Faults faults{state};
    for (auto _ : state) {
        XML_DOCUMENT doc;
        int ok = doc.parse(text.c_str(), nullptr, nullptr);
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError("parse failed");
        doc.delete_all();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The way Korvo reads: a callback consumes the attributes it knows.
void on_tag(XML_TAG* tag, void* user, int event) {
    if (event == XML_EVENT_CLOSE)
        return;
    int32_t v[2];
    XML_ATTRIBUTE_LIST& a = tag->attributes;
    a.take_int("x", v, 0, 4096, 0);
    a.take_int("y", v, 0, 4096, 0);
    a.take_int("w", v, 0, 4096, 0);
    a.take_int("h", v, 0, 4096, 0);
    a.take_int("range", v, 0, 100000, 0, 2);
    *static_cast<int*>(user) += v[0];
}

void BM_KorvoXmlConsuming(benchmark::State& state) {
    const std::string& text = doc_text();
    int sum = 0;
    for (auto _ : state) {
        XML_DOCUMENT doc;
        int ok = doc.parse(text.c_str(), on_tag, &sum);
        if (!ok)
            state.SkipWithError("parse failed");
        doc.delete_all();
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Pugixml(benchmark::State& state) {
    const std::string& text = doc_text();
    Faults faults{state};
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
        if (!r)
            state.SkipWithError("pugixml parse failed");
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Freeing a large tree: the parse is not timed.
void BM_KorvoXmlFree(benchmark::State& state) {
    const std::string& text = large_text();
    for (auto _ : state) {
        auto* doc = new XML_DOCUMENT;
        if (!doc->parse(text.c_str(), nullptr, nullptr))
            state.SkipWithError("parse failed");
        auto t0 = std::chrono::steady_clock::now();
        doc->delete_all();
        delete doc;
        state.SetIterationTime(seconds_since(t0));
    }
}

void BM_PugixmlFree(benchmark::State& state) {
    const std::string& text = large_text();
    for (auto _ : state) {
        auto* doc = new pugi::xml_document;
        if (!doc->load_buffer(text.data(), text.size()))
            state.SkipWithError("pugixml parse failed");
        auto t0 = std::chrono::steady_clock::now();
        delete doc;
        state.SetIterationTime(seconds_since(t0));
    }
}

// Shared machines are noisy: a warm-up (the first runs also fault the
// memory in), several repetitions, and the median one counts.
BENCHMARK(BM_KorvoXml)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1)->MinTime(1)->Repetitions(5);
BENCHMARK(BM_KorvoXmlConsuming)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1)->MinTime(1)->Repetitions(5);
BENCHMARK(BM_Pugixml)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1)->MinTime(1)->Repetitions(5);
BENCHMARK(BM_KorvoXmlFree)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_PugixmlFree)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(3);

long resident_kb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kb = std::atol(line + 6);
    std::fclose(f);
    return kb;
}

struct Footprint {
    double per_input_byte = 0;  // resident growth while the tree lives
    double free_seconds = 0;
};

// Parses the large text in a child (a fresh heap with default settings) and
// reports the resident growth and the time to free the tree.
template <class Parse>
Footprint footprint(Parse parse) {
    int fds[2];
    Footprint out;
    if (pipe(fds) != 0)
        return out;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Footprint r;
        long before = resident_kb();
        parse(before, r);
        ssize_t n = write(fds[1], &r, sizeof r);
        _exit(n == sizeof r ? 0 : 1);
    }
    close(fds[1]);
    if (pid > 0) {
        if (read(fds[0], &out, sizeof out) != sizeof out)
            out = Footprint{};
        waitpid(pid, nullptr, 0);
    }
    close(fds[0]);
    return out;
}

void report_footprints() {
    const std::string& text = large_text();
    double size = static_cast<double>(text.size());
    Footprint ours = footprint([&](long before, Footprint& r) {
        auto* doc = new XML_DOCUMENT;
        doc->parse(text.c_str(), nullptr, nullptr);
        r.per_input_byte = static_cast<double>(resident_kb() - before) * 1024.0 / size;
        auto t0 = std::chrono::steady_clock::now();
        doc->delete_all();
        delete doc;
        r.free_seconds = seconds_since(t0);
    });
    Footprint pugi = footprint([&](long before, Footprint& r) {
        auto* doc = new pugi::xml_document;
        doc->load_buffer(text.data(), text.size());
        r.per_input_byte = static_cast<double>(resident_kb() - before) * 1024.0 / size;
        auto t0 = std::chrono::steady_clock::now();
        delete doc;
        r.free_seconds = seconds_since(t0);
    });
    std::printf("large document: %.1f MB, default C library settings\n", size / 1e6);
    std::printf("korvo reader:  resident %5.2f x input, free %8.1f ms\n", ours.per_input_byte, ours.free_seconds * 1e3);
    std::printf("pugixml:       resident %5.2f x input, free %8.1f ms\n\n", pugi.per_input_byte,
                pugi.free_seconds * 1e3);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    report_footprints();
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("document: %.1f MB\n", static_cast<double>(doc_text().size()) / 1e6);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // MB/s from nanoseconds per parse of the document.
    const double mb = static_cast<double>(doc_text().size()) / 1e6;
    auto rate = [&](double ns) { return ns > 0 ? mb / (ns / 1e9) : 0.0; };
    std::printf("\nMB/s, median of the repetitions (slowest - fastest):\n");
    for (auto [label, name] : {std::pair{"korvo reader:           ", "BM_KorvoXml"},
                               std::pair{"korvo reader, consuming:", "BM_KorvoXmlConsuming"},
                               std::pair{"pugixml:                ", "BM_Pugixml"}})
        std::printf("%s %8.1f MB/s  (%.1f - %.1f)\n", label, rate(reporter.median(name)), rate(reporter.slowest(name)),
                    rate(reporter.fastest(name)));
    double ratio = reporter.ratio("BM_Pugixml", "BM_KorvoXml");
    if (ratio > 0)
        std::printf("ratio korvo / pugixml:    %8.2f (aim >= 0.8)\n", ratio);
    return 0;
}
