#pragma once
// SCRIPT: named code of an object that runs on a trigger (a changed
// expression, every frame, OSC or MIDI input, a call, a project load, a
// clock, or an event of its object) and can be called by name.
//
// GUI thread only.

#include <cstdint>
#include <vector>

#include "foundation/alloc.h"
#include "foundation/list.h"
#include "foundation/string.h"
#include "runtime/midi_part.h"
#include "runtime/object_event.h"
#include "runtime/osc_address.h"
#include "runtime/record_charge.h"
#include "runtime/record_text.h"
#include "runtime/variable.h"
#include "script/engine.h"

struct OBJECT;
class SCRIPT;
class SCRIPT_LIST;

constexpr uint32_t KIND_SCRIPT = make_tag("scsy");

enum ScriptTriggerType : int32_t {
    TRIGGER_EXPRESSION = 0,
    TRIGGER_FRAME = 1,
    TRIGGER_OSC = 2,
    TRIGGER_MIDI = 3,
    TRIGGER_MANUAL = 4,
    TRIGGER_LOAD = 5,
    TRIGGER_CLOCK = 6,
    TRIGGER_EVENT = 255,
};

enum : uint8_t { SCRIPTF_ENABLED = 1, SCRIPTF_CUSTOM_OSC = 8 };

// "onExpression" .. "onClock" for 0..6, "manual" for 4; null otherwise.
const char* script_trigger_name(int type);
// The type of a trigger name; 4 (manual) for any other text.
int script_trigger_type(const char* name);
// Whether a trigger mode (0..6) fires between an old and a new value.
bool script_trigger_fires(int mode, const ScriptValue& before, const ScriptValue& now);

class ScriptNotificationSubscriber : public NotificationSubscriber {
public:
    SCRIPT* script = nullptr;
    void Notify(const ScriptValue* const* args, const int* counts, int number) override;
};

struct ScriptTokenRecord {
    int32_t offset;
    int32_t kind;
};

// The values of a script's trigger expression at its last test, up to 256:
// as many slots as it has produced, made as they are first written; a slot
// not made reads as a fresh value (no type).
class TriggerValues {
public:
    static constexpr int kMax = 256;

    TriggerValues() = default;
    TriggerValues(const TriggerValues&) = delete;
    TriggerValues& operator=(const TriggerValues&) = delete;
    ~TriggerValues() { Clear(); }

    const ScriptValue& operator[](int i) const { return i < count_ ? values_[i] : kFresh; }
    // Slots [0, n) for writing (n at most kMax), the values made so far kept;
    // null when memory ran out.
    ScriptValue* Hold(int n);
    // Releases every value and the slots.
    void Clear();
    int Held() const { return count_; }

private:
    static const ScriptValue kFresh;
    ScriptValue* values_ = nullptr;
    int32_t count_ = 0;
};

class SCRIPT : public bs_cstring<32, SCRIPT_LIST, SCRIPT> {
public:
    // What a frame leaves alone comes first: the trigger symbol (read only
    // when its flags are noted, see trigger_flagged), the OSC address, the
    // texts and the trigger values. The texts, the OSC address, the trigger
    // values and the MIDI trigger's tables are held at the size used (see
    // RecordCharge).
    SYMBOL_LIST trigger_list;
    SYMBOL trigger_symbol;
    OSC_ADDRESS osc_address;
    ScriptNotificationSubscriber subscriber;
    std::vector<ScriptTokenRecord> tokens;
    uint32_t body_epoch = 0, trigger_epoch = 0;  // DeviceRuntime::name_epoch at the last compiles
    RecordText<256> trigger_script;
    RecordText<4096> body;
    TriggerValues trigger_values;
    // The bytes of what the record does not hold in place, charged to the
    // budget with it.
    RecordCharge in_place_charge;
    // Then what the frame reads of every script, close together and ending
    // the record, so that the blocks made right after it when a project is
    // read (the body's code among them) follow it in memory.
    // The body's symbol first: what a frame's run of the body reads of it
    // (links, flags, code, owner) lies at its end, so it runs on into the
    // trigger test's fields and the MIDI trigger's head below, one stretch
    // of lines. The trigger check of a script without a trigger expression
    // reads only the trigger symbol's flags.
    SYMBOL script_symbol;
    OBJECT* object = nullptr;
    uint8_t flag = SCRIPTF_ENABLED;
    // Whether the trigger symbol's flags may hold CHG_INPUT or CHG_DIRTY,
    // which the next trigger check clears or turns: every path that sets
    // one sets this too (FlagTrigger, VARIABLE::FlagWatchers), so the check
    // of a script whose trigger has none (every onFrame script after its
    // first frame) leaves the trigger symbol's lines unread.
    bool trigger_flagged = true;
    int32_t trigger_type = TRIGGER_MANUAL;
    int32_t trigger_mode = 1;
    int32_t clock = 0, clock_div = 4, last_tick = -1;
    // Beside the trigger's type: every frame's trigger check reads the MIDI
    // part's listeners.
    MidiPart midi;

