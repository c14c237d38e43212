#pragma once
// An emulated NOR flash chip held in memory: an 8 MB image whose upper 6 MB
// form the storage medium "FLASH". It keeps the rules a flash file system must
// respect (erase by 64 KB sector to all ones, programming only clears bits,
// 16-bit access) and its timing (a busy period after each erase and program,
// waited for on the replaceable clock of foundation/os/threads.h).
//
// Single-threaded use; the image is allocated on first use.

#include <cstddef>
#include <cstdint>

struct StorageMedia;

inline constexpr uint32_t kFlashImageSize = 0x800000;
inline constexpr uint32_t kFlashSectorSize = 0x10000;
inline constexpr uint32_t kFlashMediumOffset = 0x200000;  // medium offset 0 in the image
inline constexpr uint32_t kFlashMediumSize = 0x600000;

// Creates and registers the medium "FLASH" (the image is not allocated yet).
void flash_media_create();
// Destroys the medium and frees the image, when the image was ever asked for.
void flash_media_destroy();
// The medium made by flash_media_create, or null.
StorageMedia* flash_medium();

// Allocates the image filled with 0xFF; false (reported through the
// allocation-failure hook) when there is no memory. Tried once per run of the
// medium: after a failure every callback keeps failing.
bool flash_image_alloc();

// Medium callbacks (offsets relative to the medium).
bool flash_read(StorageMedia* medium, void* dst, uint32_t offset, uint32_t length);
bool flash_program(StorageMedia* medium, const void* src, uint32_t offset, uint32_t length);
bool flash_erase(StorageMedia* medium, uint32_t offset, uint32_t length);
bool flash_ready(StorageMedia* medium);

uint8_t* flash_image();
uint32_t flash_sector_size();
uint32_t flash_image_size();

// Whole-image routines (offsets into the 8 MB image).
bool flash_read_image(uint32_t offset, void* dst, uint32_t length);
bool flash_program_image(uint32_t offset, const void* src, uint32_t length);
bool flash_erase_range(uint32_t offset, uint32_t length);

// Reports a failed image allocation (text, title). The platform installs a
// message box; the default prints a diagnostic line. Null restores the
// default. Returns the previous hook.
typedef void (*flash_alloc_fail_fn)(const char* text, const char* title);
flash_alloc_fail_fn flash_set_alloc_fail_hook(flash_alloc_fail_fn hook);

// Test seam: the allocator of the image (null restores the heap). A block it
// returns is freed with mem_free.
typedef void* (*flash_image_allocator_fn)(size_t size);
void flash_set_image_allocator(flash_image_allocator_fn allocator);
