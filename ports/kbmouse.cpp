/*
 * Carries bytes between users of named in-process ports, and turns command streams into pointer
 * and key actions. A new port joins one of four lists, chosen by direction and executor flag, and
 * lookups by index or name go through plain ports before executor ports. Opening returns the
 * created port itself, so creator and opener share one ring and one lifetime, which ends at
 * DestroyVirtualPort or program exit. Sending either copies into that ring for a later Receive or,
 * on an executor port, runs the commands before returning.
 */
#include "ports/kbmouse.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "host/byteorder.h"
#include "host/kbsynth.h"

KBMOUSE_HANDLER KBMOUSE;

namespace {

// Plain sources, plain destinations, executor sources, executor destinations.
KbMousePortList g_lists[4];

// Shared by both directions and all threads: the next successful Name call overwrites the text
// returned earlier.
char g_name[256];

KbMousePort* live_port(void* p) {
    return (p && mem_is_tagged(p, KBMOUSE_PORT_TAG)) ? static_cast<KbMousePort*>(p) : nullptr;
}

// Unlinking comes first because the list links lie inside the block being released.
void free_port(KbMousePort* port) {
    port->unlink();
    mem_delete(port, KBMOUSE_PORT_TAG);
}

struct ExitCleanup {
    ~ExitCleanup() { kbmouse_free_ports(); }
};

void ensure_exit_cleanup() { static ExitCleanup cleanup; }

// The index-th port of a direction: plain list first, then executor list.
KbMousePort* port_at(int direction, int index) {
    // With two plain ports, index 3 becomes index 1 of the executor list.
    KbMousePortList& plain = g_lists[direction];
    if (index < plain.count)
        return plain.at(index);
    return g_lists[2 + direction].at(index - plain.count);
}

int32_t signed_word(uint32_t w) { return static_cast<int32_t>(w); }

// Sum without signed overflow: screen coordinates wrap like the 32-bit words they came in.
int add_wrapping(int a, int32_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); }

// Indexed by opcode. An entry must match the number of words its case in kbmouse_execute_commands
// reads, since the bounds check there relies on it.
const int kArgumentWords[8] = {2, 1, 1, 2, 1, 2, 1, 0};

}  // namespace

void kbmouse_free_ports() {
    // free_port unlinks the head, so rereading first moves the loop on until the list is empty.
    for (KbMousePortList& l : g_lists)
        while (KbMousePort* port = l.first)
            free_port(port);
}

bool KBMOUSE_HANDLER::Count(int direction, int* count) {
    if (direction != PORT_SOURCE && direction != PORT_DESTINATION)
        return false;
    if (count)
        *count = g_lists[direction].count + g_lists[2 + direction].count;
    return true;
}

const char* KBMOUSE_HANDLER::Name(int direction, int index) {
    if ((direction != PORT_SOURCE && direction != PORT_DESTINATION) || index < 0)
        return nullptr;
    KbMousePort* port = port_at(direction, index);
    if (!port)
        return nullptr;
    std::snprintf(g_name, sizeof g_name, "%s", port->name.c_str());
    return g_name;
}

void KBMOUSE_HANDLER::EndEnumeration(int) {}

void* KBMOUSE_HANDLER::Open(int direction, const char* name) {
    if ((direction != PORT_SOURCE && direction != PORT_DESTINATION) || !name || !*name)
        return nullptr;
    // With repeated names the first in list order wins, and a plain port hides an executor port of
    // the same name.
    for (KbMousePortList* l : {&g_lists[direction], &g_lists[2 + direction]})
        for (KbMousePort* port = l->first; port; port = port->next)
            if (std::strcmp(port->name.c_str(), name) == 0)
                return port;
    return nullptr;
}

void* KBMOUSE_HANDLER::CreateVirtualPort(int direction, const char* name, PortReceiveCallback, void*, int executor) {
    if (direction != PORT_SOURCE && direction != PORT_DESTINATION)
        return nullptr;
    KbMousePort* port = mem_new<KbMousePort>(KBMOUSE_PORT_TAG);
    if (!port)
        return nullptr;
    port->ring = port->storage;
    port->name.assign_cstr(name);
    // A set callback is what distinguishes an executor port: Send then bypasses the ring and
    // Receive returns 0.
    if (executor)
        port->callback = kbmouse_execute_commands;
    g_lists[(executor ? 2 : 0) + direction].append(port);
    ensure_exit_cleanup();
    return port;
}

void KBMOUSE_HANDLER::DestroyVirtualPort(void* handle) {
    if (KbMousePort* port = live_port(handle))
        free_port(port);
}

void* KBMOUSE_HANDLER::Close(void*) { return nullptr; }

