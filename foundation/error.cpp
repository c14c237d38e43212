#include "foundation/error.h"

#include <atomic>
#include <cstdio>

namespace {

// Per thread: a worker's failure never overwrites the GUI thread's reason.
thread_local cstring<256> t_last_error;

constexpr int kKeyCount = 512;
std::atomic<uint32_t> g_keys[kKeyCount / 32];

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

const char* last_error() {
    return t_last_error.length > 0 ? t_last_error.buffer : nullptr;
}

const string* last_error_string() {
    return t_last_error.length > 0 ? &t_last_error : nullptr;
}

int debug_print(const char* fmt, ...) {
    if (!fmt)
        return 0;
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    return std::fflush(stdout);
}

void key_state_set(int code, int down) {
    if (code < 0 || code >= kKeyCount)
        return;
    uint32_t bit = 1u << (code & 31);
    if (down)
        g_keys[code >> 5].fetch_or(bit, std::memory_order_relaxed);
    else
        g_keys[code >> 5].fetch_and(~bit, std::memory_order_relaxed);
}

int key_is_down(int code) {
    if (code < 0 || code >= kKeyCount)
        return 0;
    return (g_keys[code >> 5].load(std::memory_order_relaxed) >> (code & 31)) & 1u;
}

void key_state_clear_all() {
    for (auto& w : g_keys)
        w.store(0, std::memory_order_relaxed);
}
