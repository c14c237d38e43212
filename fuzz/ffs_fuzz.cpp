// FFS images: a flash medium's contents are whatever was last written to it,
// by this program or by a device. Each input becomes the start of every block
// of a RAM medium that behaves like NOR flash (the rest of each block erased),
// which is mounted, walked (every directory listed, every file read), written
// to, remounted and walked again.
//
// Layout of an input: bytes [i * 1024, (i + 1) * 1024) are the first 1024
// bytes of block i. KORVO_FUZZ_FFS_SEED=<file> in the environment writes such
// a seed from a freshly formatted medium with a few files and exits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/storage/ffs.h"
#include "foundation/storage/media.h"
#include "foundation/string.h"
#include "setup_check.h"

namespace {

constexpr uint32_t kBlock = 0x10000;
constexpr uint32_t kBlocks = 8;
constexpr uint32_t kSlice = 1024;
constexpr char kName[] = "FUZZ";

std::vector<uint8_t> g_image(size_t(kBlock) * kBlocks, 0xFF);
StorageMedia* g_medium = nullptr;

bool in_range(uint32_t offset, uint32_t length) { return uint64_t(offset) + length <= g_image.size(); }
bool medium_read(StorageMedia*, void* dst, uint32_t offset, uint32_t length) {
    if (!in_range(offset, length))
        return false;
    std::memcpy(dst, g_image.data() + offset, length);
    return true;
}
bool medium_write(StorageMedia*, const void* src, uint32_t offset, uint32_t length) {
    if (!in_range(offset, length))
        return false;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    for (uint32_t i = 0; i < length; ++i)
        g_image[offset + i] &= s[i];  // programming only clears bits
    return true;
}
bool medium_erase(StorageMedia*, uint32_t offset, uint32_t length) {
    if (!in_range(offset, length))
        return false;
    std::memset(g_image.data() + offset, 0xFF, length);
    return true;
}

void walk(const std::string& dir, int depth, int* budget) {
    VfsDir* d = vfs_opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::pair<std::string, uint8_t>> entries;
    while (vfs_readdir(d) && --*budget > 0)
        entries.emplace_back(d->name ? d->name : "", d->attributes);
    vfs_closedir(d);
    for (const auto& [name, attributes] : entries) {
        if (name.empty() || name == "." || name == "..")
            continue;
        const std::string path = dir == "/" ? "/" + name : dir + "/" + name;
        if (attributes & kFfsAttrDirectory) {
            if (depth < 8)
                walk(path, depth + 1, budget);
        } else if (VfsFile* f = vfs_open(path.c_str(), "r")) {
            char buffer[4096];
            for (int i = 0; i < 32 && vfs_read(buffer, 1, sizeof buffer, f) > 0; ++i) {}
            vfs_seek(f, -3, 2);
            vfs_read(buffer, 1, 16, f);
            vfs_close(f);
        }
    }
}

void walk_all() {
    int budget = 512;
    walk("/", 0, &budget);
    dstring medium, fs;
    uint32_t total = 0, free_bytes = 0;
    vfs_volume_info("/", &medium, &fs, &total, &free_bytes);
}

void write_some() {
    static const char text[] = "written over whatever the image held";
    if (VfsFile* f = vfs_open("/fuzz.txt", "w")) {
        vfs_write(text, 1, sizeof text, f);
        vfs_close(f);
    }
    vfs_mkdir("/made");
    vfs_rename("/fuzz.txt", "/made/moved.txt");
    vfs_remove("/made/moved.txt");
    vfs_rmdir("/made");
    vfs_poll_all();
}

void write_seed(const char* path) {
    if (!storage_media_format(kName, "seed", "FFS") || !storage_media_mount(kName))
        std::exit(1);
    vfs_mkdir("/dir");
    const char* files[][2] = {{"/a.txt", "first file"}, {"/dir/b.bin", "\x01\x02\x03"}, {"/dir/c", "c"}};
    for (auto& [name, text] : files) {
        VfsFile* f = vfs_open(name, "w");
        if (!f)
            std::exit(1);
        vfs_write(text, 1, int32_t(std::strlen(text)), f);
        vfs_close(f);
    }
    storage_media_unmount(kName);
    FILE* out = std::fopen(path, "wb");
    if (!out)
        std::exit(1);
    for (uint32_t b = 0; b < kBlocks; ++b)
        std::fwrite(g_image.data() + size_t(b) * kBlock, 1, kSlice, out);
    std::fclose(out);
    std::exit(0);
}

// A medium formatted here must mount and give back a file written to it:
// otherwise every input would fail to mount alike.
void check_setup() {
    fuzz::require(storage_media_format(kName, "check", "FFS") && storage_media_mount(kName), "ffs",
                  "a fresh medium does not format and mount");
    VfsFile* f = vfs_open("/check.txt", "w");
    fuzz::require(f != nullptr, "ffs", "no file can be made on a fresh medium");
    vfs_write("abc", 1, 3, f);
    vfs_close(f);
    storage_media_unmount(kName);
    fuzz::require(storage_media_mount(kName), "ffs", "the formatted medium does not mount again");
    char buffer[8] = {};
    VfsFile* r = vfs_open("/check.txt", "r");
    fuzz::require(r && vfs_read(buffer, 1, sizeof buffer, r) == 3 && std::memcmp(buffer, "abc", 3) == 0, "ffs",
                  "the file written does not read back");
    vfs_close(r);
    storage_media_unmount(kName);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ffs_register();
    StorageMediaDesc d;
    d.name = kName;
    d.size = int32_t(g_image.size());
    d.access_unit = 2;
    d.erase_unit = int32_t(kBlock);
    d.read = medium_read;
    d.write = medium_write;
    d.erase = medium_erase;
    g_medium = storage_media_create(&d);
    if (!g_medium)
        std::abort();
    if (const char* seed = std::getenv("KORVO_FUZZ_FFS_SEED"))
        write_seed(seed);
    check_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::fill(g_image.begin(), g_image.end(), 0xFF);
    for (size_t i = 0; i < size && i < size_t(kSlice) * kBlocks; ++i)
        g_image[(i / kSlice) * kBlock + i % kSlice] = data[i];
    g_medium->cached_unit = -1;  // the medium's contents changed behind the stack
    if (!storage_media_mount(kName))
        return 0;
    walk_all();
    write_some();
    walk_all();
    storage_media_unmount(kName);
    if (storage_media_mount(kName)) {
        walk_all();
        storage_media_unmount(kName);
    }
    return 0;
}
