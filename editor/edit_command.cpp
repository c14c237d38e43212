#include "editor/edit_command.h"

#include <new>

#include "editor/document.h"
#include "editor/node.h"
#include "foundation/alloc.h"
#include "foundation/error.h"
#include "runtime/budget.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "toolkit/layout_xml.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

EditorRefresh g_refresh = nullptr;
// Set from applying a command until it is committed or taken back: a plug-in
// may run a modal loop inside AcceptEdit (a transfer with a progress
// window), and a command started from that loop would otherwise interleave
// with the pending entry and the shared buffers.
bool g_busy = false;
// A refresh asked for while a command is applied, made once it is done:
// every window a paste reads is selected as it comes, and a refresh for
// each would build the panes for the selection so far (N controls pasted,
// N builds for up to N controls).
bool g_refresh_held = false;

void apply(const char* text, string* inverse) {
    EditorDocument& d = editor_document();
    window_layout_apply(d.root, text, editor_xml_load_callback, 0, inverse);
}

void tell_plugins_no_veto(const char* text) {
    EditorPluginList& list = editor_document().plugins;
    for (int i = 0; i < list.count; i++)
        list.items[i]->AcceptEdit(text);
}

// A step that gives a whole project back (a device's change) makes every page
// anew, and each page made would become the current one in turn: the page
// current before the step, found again by its name (page names are unique),
// stays current; its place among the pages finds it only when the step left
// no page of that name (it renamed or removed it), since a page the step
// added or removed before it moves it. A page that outlives the step is left
// as the step leaves it (its node tells it from a page made anew at the same
// address).
class KeepCurrentPage {
public:
    KeepCurrentPage() {
        EditorNode* node = rt_ ? editor_node_of(rt_->hooks.current_page) : nullptr;
        if (!node)
            return;
        page_ = rt_->hooks.current_page;
        serial_ = node->serial;
        name_.assign(static_cast<INTERFACE*>(page_)->name);
        place_ = place_of(page_);
    }
    ~KeepCurrentPage() {
        if (!page_ || outlived())
            return;
        WINDOW* again = page_named(name_);
        if (!again)
            again = page_at(place_);
        if (again && again != rt_->hooks.current_page)
            rt_->SelectInterface(again, true);
    }
    KeepCurrentPage(const KeepCurrentPage&) = delete;
    KeepCurrentPage& operator=(const KeepCurrentPage&) = delete;

private:
    bool outlived() const {
        EditorNode* node = window_is_live(page_) ? editor_node_of(page_) : nullptr;
        return node && node->serial == serial_;
    }
    static int place_of(WINDOW* page) {
        int n = 0;
        for (WINDOW* c = page->owner ? page->owner->first : nullptr; c && c != page; c = c->next)
            n += window_is_class(c, TAG_INTERFACE) ? 1 : 0;
        return n;
    }
    static WINDOW* page_named(const string& name) {
        WINDOW* root = editor_document().root;
        for (WINDOW* c = window_is_live(root) ? root->first : nullptr; c; c = c->next)
            if (window_is_class(c, TAG_INTERFACE) && static_cast<INTERFACE*>(c)->name.compare(name) == 0)
                return c;
        return nullptr;
    }
    static WINDOW* page_at(int place) {
        WINDOW* root = editor_document().root;
        for (WINDOW* c = window_is_live(root) ? root->first : nullptr; c; c = c->next)
            if (window_is_class(c, TAG_INTERFACE) && place-- == 0)
                return c;
        return nullptr;
    }
    DeviceRuntime* rt_ = runtime_current();
    WINDOW* page_ = nullptr;
    uint32_t serial_ = 0;
    decltype(INTERFACE::name) name_;
    int place_ = 0;
};

}  // namespace

void editor_set_refresh(EditorRefresh refresh) { g_refresh = refresh; }

void editor_refresh() {
    if (g_busy) {
        g_refresh_held = true;
        return;
    }
    g_refresh_held = false;
    if (g_refresh)
        g_refresh();
}

void editor_show_error(const char* text) { message_box("Error", text, MB_OK, editor_document().main_frame); }

bool edit_command_busy() { return g_busy; }

namespace {

// The outermost EditComposition alive: the heap's refusals when it began,
// and whether a command since was taken back as out of memory.
int g_compositions = 0;
uint64_t g_composed_from = 0;
bool g_ran_out = false;

// Applies a text that takes back what memory stopped; whatever could be
// taken back was, should memory run out on that too.
void take_back(const char* text) {
    g_busy = true;
    try {
        apply(text, nullptr);
    } catch (const std::bad_alloc&) {}
    g_busy = false;
}

void tell_out_of_memory(const char* what, const char* label, const char* why, const dstring& error) {
    g_ran_out = true;
    dstring told;
    told.format("Out of memory: %s'%s' could not be %s, so it was taken back.", what, label ? label : "", why);
    if (!error.empty())
        told.append_format("\n\n%s", error.c_str());
    editor_show_error(told.c_str());
}

// Memory ran out before the edit was recorded and offered whole: an edit
// Undo cannot take back would be one the title, the device and Ctrl+Z all
// miss, so it is taken back now and the user learns why (`why` follows
// "could not be", `error` is what applying it said).
void take_back_out_of_memory(const char* label, const string& inverse, const char* why, const dstring& error) {
    take_back(inverse.c_str());
    undo_drop_pending();
    editor_refresh();
    tell_out_of_memory("", label, why, error);
}

// Undo and Redo: a step's text applied as it was recorded, the plug-ins told
// once it went in whole. One memory ran out on (its copy, its apply) is taken
// back with the step's other text before any plug-in hears of it, so the
// step can stay where it was on its list: false then.
bool apply_step(const UndoEntry& step, bool undo) {
    KeepCurrentPage keep;
    const uint64_t refused = mem_refusals();
    // Both texts are copied before anything is applied: a step whose copy
    // cannot be had changes nothing, and its take-back does not hang on the
    // history while the runtime's hooks run.
    dstring text;
    text.assign_cstr(undo ? step.undo_text() : step.do_text());
    dstring back;
    back.assign_cstr(undo ? step.do_text() : step.undo_text());
    bool whole = mem_refusals() == refused;
    g_busy = true;
    if (whole) {
        try {
            apply(text.c_str(), nullptr);
        } catch (const std::bad_alloc&) {
            whole = false;
        }
        whole = whole && mem_refusals() == refused;
        if (!whole)
            take_back(back.c_str());
    }
    if (whole)
        tell_plugins_no_veto(text.c_str());
    g_busy = false;
    return whole;
}

}  // namespace

