// The FFS block file system, over a RAM medium that behaves like NOR flash
// (and counts every attempt to set a programmed bit) and over the emulated
// FLASH chip itself.

#include "foundation/storage/ffs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/storage/flash.h"
#include "foundation/storage/media.h"
#include "storage_clock.h"
#include "storage_ram_medium.h"

namespace {

// Block size of the volume, 64 KiB. Blocks 0 and 1 hold the two copies of the root directory, 2
// and 3 the two copies of the block map, and files and folders take blocks from 4 on.
constexpr uint32_t B = 0x10000;

// True only if the whole text was stored and the close succeeded. The close comes first in the
// condition so that a short write still releases the handle.
bool write_file(const std::string& path, const std::string& data) {
    VfsFile* f = vfs_open(path.c_str(), "w");
    if (!f)
        return false;
    int32_t n = vfs_write(data.data(), 1, static_cast<int32_t>(data.size()), f);
    return vfs_close(f) && n == static_cast<int32_t>(data.size());
}

// Failures come back as marker texts, so a comparison with the expected contents fails with a
// readable reason.
std::string read_file(const std::string& path) {
    VfsFile* f = vfs_open(path.c_str(), "r");
    if (!f)
        return "<missing>";
    std::string out(vfs_size(f), '\0');
    int32_t n = vfs_read(out.data(), 1, static_cast<int32_t>(out.size()), f);
    vfs_close(f);
    return n == static_cast<int32_t>(out.size()) ? out : "<short>";
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    VfsDir* d = vfs_opendir(path.c_str());
    if (!d)
        return {"<none>"};
    while (vfs_readdir(d))
        names.push_back(d->name);
    vfs_closedir(d);
    return names;
}

// Success gives "ok", which matches none of the expected texts, so an operation that should have
// been refused shows up as a mismatch.
std::string error_of(bool ok) { return ok ? "ok" : (last_error() ? last_error() : ""); }

// Reproducible bytes over the full range, 0x00 and 0xFF included: the same size and seed give the
// same string, so expected contents can be rebuilt instead of kept.
std::string pattern(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    std::mt19937 rng(seed);
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Fixture with the file system registered and an unformatted RAM medium named "FLASH". Tests
// format it themselves. NOR flash can program bits from 1 to 0 but needs an erase to set them
// again, so after each test the teardown demands that no write tried to set one.
class FfsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(ffs_register(), nullptr); }
    void TearDown() override {
        ffs_unregister();
        EXPECT_EQ(ram_.bit_violations, 0u)
            << "a write needed to set a programmed bit, first at 0x" << std::hex << ram_.first_violation;
    }

    // An ASSERT that fails in here returns from this helper alone; the calling test is marked
    // failed but goes on running.
    void format_and_mount(const char* label = "flash") {
        ASSERT_TRUE(storage_media_format("FLASH", label, "FFS")) << last_error();
        ASSERT_TRUE(storage_media_mount("FLASH"));
    }
    // Makes the following checks depend on what reached the medium rather than on state held by
    // the mounted volume.
    void remount() {
        ASSERT_TRUE(storage_media_unmount("FLASH"));
        ASSERT_TRUE(storage_media_mount("FLASH"));
    }
    FileSystem* volume() { return ram_.medium->volume; }

    SteppingClock clock_;
    // 0x600000 bytes are 96 blocks; less the four for root and map copies, 92 are left for files.
    RamMedium ram_{"FLASH", 0x600000};
};

