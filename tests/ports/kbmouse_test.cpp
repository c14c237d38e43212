/*
 * Checks the ports reached through KBMOUSE, whose last CreateVirtualPort argument picks between
 * two kinds. A port made with 1 runs the bytes sent to it as command words, and the tests read the
 * outcome from the recording synthesiser. One made with 0 is a byte ring that Send fills and
 * Receive drains. Further tests cover the limits of that ring, the listing and opening of ports by
 * name, and the key code mapping on its own.
 */
#include <initializer_list>
#include <string>

#include "ports/ports_fixture.h"

namespace {

class KbMouse : public PortsTest {};

// Big-endian words.
Bytes words(std::initializer_list<uint32_t> ws) {
    Bytes b;
    for (uint32_t w : ws) {
        // The top byte goes first, so 273 (0x111) is stored as 00 00 01 11.
        b.push_back(uint8_t(w >> 24));
        b.push_back(uint8_t(w >> 16));
        b.push_back(uint8_t(w >> 8));
        b.push_back(uint8_t(w));
    }
    return b;
}

// Takes a by value, so the result is built in a copy and the caller's buffer stays as it was.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using E = HostKbEvent;

struct CommandCase {
    const char* name;
    Bytes stream;
    std::vector<HostKbEvent> expected;  // pointer starts at (100, 200)
};

TEST_F(KbMouse, CommandStreamAgainstTheRecordingSynthesiser) {
    // Arguments follow their opcode as signed words: 0xFFFFFFF6 is -10, so moving by it from y 200
    // gives 190. When fewer words are left than an opcode needs, only the opcode is skipped and
    // reading resumes at the next word, which is why {3, 7} ends as the pause of opcode 7.
    const CommandCase cases[] = {
        {"move to", words({0, 5, 6}), {{E::SetCursor, 5, 6}}},
        {"move to negative coordinates", words({0, 0xFFFFFFFF, 0xFFFFFFFE}), {{E::SetCursor, -1, -2}}},
        {"set x keeps y", words({1, 7}), {{E::SetCursor, 7, 200}}},
        {"set y keeps x", words({2, 9}), {{E::SetCursor, 100, 9}}},
        {"move by (10, -10)", words({3, 10, 0xFFFFFFF6}), {{E::SetCursor, 110, 190}}},
        {"left button down, up, any non-zero is down",
         words({4, 1, 4, 0, 4, 0x100}),
         {{E::LeftButton, 1, 0}, {E::LeftButton, 0, 0}, {E::LeftButton, 1, 0}}},
        {"key F1 down then up", words({5, 273, 1, 5, 273, 0}), {{E::Key, 112, 1}, {E::Key, 112, 0}}},
        {"key press of 'A'", words({6, 65}), {{E::Key, 65, 1}, {E::Key, 65, 0}}},
        {"key press of Shift", words({6, 1}), {{E::Key, 16, 1}, {E::Key, 16, 0}}},
        {"unknown opcode consumes one word", words({9, 7}), {{E::Pause, 30, 0}}},
        {"opcode cut short consumes one word, its argument is read as an opcode", words({5, 0x41}), {}},
        {"move by without dy: the dx word runs as a pause", words({3, 7}), {{E::Pause, 30, 0}}},
        {"a tail shorter than a word is ignored", cat(words({7}), {0x00, 0x00, 0x00}), {{E::Pause, 30, 0}}},
        {"commands run in order",
         words({0, 1, 1, 3, 2, 2, 4, 1, 4, 0}),
         {{E::SetCursor, 1, 1}, {E::SetCursor, 3, 3}, {E::LeftButton, 1, 0}, {E::LeftButton, 0, 0}}},
        {"nothing for less than a word", {0x00, 0x00}, {}},
    };
    void* exec = KBMOUSE.CreateVirtualPort(1, "Mouse and Keyboard", nullptr, nullptr, 1);
    ASSERT_NE(exec, nullptr);
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Opcodes 1, 2 and 3 build on the current position, and earlier cases have moved it, so
        // each case starts from the same point.
        synth.place_cursor(100, 200);
        // The result is 1 even for streams that are cut short or yield no event.
        EXPECT_EQ(KBMOUSE.Send(exec, c.stream.data(), int(c.stream.size()), 42), 1);
        // The synthesiser is shared by the whole loop, so take() has to empty the record for the
        // next case to see only its own events.
        EXPECT_EQ(synth.take(), c.expected);
    }
    // Executor ports keep nothing to read.
    uint8_t buf[8];
    EXPECT_EQ(KBMOUSE.Receive(exec, buf, 8, nullptr), 0);
}

