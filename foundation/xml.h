#pragma once
// The event-driven XML reader and writer, and the forgiving value parsers that
// read numbers, lists, addresses and tokens out of attribute texts.
//
// The reader accepts the subset of XML that Korvo writes: elements,
// attributes (sorted by name in each tag) and short text content, with
// backslash escapes inside quoted tokens that can be switched off mid-parse.
// There are no entities, comments, declarations or CDATA sections. A tag
// callback sees every tag when it opens, closes or self-closes (XML_EVENT);
// it reads the attributes it wants with the take_ getters, which consume them.
//
// The reader is forgiving unless the document is strict: an attribute
// without '=' then reads as an empty value, a quote inside an unquoted token
// is an ordinary character, and text between tags is content. A strict
// document (the layout texts Korvo writes, which never hold such things)
// stops the parse at each of them as damage, since a quote, '=' or '<' went
// missing there: see XML_DOCUMENT::strict.
//
//     XML_DOCUMENT doc;
//     if (!doc.parse(text, on_tag, user)) debug_print("%s\n", last_error());
//     doc.delete_all();
//
// The callback may delete the tag it is given (or any tag above it); the
// reader never touches a deleted tag afterwards.

#include <cstdint>
#include <new>

#include "foundation/list.h"
#include "foundation/string.h"

class XML_TAG;
class XML_ATTRIBUTE;
class XML_DOCUMENT;
class XML_NAME_TABLE;
struct XmlPool;

// What a tag callback is told (also the parts xml_write_tag_part writes).
enum XML_EVENT : int {
    XML_EVENT_OPEN = 1,         // '>' read: attributes in place, content read
    XML_EVENT_CLOSE = 2,        // the closing tag read
    XML_EVENT_SELF_CLOSED = 3,  // "/>" read (no XML_EVENT_OPEN before it)
};
// A self-closed tag both opens and closes: callers may test the bits.
static_assert(XML_EVENT_SELF_CLOSED == (XML_EVENT_OPEN | XML_EVENT_CLOSE), "self-closed carries both bits");

// Owner of a list of tags: the document (its top-level tags) or a tag (its
// children). A tag's `owner` is therefore either one; `XML_TAG::parent()`
// tells them apart.
class XML_TAG_LIST : public list<XML_TAG_LIST, XML_TAG> {};

// The attributes of one tag, singly linked in ascending name order (byte-wise,
// case-sensitive). Tags carry a dozen or two attributes at most in practice;
// lookups walk the list, which costs less than a tree per attribute would.
//
// The take_ getters look an attribute up, parse its value into the caller's
// variables and delete it, so that every attribute is read at most once.
class XML_ATTRIBUTE_LIST {
public:
    int32_t count = 0;
    XML_ATTRIBUTE* first = nullptr;
    XML_ATTRIBUTE* last = nullptr;

    XML_ATTRIBUTE_LIST() = default;
    XML_ATTRIBUTE_LIST(const XML_ATTRIBUTE_LIST&) = delete;
    XML_ATTRIBUTE_LIST& operator=(const XML_ATTRIBUTE_LIST&) = delete;
    // Unlinks what is left without deleting it.
    ~XML_ATTRIBUTE_LIST();

    // 1 when added at its place in name order (after its twins when
    // duplicates are allowed); 0 for null or an existing name (nothing
    // changes then). An attribute in another list leaves that list first.
    int insert(XML_ATTRIBUTE* attribute, bool allow_duplicates = false);
    // The first attribute with this name, or null.
    XML_ATTRIBUTE* find(const string& name) const;
    XML_ATTRIBUTE* find(const char* name) const;
    // Deletes every attribute.
    void delete_all();

    // Found: up to n values (list form, clamped) into out, the attribute is
    // deleted, true. Absent: out[0] = def unclamped, false.
    bool take_int(const string& name, int32_t* out, int32_t min, int32_t max, int32_t def, int32_t n = 1);
    bool take_uint(const string& name, uint32_t* out, uint32_t min, uint32_t max, uint32_t def, int32_t n = 1);
    bool take_float(const string& name, float* out, float min, float max, float def, int32_t n = 1);
    // Found: *count values (default 0 for fields without digits), deleted,
    // true. Absent: *count = 0, false.
    bool take_int_list(const string& name, int32_t* out, int32_t* count, int32_t n, int32_t min, int32_t max,
                       int32_t def = 0);
    // Found: the dotted address, deleted, true. Absent: *out = def, false.
    bool take_ipv4(const string& name, uint32_t* out, uint32_t def);
    // With `out`: the value is assigned to it, the attribute deleted and `out`
    // returned. Without: the value itself is returned and the attribute stays.
    // Absent: null, `out` unchanged.
    const string* take_string(const string& name, string* out);

