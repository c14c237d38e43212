// The SDL back end reads the X clipboard's text whole from another program,
// also when the program hands it over in parts, as X programs do with a
// large text, and serves one transfer at a time: a copy of over 1 MiB from
// xclip pasted nothing. An owner that does not hand its text over whole
// (slow, stalled, gone, changing the type) stops the read within one bound,
// says why, and hands out none of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "host/native.h"
#include "support/temp_dir.h"
#include "support/x_clipboard_owner.h"

namespace {

// Numbered lines up to `size` bytes: a part lost, repeated or out of order
// shows.
std::string numbered(size_t size) {
    std::string text;
    char line[32];
    for (int i = 0; text.size() < size; i++) {
        std::snprintf(line, sizeof line, "line %08d\n", i);
        text += line;
    }
    text.resize(size);
    return text;
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class ClipboardX11 : public ::testing::Test {
protected:
    void SetUp() override {
        Display* d = XOpenDisplay(nullptr);
        if (!d)
            GTEST_SKIP() << "no X display";
        XCloseDisplay(d);
    }
    void TearDown() override {
        owner_.stop();
        host_clipboard_set_ceiling_ms(0);
        if (host_native_backend() == HOST_BACKEND_SDL)
            host_native_shutdown();
    }
    // The SDL back end with a window, as the editor reads the clipboard.
    void start_sdl() {
        ASSERT_TRUE(host_native_init_backend(HOST_BACKEND_SDL));
        HostWindowDesc desc;
        desc.width = 80;
        desc.height = 60;
        ASSERT_NE(host_window_create(desc), nullptr);
    }
    ClipboardOwner owner_;
};

TEST_F(ClipboardX11, AnotherProgramsTextIsReadWholeAlsoInParts) {
    constexpr size_t kPart = 65536;
    struct Case {
        const char* what;
        size_t size;
    } cases[] = {
        {"in one piece", 1000},
        {"in parts, just over 1 MiB", (size_t(1) << 20) + 1},
        {"in parts, 5 MiB", size_t(5) << 20},
    };
    ASSERT_NO_FATAL_FAILURE(start_sdl());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = numbered(c.size);
        ASSERT_TRUE(owner_.start(text, kPart)) << "the owner did not take the clipboard";
        ASSERT_EQ(host_clipboard_get_text(nullptr, 0), text.size());
        std::string got(text.size() + 1, '\0');
        ASSERT_EQ(host_clipboard_get_text(got.data(), got.size()), text.size());
        got.resize(text.size());
        EXPECT_TRUE(got == text);
        // Read again from the same owner: the first transfer was finished,
        // so the owner answers the next one.
        std::string again;
        ASSERT_EQ(host_clipboard_read(again, nullptr), HOST_CLIPBOARD_WHOLE);
        EXPECT_TRUE(again == text);
        owner_.stop();
    }
}

// Owners that do not hand the whole text over: each read stops within the
// one bound on the whole read (never one per part), says why, and hands out
// nothing of the text.
TEST_F(ClipboardX11, AnOwnerThatDoesNotHandTheTextOverWholeIsToldWithinOneBound) {
    constexpr int kBoundMs = 1500;
    const std::string text = numbered(size_t(1) << 20);
    auto pace = [](size_t part) {
        OwnerPace p;
        p.part = part;
        return p;
    };
    struct Case {
        const char* what;
        OwnerPace pace;
        int stop;
    } cases[] = {
        {"never answers",
         [&] {
             OwnerPace p = pace(65536);
             p.answers = false;
             return p;
         }(),
         HOST_CLIPBOARD_TIMED_OUT},
        {"stops after 3 parts",
         [&] {
             OwnerPace p = pace(65536);
             p.stall_after = 3;
             return p;
         }(),
         HOST_CLIPBOARD_TIMED_OUT},
        // Each part well within the bound, all of them together far past it.
        {"each part 300 ms late",
         [&] {
             OwnerPace p = pace(65536);
             p.late_ms = 300;
             return p;
         }(),
         HOST_CLIPBOARD_TIMED_OUT},
        {"ends after 3 parts",
         [&] {
             OwnerPace p = pace(65536);
             p.end_after = 3;
             return p;
         }(),
         HOST_CLIPBOARD_OWNER_GONE},
        {"part 3 of another type",
         [&] {
             OwnerPace p = pace(65536);
             p.other_type_at = 3;
             return p;
         }(),
         HOST_CLIPBOARD_CHANGED},
        {"the last part of another type",
         [&] {
             OwnerPace p = pace(65536);
             p.other_type_at = 17;
             return p;
         }(),
         HOST_CLIPBOARD_CHANGED},
        {"announces 300 MiB",
         [&] {
             OwnerPace p = pace(65536);
             p.announce = long(300) << 20;
             return p;
         }(),
         HOST_CLIPBOARD_TOO_LARGE},
    };
    ASSERT_NO_FATAL_FAILURE(start_sdl());
    host_clipboard_set_ceiling_ms(kBoundMs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(owner_.start(text, c.pace)) << "the owner did not take the clipboard";
        std::string got = "left over";
        const auto start = Clock::now();
        EXPECT_EQ(host_clipboard_read(got, nullptr), c.stop);
        EXPECT_LT(seconds_since(start), kBoundMs / 1000.0 + 3.0);
        EXPECT_TRUE(got.empty()) << got.size() << " bytes handed out";
        EXPECT_EQ(host_clipboard_get_text(nullptr, 0), 0u);
        owner_.stop();
    }
}

// A quit signal that comes while the read waits ends the wait at once, and
// stays for the program's loop to end it.
TEST_F(ClipboardX11, AQuitSignalEndsTheWait) {
    OwnerPace silent;
    silent.answers = false;
    silent.signal_parent = SIGTERM;
    ASSERT_NO_FATAL_FAILURE(start_sdl());
    host_clipboard_set_ceiling_ms(120000);
    ASSERT_TRUE(owner_.start("never handed over", silent));
    std::string got;
    const auto start = Clock::now();
    EXPECT_EQ(host_clipboard_read(got, nullptr), HOST_CLIPBOARD_QUIT);
    EXPECT_LT(seconds_since(start), 60.0);
    EXPECT_TRUE(host_quit_signal_pending());
    HostEvent e;
    bool quit = false;
    while (host_event_poll(&e))
        quit = quit || e.type == HOST_EVENT_QUIT;
    EXPECT_TRUE(quit);
}

// Characters that Windows-1252 cannot hold are counted as they become '?'.
TEST_F(ClipboardX11, CharactersTheTextCannotHoldAreCounted) {
    ASSERT_NO_FATAL_FAILURE(start_sdl());
    ASSERT_TRUE(owner_.start("caf\xC3\xA9 \xF0\x9F\x8E\xB9 \xE2\x82\xAC \xF0\x9F\x8E\xB8", 65536));
    std::string got;
    size_t replaced = 0;
    ASSERT_EQ(host_clipboard_read(got, &replaced), HOST_CLIPBOARD_WHOLE);
    EXPECT_EQ(got, "caf\xE9 ? \x80 ?");
    EXPECT_EQ(replaced, 2u);
}

// xclip itself, as a user copies a large project text with it: the text is
// read whole, twice in a row.
TEST_F(ClipboardX11, ALargeTextXclipHoldsIsReadWholeEachTime) {
    if (!XclipOwner::installed())
        GTEST_SKIP() << "no xclip (scripts/setup installs it)";
    TempDir dir;
    XclipOwner xclip(dir.file("copy.txt"));
    const std::string text = numbered(size_t(5) << 20);
    ASSERT_NO_FATAL_FAILURE(start_sdl());
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const bool owned = xclip.start(d, text);
    XCloseDisplay(d);
    ASSERT_TRUE(owned) << "xclip did not take the clipboard";
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        std::string got;
        EXPECT_EQ(host_clipboard_read(got, nullptr), HOST_CLIPBOARD_WHOLE);
        EXPECT_EQ(got.size(), text.size());
        EXPECT_TRUE(got == text);
    }
}

}  // namespace