EditComposition::EditComposition() {
    if (g_compositions++ == 0) {
        g_composed_from = mem_refusals();
        g_ran_out = false;
    }
}

EditComposition::~EditComposition() { g_compositions--; }

bool EditComposition::cut() const { return mem_refusals() != g_composed_from; }

bool EditComposition::ran_out() const { return g_ran_out; }

void run_edit_command(const char* label, const string& do_text, const string* undo_text) {
    if (g_busy) {
        editor_show_error("Another edit is in progress");
        return;
    }
    // What the apply held back is refreshed however the command ends.
    struct RefreshHeld {
        ~RefreshHeld() {
            if (g_refresh_held)
                editor_refresh();
        }
    } refresh_held;
    EditorDocument& d = editor_document();
    set_last_error(nullptr);
    // A block refused from here (or from where its texts began to be
    // written) may have cut a text: the command is applied, recorded and
    // offered whole or not at all.
    const uint64_t refused = g_compositions ? g_composed_from : mem_refusals();
    // The texts are copied before anything runs: they usually live in the
    // shared buffers, which the node callback or a plug-in may write to.
    dstring done(do_text.length + 4);
    done.assign(do_text);
    dstring inverse, error;
    if (undo_text)
        inverse.assign(*undo_text);
    else
        undo_buffer().clear();
    if (mem_refusals() != refused) {
        undo_drop_pending();
        tell_out_of_memory("", label, "applied whole", error);
        return;
    }
    g_busy = true;
    try {
        apply(done.c_str(), undo_text ? nullptr : &undo_buffer());
    } catch (const std::bad_alloc&) {
        // What was applied before memory ran out has its inverse written.
        take_back_out_of_memory(label, undo_text ? inverse : undo_buffer(), "applied whole", error);
        return;
    }
    g_busy = false;
    if (!undo_text)
        inverse.assign(undo_buffer());
    if (const char* e = last_error())
        error.assign_cstr(e);
    // Until it is offered, the reader's inverse is whole in its buffer even
    // where its copy was cut.
    const string& back = undo_text ? inverse : undo_buffer();
    if (mem_refusals() != refused) {
        take_back_out_of_memory(label, back, "applied whole", error);
        return;
    }
    if (back.empty()) {
        if (!error.empty())
            editor_show_error(error.c_str());
        return;
    }
    if (!undo_push(label, done.c_str(), inverse.c_str())) {
        take_back_out_of_memory(label, back, "recorded for Undo", error);
        return;
    }
    g_busy = true;
    int accepted = 0;
    try {
        for (int i = 0; i < d.plugins.count; i++)
            accepted |= d.plugins.items[i]->AcceptEdit(done.c_str()) != 0;
    } catch (const std::bad_alloc&) {
        take_back_out_of_memory(label, inverse, "passed on", error);
        return;
    }
    if (accepted) {
        d.document_flag = 1;
        undo_commit();
    } else {
        error.clear();
        if (const char* e = last_error())
            error.assign_cstr(e);
        if (error.empty())
            error.assign_cstr("Action Canceled");
        apply(inverse.c_str(), nullptr);
        undo_drop_pending();
    }
    g_busy = false;
    editor_refresh();
    if (!error.empty())
        editor_show_error(error.c_str());
}

void record_outside_change(const char* label, const string& do_text, const string& undo_text) {
    EditorDocument& d = editor_document();
    d.document_flag = 1;
    // While a command is offered its pending entry must stay as it is; a
    // change without an entry still leaves the project modified.
    if (g_busy || do_text.empty() || undo_text.empty() || !undo_push(label, do_text.c_str(), undo_text.c_str()))
        undo_mark_changed_outside();
    else
        undo_commit();
    editor_refresh();
}

namespace {

bool undo_or_redo(bool undo) {
    if (g_busy)
        return false;
    UndoEntry* e = undo ? undo_undo_head() : undo_redo_head();
    if (!e)
        return false;
    const bool whole = apply_step(*e, undo);
    if (whole)
        undo ? undo_undo(nullptr) : undo_redo(nullptr);
    editor_refresh();
    if (!whole)
        tell_out_of_memory(undo ? "Undo of " : "Redo of ", e->label(), "applied whole", dstring());
    if (WINDOW* f = window_get_previous_focus())
        window_set_focus(f);
    return whole;
}

}  // namespace

bool editor_undo() { return undo_or_redo(true); }

bool editor_redo() { return undo_or_redo(false); }
