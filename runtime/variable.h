#pragma once
// VARIABLE: a named array of values that belongs to an object. It is a
// script symbol (expressions and scripts read it by name) and a published
// output. Three flavours share the record: a control's built-in parameter
// (PARAM), a variable defined by an expression, and a function with
// arguments.
//
// Values are double-buffered: A is what scripts read and the project saves,
// B the other half. A PARAM's kind and scripts write A; an expression's
// evaluation writes B; the frame output copies the changed half over the
// other. The change bits in the symbol's flags drive re-evaluation.
//
// GUI thread only.

#include <cstdint>

#include "foundation/alloc.h"
#include "foundation/list.h"
#include "foundation/string.h"
#include "runtime/midi_part.h"
#include "runtime/osc_address.h"
#include "script/engine.h"

struct OBJECT;
class TextSink;
class VariableList;

constexpr uint32_t KIND_VARIABLE = make_tag("kvsy");

// VARIABLE::flags; the low byte is the XML "send" attribute.
enum : uint32_t {
    VARF_OUTPUT = 0x01,
    VARF_KBMOUSE_SCALE = 0x02,
    VARF_OSC_SCALE = 0x04,
    VARF_CUSTOM_OSC = 0x08,
    VARF_MIDI_SCALE = 0x10,
    VARF_PARAM = 0x100,
    VARF_USER = 0x200,
    VARF_CHANGED = 0x400,
    VARF_UNBOUNDED = 0x4000,
};

// Change bits kept in the flags of variable and script symbols.
enum : uint32_t {
    CHG_INPUT = 0x10,       // an input changed; becomes CHG_DIRTY after the frame output
    CHG_ASSIGNED = 0x20,    // values were assigned: tell the watchers at the next evaluation
    CHG_FORCE = 0x40,       // the next output sends every value
    CHG_FROM_INPUT = 0x80,  // the values came from an assignment or input
    CHG_REEVAL = 0x100,     // evaluate the expression again
    CHG_DIRTY = 0x800,      // evaluate again
};

class VARIABLE : public element<VariableList, VARIABLE> {
public:
    // Scalars first and the texts and tables after them, so that a pass over
    // many variables touches few cache lines of each.
    OBJECT* object = nullptr;
    uint32_t flags = 0;
    int32_t produced = 0;
    void* storage = nullptr;  // 2 x capacity values: A then B
    // OSC part
    int32_t osc_target = 0;
    int32_t effective_osc = 0;
    int32_t osc_trigger = 1;
    float osc_min = 0.0f, osc_max = 1.0f, osc_reciprocal = 1.0f;
    KbMousePart kbmouse;
    uint32_t stamp_low = 0, stamp_high = 0;
    SYMBOL symbol;
    cstring<68> name;
    cstring<256> expression;
    OSC_ADDRESS osc_address;
    MidiPart midi;
    // Script-value storage: slots [0, live_slots) of each half may hold a
    // string or custom payload; the others are int 0 (releasing a variable
    // then only walks what was ever written).
    int32_t live_slots = 0;
    uint32_t compiled_epoch = 0;  // DeviceRuntime::name_epoch at the last compile

    void NoteWritten(int end) {
        if (end > live_slots)
            live_slots = end > symbol.capacity ? symbol.capacity : end;
    }

    VARIABLE();
    // A copy of name, object, flags and expression with fresh OSC, MIDI and
    // keyboard/mouse parts and no storage.
    VARIABLE(const VARIABLE& other);
    VARIABLE& operator=(const VARIABLE&) = delete;
    ~VARIABLE();

    bool IsParam() const { return (flags & VARF_PARAM) != 0; }
    int32_t Size() const { return symbol.count; }
    int32_t Capacity() const { return symbol.capacity; }
    bool ValueStorage() const { return symbol.storage == SYMS_VALUES; }
    float* FloatsA() const { return static_cast<float*>(storage); }
    float* FloatsB() const { return storage ? static_cast<float*>(storage) + Capacity() : nullptr; }
    ScriptValue* ValuesA() const { return static_cast<ScriptValue*>(storage); }
    ScriptValue* ValuesB() const { return storage ? static_cast<ScriptValue*>(storage) + Capacity() : nullptr; }

    int SetExpression(const char* text);
    void Evaluate();
    void SetChanged(int state, uint32_t low, uint32_t high);
    // The frame output's copy of a changed variable's new values over the
    // other half (a PARAM's from A to B, any other's from B to A, its size
    // becoming what the expression produced); sends nothing.
    void Publish();
    int SetSize(int count);
    int SetCapacity(int count, int mark);
    static void OnSymbolWrite(SYMBOL* symbol, int first, int count);
    // The input side (OSC and MIDI): start -1 writes the whole array.
    bool SetValues(int start, const ScriptValue* values, int count, int no_scale);
    void ResetOscAddress();
    void FlagWatchers();
    void WriteXml(string& out, uint32_t mask) const;
    // The same into a sink that writers of many items share.
    void WriteXml(TextSink& out, uint32_t mask) const;
    // Releases the values and gives the storage back to the budget.
    void ReleaseStorage();
};

class VariableList : public list<VariableList, VARIABLE> {};

// The storage of n values of a kind, both halves, from the budget; zeroed
// (script values as int 0). Null when refused.
void* variable_alloc_values(int count, int storage_kind);
// Releases the payloads of the first `live` slots of both halves and gives
// the storage back (blocks of the XML reader's size are kept for reuse).
void variable_free_values(void* block, int capacity, int live, int storage_kind);
