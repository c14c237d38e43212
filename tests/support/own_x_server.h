// A virtual X server of the test's own (Xvfb), on a display number it picks
// free (-displayfd), so that a test can take the server away under a program
// or a connection. No server (display empty) where Xvfb is not installed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/wait_exit.h"

struct OwnXServer {
    pid_t pid = -1;
    std::string display;  // ":<n>"; empty when none started

    OwnXServer() {
        int ends[2];
        if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe2(ends, O_CLOEXEC) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            const int fd = dup(ends[1]);  // without close-on-exec: the server writes its number there
            const std::string fd_text = std::to_string(fd);
            if (!freopen("/dev/null", "w", stderr))
                _exit(126);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
                  "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        // The number and a new line once it listens; nothing if it fails.
        std::string number;
        pollfd p{ends[0], POLLIN, 0};
        const int limit = int(std::chrono::milliseconds(kProgramLimit).count());
        char c[16];
        ssize_t n = 0;
        while (number.find('\n') == std::string::npos && poll(&p, 1, limit) == 1 &&
               (n = read(ends[0], c, sizeof c)) > 0)
            number.append(c, size_t(n));
        close(ends[0]);
        if (number.find('\n') != std::string::npos)
            display = ":" + number.substr(0, number.find('\n'));
    }
    ~OwnXServer() { stop(); }
    void stop() {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};