    // The same with a plain name.
    bool take_int(const char* name, int32_t* out, int32_t min, int32_t max, int32_t def, int32_t n = 1);
    bool take_uint(const char* name, uint32_t* out, uint32_t min, uint32_t max, uint32_t def, int32_t n = 1);
    bool take_float(const char* name, float* out, float min, float max, float def, int32_t n = 1);
    bool take_int_list(const char* name, int32_t* out, int32_t* count, int32_t n, int32_t min, int32_t max,
                       int32_t def = 0);
    bool take_ipv4(const char* name, uint32_t* out, uint32_t def);
    const string* take_string(const char* name, string* out);

    // The value of an attribute without consuming it; null when absent.
    const string* value(const string& name) const;
    const string* value(const char* name) const;

    // A reader of many names at once: one walk of the list finds the first
    // attribute of each name of the table, found[i] for its i-th name (null
    // when absent), and leaves the list as it is. Returns how many it found.
    // A document's names note where they stand in the table (see xml.cpp), so
    // a document is read through tables by one thread at a time.
    int32_t find_names(const XML_NAME_TABLE& table, XML_ATTRIBUTE** found) const;
    // Deletes, in one walk, each found[i] (i < n) whose bit 1 << i is set in
    // `which` and that is still in this list: what the take_ getters of
    // those names would have deleted.
    void delete_found(XML_ATTRIBUTE* const* found, int32_t n, uint64_t which);

private:
    friend class XML_ATTRIBUTE;
    friend class XML_TAG;
    friend class XML_DOCUMENT;
    // Takes the attribute out of this list (it must be in it).
    void remove(XML_ATTRIBUTE* attribute);
    // Takes `a` out of this list, `prev` being the attribute ahead of it
    // (null when it is first); the attribute is left whole and ownerless.
    void unlink(XML_ATTRIBUTE* a, XML_ATTRIBUTE* prev);
    // The attribute with this name and, in *before, the one ahead of it.
    XML_ATTRIBUTE* find_after(const string& name, XML_ATTRIBUTE** before) const;
    // The attribute with this name, taken out of the list; null when absent.
    XML_ATTRIBUTE* take(const string& name);
    // The tag these are the attributes of; null for a list of its own.
    XML_TAG* tag_ = nullptr;
};

// The names one reader looks for with XML_ATTRIBUTE_LIST::find_names, made
// once and kept: at most kMax names, in ascending byte order, each once. A
// list out of order, or too long, makes a table that finds nothing (valid()
// false).
class XML_NAME_TABLE {
public:
    static constexpr int32_t kMax = 64;

    XML_NAME_TABLE(const char* const* names, int32_t count);
    XML_NAME_TABLE(const XML_NAME_TABLE&) = delete;
    XML_NAME_TABLE& operator=(const XML_NAME_TABLE&) = delete;

    int32_t count() const { return count_; }
    bool valid() const { return count_ > 0; }
    const char* name(int32_t i) const { return names_[i]; }

private:
    friend class XML_ATTRIBUTE_LIST;
    const char* names_[kMax] = {};
    int32_t lengths_[kMax] = {};
    uint64_t keys_[kMax] = {};
    int32_t count_ = 0;
    // Tells tables apart for the names that remember their place in them
    // (never 0).
    uint32_t id_;
};

// One attribute: a name and a value. The value's characters follow the record
// in the same block. A document's attributes share one copy of each distinct
// name, read-only; an attribute made without a document carries its own.
class XML_ATTRIBUTE {
public:
    XML_ATTRIBUTE_LIST* owner = nullptr;
    XML_ATTRIBUTE* next = nullptr;

private:
    string* name_;

public:
    mstring value;

    // Null when the block cannot be had. The attribute belongs to no list yet.
    static XML_ATTRIBUTE* create(const string& name, const string& value);
    static XML_ATTRIBUTE* create(const char* name, const char* value);

    string& name() { return *name_; }
    const string& name() const { return *name_; }

