/*
 * Drives a live control surface under test and captures what it outputs as draw calls, pixels and
 * MIDI bytes. The fixture starts a device runtime on a 1024 by 768 root window, loads a small
 * project and swaps the renderer's three bitmap functions for ones that append to the active
 * recorder. Flat grey images stand in for art that is not built in. Time moves only when a test
 * asks: step() walks the objects itself, while tick() goes through the runtime. The bitmap
 * functions and the last presented frame are process-wide, so each user puts them back or resets
 * them.
 */
#include "support/surface_harness.h"

#include <cstring>

#include "controls/kind.h"
#include "foundation/alloc.h"
#include "platform/builtin_register.h"
#include "platform/render/renderer.h"
#include "platform/render/soft/soft.h"
#include "platform/resource/resource.h"
#include "ports/midi.h"
#include "runtime/budget.h"
#include "toolkit/pointer.h"

// Sizes (logical pixels) the kinds' geometry was worked out with; the art
// table in assets/art/object/README.md holds the sizes of the drawn images.
const PlaceholderImage kPlaceholderImages[] = {
    {"object/fader_bar_bottom", 24, 26},
    {"object/fader_bar_lower", 24, 8},
    {"object/fader_bar_lower_flat", 24, 8},
    {"object/fader_bar_top", 24, 26},
    {"object/fader_bar_upper", 24, 8},
    {"object/fader_button_corner", 16, 16},
    {"object/fader_button_left", 16, 16},
    {"object/hfader_left", 26, 8},
    {"object/hfader_left_full", 8, 8},
    {"object/hfader_right", 26, 8},
    {"object/hfader_right_full", 8, 8},
    {"object/hfader_upper", 8, 24},
    {"object/hfader_upper_flat", 8, 24},
    {"object/hfader_upper_full", 8, 24},
    {"object/hfader_upper_left", 26, 24},
    {"object/hfader_upper_right", 26, 24},
    {"object/container_corner", 16, 16},
    {"object/container_tabs_corneroff", 8, 8},
    {"object/container_tabs_corneron", 8, 8},
    {"object/container_tabs_corneroff_flip", 8, 8},
    {"object/container_tabs_corneron_flip", 8, 8},
    {"object/container_tabs_middlecorneroff", 8, 16},
    {"object/container_tabs_middlecorneron", 8, 16},
    {"object/container_tabs_middlecorneroff_flip", 8, 16},
    {"object/container_tabs_middlecorneron_flip", 8, 16},
    {"object/container_tabs_middleoff_middleoff", 13, 16},
    {"object/container_tabs_middleoff_middleon", 13, 16},
    {"object/container_tabs_middleon_middleoff", 13, 16},
    {"object/container_tabs_corneroff_corneroff", 13, 8},
    {"object/container_tabs_corneroff_corneron", 13, 8},
    {"object/container_tabs_corneron_corneroff", 13, 8},
};
const int kPlaceholderImageCount = int(sizeof kPlaceholderImages / sizeof kPlaceholderImages[0]);

namespace {

// Kept for the process: the resource manager serves them until exit.
std::vector<PIXMAP*>& placeholders() {
    static auto* kept = new std::vector<PIXMAP*>();  // reachable until exit
    return *kept;
}

// `scale` is a shift, not a factor: a 24 by 26 image at scale 1 becomes 48 by 52 pixels. Header
// and pixels share one block, with four bytes to a pixel.
PIXMAP* placeholder(int w, int h, int scale) {
    w <<= scale;
    h <<= scale;
    size_t bytes = sizeof(PIXMAP) + size_t(w) * size_t(h) * 4;
    PIXMAP* p = static_cast<PIXMAP*>(mem_calloc(1, bytes));
    p->format = 0x8888;
    p->width = uint16_t(w);
    p->height = uint16_t(h);
    p->scale = int16_t(scale);
    uint32_t* px = static_cast<uint32_t*>(const_cast<void*>(p->data()));
    for (int i = 0; i < w * h; i++)
        px[i] = 0xFFC0C0C0u;
    placeholders().push_back(p);
    return p;
}

// --- bitmap draws into the recording renderer ---------------------------------

void record(const char* op, int x, int y, int w, int h, COLOR colour) {
    // With no active recorder the draw is dropped.
    if (RecordingRenderer* r = RecordingRenderer::active()) {
        DrawCall c;
        c.op = op;
        // Callers pass coordinates relative to the current origin; the recorded ones include it,
        // so x 5 under an origin of 100 is kept as 105.
        c.x = x + g_renderer.origin_x;
        c.y = y + g_renderer.origin_y;
        c.w = w;
        c.h = h;
        c.colour = colour;
        r->calls.push_back(c);
    }
}
// The extra rect is no rectangle: it carries the mode and the bitmap's width in real pixels, 0
// without a bitmap. It must follow record(), since back() is the call just pushed.
void rec_sliced(int x, int y, PIXMAP* b, int w, int h, COLOR colour, int mode) {
    record("sliced", x, y, w, h, colour);
    if (RecordingRenderer::active())
        RecordingRenderer::active()->calls.back().rects.push_back(WindowRect{mode, b ? b->width : 0, 0, 0});
}
void rec_part(int x, int y, PIXMAP*, int w, int h, COLOR colour, int) { record("part", x, y, w, h, colour); }
// Records the logical size, so an image and its @2x twin should be told apart by other means than
// w and h; a null bitmap gives 0 by 0.
void rec_bitmap(int x, int y, PIXMAP* b, COLOR colour, int) {
    record("bitmap", x, y, b ? b->logical_width() : 0, b ? b->logical_height() : 0, colour);
}

}  // namespace

