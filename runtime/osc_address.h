#pragma once
// The custom OSC addresses of variables and scripts, kept by the runtime in
// one list so that input can be matched against them.

#include <cstdint>

#include "foundation/list.h"
#include "foundation/string.h"
#include "runtime/record_text.h"

class OSC_ADDRESS_LIST;

enum : int32_t { OSC_ADDRESS_VARIABLE = 0, OSC_ADDRESS_SCRIPT = 1 };

class OSC_ADDRESS : public element<OSC_ADDRESS_LIST, OSC_ADDRESS> {
public:
    RecordText<256> text;  // held at its length (most addresses are short paths)
    int32_t kind = OSC_ADDRESS_VARIABLE;
    void* item = nullptr;  // the variable or script

    OSC_ADDRESS() = default;
    OSC_ADDRESS(const OSC_ADDRESS& other) : element(other), kind(other.kind) { text.assign(other.text); }
    ~OSC_ADDRESS() { unlink(); }
    bool Listed() const { return owner != nullptr; }
};

// The address as it held its text in place: what a record with an address
// is charged for it (RecordCharge).
struct OscAddressInPlace : element<OSC_ADDRESS_LIST, OSC_ADDRESS> {
    cstring<256> text;
    int32_t kind;
    void* item;
};

class OSC_ADDRESS_LIST : public list<OSC_ADDRESS_LIST, OSC_ADDRESS> {
public:
    ~OSC_ADDRESS_LIST() { list_unlink_all(*this); }
    // Takes the address out (when listed) and puts it at the end.
    void Enter(OSC_ADDRESS* address) {
        address->unlink();
        append(address);
    }
};

// Only the characters 0x21..0x7F stay, and the result starts with "/"
// (an empty or blank text gives "/"). Returns the length the whole address
// takes: more than `out` holds when its room cut it.
int32_t osc_normalise_address(string& out, const char* text);
