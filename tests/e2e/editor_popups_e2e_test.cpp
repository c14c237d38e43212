// Korvo Editor on the X display, driven by real input injected through
// XTest as a user's mouse and keyboard would give it: an open combo list,
// the keyboard focus around pop-ups and dialogs, a name typed into the Save
// dialog, controls made from the Palette and a paste. The test link only
// tells where things are and what the program holds. Each test runs on the
// bare display (no window manager: nothing but the program gives the focus
// back) and under openbox, a click-to-focus window manager, when it is
// installed.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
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
    void double_click(int x, int y) {
        click(x, y);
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
    // Whether keys typed now reach a window of that process: the keyboard
    // follows the pointer (no window holds the focus) or the focus is in a
    // window the process named itself on (_NET_WM_PID).
    bool keys_reach(pid_t pid) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        if (focus == PointerRoot)
            return true;
        const Atom wm_pid = XInternAtom(display_, "_NET_WM_PID", False);
        for (Window w = focus; w && w != DefaultRootWindow(display_);) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            const bool named = XGetWindowProperty(display_, w, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                                  &after, &data) == Success &&
                               count == 1 && format == 32;
            const long owner = named ? *reinterpret_cast<long*>(data) : 0;
            if (data)
                XFree(data);
            if (named)
                return owner == long(pid);
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(display_, w, &root, &parent, &children, &n))
                return false;
            if (children)
                XFree(children);
            w = parent;
        }
        return false;
    }
    // Lower-case letters and digits, one key each.
    void type(const std::string& text) {
        for (char c : text)
            key(KeySym(c));
    }
    // Whether the pointer's presses and releases so far have gone on to
    // the windows under it: a click-to-focus window manager holds them in a
    // grab of its own until it has focused the window, while keys typed
    // meanwhile go on at once and would overtake the click.
    bool pointer_free() {
        if (XGrabPointer(display_, DefaultRootWindow(display_), False, 0, GrabModeAsync, GrabModeAsync, 0, 0,
                         CurrentTime) != GrabSuccess)
            return false;
        XUngrabPointer(display_, CurrentTime);
        XFlush(display_);
        return true;
    }

private:
    Display* display_;
};

// One entry of the editor's "controls" probe: where a control lies in the
// window that holds it (the entry at index `holder`; -1 for the layout's
// root).
struct Control {
    int holder = -1, x = 0, y = 0, width = 0, height = 0, client_width = 0, client_height = 0;
    std::string klass, text;
};

