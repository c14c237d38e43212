// SCRIPT: triggers, prototypes, compilation and runs.

#include "runtime/script_item.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/os/threads.h"
#include "runtime/device_runtime.h"
#include "runtime/float_int.h"
#include "runtime/midi_input.h"
#include "runtime/object.h"

namespace {

// Indexed by ScriptTriggerType, so the order has to follow the enum. TRIGGER_EVENT, 255, lies
// outside the table and has no name.
const char* const kTriggerNames[] = {"onExpression", "onFrame", "onOSC", "onMIDI", "manual", "onLoad", "onClock"};

// The record as it held its texts, its OSC address, its trigger values and
// its MIDI trigger's tables in place: what the budget charges for a script, however
// the record keeps them.
class ScriptInPlace : public bs_cstring<32, SCRIPT_LIST, SCRIPT> {
public:
    // The class is used only for its size, in SCRIPT's constructor, so the destructor is declared
    // without a body. Adding or resizing a field changes what each script is charged.
    virtual ~ScriptInPlace();
    OBJECT* object;
    uint8_t flag;
    int32_t trigger_type;
    int32_t trigger_mode;
    int32_t clock, clock_div, last_tick;
    SYMBOL_LIST trigger_list;
    SYMBOL trigger_symbol;
    SYMBOL script_symbol;
    MidiPartInPlace midi;
    OscAddressInPlace osc_address;
    ScriptNotificationSubscriber subscriber;
    std::vector<ScriptTokenRecord> tokens;
    uint32_t body_epoch, trigger_epoch;
    cstring<256> trigger_script;
    cstring<4096> body;
    ScriptValue trigger_values[256];
};

}  // namespace

const ScriptValue TriggerValues::kFresh;

ScriptValue* TriggerValues::Hold(int n) {
    if (n > kMax)
        n = kMax;
    // Slots only grow: a smaller request gets the same array, and the values beyond n stay.
    if (n <= count_)
        return values_;
    auto* fresh = static_cast<ScriptValue*>(std::malloc(size_t(n) * sizeof(ScriptValue)));
    // The old array is still whole at this point, so running out of memory loses no kept value.
    if (!fresh)
        return nullptr;
    // malloc returns raw memory, so each slot has to be constructed before MoveFrom writes to it.
    for (int i = 0; i < n; i++)
        new (fresh + i) ScriptValue();
    for (int i = 0; i < count_; i++) {
        fresh[i].MoveFrom(values_[i]);
        // free runs no destructors, so each old value is ended by hand before its array goes.
        values_[i].~ScriptValue();
    }
    std::free(values_);
    values_ = fresh;
    count_ = n;
    return values_;
}

// Leaves an empty, usable holder, so a second call does nothing. SCRIPT's destructor relies on
// that, as the member's own destructor calls this again.
void TriggerValues::Clear() {
    for (int i = 0; i < count_; i++)
        values_[i].~ScriptValue();
    std::free(values_);
    values_ = nullptr;
    count_ = 0;
}

const char* script_trigger_name(int type) { return type >= 0 && type <= 6 ? kTriggerNames[type] : nullptr; }

int script_trigger_type(const char* name) {
    for (int i = 0; i <= 6; i++)
        if (name && std::strcmp(name, kTriggerNames[i]) == 0)
            return i;
    return TRIGGER_MANUAL;
}

// Modes 2 to 4 look at zero against nonzero, modes 5 and 6 at size, and mode 0 does not fire. From
// 0 to 3, modes 1, 2, 4 and 5 fire; from 3 to 5, only 1 and 5 do.
bool script_trigger_fires(int mode, const ScriptValue& before, const ScriptValue& now) {
    switch (mode) {
        case 1: return before.type != now.type || before.data != now.data;
        case 2: return before.data == 0 && now.data != 0;
        case 3: return before.data != 0 && now.data == 0;
        case 4: return (before.data == 0) != (now.data == 0);
        case 5: return now.AsFloat() > before.AsFloat();
        case 6: return now.AsFloat() < before.AsFloat();
        default: return false;
    }
}

void ScriptNotificationSubscriber::Notify(const ScriptValue* const* args, const int* counts, int number) {
    if (script)
        script->Run(args, counts, number);
}

