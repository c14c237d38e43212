#pragma once
// The MIDI settings a variable publishes with and a script listens to, and
// the keyboard/mouse settings of a variable, as the project stores them.

#include <cstdint>

#include "foundation/string.h"

class XML_ATTRIBUTE_LIST;

// A table of 256 16-bit values, zero at first, that holds its first `Head`
// entries in place and the others in a block made when one of them is first
// reached for writing: a mapping of one message, or a variable of a few
// values, never makes it. Reads through a const table make nothing (an entry
// never written reads 0). Entries do not move once made.
template <int Head>
class MidiTable {
public:
    static constexpr int kSize = 256;

    MidiTable() = default;
    MidiTable(const MidiTable&) = delete;
    MidiTable& operator=(const MidiTable&) = delete;
    ~MidiTable() { delete[] rest_; }

    uint16_t operator[](int i) const { return i < Head ? head_[i] : rest_ ? rest_[i - Head] : 0; }
    uint16_t& operator[](int i) {
        if (i < Head)
            return head_[i];
        if (!rest_)
            rest_ = new uint16_t[kSize - Head]();
        return rest_[i - Head];
    }
    // Whether the entries past the head have their block.
    bool Spilled() const { return rest_ != nullptr; }

private:
    uint16_t head_[Head] = {};
    uint16_t* rest_ = nullptr;
};

struct MidiPart {
    MidiPart() = default;
    MidiPart(const MidiPart&) = delete;
    MidiPart& operator=(const MidiPart&) = delete;

    // What every frame's listener check reads comes first, together: the
    // effective target, the message, the listeners and what they were
    // built from (a check that finds them current reads nothing else).
    int32_t target = -1;
    int32_t effective = -1;
    int32_t kind = 0;  // 0 variable, 1 script
    uint16_t status_first = 0x90, status_last = 0x90;
    void* listeners = nullptr;
    // The first and last status and data1 the listeners were built from.
    uint16_t built_from[4] = {};
    MidiTable<4> data;  // first and last data1, then the extra bytes
    void* owner = nullptr;
    int32_t scale_low = 0, scale_high = 16383;
    uint8_t sent_once = 0;
    uint8_t trigger = 1;
    int32_t extra = 0;
    MidiTable<4> last_sent;

    // Reads "midi_message" (statuses, data1 range, extra bytes); true when present.
    bool ReadMessage(XML_ATTRIBUTE_LIST& attributes);
    // The same from the attribute's text (null: absent).
    bool ReadMessage(const string* text);
    // "0x%X,0x%X,%d,%d" and ",%d" per extra byte.
    void WriteMessage(string& out) const;
};

struct KbMousePart {
    int32_t target = -1;
    int32_t effective = -1;
    uint8_t trigger = 1;
    uint16_t message[3] = {0, 0, 0};
    uint16_t scale[4] = {0, 1, 0, 1};
};

// The MIDI part as it held both tables in place: what a record with a MIDI
// part is charged for it (RecordCharge).
struct MidiPartInPlace {
    int32_t target, effective, kind;
    void* owner;
    int32_t scale_low, scale_high;
    uint16_t status_first, status_last;
    uint8_t sent_once, trigger;
    int32_t extra;
    void* listeners;
    uint16_t data[256], last_sent[256];
};
