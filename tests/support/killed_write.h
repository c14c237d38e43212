// A write killed part way, as a crash or a kill leaves it: `write` runs in a
// child process under a file-size limit that the kernel enforces by ending the
// process with SIGXFSZ in the middle of the write that crosses it.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>

#include "support/wait_exit.h"

// The child's process number (gone by the time this returns) and its exit
// code (128 + SIGXFSZ when the limit ended it).
template <typename Write>
pid_t killed_part_way(Write write, size_t limit_bytes, int* code = nullptr) {
    const pid_t pid = fork();
    if (pid == 0) {
        struct rlimit none {
            0, 0
        }, small{limit_bytes, limit_bytes};
        setrlimit(RLIMIT_CORE, &none);
        setrlimit(RLIMIT_FSIZE, &small);
        signal(SIGXFSZ, SIG_DFL);
        write();
        _exit(0);
    }
    const int exit_code = wait_exit(pid, std::chrono::seconds(60));
    if (code)
        *code = exit_code;
    return pid;
}
