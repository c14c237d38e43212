// The command line, the start-up order and the teardown.
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/os/sysinfo.h"
#include "host/native.h"
#include "platform/shell/shell.h"
#include "platform/shell_fixture.h"

namespace {

std::vector<std::string> table(const ShellArguments& a) {
    std::vector<std::string> v;
    for (int i = 0; i < a.count; ++i)
        v.push_back(a.values[i]);
    EXPECT_EQ(a.values[a.count], nullptr);
    return v;
}

TEST(ShellArgumentsTest, BackEndOptionAndTable) {
    const struct {
        std::vector<const char*> argv;
        int backend_before;
        std::vector<std::string> kept;
        int backend_after;
    } rows[] = {
        {{"prog", "-GPU=OpenGL", "file.zrml"}, 1, {"prog", "file.zrml"}, 0},
        {{"prog", "-gpu=DirectX"}, 0, {"prog"}, 1},
        {{"prog", "-gpu=vulkan", "x"}, 1, {"prog", "x"}, 1},
        {{"prog", "-gpu=vulkan"}, 0, {"prog"}, 0},
        {{"prog", "-gpu=", "-gpu=opengl2"}, 1, {"prog"}, 1},
        {{"prog", "-gpu", "-gpuX=opengl", "-gp", "gpu=opengl"},
         1,
         {"prog", "-gpu", "-gpuX=opengl", "-gp", "gpu=opengl"},
         1},
        {{"-gpu=opengl", "a"}, 1, {"a"}, 0},  // argument 0 is looked at too
        {{"prog", "", "b"}, 1, {"prog", "", "b"}, 1},
    };
    for (const auto& r : rows) {
        ShellArguments args;
        int backend = r.backend_before;
        int n = shell_parse_arguments(int(r.argv.size()), r.argv.data(), &args, &backend);
        EXPECT_EQ(n, int(r.kept.size()));
        EXPECT_EQ(table(args), r.kept);
        EXPECT_EQ(backend, r.backend_after);
    }
}

TEST(ShellOptionsTest, HelpVersionAndNotices) {
    ShellProgram daemon;
    daemon.title = "Korvo Daemon";
    daemon.command = "korvo-daemon";
    daemon.version = "9.8";
    const struct {
        std::vector<const char*> argv;
        int action;
        std::vector<std::string> notices;  // each a line of its own, in order
    } rows[] = {
        {{"prog"}, SHELL_RUN, {}},
        {{"prog", "--help"}, SHELL_HELP, {}},
        {{"prog", "-h", "--version"}, SHELL_HELP, {}},  // the first decides
        {{"prog", "--version", "--help"}, SHELL_VERSION, {}},
        {{"prog", "file.zrml", "-", "-GPU=OpenGL", "-gpu=directx"}, SHELL_RUN, {}},
        {{"prog", "-x", "--verbose", "-gpu"},
         SHELL_RUN,
         {"korvo-daemon: unknown option -x is ignored (see korvo-daemon --help)",
          "korvo-daemon: unknown option --verbose is ignored (see korvo-daemon --help)",
          "korvo-daemon: unknown option -gpu is ignored (see korvo-daemon --help)"}},
        // What is used instead: the renderer chosen so far.
        {{"prog", "-gpu=vulkan", "-gpu=opengl", "-gpu="},
         SHELL_RUN,
         {"korvo-daemon: -gpu=vulkan is not a renderer (directx or opengl); using the software renderer",
          "korvo-daemon: -gpu= is not a renderer (directx or opengl); using the OpenGL renderer"}},
        // After "--" nothing is an option (a file may start with '-').
        {{"prog", "--", "-odd name", "--help"}, SHELL_RUN, {}},
        {{"-gpu=bad"},
         SHELL_RUN,
         {"korvo-daemon: -gpu=bad is not a renderer (directx or opengl); using the software renderer"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.argv.size() > 1 ? r.argv[1] : r.argv[0]);
        std::string notices;
        EXPECT_EQ(shell_read_options(int(r.argv.size()), r.argv.data(), daemon, &notices), r.action);
        std::string want;
        for (const std::string& line : r.notices)
            want += line + "\n";
        EXPECT_EQ(notices, want);
    }
    EXPECT_EQ(shell_version_text(daemon), "Korvo Daemon 9.8\n");
    const std::string help = shell_help_text(daemon);
    EXPECT_EQ(help.rfind("Usage: korvo-daemon [option...]\nKorvo Daemon 9.8\n", 0), 0u) << help;
    for (const char* word : {"-gpu=directx", "-gpu=opengl", "--help", "--version", "KORVO_HEADLESS=1",
                             "KORVO_MIDI_INPROC=1", "XDG_CONFIG_HOME"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    EXPECT_EQ(help.find("Arguments"), std::string::npos) << "the daemon takes no file";
    // Headless runs only when asked for: a display that cannot be opened
    // ends the start (tests/e2e/command_line_e2e_test.cpp).
    EXPECT_NE(help.find("only when asked for: without it, a display that cannot be opened ends the start with a "
                        "message and exit status 1\n"),
              std::string::npos)
        << help;
    // A program that opens a file names it in the usage line and says what it is.
    ShellProgram editor = daemon;
    editor.command = "korvo-editor";
    editor.file_argument = "[file]";
    editor.file_help = "a project to open";
    const std::string with_file = shell_help_text(editor);
    EXPECT_EQ(with_file.rfind("Usage: korvo-editor [option...] [file]\n", 0), 0u) << with_file;
    EXPECT_NE(with_file.find("Arguments:\n  [file]                a project to open\n"), std::string::npos)
        << with_file;
}

TEST(ShellArgumentsTest, TableIsBounded) {
    // 300 arguments: the first 256 are kept.
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i)
        many.push_back("a" + std::to_string(i));
    std::vector<const char*> argv;
    for (const std::string& s : many)
        argv.push_back(s.c_str());
    auto args = std::make_unique<ShellArguments>();
    int backend = 1;
    EXPECT_EQ(shell_parse_arguments(int(argv.size()), argv.data(), args.get(), &backend), 256);
    EXPECT_STREQ(args->values[255], "a255");

    // The text area holds 16,384 bytes: an argument that does not fit is
    // dropped, a shorter one after it still fits.
    std::string big(8000, 'x'), huge(20000, 'y');
    std::vector<const char*> text_argv = {"p", big.c_str(), big.c_str(), big.c_str(), huge.c_str(), "tail"};
    EXPECT_EQ(shell_parse_arguments(int(text_argv.size()), text_argv.data(), args.get(), &backend), 4);
    EXPECT_STREQ(args->values[3], "tail");
}

// program_entry with a stand-in application main.
struct EntryProbe {
    static inline std::vector<std::string> args;
    static inline int calls = 0;
    static inline int backend_seen = -1;
    static inline bool hidden_seen = false;
    static int app_main(int argc, char** argv) {
        ++calls;
        args.assign(argv, argv + argc);
        backend_seen = render_backend();
        hidden_seen = shell_hidden_window() != nullptr;
        int turns = 0;
        while (main_loop_step())
            if (++turns == 3)
                app_quit(0);
        return 0;
    }
    static void reset() {
        args.clear();
        calls = 0;
        backend_seen = -1;
        hidden_seen = false;
    }
};

class ShellEntry : public ProgramEntryTest {
protected:
    void SetUp() override {
        ProgramEntryTest::SetUp();
        EntryProbe::reset();
    }
    void TearDown() override {
        ProgramEntryTest::TearDown();
        render_set_backend(RENDER_BACKEND_DIRECT3D);
    }
};

TEST_F(ShellEntry, RunsTheApplicationMainAndTearsDown) {
    char a0[] = "korvo", a1[] = "-gpu=DirectX", a2[] = "project.zrml";
    char* argv[] = {a0, a1, a2, nullptr};
    render_set_backend(RENDER_BACKEND_OPENGL);
    EXPECT_EQ(program_entry(3, argv, EntryProbe::app_main), 0);
    EXPECT_EQ(EntryProbe::calls, 1);
    EXPECT_EQ(EntryProbe::args, (std::vector<std::string>{"korvo", "project.zrml"}));
    EXPECT_EQ(EntryProbe::backend_seen, RENDER_BACKEND_DIRECT3D);
    EXPECT_TRUE(EntryProbe::hidden_seen);
    EXPECT_EQ(shell_hidden_window(), nullptr);
    EXPECT_EQ(host_native_backend(), HOST_BACKEND_NONE);
}

// SIGTERM at each stage before the application main (sent by the program to
// itself there, saying so on standard error): a clean end, the application
// main never runs, and what had started is torn down. Past the entry the
// signal stays caught for good.
TEST_F(ShellEntry, ASignalAtEachStageEndsTheStartCleanly) {
    for (const char* stage : {"entry", "options", "platform", "toolkit"}) {
        SCOPED_TRACE(stage);
        EntryProbe::reset();
        setenv("KORVO_TEST_SIGNAL_AT", stage, 1);
        char a0[] = "korvo";
        char* argv[] = {a0, nullptr};
        testing::internal::CaptureStderr();
        EXPECT_EQ(program_entry(1, argv, EntryProbe::app_main), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        unsetenv("KORVO_TEST_SIGNAL_AT");
        EXPECT_NE(said.find(std::string("KORVO_TEST_SIGNAL_AT=") + stage + ": stopping here"), std::string::npos)
            << said;
        EXPECT_EQ(EntryProbe::calls, 0);
        EXPECT_EQ(shell_hidden_window(), nullptr);
        EXPECT_EQ(host_native_backend(), HOST_BACKEND_NONE);
        // The request is still there for a loop to take, once.
        EXPECT_TRUE(shell_quit_requested());
        HostEvent e;
        ASSERT_TRUE(host_event_poll(&e));
        EXPECT_EQ(e.type, HOST_EVENT_QUIT);
        EXPECT_FALSE(shell_quit_requested());
    }
    // A later start runs as usual; after its teardown a signal is still only
    // a request (the process is not ended by the default action).
    char a0[] = "korvo";
    char* argv[] = {a0, nullptr};
    EXPECT_EQ(program_entry(1, argv, EntryProbe::app_main), 0);
    EXPECT_EQ(EntryProbe::calls, 1);
    raise(SIGTERM);
    EXPECT_TRUE(shell_quit_requested());
    // Taken as a loop takes it: a request left pending would end the next
    // test's start before it began.
    HostEvent e;
    ASSERT_TRUE(host_event_poll(&e));
    EXPECT_EQ(e.type, HOST_EVENT_QUIT);
    EXPECT_FALSE(host_quit_signal_pending());
}

TEST_F(ShellEntry, NoApplicationMainWhenTheWindowSystemCannotStart) {
    static int stops = 0;
    stops = 0;
    char a0[] = "korvo";
    char* argv[] = {a0, nullptr};
    // program_entry installs the platform's own hooks; the toolkit's come
    // from the caller and survive that.
    shell_hooks().window_system_start = [] { return 0; };
    shell_hooks().window_system_stop = [] { return ++stops; };
    EXPECT_EQ(program_entry(1, argv, EntryProbe::app_main), 0);
    EXPECT_EQ(EntryProbe::calls, 0);
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(shell_hidden_window(), nullptr);  // the teardown still ran
    EXPECT_EQ(host_native_backend(), HOST_BACKEND_NONE);
}

TEST_F(ShellEntry, OpenGlWithoutItsBackEndFallsBack) {
    shell_install_platform_hooks();
    shell_hooks().gl_context_create = nullptr;
    render_set_backend(RENDER_BACKEND_OPENGL);
    ASSERT_TRUE(platform_init());
    EXPECT_EQ(render_backend(), RENDER_BACKEND_DIRECT3D);
    platform_shutdown();
}

TEST_F(ShellEntry, PartialStartIsTornDown) {
    shell_install_platform_hooks();
    shell_hooks().render_init = [](int, float) { return false; };
    EXPECT_TRUE(host_native_init_backend(HOST_BACKEND_HEADLESS));
    EXPECT_FALSE(platform_init());
    platform_shutdown();
    EXPECT_EQ(shell_hidden_window(), nullptr);
    EXPECT_EQ(host_native_backend(), HOST_BACKEND_NONE);
}

}  // namespace

namespace {

TEST_F(ShellEntry, DpiScaleAndDesktopFromTheMonitors) {
    const HostMonitor positive[] = {{{100, 100, 800, 600}, {100, 120, 800, 580}}};
    const HostMonitor left_of_zero[] = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
                                        {{-1280, 200, 1280, 1024}, {-1280, 200, 1280, 1024}}};
    const struct {
        float dpi;
        const HostMonitor* monitors;
        int count;
        float scale;
        int desktop[4];
    } rows[] = {
        {96, positive, 1, 1.0f, {0, 0, 900, 700}},  // origin stays at (0, 0)
        {97, left_of_zero, 2, 2.0f, {-1280, 0, 3200, 1224}},
        {120, positive, 0, 2.0f, {0, 0, 0, 0}},  // no monitor at all
    };
    shell_install_platform_hooks();
    for (const auto& r : rows) {
        ASSERT_TRUE(host_native_init_backend(HOST_BACKEND_HEADLESS));
        host_headless_set_dpi(r.dpi);
        host_headless_set_monitors(r.monitors, r.count);
        ASSERT_TRUE(platform_init());
        EXPECT_EQ(display_get_dpi_scale(), r.scale) << r.dpi;
        int d[4];
        display_desktop_get(&d[0], &d[1], &d[2], &d[3]);
        EXPECT_EQ(std::vector<int>(d, d + 4), std::vector<int>(r.desktop, r.desktop + 4)) << r.dpi;
        platform_shutdown();
    }
    display_set_dpi_scale(1.0f);
}

}  // namespace