SCRIPT::SCRIPT() : in_place_charge(sizeof(ScriptInPlace) - sizeof(SCRIPT)) {
    // The members below keep the script's own address, so a SCRIPT can't be moved in memory by
    // copying its bytes.
    subscriber.script = this;
    osc_address.kind = OSC_ADDRESS_SCRIPT;
    osc_address.item = this;
    midi.kind = 1;
    midi.owner = this;
    trigger_symbol.kind = KIND_SCRIPT;
    trigger_symbol.user = reinterpret_cast<uintptr_t>(this);
    script_symbol.kind = KIND_SCRIPT;
    script_symbol.user = reinterpret_cast<uintptr_t>(this);
    trigger_list.Insert(&trigger_symbol);
}

// Runs the default constructor first, so that the copy's members point back to the copy and not to
// other.
SCRIPT::SCRIPT(const SCRIPT& other) : SCRIPT() {
    assign(other);
    object = other.object;
    flag = other.flag;
    trigger_type = other.trigger_type;
    trigger_mode = other.trigger_mode;
    trigger_script.assign(other.trigger_script);
    body.assign(other.body);
    osc_address.text.assign(other.osc_address.text);
    clock = other.clock;
    clock_div = other.clock_div;
    if (ObjectEvent* e = other.subscriber.GetWatched())
        e->subscribers.append(&subscriber);
}

SCRIPT::~SCRIPT() {
    midi_listener_drop(&midi);
    trigger_values.Clear();
    if (object && owner) {
        // Leaves its list before the runtime is told, so a handler of HOOK_DELETED no longer finds
        // the script there.
        detach();
        if (object->runtime)
            object->runtime->TellScript(this, HOOK_DELETED);
    }
    tokens.clear();
    subscriber.unlink();
    if (midi.listeners) {
        runtime_free(midi.listeners);
        midi.listeners = nullptr;
    }
    osc_address.unlink();
    // Both symbols clear every code that names them in their destructors.
}

void SCRIPT::TriggerArguments(string& out, int type, const ObjectEvent* event, const char* own) {
    switch (type) {
        case TRIGGER_OSC: out.assign_cstr("(OSC_ARGS)"); break;
        case TRIGGER_MIDI: out.assign_cstr("(MIDI_ARGS)"); break;
        case TRIGGER_MANUAL: out.assign_cstr(own && *own ? own : "()"); break;
        case TRIGGER_EVENT: out.format("(%s)", event ? event->arguments : ""); break;
        default: out.assign_cstr("()"); break;
    }
}

void SCRIPT::BuildPrototype(string& out, int type, const ObjectEvent* event) const {
    // A manual script keeps the prototype it has; for other triggers it is the symbol's name and
    // the fixed argument list, so a script foo on MIDI becomes foo(MIDI_ARGS).
    if (type == TRIGGER_MANUAL) {
        out.assign_cstr(c_str());
        return;
    }
    dstring arguments;
    TriggerArguments(arguments, type, event, nullptr);
    out.assign_cstr(script_symbol.Name());
    out.append(arguments);
}

namespace {

void collect_token(int offset, int kind, void* data) {
    static_cast<SCRIPT*>(data)->tokens.push_back(ScriptTokenRecord{offset, kind});
}

}  // namespace

bool SCRIPT::CompileBody() {
    // Old tokens and code go before any early return, so an emptied body can't leave earlier code
    // runnable. An empty body or a script without an object counts as success.
    tokens.clear();
    script_symbol.body.Clear();
    if (body.empty() || !object)
        return true;
    DeviceRuntime* rt = object->runtime ? object->runtime : runtime_current();
    if (!rt)
        return false;
    // Parse without touching the symbol's flags (they carry the pending mark).
    runtime_parse_prototype(rt, c_str());
    body_epoch = rt->name_epoch;
    return rt->literal_codes.CompileScript(rt, &object->scope, &script_symbol.body, body.c_str(), &script_symbol,
                                           collect_token, this);
}

bool SCRIPT::CompileTrigger() {
    trigger_symbol.body.Clear();
    trigger_symbol.flags &= ~uint32_t(SYMF_VOLATILE);  // marked again when it still reads the time
    if (trigger_script.empty() || !object)
        return true;
    DeviceRuntime* rt = object->runtime ? object->runtime : runtime_current();
    if (!rt)
        return false;
    rt->ParsePrototype(nullptr, nullptr);
    trigger_epoch = rt->name_epoch;
    // Has the object's scripts looked at by the frame, so that the new expression gets tested.
    MarkWork();
    return rt->literal_codes.Compile(rt, &object->scope, &trigger_symbol.body, trigger_script.c_str(), &trigger_symbol);
}

