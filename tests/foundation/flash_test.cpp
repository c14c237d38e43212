// The emulated NOR flash medium: AND programming, sector erase, busy times on
// the replaceable clock, and the failed image allocation.

#include "foundation/storage/flash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/os/threads.h"
#include "foundation/storage/media.h"
#include "storage_clock.h"

namespace {

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        flash_media_create();
        medium_ = flash_medium();
        ASSERT_NE(medium_, nullptr);
    }
    void TearDown() override { flash_media_destroy(); }

    uint16_t image_word(uint32_t offset) {
        uint8_t b[2];
        EXPECT_TRUE(flash_read_image(offset, b, 2));
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    }

    // Every clock read moves on by 1 ms, so busy waits end without sleeping.
    SteppingClock clock_{1000};
    StorageMedia* medium_ = nullptr;
};

TEST_F(FlashTest, MediumDescribesTheUpperSixMegabytes) {
    EXPECT_EQ(storage_media_find("FLASH"), medium_);
    EXPECT_EQ(medium_->desc.size, 0x600000);
    EXPECT_EQ(medium_->desc.access_unit, 2);
    EXPECT_EQ(medium_->desc.erase_unit, 0x10000);
    EXPECT_EQ(flash_image(), nullptr);  // not allocated until first use

    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_TRUE(media_write_blocks(medium_, 6, data, 4));
    ASSERT_NE(flash_image(), nullptr);
    EXPECT_EQ(std::memcmp(flash_image() + 0x200006, data, 4), 0);
    EXPECT_EQ(flash_image()[0x200005], 0xFF);
    EXPECT_EQ(flash_image_size(), 0x800000u);
    EXPECT_EQ(flash_sector_size(), 0x10000u);
    EXPECT_FALSE(media_read_blocks(medium_, 0x600000 - 2, nullptr, 4));  // beyond the medium
}

TEST_F(FlashTest, ProgrammingOnlyClearsBitsAndEraseRestoresOnes) {
    const uint8_t first[2] = {0x00, 0xFF};   // 0xFF00
    const uint8_t second[2] = {0x0F, 0x0F};  // 0x0F0F
    ASSERT_TRUE(flash_program(medium_, first, 0x100, 2));
    ASSERT_TRUE(flash_program(medium_, second, 0x100, 2));
    EXPECT_EQ(image_word(0x200100), 0x0F00);

    // Odd offsets round down to the word; a lone byte programs nothing.
    ASSERT_TRUE(flash_program(medium_, first, 0x201, 1));
    EXPECT_EQ(image_word(0x200200), 0xFFFF);

    uint8_t out[4] = {9, 9, 9, 9};
    ASSERT_TRUE(flash_read(medium_, out, 0x100, 1));  // 1 byte: nothing copied
    EXPECT_EQ(out[0], 9);
    ASSERT_TRUE(flash_read(medium_, out, 0x101, 3));  // one word from 0x100
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x0F);
    EXPECT_EQ(out[2], 9);

    ASSERT_TRUE(flash_erase(medium_, 0, 0x10000));
    EXPECT_EQ(image_word(0x200100), 0xFFFF);

    ASSERT_TRUE(flash_program_image(0x10, second, 2));
    EXPECT_EQ(image_word(0x10), 0x0F0F);
    ASSERT_TRUE(flash_erase_range(0x11, 0x20));  // the length counts from the start of the sector
    EXPECT_EQ(image_word(0x10), 0xFFFF);
}

TEST_F(FlashTest, BusyTimesFollowTheClock) {
    const uint8_t zero[2] = {0, 0};
    clock_.set_step_us(0);
    ASSERT_TRUE(flash_erase(medium_, 0, 0x10000));  // blank: no busy time
    EXPECT_TRUE(flash_ready(medium_));

    clock_.set_step_us(1000);
    ASSERT_TRUE(flash_program(medium_, zero, 0, 2));
    clock_.set_step_us(0);
    uint32_t before = time_ms();
    ASSERT_TRUE(flash_erase(medium_, 0, 0x10000));
    EXPECT_EQ(time_ms(), before);  // the erase does not wait for itself
    EXPECT_FALSE(flash_ready(medium_));
    clock_.advance_ms(500);
    EXPECT_FALSE(flash_ready(medium_));  // at busy-until: still busy
    clock_.advance_ms(1);
    EXPECT_TRUE(flash_ready(medium_));

    // 50,000 bytes at 50,000 bytes per second: the call returns after 1000 ms.
    std::vector<uint8_t> block(50000, 0xA5);
    clock_.set_step_us(1000);
    before = time_ms();
    ASSERT_TRUE(flash_program(medium_, block.data(), 0x20000, 50000));
    const uint32_t took = time_ms() - before;
    EXPECT_GE(took, 1000u);
    EXPECT_LE(took, 1005u);
}

TEST_F(FlashTest, BusyWaitsSurviveTheClockWrap) {
    clock_.set_step_us(0);
    clock_.advance_ms(static_cast<int64_t>(0xFFFFFFFFu) - 100 - 1000);  // just below the 32-bit wrap
    const uint8_t zero[2] = {0, 0};
    clock_.set_step_us(1000);
    ASSERT_TRUE(flash_program(medium_, zero, 0, 2));
    clock_.set_step_us(0);
    ASSERT_TRUE(flash_erase(medium_, 0, 0x10000));
    EXPECT_FALSE(flash_ready(medium_));
    clock_.advance_ms(501);  // busy-until lies past the wrap
    EXPECT_TRUE(flash_ready(medium_));
}

TEST(FlashAlloc, FailureIsReportedOnceThroughTheHookAndCallbacksKeepFailing) {
    static std::vector<std::string> reports;
    reports.clear();
    flash_alloc_fail_fn old = flash_set_alloc_fail_hook(
        [](const char* text, const char* title) { reports.push_back(std::string(title) + "|" + text); });
    flash_set_image_allocator([](size_t) -> void* { return nullptr; });
    flash_media_create();
    StorageMedia* m = flash_medium();
    uint8_t b[2];
    EXPECT_FALSE(media_read_blocks(m, 0, b, 2));
    EXPECT_FALSE(media_write_blocks(m, 0, b, 2));
    EXPECT_FALSE(media_ready(m));
    EXPECT_FALSE(flash_read_image(0, b, 2));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "System Error|Not Enough Memory");

    // Destroying forgets the attempt; a new medium may try again.
    flash_media_destroy();
    flash_set_image_allocator(nullptr);
    flash_set_alloc_fail_hook(old);
    EXPECT_EQ(storage_media_find("FLASH"), nullptr);
    flash_media_create();
    EXPECT_TRUE(media_read_blocks(flash_medium(), 0, b, 2));
    EXPECT_EQ(b[0], 0xFF);
    flash_media_destroy();
}

}  // namespace
