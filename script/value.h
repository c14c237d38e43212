#pragma once
// ScriptValue: the tagged cell every script datum lives in.
//
// Three words: a type, the custom type that owns a custom payload, and a data
// word. The data word is pointer-sized so that strings (an owned dstring) and
// custom payloads fit; ints keep their 32-bit value (sign-extended) and floats
// their IEEE single bits (zero-extended).

#include <bit>
#include <climits>
#include <cstdint>

#include "foundation/string.h"

class Parser_DataCustomType;

enum ScriptValueType : int32_t {
    SV_NONE = 0,
    SV_INT = 1,
    SV_FLOAT = 2,
    SV_STRING = 3,
    SV_FIRST_CUSTOM = 4,
};

// Operation codes of ScriptValue::BinaryOp.
enum ScriptBinaryCode : int {
    SOP_ADD = 0,
    SOP_SUB = 1,
    SOP_MUL = 2,
    SOP_DIV = 3,
    SOP_POW = 4,
    SOP_MOD = 5,
    SOP_EQ = 6,
    SOP_NE = 7,
    SOP_GE = 8,
    SOP_GT = 9,
    SOP_LE = 10,
    SOP_LT = 11,
    SOP_LAND = 12,
    SOP_LOR = 13,
    SOP_SHL = 14,
    SOP_SHR = 15,
    SOP_BOR = 16,
    SOP_XOR = 17,
    SOP_BAND = 18,
    SOP_MIN = 19,
    SOP_MAX = 20,
    SOP_NORM = 21,
    SOP_ANGLE = 22,
    SOP_BINARY_COUNT = 23,
};

// Operation codes of ScriptValue::UnaryOp.
enum ScriptUnaryCode : int {
    UOP_NEG = 0,
    UOP_NOT = 1,
    UOP_COS = 2,
    UOP_SIN = 3,
    UOP_TAN = 4,
    UOP_ACOS = 5,
    UOP_ASIN = 6,
    UOP_ATAN = 7,
    UOP_SQRT = 8,
    UOP_EXP = 9,
    UOP_LOG = 10,
    UOP_LOG10 = 11,
    UOP_CEIL = 12,
    UOP_FLOOR = 13,
    UOP_ROUND = 14,
    UOP_SIGN = 15,
    UOP_ABS = 16,
    UOP_UNARY_COUNT = 17,
};

// The longest text a script value holds, in bytes: what would grow past it
// is cut (at a character boundary), so one value never takes more than this.
inline constexpr int32_t kScriptTextMax = 65536;

// The text work of the run in progress. Every text a value is given (set,
// copied or appended) is charged its length plus a fixed cost for the copy;
// when the run's allowance is spent, its step budget is ended at once, so the
// run stops as at the end of its budget. Steps bound the number of
// instructions, this bounds the bytes they move. Idle outside runs (null
// budget); one per thread, as runs are.
struct ScriptTextMeter {
    int64_t left = 0;
    int32_t* budget = nullptr;
    bool spent = false;
};
extern constinit thread_local ScriptTextMeter script_text_meter;
inline constexpr int64_t kScriptTextWork = int64_t(32) << 20;  // bytes per run
inline constexpr int64_t kScriptTextCopyCost = 32;             // charged per text written
// The step budget of a run whose text work is spent: far enough below 0 that
// the steps a block gives back cannot lift it again.
inline constexpr int32_t kScriptBudgetSpent = INT32_MIN / 2;
void script_charge_text(int64_t bytes);

// Float bits <-> float without aliasing tricks (in line: every float the
// machine touches goes through them).
inline float script_bits_to_float(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t script_float_to_bits(float f) { return std::bit_cast<uint32_t>(f); }
// Truncation toward zero that is defined for every float: NaN and values
// outside the int range give INT32_MIN.
int32_t script_float_to_int(float f);

class ScriptValue {
public:
    int32_t type = SV_NONE;
    Parser_DataCustomType* custom = nullptr;
    uintptr_t data = 0;

    ScriptValue() = default;
    ScriptValue(const ScriptValue&) = delete;
    ScriptValue& operator=(const ScriptValue&) = delete;
    ~ScriptValue() { Release(); }

    // Drops the payload (string or custom); data becomes 0, type stays.
    void Release() {
        if (custom || (type == SV_STRING && data))
            ReleaseSlow();
        data = 0;
    }
    // Release, then type 0.
    void Clear() {
        Release();
        type = SV_NONE;
    }

    void SetInt(int32_t v) {
        if (type != SV_INT) {
            Release();
            type = SV_INT;
        }
        data = uintptr_t(intptr_t(v));
    }
    void SetFloat(float f) {
        if (type != SV_FLOAT) {
            Release();
            type = SV_FLOAT;
        }
        data = script_float_to_bits(f);
    }
    void SetString(const string& s);
    void SetText(const char* text);
    void SetCustom(uintptr_t payload, Parser_DataCustomType* type);
    // A copy of the source's value. In line for a number over a slot that
    // holds no payload (the words alone), the commonest copy of a run.
    [[gnu::always_inline]] void Assign(const ScriptValue& source) {
        if (!source.custom && source.type != SV_STRING && !custom && type != SV_STRING) {
            type = source.type;
            data = source.data;
            return;
        }
        AssignSlow(source);
    }
    // Takes the three words of the source; the source becomes empty without
    // anything being released. In line wherever it is used: a call's result
    // is moved down by it, once per call.
    [[gnu::always_inline]] void MoveFrom(ScriptValue& source) {
        // Numbers over a slot that holds no payload: the words alone.
        if (!custom && type != SV_STRING && !source.custom && source.type != SV_STRING) {
            type = source.type;
            data = source.data;
            source.type = SV_NONE;
            source.data = 0;
            return;
        }
        MoveFromSlow(source);
    }

    int32_t AsInt() const;
    // In line: every number operation on a float reads its operands so.
    float AsFloat() const {
        switch (type) {
            case SV_FLOAT: return Float();
            case SV_INT:
            case SV_NONE: return float(int32_t(intptr_t(data)));
            default: return 0.0f;  // strings and custom values read as 0
        }
    }
    // Both strings: text order; otherwise the order of the data words.
    int Compare(const ScriptValue& other) const;
    // Numbers only: this = a*this + b*other, as a float.
    void MixWith(float a, const ScriptValue& other, float b);
    void BinaryOp(int op, const ScriptValue& other, bool swapped);
    void UnaryOp(int op);

    // --- conveniences for handlers and tests ---
    bool IsNumber() const { return type == SV_INT || type == SV_FLOAT; }
    int32_t Int() const { return int32_t(intptr_t(data)); }
    float Float() const { return script_bits_to_float(uint32_t(data)); }
    // The text of a string value ("" for an empty slot or another type).
    const char* Text() const;
    dstring* Str() const { return type == SV_STRING ? reinterpret_cast<dstring*>(data) : nullptr; }

private:
    void ReleaseSlow();
    void AssignSlow(const ScriptValue& source);
    void MoveFromSlow(ScriptValue& source);
    // A dstring to write text into: the present one, or a fresh one.
    dstring* WritableString();
};

static_assert(sizeof(ScriptValue) == 3 * sizeof(intptr_t),
              "compiled constants are stored as values inside the code words");
