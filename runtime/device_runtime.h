#pragma once
// DeviceRuntime: the one running control surface. It is the script engine in
// which every expression and script of the project runs, and it owns the root
// OBJECT (project-level items), the MIDI and keyboard/mouse targets with
// their virtual ports, the skin paths, the project images, the memory budget,
// the canvases' pixel allowance and the hooks through which the editor mirrors the tree.
//
// Start it once on a root window; Reset empties the project.
//
// GUI thread only. MIDI that other threads write into "Korvo In %d" waits in
// the MIDI inbox until the GUI thread serves it (ServeMidiInbox).

#include <cstdint>
#include <vector>

#include "foundation/string.h"
#include "runtime/budget.h"
#include "runtime/literal_code.h"
#include "runtime/midi_inbox.h"
#include "runtime/object.h"
#include "runtime/osc_address.h"
#include "runtime/pixel_allowance.h"
#include "runtime/project_images.h"
#include "runtime/runtime_clock.h"
#include "runtime/runtime_io.h"
#include "runtime/sequencer_ports.h"
#include "runtime/skin_paths.h"
#include "script/engine.h"
#include "toolkit/layout_xml.h"

struct ResourceRecord;
class ProjectResource;
class DeviceRuntime;

constexpr int kRuntimeTargets = 8;
constexpr int kRuntimeVersion = 5400;
constexpr uint32_t kRuntimeDefaultBudget = 134217728u;  // 128 MiB
// The project's page size as the PROJECT element may give it.
constexpr int32_t kProjectSizeMin = 32, kProjectSizeMax = 16384;

// Where one of the eight OSC outputs goes (the bundle and the host look-up
// belong to the OSC output).
struct OscTarget {
    DeviceRuntime* runtime = nullptr;
    dstring hostname;
    // The look-up under way (os_async_query_start's query), 0 when none: an
    // answer to any other is for a name or address the target no longer has.
    uintptr_t lookup = 0;
    uint32_t last_lookup = 0;
    uint32_t ip = 0;
    int32_t port = 0;
    int32_t length = 0;
    // `ip` is the answer to the name's look-up (not an address given).
    bool ip_from_name = false;
    // The name's last look-up found no address: nothing is sent until a
    // later one (every 10 s) does.
    bool name_not_found = false;
    uint8_t bundle[kOscPacketMax];

    OscTarget() = default;
    OscTarget(const OscTarget&) = delete;
    OscTarget& operator=(const OscTarget&) = delete;
    // A look-up under way is cancelled: its answer never reaches a target
    // that is gone.
    ~OscTarget();

    // One complete OSC message into the frame's bundle; false when it could
    // never fit one.
    bool AppendMessage(const uint8_t* message, int size);
    void Flush();
    void Lookup(bool force);
    // The look-up under way is dropped; its answer never comes.
    void CancelLookup();
    // Where the target sends was set (name or address): the look-up of what
    // it had goes, and a name is looked up at once when it is new or when
    // the target has no address.
    void Moved(bool new_name);
    static void LookupDone(intptr_t query, uint32_t address, intptr_t user);
};

struct MidiTarget {
    DeviceRuntime* runtime = nullptr;
    void* output = nullptr;  // virtual source "Korvo Out %d"
    void* input = nullptr;   // virtual destination "Korvo In %d"
    cstring<64> output_name;
    cstring<64> input_name;

    bool SendVariable(VARIABLE* variable, bool force);
};

struct KbMouseTarget {
    DeviceRuntime* runtime = nullptr;
    void* port = nullptr;  // virtual source "KbMouse %d"
    cstring<64> name;
};

// Event codes of the item hooks.
enum : int { HOOK_CHANGED = 0, HOOK_DELETED = 1 };

template <class T>
using RuntimeItemHook = void (*)(T* item, intptr_t user, int event);

