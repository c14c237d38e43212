// The storage layer: media, block access, file-system registration, volumes,
// vfs handles, named devices and path normalisation.

#include "foundation/storage/media.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "foundation/storage/ffs.h"
#include "foundation/string.h"
#include "storage_clock.h"
#include "storage_ram_medium.h"

namespace {

constexpr uint32_t kMB = 1024 * 1024;

// FFS is registered before each test body and removed after it, so a test that unregisters it has
// to register it again before going on.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(ffs_register(), nullptr); }
    void TearDown() override { ffs_unregister(); }

    // A formatted, mounted RAM volume.
    static void make_volume(RamMedium& m, const char* label) {
        // A failed ASSERT leaves only this helper. The calling test is marked as failed but
        // continues with its next statement.
        ASSERT_TRUE(storage_media_format(storage_media_name(m.medium), label, "FFS")) << last_error();
        ASSERT_TRUE(storage_media_mount(storage_media_name(m.medium)));
    }
    static void write_file(const char* path, const std::string& data) {
        VfsFile* f = vfs_open(path, "wb");
        ASSERT_NE(f, nullptr) << path << ": " << last_error();
        // The item size is 1, so the returned item count equals the number of bytes.
        EXPECT_EQ(vfs_write(data.data(), 1, static_cast<int32_t>(data.size()), f), static_cast<int32_t>(data.size()));
        EXPECT_TRUE(vfs_close(f));
    }

    // Installed when the fixture is built, before SetUp, and taken out after TearDown. With the
    // default step of 0, the time stands still unless a test moves it.
    SteppingClock clock_;
};

// Each case spoils one field of a descriptor that is otherwise complete, so the refusal can be
// traced to that field.
TEST(StorageMedia, CreateRefusesBadDescriptors) {
    auto read = [](StorageMedia*, void*, uint32_t, uint32_t) { return true; };
    struct Case {
        const char* what;
        void (*edit)(StorageMediaDesc&);
    };
    const Case cases[] = {
        {"small descriptor",
         [](StorageMediaDesc& d) { d.desc_size = static_cast<int32_t>(sizeof(StorageMediaDesc)) - 1; }},
        {"no read", [](StorageMediaDesc& d) { d.read = nullptr; }},
        {"no name", [](StorageMediaDesc& d) { d.name = nullptr; }},
        {"no size", [](StorageMediaDesc& d) { d.size = 0; }},
        {"no access unit", [](StorageMediaDesc& d) { d.access_unit = 0; }},
    };
    for (const Case& c : cases) {
        StorageMediaDesc d;
        d.name = "X";
        d.size = 4096;
        d.read = read;
        // The edit has to come after the valid values, or they would overwrite the spoiled field.
        c.edit(d);
        // Clearing the error first proves that the message comes from this call and not from the
        // previous case.
        set_last_error(nullptr);
        EXPECT_EQ(storage_media_create(&d), nullptr) << c.what;
        EXPECT_STREQ(last_error(), "Invalid Parameter") << c.what;
    }
    // None of the refused descriptors may have left an entry in the media list.
    EXPECT_EQ(storage_media_next(nullptr), nullptr);
}

TEST(StorageMedia, ListNewestFirstAndHandleChecks) {
    RamMedium a("A", 4096), b("B", 4096);
    EXPECT_EQ(storage_media_next(nullptr), b.medium);
    EXPECT_EQ(storage_media_next(b.medium), a.medium);
    EXPECT_EQ(storage_media_find("A"), a.medium);
    EXPECT_EQ(storage_media_find("a"), nullptr);  // exact names
    EXPECT_STREQ(storage_media_name(a.medium), "A");

    // A block of another kind is not a medium: ignored, not freed.
    void* other = mem_alloc_tagged(sizeof(StorageMedia), make_tag("_WND"));
    // The block has the size of a StorageMedia, so only its tag gives it away.
    auto* fake = static_cast<StorageMedia*>(other);
    EXPECT_EQ(storage_media_name(fake), nullptr);
    EXPECT_EQ(storage_media_next(fake), nullptr);
    storage_media_destroy(fake);
    EXPECT_TRUE(mem_is_tagged(other, make_tag("_WND")));
    mem_free_tagged(other, make_tag("_WND"));
}

