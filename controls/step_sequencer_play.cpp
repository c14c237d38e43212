// The step sequencers' playing: the shared event pool, the step under the
// clock, the scheduling of notes with swing, legato and per-step parameters,
// and the hand-over of what is due as MIDI notes (StepNote) or as the `out`
// gate (StepSwitch), or the clock-following `out` of StepSlider.

#include <cmath>

#include "controls/step_sequencer.h"
#include "runtime/device_runtime.h"

namespace {

// The pool lives for the program: events move between it and the
// sequencers' lists and never touch the heap while playing.
StepEvent g_events[kStepEventPool];
StepEvent* g_free[kStepEventPool];
int g_free_count = 0;
bool g_filled = false;

StepEvent* take_event() { return g_free_count > 0 ? g_free[--g_free_count] : nullptr; }

void give_event(StepEvent* e) {
    e->detach();
    if (g_free_count < kStepEventPool)
        g_free[g_free_count++] = e;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

int modulo(int64_t a, int n) {
    int64_t r = a % n;
    return int(r < 0 ? r + n : r);
}

// Moves every pending event up to time t to the due list as a note-off.
void flush_until(STEPSEQUENCER* s, float t) {
    while (StepEvent* e = s->pending.first) {
        if (e->time > t)
            break;
        e->value = 0.0f;
        s->due.insert(e, true);
    }
}

void flush_all(STEPSEQUENCER* s) {
    while (StepEvent* e = s->pending.first) {
        e->value = 0.0f;
        s->due.insert(e, true);
    }
}

// Schedules the note of pattern position j (the step passed), its note-on
// due now and its note-off pending. A note is taken only with its note-off:
// with fewer than two events left in the pool it is skipped whole.
void schedule(STEPSEQUENCER* s, int j, float t_on, float swing_shift, float step_length) {
    int count = s->x.Size() > 0 ? s->x.Size() : 1;
    int pi = s->phase - s->current_step + modulo(j, count);
    float pitch = stepsequencer_param(s->pitch, pi, 60.0f);
    float channel = stepsequencer_param(s->channel, pi, 1.0f);
    if (std::isnan(pitch) || std::isnan(channel))
        return;
    if (g_free_count < 2)
        return;
    // Clamped so that no expression can put a status byte where a data
    // byte belongs.
    int p = int(clampf(pitch, 0.0f, 127.0f));
    int c = int(clampf(channel, 1.0f, 16.0f));
    StepEvent* on = take_event();
    StepEvent* off = take_event();
    on->pitch = off->pitch = p;
    on->channel = off->channel = c;
    on->value = stepsequencer_param(s->value, pi, 0.0f);
    on->time = t_on;
    s->due.insert(on, true);

    float t_off;
    if (stepsequencer_param(s->legato, pi, 0.0f) > 0.0f && stepsequencer_param(s->x, j + 1, 0.0f) > 0.0f) {
        t_off = t_on + 4.4f / float(s->div_in_force);  // overlaps the next note
    } else {
        float length = stepsequencer_param(s->length, pi, 1.0f);
        t_off = t_on + kind_clamp01(length) * step_length - swing_shift;
    }
    // A swung step shorter than its swing would end before it began; its
    // note-off then follows the note-on at once instead of hanging it.
    if (!(t_off >= t_on))
        t_off = t_on;
    off->value = 0.0f;
    off->time = t_off;
    s->pending.insert(off, true);
}

// Microseconds at which a relative beat position falls.
int64_t stamp_of(const STEPSEQUENCER* s, const StepClock& c, float time, float rel) {
    double per_beat = c.bpm > 0.0f && std::isfinite(c.bpm) ? 60000000.0 / double(c.bpm) : 0.0;
    double t = double(s->horizon) + (double(time) - double(rel)) * per_beat + double(c.time_offset);
    if (!(t > -9.0e18))
        t = -9.0e18;
    if (t > 9.0e18)
        t = 9.0e18;
    return int64_t(t);
}

void publish_stamped(VARIABLE& v, float value, int64_t stamp) {
    if (!v.storage || v.ValueStorage() || v.Capacity() < 1)
        return;
    float* a = v.FloatsA();
    if (a[0] == value)
        return;
    a[0] = value;
    uint64_t u = uint64_t(stamp);
    v.SetChanged(1, uint32_t(u), uint32_t(u >> 32));
}

// Hands on the due events in time order and gives them back to the pool.
void output_due(STEPSEQUENCER* s, const StepClock& c, float rel) {
    if (s->variant == STEP_NOTE) {
        DeviceRuntime* rt = s->runtime;
        while (StepEvent* e = s->due.first) {
            if (rt) {
                uint8_t bytes[3] = {uint8_t(0x8F + e->channel), uint8_t(e->pitch),
                                    uint8_t(int(kind_clamp01(e->value) * 127.0f))};
                rt->SendMidi(s->target, bytes, 3, stamp_of(s, c, e->time, rel));
            }
            give_event(e);
        }
        return;
    }
    if (s->variant != STEP_SWITCH)
        return;
    StepEvent* first = s->due.first;
    if (!first) {
        if (s->release_pending) {
            s->release_pending = 0;
            publish_stamped(s->out, 0.0f, s->release_stamp);
        }
        return;
    }
    // The largest value wins, so that a gate shorter than a frame is seen.
    float best = 0.0f;
    int64_t best_stamp = stamp_of(s, c, first->time, rel);
    StepEvent* last = first;
    for (StepEvent* e = first; e; e = e->next) {
        float v = kind_clamp01(e->value);
        if (v > best) {
            best = v;
            best_stamp = stamp_of(s, c, e->time, rel);
        }
        last = e;
    }
    s->release_pending = best > 0.0f && last->value <= 0.0f;
    if (s->release_pending)
        s->release_stamp = stamp_of(s, c, last->time, rel);
    publish_stamped(s->out, best, best_stamp);
    while (StepEvent* e = s->due.first)
        give_event(e);
}

}  // namespace

int StepEvent::compare(const StepEvent* other) const {
    float d = time - other->time;
    return d < 0.0f ? -1 : (d > 0.0f ? 1 : 0);
}

void stepsequencer_pool_fill() {
    if (g_filled)
        return;
    g_filled = true;
    for (StepEvent& e : g_events)
        g_free[g_free_count++] = &e;
}

int stepsequencer_pool_free() { return g_free_count; }

float stepsequencer_param(const VARIABLE& v, int index, float fallback) {
    if (!v.storage)
        return fallback;
    int n = v.Size() < v.Capacity() ? v.Size() : v.Capacity();
    if (n <= 0)
        return fallback;
    int i = modulo(index, n);
    return v.ValueStorage() ? v.ValuesA()[i].AsFloat() : v.FloatsA()[i];
}

namespace {

// Where the clock's beats put the pattern: the beat relative to the
// sequencer's offset, the count of steps since it and the step under it.
struct StepPosition {
    float rel = 0.0f;
    double kd = 0.0;
    int64_t k = 0;
    int current = 0;
};

StepPosition position_of(const STEPSEQUENCER* s, float beats) {
    const int n = s->steps_in_force > 0 ? s->steps_in_force : 1;
    const int d = s->div_in_force > 0 ? s->div_in_force : 1;
    StepPosition at;
    at.rel = beats - s->beat_offset;
    if (!std::isfinite(at.rel))
        at.rel = 0.0f;
    at.kd = std::floor(double(d) * double(at.rel) * 0.25);
    if (at.kd > 4.0e18)
        at.kd = 4.0e18;
    if (at.kd < -4.0e18)
        at.kd = -4.0e18;
    at.k = int64_t(at.kd);
    at.current = modulo(at.k, n);
    return at;
}

}  // namespace

bool stepsequencer_advance(STEPSEQUENCER* s, const StepClock& c) {
    const int n = s->steps_in_force > 0 ? s->steps_in_force : 1;
    const int d = s->div_in_force > 0 ? s->div_in_force : 1;
    const float step_length = 4.0f / float(d);
    const int prev = s->current_step;

    const StepPosition at = position_of(s, c.beats);
    const float rel = at.rel;
    if (s->resync) {
        // The position jumped (rewind, another clock): pending note-offs keep
        // their distance to the position instead of waiting for the old one.
        for (StepEvent* e = s->pending.first; e; e = e->next)
            e->time += rel - s->last_rel;
    }
    s->last_rel = rel;
    const double kd = at.kd;
    const int64_t k = at.k;
    const int current = at.current;
    float step_start = float(kd) * step_length;
    s->current_step = current;

    // Steps passed since the last frame.
    int delta = modulo(int64_t(current) - prev, n);
    int passed = delta;
    if (s->resync)
        passed = 1;
    else if (s->running && s->k_valid && k >= s->last_k)
        passed = k - s->last_k > n ? n : int(k - s->last_k);
    s->resync = 0;
    s->last_k = k;
    s->k_valid = 1;

    if (!s->free_run)
        s->phase = current;
    else
        s->phase += s->running ? passed : delta;

    if (s->variant == STEP_SLIDER) {
        if (c.running) {
            float r = stepsequencer_param(s->ramp, current, 1.0f);
            float a = stepsequencer_param(s->x, current, 0.0f);
            float b = stepsequencer_param(s->x, current + 1, 0.0f);
            float o = r > 0.0f ? a + (b - a) * (rel - step_start) * float(d) * 0.25f : a;
            publish_stamped(s->out, o, s->horizon);
            s->running = 1;
        } else {
            s->running = 0;
        }
        return current != prev;
    }

    if (c.running) {
        float swing = 0.0f;
        if (!s->triplet && d >= 2) {
            float sw = stepsequencer_param(s->swing, 0, 0.0f);
            swing = (std::isnan(sw) ? 0.0f : clampf(sw, -0.99f, 0.99f)) * step_length;
        }
        int end = current + 1, start;
        if (s->running) {
            start = end - passed;
            if (start < 1) {
                start += n;
                end += n;
            }
        } else {
            // The step under the clock when it started is played too.
            start = prev;
            if (start > end)
                end += n;
        }
        for (int j = start; j <= end; j++) {
            if (j == end) {
                flush_until(s, rel);
                break;
            }
            float shift = (j & 1) ? swing : 0.0f;
            float t_on = step_start - float(end - 1 - j) * step_length + shift;
            flush_until(s, t_on);
            if (stepsequencer_param(s->x, j, 0.0f) > 0.0f)
                schedule(s, j, t_on, shift, step_length);
        }
        s->running = 1;
    } else {
        s->running = 0;
        flush_all(s);
        if (s->free_run)
            s->phase = 0;
    }
    output_due(s, c, rel);
    return current != prev;
}

bool stepsequencer_settled(const STEPSEQUENCER* s, const StepClock& c) {
    if (c.running || s->running || s->resync || !s->k_valid || s->pending.first || s->due.first || s->release_pending)
        return false;
    const StepPosition at = position_of(s, c.beats);
    if (at.rel != s->last_rel || at.k != s->last_k || at.current != s->current_step)
        return false;
    if (!s->free_run)
        return s->phase == at.current;
    // Stopped, a free-running pattern starts again from its first step; the
    // slider's keeps its place.
    return s->variant == STEP_SLIDER || s->phase == 0;
}

void stepsequencer_release_events(STEPSEQUENCER* s) {
    if (s->pending.first || s->due.first) {
        StepClock c;
        if (s->runtime) {
            const Clock& clock = s->runtime->clocks[s->clock_in_force & 7];
            c.bpm = clock.GetBpm();
            c.time_offset = clock.GetTimeField();
        }
        flush_all(s);
        if (s->variant == STEP_NOTE)
            output_due(s, c, s->last_rel);
    }
    while (StepEvent* e = s->pending.first)
        give_event(e);
    while (StepEvent* e = s->due.first)
        give_event(e);
}
