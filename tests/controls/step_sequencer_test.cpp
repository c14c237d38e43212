// The step sequencers through the surface harness: a clock started on the
// fake time, frames stepped at chosen times, notes read back from
// "Korvo Out 0" with their time stamps.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "controls/step_sequencer.h"
#include "platform/colour.h"
#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "ports/midi.h"
#include "support/surface_harness.h"

namespace {

struct Note {
    uint8_t status, pitch, velocity;
    int64_t time;
};

// "Korvo Out n" read with the time stamp of every message.
class TimedCapture {
public:
    explicit TimedCapture(int target) {
        std::string name = "Korvo Out " + std::to_string(target);
        port_ = MIDI.Open(PORT_SOURCE, name.c_str());
    }
    ~TimedCapture() {
        if (port_)
            MIDI.Close(port_);
    }
    std::vector<Note> take() {
        std::vector<Note> out;
        uint8_t b[16];
        int64_t t = 0;
        while (port_) {
            int n = MIDI.Receive(port_, b, sizeof b, &t);
            if (n <= 0)
                break;
            EXPECT_EQ(n, 3);
            out.push_back(Note{b[0], n > 1 ? b[1] : uint8_t(0), n > 2 ? b[2] : uint8_t(0), t});
        }
        return out;
    }
    static std::vector<Note> ons(const std::vector<Note>& all) {
        std::vector<Note> r;
        for (const Note& n : all)
            if (n.velocity > 0)
                r.push_back(n);
        return r;
    }
    static std::vector<Note> offs(const std::vector<Note>& all) {
        std::vector<Note> r;
        for (const Note& n : all)
            if (n.velocity == 0)
                r.push_back(n);
        return r;
    }

private:
    void* port_ = nullptr;
};

using S = STEPSEQUENCER;

// At 120 bpm a beat is 500000 us; frames at whole 32nds of a beat keep the
// beat positions exact in float, so the stamps are exact too.
constexpr int64_t kBeat = 500000;
constexpr int64_t kTick = kBeat / 32;

class StepTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        rt->frame_value.SetFloat(0.0f);  // no look-ahead unless a test asks
    }
    S* make(const char* cls, const char* name = "S", int w = 400, int h = 60) {
        S* s = static_cast<S*>(create(cls, name, 10, 10, w, h));
        EXPECT_NE(s, nullptr);
        step();  // the parameters get their first values
        return s;
    }
    Clock& clk(int i = 0) { return rt->clocks[i]; }
    void on(S* s, std::initializer_list<int> steps) {
        for (int i : steps)
            s->x.FloatsA()[i] = 1.0f;
    }
    void expr(S* s, const char* name, const char* text) {
        VARIABLE* v = var(s, name);
        ASSERT_NE(v, nullptr) << name;
        ASSERT_EQ(v->SetExpression(text), 1) << text;
    }
    void notify(S* s) { window_send_message(s, NOTIFY_OBJECT_CHANGED); }
    // One frame with the fake time at `us`.
    void frame_at(int64_t us) {
        clock.set_us(us - int64_t(kFrameMs) * 1000);
        step();
    }
    // Starts clock 0 now (t0) and runs a frame there.
    void start() {
        step();
        t0 = clock.us();
        clk().Start();
        frame_at(t0);
    }
    // Frames every 32nd of a beat, from the last one up to `ticks` after t0.
    void run_to(int ticks) {
        for (; at < ticks; at++)
            frame_at(t0 + (at + 1) * kTick);
    }
    int64_t t0 = 0;
    int at = 0;
};

TEST_F(StepTest, StepUnderTheClock) {
    S* s = make("StepNote");
    EXPECT_EQ(s->steps_in_force, 16);  // in force before any change notice
    EXPECT_EQ(s->div_in_force, 16);
    start();
    // 120 bpm, div 16: a step every 0.125 s; 16 steps wrap after 2 s.
    const std::pair<int64_t, int> cases[] = {
        {124999, 0}, {125000, 1}, {999999, 7}, {1000000, 8}, {1875000, 15}, {2000000, 0}, {2125000, 1},
    };
    for (const auto& c : cases) {
        frame_at(t0 + c.first);
        EXPECT_EQ(s->current_step, c.second) << c.first;
        EXPECT_EQ(value(s, "step"), float(c.second)) << c.first;
    }
}

