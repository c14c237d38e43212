// MIDI output: a changed variable's messages and one frame of a custom MIDI
// output. Every byte layout here is what MIDI gear reads.

#include <cstring>

#include "ports/midi_tables.h"
#include "runtime/device_runtime.h"
#include "runtime/float_int.h"

namespace {

int kind_of(int status) { return status < 0xF0 ? status & 0xF0 : status; }
int shift_of(int kind) { return 7 * (2 - midi_param1_kind(kind)); }

float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A value to an output value: scaled into the range from low, or clamped to
// 0..top. A NaN has no place on any range, so it gives no value (false): its
// element sends nothing and keeps its last-sent value. Sending the range's
// low end instead would move the receiver (a fader to silence, a note off)
// because an expression went wrong; sending nothing leaves it where the last
// real number put it, and the next real number is compared with that.
bool convert(float v, bool scaled, int low, int range, int top, uint16_t* out) {
    if (v != v)
        return false;
    if (scaled) {
        float r = clamp(v, 0.0f, 1.0f) * float(range) + (range < 0 ? -0.5f : 0.5f);
        *out = uint16_t(int(r) + low);
    } else {
        *out = uint16_t(int(clamp(v, 0.0f, float(top)) + 0.5f));
    }
    return true;
}

int step_toward(int from, int to) { return from <= to ? 1 : -1; }

}  // namespace

bool MidiTarget::SendVariable(VARIABLE* v, bool force) {
    if (!v || !v->storage || !runtime)
        return false;
    int n = v->Size();
    if (n <= 0)
        return false;
    if (n > 256)
        n = 256;
    MidiPart& m = v->midi;
    if (!m.sent_once) {
        force = true;
        m.sent_once = 1;
    }
    int first = m.status_first & 0xFF, last = m.status_last & 0xFF;
    int kind = kind_of(first);
    if (kind < 0x80 || kind == 0xF1)
        return false;
    int shift = shift_of(kind);
    int top = 0x3FFF >> shift;
    bool scaled = (v->flags & VARF_MIDI_SCALE) != 0;
    int lo = m.scale_low >> shift;
    int range = (m.scale_high >> shift) - lo;
    int64_t stamp = int64_t((uint64_t(v->stamp_high) << 32) | v->stamp_low);
    int target = int(this - runtime->midi_targets);

    auto value = [&](int i) { return v->ValueStorage() ? v->ValuesA()[i].AsFloat() : v->FloatsA()[i]; };
    auto triggers = [&](int i, uint16_t* out) {
        if (!convert(value(i), scaled, lo, range, top, out))
            return false;
        uint8_t flag = 0;
        bool fire = change_test_u16(out, &m.last_sent[i], 1, &flag, m.trigger) || force;
        m.last_sent[i] = *out;
        return fire;
    };
    bool sent = false;
    auto send = [&](const uint8_t* bytes, int length) { sent |= runtime->SendMidi(target, bytes, length, stamp) > 0; };

    int ch_first = first & 0x0F, ch_last = last & 0x0F;
    int ch_count = (ch_first <= ch_last ? ch_last - ch_first : ch_first - ch_last) + 1;
    int ch_step = step_toward(ch_first, ch_last);
    if (kind < 0xC0) {
        int d_first = m.data[0] & 0x7F, d_last = m.data[1] & 0x7F;
        int d_count = (d_first <= d_last ? d_last - d_first : d_first - d_last) + 1;
        int d_step = step_toward(d_first, d_last);
        for (int i = 0; i < n; i++) {
            uint16_t out;
            if (!triggers(i, &out))
                continue;
            int channel = ch_first + ch_step * ((i / d_count) % ch_count);
            uint8_t msg[3] = {uint8_t(kind | channel), uint8_t(d_first + d_step * (i % d_count)), uint8_t(out)};
            send(msg, 3);
        }
    } else if (kind < 0xF0) {
        for (int i = 0; i < n; i++) {
            uint16_t out;
            if (!triggers(i, &out))
                continue;
            uint8_t status = uint8_t(kind | (ch_first + ch_step * (i % ch_count)));
            if (kind == 0xE0) {
                uint8_t msg[3] = {status, uint8_t(out & 0x7F), uint8_t(out >> 7)};
                send(msg, 3);
            } else {
                uint8_t msg[2] = {status, uint8_t(out)};
                send(msg, 2);
            }
        }
    } else {
        uint16_t out;
        if (!triggers(0, &out))
            return false;
        if (kind == 0xF0) {
            uint8_t msg[258];
            int len = 0;
            msg[len++] = 0xF0;
            for (int i = 0; i < m.extra && i + 2 < 256; i++)
                msg[len++] = uint8_t(m.data[i + 2]);
            msg[len++] = 0xF7;
            send(msg, len);
        } else if (kind == 0xF2) {
            uint8_t msg[3] = {0xF2, uint8_t(out & 0x7F), uint8_t(out >> 7)};
            send(msg, 3);
        } else if (kind < 0xF6) {
            uint8_t msg[2] = {uint8_t(kind), uint8_t(out)};
            send(msg, 2);
        } else {
            uint8_t msg[1] = {uint8_t(kind)};
            send(msg, 1);
        }
    }
    return sent;
}

