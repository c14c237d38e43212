// Korvo Editor on the X display, driven by real input injected through
// XTest as a user's mouse and keyboard would give it: an open combo list and
// the keyboard focus around pop-ups and dialogs. Each test runs on the bare
// display (no window manager: nothing but the program gives the focus back)
// and under openbox, a click-to-focus window manager, when it is installed.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/editor_process.h"
#include "support/wait_exit.h"

// After gtest and our headers: Xlib's macros (None, Bool, ...) clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The user's hand on the display's pointer and keyboard.
class Hand {
public:
    Hand() : display_(XOpenDisplay(nullptr)) {}
    ~Hand() {
        if (display_)
            XCloseDisplay(display_);
    }
    bool ready() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    void move(int x, int y) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XFlush(display_);
    }
    void button(bool down) {
        XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
        XFlush(display_);
    }
    void click(int x, int y) {
        move(x, y);
        button(true);
        button(false);
    }
    // A key, with Control held when asked.
    void key(KeySym sym, bool control = false) {
        const KeyCode ctrl = XKeysymToKeycode(display_, XK_Control_L), code = XKeysymToKeycode(display_, sym);
        if (control)
            XTestFakeKeyEvent(display_, ctrl, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (control)
            XTestFakeKeyEvent(display_, ctrl, False, CurrentTime);
        XFlush(display_);
    }

private:
    Display* display_;
};

// A window manager on the display for the length of a test: started, and
// ready once it names itself on the root window (_NET_SUPPORTING_WM_CHECK).
class WindowManager {
public:
    explicit WindowManager(Display* display) : display_(display) {
        if (access(kPath, X_OK) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            execl(kPath, kPath, "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~WindowManager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (wait_exit(pid_) == -1) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
    }
    bool installed() const { return pid_ > 0; }
    // Until the manager has taken the display; false when it ended or at a
    // hang's ceiling.
    bool await_ready() {
        const Window root = DefaultRootWindow(display_);
        const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        XSelectInput(display_, root, PropertyChangeMask);
        const auto end = std::chrono::steady_clock::now() + kProgramLimit;
        bool named = false;
        while (!named && std::chrono::steady_clock::now() < end &&
               wait_exit(pid_, std::chrono::milliseconds(0)) == -1) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            named = XGetWindowProperty(display_, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                                       &data) == Success &&
                    count == 1;
            if (data)
                XFree(data);
            // Until the root's next property change (a tenth of a second at
            // most, to see whether the manager ended meanwhile).
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            if (!named && !XPending(display_))
                poll(&p, 1, 100);
            while (XPending(display_)) {
                XEvent ev;
                XNextEvent(display_, &ev);
            }
        }
        XSelectInput(display_, root, NoEventMask);
        return named;
    }

private:
    static constexpr const char* kPath = "/usr/bin/openbox";
    Display* display_;
    pid_t pid_ = -1;
};

class EditorPopupsX11 : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display || !hand_.ready())
            GTEST_SKIP() << "no X display";
        if (GetParam()) {
            wm_ = std::make_unique<WindowManager>(hand_.display());
            if (!wm_->installed())
                GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
            ASSERT_TRUE(wm_->await_ready()) << "openbox did not take the display";
        }
        const std::string project = std::string(KORVO_SOURCE_DIR) + "/examples/mixer.zrml";
        // The display's libraries keep caches until exit: no leak check here.
        editor_ = std::make_unique<EditorProcess>(
            home_, std::vector<std::string>{project}, true,
            std::vector<std::pair<std::string, std::string>>{{"KORVO_HEADLESS", "0"},
                                                             {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}});
        ASSERT_TRUE(editor_->linked());
        ASSERT_EQ(editor_->await_title("Korvo Editor [mixer.zrml]"), "Korvo Editor [mixer.zrml]");
    }
    void TearDown() override {
        if (editor_) {
            EXPECT_EQ(editor_->terminate(), 0);
        }
    }
    // How many top-level windows there are once that many are (a combo's
    // open list and a dialog are top-level windows).
    int await_tops(int want) {
        auto count = [](const std::string& tops) {
            int n = tops.empty() ? 0 : 1;
            for (size_t at = tops.find(" | "); at != std::string::npos; at = tops.find(" | ", at + 1))
                n++;
            return n;
        };
        return count(editor_->await("tops", [&](const std::string& a) { return count(a) == want; }));
    }
    // Opens the toolbar's device-size combo with a click; false when its
    // list did not open.
    bool open_size_combo() {
        int x = 0, y = 0;
        if (!editor_->centre("id size", &x, &y))
            return false;
        hand_.click(x, y);
        return await_tops(2) == 2;
    }
    EditorHome home_;
    Hand hand_;
    // Declared after the program, so the program ends first.
    std::unique_ptr<WindowManager> wm_;
    std::unique_ptr<EditorProcess> editor_;
};

