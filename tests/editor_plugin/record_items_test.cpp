// The PROJECT tree's record-to-item table against a plain map: runs of
// neighbouring slots are what removal must keep unbroken.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

#include "editor_plugin/record_items.h"

namespace {

// Fake addresses, 16-byte aligned like the records.
const void* record(uint32_t n) { return reinterpret_cast<const void*>(uintptr_t(0x10000) + uintptr_t(n) * 16); }
TreeItem* item(uint32_t n) { return reinterpret_cast<TreeItem*>(uintptr_t(0x900000) + uintptr_t(n) * 8); }

TEST(RecordItemsTest, AgreesWithAPlainMapThroughGrowthAndRemovals) {
    RecordItems table;
    std::unordered_map<const void*, TreeItem*> plain;
    std::mt19937 random(41);
    // Few distinct records over many steps: the table is crowded, grows,
    // and removals land inside long runs.
    for (int step = 0; step < 20000; step++) {
        uint32_t n = random() % (step < 10000 ? 300u : 3000u);
        switch (random() % 3) {
            case 0:
                table.set(record(n), item(step));
                plain[record(n)] = item(step);
                break;
            case 1:
                table.erase(record(n));
                plain.erase(record(n));
                break;
            default: break;
        }
        auto it = plain.find(record(n));
        ASSERT_EQ(table.find(record(n)), it == plain.end() ? nullptr : it->second) << "step " << step;
        ASSERT_EQ(table.size(), plain.size()) << "step " << step;
    }
    for (uint32_t n = 0; n < 3000; n++) {
        auto it = plain.find(record(n));
        ASSERT_EQ(table.find(record(n)), it == plain.end() ? nullptr : it->second) << n;
    }
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(record(1)), nullptr);
    table.erase(record(1));
    table.set(nullptr, item(1));
    EXPECT_EQ(table.size(), 0u);
    table.set(record(7), item(7));
    EXPECT_EQ(table.find(record(7)), item(7));
}

}  // namespace