void SCRIPT::Run(const ScriptValue* const* args, const int* counts, int number) {
    if (!Enabled() || !object || !object->runtime)
        return;
    if (number == 0)
        RunFired(object->runtime);
    else if (script_symbol.body.state == SCS_COMPILED)
        object->runtime->Run(&script_symbol.body, nullptr, args, counts, number);
}

void SCRIPT::SetTriggerEvent(const char* name) {
    // Unhooks first, so a script watches one event at most; a null or unknown name leaves it
    // watching none.
    subscriber.unlink();
    if (!object || !name)
        return;
    for (ObjectEvent* e = object->events.first; e; e = e->next)
        if (std::strcmp(e->name, name) == 0) {
            e->subscribers.append(&subscriber);
            return;
        }
}

void SCRIPT::MarkWork() {
    if (object)
        object->frame_work |= WORK_SCRIPTS;
}

void SCRIPT::KeepTriggerValues(const ScriptValue* values, int n) {
    // The loop writes n slots while Hold stops at 256, so the caller has to cap n, as TriggerFires
    // does. If memory runs out, the earlier values stay for the next comparison.
    if (ScriptValue* kept = trigger_values.Hold(n))
        for (int i = 0; i < n; i++)
            kept[i].Assign(values[i]);
}

bool SCRIPT::TriggerFires(DeviceRuntime* rt) {
    bool run = false;
    if (trigger_type == TRIGGER_EXPRESSION) {
        if (trigger_symbol.body.state == SCS_COMPILED &&
            (trigger_symbol.flags & (CHG_DIRTY | CHG_REEVAL | uint32_t(SYMF_VOLATILE)))) {
            int n = 0;
            ScriptValue* r = rt->RunDue(&trigger_symbol.body, &n);
            if (n > 256)
                n = 256;
            // Compares with the last test's values before KeepTriggerValues overwrites them. A
            // slot not yet held reads as a value without a type, so in mode 1 the first typed
            // result fires.
            for (int i = 0; i < n; i++)
                if (script_trigger_fires(trigger_mode, trigger_values[i], r[i]))
                    run = true;
            KeepTriggerValues(r, n);
        }
    } else if (trigger_type == TRIGGER_CLOCK) {
        if (clock >= 0 && clock < kRuntimeTargets && clock_div > 0 && rt->clocks[clock].running) {
            const Clock& c = rt->clocks[clock];
            float b = c.beats;
            float t = c.bpm;
            float f = rt->frame_value.AsFloat();
            // Estimates the beat one frame ahead and counts ticks of 4 / clock_div beats. With b =
            // 3.98, t = 120, f = 0.02 and clock_div = 4, the beat is 4.02 and the tick 4.
            int32_t tick = int_of_float(std::floor((b + t * f / 60.0f) * float(clock_div) * 0.25f));
            // Any difference fires, once: several ticks passed within a frame give one run, and a
            // clock set back fires too.
            if (tick != last_tick) {
                last_tick = tick;
                if (t > 0.0f) {
                    float tb = float(tick) * 4.0f / float(clock_div);
                    // Only a tick still ahead of the clock's beat gets a stamp. In the example
                    // above tb is 4, so the distance of 0.02 beats at 120 bpm puts it 10000
                    // microseconds from now.
                    if (tb > b)
                        rt->script_stamp =
                            os_time_microseconds() + int64_of_double(double(tb - b) * 60000000.0 / double(t));
                }
                run = true;
            }
        }
    }
    return run;
}

void SCRIPT::SettleTrigger() {
    // CHG_DIRTY is cleared before CHG_INPUT is turned into it; the other order would wipe the new
    // mark. An input change is thus still dirty after this check and gone after the next.
    trigger_symbol.flags &= ~CHG_DIRTY;
    if (trigger_symbol.flags & CHG_INPUT) {
        trigger_symbol.flags &= ~CHG_INPUT;
        trigger_symbol.flags |= CHG_DIRTY;
    }
    // Stays set while CHG_DIRTY remains, so that the next check comes back to clear it.
    trigger_flagged = (trigger_symbol.flags & CHG_DIRTY) != 0;
}