TEST_F(FfsTest, FormatLaysOutHeaderAndMap) {
    format_and_mount("flash");
    // The map is a row of little-endian 16-bit words, one per block. Word 0 holds the generation
    // of this copy, 0 here. Word 1 is 0x7FFF, the end of a chain; word 2 leads to block 3, whose
    // word ends that chain. Word 4, for the first data block, is still 0xFFFF, meaning free.
    const uint8_t map[8] = {0x00, 0x00, 0xFF, 0x7F, 0x03, 0x00, 0xFF, 0x7F};
    EXPECT_EQ(std::memcmp(ram_.bytes.data() + 2 * B, map, 8), 0);
    EXPECT_EQ(ram_.word(2 * B + 8), 0xFFFF);
    const uint8_t* h = ram_.bytes.data();
    // Header fields: 4 bytes of magic, 12 for the label with its terminator, then little-endian
    // the volume size at 16, the block size at 20, the block count at 24 and the generation of the
    // root copy at 26.
    EXPECT_EQ(std::memcmp(h, "FFS\0flash\0\0\0\0\0\0\0", 16), 0);
    EXPECT_EQ(h[16] | h[17] << 8 | h[18] << 16 | h[19] << 24, 96 * 0x10000);
    EXPECT_EQ(h[20] | h[21] << 8 | h[22] << 16, 0x10000);
    EXPECT_EQ(h[24] | h[25] << 8, 96);
    EXPECT_EQ(h[26] | h[27] << 8, 0);
    EXPECT_EQ(h[31], 8);

    EXPECT_STREQ(volume()->label, "flash");
    EXPECT_EQ(volume()->total_bytes, 96u * B);
    EXPECT_EQ(volume()->free_bytes, 92u * B);
}

TEST_F(FfsTest, FormatAndMountRefuseWhatDoesNotFit) {
    // Four blocks are just enough for the root and map copies and would leave none for files.
    RamMedium small("SMALL", 4 * B);
    set_last_error(nullptr);
    EXPECT_FALSE(storage_media_format("SMALL", "x", "FFS"));
    EXPECT_STREQ(last_error(), "Disk too small");

    EXPECT_FALSE(storage_media_mount("FLASH"));  // blank: no header
    format_and_mount("a-very-long-label");
    EXPECT_STREQ(volume()->label, "a-very-long");  // 11 characters
    ASSERT_TRUE(storage_media_unmount("FLASH"));
    // Changes the backing bytes directly instead of through the medium's write, so the bits it
    // sets do not count as violations in the teardown.
    ram_.bytes[0] = 'X';  // magic gone
    EXPECT_FALSE(storage_media_mount("FLASH"));
}

