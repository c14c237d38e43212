#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/alloc.h"

namespace {

// Several threads allocate, check and free tracked blocks (their own and
// blocks freed by others); the count ends where it started.
TEST(TrackedThreads, ConcurrentUseKeepsCountAndRegistryConsistent) {
    constexpr uint32_t tag = make_tag("_THR");
    constexpr int kThreads = 6, kRounds = 2000;
    size_t count0 = mem_tracked_count();
    std::atomic<void*> shared[kThreads] = {};
    std::atomic<int> wrong{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            std::vector<void*> mine;
            for (int i = 0; i < kRounds; i++) {
                void* b = mem_alloc_tagged(size_t(i % 97), tag);
                if (!mem_is_tagged(b, tag) || mem_tagged_size(b, tag) != i % 97)
                    wrong++;
                mine.push_back(b);
                // Probing another thread's recent (maybe freed) block must be safe.
                void* peer = shared[(t + 1) % kThreads].load();
                mem_is_tagged(peer, tag);
                if (i % 3 == 0) {
                    shared[t].store(mine.back());
                    mem_free_tagged(mine.back(), tag);
                    mine.pop_back();
                }
            }
            for (void* b : mine)
                mem_free_tagged(b, tag);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(mem_tracked_count(), count0);
    for (auto& s : shared)
        EXPECT_FALSE(mem_is_tagged(s.load(), tag));
}

}  // namespace
