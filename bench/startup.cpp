// Start-up cost of the built-in data: making the bitmap headers and the
// writable font blobs, registering all of it with a fresh built-in source,
// and resolving every font and image at both densities the way the
// framework and the widget classes do at start. Target: well under 100 ms.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/builtin_register.h"
#include "platform/resource/resource.h"
#include "platform/resource/source_mem.h"
#include "tools/builtin_data.h"

namespace {

void BM_BuildAndRegister(benchmark::State& state) {
    for (auto _ : state) {
        BuiltinDataSet set;
        if (!builtin_data_build(&set))
            state.SkipWithError("out of memory");
        ResourceSourceMem mem;
        builtin_data_add_to(set, &mem);
        benchmark::DoNotOptimize(mem.bitmaps.count);
        builtin_data_free(&set);
    }
    state.counters["fonts"] = builtin_font_count;
    state.counters["images"] = builtin_image_count;
}
BENCHMARK(BM_BuildAndRegister)->Unit(benchmark::kMillisecond);

void BM_StartupWithAllLookups(benchmark::State& state) {
    std::vector<std::string> plain;
    for (int i = 0; i < builtin_image_count; ++i) {
        std::string n = builtin_images[i].name;
        if (n.size() < 3 || n.compare(n.size() - 3, 3, "@2x") != 0)
            plain.push_back(n);
    }
    int served = 0;
    for (auto _ : state) {
        BuiltinDataSet set;
        builtin_data_build(&set);
        ResourceSourceMem mem;
        builtin_data_add_to(set, &mem);
        served = 0;
        for (int scale = 0; scale <= 1; ++scale) {
            ResourceKey key;
            key.scale = scale;
            for (const std::string& n : plain) {
                ResourceRecord r;
                served += mem.Load(&r, n.c_str(), RESOURCE_BITMAP, &key);
            }
            for (int i = 0; i < builtin_font_count; ++i) {
                const BuiltinFont& f = builtin_fonts[i];
                if (std::strchr(f.family, '@'))
                    continue;
                ResourceRecord r;
                key.size = f.size;
                key.style = f.style;
                served += mem.Load(&r, f.family, RESOURCE_FONT, &key);
            }
        }
        builtin_data_free(&set);
    }
    state.counters["served"] = served;
}
BENCHMARK(BM_StartupWithAllLookups)->Unit(benchmark::kMillisecond);

// The manager path once per iteration: records made, resolved and released.
void BM_ManagerLookups(benchmark::State& state) {
    builtin_data_register();
    for (auto _ : state) {
        for (int i = 0; i < builtin_font_count; ++i) {
            const BuiltinFont& f = builtin_fonts[i];
            ResourceRecord* r = resource_get_font(f.family, f.size, f.style);
            benchmark::DoNotOptimize(r->data);
            resource_release(r);
        }
        for (int i = 0; i < builtin_image_count; ++i) {
            ResourceRecord* r = resource_get_bitmap(builtin_images[i].name);
            benchmark::DoNotOptimize(r->data);
            resource_release(r);
        }
    }
}
BENCHMARK(BM_ManagerLookups)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