// Runs once per process, and later calls return at once. A name that already has a built-in bitmap
// keeps it, and gets no grey twin either.
void surface_register_placeholders() {
    static bool done = false;
    if (done)
        return;
    done = true;
    for (int i = 0; i < kPlaceholderImageCount; i++) {
        const PlaceholderImage& im = kPlaceholderImages[i];
        if (builtin_bitmap(im.name))
            continue;
        std::string twin = std::string(im.name) + "@2x";
        resource_add_memory_bitmap(im.name, placeholder(im.width, im.height, 0));
        resource_add_memory_bitmap(twin.c_str(), placeholder(im.width, im.height, 1));
    }
}

// --- Finger ---------------------------------------------------------------------------

Finger::Finger(int x, int y, bool down) {
    // With `down` false the contact exists but presses nothing until press().
    record_ = pointer_create(x, y, down ? POINTER_BUTTON_PRIMARY : 0, POINTER_KIND_CONTACT);
}

Finger::~Finger() {
    // The record may have ended before this object does; only a live one is destroyed.
    if (pointer_is_live(record_))
        pointer_destroy(record_);
}

void Finger::move(int x, int y) { pointer_move(record_, x, y); }
void Finger::press() { pointer_set_buttons(record_, POINTER_BUTTON_PRIMARY); }
void Finger::lift() { pointer_set_buttons(record_, 0); }
uintptr_t Finger::user() const { return pointer_is_live(record_) ? pointer_get_user(record_) : 0; }

// --- SoftwarePixels ---------------------------------------------------------------

namespace {

struct Presented {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
};
// One frame for the whole process: every SoftwarePixels clears it on construction and reads from
// it.
Presented g_presented;

// Copies row by row because `pitch` counts pixels and may exceed the width: at width 100 and pitch
// 128, row 2 is read from offset 256 and stored at 200.
bool keep_frame(NATIVEWINDOW*, const uint32_t* pixels, int width, int height, int pitch, const int*, int) {
    g_presented.width = width;
    g_presented.height = height;
    g_presented.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; y++)
        std::memcpy(&g_presented.pixels[size_t(y) * size_t(width)], pixels + size_t(y) * size_t(pitch),
                    size_t(width) * 4);
    return true;
}

}  // namespace

// The renderer and backend are copied before d3d9_init runs, so the destructor can restore them
// even when it fails.
SoftwarePixels::SoftwarePixels() : saved_renderer_(g_renderer), saved_backend_(g_render_backend) {
    g_presented = Presented{};
    ready_ = d3d9_init(1.0f);
    if (ready_)
        d3d9_set_present_hook(keep_frame);
}

SoftwarePixels::~SoftwarePixels() {
    if (ready_) {
        d3d9_set_present_hook(nullptr);
        d3d9_shutdown();
    }
    g_renderer = saved_renderer_;
    g_render_backend = saved_backend_;
}

// Returns 0 outside the frame and before the first one is presented, when the size is still 0 by
// 0.
uint32_t SoftwarePixels::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= g_presented.width || y >= g_presented.height)
        return 0;
    return g_presented.pixels[size_t(y) * size_t(g_presented.width) + size_t(x)];
}

// --- MidiCapture -------------------------------------------------------------------

MidiCapture::MidiCapture(int target) {
    std::string name = "Korvo Out " + std::to_string(target);
    port_ = MIDI.Open(PORT_SOURCE, name.c_str());
}

MidiCapture::~MidiCapture() {
    if (port_)
        MIDI.Close(port_);
}

