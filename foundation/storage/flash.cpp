/*
 * Emulates the chip with one heap block and a single busy deadline. The medium callbacks get the
 * image through ensure_image, and read, program and erase then wait out the previous operation
 * before touching it. Read and program turn medium offsets into image positions with medium_span,
 * while the whole-image routines clip their offsets directly. Program waits for its own busy
 * period to end before returning, whereas erase leaves its last period pending for the next call
 * or for flash_ready to observe.
 */
#include "foundation/storage/flash.h"

#include <cstring>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "foundation/os/threads.h"
#include "foundation/storage/media.h"

namespace {

uint8_t* g_image = nullptr;
bool g_alloc_tried = false;
uint32_t g_busy_until = 0;
// Whether g_busy_until still lies ahead. Cleared once it has passed, so an
// old deadline never reads as "ahead" again when the 32-bit clock wraps.
bool g_busy = false;
StorageMedia* g_medium = nullptr;

void default_alloc_fail(const char* text, const char* title) { debug_print("%s: %s\n", title, text); }

flash_alloc_fail_fn g_alloc_fail = default_alloc_fail;
flash_image_allocator_fn g_allocator = nullptr;

// Programming speed of the chip: 50,000 bytes per second.
constexpr uint64_t kProgramBytesPerSecond = 50000;
constexpr uint32_t kEraseMs = 500;

// After one failed attempt this keeps answering false without calling the failure hook again,
// until flash_media_destroy clears g_alloc_tried.
bool ensure_image() { return g_image || (!g_alloc_tried && flash_image_alloc()); }

void set_busy(uint32_t ms) {
    g_busy_until = time_ms() + ms;
    g_busy = true;
}

// Waits until the clock has reached busy-until (32-bit wrapping compare).
void wait_not_busy() {
    while (g_busy) {
        // The signed difference orders the two times correctly across a clock wrap. At exactly 0
        // the wait ends but g_busy stays set, and a later call clears it once the clock has moved
        // on.
        const int32_t d = static_cast<int32_t>(time_ms() - g_busy_until);
        if (d > 0)
            g_busy = false;
        if (d >= 0)
            return;
    }
}

// Clips [offset, offset + length) to the image; false when it starts outside.
bool clip(uint32_t offset, uint32_t& length) {
    if (offset >= kFlashImageSize)
        return false;
    // Comparing with the remaining room avoids computing offset + length, which could overflow 32
    // bits.
    if (length > kFlashImageSize - offset)
        length = kFlashImageSize - offset;
    return true;
}

void program_words(uint32_t at, const uint8_t* src, uint32_t words) {
    // AND per 16-bit word: programming can only clear bits.
    for (uint32_t i = 0; i < words * 2; ++i)
        g_image[at + i] &= src[i];
}

// Medium offsets are checked against the medium by the storage layer; these
// checks keep a direct caller inside the image as well.
bool medium_span(uint32_t offset, uint32_t length, uint32_t& at, uint32_t& words) {
    // The sum is made in 64 bits so a huge offset cannot wrap back into the image. Offset 0x5FFFFE
    // with length 8 starts at 0x7FFFFE, is clipped to 2 bytes and yields one word.
    const uint64_t start = (static_cast<uint64_t>(offset) + kFlashMediumOffset) & ~uint64_t(1);
    if (start >= kFlashImageSize)
        return false;
    uint32_t bytes = length & ~1u;
    at = static_cast<uint32_t>(start);
    if (!clip(at, bytes))
        return false;
    words = bytes / 2;
    return true;
}

}  // namespace

flash_alloc_fail_fn flash_set_alloc_fail_hook(flash_alloc_fail_fn hook) {
    flash_alloc_fail_fn old = g_alloc_fail;
    g_alloc_fail = hook ? hook : default_alloc_fail;
    return old;
}

void flash_set_image_allocator(flash_image_allocator_fn allocator) { g_allocator = allocator; }

bool flash_image_alloc() {
    g_alloc_tried = true;
    if (g_image)
        return true;
    g_image = static_cast<uint8_t*>(g_allocator ? g_allocator(kFlashImageSize) : mem_alloc(kFlashImageSize));
    if (!g_image) {
        g_alloc_fail("Not Enough Memory", "System Error");
        return false;
    }
    // Programming only ANDs bits in, so the image has to start as all ones to accept data.
    std::memset(g_image, 0xFF, kFlashImageSize);
    return true;
}

void flash_media_create() {
    if (g_medium)
        return;
    StorageMediaDesc d;
    d.name = "FLASH";
    d.size = static_cast<int32_t>(kFlashMediumSize);
    d.access_unit = 2;
    d.erase_unit = static_cast<int32_t>(kFlashSectorSize);
    d.read = flash_read;
    d.write = flash_program;
    d.erase = flash_erase;
    d.ready = flash_ready;
    g_medium = storage_media_create(&d);
}

