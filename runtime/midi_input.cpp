// MIDI input: the receive routine of the "Korvo In %d" destinations, the
// listener table indexed by status and data1, and the dispatch to variables
// and onMIDI scripts.

#include <cstdio>
#include <cstring>

#include "host/native.h"
#include "ports/midi_tables.h"
#include "runtime/device_runtime.h"
#include "runtime/midi_input.h"

namespace {

constexpr uint32_t kListenerTag = make_tag("_MLS");

int abs_diff(int a, int b) { return a < b ? b - a : a - b; }

void add_node(MidiListenerBlock* b, DeviceRuntime* rt, int list, const MidiPart* m) {
    MidiListener* n = &b->nodes[b->count++];
    n->list = list;
    n->kind = m->kind;
    n->owner = m->owner;
    n->prev = nullptr;
    n->next = rt->midi_listeners[list];
    if (n->next)
        n->next->prev = n;
    rt->midi_listeners[list] = n;
}

}  // namespace

void midi_listener_drop(MidiPart* m) {
    MidiListenerBlock* b = static_cast<MidiListenerBlock*>(m ? m->listeners : nullptr);
    if (!b)
        return;
    DeviceRuntime* rt = b->runtime;
    for (int i = 0; i < b->count; i++) {
        MidiListener* n = &b->nodes[i];
        if (n->prev)
            n->prev->next = n->next;
        else
            rt->midi_listeners[n->list] = n->next;
        if (n->next)
            n->next->prev = n->prev;
    }
    m->listeners = nullptr;
    rt->FreeCounted(b, kListenerTag);
}

void DeviceRuntime::SetMidiListener(MidiPart* m, bool register_it) {
    midi_listener_drop(m);
    if (!register_it || !m->owner)
        return;
    int s = m->status_first, s_last = m->status_last;
    if (s < 0x80 || s > 0xFF)
        return;
    int c0 = s & 0x0F, c1 = s < 0xF0 ? (s_last & 0x0F) : c0;
    int channels = s < 0xF0 ? abs_diff(c0, c1) + 1 : 1;
    int d0 = m->data[0] & 0x7F, d1 = m->data[1] & 0x7F;
    int datas = s < 0xC0 ? abs_diff(d0, d1) + 1 : 1;
    int count = channels * datas;
    size_t size = sizeof(MidiListenerBlock) + sizeof(MidiListener) * size_t(count - 1);
    auto* b = static_cast<MidiListenerBlock*>(AllocCounted(size, kListenerTag));
    if (!b)
        return;
    b->runtime = this;
    b->count = 0;
    m->built_from[0] = m->status_first;
    m->built_from[1] = m->status_last;
    m->built_from[2] = m->data[0];
    m->built_from[3] = m->data[1];
    if (s >= 0xF0) {
        add_node(b, this, s + 8000, m);
    } else {
        int cs = c0 <= c1 ? 1 : -1, ds = d0 <= d1 ? 1 : -1;
        for (int c = 0; c < channels; c++) {
            int status = (s & 0xF0) | (c0 + cs * c);
            if (s < 0xC0) {
                for (int d = 0; d < datas; d++)
                    add_node(b, this, (status - 0x80) * 128 + d0 + ds * d, m);
            } else {
                add_node(b, this, status + 8000, m);
            }
        }
    }
    m->listeners = b;
}

void midi_listener_build(DeviceRuntime* rt, MidiPart* m) { rt->SetMidiListener(m, true); }

int runtime_resolve_midi_targets(OBJECT* o, intptr_t) {
    DeviceRuntime* rt = o->runtime;
    for (VARIABLE* v = o->variables.first; v; v = v->next)
        midi_listener_refresh(rt, &v->midi);
    for (SCRIPT* s = o->scripts.first; s; s = s->next)
        if (s->trigger_type == TRIGGER_MIDI)
            midi_listener_refresh(rt, &s->midi);
    return 1;
}

namespace {

// Cuts the bytes into messages and dispatches each (GUI thread).
void receive_bytes(void* context, int index, const uint8_t* bytes, int length, int64_t) {
    DeviceRuntime* rt = static_cast<DeviceRuntime*>(context);
    int at = 0;
    while (at < length) {
        int n;
        if (bytes[at] == 0xF0) {
            const void* end = std::memchr(bytes + at, 0xF7, size_t(length - at));
            if (!end) {
                std::printf("Korvo_MidiReceive: Unfinished SysEx, skip !\n");
                break;
            }
            n = int(static_cast<const uint8_t*>(end) - (bytes + at)) + 1;
        } else {
            n = midi_message_length(bytes[at]);
            if (n < 1)
                n = 1;
            if (n > length - at)
                break;
        }
        rt->DispatchMidi(index, bytes[at], bytes + at + 1, n - 1);
        at += n;
    }
}

}  // namespace

