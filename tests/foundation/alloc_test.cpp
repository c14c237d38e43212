#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/alloc.h"

namespace {

constexpr uint32_t kWnd = make_tag("_WND");
constexpr uint32_t kCur = make_tag("_CUR");

TEST(Tracked, TagIsBigEndianFourCharacters) {
    EXPECT_EQ(make_tag("_WND"), 0x5F574E44u);
    EXPECT_EQ(make_tag("FILE"), 0x46494C45u);
}

TEST(Tracked, SizeZeroBlocksAreValidAndDistinct) {
    void* a = mem_alloc_tagged(0, kWnd);
    void* b = mem_alloc_tagged(0, kWnd);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(mem_is_tagged(a, kWnd));
    EXPECT_EQ(mem_tagged_size(a, kWnd), 0);
    mem_free_tagged(a, kWnd);
    mem_free_tagged(b, kWnd);
}

// Which pointers are accepted as a live "_WND" block.
TEST(Tracked, OnlyLiveBlocksOfTheKindAreAccepted) {
    auto* live = static_cast<char*>(mem_alloc_tagged(64, kWnd));
    auto* freed = static_cast<char*>(mem_alloc_tagged(64, kWnd));
    auto* other = static_cast<char*>(mem_alloc_tagged(64, kCur));
    mem_free_tagged(freed, kWnd);
    char stack[64];
    std::vector<char> heap(128);

    struct Case {
        const char* what;
        const void* p;
        bool accepted;
    } cases[] = {
        {"live block", live, true},
        {"null", nullptr, false},
        {"interior pointer", live + 32, false},
        {"one past the header", live + 1, false},
        {"freed block", freed, false},
        {"block of another kind", other, false},
        {"stack memory", stack + 32, false},
        {"foreign heap memory", heap.data() + 64, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mem_is_tagged(c.p, kWnd), c.accepted) << c.what;
        EXPECT_EQ(mem_tagged_size(c.p, kWnd), c.accepted ? 64 : 0) << c.what;
    }
    // Frees of anything but the live block of the right kind are ignored
    // (ASan would report a bad free or a read of freed memory).
    size_t before = mem_tracked_count();
    for (const Case& c : cases)
        if (!c.accepted)
            mem_free_tagged(const_cast<void*>(c.p), kWnd);
    mem_free_tagged(live, 0);  // wrong tag
    EXPECT_EQ(mem_tracked_count(), before);
    EXPECT_TRUE(mem_is_tagged(live, kWnd));

    mem_free_tagged(live, kWnd);
    EXPECT_FALSE(mem_is_tagged(live, kWnd));
    mem_free_tagged(live, kWnd);  // second free ignored
    EXPECT_EQ(mem_tracked_count(), before - 1);
    mem_free_tagged(other, kCur);
}

// A freed address the heap hands out again for another kind: the old handle
// is refused for its old kind and the new block answers for its own. And
// thousands of blocks freed in a scattered order (the registry grows and
// closes the gaps freed ones leave): every survivor is still found with its
// size, every freed one refused.
TEST(Tracked, StaleHandlesAreRefusedAfterReuseAndAmongMany) {
    void* old = mem_alloc_tagged(48, kWnd);
    mem_free_tagged(old, kWnd);
    void* reused = nullptr;
    std::vector<void*> tries;
    for (int i = 0; i < 64 && !reused; i++) {
        void* b = mem_alloc_tagged(48, kCur);
        (b == old ? reused : tries.emplace_back()) = b;
    }
    if (reused) {
        EXPECT_FALSE(mem_is_tagged(old, kWnd));
        EXPECT_EQ(mem_tagged_size(old, kWnd), 0);
        mem_free_tagged(old, kWnd);  // a stale free of the old kind is ignored
        EXPECT_TRUE(mem_is_tagged(reused, kCur));
        mem_free_tagged(reused, kCur);
    }
    for (void* b : tries)
        mem_free_tagged(b, kCur);

    size_t count0 = mem_tracked_count();
    constexpr int kBlocks = 20000;
    std::vector<void*> blocks(kBlocks);
    for (int i = 0; i < kBlocks; i++)
        blocks[size_t(i)] = mem_alloc_tagged(size_t(i % 61), i % 2 ? kWnd : kCur);
    std::vector<bool> freed(kBlocks);
    for (int i = 0; i < kBlocks; i++)
        if ((i * 7919) % 3 == 0) {
            mem_free_tagged(blocks[size_t(i)], i % 2 ? kWnd : kCur);
            freed[size_t(i)] = true;
        }
    int wrong = 0;
    for (int i = 0; i < kBlocks; i++) {
        uint32_t tag = i % 2 ? kWnd : kCur;
        uint32_t other = i % 2 ? kCur : kWnd;
        bool live = !freed[size_t(i)];
        // A freed address may be live again only through a later allocation
        // of the loop, which none of these makes.
        wrong += mem_is_tagged(blocks[size_t(i)], tag) != live;
        wrong += mem_tagged_size(blocks[size_t(i)], tag) != (live ? i % 61 : 0);
        wrong += mem_is_tagged(blocks[size_t(i)], other);
    }
    EXPECT_EQ(wrong, 0);
    for (int i = 0; i < kBlocks; i++)
        if (!freed[size_t(i)])
            mem_free_tagged(blocks[size_t(i)], i % 2 ? kWnd : kCur);
    EXPECT_EQ(mem_tracked_count(), count0);
}

// A block just found live (and so remembered by the check) is refused once
// freed, also when its address comes back at once as a block of another kind
// or of the same kind and size.
TEST(Tracked, ABlockCheckedJustBeforeItsFreeIsRefusedAfterIt) {
    for (uint32_t again : {kCur, kWnd}) {
        SCOPED_TRACE(again == kCur ? "reused as another kind" : "reused as the same kind");
        void* b = mem_alloc_tagged(40, kWnd);
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(mem_is_tagged(b, kWnd));
        mem_free_tagged(b, kWnd);
        EXPECT_FALSE(mem_is_tagged(b, kWnd));
        std::vector<void*> tries;
        void* reused = nullptr;
        for (int i = 0; i < 64 && !reused; i++) {
            void* c = mem_alloc_tagged(40, again);
            (c == b ? reused : tries.emplace_back()) = c;
        }
        if (reused) {
            EXPECT_EQ(mem_is_tagged(reused, kWnd), again == kWnd);
            EXPECT_TRUE(mem_is_tagged(reused, again));
            mem_free_tagged(reused, again);
            EXPECT_FALSE(mem_is_tagged(reused, again));
        }
        for (void* c : tries)
            mem_free_tagged(c, again);
    }
}

// The heap hands out neighbouring addresses one after another, and a project's
// teardown frees them in address order or against it. Each free must leave
// every neighbour found with its own tag and size, and a pointer just beside a
// live block refused, whichever way the blocks go.
TEST(Tracked, NeighbouringBlocksFreedInAddressOrderAndAgainstIt) {
    size_t count0 = mem_tracked_count();
    struct Block {
        char* p;
        uint32_t tag;
        int32_t size;
        bool live;
    };
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        std::vector<Block> blocks;
        for (int i = 0; i < 6000; i++) {
            int32_t size = 1 + (i * 37) % 200;
            uint32_t tag = i % 3 ? kWnd : kCur;
            blocks.push_back({static_cast<char*>(mem_alloc_tagged(size_t(size), tag)), tag, size, true});
            ASSERT_NE(blocks.back().p, nullptr);
        }
        std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.p < b.p; });
        if (!ascending)
            std::reverse(blocks.begin(), blocks.end());
        int wrong = 0;
        auto check = [&](const Block& b) {
            wrong += mem_is_tagged(b.p, b.tag) != b.live;
            wrong += mem_tagged_size(b.p, b.tag) != (b.live ? b.size : 0);
            wrong += mem_is_tagged(b.p, b.tag == kWnd ? kCur : kWnd);
            wrong += mem_is_tagged(b.p + 16, b.tag) || mem_is_tagged(b.p - 16, b.tag);
        };
        // Every other block first, then the rest: the first pass leaves holes
        // between live neighbours, the second empties the stretch.
        for (size_t start : {size_t(0), size_t(1)})
            for (size_t i = start; i < blocks.size(); i += 2) {
                mem_free_tagged(blocks[i].p, blocks[i].tag);
                blocks[i].live = false;
                for (size_t j = i > 8 ? i - 8 : 0; j < std::min(blocks.size(), i + 9); j++)
                    check(blocks[j]);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(mem_tracked_count(), count0);
    }
}