std::vector<std::string> split(const std::string& answer) {
    std::vector<std::string> out;
    for (size_t from = 0; !answer.empty();) {
        const size_t at = answer.find(" | ", from);
        out.push_back(answer.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            break;
        from = at + 3;
    }
    return out;
}

std::vector<Control> parse_controls(const std::string& answer) {
    std::vector<Control> out;
    for (const std::string& entry : split(answer)) {
        Control c;
        int used = 0;
        if (std::sscanf(entry.c_str(), "%d %d %d %d %d %d %d %n", &c.holder, &c.x, &c.y, &c.width, &c.height,
                        &c.client_width, &c.client_height, &used) != 7)
            return {};
        const std::string rest = entry.substr(size_t(used));
        const size_t space = rest.find(' ');
        c.klass = rest.substr(0, space);
        c.text = space == std::string::npos ? "" : rest.substr(space + 1);
        out.push_back(c);
    }
    return out;
}

// A window manager on the display for the length of a test: started, and
// ready once it manages windows.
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
    // Until the manager manages windows: a throwaway window is asked to map
    // until the manager has put it in a frame of its own. The name it gives
    // itself on the root window comes too early for that: openbox names
    // itself, then drops the map requests it gets while it still starts up,
    // so a program started then never shows. False when the manager ended
    // or at a hang's ceiling.
    bool await_ready() {
        const Window root = DefaultRootWindow(display_);
        const Window probe = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display_, probe, StructureNotifyMask);
        const auto end = std::chrono::steady_clock::now() + kProgramLimit;
        bool framed = false;
        while (!framed && std::chrono::steady_clock::now() < end &&
               wait_exit(pid_, std::chrono::milliseconds(0)) == -1) {
            // A dropped request stays dropped: ask again until it is answered
            // (a tenth of a second apart, to see whether the manager ended).
            XMapWindow(display_, probe);
            XFlush(display_);
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            if (!XPending(display_))
                poll(&p, 1, 100);
            while (XPending(display_)) {
                XEvent ev;
                XNextEvent(display_, &ev);
                framed |= ev.type == ReparentNotify && ev.xreparent.window == probe && ev.xreparent.parent != root;
            }
        }
        XDestroyWindow(display_, probe);
        XSync(display_, False);
        return framed;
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
    }
    // Starts the program on an example project, or on none (untitled) for
    // an empty name, and waits for its main window's title.
    void start(const std::string& example) {
        std::vector<std::string> args;
        if (!example.empty())
            args.push_back(std::string(KORVO_SOURCE_DIR) + "/examples/" + example);
        // The display's libraries keep caches until exit: no leak check here.
        editor_ = std::make_unique<EditorProcess>(
            home_, args, true,
            std::vector<std::pair<std::string, std::string>>{{"KORVO_HEADLESS", "0"},
                                                             {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}});
        ASSERT_TRUE(editor_->linked());
        const std::string title = example.empty() ? "Korvo Editor" : "Korvo Editor [" + example + "]";
        ASSERT_EQ(editor_->await_title(title), title);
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
    // Until keys typed reach the program (a window manager gives a window
    // the focus on its own time, after the click or the map that asks it)
    // and come after the clicks before them.
    void await_keyboard() {
        const auto end = std::chrono::steady_clock::now() + kProgramLimit;
        bool ready = false;
        while (!(ready = hand_.keys_reach(editor_->pid()) && hand_.pointer_free()) &&
               std::chrono::steady_clock::now() < end)
            ASSERT_EQ(editor_->ask("frames 1"), "ok");
        ASSERT_TRUE(ready) << "the keyboard does not reach the program, or the pointer stays held";
    }
    // Ctrl+O opens the Open Project dialog and Escape closes it, each as
    // the keyboard gives it.
    void open_and_close_the_open_dialog() {
        hand_.key(XK_o, true);
        ASSERT_NE(editor_->await("tops", [](const std::string& a) { return a.find(" | Open Project") != a.npos; })
                      .find("Open Project"),
                  std::string::npos);
        hand_.key(XK_Escape);
        ASSERT_EQ(await_tops(1), 1) << "Escape did not reach the dialog";
    }
    // Every control of the layout as the program holds it now.
    std::vector<Control> controls() { return parse_controls(editor_->ask("controls")); }
    // The controls once there are that many (what there are at the ceiling).
    std::vector<Control> await_controls(size_t want) {
        return parse_controls(
            editor_->await("controls", [want](const std::string& a) { return parse_controls(a).size() == want; }));
    }
    // The one entry of `after` whose class and text no entry of `before`
    // has; null when there is not exactly one.
    static const Control* made(const std::vector<Control>& before, const std::vector<Control>& after) {
        std::set<std::pair<std::string, std::string>> known;
        for (const Control& c : before)
            known.emplace(c.klass, c.text);
        const Control* found = nullptr;
        for (const Control& c : after)
            if (!known.count({c.klass, c.text})) {
                if (found)
                    return nullptr;
                found = &c;
            }
        return found;
    }
    // Double-clicks the Palette's cell of that kind where it shows now and
    // waits for the control it makes; false when the kind does not show or
    // nothing was made.
    bool make_from_palette(const std::string& kind) {
        const std::vector<Control> before = controls();
        for (const std::string& cell : split(editor_->ask("palette"))) {
            int x = 0, y = 0, used = 0;
            if (std::sscanf(cell.c_str(), "%d %d %n", &x, &y, &used) == 2 && cell.substr(size_t(used)) == kind) {
                hand_.double_click(x, y);
                return await_controls(before.size() + 1).size() == before.size() + 1;
            }
        }
        return false;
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
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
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
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    ASSERT_TRUE(open_size_combo());
    hand_.key(XK_Escape);
    ASSERT_EQ(await_tops(1), 1) << "Escape did not reach the open list";
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "after the combo list closed" : "after the dialog closed");
        ASSERT_NO_FATAL_FAILURE(open_and_close_the_open_dialog());
    }
}

// The same after the colour pop-up of a Fader's Properties page: its swatch
// opens it with a click, Escape closes it, and Ctrl+O opens the dialog.
TEST_P(EditorPopupsX11, KeysWorkAfterTheColourPopupCloses) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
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