// The medium goes first because destroying it unmounts its volume, whose callbacks may still use
// the image. g_alloc_tried is tested afterwards, so an image allocated during that unmount is
// freed too.
void flash_media_destroy() {
    // The medium always goes, so a later create does not register a twin.
    storage_media_destroy(g_medium);
    g_medium = nullptr;
    if (g_alloc_tried) {
        mem_free(g_image);
        g_image = nullptr;
        g_alloc_tried = false;
        g_busy_until = 0;
        g_busy = false;
    }
}

StorageMedia* flash_medium() { return g_medium; }

bool flash_read(StorageMedia*, void* dst, uint32_t offset, uint32_t length) {
    if (!ensure_image())
        return false;
    wait_not_busy();
    // Less than one word is a successful read of nothing, decided before dst is looked at.
    if (length < 2)
        return true;
    uint32_t at, words;
    if (!dst || !medium_span(offset, length, at, words))
        return false;
    std::memcpy(dst, g_image + at, words * 2);
    return true;
}

bool flash_program(StorageMedia*, const void* src, uint32_t offset, uint32_t length) {
    if (!ensure_image())
        return false;
    wait_not_busy();
    uint32_t at, words;
    // A request shorter than a word has nothing to program and so counts as success even here.
    if (!src || !medium_span(offset, length, at, words))
        return length < 2;
    // 100 bytes give 100 * 1000 / 50000 = 2 ms; fewer than 50 bytes round down to 0.
    set_busy(static_cast<uint32_t>(static_cast<uint64_t>(length) * 1000 / kProgramBytesPerSecond));
    program_words(at, static_cast<const uint8_t*>(src), words);
    wait_not_busy();
    return true;
}

bool flash_erase(StorageMedia*, uint32_t offset, uint32_t length) {
    if (!ensure_image())
        return false;
    uint64_t at = (static_cast<uint64_t>(offset) + kFlashMediumOffset) & ~uint64_t(1);
    // The length rounds up to whole sectors: 0x10002 bytes are 0x8001 words and take two passes.
    // Each pass first waits for the previous one, so three used sectors block for two periods and
    // leave the third running.
    for (int64_t words = length / 2; words > 0 && at < kFlashImageSize; words -= kFlashSectorSize / 2) {
        wait_not_busy();
        uint32_t n = kFlashSectorSize;
        clip(static_cast<uint32_t>(at), n);
        uint8_t* p = g_image + at;
        bool blank = true;
        for (uint32_t i = 0; i < n && blank; ++i)
            blank = p[i] == 0xFF;
        // A blank sector costs no time.
        if (!blank) {
            std::memset(p, 0xFF, n);
            set_busy(kEraseMs);
        }
        at += kFlashSectorSize;
    }
    return true;
}

bool flash_ready(StorageMedia*) {
    if (!ensure_image())
        return false;
    if (!g_busy)
        return true;
    // Polls without waiting, and clears the flag once the deadline has passed.
    if (static_cast<int32_t>(time_ms() - g_busy_until) <= 0)
        return false;
    g_busy = false;
    return true;
}

uint8_t* flash_image() { return g_image; }
uint32_t flash_sector_size() { return kFlashSectorSize; }
uint32_t flash_image_size() { return kFlashImageSize; }

bool flash_read_image(uint32_t offset, void* dst, uint32_t length) {
    if (!ensure_image())
        return false;
    wait_not_busy();
    offset &= ~1u;
    length &= ~1u;
    if (!dst || !clip(offset, length))
        return false;
    std::memcpy(dst, g_image + offset, length);
    return true;
}

bool flash_program_image(uint32_t offset, const void* src, uint32_t length) {
    if (!ensure_image())
        return false;
    wait_not_busy();
    offset &= ~1u;
    length &= ~1u;
    if (!src || !clip(offset, length))
        return false;
    // Unlike flash_program, this starts no busy period of its own.
    program_words(offset, static_cast<const uint8_t*>(src), length / 2);
    return true;
}

bool flash_erase_range(uint32_t offset, uint32_t length) {
    if (!ensure_image())
        return false;
    wait_not_busy();
    if (offset >= kFlashImageSize)
        return false;
    offset &= ~(kFlashSectorSize - 1);
    clip(offset, length);
    std::memset(g_image + offset, 0xFF, length);
    // One period covers the entire range, and it is charged even if the range was already blank.
    set_busy(kEraseMs);
    return true;
}