// The passes of a load: the text read into windows and items, then the
// passes over every object (in the order a device's text runs them).
enum LoadStage : int { LOAD_READ = 0, LOAD_NOTIFY, LOAD_COMPILE, LOAD_BIND, LOAD_ONLOAD };
// How far a pass is: `done` of `total` windows read or objects visited. Said
// at the start and the end of each pass and every few items between them.
using LoadProgressHook = void (*)(int stage, int done, int total, intptr_t user);
// The windows a text will make or update (its WINDOW elements): the total of
// its read pass.
int load_text_window_count(const char* text);

struct RuntimeHooks {
    WINDOW* root = nullptr;
    int32_t width = 0, height = 0;
    WINDOW* current_page = nullptr;
    OBJECT* root_object = nullptr;
    RuntimeItemHook<OBJECT> object_hook = nullptr;
    // The object whose creation is being told: its records are told right
    // after its object_hook call.
    OBJECT* telling_created = nullptr;
    RuntimeItemHook<WINDOW> interface_hook = nullptr;
    void (*interface_selected)(WINDOW* page) = nullptr;
    RuntimeItemHook<VARIABLE> variable_hook = nullptr;
    RuntimeItemHook<CUSTOMMIDI> custom_midi_hook = nullptr;
    RuntimeItemHook<SCRIPT> script_hook = nullptr;
    RuntimeItemHook<ProjectResource> resource_hook = nullptr;
    WindowProc saved_proc = nullptr;
    WindowPaint saved_paint = nullptr;
    RuntimeItemHook<WINDOW> tab_hook = nullptr;
    RuntimeItemHook<OBJECTALIAS> alias_hook = nullptr;
    intptr_t user = 0;
    LayoutCallback xml_load = nullptr;
    intptr_t xml_load_user = 0;
    // Changes that reach the project from outside the editor's own edits.
    // A project text from the device: begin before it is applied, end after
    // its load passes ran (answer: the reply to a download request).
    // `windows`: when the text only sets attributes of windows the project
    // holds (each of its elements finds its window), those windows, in the
    // text's order, `count` of them; otherwise count is -1. `within` at the
    // end: such a text told of changes to those windows' objects alone, the
    // project's shape stood still, and so nothing else of the project moved.
    void (*device_text_begin)(WINDOW* const* windows, int count, intptr_t user) = nullptr;
    void (*device_text_end)(const char* text, int answer, bool within, intptr_t user) = nullptr;
    // OSC input wrote an attribute and what the project holds of the object
    // changed.
    void (*outside_change)(OBJECT* object, intptr_t user) = nullptr;
    // How far a load is, so that a long one can keep the program's windows
    // drawn and say what it does. Called between windows and between
    // objects; it must leave the project alone.
    LoadProgressHook load_progress = nullptr;
    intptr_t load_progress_user = 0;
};

// What the hooks were told since the load passes last ran (an edit, the
// frames between edits): the objects whose records may have changed, and a
// count that moves whenever the project's shape changed (a name entered a
// scope, an item was deleted, a page or an alias came, went or was bound
// anew).
struct PassChanges {
    static constexpr int kMax = 32;
    uint32_t shape = 0;
    OBJECT* touched[kMax] = {};
    int touched_count = 0;
    bool touched_overflow = false;
    // What the last run of the passes left (taken before its load scripts
    // ran, whose changes the hooks hear of): the shape and name epoch then,
    // and, in walk order, the objects the passes act on again even when
    // nothing changed (code that did not compile, load scripts). `exact`
    // false: the local passes cannot stand in for the full ones (never run,
    // too many such objects, an alias left unbound).
    bool exact = false;
    uint32_t shape_then = 0, names_then = 0;
    OBJECT* kept[kMax] = {};
    int kept_count = 0;
    // The last alias pass left every alias bound to its object.
    bool aliases_bound = false;
    // Refreshes that stayed with the touched objects (the tests' witness).
    uint32_t local_runs = 0;

