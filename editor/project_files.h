#pragma once
// Project (".zrml") and library (".zrlib") files: New, Open, Save and Save
// As, the copy text shared by copy, duplicate, export and drags, paste and
// import, and the library folder scan.
//
// Files are written through a temporary file beside the target that is
// renamed over it, with CR LF line ends; reading takes LF or CR LF.
//
// Nothing is taken silently from a damaged file or clipboard text (see
// project_text_check in runtime/device_runtime.h and layout_text_check for
// what counts as damaged): a text that is no project, library or objects at
// all changes nothing and says why; one that could be read only in part is
// used only when the user answers Yes to the message that says where reading
// stopped. What the project could not take of a text it read (records the
// memory budget refused, a kind it does not know) is told once the text is
// in. A project opened in part either way is marked modified, and the first
// save over its file keeps that file aside as "<file>.bad" (".bad.1", ...
// when taken) and says so.
//
// GUI thread only.

#include "foundation/string.h"

struct WINDOW;

int new_project();
// A project without pages (a new one, the one at a start without a file)
// gets one empty page, "Default", selected and on show: what is made next
// has a page to be seen on, rather than one made silently.
void add_first_page();
bool open_project(const char* path);
int save_project(bool save_as);
// The room of the buffer every save composes its text in, kept from save to
// save so that a large project's is not grown again each time (tests watch it).
int32_t save_buffer_capacity();
// False when the user cancels or the save fails.
bool query_save_modifications();
// The project now shown came from elsewhere than a file (a device's answer
// to Download): it has no file, so a save asks where and never writes over
// the file it replaced, and the undo history starts again, as after Open.
void project_replaced_from_outside();

// A new C block with the whole file (LF line ends), or null with the last
// error "Unable to open file '%s'". Free with std::free.
char* read_text_file(const char* path);
// 1, or 0 with a last error that names the path and the cause.
int write_text_file(const char* path, const string& text);

// The project text as saved (<ZRML> ... </ZRML>).
void compose_project_text(string& out);
// The copy text of the selection (windows shifted so the group starts at
// 0, 0); empty when nothing is selected. The origin they were shifted by
// goes to `origin_x`, `origin_y` when given.
void write_copy_text(string& out, int* origin_x = nullptr, int* origin_y = nullptr);
// Pastes the text into the current selected window (else the root) at the
// paste offset, selects what it made and shows it in the preview.
void paste_xml(const char* label, const char* text);
// The same where landing_place_paste puts it: beside `origin`, where its
// windows were copied from (null: not known), or at a free place in view.
void paste_beside(const char* label, const char* text, const int* origin);
void copy_selection();  // to the clipboard
void paste_clipboard();
void duplicate_selection();
// Writes the delete texts of the selection; false when a kind refused.
bool write_delete_selection(string& do_text, string& undo_text);
void delete_selection(const char* label);
void export_selection_library();
void import_module(const char* path);
// Reads a library file and pastes it as "Import" (at the paste offset): a
// file that is not a library is refused with an "Error" box, one that could
// be read only in part is pasted (its readable part) only when the user
// answers Yes. True when something was pasted.
bool import_file(const char* path);
// A path to open by its extension: ".zrml"/".xml" open, ".zrlib" import;
// false for anything else.
bool open_by_extension(const char* path);

// Library folder scan: fn is called for every sub-folder (kind 1) and every
// ".zrlib" file (kind 2, exact case) down to depth 16.
using LibraryVisit = void (*)(const char* path, const char* name, int kind, int depth, void* user);
void scan_library(const char* folder, LibraryVisit visit, void* user);
