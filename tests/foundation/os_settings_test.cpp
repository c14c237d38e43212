// Settings store, start at logon, file-type entries, dialogs and clipboard,
// all under a temporary HOME and XDG_CONFIG_HOME.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/os/settings.h"
#include "foundation/os/settings_desktop.h"
#include "foundation/os/settings_dialogs.h"
#include "foundation/string.h"
#include "support/file_bytes.h"
#include "support/refusing_folder.h"
#include "support/temp_dir.h"

namespace {

// Exercises the settings store, the autostart entry, file-type entries, dialogs and the clipboard
// through their public calls, then checks the files, return values and printed reports they leave.
// Tests on this fixture get their own home folder and the program name "test", and many switch the
// name or path to see the store or entry follow. Those settings are process-wide, so teardown
// resets them. The dialog and clipboard tests need no home folder: answers come from a queue or a
// hook, and text from memory or a pair of hooks, which they must also reset.
class OsSettings : public ::testing::Test {
protected:
    // Must stay declared before home_env: members are initialised in declaration order, and
    // home_env takes its value from home.path().
    TempDir home;
    ScopedEnv home_env{"HOME", home.path().c_str()};
    // Null takes the variable out of play, so a value inherited from the developer's shell cannot
    // send the store outside the temporary home.
    ScopedEnv config_env{"XDG_CONFIG_HOME", nullptr};  // falls back to $HOME/.config
    void SetUp() override { settings_set_program("test"); }
    void TearDown() override {
        settings_set_program(nullptr);
        os_set_program_path(nullptr);
    }
};

// The path is worked out again on each call, so changing the environment halfway through the test
// moves the store at once.
TEST_F(OsSettings, StoreLivesUnderTheConfigHome) {
    cstring<512> path;
    settings_file_path(path);
    EXPECT_EQ(std::string(path.c_str()), home.path() + "/.config/korvo/test.settings");
    ScopedEnv xdg("XDG_CONFIG_HOME", home.file("xdg").c_str());
    settings_file_path(path);
    EXPECT_EQ(std::string(path.c_str()), home.path() + "/xdg/korvo/test.settings");
    EXPECT_EQ(settings_write("x", "ab", 2), 0);  // creates the missing folders
    // A binary value is stored as two hex digits per byte after its name and type: 'a' is 0x61 and
    // 'b' is 0x62, giving 6162.
    EXPECT_NE(read_bytes(path.c_str()).find("x binary 6162"), std::string::npos);
}

// The caller passes no type to settings_write. Four bytes come back as a number, while sizes of 0,
// 1, 5 and 16 come back as binary.
TEST_F(OsSettings, ValuesKeepTheirTypes) {
    const uint32_t number = 0x11223344;
    const int32_t window[4] = {10, 20, 640, 480};
    const uint8_t flag = 1;
    // Bytes that would upset a text file with one value per line if stored as they are: a zero, a
    // line break, the escape character, a separator and a byte outside ASCII. They are written
    // under a name holding a space, a tab and a backslash.
    const uint8_t awkward[] = {0, '\n', '\\', ' ', 0xFF};
    struct Case {
        const char* name;
        const void* data;
        int32_t size;
        int type;
    };
    const Case cases[] = {
        {"numColors", &number, 4, SETTINGS_NUMBER}, {"Window", window, 16, SETTINGS_BINARY},
        {"Automap", &flag, 1, SETTINGS_BINARY},     {"Odd name\twith\\bytes", awkward, 5, SETTINGS_BINARY},
        {"EmptyBinary", "", 0, SETTINGS_BINARY},
    };
    for (const Case& c : cases)
        ASSERT_EQ(settings_write(c.name, c.data, c.size), 0) << c.name;
    for (const Case& c : cases) {
        EXPECT_EQ(settings_value_type(c.name), c.type) << c.name;
        EXPECT_EQ(settings_value_size(c.name), c.size) << c.name;
        // Eight spare bytes filled with 0xEE follow the value. The read is told the larger size,
        // so it has to stop at the stored size by itself; for the empty value even the first byte
        // must stay 0xEE.
        std::vector<uint8_t> buf(static_cast<size_t>(c.size) + 8, 0xEE);
        ASSERT_EQ(settings_read(c.name, buf.data(), static_cast<int32_t>(buf.size())), 1) << c.name;
        EXPECT_EQ(std::memcmp(buf.data(), c.data, static_cast<size_t>(c.size)), 0) << c.name;
        EXPECT_EQ(buf[static_cast<size_t>(c.size)], 0xEE) << c.name;  // nothing written past the value
    }
    // Names are matched without regard to case; a rewrite changes the type.
    uint32_t n = 0;
    EXPECT_EQ(settings_read("NUMCOLORS", &n, 4), 1);
    EXPECT_EQ(n, number);
    // Three bytes cannot be a number, so the type turns to binary. Asking under the first spelling
    // shows that the write replaced the old value and did not add a second one differing in case.
    ASSERT_EQ(settings_write("numcolors", "abc", 3), 0);
    EXPECT_EQ(settings_value_type("numColors"), SETTINGS_BINARY);
}

// A read gives the whole value or nothing: on failure it returns 0 and leaves the destination as
// it was, so callers can preload a default.
TEST_F(OsSettings, ReadsThatDoNotFitFailWhole) {
    const int32_t window[4] = {1, 2, 3, 4};
    ASSERT_EQ(settings_write("Window", window, 16), 0);
    uint32_t small = 0xCAFEBABE;
    EXPECT_EQ(settings_read("Window", &small, 4), 0);
    EXPECT_EQ(small, 0xCAFEBABEu);
    EXPECT_EQ(settings_read("Missing", &small, 4), 0);
    // A missing value has size -1, because 0 is the size of a value that exists and is empty.
    EXPECT_EQ(settings_value_size("Missing"), -1);
    EXPECT_EQ(settings_value_type("Missing"), SETTINGS_NONE);

    ASSERT_EQ(settings_write_string("lastFile", "/home/me/a long project name.zrml"), 0);
    // The stored path has 33 characters and cannot fit here. "keep" must survive, which shows that
    // no shortened path is ever handed out.
    cstring<8> tiny("keep");
    EXPECT_EQ(settings_read_string("lastFile", tiny), 0);
    EXPECT_STREQ(tiny.c_str(), "keep");
    // The starting size of 4 is no limit for a dstring: it grows to take the full path, where the
    // fixed cstring above had to refuse.
    dstring grows(4);
    EXPECT_EQ(settings_read_string("lastFile", grows), 1);
    EXPECT_STREQ(grows.c_str(), "/home/me/a long project name.zrml");
    // A string made over a literal cannot take the value either, so the read reports 0 as it does
    // for one that is too small.
    mstring constant("literal");
    EXPECT_EQ(settings_read_string("lastFile", constant), 0);
}

TEST_F(OsSettings, TextValues) {
    // Text must come back byte for byte: empty, with line breaks, with a backslash and bytes that
    // are not valid UTF-8, and with spaces at both ends that a careless line parser would trim.
    const char* texts[] = {"", "plain", "MIDITARGET a\nKBMOUSETARGET b\n", "back\\slash \xE9t\xE9", " lead and trail "};
    for (const char* t : texts) {
        ASSERT_EQ(settings_write_string("Setup", t), 0);
        EXPECT_EQ(settings_value_type("Setup"), SETTINGS_TEXT);
        // Preloaded so that the empty text proves something: a read that succeeded without writing
        // would leave "old" behind.
        cstring<128> s("old");
        EXPECT_EQ(settings_read_string("Setup", s), 1);
        EXPECT_STREQ(s.c_str(), t);
        char raw[128];
        EXPECT_EQ(settings_read("Setup", raw, static_cast<int32_t>(strlen(t))), 1);  // no terminating zero stored
    }
    cstring<32> from_string("SkinsPath value");
    ASSERT_EQ(settings_write_string("SkinsPath", from_string), 0);
    // The size is that of the text, 15 characters, and not the 32 of the cstring it was passed in.
    EXPECT_EQ(settings_value_size("SkinsPath"), 15);
}

// Names that are null, empty or 300 characters long are refused, as is null data with a size above
// zero. After that, damaged lines written by hand must not hide the good values before and after
// them.
TEST_F(OsSettings, RejectedNamesAndDamagedLines) {
    EXPECT_NE(settings_write(nullptr, "x", 1), 0);
    EXPECT_NE(settings_write("", "x", 1), 0);
    EXPECT_NE(settings_write(std::string(300, 'n').c_str(), "x", 1), 0);
    EXPECT_NE(settings_write("x", nullptr, 3), 0);
    ASSERT_EQ(settings_write_string("good", "yes"), 0);
    cstring<512> path;
    settings_file_path(path);
    {
        std::ofstream f(path.c_str(), std::ios::app | std::ios::binary);
        // Each damaged line fails differently: no known type, a number above the 32-bit limit of
        // 4294967295, a digit that is not hex, and an unknown escape in the name. The last line is
        // sound and must still be found.
        f << "broken line\nbad number 99999999999\nbad binary 0g\nbad\\q text x\nlater text ok\n";
    }
    cstring<16> s;
    EXPECT_EQ(settings_read_string("good", s), 1);
    EXPECT_EQ(settings_read_string("later", s), 1);
    EXPECT_STREQ(s.c_str(), "ok");
    EXPECT_EQ(settings_value_type("bad"), SETTINGS_NONE);
    EXPECT_EQ(settings_delete("good"), 0);
    // Deleting a value that is already gone counts as success, so callers need not check for it
    // first.
    EXPECT_EQ(settings_delete("good"), 0);
    EXPECT_EQ(settings_value_size("good"), -1);
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Writes the bytes directly, going round the store so that a test can plant damage. The stream
// closes on return, so the data is in the file before the next read.
void put_file(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

// Each program's store: the values that can be read are used, every damaged
// line is reported once however often the store is read, and the first write
// keeps the damaged file beside it, never over an earlier kept one.
TEST_F(OsSettings, DamagedFileIsKeptBeforeItIsRewritten) {
    for (const char* program : {"editor", "daemon"}) {
        SCOPED_TRACE(program);
        settings_set_program(program);
        cstring<512> path_text;
        settings_file_path(path_text);
        const std::string path = path_text.c_str();
        ASSERT_EQ(settings_write_string("good", "yes"), 0);
        // Line 1 is the store's header, line 2 "good".
        const std::string damaged = read_bytes(path) + "Window binary 0g\nhalf a line\n";
        put_file(path, damaged);

        // The store reports damage on standard output, so the tests capture it and count the
        // lines.
        testing::internal::CaptureStdout();
        cstring<16> s;
        // Several reads of the same damaged file: the counts below must still be one for each bad
        // line.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(settings_read_string("good", s), 1);
        EXPECT_EQ(settings_value_size("Window"), -1);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(count_of(out, path + " line 3 is not a value"), 1u) << out;
        EXPECT_EQ(count_of(out, path + " line 4 is not a value"), 1u) << out;

        testing::internal::CaptureStdout();
        const int32_t rect[4] = {1, 2, 3, 4};
        ASSERT_EQ(settings_write("Window", rect, 16), 0);
        // The first write moved the damaged file away and left a sound one, so this second write
        // has nothing to keep and the "kept as" line appears just once.
        ASSERT_EQ(settings_write_string("Setup", "x"), 0);
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(count_of(out, "kept as " + path + ".bad\n"), 1u) << out;
        EXPECT_EQ(count_of(out, "is not a value"), 0u) << out;  // reported before, not again
        EXPECT_EQ(read_bytes(path + ".bad"), damaged);
        EXPECT_EQ(settings_read_string("good", s), 1);
        EXPECT_EQ(settings_value_size("Window"), 16);
        // The rewritten store carries over the values that could be read and drops the damaged
        // lines, which from then on exist only in the .bad copy.
        EXPECT_EQ(read_bytes(path).find("half a line"), std::string::npos);

        // Damaged again: the earlier copy stays as it is, the new one is .bad.1.
        const std::string again = read_bytes(path) + "Setup text \\q\n";
        put_file(path, again);
        testing::internal::CaptureStdout();
        ASSERT_EQ(settings_write_string("Setup", "y"), 0);
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(count_of(out, path + " line "), 1u) << out;  // the new damage, once
        EXPECT_EQ(count_of(out, "kept as " + path + ".bad.1\n"), 1u) << out;
        // With .bad taken, the new copy moved on to .bad.1. The first copy must still hold its own
        // bytes, as it may be the user's only record of the first damage.
        EXPECT_EQ(read_bytes(path + ".bad"), damaged);
        EXPECT_EQ(read_bytes(path + ".bad.1"), again);
        std::remove((path + ".bad").c_str());
        std::remove((path + ".bad.1").c_str());
    }
}

// A store that cannot be read at all gives defaults; it is moved aside, not
// replaced, when the first value is written.
TEST_F(OsSettings, UnreadableFileIsKeptAside) {
    settings_set_program("daemon");
    cstring<512> path_text;
    settings_file_path(path_text);
    const std::string path = path_text.c_str();
    ASSERT_EQ(settings_write_string("good", "yes"), 0);
    // Something that is not a file where the store should be.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    // A folder in the store's place cannot be read as a file even by root, so this part works for
    // every user, unlike the mode check further down.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    // A file inside shows how the store was moved: it must turn up under .bad/inside, so the
    // folder was renamed whole and not emptied or replaced.
    put_file(path + "/inside", "user data");
    testing::internal::CaptureStdout();
    cstring<16> s;
    EXPECT_EQ(settings_read_string("good", s), 0);
    EXPECT_EQ(settings_read_string("good", s), 0);
    ASSERT_EQ(settings_write_string("Setup", "x"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(out, path + " cannot be read"), 1u) << out;
    EXPECT_EQ(count_of(out, "kept as " + path + ".bad\n"), 1u) << out;
    EXPECT_EQ(read_bytes(path + ".bad/inside"), "user data");
    EXPECT_EQ(settings_read_string("Setup", s), 1);

    if (geteuid() != 0) {  // root reads whatever the mode says
        // Renaming needs rights on the containing folder and not on the file, so a store with mode
        // 0 can still be moved aside. The name .bad is taken by the folder from above, so this one
        // becomes .bad.1.
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
        EXPECT_EQ(settings_read_string("Setup", s), 0);
        ASSERT_EQ(settings_write_string("Setup", "y"), 0);
        // The kept file still has mode 0 after the rename, so it must be made readable before its
        // content can be checked.
        ASSERT_EQ(chmod((path + ".bad.1").c_str(), 0600), 0);
        EXPECT_NE(read_bytes(path + ".bad.1").find("Setup text x"), std::string::npos);
    }
}

// A value written and an autostart entry set each sync their folder once the
// new file is in place, as every safe save does.
TEST_F(OsSettings, WritesSyncTheirFolderOnceTheFileIsInPlace) {
    os_set_program_path("/opt/korvo/korvo-daemon");
    cstring<512> store, entry;
    settings_file_path(store);
    autostart_file_path(entry);
    // Each row pairs a write with the file it should produce and a text that only the new content
    // has. The home starts empty, so finding that text means the new file has arrived.
    const struct {
        const char* what;
        std::string file, holds;
        std::function<int()> write;
    } rows[] = {
        {"a value", store.c_str(), "Setup text synced", [] { return settings_write_string("Setup", "synced"); }},
        {"an autostart entry", entry.c_str(), "Exec=", [] { return autostart_set(true); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        StepHook hook(0);
        std::vector<std::string> synced;
        // Looks at the target at the very moment of the sync. A sync that came before the rename
        // would be recorded without ": in place" and fail the comparison.
        hook.before = [&](int step, const std::string& from, const std::string&) {
            if (step == FILE_STEP_SYNC_FOLDER)
                synced.push_back(from + (read_bytes(r.file).find(r.holds) != std::string::npos ? ": in place" : ""));
        };
        ASSERT_EQ(r.write(), 0);
        // Comparing the whole list also catches a second sync or one of the wrong folder.
        EXPECT_EQ(synced, std::vector<std::string>{r.file.substr(0, r.file.rfind('/')) + ": in place"});
    }
}

// Both processes change one shared file, so if a write read the store, changed it and put it back
// without shutting the other out, values added in between would vanish. All 80 must be there at
// the end.
TEST_F(OsSettings, ConcurrentWritersLoseNothing) {
    // Two processes write different values into the same store at once.
    constexpr int kPerWriter = 40;
    pid_t pids[2];
    for (int w = 0; w < 2; ++w) {
        // The child inherits HOME and the program name, so both writers open the same store.
        pids[w] = fork();
        ASSERT_GE(pids[w], 0);
        if (pids[w] == 0) {
            int bad = 0;
            for (int i = 0; i < kPerWriter; ++i) {
                const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
                const uint32_t value = static_cast<uint32_t>(w * 1000 + i);
                bad += settings_write(name.c_str(), &value, 4) != 0;
            }
            // Leaves at once, so the child neither returns into the test run nor runs exit
            // handlers copied from the parent. The status is the count of failed writes, at most
            // 40, which fits the eight bits an exit status keeps.
            _exit(bad);
        }
    }
    for (pid_t p : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(p, &status, 0), p);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < kPerWriter; ++i) {
            const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
            uint32_t value = 0;
            ASSERT_EQ(settings_read(name.c_str(), &value, 4), 1) << name;
            // Values differ between writers as well as within one: writer 1 stores 1007 under
            // w1_7, so a mix-up would show.
            EXPECT_EQ(value, static_cast<uint32_t>(w * 1000 + i));
        }
    }
}

// The same name is written for two programs, then read back for the first. Sharing a store would
// give 2, the later write, in place of 1.
TEST_F(OsSettings, ProgramStoresAreSeparate) {
    const uint32_t a = 1, b = 2;
    settings_set_program("editor");
    ASSERT_EQ(settings_write("Window", &a, 4), 0);
    settings_set_program("daemon");
    ASSERT_EQ(settings_write("Window", &b, 4), 0);
    uint32_t got = 0;
    settings_set_program("editor");
    EXPECT_EQ(settings_read("Window", &got, 4), 1);
    EXPECT_EQ(got, a);
    settings_set_program("../escape");  // not a file name: the default store
    cstring<512> path;
    settings_file_path(path);
    EXPECT_NE(std::string(path.c_str()).find("/korvo/korvo.settings"), std::string::npos);
}

// Two layers of escaping apply. Inside the quotes a double quote, backtick, dollar or backslash
// gets a backslash, and then every backslash is doubled for the file. So a quote ends up behind
// two backslashes, and one backslash becomes four. A percent sign is doubled because it starts a
// field code, and a line break becomes a backslash and n.
TEST(OsDesktopExec, QuotingTable) {
    struct Case {
        const char* path;
        const char* exec;
    };
    const Case cases[] = {
        {"/usr/bin/korvo-daemon", "\"/usr/bin/korvo-daemon\""},
        {"/opt/My Apps/korvo", "\"/opt/My Apps/korvo\""},
        {"/x/a\"b", "\"/x/a\\\\\"b\""},
        {"/x/$HOME`id`", "\"/x/\\\\$HOME\\\\`id\\\\`\""},
        {"/x/back\\slash", "\"/x/back\\\\\\\\slash\""},
        {"/x/100%", "\"/x/100%%\""},
        {"/x/new\nline", "\"/x/new\\nline\""},
    };
    for (const Case& c : cases) {
        dstring out;
        desktop_exec_quote(c.path, out);
        EXPECT_STREQ(out.c_str(), c.exec) << c.path;
    }
}

TEST_F(OsSettings, AutostartAddAndRemove) {
    os_set_program_path("/opt/Korvo Apps/korvo-daemon");
    cstring<512> entry;
    autostart_file_path(entry);
    EXPECT_EQ(std::string(entry.c_str()), home.path() + "/.config/autostart/korvo-daemon.desktop");
    EXPECT_FALSE(autostart_is_set());
    EXPECT_EQ(autostart_set(true), 0);
    EXPECT_TRUE(autostart_is_set());
    const std::string text = read_bytes(entry.c_str());
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    // The line break in front ties the match to the start of a line, so a TryExec line could not
    // pass for Exec.
    EXPECT_NE(text.find("\nExec=\"/opt/Korvo Apps/korvo-daemon\"\n"), std::string::npos);

    // Paths differ by case on this system: another program is not this one.
    os_set_program_path("/opt/korvo apps/korvo-daemon");
    EXPECT_FALSE(autostart_is_set());
    os_set_program_path("/opt/Korvo Apps/korvo-daemon");

    // An entry the desktop has switched off does not count.
    {
        std::ofstream f(entry.c_str(), std::ios::app);
        f << "Hidden=true\n";
    }
    EXPECT_FALSE(autostart_is_set());
    // The entry is switched off but its file still exists, so removal has to work on an entry that
    // autostart_is_set reports as not set.
    EXPECT_EQ(autostart_set(false), 0);
    EXPECT_FALSE(autostart_is_set());
    EXPECT_EQ(autostart_set(false), 0);  // removing twice is fine
}

// Where the program runs decides what the autostart entry says: installed
// (<prefix>/bin with the installed desktop entry beside it) it carries the
// entry's name and icon; from a build tree it is the plain entry. Exec is
// always the running program's own absolute path.
TEST_F(OsSettings, AutostartEntryOfAnInstalledProgram) {
    namespace fs = std::filesystem;
    const std::string prefix = home.file("Korvo Prefix");
    const std::string installed = prefix + "/bin/korvo-daemon";
    fs::create_directories(prefix + "/bin");
    fs::create_directories(prefix + "/share/applications");
    fs::create_directories(prefix + "/build/apps");
    // Uses the project's own desktop entry and not a made-up one, so a change to its name or icon
    // shows up in the checks below.
    fs::copy_file(std::string(KORVO_SOURCE_DIR) + "/apps/desktop/korvo-daemon.desktop",
                  prefix + "/share/applications/korvo-daemon.desktop");
    for (const std::string& f : {installed, prefix + "/build/apps/korvo-daemon", prefix + "/bin/other"})
        std::ofstream(f).put('x');

    dstring entry;
    EXPECT_TRUE(desktop_installed_entry(installed.c_str(), entry));
    EXPECT_EQ(std::string(entry.c_str()), prefix + "/share/applications/korvo-daemon.desktop");
    for (const std::string& not_installed :
         {prefix + "/build/apps/korvo-daemon", prefix + "/bin/other", std::string("korvo-daemon"), std::string("")}) {
        EXPECT_FALSE(desktop_installed_entry(not_installed.c_str(), entry)) << not_installed;
        // The string still held the installed entry's path from the call above, so a failed lookup
        // must clear it and not leave a stale path.
        EXPECT_STREQ(entry.c_str(), "");
    }

    os_set_program_path(installed.c_str());
    cstring<512> autostart;
    autostart_file_path(autostart);
    ASSERT_EQ(autostart_set(true), 0);
    EXPECT_TRUE(autostart_is_set());
    std::string text = read_bytes(autostart.c_str());
    for (const std::string& line : {std::string("[Desktop Entry]"), std::string("Name=Korvo Daemon"),
                                    std::string("Icon=korvo-daemon"), "Exec=\"" + installed + "\""})
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("TryExec"), std::string::npos) << text;  // only what describes the program
    EXPECT_EQ(text.find("Exec=korvo-daemon"), std::string::npos) << text;

    // The same program run from a build tree: today's plain entry.
    os_set_program_path((prefix + "/build/apps/korvo-daemon").c_str());
    EXPECT_FALSE(autostart_is_set());  // the entry names the installed program
    ASSERT_EQ(autostart_set(true), 0);
    EXPECT_TRUE(autostart_is_set());
    text = read_bytes(autostart.c_str());
    // Without an installed entry the name falls back to the program's file name, directly followed
    // by its own Exec line.
    EXPECT_NE(text.find("Name=korvo-daemon\nExec=\"" + prefix + "/build/apps/korvo-daemon\"\n"), std::string::npos)
        << text;
    // Setting the entry again replaces it whole; an icon left from the installed program would
    // show here.
    EXPECT_EQ(text.find("Icon="), std::string::npos) << text;
}

TEST_F(OsSettings, ProgramPathAndFolder) {
    char buf[256];
    // No path has been set yet, so this is the real path of the running test program, which must
    // be absolute.
    ASSERT_GT(program_path(buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], '/');
    os_set_program_path("/usr/local/bin/korvo-editor");
    // Lengths leave out the terminating zero: 27 characters for the program, and 14 for its
    // folder, which has no closing slash.
    EXPECT_EQ(program_path(buf, sizeof buf), 27);
    EXPECT_STREQ(buf, "/usr/local/bin/korvo-editor");
    EXPECT_EQ(module_dir(buf, sizeof buf), 14);
    EXPECT_STREQ(buf, "/usr/local/bin");
    EXPECT_EQ(module_dir(buf, 5), 4);  // cut to the buffer
    EXPECT_STREQ(buf, "/usr");
    EXPECT_EQ(program_path(nullptr, 10), 0);
}

// A global because the hook is a plain function pointer and cannot carry data of its own.
std::vector<std::string> g_opened;
void record_open(const char* file) { g_opened.emplace_back(file); }

TEST_F(OsSettings, ShellOpenGoesThroughTheHook) {
    g_opened.clear();
    shell_open_set_hook(&record_open);
    EXPECT_EQ(shell_open("/tmp/a file.txt"), 1);
    // A null name is reported as success but never reaches the hook, so the record holds a single
    // entry.
    EXPECT_EQ(shell_open(nullptr), 1);
    shell_open_set_hook(nullptr);
    EXPECT_EQ(g_opened, std::vector<std::string>{"/tmp/a file.txt"});
}

// Walks through the life of a file type: its keys are written, an extension is tied to it, and
// then keys are deleted from the innermost outwards.
TEST_F(OsSettings, FileTypeEntries) {
    EXPECT_FALSE(file_assoc_exists("Korvo", "Project"));
    ASSERT_TRUE(file_assoc_write("/opt/korvo/korvo-editor", "Korvo", "Project", 1));
    EXPECT_TRUE(file_assoc_exists("Korvo", "Project"));
    struct Case {
        const char* key;
        const char* value;
    };
    const Case keys[] = {
        {"Korvo.Project", "Project"},
        {"Korvo.Project\\DefaultIcon", "/opt/korvo/korvo-editor,1"},
        {"Korvo.Project\\shell\\Open", "Open with Korvo"},
        {"Korvo.Project\\shell\\Open\\command", "\"/opt/korvo/korvo-editor\" \"%1\""},
    };
    for (const Case& k : keys) {
        dstring v;
        ASSERT_TRUE(file_assoc_read_key(k.key, v)) << k.key;
        EXPECT_STREQ(v.c_str(), k.value);
    }
    // Writing the type does not claim the extension; that takes the separate file_assoc_set_type
    // call below.
    EXPECT_FALSE(file_assoc_check("Korvo", "Project", ".zrml"));
    ASSERT_TRUE(file_assoc_set_type("Korvo", "Project", ".zrml"));
    EXPECT_TRUE(file_assoc_check("Korvo", "Project", ".zrml"));
    EXPECT_FALSE(file_assoc_check("Korvo", "Library", ".zrml"));
    EXPECT_FALSE(file_assoc_delete("Korvo.Project\\shell"));  // has sub-keys
    EXPECT_TRUE(file_assoc_delete("Korvo.Project\\shell\\Open\\command"));
    // Deleting a key that is gone reports failure, unlike settings_delete and
    // autostart_set(false), which accept it.
    EXPECT_FALSE(file_assoc_delete("Korvo.Project\\shell\\Open\\command"));
    EXPECT_TRUE(file_assoc_delete(".zrml"));
    EXPECT_FALSE(file_assoc_check("Korvo", "Project", ".zrml"));
}

// The answer queue and the hook are process-wide. The queue is cleared on both sides of a test so
// that no answer is left for the next one.
class OsDialogs : public ::testing::Test {
protected:
    void SetUp() override { dialog_script_clear(); }
    void TearDown() override {
        dialog_script_clear();
        dialog_set_hook(nullptr);
    }
};

TEST_F(OsDialogs, ScriptedAnswers) {
    dstring path;
    path.assign_cstr("Untitled.zrml");
    EXPECT_EQ(choose_save_file("Save Project", path, "Project Files", ".zrml"), 0);  // empty queue: cancel
    // The request is recorded even though the dialog was cancelled, so a test can check what the
    // user would have been shown.
    const DialogRequest* req = dialog_last_request();
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->kind, DIALOG_SAVE_FILE);
    EXPECT_STREQ(req->title, "Save Project");
    EXPECT_STREQ(req->initial, "Untitled.zrml");
    EXPECT_TRUE(req->flags & DIALOG_OVERWRITE_PROMPT);

    const std::string long_path = "/data/" + std::string(400, 'p') + ".zrml";  // no 256-byte limit
    dialog_script_push(long_path.c_str());
    // A null is a queued cancel that uses up one place, so the answer behind it still goes to the
    // third dialog.
    dialog_script_push(nullptr);
    dialog_script_push("/skins");
    EXPECT_EQ(dialog_script_pending(), 3);
    EXPECT_EQ(choose_open_file("Open Project", path, "Project Files", ".zrml"), 1);
    EXPECT_EQ(std::string(path.c_str()), long_path);
    EXPECT_EQ(choose_open_file("Open Project", path, "Project Files", ".zrml"), 0);
    EXPECT_EQ(std::string(path.c_str()), long_path);  // unchanged on cancel
    cstring<8> small("x");
    EXPECT_EQ(choose_folder("Skins", small), 1);
    EXPECT_STREQ(small.c_str(), "/skins");
    EXPECT_EQ(dialog_last_request()->kind, DIALOG_FOLDER);

    dialog_script_push(long_path.c_str());
    EXPECT_EQ(choose_open_file("Open", small, "", ""), 0);  // does not fit: refused, not cut
    EXPECT_STREQ(small.c_str(), "/skins");
}

TEST_F(OsDialogs, SeveralFilesInSelectionOrder) {
    const char* picked[] = {"/a/one.zrlib", "/b/two.zrlib", "/c/three.zrlib"};
    // All three paths form one answer: a single dialog takes them together, and the next finds the
    // queue empty.
    dialog_script_push_files(picked, 3);
    dstring* files = nullptr;
    int count = -1;
    ASSERT_EQ(choose_open_files("Import Module", &files, &count, "Library Files", ".zrlib"), 3);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(files[i].c_str(), picked[i]);
    // The caller owns the array. The pointer is stale after this until the cancelled call below
    // sets it to null and the count to 0.
    delete[] files;
    EXPECT_EQ(choose_open_files("Import Module", &files, &count, "Library Files", ".zrlib"), 0);
    EXPECT_EQ(files, nullptr);
    EXPECT_EQ(count, 0);
}

// Answers with the requested extension, so the result shows that the request reached the hook
// intact. Returning false means cancel.
bool hook_answers(const DialogRequest* req, DialogResult* result) {
    if (std::strcmp(req->title, "cancel") == 0)
        return false;
    dialog_result_add(result, (std::string("/hook") + req->extension).c_str());
    return true;
}

TEST_F(OsDialogs, HookTakesPrecedence) {
    dialog_set_hook(&hook_answers);
    dialog_script_push("/scripted");
    cstring<64> path;
    EXPECT_EQ(choose_open_file("t", path, "Project Files", ".zrml"), 1);
    EXPECT_STREQ(path.c_str(), "/hook.zrml");
    EXPECT_EQ(choose_open_file("cancel", path, "", ""), 0);
    // The scripted answer is still waiting, so a cancel from the hook is final and does not fall
    // back to the queue.
    EXPECT_EQ(dialog_script_pending(), 1);
}

// The name must end in the whole extension, dot included, in either case. An empty description or
// an empty extension lets every name through.
TEST(OsDialogFilter, Table) {
    struct Case {
        const char* description;
        const char* extension;
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {"Project Files", ".zrml", "song.zrml", true},
        {"Project Files", ".zrml", "SONG.ZRML", true},
        {"Project Files", ".zrml", "song.zrml.bak", false},
        {"Project Files", ".zrml", "zrml", false},
        {"Project Files", "", "anything", true},
        {"", ".zrml", "anything", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialog_filter_accepts(c.description, c.extension, c.name), c.accepted) << c.name;
}

TEST(OsClipboard, InProcessText) {
    clipboard_set_text("hello", 5);
    // The size counts the terminating zero, 5 + 1 here. That leaves 0 to mean no text at all and 1
    // to mean empty text.
    EXPECT_EQ(clipboard_text_size(), 6);
    struct Case {
        int32_t size;
        int32_t copied;
        const char* text;
    };
    // The buffer size includes room for the zero and the result does not count it: size 4 gives
    // "hel" and 3, size 1 gives only the zero and 0.
    const Case cases[] = {{4, 3, "hel"}, {6, 5, "hello"}, {64, 5, "hello"}, {1, 0, ""}};
    for (const Case& c : cases) {
        char buf[64];
        // Filled with a letter so that the text comparison passes only if the call wrote the
        // terminating zero itself.
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(clipboard_get_text(buf, c.size), c.copied) << c.size;
        EXPECT_STREQ(buf, c.text);
    }
    EXPECT_EQ(clipboard_get_text(nullptr, 10), 0);
    clipboard_set_text("", 0);
    EXPECT_EQ(clipboard_text_size(), 1);  // empty text is still text
    // Null clears the clipboard whatever length comes with it. A read then still writes an empty
    // string, so the junk below does not remain.
    clipboard_set_text(nullptr, 3);
    EXPECT_EQ(clipboard_text_size(), 0);
    char buf[8] = "junk";
    EXPECT_EQ(clipboard_get_text(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

// Plays the part of the system clipboard; the two hooks below write and read it.
std::string g_platform_clip;
bool clip_set(const char* t, int32_t n) {
    g_platform_clip.assign(t, static_cast<size_t>(n));
    return true;
}
// Returning false tells the caller there is no text.
bool clip_get(dstring* out, ClipboardRead*) {
    if (g_platform_clip.empty())
        return false;
    out->assign_cstr(g_platform_clip.c_str());
    return true;
}

TEST(OsClipboard, PlatformHooks) {
    clipboard_set_hooks(&clip_set, &clip_get);
    clipboard_set_text("via platform", 12);
    EXPECT_EQ(g_platform_clip, "via platform");
    char buf[32];
    EXPECT_EQ(clipboard_get_text(buf, sizeof buf), 12);
    g_platform_clip.clear();
    // Only the platform side was emptied. A size of 0 shows that the text set earlier is not
    // served from a copy within the process.
    EXPECT_EQ(clipboard_text_size(), 0);
    // The hooks are process-wide and would otherwise stay in place for whatever test runs next.
    clipboard_set_hooks(nullptr, nullptr);
}

}  // namespace
