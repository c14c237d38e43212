// Korvo Editor as a whole program: it starts headless with each renderer,
// keeps running, and quits cleanly when asked to (SIGTERM), as closing its
// window does. It opens no network socket, so it runs in the test's own
// namespace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/editor_process.h"
#include "support/file_bytes.h"

namespace {

TEST(EditorProgram, StartsWithEachRendererAndQuitsOnSigterm) {
    for (const char* gpu : {"", "-gpu=directx", "-gpu=opengl"}) {
        SCOPED_TRACE(gpu);
        TempDir home;
        const std::string config = home.file("config"), runtime = home.file("run");
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        const std::string out = home.file("out.txt");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!freopen(out.c_str(), "w", stdout))
                _exit(126);
            setenv("KORVO_HEADLESS", "1", 1);
            setenv("HOME", home.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            std::vector<const char*> args = {KORVO_EDITOR_PATH};
            if (*gpu)
                args.push_back(gpu);
            args.push_back(nullptr);
            execv(args[0], const_cast<char* const*>(args.data()));
            _exit(127);
        }
        // Started (the start report comes after the quit signals are the
        // program's own) and still running.
        EXPECT_TRUE(wait_output(pid, out, "\nSettings: ", std::chrono::seconds(60))) << read_bytes(out);
        EXPECT_EQ(wait_exit(pid, std::chrono::milliseconds(50)), -1);
        kill(pid, SIGTERM);
        const int code = wait_exit(pid, std::chrono::seconds(20));
        if (code == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        EXPECT_EQ(code, 0);
    }
}

}  // namespace