    // Leaves its list, then frees the block.
    ~XML_ATTRIBUTE();
    static void operator delete(XML_ATTRIBUTE* attribute, std::destroying_delete_t);

private:
    friend class XML_DOCUMENT;
    friend class XML_ATTRIBUTE_LIST;
    XML_ATTRIBUTE(XML_ATTRIBUTE_LIST* list, string* name, char* value_chars, int32_t value_cap, int32_t value_length);
    // Made with its own copy of the name, not from a document's pool.
    bool is_loose() const { return name_ == reinterpret_cast<const string*>(this + 1); }
};

// One element. The tag's own string is its name (read-only, shared with the
// document's other tags and attributes of that name; a tag made without a
// document stores it right after the record). Children are kept in the order
// read; `owner` is the parent tag or, at top level, the document. Tags and
// attributes of a document are allocated from the document's own pool (a tag
// made without a document from the heap); they are freed with `delete` as
// usual.
class XML_TAG : public XML_TAG_LIST, public element<XML_TAG_LIST, XML_TAG>, public mstring {
public:
    XML_DOCUMENT* document = nullptr;
    XML_ATTRIBUTE_LIST attributes;
    // The text content up to the next '<'; valid only inside the callback for
    // XML_EVENT_OPEN (it is shared scratch). Null until the opening '>' was read.
    const string* content = nullptr;

    // Null for a null or empty name or when no block is available. Appended
    // at the end of parent's children, or of the document's top-level tags.
    static XML_TAG* create(XML_DOCUMENT* document, const string* name, XML_TAG* parent);
    static XML_TAG* create(XML_DOCUMENT* document, const string& name, XML_TAG* parent);
    static XML_TAG* create(XML_DOCUMENT* document, const char* name, XML_TAG* parent);

    string& name() { return *this; }
    const string& name() const { return *this; }
    // The enclosing tag; null at top level.
    XML_TAG* parent() const;

    // The list and the string both know "append"; keep both usable.
    using string::append;
    using XML_TAG_LIST::append;
    using XML_TAG_LIST::delete_all;

    // Deletes every child (at any depth, without recursion) and every
    // attribute, unlinks the tag from its parent and frees its block.
    ~XML_TAG() override;
    static void operator delete(XML_TAG* tag, std::destroying_delete_t);

private:
    friend class XML_DOCUMENT;
    XML_TAG(const char* name_chars, int32_t name_cap, int32_t name_length, bool read_only);
    static XML_TAG* make(XML_DOCUMENT* document, const char* name, int32_t name_length, XML_TAG* parent);
    // A tag of the document's pool named by one of its shared names.
    static XML_TAG* make_shared(XML_DOCUMENT* document, XmlPool* pool, const string& name, XML_TAG* parent);
};

// Tag callback: `event` is one of XML_EVENT.
using XML_TAG_CALLBACK = void (*)(XML_TAG* tag, void* user, int event);

// One parse. The caller owns it and everything read into it, and frees the
// tags with delete_all() when done (also after a failed parse).
class XML_DOCUMENT : public XML_TAG_LIST {
public:
    uint8_t escapes = 1;
    // Set by the caller before a parse: the text is of the kind every writer
    // of ours makes, so anything else in it is damage and stops the parse
    // with the last-error text XML_ERROR_INVALID_ATTRIBUTE (an attribute
    // whose name is not followed by '=', other than the '?' that ends a
    // "<?...?>" declaration, or an unquoted name or value holding a '"'),
    // XML_ERROR_INVALID_TAG (a closing tag with more than its name) or
    // XML_ERROR_TEXT_BETWEEN_TAGS (anything but blanks, tabs, line ends and
    // carriage returns between the tags inside an element; before the first
    // element and after the last one closed any text is let be; text right
    // after an opening tag stops the parse once its callback has run).
    uint8_t strict = 0;
    // The '<' of the tag being read: during a callback the tag called for;
    // after a parse the tag where it stopped short (an error, or the text
    // ended inside it), or the first character of text between tags that a
    // strict parse stopped at; null when it ended between tags. Texts are
    // read only as far as this, which callers use to tell a whole text from
    // a cut one.
    const char* at = nullptr;

    XML_DOCUMENT() = default;
    // Top-level tags still present are deleted with the document.
    ~XML_DOCUMENT();

    // 1 at the end of the text (open tags may remain), 0 on a parse error (the
    // last-error text says which), on allocation failure or for a null text.
    // What was read stays in the document in every case. Escapes start on.
    int parse(const char* text, XML_TAG_CALLBACK callback, void* user);
    // Backslash escapes in quoted tokens, from the next token on.
    void set_escapes(bool on) { escapes = on ? 1 : 0; }

