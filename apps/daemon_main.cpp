// Korvo Daemon: shares this computer's MIDI ports and a keyboard/mouse
// emulation with touch devices on the network (daemon_app/).
#include "daemon_app/daemon_app.h"
#include "foundation/version.h"
#include "platform/shell/shell.h"

int main(int argc, char** argv) {
    // First of all: a session that ends while the program starts must not
    // kill it by the signals' default action.
    shell_catch_quit_signals();
    ShellProgram program;
    program.title = "Korvo Daemon";
    program.command = "korvo-daemon";
    program.version = korvo_version();
    program.summary =
        "Shares this computer's MIDI ports and a keyboard/mouse emulation with touch devices on the network.";
    program.settings = "daemon";
    return daemon_program_main(argc, argv, &program);
}
