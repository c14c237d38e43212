#include "foundation/error.h"

#include <cstdio>

#include "host/error.h"

namespace {

// Per thread: a worker's failure never overwrites the GUI thread's reason.
thread_local cstring<256> t_last_error;

// The host keeps its own failure texts (it sits below this library); each one
// becomes the reporting thread's last-error text as well.
void take_host_error(const char* text) { set_last_error("%s", text); }
const bool g_host_sink_installed = (host_set_error_sink(take_host_error), true);

}  // namespace

int set_last_error(const char* fmt, ...) {
    if (!fmt) {
        t_last_error.clear();
        return 0;
    }
    va_list ap;
    va_start(ap, fmt);
    t_last_error.vformat(fmt, ap);
    va_end(ap);
    return 0;
}

const char* last_error() { return t_last_error.length > 0 ? t_last_error.buffer : nullptr; }

const string* last_error_string() { return t_last_error.length > 0 ? &t_last_error : nullptr; }

int debug_print(const char* fmt, ...) {
    if (!fmt)
        return 0;
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    return std::fflush(stdout);
}
