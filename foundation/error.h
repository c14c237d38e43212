#pragma once
// The reason of the last failure (per thread), diagnostic lines, and the set
// of keys currently held down.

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

// Key codes 0..511; others are ignored (key_is_down answers 0).
void key_state_set(int code, int down);
int key_is_down(int code);
// Releases every key (tests, focus loss).
void key_state_clear_all();
