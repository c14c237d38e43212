// Desktop integration: the program's own path, start at logon, opening
// documents, and the record of file-type entries.
#pragma once

#include <cstdint>

class string;

// ---- the program ----------------------------------------------------------------

// Replaces the program path that program_path reports (tests; null restores
// the running executable). A relative path is made absolute.
void os_set_program_path(const char* path);
// The running program's full path; its length (cut at size - 1), 0 on failure.
int32_t program_path(char* buffer, int32_t size);
// The program's folder without a trailing separator; its length, 0 on failure.
int32_t module_dir(char* buffer, int32_t size);

// The desktop entry that `cmake --install` puts beside an installed program:
// for a program <prefix>/bin/<name>, <prefix>/share/applications/<name>.desktop
// when that file exists. False (out empty) for a program that does not lie in
// a "bin" folder with such an entry, as when it runs from a build tree.
bool desktop_installed_entry(const char* program, string& out);

// ---- start at logon ---------------------------------------------------------------

// An XDG autostart entry "<program file name>.desktop" under
// $XDG_CONFIG_HOME/autostart whose Exec line is the absolute, quoted path of
// the running program. An installed program's entry carries the installed
// entry's name, comment and icon; a program run from a build tree gets a
// plain entry named after its file. Set: the entry exists, is not hidden and
// starts this program.
bool autostart_is_set();
// Adds (on) or removes (off) the entry; 0, or an errno value on failure.
int autostart_set(bool on = true);
void autostart_file_path(string& out);
// The Exec value for a program path: quoted and escaped as desktop entries
// require ('"', '`', '$', '\' escaped inside the quotes, '%' doubled, then the
// string-value escapes).
void desktop_exec_quote(const char* path, string& out);

// ---- documents ----------------------------------------------------------------------

// Opens a document or program with the desktop's default handler. The file is
// passed as one argument, never through a shell. Always 1.
typedef void (*shell_open_fn)(const char* file);
int shell_open(const char* file);
void shell_open_set_hook(shell_open_fn hook);  // null restores the default

// ---- file-type entries ----------------------------------------------------------------
// Kept as a key tree in $XDG_CONFIG_HOME/korvo/classes.settings (a record of
// the association, not desktop integration). The class name is "A.T".

bool file_assoc_write(const char* program, const char* app, const char* type, int icon);
bool file_assoc_set_type(const char* app, const char* type, const char* extension_key);
bool file_assoc_check(const char* app, const char* type, const char* extension_key);
bool file_assoc_exists(const char* app, const char* type);
bool file_assoc_delete(const char* key);  // only a key without sub-keys
// The default value of a key in that tree (tests and callers that inspect it).
bool file_assoc_read_key(const char* key, string& out);