    void Touch(OBJECT* o) {
        if (!o || touched_overflow || (touched_count > 0 && touched[touched_count - 1] == o))
            return;
        for (int i = 0; i < touched_count; i++)
            if (touched[i] == o)
                return;
        if (touched_count == kMax)
            touched_overflow = true;
        else
            touched[touched_count++] = o;
    }
};

class DeviceRuntime : public ScriptEngine {
public:
    int32_t editor_mode = 0;
    cstring<256> title;
    int32_t synchro_mode = 0;
    MemoryBudget budget;
    // The canvases' render targets, counted apart from the budget.
    PixelAllowance pixels;
    int32_t version = kRuntimeVersion;
    uint8_t apply_project_size = 0;
    uint8_t apply_project_skin = 1;
    // built-in script values
    ScriptValue time_value, frame_value, current_interface, accelerometer[3], battery, midi_clocks[8];
    ScriptValue pi_value;
    int64_t script_stamp = 0;
    // Tick visits every variable and script instead of only those marked
    // with work (the differential tests hold the two walks equal).
    bool frame_full_walk = false;
    // Grows whenever an object enters or leaves the object tree or is
    // renamed (which moves it among its siblings). While it stands still the
    // frame walks the objects from frame_order, the order for_each_window
    // gave when it last moved, and can read ahead of the walk.
    uint32_t object_tree_epoch = 1;
    uint32_t frame_order_epoch = 0;
    OBJECT* frame_order_root = nullptr;
    std::vector<OBJECT*> frame_order;
    // Each object's class beside it (an object keeps its class for life), so
    // the walk finds the step without reading the object's first line.
    std::vector<ObjectClass*> frame_classes;
    int32_t frame_order_walks = 0;  // walks reading frame_order now
    ScriptValue scratch[256];
    OscTarget osc_targets[kRuntimeTargets];
    OSC_ADDRESS_LIST osc_addresses;
    MidiTarget midi_targets[kRuntimeTargets];
    KbMouseTarget kbmouse_targets[kRuntimeTargets];
    RuntimeHooks hooks;
    int32_t automap[3] = {0, 0, 0xB0};
    // This computer's address as the editor shows it (its "My IP" buttons);
    // the runtime itself binds without it.
    uint32_t local_address = 0;
    Clock clocks[kRuntimeTargets];
    ResourceRecord* label_font = nullptr;
    SkinPathList skins;
    KorvoResourceSource images;
    SequencerPorts sequencer;
    uint8_t canvas_antialiasing = 0;
    bool started = false;
    // True while Reset destroys the whole project: the hooks told of each
    // page and tab leaving hand the selection on to no neighbour, as every
    // neighbour leaves too (handing it on lays the editor's tree out again
    // for each page, quadratic in a large project).
    bool resetting = false;
    RuntimeLink link;
    MidiListener* midi_listeners[kMidiListenerHeads] = {};
    MidiInbox midi_inbox;
    // Grows whenever a name that could hide another one enters a scope, or
    // an object is renamed: compiled code that names symbols is compiled
    // again by CompileAll only when this moved since it was compiled (a
    // deleted symbol already clears every code that names it).
    uint32_t name_epoch = 1;
    void NoteName(const SCOPE* scope, const string& name);
    PassChanges changes;
    // False: every refresh after an edit runs the full passes (the
    // differential tests compare the two ways).
    bool refresh_locally = true;
    // The code of texts many expressions and scripts share, copied into
    // each of the same text where that is what compiling would give (see
    // literal_code.h).
    LiteralCodes literal_codes;

    DeviceRuntime();
    ~DeviceRuntime() override;

    int Start(WINDOW* root, int width, int height, uint32_t budget_limit);
    void Stop();
    void Reset();
    int SetSize(int width, int height, int rescale);
    // One MIDI message out of "Korvo Out <target>" (and its sequencer twin).
    int SendMidi(int target, const uint8_t* bytes, int length, int64_t time);
    void* AllocCounted(size_t size, uint32_t tag) { return budget.Alloc(size, tag); }
    void FreeCounted(void* block, uint32_t tag) { budget.Free(block, tag); }