TEST_F(StepTest, NotesCarryStampAndPerIndexParameters) {
    TimedCapture midi(0);
    S* s = make("StepNote");
    on(s, {1, 5, 9});
    expr(s, "pitch", "{48, 50, 52, 53, 55, 57, 59, 60, 62, 64}");
    expr(s, "channel", "{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}");
    expr(s, "velocity", "{0.25, 0.5, 1.0}");
    clk().SetTimeOffset(-2500);
    start();
    run_to(80);  // 2.5 beats
    std::vector<Note> got = midi.take();
    // Length 0.5 (the default): each note lasts half a step (62500 us).
    struct Want {
        uint8_t status, pitch, velocity;
        int64_t time;
    };
    const Want want[] = {
        {0x91, 50, 63, 125000}, {0x91, 50, 0, 187500},   {0x95, 57, 127, 625000},
        {0x95, 57, 0, 687500},  {0x99, 64, 31, 1125000}, {0x99, 64, 0, 1187500},
    };
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].status, want[i].status) << i;
        EXPECT_EQ(got[i].pitch, want[i].pitch) << i;
        EXPECT_EQ(got[i].velocity, want[i].velocity) << i;
        EXPECT_EQ(got[i].time, t0 + want[i].time - 2500) << i;
    }
}

TEST_F(StepTest, LookAheadStampsNotesBeforeTheirFrame) {
    TimedCapture midi(0);
    S* s = make("StepNote");
    on(s, {1});
    rt->frame_value.SetFloat(0.016f);  // 60 ms ahead
    start();
    frame_at(t0 + 70000);  // step 1 begins at 125000: inside the horizon
    std::vector<Note> got = midi.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].velocity, 127);
    EXPECT_NEAR(double(got[0].time - t0), 125000.0, 1.0);
    EXPECT_EQ(s->horizon, t0 + 70000 + 60000);
    frame_at(t0 + 65000);  // time never runs back, nor does the horizon
    EXPECT_EQ(s->horizon, t0 + 70000 + 60000);
}

TEST_F(StepTest, LegatoOverlapsTheNextNote) {
    TimedCapture midi(0);
    S* s = make("StepNote");
    on(s, {2, 3});
    expr(s, "legato", "1");
    start();
    run_to(40);
    std::vector<Note> got = midi.take();
    ASSERT_EQ(got.size(), 4u);
    // on 2, on 3, then 2's note-off 1.1 steps after its note-on, then 3's
    // (no step after it is on: its own length).
    EXPECT_EQ(got[0].velocity, 127);
    EXPECT_EQ(got[0].time, t0 + 250000);
    EXPECT_EQ(got[1].velocity, 127);
    EXPECT_EQ(got[1].time, t0 + 375000);
    EXPECT_EQ(got[2].velocity, 0);
    EXPECT_NEAR(double(got[2].time - t0), 250000.0 + 137500.0, 1.0);
    EXPECT_EQ(got[3].velocity, 0);
    EXPECT_EQ(got[3].time, t0 + 375000 + 62500);
}

