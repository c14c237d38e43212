#include "foundation/key_state.h"

#include <atomic>
#include <cstdint>

namespace {

constexpr int kKeyCount = 512;
// Atomic words so that a worker asking about a modifier never races the GUI
// thread's updates.
std::atomic<uint32_t> g_keys[kKeyCount / 32];

}  // namespace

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
