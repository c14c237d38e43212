/*
 * Builds and runs the modal settings dialog: a dock of pages above the Ok and Cancel buttons. One
 * page, for hints and the library path, is made here, and plug-ins may add others to the same
 * dock. The dialog deals with its pages through messages: MSG_SETTINGS_CHECK asks whether a page
 * refuses its values, and NOTIFY_CLICK with 1 tells it to apply them. Until that message arrives,
 * edits on the Editor page live only in its controls. The id of the page on show is kept between
 * runs so that the dialog can reopen there.
 */
#include "editor/settings_dialog.h"

#include <string>

#include "editor/control_table.h"
#include "editor/document.h"
#include "editor/library_panel.h"
#include "foundation/os/settings_dialogs.h"
#include "foundation/version.h"
#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/dock.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

constexpr uint32_t kAlignRight = 0xE0;  // right, centred vertically
constexpr uint32_t kDockId = make_tag("dock");
constexpr uint32_t kHintBox = make_tag("hint"), kPathField = make_tag("path"), kChoose = make_tag("load");
// Tall enough for the tallest page: the OSC targets' eight rows and the line
// below them saying whose targets they are.
constexpr int kWidth = 460, kHeight = 325;

WINDOW* make(const char* cls, const char* text, int x, int y, int w, int h, int flags, WINDOW* parent, uint32_t id) {
    return window_create(cls, text, x, y, w, h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, flags, parent, id);
}

// The version line, from the one version of both programs.
const std::string kVersionLine = std::string("Editor ") + korvo_version();
// Points into kVersionLine's buffer, and kDialogRows copies the pointer. These objects are
// initialised in order of definition, so the three must stay in this sequence.
const char* const kVersion = kVersionLine.c_str();

// Below the page dock.
const ControlRow kDialogRows[] = {
    {0, "STATIC", kVersion, 10, 10, 250, 25, LAYOUT_RIGHT | LAYOUT_BOTTOM, 0, 0, 0, kAlignRight, nullptr, {15, 1}},
    {1, "BUTTON", "Ok", 10, 10, 50, 25, LAYOUT_BOTTOM},
    {2, "BUTTON", "Cancel", 70, 10, 70, 25, LAYOUT_BOTTOM},
};

// The Editor page; K is the page font's line height. The path field is
// filled in once built.
const ControlRow kEditorPageRows[] = {
    {kHintBox, "CHECKBOX", "Display Hints", 5, 15, 150, 20},
    {0, "STATIC", "Library Path : ", 5, 39, 95, 20, 0, 0, 0, 0, 0, nullptr, {}, {1}},
    {kPathField, "EDIT", "", 100, 39, 80, 20, LAYOUT_HSTRETCH, 0, 0, 0, 0, nullptr, {}, {1}},
    {kChoose, "BUTTON", "Choose", 5, 39, 70, 20, LAYOUT_RIGHT, 0, 0, 0, 0, nullptr, {}, {1}},
};

WINDOW* shown_page(WINDOW* dock) {
    for (WINDOW* c = dock ? dock->first : nullptr; c; c = c->next)
        if (window_is_visible(c))
            return c;
    return nullptr;
}

void build_dialog(WINDOW* dialog) {
    frame_set_style(dialog, 197);
    window_set_size(dialog, kWidth, kHeight);
    window_center(dialog);
    WINDOW* dock = make("DOCK", "", 5, 5, 5, 40, LAYOUT_FILL, dialog, kDockId);
    if (dock) {
        if (WINDOW* page = make("FRAME", "Editor", 0, 0, 100, 100, 0, dock, kSettingsEditorPage)) {
            frame_set_style(page, 128);
            window_set_proc(page, editor_settings_page_proc, 1);
        }
        EditorDocument& d = editor_document();
        // Plug-in code is handed the dock itself, so its liveness is tested before each call and
        // again before the pages are walked.
        for (int i = 0; i < d.plugins.count && window_is_live(dock); i++)
            d.plugins.items[i]->AddSettingsPages(dock);
    }
    if (window_is_live(dock)) {
        WINDOW* first = nullptr;
        WINDOW* remembered = nullptr;
        for (WINDOW* page = dock->first; page; page = page->next) {
            // A page that already has a dock node keeps its place; the others join the first page.
            // For the first page itself `first` is still null here.
            if (!dock_window_node(page))
                dock_add_window(dock, page, first, DOCK_ZONE_JOIN, -1, 0);
            if (!first)
                first = page;
            dock_set_window_group(page, 1);
            // The remembered id starts at 0, so without the test for a nonzero id a page with no
            // id would count as remembered.
            if (page->id && page->id == settings_last_page())
                remembered = page;
        }
        // Hide every page before showing one: shown_page takes the first visible child as the
        // current page.
        for (WINDOW* page = dock->first; page; page = page->next)
            window_show(page, 0);
        if (WINDOW* show = remembered ? remembered : first) {
            window_show(show, 1);
            dock_show_window(show);
        }
    }
    // Outside the dock test, so the dialog has its buttons even when the dock could not be made.
    build_control_rows(dialog, kDialogRows);
}