TEST_F(StepTest, SwingDelaysOddStepsButNotTriplets) {
    struct Case {
        int div;
        const char* length;
        std::vector<std::pair<int64_t, int64_t>> notes;  // on, off (us after t0)
    };
    const double third = kBeat / 3.0;
    const Case cases[] = {
        // Odd steps start 0.125 beat late and end at their unswung time.
        {16, "1", {{0, 125000}, {187500, 250000}, {250000, 375000}, {437500, 500000}}},
        // A swung note shorter than its swing ends right after it starts.
        {16, "0.25", {{0, 31250}, {187500, 187500}, {250000, 281250}, {437500, 437500}}},
        // Triplet divisions are not swung.
        {12, "1", {{0, int64_t(third)}, {int64_t(third), int64_t(2 * third)}}},
    };
    TimedCapture midi(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.div);
        S* s = make("StepNote");
        s->div = c.div;
        notify(s);
        on(s, {0, 1, 2, 3});
        expr(s, "swing", "0.5");
        expr(s, "length", c.length);
        at = 0;
        midi.take();
        start();
        run_to(c.div == 16 ? 32 : 24);
        std::vector<Note> got = midi.take();
        std::vector<Note> ons = TimedCapture::ons(got), offs = TimedCapture::offs(got);
        ASSERT_GE(ons.size(), c.notes.size());
        ASSERT_GE(offs.size(), c.notes.size());
        for (size_t i = 0; i < c.notes.size(); i++) {
            EXPECT_NEAR(double(ons[i].time - t0), double(c.notes[i].first), 1.0) << i;
            EXPECT_NEAR(double(offs[i].time - t0), double(c.notes[i].second), 1.0) << i;
        }
        // Every note-on is sent before its note-off.
        int open = 0;
        for (const Note& n : got) {
            open += n.velocity > 0 ? 1 : -1;
            EXPECT_GE(open, 0);
        }
        clk().Halt();
        step();
        window_destroy(s);
    }
}

TEST_F(StepTest, StoppingFlushesEveryPendingNoteOff) {
    // Pause (Stop) and stop-and-rewind (Halt) both send every pending
    // note-off at once, with the time stamps they were scheduled for.
    TimedCapture midi(0);
    for (bool halt : {false, true}) {
        SCOPED_TRACE(halt ? "halt" : "stop");
        S* s = make("StepNote");
        on(s, {0, 1});
        expr(s, "legato", "1");
        expr(s, "length", "1");
        at = 0;
        midi.take();
        start();
        run_to(8);  // step 1 has just begun: both notes sound
        std::vector<Note> got = midi.take();
        EXPECT_EQ(TimedCapture::ons(got).size(), 2u);
        EXPECT_EQ(TimedCapture::offs(got).size(), 0u);
        if (halt)
            clk().Halt();
        else
            clk().Stop();
        frame_at(clock.us() + 16000);
        got = midi.take();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].velocity, 0);
        EXPECT_EQ(got[1].velocity, 0);
        // 0's note-off 1.1 steps after 0, 1's a whole step after 1; the
        // frame came 16 ms after the stop.
        EXPECT_EQ(got[0].time, t0 + 137500 + 16000);
        EXPECT_EQ(got[1].time, t0 + 250000 + 16000);
        EXPECT_EQ(s->running, 0);
        EXPECT_EQ(stepsequencer_pool_free(), kStepEventPool);
        clk().Halt();
        window_destroy(s);
    }
}

TEST_F(StepTest, FreeRunningParameters) {
    // Four steps, three pitches: free running they cycle with period 3
    // across the pattern; otherwise the list restarts at step 0.
    const std::pair<int, std::vector<int>> cases[] = {
        {1, {60, 62, 64, 60, 62, 64, 60, 62}},
        {0, {60, 62, 64, 60, 60, 62, 64, 60}},
    };
    TimedCapture midi(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        S* s = make("StepNote");
        s->steps = 4;
        s->free_run = c.first;
        notify(s);
        on(s, {0, 1, 2, 3});
        expr(s, "pitch", "{60, 62, 64}");
        at = 0;
        midi.take();
        start();
        run_to(63);  // 8 steps
        std::vector<int> pitches;
        for (const Note& n : TimedCapture::ons(midi.take()))
            pitches.push_back(n.pitch);
        EXPECT_EQ(pitches, c.second);
        ScriptValue phase;
        int count = 1;
        ASSERT_EQ(OBJECT::GetAttribute(s, "parameters_phase", &phase, &count), 1);
        EXPECT_EQ(phase.AsInt(), c.first ? 7 : 3);
        clk().Halt();
        step();
        window_destroy(s);
    }
}

