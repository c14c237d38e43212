// The runtime's script libraries: "IO" (MIDI, OSC and keyboard/mouse output),
// "Vector" breakpointat, "Color" and "Clock", and their registration with
// the "Object" library between "IO" and "Vector".

#include <cmath>
#include <cstring>

#include "ports/kbmouse.h"
#include "runtime/device_runtime.h"
#include "runtime/float_int.h"
#include "runtime/script_libraries.h"

namespace {

// The downcast is unchecked; it holds because DeviceRuntime::RegisterLibraries adds these handlers
// to the runtime itself.
DeviceRuntime* rt_of(ScriptEngine* e) { return static_cast<DeviceRuntime*>(e); }

// Null stands for an argument with no values, which lets a caller tell an empty array from a zero.
const ScriptValue* first_value(ScriptEngine* e, intptr_t* ops, int i) {
    return e->ArgCount(ops, i) > 0 ? e->ArgValues(ops, i) : nullptr;
}

// A number whose integer value lies in lo..hi.
bool number_in(ScriptEngine* e, intptr_t* ops, int i, int lo, int hi, int* out) {
    const ScriptValue* v = first_value(e, ops, i);
    if (!v || !v->IsNumber())
        return false;
    int x = v->AsInt();
    // Both ends are included. On failure *out stays unwritten, so callers test the result before
    // they use it as an index.
    if (x < lo || x > hi)
        return false;
    *out = x;
    return true;
}

// A missing argument reads as 0, and there is no type check here, unlike number_in.
int int_arg(ScriptEngine* e, intptr_t* ops, int i) {
    const ScriptValue* v = first_value(e, ops, i);
    return v ? v->AsInt() : 0;
}

// Tests the stored word as it is, without converting it by type.
bool word_set(ScriptEngine* e, intptr_t* ops, int i) {
    const ScriptValue* v = first_value(e, ops, i);
    return v && v->data != 0;
}

// A key: the code of a text's first character, or the integer.
int key_arg(ScriptEngine* e, intptr_t* ops, int i) {
    const ScriptValue* v = first_value(e, ops, i);
    if (!v)
        return 0;
    // The cast to uint8_t keeps a byte above 127 from becoming a negative code where char is
    // signed: 0xE9 gives 233.
    if (v->type == SV_STRING)
        return uint8_t(v->Text()[0]);
    return v->AsInt();
}

// The stamp is read at the moment of sending, so messages from a script fired by a clock carry the
// tick time that SCRIPT::TriggerFires put in script_stamp.
void send_midi(ScriptEngine* e, int target, const uint8_t* bytes, int n) {
    DeviceRuntime* rt = rt_of(e);
    rt->SendMidi(target, bytes, n, rt->script_stamp);
}

// The caller keeps n to 64 words and has already checked target against 0..7; neither is tested
// here. The longest sender, f_keycomboout, passes at most 30 words, which makes 120 bytes.
void send_words(ScriptEngine* e, int target, const uint32_t* words, int n) {
    uint8_t bytes[64 * 4];
    for (int i = 0; i < n; i++)
        put_be32(bytes + 4 * i, words[i]);
    KBMOUSE.Send(rt_of(e)->kbmouse_targets[target].port, bytes, 4 * n, 0);
}

// --- IO ---

void f_midiout(ScriptEngine* e, intptr_t* ops, int) {
    int t;
    if (!number_in(e, ops, 0, 0, 7, &t))
        return e->PushInt(0);
    uint8_t msg[256];
    int n = e->ArgCount(ops, 1);
    // Values past the buffer's 256 are dropped and the rest is still sent.
    if (n > 256)
        n = 256;
    const ScriptValue* v = e->ArgValues(ops, 1);
    // Only the low byte of each value is kept, so 300 goes out as 44.
    for (int i = 0; i < n; i++)
        msg[i] = uint8_t(v[i].AsInt());
    // An empty message sends nothing but still reports 1, since the target was valid.
    if (n > 0)
        send_midi(e, t, msg, n);
    e->PushInt(1);
}

// Shared by control and note output. Scripts count channels from 1 while the status byte counts
// from 0, hence the minus 1: a note on channel 10 starts with 0x90 + 10 - 1 = 0x99. The channel is
// the last script argument although it goes out in the first byte.
void channel_message(ScriptEngine* e, intptr_t* ops, int status) {
    int t, chan;
    if (!number_in(e, ops, 0, 0, 7, &t) || !number_in(e, ops, 3, 1, 16, &chan))
        return e->PushInt(0);
    uint8_t msg[3] = {uint8_t(status + chan - 1), uint8_t(int_arg(e, ops, 1)), uint8_t(int_arg(e, ops, 2))};
    send_midi(e, t, msg, 3);
    e->PushInt(1);
}
void f_ctlout(ScriptEngine* e, intptr_t* ops, int) { channel_message(e, ops, 0xB0); }
void f_noteout(ScriptEngine* e, intptr_t* ops, int) { channel_message(e, ops, 0x90); }

void f_oscout(ScriptEngine* e, intptr_t* ops, int) {
    int t;
    const ScriptValue* address = first_value(e, ops, 1);
    // The address must be text; a number there is refused rather than converted.
    if (!number_in(e, ops, 0, 0, 7, &t) || !address || address->type != SV_STRING)
        return e->PushInt(0);
    uint8_t message[kOscPacketMax - 20];
    int size = osc_encode_message(message, sizeof message, address->Text(), e->ArgValues(ops, 2), e->ArgCount(ops, 2));
    // Two failures give the script 0: a message that could not be encoded into the buffer, and one
    // the target would not take.
    if (size <= 0 || !rt_of(e)->osc_targets[t].AppendMessage(message, size))
        return e->PushInt(0);
    e->PushInt(1);
}

void kbmouse_command(ScriptEngine* e, intptr_t* ops, uint32_t command) {
    int t;
    if (!number_in(e, ops, 0, 0, 7, &t))
        return e->PushInt(0);
    // Coordinates travel as unsigned words, and a negative one keeps its two's complement bits: a
    // move by -5 is sent as 0xFFFFFFFB.
    uint32_t words[3] = {command, uint32_t(int_arg(e, ops, 1)), uint32_t(int_arg(e, ops, 2))};
    send_words(e, t, words, 3);
    e->PushInt(1);
}
void f_mouseout(ScriptEngine* e, intptr_t* ops, int) { kbmouse_command(e, ops, KBMOUSE_MOVE_TO); }
void f_mousedeltaout(ScriptEngine* e, intptr_t* ops, int) { kbmouse_command(e, ops, KBMOUSE_MOVE_BY); }

// The command stream's button command takes one state word; the pointer is
// wherever it already is.
void f_clickout(ScriptEngine* e, intptr_t* ops, int) {
    int t;
    if (!number_in(e, ops, 0, 0, 7, &t))
        return e->PushInt(0);
    uint32_t words[2] = {KBMOUSE_LEFT_BUTTON, word_set(e, ops, 2) ? 1u : 0u};
    send_words(e, t, words, 2);
    e->PushInt(1);
}

void f_keyout(ScriptEngine* e, intptr_t* ops, int) {
    int t;
    if (!number_in(e, ops, 0, 0, 7, &t))
        return e->PushInt(0);
    // The last word is the key's state, 1 for down and 0 for up, with any nonzero script value
    // brought down to 1.
    uint32_t words[3] = {KBMOUSE_KEY, uint32_t(key_arg(e, ops, 1)), word_set(e, ops, 2) ? 1u : 0u};
    send_words(e, t, words, 3);
    e->PushInt(1);
}

void f_keycomboout(ScriptEngine* e, intptr_t* ops, int) {
    int t;
    if (!number_in(e, ops, 0, 0, 7, &t))
        return e->PushInt(0);
    const uint32_t codes[3] = {2, 4, 1};  // ctrl, alt, shift
    bool on[3] = {word_set(e, ops, 1), word_set(e, ops, 2), word_set(e, ops, 3)};
    uint32_t key = uint32_t(key_arg(e, ops, 4));
    // Each held modifier adds 4 words before the key and 4 after it, and the key itself takes 6,
    // so three modifiers give 12 + 6 + 12 = 30 words, within the 32 here. A new modifier would
    // need a larger array.
    uint32_t w[32];
    int n = 0;
    // Modifiers go down before the key so that they are held when it is struck, each followed by a
    // pause.
    for (int i = 0; i < 3; i++)
        if (on[i]) {
            w[n++] = KBMOUSE_KEY, w[n++] = codes[i], w[n++] = 1;
            w[n++] = KBMOUSE_PAUSE;
        }
    w[n++] = KBMOUSE_KEY, w[n++] = key, w[n++] = 1;
    w[n++] = KBMOUSE_KEY, w[n++] = key, w[n++] = 0;
    // Releases run backwards with the pause first, mirroring the presses: with ctrl and shift
    // held, shift comes up before ctrl.
    for (int i = 2; i >= 0; i--)
        if (on[i]) {
            w[n++] = KBMOUSE_PAUSE;
            w[n++] = KBMOUSE_KEY, w[n++] = codes[i], w[n++] = 0;
        }
    send_words(e, t, w, n);
    e->PushInt(1);
}

// --- Vector ---

void f_breakpointat(ScriptEngine* e, intptr_t* ops, int) {
    // The two arrays are the corners of a path, and phase is a fraction of the path's length
    // rather than of its point count, so equal steps of phase cover equal distances.
    int nx = e->ArgCount(ops, 0), ny = e->ArgCount(ops, 1);
    const ScriptValue* x = e->ArgValues(ops, 0);
    const ScriptValue* y = e->ArgValues(ops, 1);
    const ScriptValue* p = first_value(e, ops, 2);
    float phase = p ? p->AsFloat() : 0.0f;
    phase = phase < 0.0f ? 0.0f : (phase > 1.0f ? 1.0f : phase);
    // The number of segments, taken from the shorter array. It is -1 when either array is empty,
    // which leaves the result at 0, 0, and 0 for a single point, which is then returned as it is.
    int n = (nx < ny ? nx : ny) - 1;
    float rx = 0.0f, ry = 0.0f;
    if (n >= 0) {
        rx = x[0].AsFloat();
        ry = y[0].AsFloat();
    }
    double total = 0.0;
    for (int i = 0; i < n; i++)
        total += std::hypot(double(x[i + 1].AsFloat() - x[i].AsFloat()), double(y[i + 1].AsFloat() - y[i].AsFloat()));
    // When all points coincide the total is 0; the division below is skipped and the first point
    // stands.
    if (n >= 1 && total > 0.0) {
        // Starts from the last point, because at phase 1 the strict test below may match no
        // segment and the loop then runs to its end.
        rx = x[n].AsFloat();
        ry = y[n].AsFloat();
        double before = 0.0;
        for (int j = 0; j < n; j++) {
            double len =
                std::hypot(double(x[j + 1].AsFloat() - x[j].AsFloat()), double(y[j + 1].AsFloat() - y[j].AsFloat())) /
                total;
            // For points (0,0), (3,4), (3,9) both segments are 5 long, half the total each. Phase
            // 0.75 passes the first, where 0.5 is not above 0.75, and lands in the second with t =
            // 0.25 / 0.5 = 0.5, giving (3, 6.5). A segment of length 0 can't pass the test before
            // an earlier one has, so len is not 0 in the division.
            if (before + len > phase) {
                double t = (phase - before) / len;
                rx = float(x[j].AsFloat() * (1.0 - t) + x[j + 1].AsFloat() * t);
                ry = float(y[j].AsFloat() * (1.0 - t) + y[j + 1].AsFloat() * t);
                break;
            }
            before += len;
        }
    }
    ScriptValue* out = e->PushNew(2);
    if (!out)
        return;
    out[0].SetFloat(rx);
    out[1].SetFloat(ry);
}

// --- Color ---

// Each component keeps to its own byte; a NaN or a value beyond any
// integer gives that byte 0 rather than an undefined conversion.
uint32_t colour_byte(float v) { return uint32_t(int_of_float(double(v) * 127.0) & 0xFF); }

// Full intensity is 127, not 255: (1, 0, 1) packs to 0x7F007F. Nothing is clamped on this path, so
// a component of 3.0 becomes 381 and wraps to 125.
uint32_t colour_word(float r, float g, float b) {
    return (colour_byte(r) << 16) | (colour_byte(g) << 8) | colour_byte(b);
}

// The test is written as a negated comparison so that a NaN becomes 0, which keeps the conversion
// to int in hsv_word defined.
float clamp01(float v) { return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); }

