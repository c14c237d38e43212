#pragma once
// The widget set: what every widget class shares (tags, the class check,
// skin images, label drawing), the registration of every widget class at
// start-up, the memory reserve, the modal message box and the modal
// drag-and-drop.
//
// Widget classes are static prototype WINDOWs, one per class, each in its own
// source file under toolkit/widgets/. gui_register_widget_classes() runs
// their class inits in one fixed order. A widget file that is not part of the
// program yet simply leaves its slot empty: each file adds its class init to
// a small registry by slot name (WidgetClassRegistration below), so the
// registration never needs a hard call into a file that may be missing.
//
// GUI thread only; nothing here locks.

#include <cstdint>

#include "foundation/alloc.h"
#include "foundation/string.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/theme.h"
#include "toolkit/window.h"

struct ResourceRecord;

// ---------------------------------------------------------------------------
// Class tags. COMBO and CHECKBOX share '_WCB', EDIT and KEYREC share '_WED':
// a tag test alone cannot tell them apart, so every operation of those
// classes also checks the exact prototype (widget_cast below).

constexpr uint32_t TAG_FRAME = make_tag("_WFR");
constexpr uint32_t TAG_STATIC = make_tag("_WST");
constexpr uint32_t TAG_EDIT = make_tag("_WED");
constexpr uint32_t TAG_KEYREC = make_tag("_WED");
constexpr uint32_t TAG_BUTTON = make_tag("_WBT");
constexpr uint32_t TAG_CHECKBOX = make_tag("_WCB");
constexpr uint32_t TAG_COMBO = make_tag("_WCB");
constexpr uint32_t TAG_TREE = make_tag("_WTR");
constexpr uint32_t TAG_LIST = make_tag("_WLS");
constexpr uint32_t TAG_RGBCOLOR = make_tag("_WRG");

// The four-character code a scroll bar writes into the user word of the
// pointer it holds.
constexpr uintptr_t SCROLLBAR_POINTER_CODE = make_tag("_SRL");

// The window as a T when it is a live window created from exactly this class
// prototype (and so carrying its tag); null otherwise.
template <class T>
T* widget_cast(WINDOW* window, const WindowClass* prototype) {
    if (!prototype || !window_is_class(window, prototype->flags) || window->klass != prototype)
        return nullptr;
    return static_cast<T*>(window);
}
inline bool widget_is(const WINDOW* window, const WindowClass* prototype) {
    return prototype && window_is_class(window, prototype->flags) && window->klass == prototype;
}

// ---------------------------------------------------------------------------
// Registration.

// Runs the class inits in this order: the scroll-bar images, FRAME, STATIC,
// EDIT, BUTTON, CHECKBOX, TREE, PROGRESS, DOCK, COMBO, MENU, LIST, RGBCOLOR
// (slots whose widget file is not linked in are skipped); installs the file
// dialog into the foundation's dialog hook; allocates the memory reserve.
// Callable again (a class registers once; the reserve is kept). Returns 1.
int gui_register_widget_classes();

// Slot names of the fixed order above.
//   "SCROLLBAR" "FRAME" "STATIC" "EDIT" "BUTTON" "CHECKBOX" "TREE"
//   "PROGRESS" "DOCK" "COMBO" "MENU" "LIST" "RGBCOLOR"
// A widget file adds its class init at static-initialisation time:
//   static WidgetClassRegistration g_reg("EDIT", edit_class_init);
// A name outside the list runs after the listed ones, in order of addition.
using WidgetClassInit = void (*)();
struct WidgetClassRegistration {
    WidgetClassRegistration(const char* slot, WidgetClassInit init);
    const char* slot;
    WidgetClassInit init;
    WidgetClassRegistration* next = nullptr;
};
// The registered init of a slot (case-insensitive), or null.
WidgetClassInit widget_class_init_of(const char* slot);

// The reserve: a 65536-byte tracked block nobody reads or writes, let go
// while a message box is shown so that the box can still be built when
// memory ran out.
constexpr size_t GUI_MEMORY_RESERVE_SIZE = 65536;
void gui_free_memory_reserve();
void* gui_memory_reserve();

// ---------------------------------------------------------------------------
// Skin images and drawing shared by the widgets.

