#pragma once
// Layout XML: the text form of a window tree, used for project files, object
// libraries and the do/undo texts of every edit (which are also sent to
// devices, so the bytes written here are a format: attribute order, masks,
// escaping and one element per line are fixed).
//
// The writer turns a window and its subtree into nested WINDOW elements. The
// reader applies such a text to a live tree: it updates the windows it finds,
// creates those it does not, and understands the editing elements COPY,
// DELETE, RENAME and SETID; any other element goes to the window it appears
// in as MSG_XML_CHILD. Given an undo string, the reader appends the inverse of
// what it applied (created windows, class elements directly inside COPY,
// SETID and RENAME); inverses of DELETE and of plain updates are the caller's.
//
//     dstring undo;
//     window_layout_apply(page, "<COPY delta_x=\"20\">...</COPY>", nullptr, 0, &undo);
//     window_layout_apply(page, undo.c_str());   // back to where it was
//
// GUI thread only.

#include <cstdint>
#include <memory>

#include "foundation/string.h"
#include "toolkit/window.h"

struct ResourceRecord;

// Writer mask bits.
enum : uint32_t {
    LAYOUT_XML_CLASS = 0x1,  // the class attribute (always written)
    LAYOUT_XML_TEXT = 0x2,
    LAYOUT_XML_X = 0x4,
    LAYOUT_XML_Y = 0x8,
    LAYOUT_XML_WIDTH = 0x10,
    LAYOUT_XML_HEIGHT = 0x20,
    LAYOUT_XML_ID = 0x40,           // only when non-zero
    LAYOUT_XML_STATE = 0x80,        // flags & 0xFF
    LAYOUT_XML_CLASS_DATA = 0x100,  // MSG_XML_WRITE attributes, MSG_XML_WRITE_CHILDREN elements
    LAYOUT_XML_GROUP = 0x200,       // also when 0
    LAYOUT_XML_FONT = 0x400,        // only when the window has a font
    LAYOUT_XML_ALL = 0xFFF,
    LAYOUT_XML_CHILDREN = 0x10000,    // the subtree (window_xml_write)
    LAYOUT_XML_SELF_CLOSE = 0x20000,  // "/>" (window_xml_open)
    // The masks Korvo uses.
    LAYOUT_XML_PROJECT = 0x10FFF,  // everything, with the subtree
    LAYOUT_XML_ADDRESS_STATE = 0x200C3,
    LAYOUT_XML_ADDRESS_DATA = 0x20143,
};

// Reader flags: p2 of MSG_XML_CHILD (with 1 opened, 2 closed) and the apply
// flags of window_layout_apply.
enum : uint32_t {
    LAYOUT_XML_OPENED = 0x1,
    LAYOUT_XML_CLOSED = 0x2,
    LAYOUT_XML_IN_COPY = 0x40000,  // MSG_XML_CHILD: a direct child of COPY; apply: all in copy mode
    LAYOUT_XML_IN_DELETE = 0x80000,
    // Apply: an element that names, by text (and id), a window of another
    // class with the same class tag (a Knob where a Fader stands) replaces
    // that window in its place among its siblings, as a DELETE of it would
    // (the callback told with op 1) followed by the element, rather than
    // making a second window beside it. For texts that say what a tree holds
    // (a device's), where a second window would take another name.
    LAYOUT_XML_REPLACE_KIND = 0x100000,
};

// Coordinates, sizes, orders and COPY deltas read from a layout text are held
// within +-this (far beyond any screen): texts arrive from files and the
// network, and the reader adds deltas and the toolkit adds origins to them.
constexpr int32_t LAYOUT_XML_COORDINATE_MAX = 1000000;

// A coordinate or size held as the reader holds a text's: within
// +-LAYOUT_XML_COORDINATE_MAX, a fraction cut towards 0, and a NaN, which names
// no place, as 0. The one rule for every rectangle: the reader holds a text's
// numbers with it, and whatever sets a rectangle from outside a text (a
// script's numbers, an OSC argument, a page rescaled) holds them with it too,
// so that no number reaches a window's layout that a file could not give.
int32_t layout_coordinate_held(double v);

// Nesting deeper than this (elements open at once) is refused: layout texts
// arrive from the network, and every level becomes a level of windows.
constexpr int LAYOUT_XML_MAX_DEPTH = 256;
// The longest window chain window_xml_open_path writes.
constexpr int LAYOUT_XML_MAX_PATH = 256;

// op 0: the window an element yielded (created or updated); op 1: the window
// is about to be destroyed by DELETE.
using LayoutCallback = void (*)(WINDOW* window, intptr_t user, int op);

