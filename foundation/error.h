#pragma once
// The reason of the last failure (per thread) and diagnostic lines. The keys
// held down are in foundation/key_state.h.

#include "foundation/string.h"

// Sets the calling thread's last-error text printf-style (at most 255
// characters kept); a null format clears it. Always returns 0.
int set_last_error(const char* fmt, ...) KORVO_PRINTF(1, 2);
// The calling thread's last-error text, or null when none is recorded.
const char* last_error();
// The same text as a string object (null when empty).
const string* last_error_string();

// Prints to standard output and flushes; returns the flush's result (0 for a
// null format, which prints nothing).
int debug_print(const char* fmt, ...) KORVO_PRINTF(1, 2);
// The same for a complaint that outside input can repeat at will (a hostile
// datagram or frame): each format prints at most once a second, and the next
// line it prints says how many were left out in between. Returns 1 when the
// line was printed, 0 when it was left out.
int debug_print_limited(const char* fmt, ...) KORVO_PRINTF(1, 2);