uint32_t hsv_word(float h, float s, float v) {
    h = clamp01(h), s = clamp01(s), v = clamp01(v);
    // Hue is cut to whole degrees, and the remainder brings hue 1.0, 360 degrees, back to 0.
    int a = int(h * 360.0f) % 360;
    int j = (a / 60) % 6;
    float f = float(a) / 60.0f - float(j);
    float p = (1.0f - s) * v, q = (1.0f - f * s) * v, t = (1.0f - (1.0f - f) * s) * v;
    // One row for each 60 degree sector: one component stays at v, one at p, and the third rises
    // with t or falls with q. Hue 0.25 with s and v at 1 gives a = 90, j = 1, f = 0.5, p = 0 and q
    // = 0.5, so row {q, v, p} yields (0.5, 1, 0).
    const float rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    return colour_word(rgb[j][0], rgb[j][1], rgb[j][2]);
}

// Works element by element to the length of the longest argument, with shorter ones repeating.
// With 3 reds, 1 green and 2 blues, the third colour uses red 2, green 0 and blue 0, counted from
// 0.
void colour_function(ScriptEngine* e, intptr_t* ops, uint32_t (*make)(float, float, float)) {
    int counts[3] = {e->ArgCount(ops, 0), e->ArgCount(ops, 1), e->ArgCount(ops, 2)};
    int n = 0;
    for (int c : counts)
        n = c > n ? c : n;
    // An empty argument has nothing to repeat and would make the remainder below divide by zero,
    // so the whole result is a single 0.
    for (int c : counts)
        if (c <= 0)
            return e->PushInt(0);
    const ScriptValue* a[3] = {e->ArgValues(ops, 0), e->ArgValues(ops, 1), e->ArgValues(ops, 2)};
    ScriptValue* out = e->PushNew(n);
    if (!out)
        return;
    for (int i = 0; i < n; i++)
        out[i].SetInt(
            int32_t(make(a[0][i % counts[0]].AsFloat(), a[1][i % counts[1]].AsFloat(), a[2][i % counts[2]].AsFloat())));
}
void f_rgb(ScriptEngine* e, intptr_t* ops, int) { colour_function(e, ops, colour_word); }
void f_hsv(ScriptEngine* e, intptr_t* ops, int) { colour_function(e, ops, hsv_word); }