// The default access unit is 2 bytes, and each byte holds its own offset, so a wrong source
// position shows up in the data. The recorded calls show which units were fetched.
TEST(StorageMedia, UnalignedReadsGoThroughTheUnitBuffer) {
    RamMedium m("U", 64);
    for (size_t i = 0; i < m.bytes.size(); ++i)
        m.bytes[i] = static_cast<uint8_t>(i);
    // The alignment of the destination matters too. In the first case one byte is delivered first,
    // so the remaining two belong at buf + 1.
    alignas(8) uint8_t buf[16];

    struct Case {
        uint32_t offset, length;
        std::vector<RamMedium::Call> calls;
    };
    const std::vector<Case> cases = {
        {1, 3, {{'r', 0, 2}, {'r', 2, 2}}},  // the rest lands at an unaligned destination
        {4, 8, {{'r', 4, 8}}},               // whole aligned units: one direct read
        {0, 5, {{'r', 0, 4}, {'r', 4, 2}}},
        {63, 1, {{'r', 62, 2}}},
    };
    // Offset 0 with length 5 reads bytes 0 to 3 in one call, then the unit at 4 for the single
    // byte left. Offset 63 with length 1 reads the unit at 62 and keeps its second byte.
    for (const Case& c : cases) {
        m.calls.clear();
        ASSERT_TRUE(media_read_blocks(m.medium, c.offset, buf, c.length));
        for (uint32_t i = 0; i < c.length; ++i)
            EXPECT_EQ(buf[i], c.offset + i);
        ASSERT_EQ(m.calls.size(), c.calls.size()) << "offset " << c.offset;
        for (size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(m.calls[i].offset, c.calls[i].offset);
            EXPECT_EQ(m.calls[i].length, c.calls[i].length);
        }
    }
    // 60 + 8 is 68, which is past the 64 bytes of the medium.
    EXPECT_FALSE(media_read_blocks(m.medium, 60, buf, 8));  // beyond the medium
}

TEST(StorageMedia, PartialWritesMergeAndNeverWriteBackStaleUnits) {
    RamMedium m("W", 0x20000);
    const uint8_t zero = 0x00, low = 0x0F;
    ASSERT_TRUE(media_write_blocks(m.medium, 1, &zero, 1));
    // Byte 1 is half a unit, so the unit is read once and merged: FF FF becomes FF 00. The word
    // helper puts the low byte first, which gives 0x00FF.
    EXPECT_EQ(m.count('r'), 1u);
    EXPECT_EQ(m.word(0), 0x00FF);

    m.calls.clear();
    ASSERT_TRUE(media_write_blocks(m.medium, 0, &low, 1));  // the cached unit: no read
    EXPECT_EQ(m.count('r'), 0u);
    EXPECT_EQ(m.word(0), 0x000F);

    // After an erase the cached unit is stale: writing it back would program
    // the old byte into the erased sector.
    ASSERT_TRUE(media_erase(m.medium, 0, 0x10000));
    ASSERT_TRUE(media_write_blocks(m.medium, 0, &low, 1));
    // The neighbouring byte is erased again and must read FF. A stale cached unit would still hold
    // 00 there and give 0x000F.
    EXPECT_EQ(m.word(0), 0xFF0F);

    // The same after a direct whole-unit write over the cached unit.
    ASSERT_TRUE(media_write_blocks(m.medium, 3, &zero, 1));
    ASSERT_TRUE(media_erase(m.medium, 0, 0x10000));
    // Two bytes at offset 2 cover one whole unit, so no merge is needed for this write.
    alignas(4) const uint8_t two[2] = {0xF0, 0xF0};
    ASSERT_TRUE(media_write_blocks(m.medium, 2, two, 2));
    const uint8_t mid = 0x30;
    ASSERT_TRUE(media_write_blocks(m.medium, 2, &mid, 1));
    // The neighbour must be the F0 from the direct write. 0x30 only clears bits of 0xF0, so the
    // medium takes it without an erase.
    EXPECT_EQ(m.word(2), 0xF030);
    // No write tried to turn a 0 bit back into 1, which a stale unit written back could hide from
    // the word checks.
    EXPECT_EQ(m.bit_violations, 0u);
    // The last byte is at 0x1FFFF, so two bytes from there end one past the medium.
    EXPECT_FALSE(media_write_blocks(m.medium, 0x1FFFF, two, 2));
}