TEST_F(StepTest, ChangingStepsWhileRunningKeepsTheStep) {
    TimedCapture midi(0);
    S* s = make("StepNote");
    on(s, {0, 1, 2, 3, 4, 5, 6, 7});
    start();
    run_to(8 * 21 + 2);  // k = 21: step 5 of the second pass
    ASSERT_EQ(s->current_step, 5);
    midi.take();
    for (int n : {8, 7, 6}) {
        s->steps = n;
        notify(s);
        run_to(at + 1);
        EXPECT_EQ(s->current_step, 5) << n;
        // No note replayed; a pending note-off keeps its time.
        for (const Note& note : midi.take()) {
            EXPECT_EQ(note.velocity, 0) << n;
            EXPECT_EQ(note.time, t0 + 172 * kTick) << n;
        }
    }
    run_to((at / 8 + 1) * 8);  // the next step begins: 5 was the last of 6
    EXPECT_EQ(s->current_step, 0);
    EXPECT_EQ(TimedCapture::ons(midi.take()).size(), 1u);
    // x and the per-step parameters follow the step count.
    EXPECT_EQ(s->x.Capacity(), 6);
    EXPECT_EQ(s->x.Size(), 6);
    EXPECT_EQ(var(s, "velocity")->Capacity(), 6);
}

TEST_F(StepTest, OneStepPatternPlaysEveryStep) {
    TimedCapture midi(0);
    S* s = make("StepNote");
    s->steps = 1;
    notify(s);
    on(s, {0});
    start();
    run_to(31);  // a beat but a tick: four steps of a sixteenth
    EXPECT_EQ(TimedCapture::ons(midi.take()).size(), 4u);
}

TEST_F(StepTest, RewindRestartsWithoutBurstOrHangingNote) {
    TimedCapture midi(0);
    S* s = make("StepNote");
    on(s, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    expr(s, "length", "1");
    start();
    run_to(8 * 10 + 4);  // in the middle of step 10
    midi.take();
    clk().Rewind();  // running on from beat 0
    EXPECT_EQ(s->beat_offset, 0.0f);
    int64_t rewound = clock.us();
    frame_at(rewound + 16000);
    EXPECT_EQ(s->current_step, 0);
    // Step 0 once, stamped at the rewind; not steps 11..15 again.
    std::vector<Note> got = midi.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].velocity, 127);
    EXPECT_NEAR(double(got[0].time - rewound), 0.0, 1.0);
    // Step 10's note-off keeps its distance instead of waiting for beat 2.75.
    frame_at(rewound + 100000);
    got = midi.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].velocity, 0);
    EXPECT_NEAR(double(got[0].time - rewound), 16000.0 + 62500.0, 1.0);
}

TEST_F(StepTest, PoolExhaustedNeverLeavesANoteHanging) {
    TimedCapture midi(0);
    // Forty one-step patterns of four beats each hold a note-off pending...
    for (int i = 0; i < 40; i++) {
        S* s = make("StepNote", ("H" + std::to_string(i)).c_str());
        s->steps = 1;
        s->div = 1;
        notify(s);
        on(s, {0});
        expr(s, "channel", "5");
        expr(s, "pitch", std::to_string(20 + i).c_str());
        expr(s, "length", "1");
    }
    // ...while four patterns of 64 sixty-fourths pass a whole beat in one
    // frame: 256 notes due at once, more than the pool holds.
    for (int i = 0; i < 4; i++) {
        S* s = make("StepNote", ("N" + std::to_string(i)).c_str());
        s->steps = 64;
        s->div = 256;
        notify(s);
        for (int j = 0; j < 64; j++)
            s->x.FloatsA()[j] = 1.0f;
        expr(s, "channel", std::to_string(i + 1).c_str());
        expr(s, "length", "1");
    }
    start();
    std::vector<Note> got = midi.take();
    frame_at(t0 + kBeat);
    std::vector<Note> burst = midi.take();
    size_t burst_ons = 0;
    for (const Note& n : TimedCapture::ons(burst))
        burst_ons += (n.status & 0x0F) < 4;
    EXPECT_GT(burst_ons, 100u);
    EXPECT_LT(burst_ons, 256u);  // the pool ran out: some notes were skipped whole
    got.insert(got.end(), burst.begin(), burst.end());
    frame_at(t0 + kBeat + 16000);
    clk().Stop();
    frame_at(t0 + kBeat + 32000);
    burst = midi.take();
    got.insert(got.end(), burst.begin(), burst.end());
    // Per channel and pitch, every note-on is closed by a note-off.
    std::map<int, int> open;
    for (const Note& n : got) {
        int& o = open[(n.status & 0x0F) * 128 + n.pitch];
        o += n.velocity > 0 ? 1 : -1;
        EXPECT_GE(o, 0);
        EXPECT_LE(o, 1);
    }
    EXPECT_EQ(open.size(), 40u + 4u);
    for (const auto& [key, o] : open)
        EXPECT_EQ(o, 0) << key;
    EXPECT_EQ(stepsequencer_pool_free(), kStepEventPool);
}

