#pragma once
// How much of a project, library or clipboard text the layout reader can
// read, told before anything is applied, so that a damaged text is never
// taken silently for the whole.
//
// The reader applies a text element by element and stops where it cannot go
// on: at a malformed tag, where the text ends inside a tag, or where elements
// nest deeper than LAYOUT_XML_MAX_DEPTH; elements left open at the end mean
// the text was cut. A text is
// - TEXT_NOTHING when nothing of what was asked for could be read: for a file
//   (project or library) no "ZRML" element opened before the reader stopped
//   (empty files, files that are not XML, other XML such as SVG); for the
//   clipboard no element at all;
// - TEXT_PART when some of it could be read: the readable part is the text up
//   to the tag where the reader stopped, with the elements still open there
//   closed;
// - TEXT_WHOLE otherwise. Elements left open around the "ZRML" element (a
//   "<?xml ...?>" line, which the reader takes for an element) do not count.
//
// GUI thread only (the XML reader's scratch is shared).

#include <cstddef>
#include <cstdint>

#include "foundation/string.h"

enum TextReading : int { TEXT_WHOLE = 0, TEXT_PART = 1, TEXT_NOTHING = 2 };

struct TextCheck {
    TextReading reading = TEXT_WHOLE;
    // Why it could not be read whole: the XML reader's error, or how the
    // text ended; empty for a whole text.
    dstring what;
    // Where reading stopped, 1-based (bytes); 0 when not known.
    int32_t line = 0, column = 0;
    // The readable part: the first `readable` bytes, then `closing`.
    size_t readable = 0;
    dstring closing;
};

// `length` is the text's size as read (a zero byte before it stops the
// reader early); `need_root` asks for the "ZRML" element (files).
void check_layout_text(const char* text, size_t length, bool need_root, TextCheck& out);

// The readable part of a text that check_layout_text judged.
void readable_part(const char* text, const TextCheck& check, string& out);

// "<what> at line <l>, column <c>" (without the position when unknown).
void describe_stop(const TextCheck& check, string& out);
