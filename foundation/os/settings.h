// Persistent settings: one file per program under $XDG_CONFIG_HOME/korvo/
// (or ~/.config/korvo/), "<program>.settings". Values keep their type: a
// 4-byte number, raw bytes or text; names are compared without regard to
// ASCII case. Every write is a locked read-modify-write that replaces the
// file by an atomic rename, so processes writing different values never lose
// each other's; readers never see a half-written file.
//
// Nothing of the user's is lost to a damaged file: lines that are not values
// are skipped on reading (and reported once on the console), and before such
// a file is rewritten it is kept beside it as "<file>.bad" (or ".bad.1",
// ".bad.2", ... when an earlier one is there), which is reported once too.
// A file that cannot be kept is left as it is and the write fails.
//
// Start at logon and file-type entries: settings_desktop.h. Dialogs and the
// clipboard: settings_dialogs.h.
#pragma once

#include <cstddef>
#include <cstdint>

class string;
class dstring;

// ---- settings ----------------------------------------------------------------

// Value types as stored.
enum : int {
    SETTINGS_NONE = 0,
    SETTINGS_TEXT = 1,
    SETTINGS_BINARY = 3,
    SETTINGS_NUMBER = 4,  // 4-byte number, read back as 4 little-endian bytes
};

// Limits on what the store accepts and reads back.
constexpr int32_t SETTINGS_NAME_MAX = 255;
constexpr int32_t SETTINGS_VALUE_MAX = 1 << 20;

// The store's name ("editor", "daemon"); "korvo" until set. Call at start-up.
void settings_set_program(const char* name);
// The full path of the settings file.
void settings_file_path(string& out);

// Reads the value's bytes (any type; text without its terminating zero). 1 on
// success; 0 when it is missing or larger than `size` (nothing is written).
int settings_read(const char* name, void* buffer, int32_t size);
// Reads a value as text into the string (a growable string grows to fit; a
// fixed one must hold it with its zero). 1 on success, 0 otherwise (the string
// is then unchanged).
int settings_read_string(const char* name, string& out);
// Size in bytes of the value, -1 when missing.
int32_t settings_value_size(const char* name);
// SETTINGS_NONE when missing.
int settings_value_type(const char* name);

// Writes a number when size is 4, raw bytes otherwise. 0 after a write, else
// an errno value (the store could not be written).
int settings_write(const char* name, const void* data, int32_t size);
int settings_write_string(const char* name, const string& text);
int settings_write_string(const char* name, const char* text);
// Removes a value; 0 also when it was missing.
int settings_delete(const char* name);
