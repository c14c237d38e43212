// Waiting for a child process the test started.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

// Waits for the child for at most `limit`; its exit code (128 + the signal
// when a signal ended it), -1 when it is still running.
inline int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Waits until the file (a child's output) holds `text`: true then; false when
// the child ended first or `limit` passed. A program that prints a line once
// it has reached a state (its signal handlers installed, say) is waited for
// by that line rather than for a fixed time.
inline bool wait_output(pid_t pid, const std::string& path, const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream in(path, std::ios::binary);
        std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (got.find(text) != std::string::npos)
            return true;
        siginfo_t info{};  // ended: left to wait_exit to collect
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
