// The command line of both programs as a user meets it: --help and --version
// answer and exit 0 before anything starts (no display, no network); options
// that are not understood are named on standard error and the program starts
// as before, saying which renderer draws and where its settings live.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/wait_exit.h"

namespace {

struct Outcome {
    int code = -1;  // -2: still running at the ceiling (then killed)
    std::string out, err;
};

// Starts the program headless with a home of its own. With a `running` line,
// the program is asked to quit (SIGTERM) once its output says it runs, and its
// exit code is the one it quits with; without, it is left to end by itself.
// `env` sets more variables (a null value unsets one).
Outcome run(const TempDir& home, const std::vector<std::string>& args, const std::string& running = "",
            const std::vector<std::pair<const char*, const char*>>& env = {}) {
    const std::string out = home.file("out.txt"), err = home.file("err.txt");
    mkdir(home.file("run").c_str(), 0700);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr))
            _exit(126);
        setenv("KORVO_HEADLESS", "1", 1);
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home.file("run").c_str(), 1);
        for (const auto& [name, value] : env)
            value ? setenv(name, value, 1) : unsetenv(name);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Outcome r;
    if (!running.empty() && wait_output(pid, out, running))
        kill(pid, SIGTERM);
    r.code = wait_exit(pid);
    if (r.code == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        r.code = -2;
    }
    r.out = read_bytes(out);
    r.err = read_bytes(err);
    return r;
}

TEST(CommandLine, HelpAndVersionOfBothPrograms) {
    const struct {
        const char* path;
        const char* command;
        const char* title;
    } programs[] = {{KORVO_DAEMON_PATH, "korvo-daemon", "Korvo Daemon"},
                    {KORVO_EDITOR_PATH, "korvo-editor", "Korvo Editor"}};
    for (const auto& p : programs) {
        SCOPED_TRACE(p.command);
        TempDir home;
        Outcome help = run(home, {p.path, "--help"});
        EXPECT_EQ(help.code, 0);
        EXPECT_EQ(help.out.rfind(std::string("Usage: ") + p.command, 0), 0u) << help.out;
        for (const char* word : {"-gpu=opengl", "--version", "KORVO_HEADLESS=1", "XDG_CONFIG_HOME"})
            EXPECT_NE(help.out.find(word), std::string::npos) << word;
        // The editor opens the file it is given; the daemon takes none.
        const bool editor = std::string(p.command) == "korvo-editor";
        EXPECT_EQ(help.out.find("Usage: korvo-editor [option...] [file]\n") == 0, editor) << help.out;
        EXPECT_EQ(help.out.find(".zrml") != std::string::npos, editor) << help.out;
        Outcome version = run(home, {p.path, "--version"});
        EXPECT_EQ(version.code, 0);
        EXPECT_EQ(version.out, std::string(p.title) + " " KORVO_VERSION "\n");
        EXPECT_EQ(version.err, "");
        // Neither answer starts anything: no settings were written.
        struct stat st {};
        EXPECT_NE(stat(home.file("config/korvo").c_str(), &st), 0);
    }
}

TEST(CommandLine, UnknownOptionsAreNamedAndTheProgramStarts) {
    TempDir home;
    Outcome r = run(home, {KORVO_EDITOR_PATH, "-bogus", "-gpu=vulkan"}, "Korvo Editor running\n");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("korvo-editor: unknown option -bogus is ignored"), std::string::npos) << r.err;
    EXPECT_NE(
        r.err.find("korvo-editor: -gpu=vulkan is not a renderer (directx or opengl); using the software renderer"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Renderer: software"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Settings: " + home.file("config") + "/korvo/editor.settings\n"), std::string::npos) << r.out;
}

// An X display number no server on this machine holds (no socket, no lock).
std::string display_nobody_holds() {
    for (int n = 7301; n < 7400; ++n) {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
            !std::filesystem::exists("/tmp/.X" + number + "-lock"))
            return ":" + number;
    }
    return ":7400";
}

// A display that cannot be opened, headless not asked for: the program says so
// on standard error and ends with a failure, holding no instance that a later
// start would hand its file to (a second start fails the same way). Asked
// for, headless still runs without a display.
TEST(CommandLine, NoDisplayEndsWithAMessageUnlessHeadlessIsAskedFor) {
    const std::string nowhere = display_nobody_holds();
    const struct {
        const char* path;
        const char* command;
        const char* running;
    } programs[] = {{KORVO_DAEMON_PATH, "korvo-daemon", "Korvo Daemon running"},
                    {KORVO_EDITOR_PATH, "korvo-editor", "Korvo Editor running\n"}};
    for (const auto& p : programs) {
        SCOPED_TRACE(p.command);
        TempDir home;
        const std::string project = home.file("p.zrml");
        for (int start = 0; start < 2; ++start) {
            Outcome r = run(home, {p.path, project}, "",
                            {{"KORVO_HEADLESS", nullptr}, {"DISPLAY", nowhere.c_str()}, {"WAYLAND_DISPLAY", nullptr}});
            EXPECT_NE(r.code, 0) << r.out << r.err;
            EXPECT_NE(r.err.find(std::string(p.command) + ": no display could be opened (DISPLAY=" + nowhere +
                                 " cannot be reached"),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("KORVO_HEADLESS=1"), std::string::npos) << r.err;
            for (const auto& e : std::filesystem::directory_iterator(home.file("run")))
                EXPECT_NE(e.path().extension(), ".sock") << e.path();
        }
        // Neither variable set at all: the same.
        Outcome unset =
            run(home, {p.path}, "", {{"KORVO_HEADLESS", nullptr}, {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}});
        EXPECT_NE(unset.code, 0);
        EXPECT_NE(unset.err.find("no display could be opened (neither DISPLAY nor WAYLAND_DISPLAY is set)"),
                  std::string::npos)
            << unset.err;
        // Quit once started, however long the start takes on a busy machine.
        Outcome headless = run(home, {p.path}, p.running,
                               {{"KORVO_HEADLESS", "1"}, {"DISPLAY", nowhere.c_str()}, {"WAYLAND_DISPLAY", nullptr}});
        EXPECT_EQ(headless.code, 0) << headless.err;
        EXPECT_EQ(headless.err.find("no display"), std::string::npos) << headless.err;
    }
}

}  // namespace
