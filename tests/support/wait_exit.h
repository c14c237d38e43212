// Waiting for a child process the test started: for its exit, or for a line
// it writes. Both wait for the state and only give up at a ceiling that a
// program which hangs reaches, never one a slow (sanitizer, loaded) start does.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// The ceiling for a whole program to start, answer or end.
inline constexpr std::chrono::seconds kProgramLimit{90};

// Waits for the child for at most `limit`; its exit code (128 + the signal
// when a signal ended it), -1 when it is still running.
inline int wait_exit(pid_t pid, std::chrono::milliseconds limit = kProgramLimit) {
    // No child: -1 or 0 would take any child, or one of the group.
    if (pid <= 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Waits until the file the child writes its output to holds `text`: true
// then; false when the child ended first (it is left for wait_exit) or at
// `limit`.
inline bool wait_output(pid_t pid, const std::string& path, const std::string& text,
                        std::chrono::milliseconds limit = kProgramLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::ostringstream got;
        got << std::ifstream(path, std::ios::binary).rdbuf();
        if (got.str().find(text) != std::string::npos)
            return true;
        siginfo_t info{};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return false;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