// Applies a layout text under root (the toolkit root when null). Returns 0
// for a null text or a dead root, else 1 (also after a parse error, which
// stops the parse where it happened with the last-error text; what was
// applied before stays applied). flags LAYOUT_XML_IN_COPY applies the whole
// text in copy mode; dx, dy are the initial COPY offsets.
//
// The text is read as the strict kind of XML (XML_DOCUMENT::strict): a
// damaged attribute, a closing tag with more than its name or text between
// tags stops the reader there, as a malformed tag does. What it did not take
// is told to the innermost LayoutReport alive on this thread.
int window_layout_apply(WINDOW* root, const char* text, LayoutCallback callback = nullptr, intptr_t user = 0,
                        string* undo = nullptr, uint32_t flags = 0, int dx = 0, int dy = 0);

// How much of a text the reader reads, judged without applying anything, by
// the reader's own parse and walk; the one check of "would the reader stop
// here?" for project files, libraries, the clipboard and device texts.
//
// The reader stops at a malformed tag or a damaged attribute, at text between
// tags, at a zero byte (the reader's text ends there), where the text ends
// inside a tag, or where elements nest deeper than LAYOUT_XML_MAX_DEPTH;
// elements left open at the end mean the text was cut. A text is
// - LAYOUT_TEXT_NOTHING when nothing of what was asked for could be read:
//   with need_root (files) no "ZRML" element opened before the reader
//   stopped (empty files, files that are not XML, other XML such as SVG);
//   without it no element at all;
// - LAYOUT_TEXT_PART when some of it could be read: the readable part is the
//   text up to where the reader stopped, with the elements still open there
//   closed;
// - LAYOUT_TEXT_WHOLE otherwise. Elements left open around the "ZRML"
//   element (a "<?xml ...?>" line, which the reader takes for an element) do
//   not count.
enum LayoutTextReading : int { LAYOUT_TEXT_WHOLE = 0, LAYOUT_TEXT_PART = 1, LAYOUT_TEXT_NOTHING = 2 };

struct LayoutTextCheck {
    LayoutTextReading reading = LAYOUT_TEXT_WHOLE;
    // Why it could not be read whole: the XML reader's error, or how the
    // text ended; empty for a whole text.
    dstring what;
    // Where reading stopped, 1-based (bytes); 0 when not known.
    int32_t line = 0, column = 0;
    // The readable part: the first `readable` bytes, then `closing`.
    size_t readable = 0;
    dstring closing;
};

class XML_TAG;
// Told of every element outside the layout vocabulary while a text is
// checked (the reader would hand it to a window), with the number of WINDOW
// elements open around it: a layer above follows what its own elements do to
// the reading (the runtime's PROJECT switches escapes off).
using LayoutCheckElement = void (*)(XML_TAG* element, int event, int windows_open);

// A whole text's elements as a check read them, kept so that the text is
// applied from them (window_layout_apply_read) rather than read a second
// time: a large project is read once on its way in. Holds nothing until a
// check kept it, and nothing after a check that did not find the text whole
// (the readable part of a damaged text is read again from its own text).
class LayoutRead {
public:
    LayoutRead();
    ~LayoutRead();
    LayoutRead(const LayoutRead&) = delete;
    LayoutRead& operator=(const LayoutRead&) = delete;

    bool Held() const { return held_ != nullptr; }
    // The WINDOW elements of the text held.
    int32_t Windows() const;

    struct Elements;

private:
    friend void layout_text_check(const char*, size_t, bool, LayoutCheckElement, LayoutTextCheck&, LayoutRead*);
    friend int window_layout_apply_read(WINDOW*, LayoutRead&, LayoutCallback, intptr_t);
    std::unique_ptr<Elements> held_;
};

// `length` is the text's size as held (a zero byte before it ends the
// reader's text early); `need_root` asks for the "ZRML" element (files).
// With `keep`, a text judged whole leaves its elements there (what it held
// before goes).
void layout_text_check(const char* text, size_t length, bool need_root, LayoutCheckElement element,
                       LayoutTextCheck& out, LayoutRead* keep = nullptr);
// Applies the text a check kept, as window_layout_apply would apply the text
// itself under root (no undo, no flags, no deltas); the elements are used up
// (`read` holds nothing after). 0 when nothing is held or the root is dead.
// The text was whole: the reader stops nowhere in it.
int window_layout_apply_read(WINDOW* root, LayoutRead& read, LayoutCallback callback = nullptr, intptr_t user = 0);
// The readable part of a text that layout_text_check judged.
void layout_text_readable_part(const char* text, const LayoutTextCheck& check, string& out);
// "<what> at line <l>, column <c>" (without the position when unknown).
void layout_text_describe(const LayoutTextCheck& check, string& out);

