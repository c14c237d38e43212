/*
 * Keeps the latest host error text in one buffer per thread and passes each new text to a single
 * process-wide sink.
 */
#include "host/error.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<HostErrorSink> g_sink{nullptr};
thread_local char t_text[256];

}  // namespace

void host_set_error_sink(HostErrorSink sink) { g_sink.store(sink, std::memory_order_release); }

void host_report_error(const char* fmt, ...) {
    if (!fmt) {
        t_text[0] = '\0';
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(t_text, sizeof t_text, fmt, ap);
    va_end(ap);
    // Loaded once into a local, so a sink removed meanwhile cannot become a null call.
    if (HostErrorSink sink = g_sink.load(std::memory_order_acquire))
        sink(t_text);
}

const char* host_error_text() { return t_text[0] ? t_text : nullptr; }
