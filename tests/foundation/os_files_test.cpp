// Files, directories and path scans in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/error.h"
#include "foundation/os/files.h"
#include "foundation/string.h"
#include "support/file_bytes.h"
#include "support/killed_write.h"
#include "support/temp_dir.h"

namespace {

// GoogleTest builds a new fixture object for each test, so no test sees files that another one
// left in dir.
class OsFiles : public ::testing::Test {
protected:
    TempDir dir;
};

// Returns bare names, folders and links included, in a set, so the order in which the system lists
// them does not matter.
std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// The next save of a file removes what saves of it killed part way left
// beside it, and nothing else: other names, other files' leftovers, a live
// process's temporary, a folder or a link of that name.
TEST_F(OsFiles, SaveRemovesOnlyItsOwnLeftovers) {
    const std::string path = dir.file("p.zrml");
    ASSERT_TRUE(file_save(path.c_str(), "old", 3, false));
    const std::string big(1 << 20, 'x');
    int code = 0;
    // The save runs in a child process that is stopped after 4096 of its 1 MiB. The code 128 +
    // SIGXFSZ checked below stands for death by the file size signal, and gone keeps the child's
    // process number for the names that follow.
    const pid_t gone = killed_part_way([&] { file_save(path.c_str(), big.data(), big.size(), false); }, 4096, &code);
    ASSERT_EQ(code, 128 + SIGXFSZ);
    std::set<std::string> left = names_in(dir.path());
    left.erase("p.zrml");
    ASSERT_EQ(left.size(), 1u);
    const std::string killed = *left.begin();
    // rfind with position 0 is a test for a prefix: the temporary is named after the target, then
    // ".tmp", the process number and a dash.
    EXPECT_EQ(killed.rfind("p.zrml.tmp" + std::to_string(gone) + "-", 0), 0u) << killed;
    ASSERT_EQ(read_bytes(dir.file(killed)).size(), 4096u) << "the killed save left its temporary";
    // The target keeps its old bytes because the save writes beside it and replaces it at the end.
    EXPECT_EQ(read_bytes(path), "old");

    const std::string me = std::to_string(getpid()), dead = std::to_string(gone);
    const std::string parent = std::to_string(getppid());
    // Leftovers from a process of this one's number that ran before it.
    write_bytes(dir.file("p.zrml.tmp" + me + "-77"), "earlier run");
    // An hour-old time sets this file apart from the "-9" one below, which carries the same
    // process number but is freshly written and has to stay.
    timespec old_times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    utimensat(AT_FDCWD, dir.file("p.zrml.tmp" + me + "-77").c_str(), old_times, 0);
    // Near misses around the real pattern, such as a missing number, a suffix after it or another
    // target's name, together with files whose process is alive. The save below must leave this
    // exact set.
    std::set<std::string> kept = {"p.zrml",
                                  "p.zrml.tmp",
                                  "p.zrml.tmp" + dead,
                                  "p.zrml.tmp" + dead + "-",
                                  "p.zrml.tmp" + dead + "-0.bak",
                                  "p.zrml.tmp-" + dead + "-0",
                                  "p.zrml.tmpx" + dead + "-0",
                                  "p.zrml.bak",
                                  "xp.zrml.tmp" + dead + "-0",
                                  "q.zrml.tmp" + dead + "-0",
                                  "p.zrml.tmp" + parent + "-5",   // a live process saving now
                                  "p.zrml.tmp" + me + "-9",       // this process saving now
                                  "p.zrml.tmp" + dead + "-901",   // a folder
                                  "p.zrml.tmp" + dead + "-902"};  // a link
    const std::string folder = "p.zrml.tmp" + dead + "-901", link = "p.zrml.tmp" + dead + "-902";
    // Picks the names that are written as regular files with the marker text. The target gets its
    // content from the save, and the folder and the link are made separately.
    auto plain = [&](const std::string& name) { return name != "p.zrml" && name != folder && name != link; };
    for (const std::string& name : kept)
        if (plain(name))
            write_bytes(dir.file(name), "not a leftover of p.zrml");
    mkdir(dir.file(folder).c_str(), 0700);
    ASSERT_EQ(symlink(path.c_str(), dir.file(link).c_str()), 0);

    // Two files have to go here, the killed child's temporary and the aged "-77" one; neither is
    // in kept.
    ASSERT_TRUE(file_save(path.c_str(), "new", 3, false));
    EXPECT_EQ(read_bytes(path), "new");
    EXPECT_EQ(names_in(dir.path()), kept);
    for (const std::string& name : kept) {
        if (plain(name)) {
            EXPECT_EQ(read_bytes(dir.file(name)), "not a leftover of p.zrml") << name;
        }
    }
    // Asked directly, there is nothing more to remove.
    EXPECT_EQ(file_remove_save_leftovers(path.c_str()), 0);
}

// The rows run in order on the same files, so the row that truncates "old" comes last, after those
// that still expect "abcdef". Writing without the create flag does not make a missing file.
TEST_F(OsFiles, OpenModes) {
    write_bytes(dir.file("old"), "abcdef");
    struct Case {
        const char* name;
        int mode;
        bool opens;
        const char* content_after;  // null: the file must not exist afterwards
    };
    const Case cases[] = {
        {"missing", FILE_MODE_READ, false, nullptr},
        {"missing", FILE_MODE_WRITE, false, nullptr},
        {"created", FILE_MODE_WRITE | FILE_MODE_CREATE, true, ""},
        {"old", FILE_MODE_READ, true, "abcdef"},
        {"old", FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_SHARE_READ, true, "abcdef"},
        {"old", FILE_MODE_WRITE | FILE_MODE_CREATE, true, ""},  // truncates
    };
    for (const Case& c : cases) {
        os_file f = file_open(dir.file(c.name).c_str(), c.mode);
        EXPECT_EQ(f != nullptr, c.opens) << c.name << " mode " << c.mode;
        // Also reached with null, when the open was refused.
        file_close(f);
        if (c.content_after)
            EXPECT_EQ(read_bytes(dir.file(c.name)), c.content_after) << c.name;
        else
            EXPECT_FALSE(file_exists(dir.file(c.name).c_str()));
    }
    EXPECT_EQ(file_open(dir.path().c_str(), FILE_MODE_READ), nullptr);  // a folder is not a file
    EXPECT_EQ(file_open(nullptr, FILE_MODE_READ), nullptr);
}

TEST_F(OsFiles, ReadWriteSeekTell) {
    os_file f = file_open(dir.file("data").c_str(), FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(file_write(f, "0123456789", 10), 10u);
    EXPECT_EQ(file_size(f), 10u);
    EXPECT_EQ(file_tell(f), 10u);

    struct Seek {
        int32_t distance;
        int origin;
        uint32_t position;
    };
    // Origins 0, 1 and 2 mean start, current position and end, and the rows build on each other:
    // 3, then 3 + 2 = 5, then 10 - 4 = 6. The unknown origin 7 counts from the start and moves to
    // 0. Going to -1 is refused with 0xFFFFFFFF.
    const Seek seeks[] = {{3, 0, 3}, {2, 1, 5}, {-4, 2, 6}, {0, 7, 0}, {-1, 0, 0xFFFFFFFFu}};
    for (const Seek& s : seeks)
        EXPECT_EQ(file_seek(f, s.distance, s.origin), s.position) << s.distance;
    EXPECT_EQ(file_tell(f), 0u);  // a refused seek leaves the position

    char buf[16] = {};
    file_seek(f, 7, 0);
    // From position 7 of 10 there are 3 bytes left; the zeroed buffer supplies the terminator for
    // the string check.
    EXPECT_EQ(file_read(f, buf, sizeof buf), 3u);  // short read at the end
    EXPECT_STREQ(buf, "789");
    EXPECT_EQ(file_read(f, buf, sizeof buf), 0u);
    file_close(f);

    // A closed handle is refused like null.
    for (os_file h : {os_file{}, f}) {
        EXPECT_EQ(file_size(h), 0u);
        EXPECT_EQ(file_read(h, buf, 4), 0u);
        EXPECT_EQ(file_write(h, "x", 1), 0u);
        EXPECT_EQ(file_seek(h, 1, 0), 0u);
        EXPECT_EQ(file_tell(h), 0u);
        file_close(h);
    }
}

TEST_F(OsFiles, TextWritesStoreCrLf) {
    struct Case {
        std::vector<std::string> pieces;
        std::string stored;
    };
    // A pair split over two writes works only if the handle remembers that its last byte was a CR.
    // Otherwise the LF opening the second piece of "a\r", "\nb\n" would get a CR of its own and
    // store "a\r\r\nb\r\n".
    const Case cases[] = {
        {{"a\nb\n"}, "a\r\nb\r\n"},
        {{"a\r\nb"}, "a\r\nb"},            // CR LF already there stays
        {{"a\r", "\nb\n"}, "a\r\nb\r\n"},  // CR LF split across two writes
        {{"\n\n"}, "\r\n\r\n"},
        {{"lone\rcr"}, "lone\rcr"},
        {{"x\r", "\r\n", "\n"}, "x\r\r\n\r\n"},  // a CR before a CR LF, then a lone LF
        {{"\n", "", "ab\r\r\nc\n"}, "\r\nab\r\r\nc\r\n"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("text");
        os_file f = file_open(path.c_str(), FILE_MODE_WRITE | FILE_MODE_CREATE);
        ASSERT_NE(f, nullptr);
        // The result counts the caller's bytes, not the stored ones: "a\nb\n" returns 4 although 6
        // bytes reach the file.
        for (const auto& p : c.pieces)
            EXPECT_EQ(file_write_text(f, p.data(), static_cast<uint32_t>(p.size())), p.size());
        file_close(f);
        EXPECT_EQ(read_bytes(path), c.stored);
    }
}

TEST_F(OsFiles, ReadAll) {
    write_bytes(dir.file("empty"), "");
    write_bytes(dir.file("crlf"), "a\r\nb\r\n\r");
    write_bytes(dir.file("mixed"), "\r\r\nx\ry\r\n\r\n\rz");
    struct Case {
        const char* name;
        bool raw;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", true, true, ""},
        {"empty", false, true, ""},
        {"crlf", true, true, "a\r\nb\r\n\r"},
        {"crlf", false, true, "a\nb\n\r"},
        {"missing", true, false, ""},
        {"", true, false, ""},  // the folder itself
        // only a CR before an LF goes: a lone CR, or one before another CR, stays
        {"mixed", false, true, "\r\nx\ry\n\n\rz"},
    };
    for (const Case& c : cases) {
        // Starts at a value no row expects, so a failed read has to set the length to 0 itself.
        size_t len = 99;
        char* data = file_read_all(dir.file(c.name).c_str(), c.raw, &len);
        EXPECT_EQ(data != nullptr, c.ok) << c.name;
        if (data) {
            EXPECT_EQ(std::string(data, len), c.bytes) << c.name;
            // A zero byte follows the data and is not part of len, so the block can also be read
            // as a C string.
            EXPECT_EQ(data[len], 0);
        }
        if (!c.ok) {
            EXPECT_EQ(len, 0u);
        }
        // The block belongs to the caller and goes back through free, which accepts the null of a
        // failed read.
        std::free(data);
    }

    // A file read in pieces: a CR LF pair, a lone CR and a CR before a CR
    // fall on every place of a piece, its end included.
    std::string big, narrowed;
    // The three units are 3, 3 and 4 bytes long, so the pattern repeats every 10 bytes and drifts
    // against piece sizes that are powers of two. as_text holds what a text read must give: one CR
    // less where an LF follows.
    for (int i = 0; big.size() < (size_t{3} << 20); i++) {
        const char* unit = i % 3 == 0 ? "x\r\n" : i % 3 == 1 ? "yy\r" : "z\r\r\n";
        const char* as_text = i % 3 == 0 ? "x\n" : i % 3 == 1 ? "yy\r" : "z\r\n";
        big += unit;
        narrowed += as_text;
    }
    write_bytes(dir.file("big"), big);
    for (bool raw : {false, true}) {
        size_t len = 0;
        char* data = file_read_all(dir.file("big").c_str(), raw, &len);
        ASSERT_NE(data, nullptr);
        // Compared inside EXPECT_TRUE so that a failure does not print strings of several
        // megabytes.
        EXPECT_TRUE(std::string(data, len) == (raw ? big : narrowed)) << raw;
        EXPECT_EQ(data[len], 0);
        std::free(data);
    }
}

TEST_F(OsFiles, SaveReplacesTheTargetWhole) {
    const std::string path = dir.file("project.zrml");
    write_bytes(path, "old contents that are longer");
    // Sets a mode that new files do not commonly get, so the later check shows it was carried over
    // to the replacement.
    chmod(path.c_str(), 0640);
    const char text[] = "<ZRML>\n</ZRML>\n";
    ASSERT_TRUE(file_save(path.c_str(), text, strlen(text), true));
    EXPECT_EQ(read_bytes(path), "<ZRML>\r\n</ZRML>\r\n");
    struct stat st {};
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old file's permissions stay

    // A large text is widened in slices: a CR LF split across any slice
    // edge stays one line end, and lone LFs on either side are widened.
    for (size_t at : {size_t(65535), size_t(65536), size_t(131071)}) {
        // With at = 65535 the CR is the last byte of the first 64 KiB and the LF opens the next;
        // 65536 puts the pair right behind that edge, and 131071 repeats the split one edge
        // further on.
        std::string big(200000, 'x'), want;
        big[at] = '\r';
        big[at + 1] = '\n';
        big[at - 2] = big[at + 3] = '\n';
        // Works out the expected text byte by byte over the whole string, with no slices. The two
        // lone LFs gain a CR each, so want is 200002 bytes long.
        for (size_t i = 0; i < big.size(); i++) {
            if (big[i] == '\n' && (i == 0 || big[i - 1] != '\r'))
                want.push_back('\r');
            want.push_back(big[i]);
        }
        ASSERT_TRUE(file_save(path.c_str(), big.data(), big.size(), true));
        EXPECT_EQ(read_bytes(path), want) << at;
    }

    // The length is passed in, so the zero byte does not end the text, and without the text flag
    // the LF stays single.
    ASSERT_TRUE(file_save(path.c_str(), "\x00\n\x01", 3, false));
    EXPECT_EQ(read_bytes(path), std::string("\x00\n\x01", 3));

    // A failed save leaves no temporary file and says why.
    set_last_error(nullptr);
    EXPECT_FALSE(file_save(dir.file("no/such/dir/x").c_str(), "x", 1, false));
    EXPECT_NE(last_error(), nullptr);
    os_dir d = dir_open(dir.path().c_str());
    cstring<256> name;
    int count = 0;
    while (dir_next(d, &name, nullptr))
        ++count;
    dir_close(d);
    // The one entry is project.zrml from the saves above; "." and ".." are not reported.
    EXPECT_EQ(count, 1);
}

TEST_F(OsFiles, TimesRoundTrip) {
    const std::string path = dir.file("t");
    write_bytes(path, "x");
    // 15 June 2021, 13:45:30.250. The 0xEE stands where the day of the week goes and is no valid
    // day, so setting the times must not depend on it.
    OS_LOCALTIME write{2021, 6, 0xEE, 15, 13, 45, 30, 250};
    OS_LOCALTIME access{2020, 1, 0xEE, 2, 3, 4, 5, 0};
    ASSERT_TRUE(file_set_times(path.c_str(), nullptr, &access, &write));
    OS_LOCALTIME got_w{}, got_a{}, created{};
    // A marker that shows whether reading the times writes this field.
    got_w.day_of_week = 0xAB;
    ASSERT_TRUE(file_get_times(path.c_str(), &created, &got_a, &got_w));
    EXPECT_EQ(got_w.year, 2021);
    EXPECT_EQ(got_w.month, 6);
    EXPECT_EQ(got_w.day, 15);
    EXPECT_EQ(got_w.hour, 13);
    EXPECT_EQ(got_w.minute, 45);
    EXPECT_EQ(got_w.second, 30);
    EXPECT_EQ(got_w.milliseconds, 250);
    EXPECT_EQ(got_w.day_of_week, 0xAB);  // left alone
    EXPECT_EQ(got_a.year, 2020);
    // The test did not set a creation time, so a plausible year is as much as it can ask for.
    EXPECT_GE(created.year, 2020);
    EXPECT_FALSE(file_get_times(dir.file("missing").c_str(), &created, nullptr, nullptr));
    EXPECT_FALSE(file_set_times(dir.file("missing").c_str(), nullptr, nullptr, &write));
}

TEST_F(OsFiles, DeleteCreateRemove) {
    write_bytes(dir.file("f"), "x");
    EXPECT_TRUE(file_delete(dir.file("f").c_str()));
    // Success means that the name is free afterwards, so a second delete succeeds as well.
    EXPECT_TRUE(file_delete(dir.file("f").c_str()));  // already gone
    EXPECT_TRUE(dir_create(dir.file("sub").c_str()));
    EXPECT_TRUE(dir_create(dir.file("sub").c_str()));   // exists already
    EXPECT_FALSE(dir_create(dir.file("a/b").c_str()));  // only the last level
    write_bytes(dir.file("plain"), "x");
    EXPECT_FALSE(dir_create(dir.file("plain").c_str()));  // a file is in the way
    write_bytes(dir.file("sub/inner"), "x");
    // The folder goes only once it is empty, which is why inner is deleted before the second
    // attempt.
    EXPECT_FALSE(dir_remove(dir.file("sub").c_str()));         // not empty
    EXPECT_TRUE(file_delete(dir.file("sub\\inner").c_str()));  // backslash read as '/'
    EXPECT_TRUE(dir_remove(dir.file("sub").c_str()));
    EXPECT_EQ(os_dir_watch_start(dir.path().c_str(), nullptr, 0, 0), 0);
}

TEST_F(OsFiles, DirectoryListing) {
    ASSERT_TRUE(dir_create(dir.file("folder").c_str()));
    ASSERT_TRUE(dir_create(dir.file("folder/empty").c_str()));
    write_bytes(dir.file("folder/normal.txt"), "x");
    write_bytes(dir.file("folder/.hidden"), "x");
    write_bytes(dir.file("folder/locked"), "x");
    chmod(dir.file("folder/locked").c_str(), 0444);
    const bool root = geteuid() == 0;  // root may write anything

    std::map<std::string, std::pair<int, int>> seen;  // name -> attrs, kind
    os_dir d = dir_open(dir.file("folder").c_str());
    ASSERT_NE(d, nullptr);
    dstring name;
    int kind = 0, attrs;
    // A result of 0 ends the listing, so a real entry needs at least one attribute bit; a plain
    // file has either the writable or the read-only one.
    while ((attrs = dir_next(d, &name, &kind)) != 0)
        seen[name.c_str()] = {attrs, kind};
    EXPECT_EQ(dir_next(d, &name, &kind), 0);  // stays at the end
    EXPECT_TRUE(name.empty());
    dir_close(d);

    // Keyed by name, because the system may list entries in a different order.
    const std::map<std::string, std::pair<int, int>> want = {
        {"empty", {DIR_ATTR_DIRECTORY | DIR_ATTR_WRITABLE, DIR_KIND_DIRECTORY}},
        {"normal.txt", {DIR_ATTR_WRITABLE, DIR_KIND_FILE}},
        {".hidden", {DIR_ATTR_WRITABLE | DIR_ATTR_HIDDEN, DIR_KIND_FILE}},
        {"locked", {root ? DIR_ATTR_WRITABLE : DIR_ATTR_READ_ONLY, DIR_KIND_FILE}},
    };
    EXPECT_EQ(seen, want);

    // A folder holding only "." and ".." yields 0 at once.
    d = dir_open(dir.file("folder/empty").c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dir_next(d, &name, nullptr), 0);
    dir_close(d);

    EXPECT_EQ(dir_open(dir.file("missing").c_str()), nullptr);
    EXPECT_EQ(dir_next(nullptr, &name, &kind), 0);
    d = dir_open(dir.file("folder").c_str());
    // Without a place for the name the call gives 0, the same as at the end of the listing.
    EXPECT_EQ(dir_next(d, nullptr, &kind), 0);
    dir_close(d);
    EXPECT_EQ(dir_next(d, &name, &kind), 0);  // closed
}

TEST(OsPaths, Scans) {
    struct Case {
        const char* path;
        const char* file;
        const char* dir;
        const char* name;
        const char* ext;
    };
    // Slash, backslash and colon each end the directory part, and the separator itself is dropped,
    // so "C:name.png" gives "C". The extension starts at the last dot of the file name:
    // "song.take1.zrml" keeps "song.take1", the dot in "dir.d" does not count, and ".config" is
    // all extension.
    const Case cases[] = {
        {"object/knob.xml", "knob.xml", "object", "knob", ".xml"},
        {"C:\\dir\\song.take1.zrml", "song.take1.zrml", "C:\\dir", "song.take1", ".zrml"},
        {"dir.d/file", "file", "dir.d", "file", ""},
        {"README", "README", "", "README", ""},
        {"a/.config", ".config", "a", "", ".config"},
        {"C:name.png", "name.png", "C", "name", ".png"},
        {"folder/", "", "folder", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        // The outputs start out holding "junk" to prove that an empty result is written and not
        // skipped.
        cstring<128> path(c.path), out, name("junk"), ext("junk");
        EXPECT_STREQ(path_file_name(path, &out), c.file) << c.path;
        EXPECT_STREQ(out.c_str(), c.file) << c.path;
        path_dir_part(path, out);
        EXPECT_STREQ(out.c_str(), c.dir) << c.path;
        path_split_name_ext(path, &name, &ext);
        EXPECT_STREQ(name.c_str(), c.name) << c.path;
        EXPECT_STREQ(ext.c_str(), c.ext) << c.path;
    }
    // Outputs may be the input itself, or absent.
    cstring<64> p("a/b/c.txt");
    path_file_name(p, &p);
    EXPECT_STREQ(p.c_str(), "c.txt");
    path_split_name_ext(p, nullptr, nullptr);
}

TEST(OsPaths, SetExtension) {
    struct Case {
        const char* path;
        const char* ext;  // null removes
        const char* result;
    };
    // The old extension is cut first and the new text then added, with no dot supplied. Null and
    // an empty text both just remove: "a.b.c" becomes "a.b". A dot in a folder name is left alone.
    const Case cases[] = {
        {"object/knob.xml", ".png", "object/knob.png"},
        {"object/knob", ".png", "object/knob.png"},
        {"dir.d/file", ".png", "dir.d/file.png"},
        {"song.zrml", nullptr, "song"},
        {"a.b.c", "", "a.b"},
        {"x", "zrml", "xzrml"},  // the text is appended unchanged
    };
    for (const Case& c : cases) {
        dstring path;
        path.assign_cstr(c.path);
        cstring<16> ext(c.ext ? c.ext : "");
        path_set_ext(path, c.ext ? &ext : nullptr);
        EXPECT_STREQ(path.c_str(), c.result) << c.path;
    }
    cstring<64> native;
    // Backslashes become slashes one for one; the drive prefix and the trailing separator stay.
    path_to_native("C:\\skins\\dark\\", native);
    EXPECT_STREQ(native.c_str(), "C:/skins/dark/");
}

}  // namespace
