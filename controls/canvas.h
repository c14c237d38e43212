#pragma once
// CANVAS ("Canvas"): the control whose picture the project's scripts draw.
// Once per frame, when a redraw is due, it fires onRedraw; the scripts draw
// into the canvas's offscreen target through the "Canvas" library, and the
// window's paint only copies that target to the screen. Touches become
// onCursorDown / onCursorMove / onCursorUp with the hit region under them.
//
// The engine (paths, flattening, fills, strokes, hit regions, targets) is
// canvas_engine.cpp; gradients, shadows, text and images canvas_paint.cpp;
// the script library canvas_library.cpp. GUI thread only.

#include <cstdint>

#include "controls/kind.h"
#include "runtime/object.h"
#include "script/custom.h"

struct PIXMAP;
struct RenderProgram;
struct ResourceRecord;
class ScriptEngine;

// ---------------------------------------------------------------------------
// Values

struct CanvasColour {
    float a = 1.0f, r = 1.0f, g = 1.0f, b = 1.0f;
    bool operator==(const CanvasColour&) const = default;
};
// Truncation toward zero that is defined for every float a script can give,
// kept within +-2^30 so that sums of two coordinates cannot overflow; NaN is 0.
inline int canvas_int(float v) {
    if (!(v == v))
        return 0;
    return v < -1073741824.0f ? -1073741824 : (v > 1073741824.0f ? 1073741824 : int(v));
}

// The renderer's colour word for a canvas colour (alpha-blended).
uint32_t canvas_colour_word(const CanvasColour& c);

// Row-major 3x3; (x, y) maps to (m0 x + m1 y + m2, m3 x + m4 y + m5).
struct Matrix3 {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static Matrix3 Identity() { return Matrix3{}; }
    static Matrix3 Scale(float x, float y);
    static Matrix3 Translation(float x, float y);
    static Matrix3 Rotation(float radians);
    Matrix3 operator*(const Matrix3& o) const;
    // Adjugate over determinant; a singular matrix gives all NaN (so that
    // nothing mapped through it compares inside anything).
    Matrix3 Inverse() const;
    void Apply(float x, float y, float* ox, float* oy) const {
        *ox = m[0] * x + m[1] * y + m[2];
        *oy = m[3] * x + m[4] * y + m[5];
    }
    bool operator==(const Matrix3& o) const;
};

constexpr int kCanvasStopMax = 16;
struct CanvasStop {
    float offset = 0.0f;
    CanvasColour colour;
};
enum : int32_t { GRADIENT_LINEAR = 0, GRADIENT_RADIAL = 1 };

// A gradient's contents: what a style copies and the cache compares.
struct CanvasGradientValue {
    int32_t kind = GRADIENT_LINEAR;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, r1 = 0, r2 = 0;
    int32_t count = 0;
    CanvasStop stops[kCanvasStopMax];

    // Kind, geometry, count and only the stops in use.
    void CopyFrom(const CanvasGradientValue& o);
    bool SameStops(const CanvasGradientValue& o) const;
    bool Same(const CanvasGradientValue& o) const;
    // Offset clamped to 0..1; after stops of equal offset; a 17th is dropped.
    void AddColorStop(float offset, const CanvasColour& colour);
    // No stops: transparent.
    CanvasColour ColourAt(float t) const;
};

// Script type "Gradient"; pool objects go back to the class's pool.
class CanvasGradient : public RCObject {
public:
    CanvasGradientValue value;
    using RCObject::RCObject;
};

// ---------------------------------------------------------------------------
// Paths

class CanvasPolylineList;
class CanvasPolyline : public element<CanvasPolylineList, CanvasPolyline> {
public:
    int32_t capacity = 0;
    int32_t count = 0;
    uint8_t closed = 0;
    float* points = nullptr;  // x, y pairs

    CanvasPolyline() = default;
    CanvasPolyline(const CanvasPolyline&) = delete;
    CanvasPolyline& operator=(const CanvasPolyline&) = delete;
    ~CanvasPolyline();
    // Capacity 128 and the single open point (x, y); null when out of memory.
    static CanvasPolyline* Make(float x, float y);
    void Reset(float x, float y);
    // n not below the capacity: exactly n points; false when that fails.
    bool Reserve(int32_t n);
    bool Append(float x, float y);  // within the capacity only
    void Close();
    float X(int i) const { return points[2 * i]; }
    float Y(int i) const { return points[2 * i + 1]; }
};
class CanvasPolylineList : public list<CanvasPolylineList, CanvasPolyline> {
public:
    ~CanvasPolylineList() { delete_all(); }
    void Prepend(CanvasPolyline* p);
};