// A press on the preview while the list is open closes the list with nothing
// chosen, and the Fader under it does not take the press: the drag that
// follows moves nothing.
TEST_P(EditorPopupsX11, PressOutsideAnOpenComboClosesItAndReachesNothingElse) {
    const std::string fader = editor_->ask("find Fader Ch1");
    int x = 0, y = 0;
    ASSERT_TRUE(editor_->centre("find Fader Ch1", &x, &y)) << fader;
    const std::string size = editor_->ask("get size");
    ASSERT_TRUE(open_size_combo());
    hand_.move(x, y);
    hand_.button(true);
    EXPECT_EQ(await_tops(1), 1) << "the list stays open";
    for (int step = 1; step <= 4; step++) {
        hand_.move(x + 15 * step, y + 10 * step);
        ASSERT_EQ(editor_->ask("frames 2"), "ok");
    }
    hand_.button(false);
    ASSERT_EQ(editor_->ask("frames 3"), "ok");
    EXPECT_EQ(editor_->ask("find Fader Ch1"), fader);
    EXPECT_EQ(editor_->ask("get size"), size);
    EXPECT_EQ(editor_->title(), "Korvo Editor [mixer.zrml]");
}

// The keyboard reaches the program after a combo list closes and after a
// modal dialog closes: Escape closes the list, Ctrl+O opens the Open Project
// dialog, Escape closes it, and Ctrl+O opens it again.
TEST_P(EditorPopupsX11, KeysWorkAfterAComboListAndADialogClose) {
    ASSERT_TRUE(open_size_combo());
    hand_.key(XK_Escape);
    ASSERT_EQ(await_tops(1), 1) << "Escape did not reach the open list";
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "after the combo list closed" : "after the dialog closed");
        hand_.key(XK_o, true);
        ASSERT_NE(editor_->await("tops", [](const std::string& a) { return a.find(" | Open Project") != a.npos; })
                      .find("Open Project"),
                  std::string::npos);
        hand_.key(XK_Escape);
        ASSERT_EQ(await_tops(1), 1) << "Escape did not reach the dialog";
    }
}

// The same after the colour pop-up of a Fader's Properties page: its swatch
// opens it with a click, Escape closes it, and Ctrl+O opens the dialog.
TEST_P(EditorPopupsX11, KeysWorkAfterTheColourPopupCloses) {
    int x = 0, y = 0;
    ASSERT_TRUE(editor_->centre("find Fader Ch1", &x, &y));
    hand_.click(x, y);
    ASSERT_EQ(editor_->await("tab Properties", [](const std::string& a) { return a == "ok"; }), "ok");
    const std::string swatch = editor_->await_window("find RGBCOLOR ");
    ASSERT_TRUE(editor_->centre("find RGBCOLOR ", &x, &y)) << swatch;
    hand_.click(x, y);
    ASSERT_EQ(editor_->await("count RGBCOLOR", [](const std::string& a) { return a == "2"; }), "2")
        << "the pop-up did not open";
    hand_.key(XK_Escape);
    ASSERT_EQ(editor_->await("count RGBCOLOR", [](const std::string& a) { return a == "1"; }), "1")
        << "Escape did not reach the pop-up";
    hand_.key(XK_o, true);
    EXPECT_NE(editor_->await("tops", [](const std::string& a) { return a.find(" | Open Project") != a.npos; })
                  .find("Open Project"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Desktop, EditorPopupsX11, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "openbox" : "no_window_manager";
                         });

}  // namespace