    // Appends every top-level tag with its subtree; returns 1.
    int write(string& out) const;

    // Deletes every top-level tag with its subtree.
    void delete_all();
    // Tags and attributes of this document still alive (memory in use).
    int32_t records() const;

private:
    friend class XML_TAG;
    friend class XML_ATTRIBUTE_LIST;
    // Where the document's tags and attributes live (see xml.cpp).
    XmlPool* pool_ = nullptr;
};

// One tag per line, attributes in name order, no indentation, no content.
// Values are written inside double quotes with '"' and '\' escaped by a
// backslash, which the reader (escapes on) turns back into the stored text.
void xml_write_tag(const XML_TAG* tag, string& out);
// part: XML_EVENT_OPEN the opening "<name ...>", XML_EVENT_CLOSE the closing
// "</name>", XML_EVENT_SELF_CLOSED "<name .../>".
void xml_write_tag_part(const XML_TAG* tag, string& out, int part);

// The 1-based line and column (in bytes) of `at` in `text`; 0, 0 when `at`
// is null or outside the text.
void xml_line_column(const char* text, const char* at, int32_t* line, int32_t* column);

// The error texts of the reader.
extern const char* const XML_ERROR_INVALID_TAG;          // "XML Parse Error : Invalid TAG"
extern const char* const XML_ERROR_DUPLICATE_ATTRIBUTE;  // "XML Parse Error : Duplicate ATTRIBUTE"
// Strict documents only.
extern const char* const XML_ERROR_INVALID_ATTRIBUTE;  // "XML Parse Error : Invalid ATTRIBUTE"
extern const char* const XML_ERROR_TEXT_BETWEEN_TAGS;  // "XML Parse Error : Text between tags"

// ---------------------------------------------------------------------------
// Value parsers. Each returns where reading stopped (after the value and the
// blanks and tabs that follow it), or null for a null text. An optional pair
// of double quotes around the value is accepted; the result is clamped to
// [min, max] and is the default when there are no digits (a '-' still
// negates it). Integers wrap in 32 bits. Any out pointer may be null.

// '-', then "0x"/"0X" and hexadecimal digits, or decimal digits.
const char* parse_int(const char* text, int32_t* out, int32_t min, int32_t max, int32_t def);
// The same without a sign; compares unsigned.
const char* parse_uint(const char* text, uint32_t* out, uint32_t min, uint32_t max, uint32_t def);
// '-', decimal digits, optional '.' and digits; no exponent, no '+'.
const char* parse_float(const char* text, float* out, float min, float max, float def);
// Up to n values separated by commas, blanks or both; *count receives how many
// were read. An empty field ends the list (its slot receives the default).
const char* parse_int_list(const char* text, int32_t* out, int32_t* count, int32_t n, int32_t min, int32_t max,
                           int32_t def = 0);
const char* parse_uint_list(const char* text, uint32_t* out, int32_t* count, int32_t n, uint32_t min, uint32_t max,
                            uint32_t def = 0);
const char* parse_float_list(const char* text, float* out, int32_t* count, int32_t n, float min, float max,
                             float def = 0.0f);
// A decimal integer, or a float when the text has a '.' or no digits at all
// (then the default). A null text gives the clamped default as a float.
const char* parse_int_or_float(const char* text, int32_t* int_out, float* float_out, bool* is_float, float min,
                               float max, float def);
// A dotted address of 1 to 4 parts (each clamped to 0..255, missing parts 0),
// first part in bits 31-24; 0 for a null text.
const char* parse_ipv4(const char* text, uint32_t* out);
uint32_t parse_ipv4(const char* text);
// Six hexadecimal groups (each at most 255) separated by anything else: the
// first four in *high (first in bits 31-24), the last two in *low.
const char* parse_mac(const char* text, uint32_t* high, uint16_t* low);
// One token into buffer (cut at size - 1, terminated when size > 0): a token
// in double quotes or apostrophes runs to its closing quote (no escapes), any
// other to the first character of the delimiter set (the whole text when the
// set is null or empty). Blanks and tabs after it are skipped.
const char* parse_token(const char* text, char* buffer, int32_t size, const char* delimiters);
// parse_int / parse_float of the string's text (the default for a null
// string); the value is also returned.
int32_t string_to_int(const string* s, int32_t* out, int32_t min, int32_t max, int32_t def);
float string_to_float(const string* s, float* out, float min, float max, float def);