// --- Clock ---

Clock* clock_arg(ScriptEngine* e, intptr_t* ops) {
    int t;
    // Null for a target that is no number or lies outside 0..7; the clock functions below answer
    // that with 0.
    return number_in(e, ops, 0, 0, 7, &t) ? &rt_of(e)->clocks[t] : nullptr;
}

void f_clock_setbpm(ScriptEngine* e, intptr_t* ops, int) {
    Clock* c = clock_arg(e, ops);
    const ScriptValue* v = first_value(e, ops, 1);
    if (!c || !v || !v->IsNumber())
        return e->PushInt(0);
    c->SetBpm(v->AsFloat());
    e->PushInt(1);
}
void f_clock_getbpm(ScriptEngine* e, intptr_t* ops, int) {
    Clock* c = clock_arg(e, ops);
    c ? e->PushFloat(c->GetBpm()) : e->PushInt(0);
}
void f_clock_getbeats(ScriptEngine* e, intptr_t* ops, int) {
    Clock* c = clock_arg(e, ops);
    c ? e->PushFloat(c->GetBeatsNow()) : e->PushInt(0);
}
void f_clock_isrunning(ScriptEngine* e, intptr_t* ops, int) {
    Clock* c = clock_arg(e, ops);
    e->PushInt(c && c->IsRunning() ? 1 : 0);
}
// Taking the method as a template argument gives each clock action a handler of its own with the
// plain signature the function table needs.
template <void (Clock::*action)()>
void f_clock_action(ScriptEngine* e, intptr_t* ops, int) {
    Clock* c = clock_arg(e, ops);
    if (!c)
        return e->PushInt(0);
    (c->*action)();
    e->PushInt(1);
}
void f_clock_setoffset(ScriptEngine* e, intptr_t* ops, int) {
    Clock* c = clock_arg(e, ops);
    const ScriptValue* v = first_value(e, ops, 1);
    if (!c || !v || !v->IsNumber())
        return e->PushInt(0);
    // Scales the script's milliseconds by 1000, in double so that fractions survive: 2.5 becomes
    // 2500.
    c->SetTimeOffset(int64_of_double(double(v->AsFloat()) * 1000.0));
    e->PushInt(1);
}

