#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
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

// Small blocks made until the heap grows; its end then, or null when it did
// not grow.
const char* grow_heap(std::vector<char*>& blocks, size_t size) {
    void* end = sbrk(0);
    for (int i = 0; i < 200000 && sbrk(0) == end; i++)
        blocks.push_back(static_cast<char*>(std::malloc(size)));
    return sbrk(0) == end ? nullptr : static_cast<char*>(sbrk(0));
}

// Blocks made until one lies past `grown_end`: that one, or null.
char* first_block_past(std::vector<char*>& blocks, size_t size, const char* grown_end) {
    while (blocks.size() < 4000) {
        blocks.push_back(static_cast<char*>(std::malloc(size)));
        if (blocks.back() >= grown_end)
            return blocks.back();
    }
    return nullptr;
}

void free_all(const std::vector<char*>& blocks) {
    for (char* b : blocks)
        std::free(b);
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
    const char* grown_end = grow_heap(before, kSmall);
    ASSERT_NE(grown_end, nullptr) << "the heap did not grow";
    fill(before, kSmall, 1);

    EXPECT_TRUE(mem_heap_step(size_t(4) << 20));
    EXPECT_FALSE(mem_heap_step(size_t(4) << 20));

    // Blocks made now come from what the heap holds free first, then from
    // the stretch: the first one past the heap's end as it was lies in it.
    // (Larger than the blocks the allocator keeps per size for reuse.)
    constexpr size_t kBlock = 48 * 1024;
    std::vector<char*> after;
    const char* fresh = first_block_past(after, kBlock, grown_end);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(advised_for_huge_pages(fresh));
    fill(after, kBlock, 7);

    EXPECT_EQ(damaged(before, kSmall, 1), 0);
    EXPECT_EQ(damaged(after, kBlock, 7), 0);
    free_all(before);
    free_all(after);
}

// Whether the kernel remaps written memory as a huge page on request (6.1
// on, with huge pages to spare): tried on a mapping of the test's own.
bool kernel_collapses_on_request() {
    constexpr size_t kHuge = size_t(2) << 20;
    void* mapped = mmap(nullptr, 2 * kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    auto* page = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(mapped) + kHuge - 1) & ~(kHuge - 1));
    page[0] = 1;
    bool collapsed = madvise(page, kHuge, 25 /* MADV_COLLAPSE */) == 0 && mapping_facts(page).huge_kb > 0;
    munmap(mapped, 2 * kHuge);
    return collapsed;
}

// The heap grows past one stretch before the next can be taken, so the
// 2 MB before the next one were mapped a small page at a time as the blocks
// made there were written. Taking the next stretch remaps them as one huge
// page, and the blocks there keep what they hold.
TEST(HeapSteps, TheMemoryBeforeALaterStretchBecomesAHugePage) {
    if (!mem_heap_steps_supported())
        GTEST_SKIP() << "this build's heap is not grown in steps (a sanitizer, or not glibc)";
    if (!huge_pages_available() || !kernel_collapses_on_request())
        GTEST_SKIP() << "the kernel does not remap memory as huge pages on request";

    constexpr size_t kSmall = 1000;
    std::vector<char*> first;
    ASSERT_NE(grow_heap(first, kSmall), nullptr) << "the heap did not grow";
    mem_heap_step(size_t(4) << 20);
    // Through that stretch and on, till the heap grows again.
    std::vector<char*> through;
    const char* grown_end = grow_heap(through, kSmall);
    ASSERT_NE(grown_end, nullptr) << "the heap did not grow";
    fill(through, kSmall, 5);
    ASSERT_TRUE(mem_heap_step(size_t(4) << 20));

    constexpr size_t kBlock = 48 * 1024;
    std::vector<char*> after;
    const char* fresh = first_block_past(after, kBlock, grown_end);
    ASSERT_NE(fresh, nullptr);
    const MappingFacts stretch = mapping_facts(fresh);
    ASSERT_TRUE(stretch.advised);
    const MappingFacts before = mapping_facts(reinterpret_cast<const char*>(stretch.start) - 1);
    EXPECT_FALSE(before.advised);
    EXPECT_GE(before.huge_kb, 2048);
    EXPECT_EQ(damaged(through, kSmall, 5), 0);
    free_all(first);
    free_all(through);
    free_all(after);
}

