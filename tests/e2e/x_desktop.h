// Korvo Editor on the X display as a user meets it: a hand that gives real
// pointer and keyboard input through XTest, an optional window manager
// (openbox, click-to-focus), and a fixture that starts the program there and
// asks it over the test link where things are and what it holds. The test
// link only tells; every press and key goes through the X server. Include it
// after every other header: Xlib's macros (None, Bool, ...) clash with them.
#pragma once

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
    // The left button (1), or another: 3 is the right one.
    void button(bool down, unsigned int which = 1) {
        XTestFakeButtonEvent(display_, which, down ? True : False, CurrentTime);
        XFlush(display_);
    }
    void click(int x, int y, unsigned int which = 1) {
        move(x, y);
        button(true, which);
        button(false, which);
    }
    void right_click(int x, int y) { click(x, y, 3); }
    // One notch of the wheel at (x, y): towards the user (back: down the
    // page, button 5) or away (button 4).
    void wheel(int x, int y, bool back) { click(x, y, back ? 5 : 4); }
    void double_click(int x, int y) {
        click(x, y);
        button(true);
        button(false);
    }
    // A key, with Control and Shift held when asked.
    void key(KeySym sym, bool control = false, bool shift = false) {
        std::vector<KeySym> held;
        if (control)
            held.push_back(XK_Control_L);
        if (shift)
            held.push_back(XK_Shift_L);
        chord(held, sym);
    }
    // A key while the modifiers are held, pressed in order and let go in
    // the reverse order.
    void chord(const std::vector<KeySym>& held, KeySym sym) {
        for (KeySym m : held)
            hold(m, true);
        hold(sym, true);
        hold(sym, false);
        for (auto m = held.rbegin(); m != held.rend(); ++m)
            hold(*m, false);
    }
    // A key pressed (down) or let go, alone: held between the two, it
    // repeats as the server's auto-repeat has it.
    void hold(KeySym sym, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, CurrentTime);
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

// The parameter runs a test on the bare display (false: nothing but the
// program gives the focus back) or under openbox (true).
class EditorOnX11 : public ::testing::TestWithParam<bool> {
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
    // an empty name, and waits for its main window's title. With a folder,
    // the program starts there and is given the bare name, as a user's
    // shell in that folder would give it (the file must be there). At a
    // scale of 2 the program draws at double density (KORVO_DPI=192).
    void start(const std::string& example, const std::string& folder = "", int scale = 1) {
        std::vector<std::string> args;
        if (!example.empty())
            args.push_back(folder.empty() ? std::string(KORVO_SOURCE_DIR) + "/examples/" + example : example);
        // The display's libraries keep caches until exit: no leak check here.
        std::vector<std::pair<std::string, std::string>> env{{"KORVO_HEADLESS", "0"},
                                                             {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};
        if (scale == 2)
            env.emplace_back("KORVO_DPI", "192");
        env.insert(env.end(), env_.begin(), env_.end());
        scale_ = scale;
        editor_ = std::make_unique<EditorProcess>(home_, args, true, env, "", folder);
        ASSERT_TRUE(editor_->linked());
        const std::string title = example.empty() ? "Korvo Editor" : "Korvo Editor [" + example + "]";
        ASSERT_EQ(editor_->await_title(title), title);
    }
    // A copy of the example in the home folder, opened there by its bare
    // name: a test that saves leaves the example as it is.
    void start_on_copy(const std::string& example) {
        ASSERT_TRUE(std::filesystem::copy_file(std::string(KORVO_SOURCE_DIR) + "/examples/" + example,
                                               home_.dir.file(example)));
        start(example, home_.dir.path());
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
    // Whether a top-level window of that title shows (a dialog), once it
    // does or at the ceiling.
    bool await_dialog(const std::string& title) {
        const std::string mark = " | " + title;
        return editor_->await("tops", [&](const std::string& a) { return a.find(mark) != a.npos; }).find(mark) !=
               std::string::npos;
    }
    // Ctrl+O opens the Open Project dialog and Escape closes it, each as
    // the keyboard gives it.
    void open_and_close_the_open_dialog() {
        hand_.key(XK_o, true);
        ASSERT_TRUE(await_dialog("Open Project"));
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
                hand_.double_click(x * scale_, y * scale_);
                return await_controls(before.size() + 1).size() == before.size() + 1;
            }
        }
        return false;
    }
    EditorHome home_;
    Hand hand_;
    // Screen pixels to the program's: the probes answer in the program's,
    // the hand works in the screen's (the main window is the screen).
    int scale_ = 1;
    // More of the program's environment, for the next start.
    std::vector<std::pair<std::string, std::string>> env_;
    // Declared after the program, so the program ends first.
    std::unique_ptr<WindowManager> wm_;
    std::unique_ptr<EditorProcess> editor_;
};
}  // namespace