// Registers each named built-in image (and its "@2x" twin) with the resource
// manager and fetches the plain names into `out` (one counted reference
// each). False, with what was fetched released again, as soon as one image
// is missing or cannot be loaded.
bool widget_load_images(const char* const* names, int count, ResourceRecord** out);
// True when every one of `count` records is there and serves a bitmap.
bool widget_images_ready(ResourceRecord* const* records, int count);
// Releases `count` records and nulls them.
void widget_release_images(ResourceRecord** records, int count);
// The bitmap of a record (null for none or unserved).
PIXMAP* widget_bitmap(const ResourceRecord* record);
// Logical size of a record's bitmap (0 when none).
int widget_image_width(const ResourceRecord* record);
int widget_image_height(const ResourceRecord* record);
// Drawing through the RENDERER slots; a missing bitmap or slot draws nothing.
void widget_draw_image(PIXMAP* bitmap, int x, int y, COLOR tint);
void widget_draw_sliced(PIXMAP* bitmap, int x, int y, int w, int h, COLOR tint, int mode);
void widget_draw_stretched(PIXMAP* bitmap, int x, int y, int w, int h, COLOR tint);
void widget_draw_tiled(PIXMAP* bitmap, int x, int y, int w, int h, COLOR tint);
void widget_fill(int x, int y, int w, int h, COLOR colour);

// The font blob of a window (its own font, else the default); null when none.
const FONTDATA* widget_font(WINDOW* window);

// The widgets' label: in the window's text colour while enabled; disabled,
// in a dimmer grey that still reads at 4.5:1 on a panel (an engraved pair of
// copies blurred the text below that).
constexpr COLOR WIDGET_DISABLED_TEXT = theme::kTextDisabled;
void widget_draw_label(WINDOW* window, const TextRect& rect, const char* text, int flags);

// The grey of a widget body and of borders.
constexpr COLOR WIDGET_BODY_COLOUR = theme::kPanel;
constexpr COLOR WIDGET_BORDER_COLOUR = 0x242C2C;
// The ring a button, check box, list or tree draws while it has the keyboard
// focus: a calm blue, one pixel wide.
constexpr COLOR WIDGET_FOCUS_COLOUR = 0x1E3C64;
void widget_frame_rect(int x, int y, int w, int h, COLOR colour);
bool widget_has_focus(const WINDOW* window);

// Notifies the parent (p1 = the window's id); nothing when the parent is
// the root. Returns the parent's answer.
intptr_t widget_notify(WINDOW* window, int message, intptr_t p2 = 0, intptr_t p3 = 0);

// The "style" layout attribute most widgets share: MSG_XML_READ (p1 = the
// XML_TAG) takes "style" (unsigned, at most 0xFFFF, default `current`) and
// answers the new 16 bits; MSG_XML_WRITE appends " style=\"%u\"" to p1.
uint32_t widget_xml_read_style(intptr_t tag, uint32_t current);
void widget_xml_write_style(intptr_t out, uint32_t style);

// What an item's text getter answers: with `out`, the text copied into it and
// `out`; without, the item's own text. A null `text` stands for no item: an
// empty text (`out` cleared when given).
const string* widget_text_result(const string* text, string* out);

// ---------------------------------------------------------------------------
// Message box.

enum : int {
    MB_OK = 1,
    MB_CANCEL = 2,
    MB_YES = 4,
    MB_NO = 8,
    MB_RETRY = 16,
    MB_IGNORE = 32,
};

// The title and word-wrapped text of the box being shown (cut at capacity).
extern cstring<256> message_box_title;
extern cstring<1024> message_box_text;

// Shows a modal box with the buttons of `buttons` (0 counts as Ok) and
// returns the flag of the button that ended it, or 0 (no frame could be
// made, or the loop ended without a button). A null title shows "Message".
// While a test hook is installed (message_box_set_hook) it answers instead.
int message_box(const char* title, const char* text, int buttons, WINDOW* parent);
int message_box_str(const char* title, const string* text, int buttons, WINDOW* parent);
// The procedure the box installs on its FRAME (exposed for dialogs that want
// the same key handling).
intptr_t message_box_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);

// ---------------------------------------------------------------------------
// Drag and drop: a modal loop moving a drag window under a pointer and
// offering the data word to the windows below it (MSG_DRAG_ENTER / OVER /
// LEAVE / DROP, p1 = data, p2/p3 = position relative to the receiver).

// The drop target's answer to MSG_DROP, or 0 (no target, Escape, missing
// arguments, or a drag already running).
intptr_t drag_run(PointerRecord* pointer, PIXMAP* image, uintptr_t data, int dx, int dy, WINDOW* source);
intptr_t drag_run_custom(PointerRecord* pointer, WindowPaint paint, int width, int height, uintptr_t data, int dx,
                         int dy, WINDOW* source);
// Ends the running drag (its loop ends with 0) and releases the pointer.
void drag_end();
bool drag_is_active();
// The drag window and the current target while a drag runs (null otherwise).
WINDOW* drag_get_window();
WINDOW* drag_get_target();
intptr_t drag_window_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void drag_paint_pixmap(WINDOW* window, int width, int height);
