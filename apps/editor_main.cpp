// Korvo Editor. Until the editor exists, its application main does the
// least: one instance per user, a window, the main loop until the end.
#include "apps/placeholder_window.h"
#include "platform/shell/instance.h"
#include "platform/shell/shell.h"

int register_plugin_and_run(int argc, char** argv) {
    if (!single_instance(argc, argv, "KVED"))
        return 0;
    placeholder_window_open("Korvo Editor", 0xFF202428u);
    while (main_loop_step()) {}
    placeholder_window_close();
    return 0;
}

int main(int argc, char** argv) {
    ShellProgram program;
    program.title = "Korvo Editor";
    program.command = "korvo-editor";
    program.version = KORVO_VERSION;
    program.summary = "Edits the projects of a multi-touch control surface.";
    program.settings = "editor";
    return program_entry(argc, argv, register_plugin_and_run, &program);
}
