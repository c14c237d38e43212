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

// Threads only checking handles while one thread frees and makes blocks:
// the blocks nobody frees are accepted by every check, a freed one refused
// by every check after its free (the freeing thread publishes it).
TEST(TrackedThreads, ChecksFromManyThreadsSeeFreesAndNeverLoseLiveBlocks) {
    constexpr uint32_t tag = make_tag("_CHK");
    constexpr int kKept = 256, kReaders = 4, kRounds = 3000;
    std::vector<void*> kept;
    for (int i = 0; i < kKept; i++)
        kept.push_back(mem_alloc_tagged(size_t(i), tag));
    std::vector<void*> doomed;
    for (int i = 0; i < kRounds; i++)
        doomed.push_back(mem_alloc_tagged(size_t(i % 200), tag));
    std::atomic<void*> last_freed{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; r++)
        readers.emplace_back([&, r] {
            for (size_t i = 0; !stop.load(); i++) {
                size_t n = (i * 31 + size_t(r)) % kKept;
                void* k = kept[n];
                if (!mem_is_tagged(k, tag) || mem_tagged_size(k, tag) != int32_t(n))
                    wrong++;
                // Freed: refused from then on.
                if (void* f = last_freed.load(); f && mem_is_tagged(f, tag))
                    wrong++;
            }
        });
    // Every block of the checked kind exists before the readers start, so an
    // address freed here can come back only as a block of another kind.
    constexpr uint32_t churn_tag = make_tag("_CHN");
    for (int i = 0; i < kRounds; i++) {
        void* c = mem_alloc_tagged(size_t(i % 50), churn_tag);
        mem_free_tagged(doomed[size_t(i)], tag);
        last_freed.store(doomed[size_t(i)]);
        mem_free_tagged(c, churn_tag);
    }
    stop = true;
    for (auto& th : readers)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    for (void* k : kept)
        mem_free_tagged(k, tag);
}

// A thread that has just found a block live, or made one, must refuse it
// once another thread has freed it: what a thread remembers of its checks and
// of its blocks never outlives a free anywhere.
TEST(TrackedThreads, AFreeOnOneThreadEndsWhatAnotherFoundLive) {
    constexpr uint32_t tag = make_tag("_SEE");
    constexpr int kRounds = 2000;
    std::atomic<void*> block{nullptr};
    std::atomic<void*> made{nullptr};
    std::atomic<int> phase{0};  // 1: checker may look; 2: freed, checker must refuse
    std::atomic<int> wrong{0};
    std::thread checker([&] {
        for (int i = 0; i < kRounds; i++) {
            while (phase.load() != 1)
                std::this_thread::yield();
            void* b = block.load();
            if (!mem_is_tagged(b, tag) || !mem_is_tagged(b, tag))
                wrong++;
            void* own = mem_alloc_tagged(24, tag);
            if (!mem_is_tagged(own, tag))
                wrong++;
            made.store(own);
            phase.store(0);
            while (phase.load() != 2)
                std::this_thread::yield();
            if (mem_is_tagged(b, tag) || mem_is_tagged(own, tag))
                wrong++;
            phase.store(3);
        }
    });
    for (int i = 0; i < kRounds; i++) {
        block.store(mem_alloc_tagged(size_t(16 + i % 3), tag));
        phase.store(1);
        while (phase.load() != 0)
            std::this_thread::yield();
        mem_free_tagged(block.load(), tag);
        mem_free_tagged(made.load(), tag);
        phase.store(2);
        while (phase.load() != 3)
            std::this_thread::yield();
    }
    checker.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
