#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/heap_steps.h"
#include "support/huge_pages.h"

namespace {

void fill(std::vector<char*>& blocks, size_t size, int seed) {
    for (size_t i = 0; i < blocks.size(); i++)
        std::memset(blocks[i], int((seed + i) & 0xFF), size);
}

int damaged(const std::vector<char*>& blocks, size_t size, int seed) {
    int bad = 0;
    for (size_t i = 0; i < blocks.size(); i++)
        for (size_t j = 0; j < size; j++)
            bad += blocks[i][j] != char((seed + i) & 0xFF);
    return bad;
}

// The heap grown by small blocks; a step makes its next stretch one region
// advised for huge pages, and the blocks made after it lie there. The blocks
// made before keep their contents, and a second call without growth in
// between makes nothing.
TEST(HeapSteps, BlocksMadeAfterAStepLieInAdvisedMemory) {
    if (!mem_heap_steps_supported())
        GTEST_SKIP() << "this build's heap is not grown in steps (a sanitizer, or not glibc)";
    if (!huge_pages_available())
        GTEST_SKIP() << "the kernel has no huge pages for the heap";

    constexpr size_t kSmall = 1000;
    std::vector<char*> before;
    void* end = sbrk(0);
    for (int i = 0; i < 200000 && sbrk(0) == end; i++)
        before.push_back(static_cast<char*>(std::malloc(kSmall)));
    ASSERT_NE(sbrk(0), end) << "the heap did not grow";
    fill(before, kSmall, 1);

    const char* grown_end = static_cast<char*>(sbrk(0));
    EXPECT_TRUE(mem_heap_step(size_t(4) << 20));
    EXPECT_FALSE(mem_heap_step(size_t(4) << 20));

    // Blocks made now come from what the heap holds free first, then from
    // the stretch: the first one past the heap's end as it was lies in it.
    // (Larger than the blocks the allocator keeps per size for reuse.)
    constexpr size_t kBlock = 48 * 1024;
    std::vector<char*> after;
    const char* fresh = nullptr;
    while (!fresh && after.size() < 4000) {
        after.push_back(static_cast<char*>(std::malloc(kBlock)));
        if (after.back() >= grown_end)
            fresh = after.back();
    }
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(advised_for_huge_pages(fresh));
    fill(after, kBlock, 7);

    EXPECT_EQ(damaged(before, kSmall, 1), 0);
    EXPECT_EQ(damaged(after, kBlock, 7), 0);
    for (char* b : before)
        std::free(b);
    for (char* b : after)
        std::free(b);
}

}  // namespace
