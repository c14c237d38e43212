// Runs under a real (virtual) X display: the command executor moves the real
// pointer through XTest and the position is read back from the server.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/kbsynth.h"
#include "ports/kbmouse.h"

namespace {

std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
    std::vector<uint8_t> b;
    for (uint32_t w : ws)
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(uint8_t(w >> shift));
    return b;
}

TEST(XTest, ExecutorMovesTheRealPointer) {
    HostKbSynth* x = host_kbsynth_xtest();
    if (!x)
        GTEST_SKIP() << "no X display with XTest";
    host_kbsynth_set(x);
    void* exec = KBMOUSE.CreateVirtualPort(1, "Mouse and Keyboard", nullptr, nullptr, 1);

    std::vector<uint8_t> to = words({KBMOUSE_MOVE_TO, 123, 45});
    ASSERT_EQ(KBMOUSE.Send(exec, to.data(), int(to.size()), 0), 1);
    int px = -1, py = -1;
    ASSERT_TRUE(x->cursor_pos(&px, &py));
    EXPECT_EQ(px, 123);
    EXPECT_EQ(py, 45);

    std::vector<uint8_t> by = words({KBMOUSE_MOVE_BY, 10, 0xFFFFFFF6, KBMOUSE_SET_X, 300});
    ASSERT_EQ(KBMOUSE.Send(exec, by.data(), int(by.size()), 0), 1);
    ASSERT_TRUE(x->cursor_pos(&px, &py));
    EXPECT_EQ(px, 300);
    EXPECT_EQ(py, 35);

    KBMOUSE.DestroyVirtualPort(exec);
    host_kbsynth_set(nullptr);
}

}  // namespace
