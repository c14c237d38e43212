#include "platform/shell/instance.h"

#include "host/instance.h"

namespace {
uint32_t g_instance_code = 0;
}

int single_instance(int argc, char** argv, uint32_t code) {
    if (host_instance_claim(code) != 0) {
        g_instance_code = code;
        return 1;
    }
    // Another instance runs: whether or not it answers, this start ends.
    if (argc > 1 && argv)
        host_instance_handover(code, argc - 1, argv + 1);
    else
        host_instance_handover(code, 0, nullptr);
    return 0;
}

int single_instance(int argc, char** argv, const char* code) {
    uint32_t c = 0;
    bool ended = !code;
    for (int i = 0; i < 4; ++i) {
        // A shorter text stops at its NUL: the remaining letters stay 0.
        if (!ended && code[i] == 0)
            ended = true;
        c = (c << 8) | (ended ? 0u : uint32_t(uint8_t(code[i])));
    }
    return single_instance(argc, argv, c);
}

uint32_t instance_code() { return g_instance_code; }

void instance_release() {
    host_instance_release();
    g_instance_code = 0;
}