    SCRIPT();
    // A copy of the settings and texts, attached to the same event; the MIDI
    // trigger, trigger values, code and tokens start fresh.
    SCRIPT(const SCRIPT& other);
    SCRIPT& operator=(const SCRIPT&) = delete;
    virtual ~SCRIPT();

    const char* Prototype() const { return c_str(); }
    bool Enabled() const { return (flag & SCRIPTF_ENABLED) != 0; }
    // The frame's check of the trigger: the body runs when it fires. In line
    // (runtime/device_runtime.h, where the runtime is whole), as the frame
    // asks it of every script it checks: an onFrame script, the commonest,
    // fires every frame and runs without a call on the way;
    // the other triggers' tests (TriggerFires) and the settling of noted
    // change bits (SettleTrigger) are out of line.
    inline void CheckTrigger();
    // Whether the trigger of an enabled script of `rt` other than onFrame
    // fires now: a trigger expression's values against the kept ones (kept
    // anew), the clock's tick (the script's stamp set to the tick's time).
    bool TriggerFires(DeviceRuntime* rt);
    // The trigger symbol's change bits after a check: CHG_DIRTY cleared, a
    // CHG_INPUT turned into CHG_DIRTY for the next check.
    void SettleTrigger();
    // The first n values of the trigger test become the trigger values (the
    // others keep what earlier tests left there).
    void KeepTriggerValues(const ScriptValue* values, int n);
    // Whether the frame has to check the trigger: every frame for an
    // onFrame, onClock or onMIDI script (or one holding MIDI listeners), a
    // volatile trigger expression, and any trigger with change bits set.
    // In line: the frame asks it of every script it checks.
    bool FrameWork() const {
        if (trigger_type == TRIGGER_FRAME || trigger_type == TRIGGER_CLOCK || trigger_type == TRIGGER_MIDI ||
            midi.listeners)
            return true;
        if (trigger_symbol.flags & (CHG_DIRTY | CHG_REEVAL | CHG_INPUT))
            return true;
        return trigger_type == TRIGGER_EXPRESSION && trigger_symbol.body.state == SCS_COMPILED &&
               (trigger_symbol.flags & SYMF_VOLATILE);
    }
    // Marks the object's scripts for the frame's trigger checks.
    void MarkWork();
    // Sets change bits of the trigger symbol (noted for the check).
    void FlagTrigger(uint32_t bits) {
        trigger_symbol.flags |= bits;
        trigger_flagged = true;
    }
    void Run(const ScriptValue* const* args, const int* counts, int number);
    // The body run given nothing (a trigger fired) when it is compiled: Run's
    // argument-less case for an enabled script of `rt`, in line for the
    // frame's trigger check (runtime/device_runtime.h).
    inline void RunFired(DeviceRuntime* rt);
    void SetTriggerEvent(const char* name);
    // The argument list a trigger type gives a prototype (event: its
    // arguments; a manual script's are its own, "()" when none).
    static void TriggerArguments(string& out, int type, const ObjectEvent* event, const char* own);
    // The prototype the script gets for a trigger type (event: its arguments).
    void BuildPrototype(string& out, int type, const ObjectEvent* event) const;
    // Compiles the body with the token list collected; true when it compiled.
    bool CompileBody();
    bool CompileTrigger();
    void WriteXml(string& out, uint32_t mask) const;
};

class SCRIPT_LIST : public bs_stringlist<SCRIPT_LIST, SCRIPT> {};
