// The SDL back end reads the X clipboard's text whole from another program,
// also when the program hands it over in parts, as X programs do with a
// large text: a copy of over 1 MiB from another program pasted nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/native.h"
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
        if (host_native_backend() == HOST_BACKEND_SDL)
            host_native_shutdown();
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
    ASSERT_TRUE(host_native_init_backend(HOST_BACKEND_SDL));
    HostWindowDesc desc;
    desc.width = 80;
    desc.height = 60;
    HostWindow* w = host_window_create(desc);
    ASSERT_NE(w, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = numbered(c.size);
        ASSERT_TRUE(owner_.start(text, kPart)) << "the owner did not take the clipboard";
        ASSERT_EQ(host_clipboard_get_text(nullptr, 0), text.size());
        std::string got(text.size() + 1, '\0');
        ASSERT_EQ(host_clipboard_get_text(got.data(), got.size()), text.size());
        got.resize(text.size());
        EXPECT_TRUE(got == text);
        owner_.stop();
    }
    host_window_destroy(w);
}

}  // namespace
