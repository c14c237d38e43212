// Waiting for a child process the test started.
#pragma once

#include <sys/wait.h>

#include <chrono>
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
