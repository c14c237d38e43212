// A started korvo-editor driven over its test link: the test listens on a
// Unix socket in a temporary folder, the program (headless, its own settings
// folder) connects to it at start, and every command gets one answer line.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/wait_exit.h"

#ifndef KORVO_EDITOR_PATH
#error "KORVO_EDITOR_PATH names the korvo-editor program"
#endif

// The settings home, runtime folder and socket of one or more runs.
struct EditorHome {
    TempDir dir;
    std::string config = dir.file("config"), runtime = dir.file("run");
    EditorHome() { mkdir(runtime.c_str(), 0700); }
};

class EditorProcess {
public:
    // Starts the program with the arguments; `driven` false starts it without
    // the test link (a second instance that only hands over its arguments).
    // A non-empty `netns` runs the program in that network namespace
    // (`ip netns exec`); a non-empty `folder` is its working directory (as
    // a user's shell there would start it), else the test's. `program`: the
    // program to start, korvo-editor unless another is named (korvo-daemon
    // answers the same test link).
    EditorProcess(EditorHome& home, std::vector<std::string> args, bool driven = true,
                  std::vector<std::pair<std::string, std::string>> env = {}, const std::string& netns = "",
                  const std::string& folder = "", const char* program = KORVO_EDITOR_PATH) {
        std::string socket_path;
        if (driven) {
            socket_path = home.dir.file("driver" + std::to_string(counter()++));
            listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
            listen(listener_, 1);
        }
        pid_ = fork();
        if (pid_ == 0) {
            setenv("KORVO_HEADLESS", "1", 1);
            setenv("KORVO_MIDI_INPROC", "1", 1);
            setenv("HOME", home.dir.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", home.config.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", home.runtime.c_str(), 1);
            if (driven)
                setenv("KORVO_TEST_DRIVER", socket_path.c_str(), 1);
            // A load that outlasts the busy window's delay (a loaded machine,
            // a sanitizer build) would answer the link from its frames and
            // drop the clicks a test sends next; only the tests of the busy
            // window ask for it, with a delay of their own.
            setenv("KORVO_TEST_BUSY_AFTER_MS", "3600000", 1);
            for (auto& [k, v] : env)
                setenv(k.c_str(), v.c_str(), 1);
            if (!folder.empty() && chdir(folder.c_str()) != 0)
                _exit(127);
            std::vector<const char*> argv;
            if (!netns.empty())
                argv = {"/usr/sbin/ip", "netns", "exec", netns.c_str()};
            argv.push_back(program);
            for (auto& a : args)
                argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execv(argv[0], const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        if (driven) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 60000) == 1)
                link_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
    }
    ~EditorProcess() {
        if (link_ >= 0)
            close(link_);
        if (listener_ >= 0)
            close(listener_);
        if (pid_ > 0 && wait_exit(pid_, std::chrono::milliseconds(0)) == -1) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool linked() const { return link_ >= 0; }
    // Ends the test link: the program runs on undriven, and may sleep (a
    // driven one looks for commands every frame).
    void unlink() {
        if (link_ >= 0)
            close(link_);
        link_ = -1;
    }
    pid_t pid() const { return pid_; }

    // One command, its answer ("" when the program did not answer in time).
    std::string ask(const std::string& command, int timeout_ms = 60000) {
        if (link_ < 0)
            return "";
        std::string line = command + "\n";
        if (send(link_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
            return "";
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            size_t nl = pending_.find('\n');
            if (nl != std::string::npos) {
                std::string answer = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                return answer;
            }
            int left = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            pollfd p{link_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) != 1)
                return "";
            char buffer[4096];
            ssize_t n = recv(link_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return "";
            pending_.append(buffer, size_t(n));
        }
    }
    // Asks `query` after each frame until `done` accepts the answer: for a
    // state the program reaches on its own time (a file handed over by
    // another process, a frame from a device), which no count of frames
    // promises. The last answer; the ceiling is a hang's.
    template <class Done>
    std::string await(const std::string& query, Done done) {
        const auto end = std::chrono::steady_clock::now() + kProgramLimit;
        std::string answer = ask(query);
        while (!done(answer) && std::chrono::steady_clock::now() < end && ask("frames 1") == "ok")
            answer = ask(query);
        return answer;
    }
    // Until a window answers `query` ("text Ok", "find Fader Remote"...); its
    // answer, "none" at the ceiling.
    std::string await_window(const std::string& query) {
        return await(query, [](const std::string& a) { return a != "none" && !a.empty(); });
    }
    // Until the first top-level window's title is `want`; the title then.
    std::string await_title(const std::string& want) {
        const std::string tops =
            await("tops", [&](const std::string& a) { return a.substr(0, a.find(" | ")) == want; });
        return tops.substr(0, tops.find(" | "));
    }
    // The centre of a window found by "id <tag>" or "text <text>"; false when none.
    bool centre(const std::string& query, int* x, int* y) {
        int wx, wy, ww, wh;
        if (std::sscanf(ask(query).c_str(), "%d %d %d %d", &wx, &wy, &ww, &wh) != 4)
            return false;
        *x = wx + ww / 2;
        *y = wy + wh / 2;
        return true;
    }
    // Alt+C, 127.0.0.1 typed over the Connection box's address, then its
    // `button` ("Connect", "Download"); false when a window was not found.
    bool connect_device(const std::string& button) {
        int x, y;
        ask("key 67 a");
        if (ask("frames 2") != "ok" || !centre("id #10", &x, &y))
            return false;
        ask("click " + std::to_string(x) + " " + std::to_string(y));
        ask("key 262");  // End
        for (int i = 0; i < 20; i++)
            ask("key 257");  // Backspace
        ask("type 127.0.0.1");
        if (!centre("find BUTTON " + button, &x, &y))
            return false;
        ask("click " + std::to_string(x) + " " + std::to_string(y));
        return ask("frames 2") == "ok";
    }
    std::string title() {
        std::string tops = ask("tops");
        return tops.substr(0, tops.find(" | "));
    }
    // The title the desktop was given for the first top-level window (what
    // its title bar and task bar show).
    std::string native_title() {
        std::string native = ask("native");
        size_t at = 0;
        for (int field = 0; field < 4 && at != std::string::npos; field++)
            at = native.find(' ', at == 0 ? 0 : at + 1);
        return at == std::string::npos ? "none" : native.substr(at + 1);
    }
    // Asks to quit (SIGTERM) and gives the exit code, -1 when it did not end.
    // A program that has ended is not signalled again (a process number of
    // -1 would signal every process there is): its exit code is given.
    int terminate(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        if (pid_ <= 0)
            return code_;
        kill(pid_, SIGTERM);
        return wait(limit);
    }
    int wait(std::chrono::milliseconds limit) {
        if (pid_ <= 0)
            return code_;
        int code = wait_exit(pid_, limit);
        if (code != -1) {
            pid_ = -1;
            code_ = code;
        }
        return code;
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    pid_t pid_ = -1;
    int code_ = -1;  // the exit code once it has ended
    int listener_ = -1, link_ = -1;
    std::string pending_;
};
