// One frame of the surface: time values, OSC input, the device link, clocks,
// evaluation of every object, MIDI output of what changed, and the OSC
// bundles the frame filled.

#include <cstdint>
#include <cstring>

#include "foundation/net/socket.h"
#include "foundation/os/threads.h"
#include "runtime/device_runtime.h"
#include "runtime/midi_input.h"

namespace {

template <class T>
bool element_triggers(int mode, T now, T before) {
    switch (mode) {
        case 1: return now != before;
        case 2: return now != 0 && before == 0;
        case 3: return now == 0 && before != 0;
        case 4: return (now == 0) != (before == 0);
        case 5: return now > before;
        case 6: return now < before;
        default: return false;
    }
}

template <class T>
bool change_test(const T* now, const T* before, int n, uint8_t* flags, int mode) {
    bool any = false;
    for (int i = 0; i < n; i++) {
        flags[i] = element_triggers(mode, now[i], before[i]) ? 1 : 0;
        any |= flags[i] != 0;
    }
    return any;
}

void check_script(DeviceRuntime* rt, SCRIPT* s) {
    if (s->trigger_type == TRIGGER_MIDI)
        midi_listener_refresh(rt, &s->midi);
    else if (s->midi.listeners)
        midi_listener_drop(&s->midi);
    s->CheckTrigger();
}

void output_variable(DeviceRuntime* rt, OBJECT* o, VARIABLE* v) {
    if (v->flags & VARF_CHANGED) {
        if (v->storage) {
            v->Publish();
            if ((o->object_flags & OBJF_OUTPUT) && (v->flags & VARF_OUTPUT)) {
                int t = v->midi.effective;
                if (t >= 0 && t < kRuntimeTargets)
                    rt->midi_targets[t].SendVariable(v, (v->symbol.flags & CHG_FORCE) != 0);
            }
            v->symbol.flags &= ~CHG_FORCE;
        }
        v->SetChanged(0, 0, 0);
    }
    if (v->symbol.flags & CHG_INPUT) {
        v->symbol.flags = (v->symbol.flags & ~CHG_INPUT) | CHG_DIRTY;
        v->MarkWork(WORK_EVALUATE);
    }
}

// The full walk: every variable and script of every object.
int frame_evaluate(OBJECT* o, intptr_t) {
    if (ObjectClass* c = o->Class())
        if (c->step)
            c->step(o);
    // Elements register their listeners when applied; the table is checked
    // against each mapping's message and target here as well, so a mapping
    // changed by any other path is heard from the next frame on.
    DeviceRuntime* rt = o->runtime;
    for (VARIABLE* v = o->variables.first; v; v = v->next) {
        v->Evaluate();
        midi_listener_refresh(rt, &v->midi);
    }
    for (SCRIPT* s = o->scripts.first; s;) {
        SCRIPT* next = s->next;
        check_script(rt, s);
        s = next;
    }
    return 1;
}

int frame_output(OBJECT* o, intptr_t) {
    DeviceRuntime* rt = o->runtime;
    for (VARIABLE* v = o->variables.first; v; v = v->next)
        output_variable(rt, o, v);
    for (CUSTOMMIDI* m = o->custom_midi.first; m; m = m->next)
        m->Output();
    return 1;
}

// The work-list walk: the same objects in the same order, but inside each
// only the variables in its work lists and its scripts when marked. A mark
// made during the walk ahead of it is met in this frame and one behind it
// in the next, as the full walk meets the change bits, so both walks
// evaluate, publish and send the same things in the same order.

// Takes the first variable of a work list that comes after `passed` in the
// object's variable list (those before it wait for the next frame).
VARIABLE* take_work(VARIABLE** head, VARIABLE* VARIABLE::*link, int32_t passed) {
    while (*head && (*head)->position <= passed)
        head = &((*head)->*link);
    VARIABLE* v = *head;
    if (v) {
        *head = v->*link;
        v->*link = nullptr;
    }
    return v;
}

// A frame over a large project waits on memory: while one object is
// worked on, the walk asks for the lines it will read of its next sibling
// (hints only: nothing is read here that the walk would not read anyway).
const OBJECT* next_object(const OBJECT* o) {
    const SCOPE* n = o->scope.next;
    return n ? reinterpret_cast<const OBJECT*>(n->user) : nullptr;
}

void prefetch_evaluation(const OBJECT* o) {
    const OBJECT* p = next_object(o);
    if (!p)
        return;
    __builtin_prefetch(&p->frame_work);
    __builtin_prefetch(&p->scope.children);
    __builtin_prefetch(&p->scripts);
    if (const SCRIPT* s = p->scripts.first) {
        __builtin_prefetch(&s->flag);
        __builtin_prefetch(&s->trigger_symbol.flags);
        __builtin_prefetch(&s->script_symbol.body);
        __builtin_prefetch(&s->midi.listeners);
    }
}

void prefetch_output(const OBJECT* o) {
    const OBJECT* p = next_object(o);
    if (!p)
        return;
    __builtin_prefetch(&p->output_work);
    __builtin_prefetch(&p->custom_midi);
    if (const VARIABLE* v = p->output_work)
        __builtin_prefetch(&v->frame_work);
}

int work_evaluate(OBJECT* o, intptr_t) {
    prefetch_evaluation(o);
    if (ObjectClass* c = o->Class())
        if (c->step)
            c->step(o);
    DeviceRuntime* rt = o->runtime;
    int32_t passed = INT32_MIN;
    while (VARIABLE* v = take_work(&o->evaluate_work, &VARIABLE::evaluate_next, passed)) {
        // The mark stays on while the variable is evaluated (what it marks
        // on itself meanwhile is judged by its bits afterwards).
        passed = v->position;
        v->Evaluate();
        midi_listener_refresh(rt, &v->midi);
        v->frame_work &= ~WORK_EVALUATE;
        // A volatile expression runs again next frame.
        v->MarkWork(v->PendingWork() & WORK_EVALUATE);
    }
    if (o->frame_work & WORK_SCRIPTS) {
        o->frame_work &= ~WORK_SCRIPTS;
        for (SCRIPT* s = o->scripts.first; s;) {
            SCRIPT* next = s->next;
            check_script(rt, s);
            if (s->FrameWork())
                o->frame_work |= WORK_SCRIPTS;
            s = next;
        }
    }
    return 1;
}

int work_output(OBJECT* o, intptr_t) {
    prefetch_output(o);
    DeviceRuntime* rt = o->runtime;
    int32_t passed = INT32_MIN;
    while (VARIABLE* v = take_work(&o->output_work, &VARIABLE::output_next, passed)) {
        passed = v->position;
        output_variable(rt, o, v);
        v->frame_work &= ~WORK_OUTPUT;
        v->MarkWork(v->PendingWork() & WORK_OUTPUT);
    }
    for (CUSTOMMIDI* m = o->custom_midi.first; m; m = m->next)
        m->Output();
    return 1;
}

}  // namespace

