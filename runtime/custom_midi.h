#pragma once
// CUSTOMMIDI: a MIDI message generator of an object: a status byte and four
// expressions (data1, data2, channel, trigger) evaluated every frame.
//
// GUI thread only.

#include <cstdint>

#include "foundation/list.h"
#include "foundation/string.h"
#include "script/engine.h"

struct OBJECT;
class CUSTOMMIDI_LIST;

enum : int { CMIDI_DATA1 = 0, CMIDI_DATA2 = 1, CMIDI_CHANNEL = 2, CMIDI_TRIGGER = 3, CMIDI_EXPRESSIONS = 4 };

class CUSTOMMIDI : public bs_cstring<32, CUSTOMMIDI_LIST, CUSTOMMIDI> {
public:
    int32_t target = -1;
    int32_t effective = -1;
    int32_t modes[CMIDI_EXPRESSIONS] = {1, 1, 1, 1};
    OBJECT* object = nullptr;
    int32_t flag = 1;
    int32_t message = 0x90;
    int32_t scale_low = 0, scale_high = 16383;
    cstring<256> texts[CMIDI_EXPRESSIONS];
    ScriptCode codes[CMIDI_EXPRESSIONS];
    // output state of the frame cycle
    uint16_t last_data1[256] = {};
    uint8_t last_data2[256] = {};
    uint8_t last_channel = 0;
    uint8_t last_trigger[256] = {};
    int32_t last_counts[3] = {};
    uint8_t buffer[258] = {};
    uint32_t compiled_epoch[CMIDI_EXPRESSIONS] = {};  // DeviceRuntime::name_epoch at each last compile

    CUSTOMMIDI() = default;
    // A copy of name, object, flag, target, message and the four texts; no
    // code and zero output state.
    CUSTOMMIDI(const CUSTOMMIDI& other);
    CUSTOMMIDI& operator=(const CUSTOMMIDI&) = delete;
    // Taken off its object's list (the hook told), codes cleared.
    virtual ~CUSTOMMIDI();

    const char* Name() const { return c_str(); }
    // Sets and compiles one expression in the object's scope; true when it
    // compiled or is empty.
    bool SetExpression(int which, const char* text);
    void WriteXml(string& out, uint32_t mask) const;
    // One frame of output: sends what triggered (frame cycle).
    void Output();
};

class CUSTOMMIDI_LIST : public bs_stringlist<CUSTOMMIDI_LIST, CUSTOMMIDI> {};
