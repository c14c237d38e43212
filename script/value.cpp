/*
 * Implements the tagged script value: who owns its payload, how it is copied, moved and converted,
 * and the operators that work on it. The operators pick a rule from the type tags of their
 * operands and write the result back into the value they are called on. A change of type goes
 * through Release, which deletes an owned string or calls the custom type. Texts are cut to
 * kScriptTextMax as they are written and charged to a per-thread meter, which ends the step budget
 * of a run that moves too many bytes.
 */
#include "script/value.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "script/custom.h"

namespace {

constexpr float kPi = 3.14159274f;  // pi rounded to single precision

// An empty slot is not a number here, although AsInt and AsFloat read its data word, so arithmetic
// with one changes nothing.
bool is_number(int32_t t) { return t == SV_INT || t == SV_FLOAT; }

// Text of a string value ("" for an empty slot).
const char* text_of(const ScriptValue& v) {
    const dstring* s = v.Str();
    return s ? s->c_str() : "";
}

// Byte-wise text order (bytes unsigned), -1 / 0 / 1.
int text_compare(const ScriptValue& a, const ScriptValue& b) {
    int r = std::strcmp(text_of(a), text_of(b));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Angle of the point (x, y) in radians, from -pi to pi. The vertical axis is handled first to
// avoid dividing by 0; the origin gives pi/2.
float angle_of_double(float x, float y) {
    if (x == 0.0f)
        return y >= 0.0f ? kPi / 2.0f : -kPi / 2.0f;
    double a = std::atan(double(y) / double(x));
    // atan only covers the right half plane, so points on the left are turned by half a circle
    // toward the side of y: (-1, 1) gives -0.785 + 3.142 = 2.356, and (-1, -1) gives -2.356.
    if (x < 0.0f)
        a += y >= 0.0f ? double(kPi) : -double(kPi);
    return float(a);
}

bool compare_ints(int op, int32_t l, int32_t r) {
    switch (op) {
        case SOP_EQ: return l == r;
        case SOP_NE: return l != r;
        case SOP_GE: return l >= r;
        case SOP_GT: return l > r;
        case SOP_LE: return l <= r;
        default: return l < r;
    }
}

bool compare_floats(int op, float l, float r) {
    switch (op) {
        case SOP_EQ: return l == r;
        // With a NaN operand this is true, while the other comparisons are false.
        case SOP_NE: return !(l == r);
        case SOP_GE: return l >= r;
        case SOP_GT: return l > r;
        case SOP_LE: return l <= r;
        default: return l < r;
    }
}

int32_t int_bitop(int op, int32_t l, int32_t r) {
    // The left shift is done unsigned so that bits may run into the sign. The count is taken
    // modulo 32, as a larger one is undefined in C++: 1 << 33 gives 2. The right shift works on
    // the signed value and keeps the sign: -8 >> 1 is -4.
    uint32_t a = uint32_t(l), b = uint32_t(r);
    switch (op) {
        case SOP_SHL: return int32_t(a << (b & 31));
        case SOP_SHR: return l >> (b & 31);
        case SOP_BOR: return int32_t(a | b);
        case SOP_XOR: return int32_t(a ^ b);
        default: return int32_t(a & b);
    }
}

// How many of the n bytes of a text fit after `have` bytes within the text
// cap. Every byte of the program's text is one character (Windows-1252):
// the room's bytes are kept, whatever they hold.
int32_t text_fit(int32_t have, int32_t n) {
    // With 65530 bytes present there is room for 6, so a text of 10 bytes is cut to 6.
    const int32_t room = kScriptTextMax - have;
    if (room <= 0)
        return 0;
    return n <= room ? n : room;
}

int32_t text_length(const ScriptValue& v) {
    const dstring* s = v.Str();
    return s ? s->length : 0;
}

}  // namespace

constinit thread_local ScriptTextMeter script_text_meter;

void script_charge_text(int64_t bytes) {
    ScriptTextMeter& m = script_text_meter;
    // No budget means that no run is being measured, and nothing is counted.
    if (!m.budget)
        return;
    // The fixed cost makes even empty texts use up the allowance, so a loop that writes them also
    // comes to an end.
    m.left -= bytes + kScriptTextCopyCost;
    // Reaching exactly 0 is still allowed. The spent flag lets the budget be overwritten only
    // once.
    if (m.left < 0 && !m.spent) {
        m.spent = true;
        *m.budget = kScriptBudgetSpent;
    }
}

int32_t script_float_to_int(float f) {
    // 2147483648.0f is the first float above the int range.
    if (!(f > -2147483904.0f && f < 2147483648.0f))
        return INT32_MIN;
    return int32_t(f);
}

// --- ownership -------------------------------------------------------------

void ScriptValue::ReleaseSlow() {
    if (custom) {
        // The pointer is kept aside because Release gets the whole value and may change its
        // fields. The payload is still in data during that call, and the words are reset after it.
        Parser_DataCustomType* t = custom;
        t->Release(*this);
        custom = nullptr;
    } else if (type == SV_STRING && data) {
        delete reinterpret_cast<dstring*>(data);
    }
    data = 0;
}

// An owned string comes back with its text intact, which the appending in BinaryOp relies on.
// Otherwise the old payload is released and a new string made. If memory runs out the answer is
// null and the value stays a string without data, which reads as "", so callers must test the
// result.
dstring* ScriptValue::WritableString() {
    if (type == SV_STRING && data && !custom)
        return reinterpret_cast<dstring*>(data);
    Release();
    type = SV_STRING;
    dstring* s = new (std::nothrow) dstring();
    data = reinterpret_cast<uintptr_t>(s);
    return s;
}

void ScriptValue::SetString(const string& s) {
    const int32_t n = text_fit(0, s.length);
    dstring* d = WritableString();
    if (!d)
        return;
    // The source may be this value's own string; then there is nothing to copy and only the length
    // is cut.
    if (d == &s)
        d->set_length(n);
    else
        d->assign_cstr_n(s.c_str(), n);
    script_charge_text(n);
}

void ScriptValue::SetText(const char* text) {
    if (!text)
        text = "";
    // Measured and cut before the write, so the charge is for the bytes kept, not for the length
    // offered.
    const int32_t n = text_fit(0, int32_t(std::strlen(text)));
    if (dstring* d = WritableString()) {
        d->assign_cstr_n(text, n);
        script_charge_text(n);
    }
}

// Takes the payload word as it is and calls nothing on the new type; from here on a release goes
// to t. With a null t the slot has type SV_NONE but still carries the payload word.
void ScriptValue::SetCustom(uintptr_t payload, Parser_DataCustomType* t) {
    Release();
    type = t ? t->id : SV_NONE;
    custom = t;
    data = payload;
}

void ScriptValue::AssignSlow(const ScriptValue& source) {
    if (&source == this)
        return;
    if (source.custom) {
        // The old content of this slot is not released here; the custom type's Assign receives the
        // slot as it stands.
        source.custom->Assign(*this, source);
        return;
    }
    if (source.type == SV_STRING) {
        const char* text = text_of(source);
        const int32_t n = text_fit(0, text_length(source));
        // A string already owned by this slot is written over, which spares a delete and a new.
        if (dstring* d = WritableString()) {
            d->assign_cstr_n(text, n);
            script_charge_text(n);
        }
        return;
    }
    // What remains is a number or an empty source going over a slot that holds a payload; the
    // payload must go before the words are replaced.
    Release();
    type = source.type;
    data = source.data;
}

void ScriptValue::MoveFromSlow(ScriptValue& source) {
    // Without this test, Release would destroy the very value that is to be moved.
    if (&source == this)
        return;
    Release();
    type = source.type;
    custom = source.custom;
    data = source.data;
    // Ownership has passed on. Emptying the source keeps its destructor from freeing the payload a
    // second time. No text is copied, so nothing is charged.
    source.type = SV_NONE;
    source.custom = nullptr;
    source.data = 0;
}

const char* ScriptValue::Text() const { return text_of(*this); }

// --- conversions -----------------------------------------------------------

int32_t ScriptValue::AsInt() const {
    switch (type) {
        case SV_FLOAT: return script_float_to_int(Float());
        case SV_INT:
        case SV_NONE: return int32_t(intptr_t(data));
        default: return 0;  // strings and custom values read as 0
    }
}

int ScriptValue::Compare(const ScriptValue& other) const {
    if (type == SV_STRING && other.type == SV_STRING)
        return text_compare(*this, other);
    if (type <= SV_STRING && other.type <= SV_STRING && type != SV_STRING && other.type != SV_STRING) {
        // Both words are cut to 32 bits, because ints are stored sign-extended and floats
        // zero-extended. Floats take part with their bit patterns, not their values: int 1 comes
        // before 1.0f, whose bits read as 1065353216.
        int32_t a = int32_t(uint32_t(data)), b = int32_t(uint32_t(other.data));
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    intptr_t a = intptr_t(data), b = intptr_t(other.data);
    return a < b ? -1 : (a > b ? 1 : 0);
}

void ScriptValue::MixWith(float a, const ScriptValue& other, float b) {
    if (!is_number(type) || !is_number(other.type))
        return;
    // Both operands are read before the result is stored, so other may be this same value. With a
    // = 0.25, b = 0.75 and the values 8 and 4, the result is 2 + 3 = 5.0.
    SetFloat(a * AsFloat() + b * other.AsFloat());
}

// --- arithmetic ------------------------------------------------------------

void ScriptValue::BinaryOp(int op, const ScriptValue& other, bool swapped) {
    // References, not copies: one of them is this value, so both must be read before a Set call
    // overwrites it.
    const ScriptValue& L = swapped ? other : *this;
    const ScriptValue& R = swapped ? *this : other;
    // Two ints stay ints where an operator has an int rule; an int with a float is computed in
    // floats.
    bool nums = is_number(type) && is_number(other.type);
    bool ints = type == SV_INT && other.type == SV_INT;

    switch (op) {
        case SOP_ADD:
            if (ints) {
                // Added as unsigned so that overflow wraps: 2147483647 + 1 gives -2147483648.
                // SOP_SUB and SOP_MUL do the same.
                SetInt(int32_t(uint32_t(L.Int()) + uint32_t(R.Int())));
            } else if (nums) {
                SetFloat(L.AsFloat() + R.AsFloat());
            } else if (type == SV_STRING) {
                if (other.type == SV_INT || other.type == SV_FLOAT) {
                    // Large enough for any float: the greatest prints 39 digits, a point and 6
                    // decimals. 'x' + 1.5 gives "x1.500000".
                    cstring<64> num;
                    if (other.type == SV_INT)
                        num.format("%d", other.Int());
                    else
                        num.format("%f", double(other.Float()));
                    if (dstring* d = WritableString()) {
                        const int32_t n = text_fit(d->length, num.length);
                        d->append_n(num.c_str(), n);
                        script_charge_text(n);
                    }
                } else if (other.type == SV_STRING) {
                    const char* o = text_of(other);
                    const int32_t olen = text_length(other);
                    if (dstring* d = WritableString()) {
                        if (swapped) {
                            // The other text comes first; this one is cut.
                            const int32_t first = text_fit(0, olen);
                            // Cut before the insert, so the text does not pass the cap in between.
                            // With 65000 bytes in other and 1000 here, 536 of these are kept.
                            d->set_length(text_fit(first, d->length));
                            d->insert(0, o, first);
                            // The insert shifts the present text as well, so the whole length is
                            // charged; the append below pays only for what it adds.
                            script_charge_text(d->length);
                        } else {
                            const int32_t n = text_fit(d->length, olen);
                            d->append_n(o, n);
                            script_charge_text(n);
                        }
                    }
                }
            }
            return;
        case SOP_SUB:
            if (ints)
                SetInt(int32_t(uint32_t(L.Int()) - uint32_t(R.Int())));
            else if (nums)
                SetFloat(L.AsFloat() - R.AsFloat());
            return;
        case SOP_MUL:
            if (ints)
                SetInt(int32_t(uint32_t(L.Int()) * uint32_t(R.Int())));
            else if (nums)
                SetFloat(L.AsFloat() * R.AsFloat());
            return;
        case SOP_DIV:
            // Two ints also give a float: 7 / 2 is 3.5.
            if (nums)
                SetFloat(L.AsFloat() / R.AsFloat());
            return;
        case SOP_POW:
            if (nums)
                SetFloat(float(std::pow(double(L.AsFloat()), double(R.AsFloat()))));
            return;
        case SOP_MOD:
            if (ints) {
                int32_t l = L.Int(), r = R.Int();
                // INT_MIN % -1 overflows in C++; its remainder is 0.
                SetInt(r == 0 || r == -1 ? 0 : l % r);
            } else if (nums) {
                float l = L.AsFloat(), r = R.AsFloat();
                if (r == 0.0f) {
                    // When swapped, this value is itself the zero divisor; it is left alone and
                    // still reads as 0.
                    if (!swapped)
                        SetFloat(0.0f);
                } else {
                    // Truncation gives the remainder the sign of the left operand: -7.5 % 2 is
                    // -7.5 + 3 * 2 = -1.5.
                    SetFloat(l - std::trunc(l / r) * r);
                }
            }
            return;
        case SOP_EQ:
        case SOP_NE: {
            bool eq;
            if (ints)
                eq = L.Int() == R.Int();
            else if (nums)
                eq = L.AsFloat() == R.AsFloat();
            else if (type == SV_STRING && other.type == SV_STRING)
                eq = text_compare(L, R) == 0;
            else if (type == SV_STRING || other.type == SV_STRING)
                eq = false;  // a text never equals a value of another type
            else
                eq = L.data == R.data;
            // SOP_NE is the negation of the same answer, so a text is unequal to any value of
            // another type.
            SetInt(op == SOP_EQ ? eq : !eq);
            return;
        }
        case SOP_GE:
        case SOP_GT:
        case SOP_LE:
        case SOP_LT: {
            bool res;
            if (ints) {
                res = compare_ints(op, L.Int(), R.Int());
            } else if (nums) {
                res = compare_floats(op, L.AsFloat(), R.AsFloat());
            } else if (type == SV_STRING && other.type == SV_STRING) {
                res = compare_ints(op, text_compare(L, R), 0);
            } else {
                // Mixed types have no order: all four comparisons give 0.
                res = false;
            }
            SetInt(res);
            return;
        }
        case SOP_LAND: {
            // Truth is read from the raw data word, whatever the type. It is worked out before
            // SetInt, which replaces one of the operands and frees its payload.
            bool r = L.data != 0 && R.data != 0;
            SetInt(r);
            return;
        }
        case SOP_LOR: {
            bool r = L.data != 0 || R.data != 0;
            SetInt(r);
            return;
        }
        case SOP_SHL:
        case SOP_SHR:
        case SOP_BOR:
        case SOP_XOR:
        case SOP_BAND:
            // Floats are truncated first, and the result is an int: 6.9 | 1 gives 7.
            if (nums)
                SetInt(int_bitop(op, L.AsInt(), R.AsInt()));
            return;
        // The winner keeps its own type: the minimum of 3 and 2.5 is the float 2.5, the maximum
        // stays the int 3. On a tie, or with a NaN, this value is kept.
        case SOP_MIN:
        case SOP_MAX:
            if (ints) {
                int32_t a = Int(), b = other.Int();
                SetInt(op == SOP_MIN ? (b < a ? b : a) : (b > a ? b : a));
            } else if (nums) {
                float a = AsFloat(), b = other.AsFloat();
                if (op == SOP_MIN ? b < a : b > a)
                    Assign(other);
            } else if (type == SV_STRING && other.type == SV_STRING) {
                int c = text_compare(other, *this);
                if (op == SOP_MIN ? c < 0 : c > 0)
                    Assign(other);
            }
            return;
        case SOP_NORM:
            if (nums) {
                // Squared in double, where the square of any float fits; in single precision 1e30
                // squared would be infinite.
                double l = L.AsFloat(), r = R.AsFloat();
                SetFloat(float(std::sqrt(l * l + r * r)));
            }
            return;
        case SOP_ANGLE:
            // The left operand is the x coordinate and the right one the y.
            if (nums)
                SetFloat(angle_of_double(L.AsFloat(), R.AsFloat()));
            return;
        default: return;
    }
}

void ScriptValue::UnaryOp(int op) {
    switch (op) {
        case UOP_NEG:
            // The type is already right, so only the word is written, sign-extended again.
            // Negating -2147483648 wraps back to itself.
            if (type == SV_INT)
                data = uintptr_t(intptr_t(int32_t(0u - uint32_t(Int()))));
            else if (type == SV_FLOAT)
                data = uint32_t(data) ^ 0x80000000u;
            return;
        case UOP_NOT:
            if (type == SV_INT)
                SetInt(Int() == 0);
            else if (type == SV_FLOAT)
                SetFloat(Float() == 0.0f ? 1.0f : 0.0f);
            else
                SetInt(data == 0);
            return;
        default: break;
    }
    // Relies on the codes from UOP_COS to UOP_LOG10 being consecutive. The result is a float even
    // for an int, and an argument outside the function's domain, such as the root of -1, gives
    // NaN.
    if (op >= UOP_COS && op <= UOP_LOG10) {
        if (!is_number(type))
            return;
        double x = AsFloat();
        double r;
        switch (op) {
            case UOP_COS: r = std::cos(x); break;
            case UOP_SIN: r = std::sin(x); break;
            case UOP_TAN: r = std::tan(x); break;
            case UOP_ACOS: r = std::acos(x); break;
            case UOP_ASIN: r = std::asin(x); break;
            case UOP_ATAN: r = std::atan(x); break;
            case UOP_SQRT: r = std::sqrt(x); break;
            case UOP_EXP: r = std::exp(x); break;
            case UOP_LOG: r = std::log(x); break;
            default: r = std::log10(x); break;
        }
        SetFloat(float(r));
        return;
    }
    switch (op) {
        case UOP_CEIL:
            if (type == SV_FLOAT) {
                float x = Float();
                // Whole values, infinities and NaN stay floats as they are. What passes has a
                // fraction and is therefore far inside the int range, so t + 1 cannot overflow.
                if (std::isnan(x) || x == std::trunc(x))
                    return;
                int32_t t = script_float_to_int(x);
                // Truncation already rounds a negative value up: 2.1 becomes 3, -2.7 becomes -2.
                SetInt(x > 0.0f ? t + 1 : t);
            }
            return;
        case UOP_FLOOR:
            if (type == SV_FLOAT) {
                float x = Float();
                if (std::isnan(x))
                    return;
                // From 0 up, truncation is the floor, and the result is an int even for a whole
                // value; a negative whole value stays a float. -2.1 truncates to -2 and becomes
                // -3.
                if (x >= 0.0f) {
                    SetInt(script_float_to_int(x));
                } else if (x != std::trunc(x)) {
                    int32_t t = script_float_to_int(x);
                    SetInt(t == INT32_MIN ? t : t - 1);
                }
            }
            return;
        case UOP_ROUND:
            if (type == SV_FLOAT) {
                float x = Float();
                if (std::isnan(x))
                    return;
                // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Results outside the int
                // range become INT32_MIN.
                SetInt(script_float_to_int(x >= 0.0f ? x + 0.5f : x - 0.5f));
            }
            return;
        // Zero counts as positive, and a value that is not a number is replaced by the int 1.
        case UOP_SIGN:
            if (type == SV_INT)
                SetInt(Int() < 0 ? -1 : 1);
            else if (type == SV_FLOAT)
                SetFloat(Float() < 0.0f ? -1.0f : 1.0f);
            else
                SetInt(1);
            return;
        case UOP_ABS:
            if (type == SV_INT) {
                int32_t i = Int();
                if (i < 0)
                    SetInt(int32_t(0u - uint32_t(i)));
            } else if (type == SV_FLOAT) {
                // Clears the sign bit, so -0.0 becomes 0.0 without a comparison.
                data = uint32_t(data) & 0x7fffffffu;
            }
            return;
        default: return;
    }
}