// Empties the port into one run of bytes, so the bounds between messages are lost. Without an open
// port the result is empty.
std::vector<uint8_t> MidiCapture::take() {
    std::vector<uint8_t> out;
    uint8_t buffer[256];
    while (port_) {
        int n = MIDI.Receive(port_, buffer, sizeof buffer, nullptr);
        if (n <= 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

// --- fixture ---------------------------------------------------------------------------

void SurfaceTest::SetUp() {
    ToolkitTest::SetUp();
    surface_register_placeholders();
    // Taken before the three functions below are replaced; TearDown puts back just those three.
    saved_ = g_renderer;
    g_renderer.draw_bitmap_sliced = rec_sliced;
    g_renderer.draw_bitmap_part = rec_part;
    g_renderer.draw_bitmap = rec_bitmap;
    root = top(0, 0, 1024, 768);
    rt = std::make_unique<DeviceRuntime>();
    rt->editor_mode = 1;
    ASSERT_EQ(controls_start_runtime(rt.get(), root, 1024, 768), 1);
    // A loaded project that names no target: a file written from here
    // reads back as it was written (a new project's -2 reads back as -1).
    apply("<PROJECT version=\"5400\" width=\"1024\" height=\"768\"/><WINDOW class=\"ZARNINTERFACE\" text=\"P\"/>");
    page = interface_by_name(root, "P", nullptr);
    ASSERT_NE(page, nullptr);
    // Draws once and then clears the recorder, so a test sees none of the set-up's draw calls.
    frame(0, 1);
    renderer->clear();
}

void SurfaceTest::TearDown() {
    // The runtime stops and goes before the controls and toolkit it was started on. It is null
    // when set-up ended before making it.
    if (rt) {
        rt->Stop();
        rt.reset();
    }
    controls_uninstall();
    g_renderer.draw_bitmap_sliced = saved_.draw_bitmap_sliced;
    g_renderer.draw_bitmap_part = saved_.draw_bitmap_part;
    g_renderer.draw_bitmap = saved_.draw_bitmap;
    ToolkitTest::TearDown();
}

void SurfaceTest::apply(const std::string& text) { rt->ApplyXml(text.c_str(), nullptr, 0); }

WINDOW* SurfaceTest::create(const char* cls, const char* name, int x, int y, int w, int h, WINDOW* parent) {
    return window_create(cls, name, x, y, w, h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, parent ? parent : page, 0);
}

namespace {

int step_object(OBJECT* o, intptr_t) {
    if (ObjectClass* k = o->Class(); k && k->step)
        k->step(o);
    return 0;
}

int evaluate_object(OBJECT* o, intptr_t) {
    for (VARIABLE* v = o->variables.first; v; v = v->next)
        v->Evaluate();
    return 0;
}

int publish_object(OBJECT* o, intptr_t) {
    for (VARIABLE* v = o->variables.first; v; v = v->next) {
        // The flag is reset after Publish(), so publishing still sees the change.
        if (v->flags & VARF_CHANGED) {
            v->Publish();
            v->SetChanged(0, 0, 0);
        }
    }
    return 0;
}

}  // namespace

// Each pass covers all windows before the next begins: every object steps, then variables
// evaluate, then changed ones publish. The runtime's Tick() is not called.
void SurfaceTest::step(int frames) {
    for (int i = 0; i < frames; i++) {
        clock.advance_ms(kFrameMs);
        OBJECT* top_object = rt->RootObject();
        for_each_window(top_object, step_object, 0);
        for_each_window(top_object, evaluate_object, 0);
        for_each_window(top_object, publish_object, 0);
        frame(0);
    }
}

void SurfaceTest::tick(int frames) {
    // A link with a UDP port but no TCP connection is dropped before the first frame. Zeroing the
    // port keeps this from repeating on the next call.
    if (rt->link.udp_port != 0 && !rt->link.tcp) {
        rt->link.udp_port = 0;
        rt->Disconnect();
    }
    for (int i = 0; i < frames; i++) {
        clock.advance_ms(kFrameMs);
        rt->Tick();
        frame(0);
    }
}

VARIABLE* SurfaceTest::var(WINDOW* w, const char* name) {
    // The class check guards the cast: a window that is no object has no variables, and gives
    // null.
    return window_is_class(w, TAG_OBJECT) ? static_cast<OBJECT*>(w)->FindVariable(name) : nullptr;
}

// Gives -1 for a missing variable, one without storage, or an index past the end (index 4 of
// capacity 4), so a real -1 looks the same.
float SurfaceTest::value(WINDOW* w, const char* name, int index) {
    VARIABLE* v = var(w, name);
    if (!v || !v->storage || index >= v->Capacity())
        return -1.0f;
    return v->ValueStorage() ? v->ValuesA()[index].AsFloat() : v->FloatsA()[index];
}

// Does nothing, and reports nothing, when the variable is missing or has no storage. Otherwise
// slot 0 is set first and the write is announced after, so the handler finds the new value.
void SurfaceTest::write(WINDOW* w, const char* name, float value) {
    VARIABLE* v = var(w, name);
    if (!v || !v->storage)
        return;
    v->FloatsA()[0] = value;
    VARIABLE::OnSymbolWrite(&v->symbol, 0, 1);
}
