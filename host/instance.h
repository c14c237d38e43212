// One running instance per program and user, and the hand-over of a second
// start's arguments to the first.
//
// The first start of a program code takes an exclusive lock on a per-user
// lock file and listens on a Unix socket beside it, both in
// $XDG_RUNTIME_DIR (or a private /tmp/korvo-<uid> folder when that is not
// set). A later start finds the lock taken, connects, checks that the
// listener answers with the same code, and sends its texts. Only a peer of
// the same user is served (SO_PEERCRED); counts and lengths are checked
// before anything is read into place.
//
// Wire format (all numbers big-endian u32):
//   client: "KVIH", code                    server: "KVIH", its code
//   client: count (<= 256), then count x (length (< 16384), bytes)
//   server: "DONE" once the texts are queued
// The listener turns a complete hand-over into HOST_EVENT_ACTIVATE_REQUEST
// followed by one HOST_EVENT_COPYDATA (value 512, the text and its NUL) per
// text, in order, polled with the native events.
#pragma once

#include <cstdint>

inline constexpr int kHostInstanceMaxTexts = 256;
inline constexpr int kHostInstanceMaxText = 16383;  // bytes, without the NUL

// 1 when this process is the first with the code (it now listens), 0 when
// another process holds it. A failure to set up the lock counts as first.
int host_instance_claim(uint32_t code);
// Sends the activation request and the texts to the running instance; false
// when none answered with the same code within the time limit.
bool host_instance_handover(uint32_t code, int count, const char* const* texts);
// Stops listening and gives the lock back (also at process end).
void host_instance_release();
// The code this process holds, 0 when it holds none.
uint32_t host_instance_code();
// The folder of the lock and socket files (tests point XDG_RUNTIME_DIR at a
// temporary folder).
bool host_instance_dir(char* out, int capacity);