    bool IsRootWindow(const WINDOW* window) const { return window && window == hooks.root; }
    static bool IsContainerWindow(WINDOW* window);
    static bool IsTabbedContainer(WINDOW* window);
    OBJECT* RootObject() const { return hooks.root_object; }

    // The passes after a load or an edit.
    void NotifyAllItems();
    void CompileAll();
    void BindAliases();
    void RunOnLoadScripts();
    // The passes after an edit. local: the edit's text held only windows'
    // attributes; when, in addition, nothing changed the project's shape
    // since the passes last ran, they run only over the objects the hooks
    // were told of (and those the passes act on anyway), in the order of the
    // full passes, with the same result. Otherwise the full passes.
    void RefreshAfterEdit(bool local);
    // Makes an object's records part of the next local refresh.
    void NoteChanged(OBJECT* o) { changes.Touch(o); }
    // The windows a device text only sets attributes of: at most this many.
    static constexpr int kTextWindowsMax = PassChanges::kMax;

    // Sends a project text to the connected device: 1 once it is out (or,
    // asked for while a send runs, waits in order behind it: should it not
    // get out, that send ends the link). 0 when it did not reach the device:
    // no device is connected (the preview has no link of its own), the user
    // cancelled the transfer, or it could not get there (too long, too many
    // waiting, a device that stopped reading or closed the link); the link
    // is then ended and link.lost says why.
    int SendXml(const char* text);
    // The answers to "<OSC request=\"1\"/>" and "<DOWNLOAD/>".
    void OscTargetsText(string& out) const;
    void DownloadText(string& out);

    // Applies a project or edit text to the root window (with its undo text).
    int ApplyXml(const char* text, string* undo = nullptr, uint32_t flags = 0);
    // The whole project as a file holds it.
    void WriteProject(string& out);

    // Hook calls: each notes what it tells in `changes`, and calls the hook
    // when one is installed.
    void TellObject(OBJECT* o, int event) {
        NoteEvent(o, event);
        if (hooks.object_hook)
            hooks.object_hook(o, hooks.user, event);
    }
    void TellInterface(WINDOW* w, int event) {
        changes.shape++;
        if (hooks.interface_hook)
            hooks.interface_hook(w, hooks.user, event);
    }
    void TellVariable(VARIABLE* v, int event) {
        NoteEvent(v ? v->object : nullptr, event);
        if (hooks.variable_hook)
            hooks.variable_hook(v, hooks.user, event);
    }
    void TellCustomMidi(CUSTOMMIDI* m, int event) {
        NoteEvent(m ? m->object : nullptr, event);
        if (hooks.custom_midi_hook)
            hooks.custom_midi_hook(m, hooks.user, event);
    }
    void TellScript(SCRIPT* s, int event) {
        NoteEvent(s ? s->object : nullptr, event);
        if (hooks.script_hook)
            hooks.script_hook(s, hooks.user, event);
    }
    void TellResource(ProjectResource* r, int event) {
        if (hooks.resource_hook)
            hooks.resource_hook(r, hooks.user, event);
    }
    void TellAlias(OBJECTALIAS* a, int event) {
        changes.shape++;
        if (hooks.alias_hook)
            hooks.alias_hook(a, hooks.user, event);
    }