TEST_F(StepTest, PlayingTakesNoMemory) {
    TimedCapture midi(0);
    S* s = make("StepNote");
    on(s, {0, 2, 3, 5, 8, 13});
    expr(s, "legato", "1");
    start();
    run_to(64);  // every value has been through the output once
    uint32_t used = rt->budget.used;
    run_to(64 * 4);
    EXPECT_EQ(rt->budget.used, used);
    EXPECT_GE(midi.take().size(), 24u);
}

TEST_F(StepTest, ChannelAndPitchAreClamped) {
    TimedCapture midi(0);
    S* s = make("StepNote");
    on(s, {0, 1, 2});
    expr(s, "pitch", "{-5, 200, 60.9}");
    expr(s, "channel", "{0, 17, 3.7}");
    expr(s, "velocity", "2");
    start();
    run_to(20);
    std::vector<Note> got = TimedCapture::ons(midi.take());
    ASSERT_EQ(got.size(), 3u);
    const uint8_t want[3][3] = {{0x90, 0, 127}, {0x9F, 127, 127}, {0x92, 60, 127}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(got[i].status, want[i][0]) << i;
        EXPECT_EQ(got[i].pitch, want[i][1]) << i;
        EXPECT_EQ(got[i].velocity, want[i][2]) << i;
    }
}

TEST_F(StepTest, DestroyingASoundingSequencerSendsItsNoteOff) {
    TimedCapture midi(0);
    S* s = make("StepNote");
    on(s, {0});
    expr(s, "length", "1");
    start();
    run_to(2);
    EXPECT_EQ(TimedCapture::ons(midi.take()).size(), 1u);
    EXPECT_EQ(stepsequencer_pool_free(), kStepEventPool - 1);
    window_destroy(s);
    std::vector<Note> got = midi.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].velocity, 0);
    EXPECT_EQ(stepsequencer_pool_free(), kStepEventPool);
}

TEST_F(StepTest, SwitchOutFollowsTheGate) {
    S* s = make("StepSwitch");
    on(s, {1});
    expr(s, "value", "0.75");
    start();
    VARIABLE* out = var(s, "out");
    int64_t rise = 0;
    std::vector<std::pair<int, float>> changes;  // tick, value
    float last = value(s, "out");
    for (int t = 1; t <= 16; t++) {
        clock.set_us(t0 + t * kTick - 16000);
        clock.advance_ms(kFrameMs);
        // The step alone, so that the change's stamp can be read before
        // the frame's output clears it.
        stepsequencer_step(s);
        float v = out->FloatsA()[0];
        if (v != last) {
            changes.push_back({t, v});
            if (v > 0.0f)
                rise = int64_t((uint64_t(out->stamp_high) << 32) | out->stamp_low);
            last = v;
        }
        out->SetChanged(0, 0, 0);
    }
    EXPECT_EQ(changes, (std::vector<std::pair<int, float>>{{8, 0.75f}, {12, 0.0f}}));
    EXPECT_EQ(rise, t0 + 125000);
}

TEST_F(StepTest, SwitchGateShorterThanAFrameStillCloses) {
    S* s = make("StepSwitch");
    s->div = 64;  // steps of 31250 us
    notify(s);
    on(s, {1});
    expr(s, "length", "0.25");
    start();
    frame_at(t0 + kTick);
    frame_at(t0 + 3 * kTick - 1000);  // step 1's gate opened and closed since
    EXPECT_EQ(value(s, "out"), 1.0f);
    frame_at(t0 + 3 * kTick + 1000);
    EXPECT_EQ(value(s, "out"), 0.0f);
}

