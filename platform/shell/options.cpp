// What the command line tells a user back: --help, --version, notices about
// options that are not understood, and the start-up report.
#include <cctype>
#include <string>

#include "foundation/os/settings.h"
#include "foundation/string.h"
#include "host/native.h"
#include "platform/shell/shell.h"

namespace {

// Both strings must end together for a match: "OpenGL" equals "opengl", while "opengl" against
// "opengl2" leaves the loop with a terminator facing '2' and gives false.
bool same_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// The terminator test comes first, so a string shorter than five characters is not read past its
// end. "-GPU=" with nothing after it still counts as the option, with an empty value.
bool is_gpu_option(const char* a) {
    static const char kOption[] = "-gpu=";
    for (int i = 0; i < 5; ++i)
        if (!a[i] || std::tolower(static_cast<unsigned char>(a[i])) != kOption[i])
            return false;
    return true;
}

const char* renderer_name(int backend) {
    return backend == RENDER_BACKEND_OPENGL ? "the OpenGL renderer" : "the software renderer";
}

struct OptionHelp {
    const char* name;
    const char* text;
};

const OptionHelp kOptions[] = {
    {"-gpu=directx", "draw with the software renderer (the default)"},
    {"-gpu=opengl", "draw with OpenGL (Mesa); the software renderer is used when no context can be made"},
    {"-h, --help", "print this help and exit"},
    {"--version", "print the version and exit"},
};

const OptionHelp kEnvironment[] = {
    {"KORVO_HEADLESS=1",
     "run without a display (windows are kept in memory); only when asked for: without it, a display that cannot be "
     "opened ends the start with a message and exit status 1"},
    {"KORVO_DPI=<dpi>", "override the desktop's DPI; above 96 the windows are drawn at double density"},
    {"KORVO_MIDI_INPROC=1", "use in-process loopback MIDI ports instead of the ALSA sequencer"},
    {"XDG_CONFIG_HOME", "settings live in $XDG_CONFIG_HOME/korvo/ (default ~/.config/korvo/), one file per program"},
};

void append_table(std::string& out, const char* heading, const OptionHelp* rows, size_t count) {
    out += heading;
    out += ":\n";
    for (size_t i = 0; i < count; ++i) {
        std::string name = std::string("  ") + rows[i].name;
        // Descriptions start at column 24: "  -h, --help" has 12 characters and gets 12 spaces. A
        // name of 24 or more, such as a long file argument of a program, keeps its full length and
        // gets two spaces instead.
        if (name.size() < 24)
            name.resize(24, ' ');
        else
            name += "  ";
        out += name + rows[i].text + "\n";
    }
}

}  // namespace

// Changes no shell state: it gives back the action and appends to the notices, and
// shell_parse_arguments reads the same argv again to make the real selection. The two must agree
// on what a renderer option is, or the notices describe a different start from the one that
// happens.
int shell_read_options(int argc, const char* const* argv, const ShellProgram& program, std::string* notices) {
    int action = SHELL_RUN;
    // Follows the choice only so that a notice can name the renderer in force at that point: after
    // "-gpu=opengl -gpu=foo" it says that the OpenGL renderer is used.
    int backend = RENDER_BACKEND_DIRECT3D;
    bool options_end = false;
    for (int i = 0; argv && i < argc; ++i) {
        const char* a = argv[i] ? argv[i] : "";
        // Tested before the "--" check below, because shell_parse_arguments takes these options
        // out wherever they stand, even after "--".
        if (is_gpu_option(a)) {
            // Applied in order, as the argument table does.
            if (same_nocase(a + 5, "directx")) {
                backend = RENDER_BACKEND_DIRECT3D;
            } else if (same_nocase(a + 5, "opengl")) {
                backend = RENDER_BACKEND_OPENGL;
            } else if (notices) {
                *notices += std::string(program.command) + ": " + a + " is not a renderer (directx or opengl); using " +
                            renderer_name(backend) + "\n";
            }
            continue;
        }
        // A lone "-" is an ordinary argument, as is everything after "--", so neither brings a
        // notice.
        if (i == 0 || options_end || a[0] != '-' || a[1] == 0)
            continue;
        const std::string arg = a;
        if (arg == "--") {
            options_end = true;
        } else if (arg == "--help" || arg == "-h") {
            // The first request wins, so "--version --help" prints the version. The loop goes on
            // regardless and still collects notices.
            if (action == SHELL_RUN)
                action = SHELL_HELP;
        } else if (arg == "--version") {
            if (action == SHELL_RUN)
                action = SHELL_VERSION;
        } else if (notices) {
            *notices += std::string(program.command) + ": unknown option " + arg + " is ignored (see " +
                        program.command + " --help)\n";
        }
    }
    return action;
}

std::string shell_help_text(const ShellProgram& program) {
    // Null and empty both mean that the program takes no file; the usage line and the "Arguments"
    // table then leave it out together.
    const bool file = program.file_argument && *program.file_argument;
    std::string out = std::string("Usage: ") + program.command + " [option...]";
    if (file)
        out += std::string(" ") + program.file_argument;
    out += "\n";
    out += shell_version_text(program);
    if (program.summary && *program.summary)
        out += std::string(program.summary) + "\n";
    out += "\n";
    if (file) {
        const OptionHelp argument[] = {{program.file_argument, program.file_help ? program.file_help : ""}};
        append_table(out, "Arguments", argument, 1);
        out += "\n";
    }
    append_table(out, "Options", kOptions, sizeof kOptions / sizeof kOptions[0]);
    out += "\n";
    append_table(out, "Environment", kEnvironment, sizeof kEnvironment / sizeof kEnvironment[0]);
    return out;
}

// The title "Korvo Daemon" with version "5.4" gives "Korvo Daemon 5.4" and a newline; without a
// version the title stands alone. The help text uses this as its second line.
std::string shell_version_text(const ShellProgram& program) {
    std::string out = program.title;
    if (program.version && *program.version)
        out += std::string(" ") + program.version;
    return out + "\n";
}

// Call it after platform_init, which can still change the selector from OpenGL to the default, and
// after settings_set_program, so that the path is that of the running program.
std::string shell_start_report() {
    std::string out = "Renderer: ";
    out += render_backend() == RENDER_BACKEND_OPENGL ? "OpenGL" : "software";
    if (host_native_is_headless())
        out += " (headless: no display)";
    dstring path;
    settings_file_path(path);
    out += std::string("\nSettings: ") + path.c_str() + "\n";
    return out;
}
