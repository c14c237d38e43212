// The surface test harness: a started DeviceRuntime with the control kinds on
// a headless root window, fingers injected through the toolkit's own pointer
// dispatch, a fixed frame time on the fake clock, bitmap draws added to the
// recording renderer, and a reader on "Korvo Out n". See tests/README.md.
//
//   inject fingers -> step N frames -> read variables, MIDI bytes or draw calls
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/device_runtime.h"
#include "support/toolkit_harness.h"

// A pointer record (a finger or a pen) driven through pointer_create,
// pointer_move, pointer_set_buttons and pointer_destroy, in root coordinates.
class Finger {
public:
    // Pressed at (x, y) when `down`, else hovering there.
    Finger(int x, int y, bool down = true);
    ~Finger();
    Finger(const Finger&) = delete;
    Finger& operator=(const Finger&) = delete;

    void move(int x, int y);
    void press();
    void lift();  // button up; the record lives on until destroyed
    PointerRecord* record() const { return record_; }
    uintptr_t user() const;

private:
    PointerRecord* record_ = nullptr;
};

// Everything written to a "Korvo Out n" port since the last read.
class MidiCapture {
public:
    explicit MidiCapture(int target);
    ~MidiCapture();
    MidiCapture(const MidiCapture&) = delete;
    MidiCapture& operator=(const MidiCapture&) = delete;
    std::vector<uint8_t> take();

private:
    void* port_ = nullptr;
};

// The software device in place of the recording renderer while it lives:
// the toolkit's repaints go through the real renderer, and every presented
// frame is kept so that pixels can be read back (0xAARRGGBB, root
// coordinates). Falls back to nothing when the device cannot be made.
class SoftwarePixels {
public:
    SoftwarePixels();
    ~SoftwarePixels();
    SoftwarePixels(const SoftwarePixels&) = delete;
    SoftwarePixels& operator=(const SoftwarePixels&) = delete;
    bool ready() const { return ready_; }
    uint32_t at(int x, int y) const;

private:
    RENDERER saved_renderer_;
    RenderBackend saved_backend_;
    bool ready_ = false;
};

// Placeholder skin images (a plain filled rectangle of the listed logical
// size, 1x and "@2x") for every kind image the built-in data does not hold
// yet; registered once per process.
struct PlaceholderImage {
    const char* name;
    int width, height;
};
extern const PlaceholderImage kPlaceholderImages[];
extern const int kPlaceholderImageCount;
void surface_register_placeholders();

class SurfaceTest : public ToolkitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The fixed frame time the clock advances per frame.
    static constexpr int kFrameMs = 16;

    // Applies a project text; a page "P" of 1024 x 768 is there from SetUp.
    void apply(const std::string& text);
    // Creates a control of the class on the page (or inside `parent`).
    WINDOW* create(const char* cls, const char* name, int x, int y, int w, int h, WINDOW* parent = nullptr);
    // One frame: clock + kFrameMs, every object's step, the variables'
    // evaluation and publication, then the toolkit's frame (paint).
    void step(int frames = 1);
    // One frame of the real frame cycle: clock + kFrameMs, DeviceRuntime::Tick
    // (steps, evaluation, MIDI and OSC output, custom MIDI outputs), then the
    // toolkit's frame. The surface socket is moved to a free port first, so
    // tests side by side never share one.
    void tick(int frames = 1);
    VARIABLE* var(WINDOW* object, const char* name);
    float value(WINDOW* object, const char* name, int index = 0);
    // Writes an output from outside, as a script or OSC input would.
    void write(WINDOW* object, const char* name, float value);
    // Centre of a window in root coordinates.
    int cx(WINDOW* w) const { return w->abs_x + w->rect.width / 2; }
    int cy(WINDOW* w) const { return w->abs_y + w->rect.height / 2; }
    // Recorded bitmap draws ("sliced", "part", "bitmap") and fills.
    std::vector<DrawCall> draws(const std::string& op) const { return renderer->of(op); }

    std::unique_ptr<DeviceRuntime> rt;
    WINDOW* root = nullptr;
    WINDOW* page = nullptr;

private:
    RENDERER saved_;
};