TEST_F(StepTest, SliderOutHoldsOrRamps) {
    for (const char* ramp : {"0", "1"}) {
        SCOPED_TRACE(ramp);
        S* s = make("StepSlider");
        s->x.FloatsA()[0] = 0.2f;
        s->x.FloatsA()[1] = 0.6f;
        expr(s, "ramp", ramp);
        at = 0;
        start();
        run_to(4);  // half way through step 0
        EXPECT_NEAR(value(s, "out"), ramp[0] == '1' ? 0.4f : 0.2f, 1e-6f);
        run_to(8);
        EXPECT_NEAR(value(s, "out"), 0.6f, 1e-6f);
        clk().Halt();
        step();
        window_destroy(s);
    }
}

TEST_F(StepTest, TouchTogglesAndPaints) {
    S* s = make("StepSwitch", "S", 400, 60);  // 16 cells of 25 px
    auto at_step = [&](int i) { return s->abs_x + i * 25 + 12; };
    int y = cy(s);
    {
        Finger f(at_step(3), y);
        EXPECT_EQ(f.user(), kClaimMark);
        EXPECT_EQ(value(s, "x", 3), 1.0f);
        f.lift();
        EXPECT_EQ(f.user(), 0u);
    }
    {
        Finger f(at_step(3), y);
        EXPECT_EQ(value(s, "x", 3), 0.0f);
    }
    // Paint: a stroke sets every step it passes to what the first became.
    s->paint = 1;
    {
        Finger f(at_step(2), y);
        f.move(at_step(6), y);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(value(s, "x", i), i >= 2 && i <= 6 ? 1.0f : 0.0f) << i;
        f.lift();
    }
    {
        Finger f(at_step(4), y);  // on: the stroke clears
        f.move(at_step(1), y);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(value(s, "x", i), i >= 5 && i <= 6 ? 1.0f : 0.0f) << i;
        f.lift();
    }
    // Two rows: a stroke into the other row sets only the step reached.
    s->row = 2;
    notify(s);
    int top = s->abs_y + s->rect.height / 4, bottom = s->abs_y + 3 * s->rect.height / 4;
    auto col = [&](int c) { return s->abs_x + c * s->rect.width / 8 + 5; };
    {
        Finger f(col(0), top);   // step 0 on
        f.move(col(3), bottom);  // step 11
        EXPECT_EQ(value(s, "x", 0), 1.0f);
        EXPECT_EQ(value(s, "x", 11), 1.0f);
        EXPECT_EQ(value(s, "x", 8), 0.0f);
        EXPECT_EQ(value(s, "x", 1), 0.0f);
        f.lift();
    }
}

TEST_F(StepTest, SliderSweepSetsTheBars) {
    S* s = make("StepSlider", "L", 400, 101);
    int left = s->abs_x + 5, right = s->abs_x + 395;
    {
        Finger f(left, s->abs_y);
        step();
        f.move(right, s->abs_y + 100);
        step();
        f.lift();
    }
    EXPECT_EQ(value(s, "x", 0), 1.0f);
    EXPECT_LT(value(s, "x", 15), 0.1f);  // the line at the column's left edge
    for (int i = 1; i < 16; i++)
        EXPECT_LE(value(s, "x", i), value(s, "x", i - 1)) << i;
    EXPECT_EQ(s->bar_height[0], 101);
    // Grid of 5 levels: only quarters; above the first level the next one up.
    s->grid = 1;
    s->grid_steps = 5;
    {
        Finger f(s->abs_x + 12, s->abs_y + 100 - 30);  // u = 0.3: 1.2 levels -> 2
        step();
        f.lift();
    }
    EXPECT_EQ(value(s, "x", 0), 0.5f);
    {
        Finger f(s->abs_x + 12, s->abs_y + 100 - 10);  // u = 0.1: 0.4 levels -> 0
        step();
        f.lift();
    }
    EXPECT_EQ(value(s, "x", 0), 0.0f);
}

