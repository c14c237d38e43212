#pragma once
// Free functions on plain NUL-terminated character arrays: null-tolerant copies
// and compares, natural-order compare, whole-word replace, path splitting,
// number printing, byte-size texts, UTF-8 walking and Base64.
//
// Nothing here reports errors: a null argument makes an operation do nothing or
// answer 0, -1 or null. Functions that take a string of the family live at the
// end of this header.

#include <cstdarg>
#include <cstdint>

// --- copies, lengths, searches -------------------------------------------

void cstr_append(char* dst, const char* text);
void cstr_copy(char* dst, const char* text);
// Copies at most n characters and NUL-fills the rest of the n bytes; no
// terminator when the text has n or more characters.
char* cstr_copy_n(char* dst, const char* text, int n);
int cstr_length(const char* text);
int cstr_find_char(const char* text, int c);
// First occurrence of word at or after start (a negative start counts as 0);
// -1 when absent, when start is beyond the text or either is null.
int cstr_find(const char* text, const char* word, int start);

// --- compares --------------------------------------------------------------

// Byte-wise unsigned: -1, 0 or 1; 0 when either is null.
int cstr_compare(const char* a, const char* b);
// Bounded compare of n characters, -1/0/1; 0 when n <= 0 or either is null.
int cstr_compare_n(const char* a, const char* b, int n);
// ASCII case-insensitive; the signed difference of the first differing
// (upper-cased) characters; 1/-1 when a/b is longer.
int cstr_compare_nocase(const char* a, const char* b);
int cstr_compare_nocase_n(const char* a, const char* b, int n);
// Natural order: digit runs by value (more leading zeros after), letters
// without case first and with case as the tie-break; -1, 0 or 1.
int cstr_natural_compare(const char* a, const char* b);

// --- scanning and editing in place ----------------------------------------

const char* cstr_skip_blanks(const char* text);
const char* cstr_skip_separators(const char* text);
const char* cstr_skip_line(const char* text);
const char* cstr_next_line(const char* text);
inline char* cstr_skip_blanks(char* t) { return const_cast<char*>(cstr_skip_blanks(static_cast<const char*>(t))); }
inline char* cstr_skip_separators(char* t) {
    return const_cast<char*>(cstr_skip_separators(static_cast<const char*>(t)));
}
inline char* cstr_skip_line(char* t) { return const_cast<char*>(cstr_skip_line(static_cast<const char*>(t))); }
inline char* cstr_next_line(char* t) { return const_cast<char*>(cstr_next_line(static_cast<const char*>(t))); }
void cstr_trim_right(char* text);
// Replaces the extension of the file name (from its last '.') by ext, which
// includes its dot, or cuts it off when ext is null. path must have room.
void cstr_set_extension(char* path, const char* ext);
// Rebuilds src into out with text written in place of count characters at
// index (count 0 inserts); returns the output length, cut at out_size - 1.
int cstr_replace_at(char* out, const char* src, const char* text, int index, int count, int out_size);
// Replaces word wherever it starts a word (the character before is not a
// letter, digit or '_'); returns the output length, cut at out_size - 1.
int cstr_replace_words(char* out, const char* src, const char* word, const char* replacement, int out_size);
uint32_t cstr_byte_sum(const char* text);

// --- characters -------------------------------------------------------------

bool char_is_digit(int c);
bool char_is_hex_digit(int c);
bool char_is_letter(int c);
int char_hex_value(int c);
int char_to_upper(int c);

// --- printing into caller buffers (the caller provides the room) -----------

void cstr_format(char* buf, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int cstr_format_count(char* buf, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int cstr_vformat_count(char* buf, const char* fmt, va_list args);
char* cstr_format_int(char* buf, int value);
char* cstr_print_int_end(char* buf, int value);
char* cstr_format_float(char* buf, float value);
char* cstr_format_ipv4(char* buf, uint32_t address);
char* cstr_format_mac(char* buf, uint32_t high, uint16_t low);

// --- paths ('/', '\\' and ':' all separate) ---------------------------------

// Name without folder and extension, and the extension with its dot; either
// buffer may be null; each must hold the path's length + 1.
void path_split(const char* path, char* name, char* ext);
const char* cstr_file_name(const char* path);

// --- UTF-8 (one- to three-byte sequences) ----------------------------------

// Code of the index-th character; 0 when there is none or the text is
// malformed before it. A negative byte count means the whole text.
int utf8_char_at(const char* text, int index, int byte_count);
// Number of characters, 0 for a malformed text.
int utf8_length(const char* text, int byte_count);

// --- Base64 (RFC 4648 alphabet, '=' padding, no line breaks) ---------------

int base64_encoded_size(int n);
// Writes the encoding and a NUL; returns the encoded length + 1.
int base64_encode(char* out, const void* bytes, int n);
// Room for decoding the leading alphabet characters of text, NUL included.
int base64_decoded_size(const char* text);
// Decodes the leading alphabet characters (stops at '=', a line break or any
// other character), writes a NUL after the bytes, returns the byte count.
int base64_decode(void* out, const char* text);

// --- functions on the string family ----------------------------------------

class string;

// Whole-word replace of `source` into s (see cstr_replace_words), reserving
// room first so a growing string is not cut; source may be s's own text.
// Returns the resulting length.
int32_t string_replace_words(string& s, const char* source, const char* word, const char* replacement);
// "999 B", "1.50 KB", "19.1 MB", "1.00 GB"...; negative n counts as 0.
// Returns the resulting length.
int32_t format_byte_size(string& s, int64_t n, const char* unit);
// s = the characters of path before its last separator ('/', '\\', ':').
void string_assign_directory(const char* path, string& s);
// Appends the Base64 text of the bytes; false for null bytes or no memory.
bool string_append_base64(string& s, const void* bytes, int n);
// Decodes the Base64 text of s, line breaks (LF and CR) ignored, into a new
// block (free it with mem_free). True when at least one byte was decoded;
// *out_size is then exactly the decoded byte count (the block holds one more
// byte, a NUL). On failure *out is null and *out_size 0.
bool string_decode_base64(const string& s, void** out, int* out_size);
// The same, returning the block (null when nothing decodes).
void* string_decode_base64(const string& s, int* out_size);
void* string_decode_base64(const char* text, int* out_size);
