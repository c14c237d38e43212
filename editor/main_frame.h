#pragma once
// Korvo Editor's start-up and exit, its main FRAME (toolbar and docks), the
// main frame's keys and commands, and the window title.
//
// GUI thread only.

#include <cstdint>

struct WINDOW;

// The application main: one instance ("KVED", a second one hands its
// arguments over), start, the main loop with the plug-ins' tick, exit.
int editor_main(int argc, char** argv);

// The three parts of editor_main, apart for tests: start-up (settings, main
// FRAME, plug-ins' Init, argv[1] opened; false when the editor cannot run),
// one loop turn's tick of the plug-ins, and exit (settings written,
// windows destroyed, history cleared).
bool editor_start(int argc, char** argv);
void editor_tick();
void editor_exit();

intptr_t main_frame_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void update_title();
// Runs a command of the command table (toolbar, menus, keys).
intptr_t editor_command(uint32_t id);
// True once the close handling asked the program to end.
bool editor_quit_requested();
// Starts or ends playing the preview (what holding E does).
void editor_set_preview(bool on);