struct CanvasPathCommand {
    enum : int32_t { CLOSE = 0, MOVE_TO = 1, LINE_TO = 2, BEZIER = 3, ARC_TO = 4, ARC = 5, RECT = 6, CONTAINS = 7 };
    int32_t op = 0;
    float rx = 0, ry = 0, rw = 0, rh = 0;
    float x = 0, y = 0;
    float cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0, cx3 = 0, cy3 = 0;
    float ax = 0, ay = 0, ar = 0, as = 0, ae = 0;
    uint8_t ccw = 0;
    float tx1 = 0, ty1 = 0, tx2 = 0, ty2 = 0, tr = 0;
    uint8_t result = 0;
};

// Script type "Path". Bound to a canvas's polyline pool, or free-standing.
class CanvasPath : public RCObject {
public:
    CanvasPolylineList polylines;
    CanvasPolylineList* pool = nullptr;

    explicit CanvasPath(CanvasPolylineList* polyline_pool = nullptr) : pool(polyline_pool) {}
    ~CanvasPath() override { Clear(); }
    CanvasPolyline* Current() const { return polylines.last; }
    void Clear();
    CanvasPolyline* AddSubpath(float x, float y);
    void CopyFrom(const CanvasPath& other);
    bool Contains(float x, float y) const;
    void Execute(CanvasPathCommand& command);
};
// Even-odd test of one polyline (edges on the point's line counted once).
bool canvas_polyline_contains(const CanvasPolyline& polyline, float x, float y);

class CanvasHitRegionList;
class CanvasHitRegion : public element<CanvasHitRegionList, CanvasHitRegion> {
public:
    int32_t id = 0;
    CanvasPath* path = nullptr;
    Matrix3 inverse;
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    ~CanvasHitRegion() { delete path; }
    void UpdateBounds();
};
class CanvasHitRegionList : public list<CanvasHitRegionList, CanvasHitRegion> {
public:
    ~CanvasHitRegionList() { delete_all(); }
};

// ---------------------------------------------------------------------------
// Drawing state and commands

struct CanvasState {
    int32_t fill_kind = 0, stroke_kind = 0, text_align = 0, text_baseline = 0;
    Matrix3 transform;
    CanvasColour fill_colour;
    CanvasGradientValue fill_gradient;
    CanvasColour stroke_colour;
    CanvasGradientValue stroke_gradient;
    CanvasColour image_tint;
    float line_width = 1.0f;
    int32_t line_cap = 0;
    int32_t font_size = 10;
    CanvasColour shadow_colour{0, 0, 0, 0};
    float shadow_x = 0, shadow_y = 0, shadow_blur = 0;

    // Everything but the two gradients back to the values after a reset.
    void Reset();
};

constexpr int kCanvasStates = 128;

struct CanvasCommand {
    enum : int32_t {
        SAVE = 0,
        RESTORE = 1,
        MULTIPLY = 2,
        SET_TRANSFORM = 3,
        FILL_COLOUR = 4,
        FILL_GRADIENT = 5,
        STROKE_COLOUR = 6,
        STROKE_GRADIENT = 7,
        LINE_WIDTH = 8,
        LINE_CAP = 9,
        FONT_SIZE = 10,
        SHADOW_COLOUR = 11,
        SHADOW_BLUR = 12,
        SHADOW_OFFSET = 13,
        TEXT_ALIGN = 14,
        TEXT_BASELINE = 15,
        CLEAR = 16,
        CLEAR_RECT = 17,
        FILL_RECT = 18,
        STROKE_RECT = 19,
        CLEAR_PATH = 21,
        STROKE = 22,
        FILL = 23,
        HIT_REGION = 24,
        TEXT = 25,
        IMAGE_TINT = 26,
        IMAGE = 27,
        IMAGE_SCALED = 28,
    };
    int32_t op = 0;
    Matrix3 matrix;
    float rx = 0, ry = 0, rw = 0, rh = 0;
    float x = 0, y = 0;
    int32_t integer = 0;
    float number = 0;
    CanvasColour colour;
    CanvasGradientValue gradient;
    dstring text;
    CanvasPath* path = nullptr;  // null: the current path
};

// Carried along one stroke.
struct StrokeJoinState {
    uint8_t first = 1;
    int32_t count = 0;
    float ax = 0, ay = 0, bx = 0, by = 0;      // A, B
    float oax = 0, oay = 0, obx = 0, oby = 0;  // A', B'
};

class CanvasImageList;
class CanvasImage : public element<CanvasImageList, CanvasImage> {
public:
    ResourceRecord* record = nullptr;
    ~CanvasImage();
};
class CanvasImageList : public list<CanvasImageList, CanvasImage> {
public:
    ~CanvasImageList() { delete_all(); }
};

// ---------------------------------------------------------------------------
// The object

