#pragma once
// Refused X requests reported without ending the program, and lost
// connections that end it through its own teardown.
//
// Xlib's own handler prints an error and exits the process, and some refusals
// are ordinary races that no caller can rule out: a tray whose panel has just
// quit, a drag whose source window has gone, or SDL waking its own wait
// through a second connection that the server may serve before the first
// one's window exists. A user mid-performance must not lose the program (and
// the unsaved project) to one of them, so the host's handler writes each kind
// of refusal once to standard error and lets the program go on.

struct _XDisplay;
using Display = struct _XDisplay;

// Makes the host's handlers (refusals, lost connections) the process-wide
// ones. Called before SDL opens its display, so SDL's own handler passes
// refusals on to ours and puts ours back when it closes; calling it again is
// harmless.
void host_x11_errors_install();

// How many refusals the handler has seen in this process.
long host_x11_errors_seen();

// A lost connection (the server ended or the link broke) is another matter:
// nothing more can be shown, and Xlib would exit the process from inside the
// call that noticed it, deep in the main loop, with every window, record and
// thread still alive, so that the static destructors would take them apart in
// no useful order. Losing a display kept here instead asks the program to end
// (HOST_EVENT_QUIT with exit code 1) and lets the call return: the program
// ends through its own teardown, in which X calls on the dead connection
// return at once. A connection not kept that breaks ends the process at
// once with exit code 1, without running any teardown. Forget a display
// before closing it.
void host_x11_display_keep(Display* display);
void host_x11_display_forget(Display* display);
// True once the connection of a kept display was lost.
bool host_x11_display_lost(Display* display);