int runtime_midi_receive(void*, void* user, const uint8_t* bytes, int length, int64_t time) {
    MidiTarget* target = static_cast<MidiTarget*>(user);
    if (!target || !target->runtime || !bytes || length <= 0)
        return 0;
    DeviceRuntime* rt = target->runtime;
    int index = int(target - rt->midi_targets);
    if (!rt->midi_inbox.OnOwnerThread()) {
        // The GUI thread may be asleep with its surface at rest.
        if (rt->midi_inbox.Put(index, bytes, length, time))
            host_event_wake();
        return length;
    }
    rt->ServeMidiInbox();
    receive_bytes(rt, index, bytes, length, time);
    return length;
}

int DeviceRuntime::ServeMidiInbox() { return midi_inbox.Serve(receive_bytes, this); }

bool DeviceRuntime::DispatchMidi(int target, int status, const uint8_t* data, int n) {
    if (status < 0x80 || status > 0xFF)
        return false;
    int shift = 7 * (2 - midi_param1_kind(status));
    int kind = status < 0xF0 ? status & 0xF0 : status;
    int channel = status & 0x0F;
    int d1 = n > 0 ? data[0] : 0, d2 = n > 1 ? data[1] : 0;
    int list = kind < 0xC0 ? (status - 0x80) * 128 + (d1 & 0x7F) : status + 8000;
    int value = 0;
    if (kind < 0xC0)
        value = d2;
    else if (kind == 0xE0 || kind == 0xF2)
        value = d1 + 128 * d2;
    else if (kind < 0xF6 && kind != 0xF0)
        value = d1;
    int args = 0;
    if (kind == 0xF0) {
        args = n < 256 ? n : 256;
        for (int i = 0; i < args; i++)
            scratch[i].SetInt(data[i]);
    } else if (kind < 0xC0) {
        scratch[args++].SetInt(d1);
        scratch[args++].SetInt(d2);
        scratch[args++].SetInt(channel);
    } else {
        scratch[args++].SetInt(value);
        if (kind < 0xF0)
            scratch[args++].SetInt(channel);
    }

    for (MidiListener* node = midi_listeners[list]; node;) {
        MidiListener* next = node->next;
        if (node->kind == 1) {
            SCRIPT* s = static_cast<SCRIPT*>(node->owner);
            if (s->midi.effective == target)
                RunWithScratch(s, args);
        } else {
            VARIABLE* v = static_cast<VARIABLE*>(node->owner);
            const MidiPart& m = v->midi;
            if (m.effective != target || kind == 0xF0) {
                node = next;
                continue;
            }
            if (kind >= 0xF6) {
                if (!v->storage || v->Size() < 1) {
                    node = next;
                    continue;
                }
                float x = v->ValueStorage() ? v->ValuesA()[0].AsFloat() : v->FloatsA()[0];
                switch (m.trigger) {
                    case 1:
                    case 4: x = x == 0.0f ? 1.0f : 0.0f; break;
                    case 2: x = 1.0f; break;
                    case 3: x = 0.0f; break;
                    case 5: x += 1.0f; break;
                    case 6: x -= 1.0f; break;
                    default: break;
                }
                ScriptValue sv;
                sv.SetFloat(x);
                v->SetValues(0, &sv, 1, 1);
            } else {
                float scaled = float(value);
                if (v->flags & VARF_MIDI_SCALE) {
                    int lo = m.scale_low >> shift, hi = m.scale_high >> shift;
                    scaled = hi == lo ? 0.0f : (float(value) - float(lo)) / float(hi - lo);
                    scaled = scaled < 0.0f ? 0.0f : (scaled > 1.0f ? 1.0f : scaled);
                }
                int element = 0;
                int first_channel = m.status_first & 0x0F;
                if (kind < 0xC0) {
                    int d0 = m.data[0] & 0x7F, dl = m.data[1] & 0x7F;
                    element = abs_diff(channel, first_channel) * (abs_diff(dl, d0) + 1) + abs_diff(d1, d0);
                } else if (kind < 0xF0) {
                    element = abs_diff(channel, first_channel);
                }
                ScriptValue sv;
                sv.SetFloat(scaled);
                v->SetValues(element, &sv, 1, 1);
            }
        }
        node = next;
    }
    return true;
}
