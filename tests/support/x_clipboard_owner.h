// Another program holding a text on the X clipboard, as X programs hand one
// over: in one piece up to a part's size, else in parts (the INCR protocol),
// each written once the requestor took the one before. Like xclip, it serves
// one transfer at a time: a request that comes during a transfer waits until
// that transfer ends, so that a reader that leaves one unfinished is answered
// no more. It may also misbehave as owners do: answer each part late, stop
// after some parts, end after some parts, hand over a part of another type,
// announce more than it holds, or never answer at all. A child process on a
// connection of its own, ended with the object.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>

// After gtest: Xlib's macros (None, Bool, ...) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// How the owner hands the text over. Parts are counted from 1; -1: never.
struct OwnerPace {
    size_t part = 65536;     // the most written at once
    int late_ms = 0;         // each part written this late
    int stall_after = -1;    // after this many parts, writes nothing more
    int end_after = -1;      // after this many parts, the program ends
    int other_type_at = -1;  // this part is written as STRING, not UTF8_STRING
    long announce = -1;      // the size announced for a text in parts (-1: its own)
    bool answers = true;     // false: requests are never answered
    int signal_parent = 0;   // sent to the parent process when a request comes
};

namespace x_clipboard {

inline void sleep_ms(int ms) {
    if (ms <= 0)
        return;
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {}
}

// Serves `text` as the clipboard's owner on its own connection for ever (or
// until `pace` ends it), one transfer at a time. Writes a byte to `ready`
// once it owns the clipboard.
[[noreturn]] inline void serve_clipboard(const std::string& text, const OwnerPace& pace, int ready) {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        _exit(2);
    const Window own = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
               incr = XInternAtom(d, "INCR", False);
    XSetSelectionOwner(d, clipboard, own, CurrentTime);
    XSync(d, False);
    if (write(ready, "1", 1) != 1)
        _exit(3);
    // A requestor that went away must not end the owner.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::deque<XSelectionRequestEvent> waiting;
    Window to = None;
    Atom property = None;
    size_t at = 0;
    int parts = 0;
    bool sending = false;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionRequest && pace.signal_parent)
            kill(getppid(), pace.signal_parent);
        if (e.type == SelectionRequest && pace.answers)
            waiting.push_back(e.xselectionrequest);
        if (e.type == PropertyNotify && sending && e.xproperty.window == to && e.xproperty.atom == property &&
            e.xproperty.state == PropertyDelete) {
            if (parts == pace.end_after)
                _exit(0);
            if (parts == pace.stall_after)
                continue;
            sleep_ms(pace.late_ms);
            const size_t n = std::min(pace.part, text.size() - at);
            ++parts;
            XChangeProperty(d, to, property, parts == pace.other_type_at ? XA_STRING : utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data() + at), int(n));
            at += n;
            if (n == 0) {
                sending = false;
                XSelectInput(d, to, NoEventMask);
            }
            XFlush(d);
        }
        // The next request once no transfer is under way.
        while (!sending && !waiting.empty()) {
            const XSelectionRequestEvent r = waiting.front();
            waiting.pop_front();
            XSelectionEvent told{};
            told.type = SelectionNotify;
            told.requestor = r.requestor;
            told.selection = r.selection;
            told.target = r.target;
            told.time = r.time;
            told.property = r.property;
            if (r.target != utf8) {
                told.property = None;
            } else if (text.size() <= pace.part && pace.announce < 0) {
                sleep_ms(pace.late_ms);
                XChangeProperty(d, r.requestor, r.property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
            } else {
                XSelectInput(d, r.requestor, PropertyChangeMask);
                const long size = pace.announce >= 0 ? pace.announce : long(text.size());
                XChangeProperty(d, r.requestor, r.property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                to = r.requestor;
                property = r.property;
                at = 0;
                parts = 0;
                sending = true;
            }
            XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&told));
            XFlush(d);
        }
    }
}

// A program holding the clipboard in a process of its own, ended (killed
// and waited for) with the object or by stop().
class OwnerProcess {
public:
    OwnerProcess() = default;
    OwnerProcess(const OwnerProcess&) = delete;
    OwnerProcess& operator=(const OwnerProcess&) = delete;
    ~OwnerProcess() { stop(); }
    void stop() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

protected:
    pid_t pid_ = -1;
};

}  // namespace x_clipboard

class ClipboardOwner : public x_clipboard::OwnerProcess {
public:
    // Starts the program holding `text`; false when it did not take the
    // clipboard.
    bool start(const std::string& text, size_t part) {
        OwnerPace pace;
        pace.part = part;
        return start(text, pace);
    }
    bool start(const std::string& text, const OwnerPace& pace) {
        stop();
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            x_clipboard::serve_clipboard(text, pace, ready[1]);
        }
        close(ready[1]);
        char byte = 0;
        const bool owns = pid_ > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        return owns;
    }
};

// xclip itself holding a text (`xclip -selection clipboard -i`), as a user
// copies one with it; ended with the object. The text goes through the file
// at `path`.
class XclipOwner : public x_clipboard::OwnerProcess {
public:
    explicit XclipOwner(std::string path) : path_(std::move(path)) {}
    static bool installed() { return access(kPath, X_OK) == 0; }
    // Starts xclip on `text` and waits until it owns the clipboard of `d`;
    // false when it did not take it.
    bool start(Display* d, const std::string& text) {
        stop();
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f)
            return false;
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (std::fclose(f) != 0 || !written)
            return false;
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
        XSetSelectionOwner(d, clipboard, None, CurrentTime);
        XSync(d, False);
        pid_ = fork();
        if (pid_ == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            execl(kPath, "xclip", "-quiet", "-selection", "clipboard", "-i", path_.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pid_ > 0 && XGetSelectionOwner(d, clipboard) == None && std::chrono::steady_clock::now() < ceiling)
            x_clipboard::sleep_ms(10);
        return pid_ > 0 && XGetSelectionOwner(d, clipboard) != None;
    }

private:
    static constexpr const char* kPath = "/usr/bin/xclip";
    std::string path_;
};
