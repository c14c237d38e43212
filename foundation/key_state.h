#pragma once
// The set of keys held down, by Korvo's key numbering (host/keys.h). The
// toolkit's event queue records each key-down and key-up before dispatching
// it, so any code can ask whether Shift, Control or Alt is down.

// Key codes 0..511; others are ignored (key_is_down answers 0).
void key_state_set(int code, int down);
int key_is_down(int code);
// Releases every key (tests, focus loss).
void key_state_clear_all();
