#pragma once
// STEPSEQUENCER: three control kinds that follow one of the runtime's tempo
// clocks, told apart by a variant fixed at construction:
//   "StepSwitch" (0)  a grid of on/off steps; `out` follows the notes' gate;
//   "StepSlider" (1)  a row of bars, one value per step; `out` follows the
//                     clock, optionally ramping to the next step's value;
//   "StepNote"   (2)  a grid of on/off steps that plays MIDI notes.
//
// Every frame the step works out which step the clock reaches a little
// ahead of real time (the horizon), schedules the notes of the steps passed
// since the last frame and hands them on with microsecond time stamps, so
// that MIDI leaves on time although frames are coarse. Notes come from one
// program-wide pool of events: playing never allocates.
//
// GUI thread only.

#include <cstdint>

#include "controls/kind.h"
#include "foundation/list.h"
#include "runtime/object.h"
#include "runtime/runtime_clock.h"

enum : int32_t { STEP_SWITCH = 0, STEP_SLIDER = 1, STEP_NOTE = 2 };

constexpr int kStepMax = 64;
constexpr int kStepEventPool = 128;
constexpr int kStepCell = 24;  // smallest cell, pixels

// One scheduled note-on or note-off, kept in time order (twins of equal time
// in the order they came).
class StepEventList;
struct StepEvent : bs_element<StepEventList, StepEvent> {
    int32_t pitch = 0;
    float value = 0.0f;  // velocity 0..1; 0 is a note-off
    int32_t channel = 0;
    float time = 0.0f;  // beats, relative to the sequencer's beat offset

    int compare(const StepEvent* other) const override;
};
class StepEventList : public bs_list<StepEventList, StepEvent> {};

struct STEPSEQUENCER : OBJECT {
    using Event = StepEvent;
    using EventList = StepEventList;

    // Told when the clock followed is rewound.
    struct Watcher : ClockWatcher {
        STEPSEQUENCER* sequencer = nullptr;
        void Rewound(Clock* clock) override;
    };

    int32_t variant = STEP_SWITCH;
    int32_t current_step = 0;
    // Variables (each variant declares its own; the others keep no storage).
    VARIABLE out, x, step, length, legato, value, swing, pitch, channel;
    int32_t target = 0, free_run = 0, phase = 0;
    EventList pending, due;
    VARIABLE ramp;
    // Attributes, and the values in force where a change needs work.
    int32_t label = 0, capture = 1, paint = 0;
    int32_t steps_in_force = 16, steps = 16;
    int32_t div_in_force = 16, div = 16;
    int32_t clock_in_force = 0, clock = 0;
    int32_t color[2] = {kKindSecondColour, kKindColour};
    int32_t colour_in_use[2] = {kKindSecondColour, kKindColour};
    int32_t grid = 0, grid_steps = 1;
    int32_t row_in_force = 1, row = 1;
    int32_t bar_height[kStepMax] = {};
    uint8_t running = 0, triplet = 0;
    int64_t horizon = INT64_MIN;  // microseconds; only grows
    float last_rel = 0.0f, beat_offset = 0.0f;
    Watcher watcher;
    // Steps are counted on the clock's whole position as well as modulo the
    // pattern, so that a one-step pattern plays every step, and a jump of
    // the clock (rewind, another clock) plays the step it lands on instead
    // of a burst of the steps "passed" backwards.
    int64_t last_k = 0;
    uint8_t k_valid = 0, resync = 0;
    // StepSwitch: a gate that opened and closed within one frame closes
    // `out` on the next frame.
    uint8_t release_pending = 0;
    int64_t release_stamp = 0;

    explicit STEPSEQUENCER(int variant);
    ~STEPSEQUENCER() override;
};

// What the step reads of the clock followed, once per frame.
struct StepClock {
    float beats = 0.0f;  // at the horizon
    float bpm = 120.0f;
    bool running = false;
    int64_t time_offset = 0;
};

extern ObjectClass stepswitch_class;
extern ObjectClass stepslider_class;
extern ObjectClass stepnote_class;

void stepswitch_class_init();
void stepslider_class_init();
void stepnote_class_init();
void stepsequencer_class_init(int variant);
WINDOW* stepswitch_create();
WINDOW* stepslider_create();
WINDOW* stepnote_create();
void stepsequencer_delete(WINDOW* window);
intptr_t stepsequencer_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void stepsequencer_draw(WINDOW* window, int width, int height);
void stepsequencer_step(OBJECT* object);
bool stepsequencer_at_rest(OBJECT* object);

// --- playing (step_sequencer_play.cpp) ---------------------------------------

// Fills the shared pool once; later calls change nothing.
void stepsequencer_pool_fill();
// Events free in the pool.
int stepsequencer_pool_free();
// Works out the current step for the clock, schedules the notes of the steps
// passed and hands on what is due. True when the current step changed.
bool stepsequencer_advance(STEPSEQUENCER* sequencer, const StepClock& clock);
// Whether stepsequencer_advance with this clock would change nothing: the
// clock stopped and already seen stopped, nothing scheduled or due, and the
// step and phase where the stopped clock leaves them.
bool stepsequencer_settled(const STEPSEQUENCER* sequencer, const StepClock& clock);
// Sends every pending note-off now (with its scheduled time stamp) and gives
// every event back to the pool: a sequencer going away leaves no note on.
void stepsequencer_release_events(STEPSEQUENCER* sequencer);
// The value of a per-step parameter at index i, taken modulo the variable's
// value count; `fallback` when it has no storage.
float stepsequencer_param(const VARIABLE& variable, int index, float fallback);
