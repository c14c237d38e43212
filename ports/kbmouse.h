// The keyboard/mouse port handler and the command stream.
//
// Keyboard/mouse ports exist only inside the process. A plain port is a
// 16 KiB byte ring (one writing and one reading thread; never completely
// full: at most 16383 bytes held). An executor port runs what is sent to it at
// once on the desktop, on the sender's thread.
//
// Command stream: big-endian 32-bit words, an opcode followed by its
// arguments:
//   0 x y      move the pointer to (x, y)
//   1 x        set the pointer's x
//   2 y        set the pointer's y
//   3 dx dy    move the pointer by (dx, dy)
//   4 pressed  left button down (non-zero) or up, where the pointer is
//   5 key down press (non-zero) or release a key (KeyCode)
//   6 key      press and release a key
//   7          pause 30 ms
// An unknown opcode, or one whose arguments are not all there, consumes only
// its own word. A remainder shorter than a word is ignored.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/alloc.h"
#include "foundation/list.h"
#include "foundation/string.h"
#include "ports/port_handler.h"

struct KbMousePort;
class KbMousePortList : public list<KbMousePortList, KbMousePort> {};

enum : uint32_t { KBMOUSE_RING_SIZE = 0x4000 };

// A tracked block (KBMOUSE_PORT_TAG), listed in one of the four port lists.
struct KbMousePort : element<KbMousePortList, KbMousePort> {
    PortReceiveCallback callback = nullptr;  // the executor on executor ports
    void* user_data = nullptr;
    cstring<256> name;
    uint8_t* ring = nullptr;
    uint32_t ring_size = KBMOUSE_RING_SIZE;
    std::atomic<uint32_t> written{0};  // advanced only by the writer
    std::atomic<uint32_t> read{0};     // advanced only by the reader
    uint8_t storage[KBMOUSE_RING_SIZE];
};

constexpr uint32_t KBMOUSE_PORT_TAG = make_tag("_KMP");

enum : uint32_t {
    KBMOUSE_MOVE_TO = 0,
    KBMOUSE_SET_X = 1,
    KBMOUSE_SET_Y = 2,
    KBMOUSE_MOVE_BY = 3,
    KBMOUSE_LEFT_BUTTON = 4,
    KBMOUSE_KEY = 5,
    KBMOUSE_KEY_PRESS = 6,
    KBMOUSE_PAUSE = 7,
};

class KBMOUSE_HANDLER final : public PORT_HANDLER {
public:
    bool Count(int direction, int* count) override;
    const char* Name(int direction, int index) override;
    void EndEnumeration(int direction) override;
    // The port itself: there is no opener record and nothing marks it open.
    void* Open(int direction, const char* name) override;
    // The callback and user-data arguments are ignored; with the executor flag
    // the port runs kbmouse_execute_commands.
    void* CreateVirtualPort(int direction, const char* name, PortReceiveCallback callback, void* user,
                            int executor) override;
    void DestroyVirtualPort(void* port) override;
    // Nothing; returns null.
    void* Close(void* port) override;
    // A null `bytes` only advances the ring (the bytes there are left as they were).
    int Send(void* port, const uint8_t* bytes, int length, int64_t time) override;
    // Whatever bytes are there, command boundaries not kept; a null buffer skips.
    int Receive(void* port, uint8_t* buffer, int capacity, int64_t* time) override;
};

extern KBMOUSE_HANDLER KBMOUSE;

// Runs a command stream on the desktop through the host synthesiser.
int kbmouse_execute_commands(void* port, void* user, const uint8_t* bytes, int length, int64_t time);

// Windows virtual-key number of a KeyCode (unknown codes pass unchanged).
int key_code_to_vk(int key_code);

// Frees every keyboard/mouse port still listed. Run at program exit, and by
// tests between cases.
void kbmouse_free_ports();