bool change_test_u8(const uint8_t* now, const uint8_t* before, int n, uint8_t* flags, int mode) {
    return change_test(now, before, n, flags, mode);
}

bool change_test_u16(const uint16_t* now, const uint16_t* before, int n, uint8_t* flags, int mode) {
    return change_test(now, before, n, flags, mode);
}

bool change_test_value(const ScriptValue* now, const ScriptValue* before, int n, uint8_t* flags, int mode) {
    bool any = false;
    for (int i = 0; i < n; i++) {
        flags[i] = script_trigger_fires(mode, before[i], now[i]) ? 1 : 0;
        any |= flags[i] != 0;
    }
    return any;
}

int runtime_frame_evaluate(OBJECT* object, intptr_t user) { return frame_evaluate(object, user); }
int runtime_frame_output(OBJECT* object, intptr_t user) { return frame_output(object, user); }

void DeviceRuntime::Tick() {
    if (!started)
        return;
    if (!link.tcp) {
        float now = time_seconds();
        frame_value.SetFloat(now - time_value.AsFloat());
        time_value.SetFloat(now);
    }
    battery.SetFloat(1.0f);
    // MIDI that other programs wrote into "Korvo In %d" since the last frame.
    ServeMidiInbox();

    if (link.udp) {
        uint8_t packet[kOscPacketMax];
        for (;;) {
            uint32_t from = 0;
            int port = 0;
            int n = os_socket_receive_from(link.udp, &from, &port, packet, sizeof packet);
            if (n <= 0)
                break;
            ReadPacket(packet, n);
        }
    }

    ServeUpload();
    PushLink();

    for (int i = 0; i < kRuntimeTargets; i++) {
        Clock& c = clocks[i];
        if (c.running)
            c.beats = c.GetBeatsNow();
        midi_clocks[i].SetInt(c.GetTicks());
    }
    for (OscTarget& t : osc_targets)
        if (!t.ip && !t.hostname.empty() && !t.lookup)
            t.Lookup(false);

    if (frame_full_walk) {
        for_each_window(hooks.root_object, frame_evaluate, 0);
        for_each_window(hooks.root_object, frame_output, 0);
    } else {
        for_each_window(hooks.root_object, work_evaluate, 0);
        for_each_window(hooks.root_object, work_output, 0);
    }

    for (OscTarget& t : osc_targets)
        t.Flush();
    synchro_mode &= ~1;
}
