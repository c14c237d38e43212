// Korvo Editor as a whole program: it starts headless with each renderer,
// says when it runs, and quits cleanly when asked to (SIGTERM), as closing its
// window does — also when the signal comes at any stage of its start — and
// when the X server it shows its windows on goes away. It opens no network
// socket, so it runs in the test's own namespace.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/own_x_server.h"
#include "support/start_stages.h"
#include "support/temp_dir.h"
#include "support/wait_exit.h"

namespace {

const char kRunning[] = "Korvo Editor running\n";

// The editor started in a home of its own, its output in a file: headless,
// or on the X display named (":<n>"), its error output then in a file too.
struct Editor {
    TempDir home;
    std::string out = home.file("out.txt"), err = home.file("err.txt"),
                settings = home.file("config/korvo/editor.settings");
    pid_t pid = -1;
    int code = -1;  // once it ended

    explicit Editor(const std::vector<std::string>& args, const char* signal_at = nullptr,
                    const std::string& display = "") {
        mkdir(home.file("run").c_str(), 0700);
        pid = fork();
        if (pid == 0) {
            if (!freopen(out.c_str(), "w", stdout))
                _exit(126);
            if (display.empty()) {
                setenv("KORVO_HEADLESS", "1", 1);
            } else {
                if (!freopen(err.c_str(), "w", stderr))
                    _exit(126);
                unsetenv("KORVO_HEADLESS");
                setenv("DISPLAY", display.c_str(), 1);
                setenv("KORVO_MIDI_INPROC", "1", 1);
            }
            setenv("HOME", home.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", home.file("run").c_str(), 1);
            if (signal_at)
                setenv("KORVO_TEST_SIGNAL_AT", signal_at, 1);
            std::vector<const char*> argv = {KORVO_EDITOR_PATH};
            for (const std::string& a : args)
                argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execv(argv[0], const_cast<char* const*>(argv.data()));
            _exit(127);
        }
    }
    ~Editor() {
        if (pid > 0 && wait_exit(pid, std::chrono::milliseconds(0)) == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Waits for the exit code (-1: still running at the ceiling). A program
    // already waited for is neither waited for nor signalled again: a process
    // number of -1 would take any child, or signal every process there is.
    int exit_code() {
        if (pid <= 0)
            return code;
        code = wait_exit(pid);
        if (code != -1)
            pid = -1;
        return code;
    }
    int terminate() {
        if (pid > 0)
            kill(pid, SIGTERM);
        return exit_code();
    }
};

TEST(EditorProgram, StartsWithEachRendererAndQuitsOnSigterm) {
    for (const char* gpu : {"", "-gpu=directx", "-gpu=opengl"}) {
        SCOPED_TRACE(gpu);
        Editor editor(*gpu ? std::vector<std::string>{gpu} : std::vector<std::string>{});
        ASSERT_TRUE(wait_output(editor.pid, editor.out, kRunning)) << read_bytes(editor.out);
        EXPECT_EQ(editor.terminate(), 0);
        // A quit from the main loop writes the settings.
        EXPECT_NE(read_bytes(editor.settings), "");
    }
}

// SIGTERM at each stage of the start (the program sends it to itself on
// reaching the stage named in KORVO_TEST_SIGNAL_AT): always a clean exit;
// before the settings were read nothing is written, after they were read
// they are written just as a quit from the running program writes them.
TEST(EditorProgram, QuitsCleanlyAtEveryStageOfItsStart) {
    Editor normal({});
    ASSERT_TRUE(wait_output(normal.pid, normal.out, kRunning)) << read_bytes(normal.out);
    ASSERT_EQ(normal.terminate(), 0);
    const std::string written = read_bytes(normal.settings);
    ASSERT_NE(written, "");

    for (const StartStage& c : kStartStages) {
        SCOPED_TRACE(c.stage);
        Editor editor({}, c.stage);
        EXPECT_EQ(editor.exit_code(), 0) << read_bytes(editor.out);
        EXPECT_EQ(read_bytes(editor.out).find(kRunning), std::string::npos) << read_bytes(editor.out);
        struct stat st {};
        if (c.settings_written)
            EXPECT_EQ(first_difference(read_bytes(editor.settings), written), "");
        else
            EXPECT_NE(stat(editor.settings.c_str(), &st), 0) << "settings written before they were read";
    }
}

// The X server ends while the editor shows a project on it: the editor ends
// through its own teardown (its settings written as on any quit) with exit
// code 1, and no sanitizer or runtime finds fault with how it went.
TEST(EditorProgram, EndsCleanlyWhenItsDisplayGoesAway) {
    OwnXServer server;
    if (server.display.empty())
        GTEST_SKIP() << "no Xvfb to start a display of the test's own";
    TempDir files;
    const std::string project = files.file("mixer.zrml");
    write_bytes(project, read_bytes(KORVO_SOURCE_DIR "/examples/mixer.zrml"));
    Editor editor({project}, nullptr, server.display);
    // Running: its window is made and the project open.
    ASSERT_TRUE(wait_output(editor.pid, editor.out, kRunning)) << read_bytes(editor.err);
    server.stop();
    EXPECT_EQ(editor.exit_code(), 1) << read_bytes(editor.err);
    const std::string err = read_bytes(editor.err);
    for (const char* fault : {"ERROR: AddressSanitizer", "runtime error:", "terminate called", "LeakSanitizer"})
        EXPECT_EQ(err.find(fault), std::string::npos) << err;
    EXPECT_NE(err.find("display :"), std::string::npos) << "the loss is not told: " << err;
    EXPECT_NE(read_bytes(editor.settings), "");
}

}  // namespace