// V goes to functions that act on something outside or read state that changes; P to those whose
// result follows from their arguments alone.
constexpr uint32_t V = SYMF_VOLATILE, P = SYMF_PURE;

// The second field is the number of arguments and has to cover the highest index the handler
// reads: keycomboout reads 0 to 4 and so declares 5.
const RuntimeLibraryFunction kIoFunctions[] = {
    {"midiout", 2, f_midiout, V, "midiout(target, msg[])", "IO"},
    {"ctlout", 4, f_ctlout, V, "ctlout(target, ctrl, val, chan", "IO"},
    {"noteout", 4, f_noteout, V, "noteout((target, note, vel, chan)", "IO"},
    {"oscout", 3, f_oscout, V, "oscout(target, address, args[])", "IO"},
    {"mouseout", 3, f_mouseout, V, "mouseout(target, x, y)", "IO"},
    {"clickout", 3, f_clickout, V, "clickout(target, x, y)", "IO"},
    {"mousedeltaout", 3, f_mousedeltaout, V, "mousedeltaout(target, dx, dy)", "IO"},
    {"keyout", 3, f_keyout, V, "keyout(target, key, state)", "IO"},
    {"keycomboout", 5, f_keycomboout, V, "keycomboout(target, ctrl, alt, shift, key)", "IO"},
};

