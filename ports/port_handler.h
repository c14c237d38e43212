// The one interface behind all MIDI and keyboard/mouse traffic.
//
// Kind 0 is MIDI, any other kind keyboard/mouse (port_handler). Direction 0 is
// a source (data comes out of it), 1 a destination (data goes into it). Port
// records are opaque to callers; every operation accepts null and a record
// that is not a live port of its handler, and then returns its failure value.
//
// Enumerate a direction as Count, Name for 0 .. count - 1, EndEnumeration.
#pragma once

#include <cstdint>

// A destination virtual port's owner routine: called on the sending thread
// with the record that sent (the port's own record when its creator sends,
// the opener's record when an opener sends), the user data given at creation,
// the bytes, their length and the time given to Send (microseconds). Its result
// is ignored.
typedef int (*PortReceiveCallback)(void* sender, void* user, const uint8_t* bytes, int length, int64_t time);

class PORT_HANDLER {
public:
    // True and the number of ports in *count; false for a direction other than 0 and 1.
    virtual bool Count(int direction, int* count) = 0;
    // The index-th port's name, or null; valid until the next Name call of the direction.
    virtual const char* Name(int direction, int index) = 0;
    virtual void EndEnumeration(int direction) = 0;
    virtual void* Open(int direction, const char* name) = 0;
    virtual void* CreateVirtualPort(int direction, const char* name, PortReceiveCallback callback, void* user,
                                    int executor) = 0;
    virtual void DestroyVirtualPort(void* port) = 0;
    // Always returns null.
    virtual void* Close(void* port) = 0;
    // 1 when delivered or queued, 0 otherwise.
    virtual int Send(void* port, const uint8_t* bytes, int length, int64_t time) = 0;
    // Bytes placed in the buffer, 0 when there is nothing; *time may be null.
    virtual int Receive(void* port, uint8_t* buffer, int capacity, int64_t* time) = 0;

protected:
    ~PORT_HANDLER() = default;
};

enum : int {
    PORT_KIND_MIDI = 0,
    PORT_KIND_KBMOUSE = 1,
    PORT_SOURCE = 0,
    PORT_DESTINATION = 1,
};

// MIDI for kind 0, KBMOUSE for any other kind.
PORT_HANDLER* port_handler(int kind);
