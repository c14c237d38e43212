#pragma once
// How host code reports the reason of a failure. The host is the lowest
// layer and cannot set the foundation's last-error text itself, so it keeps
// the text per thread and hands it to a sink that a higher layer installs:
// foundation/error.cpp installs one that makes it the last-error text, so
// callers above the host read it with last_error() as for any other failure.

// Receives each reported text on the reporting thread.
using HostErrorSink = void (*)(const char* text);

// Installs the sink (null removes it). Installed once at load, before
// threads start; reading it is safe from any thread.
void host_set_error_sink(HostErrorSink sink);

// Formats the reason printf-style (at most 255 characters kept), keeps it as
// the calling thread's host error text and passes it to the sink. A null
// format clears the text and calls nothing.
void host_report_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The calling thread's last reported text, or null when none.
const char* host_error_text();