    // --- frame cycle, OSC, MIDI input, device link (one file each) ---
    void Tick();
    // Milliseconds until a Tick has something to do by itself (frame_rest.cpp):
    // 0 while anything may change from one frame to the next without input
    // (a kind's per-frame step, an onFrame script, an expression reading
    // time or frame, a running clock, link traffic, input not yet served),
    // the device link's keep-alive while linked, else INT_MAX.
    int FrameDueMs();
    // The sockets Tick reads (the surface's UDP port, the device link): input
    // on them is work for the next Tick. Fills at most capacity; the count.
    int WatchDescriptors(int* fds, int capacity) const;
    bool BindUdp();
    void ReadPacket(const uint8_t* data, int size);
    void HandleOsc(const uint8_t* message, int size);
    bool DispatchOsc(const uint8_t* message, int size);
    // An attribute written by OSC input; the outside-change hook hears of it.
    void SetAttributeFromOutside(OBJECT* object, const char* name, ScriptValue* values, int count);
    // Runs an enabled script with the first count scratch values as arguments.
    void RunWithScratch(SCRIPT* script, int count);
    bool DispatchMidi(int target, int status, const uint8_t* data, int length);
    // GUI thread: the MIDI other threads left in the inbox, in arrival order.
    int ServeMidiInbox();
    void SetMidiListener(MidiPart* mapping, bool register_it);
    bool Connect(uint32_t address, int port, int kind);
    // The same without waiting, for a caller whose loop goes on meanwhile:
    // ConnectStart begins (false when it failed at once), ConnectPoll answers
    // 1 once connected (the link is then set up as by Connect), 0 while under
    // way, -1 when it failed or took longer than kLinkConnectMs;
    // ConnectAbort gives up. Connect and Disconnect end one under way.
    bool ConnectStart(uint32_t address, int port, int kind);
    int ConnectPoll();
    void ConnectAbort();
    bool Disconnect();
    bool Connected() const { return link.tcp != nullptr; }
    void ServeUpload();
    // Called by Tick: moves the queued frames out, a piece per call.
    void PushLink();
    void LoadProjectText(const char* text);
    // A project text the device sent, `length` bytes: refused whole when the
    // layout reader would stop part-way in it (project_text_check: a
    // malformed tag or attribute, a cut, a zero byte, nesting beyond its
    // limit); otherwise loaded between the device-text hooks. Either way a
    // text not read whole (refused, or loaded with parts left out) is
    // noted in `link.damaged` for the editor to tell.
    void LoadDeviceText(const char* text, size_t length);
    // Sends "<DOWNLOAD/>"; the next project text from the device is its
    // answer.
    int RequestDownload();
    // Ends a layout read; the last one out sends what was asked for during it.
    void EndLoad();
    int SelectInterface(WINDOW* page, bool notify);
    void RefreshCurrentInterface();
    void SetSynchroMode(int mode);
    void RegisterLibraries();
    // Closes the link and the surface socket (the runtime's stop).
    void StopLink();

    // Project-level targets (the root OBJECT's).
    void ResolveAllTargets();

private:
    // A device text that only sets attributes of these windows, applied and
    // refreshed as an edit is; true when what it told stayed with them.
    bool LoadWindowsText(const char* text, WINDOW* const* windows, int count);
    void NoteEvent(OBJECT* o, int event) {
        if (event == HOOK_CHANGED)
            changes.Touch(o);
        else
            changes.shape++;
    }
    void RefreshTouched();
    void RunFullPasses(bool notify);
    // What the hooks are told from here on is what the next refresh looks at.
    void Rebaseline();
    void CreatePorts();
    void ClosePorts();
    void RegisterBuiltinValues();
};

inline void SCRIPT::RunFired(DeviceRuntime* rt) {
    if (script_symbol.body.state == SCS_COMPILED)
        rt->RunDue(&script_symbol.body, nullptr);
}

inline void SCRIPT::CheckTrigger() {
    DeviceRuntime* rt = object ? object->runtime : nullptr;
    if (Enabled() && rt) {
        // An onFrame script has just passed Run's own tests (nothing ran
        // between them); another trigger's test runs script code first.
        if (trigger_type == TRIGGER_FRAME)
            RunFired(rt);
        else if (TriggerFires(rt))
            Run(nullptr, nullptr, 0);
    }
    if (rt)
        rt->script_stamp = 0;
    if (trigger_flagged)
        SettleTrigger();
}

// True when every element of a text is a WINDOW: it moves, sizes or sets
// attributes of windows and nothing else (no item, no deletion, no copy), so
// the passes after it may run over only what it touched (RefreshAfterEdit).
bool text_names_only_windows(const char* text);

