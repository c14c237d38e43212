#include "foundation/error.h"

#include <cstdio>
#include <mutex>

#include "foundation/os/threads.h"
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

namespace {

struct Complaint {
    const char* fmt = nullptr;
    uint32_t printed_ms = 0;
    uint32_t left_out = 0;
};
// Formats are literals, so a handful of slots covers every call site; when
// they are all taken the oldest is reused (at worst it prints once more).
Complaint g_complaints[32];
std::mutex g_complaints_mutex;

}  // namespace

int debug_print_limited(const char* fmt, ...) {
    if (!fmt)
        return 0;
    uint32_t left_out = 0;
    {
        std::lock_guard<std::mutex> lock(g_complaints_mutex);
        const uint32_t now = time_ms();
        Complaint* slot = nullptr;
        for (Complaint& c : g_complaints)
            if (c.fmt == fmt) {
                slot = &c;
                break;
            }
        if (slot && now - slot->printed_ms < 1000) {
            slot->left_out++;
            return 0;
        }
        if (!slot) {
            slot = &g_complaints[0];
            for (Complaint& c : g_complaints)
                if (!c.fmt || now - c.printed_ms > now - slot->printed_ms)
                    slot = &c;
            *slot = Complaint{fmt, 0, 0};
        }
        left_out = slot->left_out;
        slot->left_out = 0;
        slot->printed_ms = now;
    }
    if (left_out > 0)
        std::printf("(%u like the next line left out)\n", left_out);
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fflush(stdout);
    return 1;
}