TEST_F(FfsTest, LongNamesTakeSeveralEntries) {
    format_and_mount();
    const std::string name20 = "abcdefghijklmnopqrst";
    ASSERT_TRUE(write_file("/" + name20, "x"));
    // Entries are 32 bytes and slot 0 is the header. Each holds 16 characters of the name, so 20
    // characters need two: "a" to "p" here and "qrst" in the next, padded with zeros.
    const uint8_t* e = ram_.bytes.data() + 32;  // root entry 1
    EXPECT_EQ(std::memcmp(e, name20.data(), 16), 0);
    EXPECT_EQ(e[31], 0x80 | 0x01);
    EXPECT_EQ(e[30], ffs_name_checksum(name20.c_str(), 20));
    // 20 * 65 + (0 + 1 + ... + 19) = 1300 + 190 = 1490, of which the low byte 210 is kept. Letters
    // are folded to upper case for the checksum alone; the lookup further down still tells SUB
    // from sub.
    EXPECT_EQ(e[30], static_cast<uint8_t>(20 * 'A' + 190));  // a-t counted as A-T
    EXPECT_EQ(std::memcmp(e + 32, "qrst\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
    EXPECT_EQ(e[32 + 30], 0);
    EXPECT_EQ(e[32 + 31], 0);

    // 128 characters is the longest name accepted. One more is refused and leaves no entry behind,
    // as the listing of /sub shows. That listing starts with "..", which the root does not have.
    const std::string name128(128, 'n'), name129(129, 'n');
    ASSERT_TRUE(vfs_mkdir("/sub"));
    ASSERT_TRUE(write_file("/sub/" + name128, "long"));
    set_last_error(nullptr);
    EXPECT_FALSE(write_file("/sub/" + name129, "x"));
    EXPECT_STREQ(last_error(), "Path Not Found");
    EXPECT_EQ(list_dir("/sub"), (std::vector<std::string>{"..", name128}));
    EXPECT_EQ(list_dir("/"), (std::vector<std::string>{name20, "sub"}));
    EXPECT_EQ(read_file(" /sub/\t" + name128 + " \t"), "long");          // blanks around a name ignored
    EXPECT_EQ(read_file("\\SUB\\..\\sub\\.\\" + name128), "<missing>");  // names keep their case
    EXPECT_EQ(read_file("\\sub\\..\\sub\\.\\" + name128), "long");
}

TEST_F(FfsTest, ErrorTexts) {
    format_and_mount();
    ASSERT_TRUE(write_file("/file", "data"));
    ASSERT_TRUE(vfs_mkdir("/dir"));
    ASSERT_TRUE(write_file("/dir/inner", "i"));
    struct Case {
        const char* what;
        bool (*run)();
        const char* text;
    };
    // The cases run in order on one volume and each must be refused without changing it; the reads
    // after the loop confirm that both files kept their contents.
    const Case cases[] = {
        {"read missing", [] { return vfs_open("/nope", "r") != nullptr; }, "File Not Found"},
        {"read a directory", [] { return vfs_open("/dir", "r") != nullptr; }, "File Not Found"},
        {"missing folder", [] { return vfs_open("/no/file", "w") != nullptr; }, "Path Not Found"},
        {"through a file", [] { return vfs_open("/file/x", "r") != nullptr; }, "Path Not Found"},
        {"write a directory", [] { return vfs_open("/dir", "w") != nullptr; }, "Invalid Path"},
        {"write the root", [] { return vfs_open("/", "w") != nullptr; }, "Invalid Path"},
        {"remove missing", [] { return vfs_remove("/nope"); }, "File Not Found"},
        {"remove the root", [] { return vfs_remove("/"); }, "Invalid Path"},
        {"remove a full directory", [] { return vfs_remove("/dir"); }, "Directory is not Empty"},
        {"rename missing", [] { return vfs_rename("/nope", "/x"); }, "Source Path Not Found"},
        {"rename onto a file", [] { return vfs_rename("/file", "/dir"); }, "Destination Already Exist"},
        {"rename to nothing", [] { return vfs_rename("/file", "/"); }, "Invalid Parameter"},
        {"rename into a missing folder", [] { return vfs_rename("/file", "/no/x"); }, "Path Not Found"},
        {"rename below itself", [] { return vfs_rename("/dir", "/dir/d2"); }, "Invalid Parameter"},
        {"mkdir over a file", [] { return vfs_mkdir("/file"); }, "Failed to make directory"},
        {"mkdir in a missing folder", [] { return vfs_mkdir("/no/d"); }, "Path Not Found"},
        {"opendir of a file", [] { return vfs_opendir("/file") != nullptr; }, "Path Not Found"},
    };
    for (const Case& c : cases) {
        // Cleared before each case so that a text left by the previous one cannot pass for this
        // one's.
        set_last_error(nullptr);
        EXPECT_EQ(error_of(c.run()), c.text) << c.what;
    }
    EXPECT_TRUE(vfs_mkdir("/dir"));  // an existing directory: success
    EXPECT_TRUE(vfs_mkdir("/"));
    EXPECT_EQ(read_file("/file"), "data");
    EXPECT_EQ(read_file("/dir/inner"), "i");
}

TEST_F(FfsTest, OpenFilesCannotBeReplacedRemovedOrRenamed) {
    format_and_mount();
    ASSERT_TRUE(write_file("/a", "old"));
    // While this read handle is open, rewriting, removing and renaming are all refused. The same
    // rename succeeds once it is closed, so the handle was the only obstacle.
    VfsFile* r = vfs_open("/a", "r");
    ASSERT_NE(r, nullptr);
    set_last_error(nullptr);
    EXPECT_EQ(vfs_open("/a", "w"), nullptr);
    EXPECT_STREQ(last_error(), "File is Open");
    EXPECT_FALSE(vfs_remove("/a"));
    EXPECT_FALSE(vfs_rename("/a", "/b"));
    vfs_close(r);
    EXPECT_TRUE(vfs_rename("/a", "/b"));
    EXPECT_EQ(read_file("/b"), "old");
    EXPECT_EQ(read_file("/a"), "<missing>");
}

TEST_F(FfsTest, MultiBlockFilesAndIdleReclaim) {
    format_and_mount();
    const uint32_t free0 = volume()->free_bytes;
    const std::string big = pattern(3 * B + 1234, 1);
    ASSERT_TRUE(write_file("/big", big));
    // 3 * B + 1234 bytes need a fourth block for the last 1234.
    EXPECT_EQ(volume()->free_bytes, free0 - 4 * B);
    remount();
    EXPECT_EQ(read_file("/big"), big);

    // Reading across block boundaries in odd pieces.
    VfsFile* f = vfs_open("/big", "r");
    std::string got;
    // 7777 does not divide the block size, so reads straddle the boundaries: the ninth covers
    // bytes 62216 to 69992 and crosses 65536.
    char buf[7777];
    for (int32_t n; (n = vfs_read(buf, 1, sizeof buf, f)) > 0;)
        got.append(buf, static_cast<size_t>(n));
    vfs_close(f);
    EXPECT_EQ(got, big);

    ram_.calls.clear();
    ASSERT_TRUE(vfs_remove("/big"));
    EXPECT_EQ(volume()->free_bytes, free0);  // released space counts as free
    EXPECT_EQ(ram_.count('e'), 0u);          // nothing erased yet

    // A new file takes fresh blocks while free ones remain.
    ASSERT_TRUE(write_file("/next", "n"));
    EXPECT_EQ(ram_.count('e'), 0u);

    // Idle polls erase one released block each, only after 1000 ms.
    vfs_poll_all();
    clock_.advance_ms(999);
    vfs_poll_all();
    EXPECT_EQ(ram_.count('e'), 0u);
    clock_.advance_ms(1);
    ram_.ready = false;  // a busy medium is left alone
    vfs_poll_all();
    EXPECT_EQ(ram_.count('e'), 0u);
    ram_.ready = true;
    // Two polls more than the four released blocks, to show that erasing stops when none are left.
    for (int i = 0; i < 6; ++i)
        vfs_poll_all();
    EXPECT_EQ(ram_.count('e'), 4u);
    for (const auto& c : ram_.calls)
        if (c.kind == 'e') {
            EXPECT_EQ(c.length, B);
        }

    // The reclaimed blocks are written into a new map copy at the next close
    // and survive a remount.
    ASSERT_TRUE(write_file("/after", pattern(10, 2)));
    remount();
    // One block each for /next and /after; the four of /big are free again after the remount.
    EXPECT_EQ(volume()->free_bytes, free0 - 2 * B);
    EXPECT_EQ(read_file("/next"), "n");
    EXPECT_EQ(read_file("/after"), pattern(10, 2));
}

TEST_F(FfsTest, ReleasedBlocksAreErasedOnDemandWhenNothingIsFree) {
    format_and_mount();
    const std::string blockful(B, 'q');
    // 92 files of exactly one block use up all the data blocks.
    for (int i = 0; i < 92; ++i)
        ASSERT_TRUE(write_file("/f" + std::to_string(i), blockful)) << i;
    EXPECT_EQ(volume()->free_bytes, 0u);
    set_last_error(nullptr);
    // Opening a new file needs no data block, so it succeeds on a full volume. The first write is
    // what asks for one, stores nothing and sets the error.
    VfsFile* f = vfs_open("/extra", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfs_write("x", 1, 1, f), 0);
    EXPECT_STREQ(last_error(), "Disk is full");
    vfs_close(f);

    ASSERT_TRUE(vfs_remove("/f7"));
    ram_.calls.clear();
    ASSERT_TRUE(write_file("/extra", "fits"));
    EXPECT_EQ(ram_.count('e'), 2u);  // the released block, then the new map copy
    remount();
    EXPECT_EQ(read_file("/extra"), "fits");
    EXPECT_EQ(read_file("/f8"), blockful);
    EXPECT_EQ(volume()->free_bytes, 0u);
}

TEST_F(FfsTest, WriteAfterSeekBackSkipsExistingBytes) {
    format_and_mount();
    const std::string first = pattern(B + 100, 3);
    VfsFile* f = vfs_open("/s", "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(vfs_write(first.data(), 1, static_cast<int32_t>(first.size()), f), static_cast<int32_t>(first.size()));
    // Stored bytes cannot be rewritten in place on flash, so a write below the end of the file
    // passes over what exists and stores just the part beyond it. The return value counts the
    // stored part: B + 150 offered, B + 100 skipped, 50 written.
    EXPECT_EQ(vfs_seek(f, 0, 0), 0u);
    const std::string second = pattern(B + 150, 4);
    // Only the 50 bytes beyond the old end are really written.
    EXPECT_EQ(vfs_write(second.data(), 1, static_cast<int32_t>(second.size()), f), 50);
    EXPECT_EQ(vfs_size(f), B + 150);
    // Ten back from the end at B + 150 is B + 140. Of the 20 bytes written there, the first 10 are
    // skipped and second[10..19] are appended.
    EXPECT_EQ(vfs_seek(f, 10, 2), B + 140);
    EXPECT_EQ(vfs_write(second.data(), 1, 20, f), 10);
    ASSERT_TRUE(vfs_close(f));
    EXPECT_EQ(read_file("/s"), first + second.substr(B + 100, 50) + second.substr(10, 10));
}

TEST_F(FfsTest, RootCompactionAlternatesCopies) {
    format_and_mount();
    // A 128-character name takes 8 entries; the root copy holds 2047 after
    // its header, so some 256 create/remove rounds fill it.
    auto gen = [&](uint32_t block) { return ram_.word(block * B + 26); };
    const std::string name(128, 'c');
    int compactions = 0;
    // 600 rounds leave room for two fills of about 256 each, and the bound ends the loop if
    // compaction does not happen.
    for (int round = 0; round < 600 && compactions < 2; ++round) {
        ASSERT_TRUE(write_file("/" + name, std::to_string(round))) << round;
        ASSERT_TRUE(vfs_remove(("/" + name).c_str()));
        ASSERT_TRUE(write_file("/keep", std::to_string(round))) << last_error();
        if (compactions == 0 && gen(1) == 1)
            ++compactions;
        if (compactions == 1 && gen(0) == 2)
            ++compactions;
    }
    EXPECT_EQ(compactions, 2);
    remount();
    EXPECT_EQ(list_dir("/"), std::vector<std::string>{"keep"});
    EXPECT_STREQ(volume()->label, "flash");
}

TEST_F(FfsTest, FullDirectoryKeepsTheOldFileOnRewrite) {
    format_and_mount();
    // Fill every slot of the root with live entries.
    int i = 0;
    // Each name has 124 characters and so takes 8 slots: 255 files use 2040 of the 2047. The 7
    // short names below fill the rest. The long-named files are empty and take no blocks, so the
    // short ones account for the 7 blocks missing at the end.
    for (int slots = 2047; slots >= 8; slots -= 8, ++i)
        ASSERT_TRUE(write_file("/" + std::string(120, 'a') + std::to_string(1000 + i), "")) << i;
    for (int slots = 2047 % 8; slots > 0; --slots, ++i)
        ASSERT_TRUE(write_file("/s" + std::to_string(i), "x"));
    // A rewrite needs a slot for its new entry while the old one still stands. With none free it
    // is refused before the old file is touched.
    EXPECT_FALSE(write_file("/s" + std::to_string(i - 1), "y"));
    EXPECT_STREQ(last_error(), "Directory is Full");
    EXPECT_EQ(read_file("/s" + std::to_string(i - 1)), "x");
    set_last_error(nullptr);
    EXPECT_FALSE(vfs_mkdir("/d"));
    EXPECT_STREQ(last_error(), "Directory is Full");
    // The mkdir gave its two blocks back.
    EXPECT_EQ(volume()->free_bytes, 92u * B - static_cast<uint32_t>(2047 % 8) * B);
    remount();
    EXPECT_EQ(read_file("/s" + std::to_string(i - 1)), "x");
}

TEST_F(FfsTest, MapRewriteKeepsTheLiveCopyUntilTheNewOneIsWhole) {
    format_and_mount();
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(write_file("/x", pattern(10, round)));
        ASSERT_TRUE(vfs_remove("/x"));
        // Freeing a block means turning its map word back to 0xFFFF, which flash cannot do in
        // place. Hence a whole new map copy, written to the other block of the pair.
        clock_.advance_ms(1000);
        vfs_poll_all();                                              // reclaim: the map becomes dirty
        ASSERT_TRUE(write_file("/y" + std::to_string(round), "y"));  // close writes a new copy
        const uint16_t live = static_cast<uint16_t>(round);
        // Generations alternate between the two blocks: 1 goes to block 3, 2 to block 2, 3 to
        // block 3. The other block must still carry the previous number.
        EXPECT_EQ(ram_.word((2 + (live & 1)) * B), live);
        EXPECT_EQ(ram_.word((2 + ((live - 1) & 1)) * B), live - 1);  // the older copy is still intact
        remount();
        EXPECT_EQ(read_file("/y" + std::to_string(round)), "y");
    }
}

TEST_F(FfsTest, DamagedChainsAreWalkedBoundedly) {
    format_and_mount();
    ASSERT_TRUE(write_file("/loop", pattern(3 * B, 5)));
    ASSERT_TRUE(storage_media_unmount("FLASH"));
    // Point the last block of the chain back at the first: a loop.
    std::vector<uint16_t> chain;
    // Nothing has been reclaimed yet, so the map in block 2 is the live copy, and the words in it
    // that are not 0xFFFF from block 4 on belong to /loop.
    for (uint16_t b = 4; b < 96; ++b)
        if (ram_.word(2 * B + 2 * b) != 0xFFFF)
            chain.push_back(b);
    ASSERT_EQ(chain.size(), 3u);
    ram_.bytes[2 * B + 2 * chain.back()] = static_cast<uint8_t>(chain.front());
    ram_.bytes[2 * B + 2 * chain.back() + 1] = 0;
    ASSERT_TRUE(storage_media_mount("FLASH"));
    // The read has to end at the file's size and the removal must not circle forever or count a
    // block twice: all 92 blocks are free afterwards.
    EXPECT_EQ(read_file("/loop").size(), 3 * B);
    ASSERT_TRUE(vfs_remove("/loop"));
    EXPECT_EQ(volume()->free_bytes, 92u * B);
}

// The one that matters most: files of random sizes, in folders, written,
// closed, the volume unmounted and mounted again, read back; with removals,
// renames, rewrites and idle reclaim in between. Many rounds.
void remount_round_trip(StorageMedia* medium, SteppingClock* clock, int rounds, uint32_t max_size, uint32_t seed) {
    std::mt19937 rng(seed);
    // The model the volume is compared with: expected contents by full path, and the folders. The
    // root is the empty string, so that dir + "/name" works for it too, and dirs is never empty.
    std::map<std::string, std::string> files;
    std::set<std::string> dirs{""};
    // Returns a copy, so a picked path stays usable after its element is erased. The container
    // must not be empty, as the index is taken modulo its size.
    auto pick = [&](auto& container) {
        auto it = container.begin();
        std::advance(it, rng() % container.size());
        return *it;
    };
    ASSERT_TRUE(storage_media_format("FLASH", "rt", "FFS")) << last_error();
    ASSERT_TRUE(storage_media_mount("FLASH"));
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        for (int op = 0; op < 6; ++op) {
            // Out of ten: five write, two remove, one renames, one makes a folder and one idles.
            // With no files yet it is always a write, and once there are six folders the folder
            // share goes to idling.
            const uint32_t what = rng() % 10;
            if (what < 5 || files.empty()) {
                std::string dir = pick(dirs);
                std::string path = dir + "/f" + std::to_string(rng() % 12) + std::string(rng() % 3 ? 0 : 20, 'L');
                if (dirs.count(path))
                    continue;
                std::string data = pattern(rng() % max_size, rng());
                VfsFile* f = vfs_open(path.c_str(), "w");
                // The one refusal allowed here is a directory without free slots. The model is
                // left alone, since an earlier file of that name must survive.
                if (!f) {
                    ASSERT_STREQ(last_error(), "Directory is Full");
                    continue;
                }
                int32_t n = vfs_write(data.data(), 1, static_cast<int32_t>(data.size()), f);
                ASSERT_TRUE(vfs_close(f));
                if (n != static_cast<int32_t>(data.size())) {
                    ASSERT_STREQ(last_error(), "Disk is full");
                }
                // On a full disk the file keeps the part that fitted, so the model takes the first
                // n bytes.
                files[path] = data.substr(0, static_cast<size_t>(n));
            } else if (what < 7) {
                std::string path = pick(files).first;
                ASSERT_TRUE(vfs_remove(path.c_str())) << path << ": " << last_error();
                files.erase(path);
            } else if (what < 8) {
                // Only files are renamed, not folders, so no other path in the model has to
                // change.
                std::string from = pick(files).first;
                std::string to = pick(dirs) + "/r" + std::to_string(rng() % 50);
                if (files.count(to) || dirs.count(to))
                    continue;
                ASSERT_TRUE(vfs_rename(from.c_str(), to.c_str())) << from << " -> " << to << ": " << last_error();
                files[to] = files[from];
                files.erase(from);
            } else if (what < 9 && dirs.size() < 6) {
                std::string path = pick(dirs) + "/d" + std::to_string(rng() % 4);
                if (files.count(path))
                    continue;
                // May name a folder that exists already; mkdir reports success for it and the set
                // stays the same.
                ASSERT_TRUE(vfs_mkdir(path.c_str())) << path << ": " << last_error();
                dirs.insert(path);
            } else {
                // At least the 1000 ms needed for reclaim. With 0 to 4 polls, some released blocks
                // may still be waiting for their erase when the volume is unmounted.
                clock->advance_ms(1000 + rng() % 500);
                for (uint32_t i = rng() % 5; i > 0; --i)
                    vfs_poll_all();
            }
        }
        ASSERT_TRUE(storage_media_unmount("FLASH"));
        ASSERT_TRUE(storage_media_mount("FLASH"));
        uint64_t used = 0;
        for (const auto& [path, data] : files) {
            ASSERT_EQ(read_file(path), data) << path;
            // Rounded up to whole blocks: 0 bytes take none, 1 to 65536 take one, 65537 take two.
            used += (data.size() + 0xFFFF) / 0x10000;
        }
        // Two blocks per folder. The root is left out because its two copies are among the 4 fixed
        // blocks subtracted below.
        used += 2 * (dirs.size() - 1);
        const FileSystem* v = medium->volume;
        ASSERT_EQ(v->free_bytes, v->total_bytes - (4 + used) * 0x10000);
    }
}

TEST_F(FfsTest, RemountRoundTripWithRandomSizes) {
    for (uint32_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        remount_round_trip(ram_.medium, &clock_, 25, 300000, seed);
        // The round trip leaves the volume mounted, and the next seed begins by formatting the
        // same medium.
        ASSERT_TRUE(storage_media_unmount("FLASH"));
    }
}

// The same on the emulated chip, its busy times waited out on a clock that
// moves on by 1 ms per reading.
TEST(FfsOnFlash, RemountRoundTripWithRandomSizes) {
    SteppingClock clock(1000);
    // The file system is registered before the medium is created and unregistered after it is
    // destroyed, so it stays available as long as the medium exists.
    ASSERT_NE(ffs_register(), nullptr);
    flash_media_create();
    remount_round_trip(flash_medium(), &clock, 8, 150000, 21);
    flash_media_destroy();
    ffs_unregister();
}

}  // namespace