// ScriptEngine::ParsePrototype without a symbol, for a prototype that was
// accepted before: the common shapes ("name", "name()") are taken without
// tokenizing. Prepares the argument names for the next compilation.
bool runtime_parse_prototype(ScriptEngine* engine, const char* text);

// Whether code compiled when the runtime's name_epoch was `compiled` must be
// compiled again now that it is `now`: it did not compile, or it names
// symbols and a name has come to hide another since.
bool runtime_needs_compile(const ScriptCode& code, uint32_t compiled, uint32_t now);

// The runtime of the window or of its nearest ancestor that has one.
DeviceRuntime* runtime_of_window(WINDOW* window);
// The window itself or its nearest "zro " ancestor, else the root OBJECT.
OBJECT* object_of_window(WINDOW* window);
// function(object, user) for every object below the given one's scope,
// children before their scope's owner, the given object last.
using ObjectVisitor = int (*)(OBJECT* object, intptr_t user);
int for_each_window(OBJECT* object, ObjectVisitor function, intptr_t user);
WINDOW* interface_by_index(WINDOW* parent, int index);
WINDOW* interface_by_name(WINDOW* parent, const char* name, WINDOW* except);

// The root window's procedures.
intptr_t project_window_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void project_paint(WINDOW* window, int width, int height);

// The root window's page area: centred along an axis where the window is
// larger than the pages, scrolled where it is smaller.
void runtime_place_pages(DeviceRuntime* runtime);
// The four logo bitmaps shown while the project has no page.
void runtime_logos_register();
void runtime_logos_acquire();
void runtime_logos_release();

// The MIDI receive routine of the "Korvo In %d" destinations: on the GUI
// thread the bytes are dispatched at once (after what waits in the inbox),
// on any other thread they go into the inbox.
int runtime_midi_receive(void* sender, void* user, const uint8_t* bytes, int length, int64_t time);

// The project-level elements and the project writer (project_xml.cpp).
intptr_t project_read_element(DeviceRuntime* runtime, XML_TAG* element, uint32_t flags, string* undo);
// A PROJECT element of a version before the current one was written without
// backslash escapes: the rest of its document is read without them.
void project_escapes_for_version(XML_TAG* element, int32_t version);
// How much of a project, library, clipboard or device text the layout reader
// reads (layout_text_check), with a PROJECT element switching escapes off
// as the project's reader does. Nothing is applied; with `keep`, a whole
// text's elements stay there to be applied (window_layout_apply_read).
void project_text_check(const char* text, size_t length, bool need_root, LayoutTextCheck& out,
                        LayoutRead* keep = nullptr);

// What reading a project text left out: alive around the read (a file
// opened, a library or the clipboard pasted, a device's text applied), it
// gathers the layout reader's report (values cut at their room too) and
// counts the budget's refusals meanwhile. A read that left anything out or
// cut a value was read in part. GUI thread only.
class ProjectReading {
public:
    explicit ProjectReading(DeviceRuntime* runtime);
    ProjectReading(const ProjectReading&) = delete;
    ProjectReading& operator=(const ProjectReading&) = delete;

    bool Whole() const { return report.Whole() && Refused() == 0; }
    // Records the budget refused while reading.
    uint32_t Refused() const;
    // Why and what was left out, for a message: "the project's memory
    // budget of 128 MiB is full; left out: Fader 'F20', Fader 'F21' and 48
    // more", and the values cut ("1 value longer than its room was cut to
    // it: Text 'Hint' content (255 of 282 bytes kept)"); empty when the read
    // was whole.
    void Describe(string& out) const;

    LayoutReport report;

private:
    DeviceRuntime* runtime_;
    uint32_t refusals_;
};
// head: the PROJECT element; otherwise the project items.
void project_write(DeviceRuntime* runtime, string& out, bool head);
void root_scope_attach(OBJECT* root_object);
