// Korvo Editor: the preview plug-in first on the plug-in list, then the
// editor's application main.
#include "editor/document.h"
#include "editor/main_frame.h"
#include "editor/preview_plugin.h"
#include "platform/shell/shell.h"
#include "toolkit/window.h"

int register_plugin_and_run(int argc, char** argv) {
    PreviewPlugin plugin;
    editor_document().plugins.add(&plugin, true);
    int result = editor_main(argc, argv);
    plugin.Stop();
    editor_document().plugins.remove(&plugin);
    return result;
}

int main(int argc, char** argv) {
    ShellProgram program;
    program.title = "Korvo Editor";
    program.command = "korvo-editor";
    program.version = KORVO_VERSION;
    program.summary = "Edits the projects of a multi-touch control surface.";
    program.settings = "editor";
    window_system_install_hooks();
    return program_entry(argc, argv, register_plugin_and_run, &program);
}