// On an untitled project Ctrl+S opens the Save dialog with the keyboard in
// its Name field, the typed name replaces the stem, and Return saves: the
// file is in the dialog's folder (the home folder for a project never
// saved) and the title names it. The keyboard still reaches the program
// once the dialog has closed.
TEST_P(EditorPopupsX11, SaveAsTakesATypedNameAndReturnSaves) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_s, true);
    ASSERT_NE(editor_->await("tops", [](const std::string& a) { return a.find(" | Save Project") != a.npos; })
                  .find("Save Project"),
              std::string::npos);
    hand_.type("myproj");
    hand_.key(XK_Return);
    EXPECT_EQ(editor_->await_title("Korvo Editor [myproj.zrml]"), "Korvo Editor [myproj.zrml]") << editor_->ask("tops");
    EXPECT_TRUE(std::filesystem::exists(home_.dir.file("myproj.zrml")));
    EXPECT_EQ(await_tops(1), 1) << "the dialog stays open";
    ASSERT_NO_FATAL_FAILURE(open_and_close_the_open_dialog());
}

// A Container made from the Palette and selected with a click, then twenty
// double-clicks down the Palette, kind after kind: no two controls in one
// window start at one place (the later would hide the earlier), none sticks
// out of the window that holds it, and the first goes into the container.
TEST_P(EditorPopupsX11, PaletteDoubleClicksWithAContainerSelectedNeverPileUp) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    std::vector<std::string> kinds;
    for (const std::string& cell : split(editor_->await_window("palette"))) {
        int x = 0, y = 0, used = 0;
        if (std::sscanf(cell.c_str(), "%d %d %n", &x, &y, &used) == 2)
            kinds.push_back(cell.substr(size_t(used)));
    }
    ASSERT_GT(kinds.size(), 1u) << editor_->ask("palette");
    const std::vector<Control> before = controls();
    ASSERT_TRUE(make_from_palette("Container")) << editor_->ask("palette");
    std::vector<Control> now = controls();
    const Control* box = made(before, now);
    ASSERT_NE(box, nullptr);
    const std::string box_class = box->klass, box_text = box->text;
    int x = 0, y = 0;
    ASSERT_TRUE(editor_->centre("find " + box_class + " " + box_text, &x, &y));
    hand_.click(x, y);
    for (size_t i = 0; i < 20; i++) {
        const std::string& kind = kinds[i % kinds.size()];
        SCOPED_TRACE(kind);
        ASSERT_TRUE(make_from_palette(kind)) << "no control made";
        if (i == 0) {
            now = controls();
            size_t in_box = 0;
            for (const Control& c : now)
                in_box +=
                    c.holder >= 0 && now[size_t(c.holder)].klass == box_class && now[size_t(c.holder)].text == box_text;
            EXPECT_EQ(in_box, 1u) << "the empty container does not hold the first control made";
        }
    }
    now = controls();
    for (size_t a = 1; a < now.size(); a++) {
        const Control &c = now[a], &holder = now[size_t(c.holder)];
        EXPECT_TRUE(c.x >= 0 && c.y >= 0 && c.x + c.width <= holder.client_width &&
                    c.y + c.height <= holder.client_height)
            << c.text << " at " << c.x << "," << c.y << " " << c.width << "x" << c.height << " sticks out of "
            << holder.text;
        for (size_t b = a + 1; b < now.size(); b++)
            EXPECT_FALSE(now[b].holder == c.holder && now[b].x == c.x && now[b].y == c.y)
                << c.text << " and " << now[b].text << " at " << c.x << "," << c.y << " in " << holder.text;
    }
}

// Ch1 clicked, Ctrl+C, Ctrl+V: the copy lands 20 right of and below Ch1,
// beside it in the same window.
TEST_P(EditorPopupsX11, TheFirstPasteLandsBesideTheOriginal) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    int x = 0, y = 0;
    ASSERT_TRUE(editor_->centre("find Fader Ch1", &x, &y));
    const std::vector<Control> before = controls();
    const Control* ch1 = nullptr;
    for (const Control& c : before)
        if (c.klass == "Fader" && c.text == "Ch1")
            ch1 = &c;
    ASSERT_NE(ch1, nullptr) << editor_->ask("controls");
    hand_.click(x, y);
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_c, true);
    hand_.key(XK_v, true);
    const std::vector<Control> after = await_controls(before.size() + 1);
    const Control* copy = made(before, after);
    ASSERT_NE(copy, nullptr) << editor_->ask("controls");
    EXPECT_EQ(copy->klass, "Fader");
    EXPECT_EQ(copy->holder, ch1->holder);
    EXPECT_EQ(std::make_pair(copy->x, copy->y), std::make_pair(ch1->x + 20, ch1->y + 20))
        << copy->text << " against Ch1 at " << ch1->x << "," << ch1->y;
}

INSTANTIATE_TEST_SUITE_P(Desktop, EditorPopupsX11, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "openbox" : "no_window_manager";
                         });

}  // namespace
