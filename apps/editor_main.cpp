// Korvo Editor: the device plug-in's application main under the program
// start-up.
#include "editor_plugin/korvo_plugin.h"
#include "foundation/version.h"
#include "platform/shell/shell.h"
#include "toolkit/window.h"

int main(int argc, char** argv) {
    // First of all: a session that ends while the program starts must not
    // kill it by the signals' default action.
    shell_catch_quit_signals();
    ShellProgram program;
    program.title = "Korvo Editor";
    program.command = "korvo-editor";
    program.version = korvo_version();
    program.summary = "Edits the projects of a multi-touch control surface.";
    program.file_argument = "[file]";
    program.file_help =
        "a project (.zrml) to open, or a module library (.zrlib) to import; a second start hands the file to "
        "the editor already running";
    program.settings = "editor";
    window_system_install_hooks();
    return program_entry(argc, argv, register_plugin_and_run, &program);
}
