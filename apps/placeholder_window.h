// A plain window that stands in for an application's user interface until
// its own windows exist: it shows a flat colour, closes on request and logs
// hand-overs and dropped files.
#pragma once

#include "platform/shell/native_window.h"

// Installs the event sink, creates and presents the window. Null when no
// window could be made.
NATIVEWINDOW* placeholder_window_open(const char* title, uint32_t colour);
void placeholder_window_close();
