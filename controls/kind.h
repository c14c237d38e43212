#pragma once
// What every control kind shares: the claim mark on pointers and the rule by
// which a kind takes and gives back a pointer, the skin images of a class,
// output publishing, grid quantisation, the label-and-value caption of faders
// and knobs, and the installation of the kinds' class inits.
//
// A kind is an OBJECT window class with five callbacks (factory, delete,
// message, draw, step) and a static prototype (ObjectClass) whose attribute
// list the class init fills. GUI thread only.

#include <cstdint>

#include "foundation/alloc.h"
#include "foundation/string.h"
#include "runtime/budget.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "runtime/record_charge.h"

struct PIXMAP;
struct ResourceRecord;

// A pointer taken by a control carries this in its user word; a pointer with
// another non-zero user word belongs to something else (a gesture, ...).
constexpr uintptr_t kClaimMark = make_tag("zrc ");

// The colours shared by the kinds (COLOR words).
constexpr int32_t kKindColour = 1596013;       // 0x185A6D
constexpr int32_t kKindSecondColour = 865343;  // 0x0D343F
constexpr uint32_t kCaptionColour = 0x808080;

// Pointers a control holds: how many, and the newest one (kinds with cursor modes).
struct KindTouch {
    int32_t count = 0;
    PointerRecord* newest = nullptr;
};

// Every kind's factory and destroy: the window's block is charged to the
// runtime's budget (with what its VARIABLEs stand for, RecordCharge), and the
// destroy runs the destructor before returning it.
template <class K>
WINDOW* kind_new_window() {
    return runtime_new_window_charged<K>();
}
void kind_delete_window(WINDOW* window);

// Free for a control (user word 0 or the claim mark) with the primary button down.
bool kind_pointer_eligible(PointerRecord* pointer);
// Takes the pointer: claim mark, touch count up, touched flag set and the
// externally-set flag cleared.
void kind_take_pointer(OBJECT* object, KindTouch* touch, PointerRecord* pointer);
// MSG_POINTER_UP / MSG_POINTER_LEAVE: 0 for a pointer not claimed by a
// control; a leave with capture on is answered 1 and kept; else the pointer
// is given back.
intptr_t kind_release_pointer(OBJECT* object, KindTouch* touch, PointerRecord* pointer, int message, int capture);
// Whether any pointer on the window carries the claim mark.
bool kind_holds_pointer(WINDOW* window);
// Whether an event of the object fired since its step last reset them.
bool kind_events_fired(const OBJECT* object);
// Gives up a held pointer without an event (a cursor mode replacing it).
void kind_drop_pointer(OBJECT* object, KindTouch* touch, PointerRecord* pointer);
// --- skins ---------------------------------------------------------------------

// The project-text messages most kinds answer alike: MSG_XML_READ reads the
// common attributes and tells the object it changed (false: the element is
// refused); MSG_XML_WRITE writes them into the string p1 points at.
bool kind_xml_read(WINDOW* window, intptr_t p1);
intptr_t kind_xml_write(OBJECT* object, intptr_t p1);

// The "colors" attribute of a kind with a colour per element, for scripts:
// nothing unless `multicolor`; a read gives the stored colours, a write keeps
// at most `limit` of them and redraws the object.
int kind_access_colours(OBJECT* object, bool multicolor, int32_t* colours, int32_t& stored, int limit,
                        ScriptValue* values, int* count, int get);

// Looks up each "object/..." image at the current scale into `records`,
// releasing what they held from an earlier start first; false at the first one
// that has no bitmap (the kind then stays unregistered). Records are kept for
// the program's life (one reference each).
bool kind_fetch_images(const char* const* names, int count, ResourceRecord** records);
PIXMAP* kind_bitmap(ResourceRecord* record);
int kind_logical_width(ResourceRecord* record);
int kind_logical_height(ResourceRecord* record);

// --- values ------------------------------------------------------------------

// The value of a variable's slot as the step reads it; 0 without storage.
float kind_value(const VARIABLE& variable, int index = 0);
// Publishes one output value: when it differs from the stored one the
// variable is marked changed and the value stored. True when it changed.
bool kind_publish(VARIABLE& variable, int index, float value);
// Whether VARIABLE::SetSize(n) would leave the variable's size as it is.
bool kind_sized(const VARIABLE& variable, int n);
// Whether kind_publish with these arguments would change the variable.
bool kind_would_publish(const VARIABLE& variable, int index, float value);
// k / (n - 1) for the integer k nearest (n - 1) * v (halves away from zero).
float kind_quantise(float value, int steps);
float kind_clamp01(float value);

// --- caption (Fader, Knob) -----------------------------------------------------

struct CaptionSettings {
    int32_t label = 0, value = 0, precision = 3;
    const char* unit = "";
};
// The caption text, at most 63 characters.
void kind_caption_text(OBJECT* object, const CaptionSettings& settings, const VARIABLE& value, string& out);
// Line height per shown line plus 2, or 0 when neither part is shown.
int kind_caption_height(WINDOW* window, const CaptionSettings& settings);
// The caption at (3, 0) in grey, when not empty.
void kind_caption_draw(WINDOW* window, const char* text);

// --- installation ----------------------------------------------------------------

// Fills the physics tables and installs the class init of every kind built
// here with the runtime's registry (DeviceRuntime::Start runs them in order).
void controls_install();
// Takes every kind out of the registry again.
void controls_uninstall();
// The one way a program starts a surface: installs the kinds (above; doing
// it again is harmless) and starts the runtime on the root window. A
// DeviceRuntime::Start without the kinds installed first gives a valid
// runtime that makes no controls, so programs call this instead.
int controls_start_runtime(DeviceRuntime* runtime, WINDOW* root, int width, int height,
                           uint32_t budget_limit = kRuntimeDefaultBudget);