int KBMOUSE_HANDLER::Send(void* handle, const uint8_t* bytes, int length, int64_t) {
    KbMousePort* port = live_port(handle);
    if (!port || length < 0)
        return 0;
    if (port->callback) {
        port->callback(port, port->user_data, bytes, length, 0);
        return 1;
    }
    uint32_t written = port->written.load(std::memory_order_relaxed);
    // The counters run freely and wrap at 32 bits; the unsigned difference stays right. With
    // written at 5 and read at 4294967295, fill is 6.
    uint32_t fill = written - port->read.load(std::memory_order_acquire);
    // A send is stored whole or refused. With 16000 bytes held, 383 more fit, but 384 would fill
    // the ring and make it return 0.
    if (uint64_t(fill) + uint32_t(length) >= port->ring_size)
        return 0;
    uint32_t n = static_cast<uint32_t>(length);
    if (bytes) {
        // The mask needs a power-of-two ring size. At offset 16380, a 10-byte send puts 4 bytes at
        // the end and 6 at the start.
        uint32_t at = written & (port->ring_size - 1);
        uint32_t first = port->ring_size - at < n ? port->ring_size - at : n;
        std::memcpy(port->ring + at, bytes, first);
        std::memcpy(port->ring, bytes + first, n - first);
    }
    // The release store pairs with the acquire load in Receive, so a reader that sees the new
    // count also sees the bytes.
    port->written.store(written + n, std::memory_order_release);
    return 1;
}

int KBMOUSE_HANDLER::Receive(void* handle, uint8_t* buffer, int capacity, int64_t*) {
    KbMousePort* port = live_port(handle);
    if (!port || port->callback || capacity <= 0)
        return 0;
    uint32_t read = port->read.load(std::memory_order_relaxed);
    uint32_t fill = port->written.load(std::memory_order_acquire) - read;
    uint32_t n = fill < uint32_t(capacity) ? fill : uint32_t(capacity);
    if (buffer && n) {
        uint32_t at = read & (port->ring_size - 1);
        uint32_t first = port->ring_size - at < n ? port->ring_size - at : n;
        std::memcpy(buffer, port->ring + at, first);
        std::memcpy(buffer + first, port->ring, n - first);
    }
    // Published only after the copy, because Send may reuse the space as soon as it sees the new
    // count.
    port->read.store(read + n, std::memory_order_release);
    return static_cast<int>(n);
}

int kbmouse_execute_commands(void*, void*, const uint8_t* bytes, int length, int64_t) {
    if (!bytes || length < 4)
        return 0;
    HostKbSynth* synth = host_kbsynth();
    int words = length / 4;
    int at = 0;
    while (at < words) {
        uint32_t op = load_be32(bytes + 4 * at);
        // The opcode test must come first, as it guards the table index. A MOVE_TO with one
        // argument word left needs 3 words but has 2, so only the opcode is skipped and the
        // argument is then tried as an opcode.
        if (op > KBMOUSE_PAUSE || at + 1 + kArgumentWords[op] > words) {
            ++at;
            continue;
        }
        const uint8_t* arg = bytes + 4 * (at + 1);
        at += 1 + kArgumentWords[op];
        int x = 0, y = 0;
        switch (op) {
            case KBMOUSE_MOVE_TO:
                synth->set_cursor_pos(signed_word(load_be32(arg)), signed_word(load_be32(arg + 4)));
                break;
            case KBMOUSE_SET_X:
                // The current position supplies the coordinate that stays. If it can't be read,
                // nothing moves, but the command's words are already consumed.
                if (synth->cursor_pos(&x, &y))
                    synth->set_cursor_pos(signed_word(load_be32(arg)), y);
                break;
            case KBMOUSE_SET_Y:
                if (synth->cursor_pos(&x, &y))
                    synth->set_cursor_pos(x, signed_word(load_be32(arg)));
                break;
            case KBMOUSE_MOVE_BY:
                if (synth->cursor_pos(&x, &y))
                    synth->set_cursor_pos(add_wrapping(x, signed_word(load_be32(arg))),
                                          add_wrapping(y, signed_word(load_be32(arg + 4))));
                break;
            case KBMOUSE_LEFT_BUTTON: synth->left_button(load_be32(arg) != 0); break;
            case KBMOUSE_KEY: synth->key(key_code_to_vk(signed_word(load_be32(arg))), load_be32(arg + 4) != 0); break;
            case KBMOUSE_KEY_PRESS: {
                int vk = key_code_to_vk(signed_word(load_be32(arg)));
                synth->key(vk, true);
                synth->key(vk, false);
                break;
            }
            case KBMOUSE_PAUSE: synth->pause(30); break;
        }
    }
    return 0;
}

int key_code_to_vk(int code) {
    switch (code) {
        case 1: return 16;
        case 2: return 17;
        case 4: return 18;
        case 257: return 8;
        case 258: return 9;
        case 259: return 27;
        case 268: return 45;
        case 269: return 46;
        default: break;
    }
    // Two runs of consecutive codes are shifted as blocks: 263 gives 36, and 284 gives 123.
    if (code >= 260 && code <= 267)
        return 33 + (code - 260);
    if (code >= 273 && code <= 287)
        return 112 + (code - 273);
    return code;
}