// Only read is supplied. Write, erase and ready have no callback and must answer false, and so
// must a mount.
TEST(StorageMedia, ReadOnlyMediumAndMissingCallbacks) {
    StorageMediaDesc d;
    d.name = "RO";
    d.size = 1024;
    d.read = [](StorageMedia*, void* dst, uint32_t, uint32_t n) {
        std::memset(dst, 7, n);
        return true;
    };
    StorageMedia* m = storage_media_create(&d);
    ASSERT_NE(m, nullptr);
    uint8_t b[3];
    EXPECT_TRUE(media_read_blocks(m, 5, b, 3));
    EXPECT_FALSE(media_write_blocks(m, 0, b, 3));
    EXPECT_FALSE(media_erase(m, 0, 16));
    EXPECT_FALSE(media_ready(m));
    EXPECT_FALSE(storage_media_mount("RO"));
    storage_media_destroy(m);
    EXPECT_EQ(storage_media_find("RO"), nullptr);
}

// The fixture has already registered FFS, so a second registration has to fail on the name.
TEST_F(StorageTest, FileSystemRegistration) {
    set_last_error(nullptr);
    EXPECT_EQ(ffs_register(), nullptr);
    EXPECT_STREQ(last_error(), "FileSystem 'FFS' already exist");

    FileSystem* ffs = file_system_find("FFS");
    ASSERT_NE(ffs, nullptr);
    EXPECT_EQ(file_system_next(nullptr), ffs);
    EXPECT_EQ(file_system_next(ffs), nullptr);

    // A copy of the registered record starts with usable callbacks and sizes, so each case below
    // fails for the one field it edits.
    FileSystem good = *ffs;
    good.name = "OTHER";
    struct Case {
        const char* what;
        void (*edit)(FileSystem&);
    };
    const Case bad[] = {
        {"small instance", [](FileSystem& r) { r.instance_size = sizeof(FileSystem) - 1; }},
        {"small file handle", [](FileSystem& r) { r.file_handle_size = sizeof(VfsFile) - 1; }},
        {"small dir handle", [](FileSystem& r) { r.dir_handle_size = sizeof(VfsDir) - 1; }},
        {"no mount", [](FileSystem& r) { r.mount = nullptr; }},
        {"no open", [](FileSystem& r) { r.open = nullptr; }},
        {"no close", [](FileSystem& r) { r.close = nullptr; }},
        {"no read", [](FileSystem& r) { r.read = nullptr; }},
    };
    for (const Case& c : bad) {
        // A fresh copy for each case keeps the edits from adding up.
        FileSystem r = good;
        c.edit(r);
        set_last_error(nullptr);
        EXPECT_EQ(file_system_register(&r), nullptr) << c.what;
        EXPECT_STREQ(last_error(), "Invalid Parameter") << c.what;
    }
    FileSystem* other = file_system_register(&good);
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->name, "OTHER");
    // Different pointers with equal text show that the registered record does not depend on the
    // caller's string.
    EXPECT_NE(other->name, good.name);  // the name is copied
    EXPECT_EQ(file_system_next(nullptr), other);
    file_system_unregister(other);
    EXPECT_EQ(file_system_find("OTHER"), nullptr);
}

TEST_F(StorageTest, FormatWhileMountedIsRefusedAndUnregisterUnmounts) {
    RamMedium m("FLASH", 2 * kMB);
    make_volume(m, "flash");
    set_last_error(nullptr);
    EXPECT_FALSE(storage_media_format("FLASH", "x", "FFS"));
    EXPECT_STREQ(last_error(), "Storage Media 'FLASH' is still Mounted.");
    EXPECT_TRUE(storage_media_mount("FLASH"));  // already mounted: true

    ffs_unregister();
    // Unregistering has detached the volume, so the unmount that follows finds nothing to do and
    // answers false.
    EXPECT_EQ(m.medium->volume, nullptr);
    EXPECT_FALSE(storage_media_unmount("FLASH"));
    // The mounts below need the file system again.
    ASSERT_NE(ffs_register(), nullptr);
    EXPECT_TRUE(storage_media_mount("FLASH"));
    EXPECT_TRUE(storage_media_unmount("FLASH"));
    EXPECT_FALSE(storage_media_format("FLASH", "x", "NOPE"));
    EXPECT_TRUE(storage_media_format("FLASH", "x", nullptr));  // the first that accepts
}

