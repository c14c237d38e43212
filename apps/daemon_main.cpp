// Korvo Daemon: shares this computer's MIDI ports and a keyboard/mouse
// emulation with touch devices on the network (daemon_app/).
#include "daemon_app/daemon_app.h"

int main(int argc, char** argv) { return daemon_program_main(argc, argv); }
