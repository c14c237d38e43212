// Shared between the files of platform/shell only.
#pragma once

#include "host/native.h"

struct NATIVEWINDOW;

// True once since the last call when app_quit asked to end.
bool shell_take_quit_posted();
// A NATIVEWINDOW record for a host window (the hidden window uses it).
NATIVEWINDOW* shell_native_record(HostWindow* handle);
// Frees a record made by native_window_create or shell_native_record.
void shell_native_forget(NATIVEWINDOW* window);
// Destroys every native window that is left (teardown).
void shell_native_destroy_all();