// What the reader did not take from the texts applied while a report lives:
// where a text stopped early, the WINDOW elements that made no window (an
// unknown class, a window its class or memory refused) and the parts the
// windows' own readers could not make (layout_note_left_out). Reports nest;
// the innermost one on the thread is told. GUI thread only.
class LayoutReport {
public:
    LayoutReport();
    ~LayoutReport();
    LayoutReport(const LayoutReport&) = delete;
    LayoutReport& operator=(const LayoutReport&) = delete;

    bool Whole() const { return stop.empty() && left_out == 0 && cut == 0 && renamed == 0; }

    // The first stop: why, and where ("at line l, column c").
    dstring stop;
    // Everything left out, and the first few of them named, comma-separated
    // ("Fader 'Ch3', variable 'gain' of 'Ch1'").
    int32_t left_out = 0;
    dstring named;
    // Why the first of them was left out, when its reader said.
    dstring first_why;
    // The values cut at their room (layout_note_cut), and the first few named
    // with what was kept ("Text 'Hint' content (255 of 282 bytes kept)").
    int32_t cut = 0;
    dstring cut_named;
    // Each window whose name, as a WINDOW element made it or a RENAME gave
    // it (outside COPY), was cut at its room, as a RENAME from the name given
    // to the name kept behind the window's path: the text's sender, applying
    // it, names those windows as they are here and finds them by those names.
    dstring names_cut;
    // The names changed to what a name can hold (layout_note_renamed), the
    // first few named with what was read ("Fader 'Ch1' text (read as 'Ch 1')").
    int32_t renamed = 0;
    dstring renamed_named;

    static constexpr int32_t kNamedMax = 5;

private:
    LayoutReport* outer_ = nullptr;
};

// A part of an element that the window reading it could not make, told to
// the innermost LayoutReport (nothing without one): `what` names it, `why`
// (may be null) says why.
void layout_note_left_out(const char* what, const char* why);

// Where a value read into a fixed room came from: "<element> '<name>' of
// '<owner>' <attribute>" (owner may be null: an object's own attribute, or an
// item of the project).
struct LayoutValueName {
    const char* element;
    const char* name;
    const char* owner;
    const char* attribute;
};

// A value longer than the fixed room a reader holds it in is cut there (the
// rooms are the stored format's: files and devices rely on them). Told to
// the innermost LayoutReport, with the bytes kept of the bytes read, so that
// a save never puts the cut value over the whole one unnoticed.
void layout_note_cut(const LayoutValueName& value, int32_t kept, int32_t read);

// A name made of what a name can hold (characters dropped, or one added
// before a leading digit) where its element gave `read`: told to the
// innermost LayoutReport, as a cut is, since a save writes the name made.
void layout_note_renamed(const LayoutValueName& value, const char* read);

// Within the read applying on this thread: `item` (a window or an item of
// one) was made under another name than its element gave, cut at its room,
// numbered or changed. A later element of the same read that names the name
// it took means another item (the text held both); readers ask
// layout_made_renamed before they update what they found, and make a
// numbered one instead. Nothing outside a read.
void layout_note_made_renamed(const void* item);
bool layout_made_renamed(const void* item);

// The one check after a reader put `read` bytes into a fixed room: true when
// the room holds them all, else the cut is noted and false returned.
inline bool layout_value_kept(const string& room, int32_t read, const LayoutValueName& value) {
    if (room.length >= read)
        return true;
    layout_note_cut(value, room.length, read);
    return false;
}

// Appends the window as a WINDOW element (with its subtree for
// LAYOUT_XML_CHILDREN); x and y are written as the rect origin + (dx, dy).
// 1, or 0 when the window is dead or dies on the way.
int window_xml_write(WINDOW* window, string* out, uint32_t mask, int dx = 0, int dy = 0);

// Appends one WINDOW opening tag. class_name and text may be null (empty);
// class_attributes (written after a blank with LAYOUT_XML_CLASS_DATA when not
// empty) are complete name="value" pairs. 1, or 0 for a null out.
int window_xml_open(string* out, const char* class_name, const char* text, const WindowRect* rect, uint32_t id,
                    uint32_t flags, int32_t group, const char* class_attributes, ResourceRecord* font, uint32_t mask);

// Appends the opening tags of the windows from just below root (the toolkit
// root when null) down to the window, each addressed by class and id, or by
// text when it has no id. Returns their number; 0 for a null window or
// string, a dead window or root, or the root itself.
int window_xml_open_path(WINDOW* window, string* out, WINDOW* root);

// Appends n times "</WINDOW>\n".
void window_xml_close(string* out, int n);