// A large block's whole 2 MB pages are advised for huge pages, the part
// before its first 2 MB boundary is not; what is written to the block then
// reads back whole. (The block is a mapping of its own, off a 2 MB boundary:
// in the heap it could lie where an earlier test's stretch was advised.)
TEST(HeapSteps, ALargeBlockIsAdvisedInItsWholeHugePages) {
    if (!mem_heap_steps_supported())
        GTEST_SKIP() << "this build advises nothing (a sanitizer, or not glibc)";
    if (!huge_pages_available())
        GTEST_SKIP() << "the kernel has no huge pages";
    constexpr size_t kHuge = size_t(2) << 20, kSize = size_t(7) << 20;
    void* mapped = mmap(nullptr, kSize + 2 * kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(mapped) + kHuge - 1) & ~(kHuge - 1);
    std::vector<char*> block = {reinterpret_cast<char*>(aligned + 4096 * 3)};
    const uintptr_t at = reinterpret_cast<uintptr_t>(block[0]);
    char* first_whole = reinterpret_cast<char*>((at + kHuge - 1) & ~(kHuge - 1));
    mem_advise_huge(block[0], kSize);
    EXPECT_TRUE(advised_for_huge_pages(first_whole));
    EXPECT_TRUE(advised_for_huge_pages(first_whole + kHuge));
    EXPECT_FALSE(advised_for_huge_pages(first_whole - 1));
    fill(block, kSize, 3);
    EXPECT_EQ(damaged(block, kSize, 3), 0);
    munmap(mapped, kSize + 2 * kHuge);
}

// The pages of [from, to) that are not mapped (mincore: not resident).
size_t absent_pages(const void* from, const void* to) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto lo = reinterpret_cast<uintptr_t>(from) & ~(page - 1);
    auto hi = reinterpret_cast<uintptr_t>(to);
    std::vector<unsigned char> in((hi - lo + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(lo), hi - lo, in.data()) != 0)
        return in.size();
    size_t absent = 0;
    for (unsigned char c : in)
        absent += !(c & 1);
    return absent;
}

// Without huge pages, a block made in a stretch has its pages mapped when it
// is made ready (and the next 256 KB after it, for the blocks that follow),
// not one fault at a time as they are written; what it and the blocks before
// it hold is unchanged.
TEST(HeapSteps, AReadyBlockHasItsPagesAndTheNextOnesMapped) {
    if (!mem_heap_steps_supported())
        GTEST_SKIP() << "this build's heap is not grown in steps (a sanitizer, or not glibc)";
    // Small pages only, so that nothing but the call maps the pages; given
    // back at the end for the tests after this one.
    ASSERT_EQ(prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0), 0);
    struct Restore {
        ~Restore() { prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0); }
    } restore;

    constexpr size_t kSmall = 1000;
    std::vector<char*> before;
    const char* grown_end = grow_heap(before, kSmall);
    ASSERT_NE(grown_end, nullptr) << "the heap did not grow";
    fill(before, kSmall, 3);
    ASSERT_TRUE(mem_heap_step(size_t(4) << 20));

    // The first block in the stretch, not written past its header.
    constexpr size_t kBlock = 96 * 1024;
    std::vector<char*> after;
    char* fresh = first_block_past(after, kBlock, grown_end);
    ASSERT_NE(fresh, nullptr);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    EXPECT_GT(absent_pages(fresh + page, fresh + kBlock), 0u) << "the block's pages were mapped before the call";
    mem_heap_ready(fresh, kBlock);
    EXPECT_EQ(absent_pages(fresh, fresh + kBlock + (size_t(256) << 10)), 0u);

    // A block below what is mapped asks nothing; the contents stay.
    mem_heap_ready(before.back(), kSmall);
    fill(after, kBlock, 9);
    mem_heap_ready(after.back(), kBlock);
    EXPECT_EQ(damaged(before, kSmall, 3), 0);
    EXPECT_EQ(damaged(after, kBlock, 9), 0);
    free_all(before);
    free_all(after);
}

}  // namespace