// The first page refusing its values, shown; null when every page takes them.
WINDOW* refusing_page(WINDOW* dock) {
    for (WINDOW* page = dock ? dock->first : nullptr; page; page = page->next) {
        // The reply is a window pointer carried in the integer result: the field to correct, or 0
        // when the page accepts.
        WINDOW* field = reinterpret_cast<WINDOW*>(window_send_message(page, MSG_SETTINGS_CHECK));
        if (!field)
            continue;
        // The page's own handler has just run and may have destroyed windows, so both are tested
        // before the dock's children are read again.
        if (!window_is_live(page) || !window_is_live(dock))
            return nullptr;
        for (WINDOW* c = dock->first; c; c = c->next)
            window_show(c, c == page ? 1 : 0);
        dock_show_window(page);
        if (window_is_live(field))
            window_set_focus(field);
        return page;
    }
    return nullptr;
}

// Every page is checked before any is applied: if the second of three refuses, the first has not
// applied anything either, and the dialog stays open. Cancel (2) skips both passes but still
// records the page on show.
void close_dialog(WINDOW* dialog, int button) {
    WINDOW* dock = window_get_child(dialog, kDockId);
    if (button == 1 && refusing_page(dock))
        return;
    if (WINDOW* page = shown_page(dock))
        settings_last_page() = page->id;
    if (button == 1)
        for (WINDOW* page = dock ? dock->first : nullptr; page; page = page->next)
            window_send_message(page, NOTIFY_CLICK, 1);
    window_end_modal(dialog, button);
}

void build_editor_page(WINDOW* page) {
    EditorDocument& d = editor_document();
    ResourceRecord* font = window_get_font(page);
    int line = font && font->font() ? font_line_height(font->font()) : 14;
    build_control_rows(page, kEditorPageRows, line);
    checkbox_set_checked(window_get_child(page, kHintBox), d.editor_flags & 1);
    window_set_text_str(window_get_child(page, kPathField), d.library_path.c_str());
}

void apply_editor_page(WINDOW* page) {
    EditorDocument& d = editor_document();
    bool hints = checkbox_is_checked(window_get_child(page, kHintBox)) != 0;
    hint_enable(hints ? 1 : 0);
    // Changes bit 0 alone: flags of 6 become 7 with hints on, and 7 goes back to 6 with them off.
    d.editor_flags = hints ? (d.editor_flags | 1) : (d.editor_flags & ~1);
    dstring path;
    if (WINDOW* field = window_get_child(page, kPathField))
        window_get_text(field, &path);
    // The library is listed again only when the path differs, and the new path is stored first.
    if (path.compare(d.library_path) != 0) {
        d.library_path.assign(path);
        list_library_files();
    }
}

}  // namespace

// Returned by reference so close_dialog can write it; 0 means no page has been remembered.
uint32_t& settings_last_page() {
    static uint32_t id = 0;
    return id;
}

intptr_t editor_settings_page_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    switch (message) {
        case MSG_PROC_SET: build_editor_page(window); return 0;
        case NOTIFY_CLICK:
            if (p1 == 1) {
                apply_editor_page(window);
                return 1;
            }
            // The chosen folder goes into the field alone. The document's path changes when the
            // page is applied, so Cancel drops the choice.
            if (uint32_t(p1) == kChoose) {
                dstring path;
                WINDOW* field = window_get_child(window, kPathField);
                if (field)
                    window_get_text(field, &path);
                if (choose_folder("Select Library directory", path) && window_is_live(field))
                    window_set_text(field, path);
                return 1;
            }
            break;
        default: break;
    }
    return window_call_class_proc(window, message, p1, p2, p3);
}

intptr_t settings_dialog_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    switch (message) {
        case MSG_PROC_SET: build_dialog(window); return 0;
        case NOTIFY_CLICK:
            if (p1 == 1 || p1 == 2) {
                close_dialog(window, int(p1));
                return 1;
            }
            break;
        default: break;
    }
    return window_call_class_proc(window, message, p1, p2, p3);
}

WINDOW* settings_dialog_make() { return make_dialog_frame("Settings", kWidth, kHeight, settings_dialog_proc); }

// close_dialog only ends the modal run, so the window is destroyed here if it is still live.
// Returns 0 when the dialog could not be made.
intptr_t run_settings_dialog() {
    WINDOW* dialog = settings_dialog_make();
    if (!dialog)
        return 0;
    intptr_t result = window_run_modal(dialog);
    if (window_is_live(dialog))
        window_destroy(dialog);
    return result;
}