// The free an account of held bytes uses: it gives back what it freed, and
// frees nothing it could not give back.
TEST(Tracked, FreeGivingTheSizeFreesOnlyALiveBlockOfTheKind) {
    size_t count0 = mem_tracked_count();
    void* live = mem_alloc_tagged(72, kWnd);
    void* empty = mem_alloc_tagged(0, kWnd);
    void* freed = mem_alloc_tagged(72, kWnd);
    mem_free_tagged(freed, kWnd);
    char stack[16];
    struct Case {
        const char* what;
        void* p;
        uint32_t tag;
        bool stays_live;
    } refused[] = {
        {"null", nullptr, kWnd, false},
        {"another kind", live, kCur, true},
        {"interior pointer", static_cast<char*>(live) + 16, kWnd, false},
        {"freed block", freed, kWnd, false},
        {"stack memory", stack, kWnd, false},
        {"block of size 0", empty, kWnd, true},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(mem_free_tagged_sized(c.p, c.tag), 0) << c.what;
        if (c.stays_live) {
            EXPECT_TRUE(mem_is_tagged(c.p, kWnd)) << c.what;
        }
    }
    EXPECT_EQ(mem_tracked_count(), count0 + 2);
    EXPECT_EQ(mem_free_tagged_sized(live, kWnd), 72);
    EXPECT_FALSE(mem_is_tagged(live, kWnd));
    EXPECT_EQ(mem_free_tagged_sized(live, kWnd), 0);  // a second free gives nothing
    mem_free_tagged(empty, kWnd);
    EXPECT_EQ(mem_tracked_count(), count0);
}