TEST(KeyCodeToVk, Table) {
    // Codes 273 to 287 drop by 161, as in 273 to 112 and 287 to 126. The neighbours of the mapped
    // ranges, 256, 270, 272 and 288, are listed to show that they come back unchanged, as do zero
    // and negative codes.
    const int cases[][2] = {
        {1, 16},    {2, 17},    {4, 18},    {13, 13},   {32, 32},   {257, 8},  {258, 9},  {259, 27},
        {260, 33},  {261, 34},  {262, 35},  {263, 36},  {264, 37},  {265, 38}, {266, 39}, {267, 40},
        {268, 45},  {269, 46},  {273, 112}, {280, 119}, {287, 126}, {65, 65},  {48, 48},  {3, 3},
        {256, 256}, {270, 270}, {272, 272}, {288, 288}, {0, 0},     {-5, -5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_code_to_vk(c[0]), c[1]) << c[0];
}

TEST_F(KbMouse, PlainRingBoundary) {
    void* port = KBMOUSE.CreateVirtualPort(0, "KbMouse 0", nullptr, nullptr, 0);
    // One byte less than the ring size is the most it can hold.
    Bytes data(16383);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    EXPECT_EQ(KBMOUSE.Send(port, data.data(), 16383, 0), 1);
    const uint8_t one = 1;
    EXPECT_EQ(KBMOUSE.Send(port, &one, 1, 0), 0);  // 16383 + 1 reaches the ring size
    EXPECT_EQ(KBMOUSE.Send(port, &one, 0, 0), 1);  // nothing to add still fits

    Bytes got(20000);
    // Leaves 15383 bytes queued and room for exactly 1000 more, which the next two sends use up as
    // 8 + 992.
    EXPECT_EQ(KBMOUSE.Receive(port, got.data(), 1000, nullptr), 1000);
    // Bytes now wrap round the end of the storage.
    Bytes more = words({0xDEADBEEF, 0x01020304});
    EXPECT_EQ(KBMOUSE.Send(port, more.data(), 8, 0), 1);
    EXPECT_EQ(KBMOUSE.Send(port, nullptr, 992, 0), 1);  // only advances the ring
    EXPECT_EQ(KBMOUSE.Send(port, &one, 1, 0), 0);
    int n = KBMOUSE.Receive(port, got.data() + 1000, 20000, nullptr);
    ASSERT_EQ(n, 16383);
    // Cuts off the 992 bytes added without data, since their content is not specified; what
    // remains is 16383 + 8 bytes.
    got.resize(1000 + 15383 + 8);
    Bytes expected = data;
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(KBMOUSE.Receive(port, got.data(), 10, nullptr), 0);
    EXPECT_EQ(KBMOUSE.Send(port, data.data(), -1, 0), 0);
}

TEST_F(KbMouse, PortsListPlainBeforeExecutorAndOpenByName) {
    // The executor is made first, so finding it last in the list shows that the kind of port
    // decides the order, not the time of creation.
    void* exec = KBMOUSE.CreateVirtualPort(1, "Same", nullptr, nullptr, 1);
    void* plain = KBMOUSE.CreateVirtualPort(1, "Same", nullptr, nullptr, 0);
    void* other = KBMOUSE.CreateVirtualPort(1, std::string(300, 'k').c_str(), nullptr, nullptr, 0);
    // Belongs to direction 0 and so must not show up in the count for direction 1.
    KBMOUSE.CreateVirtualPort(0, "KbMouse 0", nullptr, nullptr, 0);
    int count = 0;
    ASSERT_TRUE(KBMOUSE.Count(1, &count));
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(KBMOUSE.Name(1, 0), "Same");
    EXPECT_EQ(std::string(KBMOUSE.Name(1, 1)), std::string(255, 'k'));
    EXPECT_STREQ(KBMOUSE.Name(1, 2), "Same");
    EXPECT_EQ(KBMOUSE.Name(1, 3), nullptr);
    EXPECT_FALSE(KBMOUSE.Count(2, &count));
    EXPECT_EQ(KBMOUSE.Name(-1, 0), nullptr);

    EXPECT_EQ(KBMOUSE.Open(1, "Same"), plain);  // plain list first
    EXPECT_EQ(KBMOUSE.Open(1, "Same"), plain);  // any number of holders
    EXPECT_EQ(KBMOUSE.Open(0, "Same"), nullptr);
    EXPECT_EQ(KBMOUSE.Open(1, ""), nullptr);
    EXPECT_EQ(KBMOUSE.Open(1, nullptr), nullptr);
    EXPECT_EQ(KBMOUSE.Close(plain), nullptr);
    EXPECT_EQ(KBMOUSE.Open(1, "Same"), plain);  // Close changes nothing
    EXPECT_EQ(KBMOUSE.CreateVirtualPort(2, "x", nullptr, nullptr, 0), nullptr);

    // With the plain port gone, the same name now leads to the executor port.
    KBMOUSE.DestroyVirtualPort(plain);
    EXPECT_EQ(KBMOUSE.Open(1, "Same"), exec);
    const uint8_t b = 0;
    EXPECT_EQ(KBMOUSE.Send(plain, &b, 1, 0), 0);  // a destroyed port is refused
    KBMOUSE.DestroyVirtualPort(plain);            // and destroying it again is harmless
    ASSERT_TRUE(KBMOUSE.Count(1, &count));
    EXPECT_EQ(count, 2);
    KBMOUSE.DestroyVirtualPort(other);
}

}  // namespace