TEST_F(StorageTest, ResolveByLabelWithoutCaseElseTheFirstMountedVolume) {
    char path[64];
    // The last argument counts characters without the terminator, hence 63 for a buffer of 64
    // bytes.
    EXPECT_EQ(vfs_resolve("FLASH:/a.txt", path, 63), nullptr);  // nothing mounted

    // DISK is created last and so comes first in media order, which makes it the fallback volume.
    RamMedium flash("FLASH", 2 * kMB), disk("DISK", 2 * kMB);
    make_volume(flash, "flash");
    make_volume(disk, "Disk");
    FileSystem* vf = flash.medium->volume;
    FileSystem* vd = disk.medium->volume;

    struct Case {
        const char* text;
        FileSystem* volume;
        const char* path;
    };
    const Case cases[] = {
        {"FLASH:/a.txt", vf, "/a.txt"}, {"disk:/b/c", vd, "/b/c"},
        {"/a.txt", vd, "/a.txt"},  // no volume name: the first in media order (newest)
        {"USB:/x", vd, "/x"},      // unknown label: the same fallback
        {"Fla:/x", vd, "/x"},      // a prefix of a label is no match
    };
    // The volume name and its colon are removed from the path even when the label is unknown and
    // the fallback is used.
    for (const Case& c : cases) {
        EXPECT_EQ(vfs_resolve(c.text, path, 63), c.volume) << c.text;
        EXPECT_STREQ(path, c.path) << c.text;
    }
    // A limit of 3 keeps three characters and adds the terminator, so four bytes of the buffer are
    // used.
    vfs_resolve("FLASH:/abcdef", path, 3);
    EXPECT_STREQ(path, "/ab");

    cstring<32> medium, fs;
    uint32_t total = 0, free_bytes = 0;
    ASSERT_TRUE(vfs_volume_info("flash:", &medium, &fs, &total, &free_bytes));
    EXPECT_STREQ(medium.c_str(), "FLASH");
    EXPECT_STREQ(fs.c_str(), "FFS");
    // 2 MB divided by 0x10000 gives 32 sectors. Right after formatting, 28 of them are reported as
    // free.
    EXPECT_EQ(total, 32u * 0x10000);
    EXPECT_EQ(free_bytes, 28u * 0x10000);
}

TEST_F(StorageTest, SeekClampsToTheSize) {
    RamMedium m("FLASH", 2 * kMB);
    make_volume(m, "flash");
    write_file("/f", std::string(100, 'x'));
    VfsFile* f = vfs_open("/f", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfs_size(f), 100u);
    struct Case {
        int32_t offset;
        int whence;
        uint32_t position;
    };
    // The rows run in order on one handle, because whence 1 counts from the position the previous
    // row left. Whence 2 subtracts the offset from the size: 100 - 10 gives 90. In the fourth row
    // 100 + 5 is cut back to 100, and the next row then reaches 70.
    const Case cases[] = {
        {10, 2, 90},    {10, 0, 10},  {200, 0, 100},
        {5, 1, 100},    {-30, 1, 70}, {-10, 2, 100},  // size + 10 is past the end
        {-200, 1, 100},                               // wraps below zero: past the end as an unsigned value
        {0, 2, 100},    {0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vfs_seek(f, c.offset, c.whence), c.position) << c.offset << "/" << c.whence;
        EXPECT_EQ(vfs_tell(f), c.position);
    }
    char buf[8];
    vfs_seek(f, 97, 0);
    // Three bytes remain after position 97, so a request for eight returns 3.
    EXPECT_EQ(vfs_read(buf, 1, 8, f), 3);
    EXPECT_TRUE(vfs_close(f));
}