void CUSTOMMIDI::Output() {
    DeviceRuntime* rt = object ? object->runtime : nullptr;
    if (!rt)
        return;
    int status = message & 0xFF;
    int kind = kind_of(status);
    int p1 = midi_param1_kind(kind);
    int shift = shift_of(kind);
    int low = scale_low >> shift, top = 0x3FFF >> shift;
    bool scaled = (flag & 0x10) != 0 && kind != 0xF0 && kind < 0xF6;
    int range = (flag & 0x10) ? (scale_high >> shift) - low : 0;
    bool has2 = midi_has_param2(kind) != 0;

    // Runs one expression; its results stay valid until the next run.
    auto run = [&](int which, int* n) -> ScriptValue* {
        *n = 0;
        if (codes[which].state != SCS_COMPILED)
            return nullptr;
        ScriptValue* r = rt->RunDue(&codes[which], n);
        if (*n > 256)
            *n = 256;
        if (*n < 0)
            *n = 0;
        return r;
    };

    // A NaN element gives no message (see convert): it takes the value last
    // sent, so it triggers nothing, and is marked so that nothing sends it.
    uint16_t d1[256];
    bool bad1[256] = {}, bad2[256] = {};
    uint8_t f1[256] = {}, f2[256] = {}, ft[256] = {}, fc = 0;
    int n1 = 0;
    ScriptValue* r = run(CMIDI_DATA1, &n1);
    for (int i = 0; i < n1; i++)
        if (!convert(r[i].AsFloat(), scaled && !has2, low, range, top, &d1[i])) {
            d1[i] = i < last_counts[0] ? last_data1[i] : 0;
            bad1[i] = true;
        }
    bool fired = n1 < last_counts[0] || change_test_u16(d1, last_data1, n1, f1, modes[CMIDI_DATA1]);

    uint8_t d2[256];
    int n2 = 0;
    if (has2 || kind == 0xF0) {
        r = run(CMIDI_DATA2, &n2);
        for (int i = 0; i < n2; i++) {
            uint16_t out;
            if (convert(r[i].AsFloat(), scaled && has2, low, range, 127, &out)) {
                d2[i] = uint8_t(out);
            } else {
                d2[i] = i < last_counts[1] ? last_data2[i] : 0;
                bad2[i] = true;
            }
        }
        fired |= n2 < last_counts[1] || change_test_u8(d2, last_data2, n2, f2, modes[CMIDI_DATA2]);
    }

    bool status_changed;
    uint8_t channel = last_channel;
    if (kind < 0xF0) {
        status_changed = kind != (buffer[0] & 0xF0);
        int nc = 0;
        r = run(CMIDI_CHANNEL, &nc);
        // Channels 1..16; a NaN keeps the channel last used.
        float f = nc > 0 ? r[0].AsFloat() : 1.0f;
        if (f == f)
            channel = uint8_t(int_of_float(double(f) + 0.5, 1, 16) - 1);
        status_changed |= change_test_u8(&channel, &last_channel, 1, &fc, modes[CMIDI_CHANNEL]);
        status = kind | channel;
    } else {
        status_changed = status != buffer[0];
    }

    uint8_t tr[256];
    int nt = 0;
    if (kind < 0xF0 || (kind >= 0xF2 && kind <= 0xF5)) {
        r = run(CMIDI_TRIGGER, &nt);
        for (int i = 0; i < nt; i++)
            tr[i] = uint8_t(r[i].AsInt());
        fired |= nt < last_counts[2] || change_test_u8(tr, last_trigger, nt, ft, modes[CMIDI_TRIGGER]);
    }

    int target = effective;
    if ((fired || status_changed) && (object->object_flags & OBJF_OUTPUT) && (flag & 1) && this->target != -1 &&
        target >= 0 && target < 8) {
        buffer[0] = uint8_t(status);
        auto send = [&](int length) { rt->SendMidi(target, buffer, length, 0); };
        auto trigger_flag = [&](int j) { return nt > 0 && ft[j < nt ? j : nt - 1] != 0; };
        bool any_bad2 = false;
        for (int i = 0; i < n2; i++)
            any_bad2 |= bad2[i];
        if (kind == 0xF0) {
            if (!any_bad2) {
                int len = 1;
                for (int i = 0; i < n2; i++)
                    buffer[len++] = d2[i];
                buffer[len++] = 0xF7;
                send(len);
            }
            buffer[0] = uint8_t(status);
        } else if (kind >= 0xF6 || p1 == 0) {
            send(1);
        } else if (p1 == 2) {
            if (n1 > 0 && !bad1[0]) {
                buffer[1] = uint8_t(d1[0] & 0x7F);
                buffer[2] = uint8_t((d1[0] >> 7) & 0x7F);
                send(3);
            }
        } else if (!has2) {
            for (int j = 0; j < n1; j++)
                if ((status_changed || f1[j] || trigger_flag(j)) && !bad1[j]) {
                    buffer[1] = uint8_t(d1[j]);
                    send(2);
                }
        } else if (n1 > 1 && n2 > 1) {
            int n = n1 < n2 ? n1 : n2;
            for (int i = 0; i < n; i++)
                if ((status_changed || f1[i] || f2[i] || trigger_flag(i)) && !bad1[i] && !bad2[i]) {
                    buffer[1] = uint8_t(d1[i]);
                    buffer[2] = d2[i];
                    send(3);
                }
        } else if (n2 == 1) {
            for (int j = 0; j < n1; j++)
                if ((status_changed || f2[0] || f1[j] || trigger_flag(j)) && !bad1[j] && !bad2[0]) {
                    buffer[1] = uint8_t(d1[j]);
                    buffer[2] = d2[0];
                    send(3);
                }
        } else if (n1 == 1) {
            for (int s = 0; s < n2 && d1[0] + s < 128; s++)
                if ((status_changed || f1[0] || f2[s] || trigger_flag(s)) && !bad1[0] && !bad2[s]) {
                    buffer[1] = uint8_t(d1[0] + s);
                    buffer[2] = d2[s];
                    send(3);
                }
        }
    }
    std::memcpy(last_data1, d1, size_t(n1) * sizeof(uint16_t));
    std::memcpy(last_data2, d2, size_t(n2));
    std::memcpy(last_trigger, tr, size_t(nt));
    last_channel = channel;
    last_counts[0] = n1;
    last_counts[1] = n2;
    last_counts[2] = nt;
}
