#pragma once
// Refused X requests reported without ending the program.
//
// Xlib's own handler prints an error and exits the process, and some refusals
// are ordinary races that no caller can rule out: a tray whose panel has just
// quit, a drag whose source window has gone, or SDL waking its own wait
// through a second connection that the server may serve before the first
// one's window exists. A user mid-performance must not lose the program (and
// the unsaved project) to one of them, so the host's handler writes each kind
// of refusal once to standard error and lets the program go on.

// Makes the host's handler the process-wide one. Called before SDL opens its
// display, so SDL's own handler passes refusals on to ours and puts ours back
// when it closes; calling it again is harmless.
void host_x11_errors_install();

// How many refusals the handler has seen in this process.
long host_x11_errors_seen();