TEST_F(StorageTest, HandlesAreCheckedAndUnmountClosesThem) {
    RamMedium m("FLASH", 2 * kMB);
    make_volume(m, "flash");
    VfsFile* f = vfs_open("flash:/open.bin", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfs_write("hello", 1, 5, f), 5);
    VfsDir* d = vfs_opendir("/");
    ASSERT_NE(d, nullptr);

    // Unmounting closes both; the stale handles are then refused.
    ASSERT_TRUE(storage_media_unmount("FLASH"));
    // The unmount has closed the file already, so a second close through the old handle is
    // refused.
    EXPECT_FALSE(vfs_close(f));
    EXPECT_EQ(vfs_write("x", 1, 1, f), 0);
    EXPECT_EQ(vfs_readdir(d), nullptr);
    // This call returns nothing. The check is that a stale directory handle passes through it
    // without harm.
    vfs_closedir(d);

    ASSERT_TRUE(storage_media_mount("FLASH"));
    f = vfs_open("/open.bin", "r");
    ASSERT_NE(f, nullptr);
    // The zero fill terminates the five bytes read, which the string comparison needs.
    char buf[8] = {};
    // The test never closed the file successfully, so these bytes are there because the unmount
    // stored them.
    EXPECT_EQ(vfs_read(buf, 1, 8, f), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(vfs_read(buf, 1, 8, f), 0);
    vfs_close(f);

    // Paths that do not fit are refused, not cut to another name.
    std::string huge = "/" + std::string(2000, 'a');
    EXPECT_EQ(vfs_open(huge.c_str(), "w"), nullptr);
    EXPECT_EQ(vfs_seek(nullptr, 0, 0), 0u);
    EXPECT_FALSE(vfs_rmdir("/x"));  // FFS has no rmdir
}

TEST_F(StorageTest, ProgressIsReportedWhileFormatting) {
    RamMedium m("P", 1 * kMB);
    // The callback captures nothing, so it can reach only a static list. The list is cleared
    // because it would outlive a repeated run of the test.
    static std::vector<std::pair<uint32_t, uint32_t>> seen;
    seen.clear();
    storage_progress_set(
        [](uintptr_t user, uint32_t pos, uint32_t total) {
            EXPECT_EQ(user, 42u);
            seen.emplace_back(pos, total);
        },
        42);
    ASSERT_TRUE(storage_media_format("P", "", "FFS"));
    // Removing the callback keeps later formats from adding to the list.
    storage_progress_set(nullptr, 0);
    // 1 MB holds 16 sectors of 0x10000 bytes, with one report for each. Positions run from 0 to 15
    // sectors, so the total itself is not reported as a position.
    ASSERT_EQ(seen.size(), 16u);
    EXPECT_EQ(seen[0], std::make_pair(0u, 16u * 0x10000));
    EXPECT_EQ(seen[15], std::make_pair(15u * 0x10000, 16u * 0x10000));
}

TEST(StorageDevices, RegisterLookupUnregister) {
    EXPECT_TRUE(device_register("midi", 7));
    EXPECT_FALSE(device_register("midi", 8));  // the first value stays
    EXPECT_EQ(device_lookup("midi"), 7u);
    // Names are case-sensitive, and 0 is the answer for a name that is not registered.
    EXPECT_EQ(device_lookup("MIDI"), 0u);
    const std::string long_name(40, 'n');
    EXPECT_TRUE(device_register(long_name.c_str(), 9));
    EXPECT_EQ(device_lookup(std::string(31, 'n').c_str()), 9u);  // names cut at 31
    // Cutting this 32-character name at 31 leaves the name registered above, so it counts as a
    // duplicate.
    EXPECT_FALSE(device_register((std::string(31, 'n') + "x").c_str(), 1));
    EXPECT_TRUE(device_unregister("midi"));
    EXPECT_FALSE(device_unregister("midi"));
    EXPECT_EQ(device_lookup("midi"), 0u);
    // The full name of 40 characters also finds the entry, since unregistering cuts it in the same
    // way.
    EXPECT_TRUE(device_unregister(long_name.c_str()));
    EXPECT_FALSE(device_register(nullptr, 1));
}

TEST(StoragePaths, NormaliseAndJoin) {
    struct Case {
        const char* base;
        const char* path;
        const char* out;
    };
    // Rows without a base go through the normaliser. Backslashes become slashes, repeated and
    // trailing ones vanish, and a dot segment is dropped. In the third row the double dot removes
    // b and leaves /a, while in the fourth there is nothing above the root to remove.
    const Case cases[] = {
        {nullptr, "a/b", "/a/b"},
        {nullptr, "\\a\\\\b\\", "/a/b"},
        {nullptr, "./a/./b/..", "/a"},
        {nullptr, "../../x", "/x"},
        {nullptr, "", "/"},
        {nullptr, "a/..", "/"},
        {"/vol/base", "c/d", "/vol/base/c/d"},
        {"/vol/base/", "../../c", "/vol/base/c"},  // never above the base
        {"base", "x/../y/.", "base/y"},
        {"base", "", "base"},
    };
    // Rows with a base go through the join. The double dots are resolved within the added path
    // alone: x/../y/. becomes y and is then put after the base. A relative base gets no leading
    // slash.
    for (const Case& c : cases) {
        dstring out;
        if (c.base)
            vfs_path_join(out, c.base, c.path);
        else
            vfs_path_normalize(out, c.path);
        EXPECT_STREQ(out.c_str(), c.out) << (c.base ? c.base : "") << " + " << c.path;
    }
}

}  // namespace