TEST(Tracked, CountReturnsToTheStart) {
    size_t count0 = mem_tracked_count();
    std::vector<void*> blocks;
    for (size_t i = 0; i < 50; i++)
        blocks.push_back(i % 2 ? mem_alloc_untagged(i * 3) : mem_alloc_tagged(i * 3, kCur));
    EXPECT_EQ(mem_tracked_count(), count0 + 50);
    for (size_t i = 0; i < blocks.size(); i++)
        i % 2 ? mem_free_untagged(blocks[i]) : mem_free_tagged(blocks[i], kCur);
    EXPECT_EQ(mem_tracked_count(), count0);
}

TEST(Tracked, AlignmentAndSizeLimit) {
    void* b = mem_alloc_tagged(24, kWnd);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(std::max_align_t), 0u);
    mem_free_tagged(b, kWnd);
    EXPECT_EQ(mem_alloc_tagged(size_t(1) << 40, kWnd), nullptr);
}

// mem_new constructs in a tracked block of the kind; mem_delete destroys it.
struct Counted {
    int* alive;
    int value;
    Counted(int* a, int v) : alive(a), value(v) { ++*alive; }
    ~Counted() { --*alive; }
};

TEST(Tracked, NewAndDelete) {
    int alive = 0;
    size_t count0 = mem_tracked_count();
    Counted* c = mem_new<Counted>(kWnd, &alive, 7);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->value, 7);
    EXPECT_EQ(alive, 1);
    EXPECT_TRUE(mem_is_tagged(c, kWnd));
    EXPECT_EQ(mem_tagged_size(c, kWnd), int32_t(sizeof(Counted)));
    mem_delete(c, kWnd);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(mem_tracked_count(), count0);
    mem_delete(static_cast<Counted*>(nullptr), kWnd);

    Counted* u = mem_new<Counted>(0, &alive, 1);  // untagged
    EXPECT_TRUE(mem_is_tagged(u, 0));
    mem_delete(u, 0);
    EXPECT_EQ(alive, 0);
}

TEST(PlainMemory, MoveCompareFill) {
    char buf[16];
    std::memcpy(buf, "0123456789abcdef", 16);
    EXPECT_EQ(mem_move(buf + 2, buf, 8), buf + 2);  // overlapping, forward
    EXPECT_EQ(std::memcmp(buf, "0101234567abcdef", 16), 0);
    mem_move(buf, buf + 4, 8);  // overlapping, backward
    EXPECT_EQ(std::memcmp(buf, "234567ab67abcdef", 16), 0);
    EXPECT_EQ(mem_move(buf, buf, 4), nullptr);
    EXPECT_EQ(mem_move(buf, nullptr, 4), nullptr);
    EXPECT_EQ(mem_move(buf, buf + 1, 0), nullptr);

    struct {
        const char* a;
        const char* b;
        size_t n;
        int want;
    } cmps[] = {
        {"abcdefgh1", "abcdefgh2", 9, -1},
        {"abcdefgh\x90", "abcdefgh\x10", 9, 1},
        {"same", "same", 4, 0},
        {"x", "y", 0, 0},
        {nullptr, "y", 1, 0},
    };
    for (auto& c : cmps)
        EXPECT_EQ(mem_compare(c.a, c.b, c.n), c.want) << (c.a ? c.a : "null");

    char fill[37];
    std::memset(fill, 0, sizeof fill);
    EXPECT_EQ(mem_fill(fill + 1, 0x1AB, 0), 0xABABABABu);
    EXPECT_EQ(fill[1], 0);
    EXPECT_EQ(mem_fill(nullptr, 7, 10), 0x07070707u);
    mem_fill(fill + 1, 0x5A, 35);
    EXPECT_EQ(fill[0], 0);
    EXPECT_EQ(fill[35], 0x5A);
    EXPECT_EQ(fill[36], 0);

    mem_free(nullptr);
    mem_free_thunk(nullptr, 10);
    mem_free_thunk(mem_alloc(10), 99);
}

}  // namespace
