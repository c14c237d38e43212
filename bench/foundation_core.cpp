// Costs of the core containers and tracked allocation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "foundation/alloc.h"
#include "foundation/list.h"
#include "foundation/string.h"

namespace {

// Times insert, clear and lookup in a string-keyed tree, a tagged allocation round trip, and
// repeated string appends. The tree benchmarks take their entries from one helper, whose vector
// owns them while the tree is handed raw pointers, so the vector must outlive the tree's use of
// them.
struct Dict;
struct Entry : bs_cstring<32, Dict, Entry> {
    using bs_cstring::bs_cstring;
};
struct Dict : bs_stringlist<Dict, Entry> {};

std::vector<std::unique_ptr<Entry>> make_entries(int n, bool sorted) {
    std::vector<std::unique_ptr<Entry>> v;
    char key[32];
    for (int i = 0; i < n; i++) {
        // Zero padding makes text order match number order: key00000009 sorts before key00000010.
        std::snprintf(key, sizeof key, "key%08d", i);
        v.push_back(std::make_unique<Entry>(key));
    }
    // The fixed seed gives the same shuffled order on each run, so timings stay comparable.
    if (!sorted)
        std::shuffle(v.begin(), v.end(), std::mt19937(7));
    return v;
}

// Builds a tree of n keys (random or ascending order) and tears it down.
void BM_TreeInsert(benchmark::State& state) {
    int n = int(state.range(0));
    bool sorted = state.range(1) != 0;
    // Built once outside the loop, so creating entries is not timed; each iteration inserts the
    // same ones again.
    auto entries = make_entries(n, sorted);
    for (auto _ : state) {
        Dict d;
        for (auto& e : entries)
            d.insert(e.get());
        benchmark::DoNotOptimize(d.root);
        d.clear();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TreeInsert)->Args({100, 0})->Args({1000, 0})->Args({10000, 0})->Args({1000, 1})->Args({10000, 1});

void BM_TreeFind(benchmark::State& state) {
    int n = int(state.range(0));
    auto entries = make_entries(n, false);
    Dict d;
    for (auto& e : entries)
        d.insert(e.get());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.find(entries[i % entries.size()]->key()));
        // 7 shares no factor with 1000 or 10000, so the lookups reach every key before repeating
        // one.
        i += 7;
    }
    d.clear();
}
BENCHMARK(BM_TreeFind)->Arg(1000)->Arg(10000);

void BM_TrackedAllocFree(benchmark::State& state) {
    constexpr uint32_t tag = make_tag("BNCH");
    for (auto _ : state) {
        void* p = mem_alloc_tagged(64, tag);
        benchmark::DoNotOptimize(mem_is_tagged(p, tag));
        mem_free_tagged(p, tag);
    }
}
BENCHMARK(BM_TrackedAllocFree);

void BM_DStringAppend(benchmark::State& state) {
    for (auto _ : state) {
        // A new string per iteration keeps the growth to 15,000 characters in the timing.
        dstring s;
        for (int i = 0; i < 1000; i++)
            s.append_cstr("<WINDOW x=\"1\"/>");
        benchmark::DoNotOptimize(s.length);
    }
}
BENCHMARK(BM_DStringAppend);

}  // namespace

BENCHMARK_MAIN();