// Kept apart from the first table because the object functions are registered between the two. The
// script names and the Clock methods differ: clock_pause calls Stop, while clock_stop calls Halt.
const RuntimeLibraryFunction kLaterFunctions[] = {
    {"breakpointat", 3, f_breakpointat, P, "breakpointat(x[], y[], phase)", "Vector"},
    {"RGB", 3, f_rgb, P, "RGB(r, g, b)", "Color"},
    {"HSV", 3, f_hsv, P, "HSV(h, s, v)", "Color"},
    {"clock_setbpm", 2, f_clock_setbpm, V, "clock_setbpm(target, bpm)", "Clock"},
    {"clock_getbpm", 1, f_clock_getbpm, V, "clock_getbpm(target)", "Clock"},
    {"clock_reset", 1, f_clock_action<&Clock::Rewind>, V, "clock_reset(target)", "Clock"},
    {"clock_start", 1, f_clock_action<&Clock::Start>, V, "clock_start(target)", "Clock"},
    {"clock_pause", 1, f_clock_action<&Clock::Stop>, V, "clock_pause(target)", "Clock"},
    {"clock_stop", 1, f_clock_action<&Clock::Halt>, V, "clock_stop(target)", "Clock"},
    {"clock_getbeats", 1, f_clock_getbeats, V, "clock_getbeats(target)", "Clock"},
    {"clock_isrunning", 1, f_clock_isrunning, V, "clock_isrunning(target)", "Clock"},
    {"clock_setoffset", 2, f_clock_setoffset, V, "clock_setoffset(target, ms)", "Clock"},
};

}  // namespace

// "IO", then "Object", then "Vector", "Color" and "Clock".
namespace {
RuntimeLibraryRegister g_kind_library = nullptr;
}

// Has an effect only on a later RegisterLibraries, which reads the pointer once, at its end; null
// turns the extra library off.
void runtime_set_kind_library(RuntimeLibraryRegister registrar) { g_kind_library = registrar; }

void DeviceRuntime::RegisterLibraries() {
    for (const RuntimeLibraryFunction& f : kIoFunctions)
        AddFunction(f.name, f.args, f.handler, f.flags, f.prototype, f.category);
    int n = 0;
    const RuntimeLibraryFunction* object = runtime_object_functions(&n);
    for (int i = 0; i < n; i++)
        AddFunction(object[i].name, object[i].args, object[i].handler, object[i].flags, object[i].prototype,
                    object[i].category);
    for (const RuntimeLibraryFunction& f : kLaterFunctions)
        AddFunction(f.name, f.args, f.handler, f.flags, f.prototype, f.category);
    if (g_kind_library)
        g_kind_library(this);
}