struct CANVAS : OBJECT {
    CanvasState states[kCanvasStates];
    int32_t depth = 0;
    ResourceRecord* font = nullptr;
    int32_t font_size = 10;
    CanvasPolylineList polyline_pool;
    CanvasPath* current_path = nullptr;
    CanvasPath* scratch_path = nullptr;
    PIXMAP* target = nullptr;
    uint8_t redraw_request = 0, dirty = 0;
    CanvasHitRegionList active_regions, free_regions;
    ObjectEvent* on_cursor_down = nullptr;
    ObjectEvent* on_cursor_move = nullptr;
    ObjectEvent* on_cursor_up = nullptr;
    ObjectEvent* on_redraw = nullptr;
    int32_t capture = 1, touch_mode = 1, touch_support = 1, redraw_mode = 0;
    PointerRecord* held = nullptr;
    PIXMAP* gradient_image = nullptr;  // software path
    PIXMAP* gradient_ramp = nullptr;   // shader path
    CanvasGradientValue cached_gradient;
    Matrix3 cached_matrix;
    PIXMAP* shadow_target = nullptr;
    PIXMAP* blur_targets[2] = {nullptr, nullptr};
    int32_t logical_width = 0, logical_height = 0;
    uint64_t charged = 0;  // the targets' bytes in the runtime's pixel allowance
    // What the console was told since the targets were last made: 1 they
    // did not fit, 2 the shadow's did not.
    uint8_t told_no_room = 0;
    // Counted among the allowance's waiting canvases: without targets
    // because they did not fit.
    uint8_t waiting = 0;
    uint8_t antialiasing = 0;
    int32_t samples = 0;
    uint8_t in_redraw = 0;
    CanvasImageList images;
    // Counters for tests and diagnostics: gradient images rasterised.
    int32_t gradient_updates = 0;

    CANVAS();
    ~CANVAS() override;
    void invalidate() override;

    CanvasState& State() { return states[depth]; }
    static bool IsCanvas(WINDOW* window);

    // --- engine (canvas_engine.cpp) ---
    static bool Execute(CANVAS* canvas, CanvasCommand& command);
    void FillPath(CanvasPath* path);
    void StrokePolyline(const CanvasPolyline& polyline);
    CanvasHitRegion* HitTest(float x, float y);
    // The targets are charged to the runtime's pixel allowance, never to
    // its memory budget: CreateTargets makes none (false) when the allowance
    // refuses them; ResizeTargets, which never makes them larger than the
    // page at the display scale, keeps the present ones (false) when the
    // new size does not fit. A refusal is said once on the console.
    bool CreateTargets(int pixel_width, int pixel_height, int scale);
    bool ResizeTargets(int width, int height);
    void DestroyTargets();
    // Counts the canvas among the allowance's waiting ones, or no longer.
    void SetWaiting(bool waits);
    // The shadow target and the two blur targets, made at the first shadow
    // drawn and charged then; false when the allowance refuses them.
    bool MakeShadowTargets();
    // What the targets of that pixel size hold: the target with the gradient
    // ramp or image; the shadow's three targets.
    uint64_t TargetBytes(int pixel_width, int pixel_height, int scale) const;
    uint64_t ShadowBytes(int pixel_width, int pixel_height, int scale) const;
    CanvasPolyline* TakePolyline(float x, float y);

    // --- paint (canvas_paint.cpp) ---
    void PrepareGradient(const CanvasGradientValue& gradient, const Matrix3& matrix);
    // One sub-path of n points (the position staging buffer) with the
    // prepared gradient.
    void GradientFan(const float* points, int n);
    // The state asks for a shadow and its targets are there (made now when
    // they are not yet).
    bool ShadowActive();
    void BeginShadow();
    void EndShadow();
    void BlurPass(PIXMAP* source, float level, float ox, float oy, const CanvasColour& colour, bool vertical);
    void DrawText(const char* text, float x, float y, int max_width);
    ResourceRecord* FindImage(const char* name);
    void DrawImage(const char* name, float x, float y, float w, float h, bool scaled);
};

// The three shader programs (null without programs) and the gradient pool.
struct CanvasClassState {
    RenderProgram* linear = nullptr;
    RenderProgram* radial = nullptr;
    RenderProgram* blur = nullptr;
    RCObjectPool gradients;
};
CanvasClassState& canvas_class_state();
void canvas_programs_create();
void canvas_programs_free();
// A gradient from the pool (or a new one owned by it), no stops; null on failure.
CanvasGradient* canvas_take_gradient();

extern ObjectClass canvas_class;
void canvas_class_init();
WINDOW* canvas_create();
void canvas_delete(WINDOW* window);
intptr_t canvas_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void canvas_draw(WINDOW* window, int width, int height);
void canvas_step(OBJECT* object);
bool canvas_at_rest(OBJECT* object);

// --- the "Canvas" script library (canvas_library.cpp) ---
Parser_RCType* canvas_gradient_type();
Parser_RCType* canvas_path_type();
void canvas_register_library(ScriptEngine* engine);
struct CanvasLibraryEntry {
    const char* name;
    int args;
    const char* prototype;
};
// The functions in registration order (tests compare the table).
const CanvasLibraryEntry* canvas_library_table(int* count);