TEST_F(StepTest, SizeRule) {
    S* grid = make("StepNote", "G", 100, 20);
    EXPECT_EQ(grid->rect.width, 16 * kStepCell);
    EXPECT_EQ(grid->rect.height, kStepCell);
    grid->row = 2;
    notify(grid);
    EXPECT_EQ(grid->rect.width, 16 * kStepCell);
    EXPECT_EQ(grid->rect.height, 2 * kStepCell);
    grid->label = 1;
    notify(grid);
    int line = font_line_height(rt->label_font->font());
    EXPECT_GT(line, 0);
    EXPECT_EQ(grid->rect.height, 2 * kStepCell + line + 4);
    S* bars = make("StepSlider", "B", 100, 10);
    EXPECT_EQ(bars->rect.width, 16 * kStepCell);
    EXPECT_EQ(bars->rect.height, kStepCell);
}

TEST_F(StepTest, DrawsCellsAndBars) {
    S* s = make("StepSwitch");
    on(s, {2});
    start();
    run_to(8);  // step 1 is current
    renderer->clear();
    window_invalidate(s);
    frame(0, 1);
    std::vector<DrawCall> cells = draws("sliced");
    ASSERT_EQ(cells.size(), 16u);
    EXPECT_EQ(cells[0].rects[0].x, 3);  // slice mode
    EXPECT_EQ(cells[0].colour, color_brighten(COLOR(kKindSecondColour), 0));
    EXPECT_EQ(cells[1].colour, color_brighten(COLOR(kKindSecondColour), 128));
    EXPECT_EQ(cells[2].colour, color_brighten(COLOR(kKindColour), 0));
    EXPECT_EQ(cells[2].x, s->abs_x + 2 * s->rect.width / 16);

    S* b = make("StepSlider", "B");
    b->x.FloatsA()[3] = 0.5f;
    step();
    renderer->clear();
    window_invalidate(b);
    frame(0, 1);
    std::vector<DrawCall> parts = draws("part");
    int bar = 0;
    for (const DrawCall& c : parts)
        if (c.x == b->abs_x + 3 * b->rect.width / 16 && c.h == b->rect.height / 2)
            bar++;
    EXPECT_EQ(bar, 2);  // the bar and the part above it
}

TEST_F(StepTest, ProjectRoundTrip) {
    S* s = make("StepNote", "RT");
    s->steps = 12;
    s->div = 12;
    s->row = 3;
    s->target = 2;
    s->free_run = 1;
    s->color[1] = 0x123456;
    notify(s);
    on(s, {3, 11});
    ScriptValue v;
    v.SetInt(5);
    EXPECT_EQ(OBJECT::SetAttribute(s, "parameters_phase", &v, 1), 0);  // read only
    dstring first;
    rt->WriteProject(first);
    EXPECT_EQ(std::string(first.c_str()).find("parameters_phase"), std::string::npos);
    rt->Reset();
    apply(first.c_str());
    SCOPE* scope = rt->RootObject()->scope.FindScope("RT");
    ASSERT_NE(scope, nullptr);
    S* back = reinterpret_cast<S*>(scope->user);
    EXPECT_EQ(back->steps_in_force, 12);
    EXPECT_EQ(back->div_in_force, 12);
    EXPECT_EQ(back->triplet, 1);
    EXPECT_EQ(back->row_in_force, 3);
    EXPECT_EQ(back->target, 2);
    EXPECT_EQ(back->colour_in_use[1], 0x123456);
    EXPECT_EQ(value(back, "x", 3), 1.0f);
    EXPECT_EQ(value(back, "x", 11), 1.0f);
    dstring second;
    rt->WriteProject(second);
    EXPECT_STREQ(first.c_str(), second.c_str());
}

TEST_F(StepTest, FollowsTheClockChosen) {
    S* s = make("StepSwitch");
    s->clock = 3;
    notify(s);
    EXPECT_EQ(rt->clocks[0].watchers.count, 0);
    EXPECT_EQ(rt->clocks[3].watchers.count, 1);
    clk(3).Start();
    frame_at(clock.us() + 250000);
    EXPECT_EQ(s->current_step, 2);
    window_destroy(s);
    EXPECT_EQ(rt->clocks[3].watchers.count, 0);
}

}  // namespace
