#pragma once
// Pointer tracking: pointer records (a pool of 64 plus records made outside
// it), hit tests, hover with enter/leave, bubbling of pointer messages to the
// parents, buttons and capture. The declarations live in toolkit/window.h
// beside the WINDOW record; this header adds what only pointer users need.

#include "toolkit/window.h"

// The size of the pool of pointer records made at window-system start (the
// system mouse takes one of them).
constexpr int POINTER_POOL_SIZE = 64;

// Kind word of pointer_create: a contact that leaves its window when its
// primary button is released (a touch rather than a mouse).
constexpr int POINTER_KIND_CONTACT = 1;

// A window that answers -1 to a pointer message asks for the pointer's window
// to be found again and the message delivered there. A handler that keeps
// answering -1 while the pointer stays where it is would otherwise be asked
// forever; after this many re-tests the message goes on to the parents.
constexpr int POINTER_RETEST_LIMIT = 16;

// True while the record sits in the pool of free records.
bool pointer_is_free(const PointerRecord* pointer);
