/*
 * Holds a project text with at least one window of each listed control class and starts a headless
 * runtime to run it against. Starting does not load the project: a caller opens an OscSink, gives
 * its port to surface_load_text, has the runtime read that text and only then calls
 * require_surface. That check walks the window tree and stops the process when something the
 * project names was not made. It compares with minimums written out by hand, so the project text
 * and those numbers have to change together.
 */
#include "surface.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "controls/kind.h"
#include "foundation/net/socket.h"
#include "headless.h"
#include "host/midi.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "runtime/script_item.h"
#include "runtime/variable.h"
#include "setup_check.h"
#include "toolkit/window.h"

namespace fuzz {

// Page names, control names and the custom addresses are what the seeds in
// fuzz/corpus/osc and fuzz/dict/osc.dict address: keep them in step.
const char kSurfaceProject[] =
    "<ZRML>\n"
    "<PROJECT version=\"5400\" width=\"512\" height=\"362\" osc_target=\"0\" midi_target=\"0\" "
    "kbmouse_target=\"0\"/>\n"
    "<WINDOW class=\"ZARNINTERFACE\" text=\"Page\">\n"
    "<WINDOW class=\"Fader\" text=\"F\" x=\"5\" y=\"5\" width=\"24\" height=\"100\" color=\"3908808\">\n"
    "<PARAM name=\"x=\" send=\"17\" osc_target=\"0\" midi_target=\"0\" midi_trigger=\"1\" "
    "midi_message=\"0xB0,0xB0,1,1\" midi_scale=\"0,16383\"/>\n"
    "</WINDOW>\n"
    "<WINDOW class=\"Knob\" text=\"K\" x=\"35\" y=\"5\" width=\"30\" height=\"30\" color=\"865343,3908808\">\n"
    "<PARAM name=\"x=\" send=\"13\" osc_target=\"0\" osc_message=\"/knob/turn\" osc_scale=\"-1,1\"/>\n"
    "</WINDOW>\n"
    "<WINDOW class=\"Multiball\" text=\"M\" x=\"70\" y=\"5\" width=\"100\" height=\"100\" nbr=\"3\" "
    "multicolor=\"1\" physic=\"1\">\n"
    "<PARAM name=\"x=\" send=\"17\" osc_target=\"0\" midi_target=\"0\" midi_trigger=\"1\" "
    "midi_message=\"0xB0,0xB0,60,62\" midi_scale=\"0,16383\"/>\n"
    "<PARAM name=\"y=\" send=\"25\" osc_target=\"0\" osc_message=\"/balls/y\"/>\n"
    "</WINDOW>\n"
    "<WINDOW class=\"RingArea\" text=\"R\" x=\"175\" y=\"5\" width=\"60\" height=\"60\"/>\n"
    "<WINDOW class=\"MultiSlider\" text=\"MS\" x=\"240\" y=\"5\" width=\"80\" height=\"60\" nbr=\"8\" "
    "bipolar=\"1\">\n"
    "<PARAM name=\"x=\" send=\"17\" osc_target=\"0\" midi_target=\"0\" midi_trigger=\"1\" "
    "midi_message=\"0x90,0x90,36,43\" midi_scale=\"0,16383\"/>\n"
    "</WINDOW>\n"
    "<WINDOW class=\"Range\" text=\"Rg\" x=\"325\" y=\"5\" width=\"80\" height=\"20\" horizontal=\"1\"/>\n"
    "<WINDOW class=\"SignalScope\" text=\"Sc\" x=\"410\" y=\"5\" width=\"80\" height=\"50\">\n"
    "<PARAM name=\"x=sin(time*6)\"/>\n"
    "</WINDOW>\n"
    "<WINDOW class=\"Pads\" text=\"P\" x=\"5\" y=\"110\" width=\"80\" height=\"80\" column=\"4\" row=\"4\">\n"
    "<PARAM name=\"x=\" send=\"17\" osc_target=\"0\" midi_target=\"0\" midi_trigger=\"1\" "
    "midi_message=\"0x99,0x99,36,51\" midi_scale=\"0,16383\"/>\n"
    "</WINDOW>\n"
    "<WINDOW class=\"Switches\" text=\"S\" x=\"90\" y=\"110\" width=\"80\" height=\"20\" column=\"4\" "
    "row=\"1\"/>\n"
    "<WINDOW class=\"Leds\" text=\"L\" x=\"90\" y=\"135\" width=\"80\" height=\"10\" column=\"8\" row=\"1\">\n"
    "<PARAM name=\"x=S.x\"/>\n"
    "</WINDOW>\n"
    "<WINDOW class=\"CustomButton\" text=\"B\" x=\"175\" y=\"110\" width=\"45\" height=\"25\" label_on=\"On\" "
    "label_off=\"Off\" behavior=\"1\"/>\n"
    "<WINDOW class=\"SurfaceLCD\" text=\"D\" x=\"225\" y=\"110\" width=\"200\" height=\"25\"/>\n"
    "<WINDOW class=\"Image\" text=\"Img\" x=\"430\" y=\"110\" width=\"32\" height=\"32\" bitmap=\"logo\" "
    "resizeable=\"1\"/>\n"
    "<WINDOW class=\"Monitor\" text=\"Mo\" x=\"175\" y=\"140\" width=\"45\" height=\"15\">\n"
    "<VARIABLE name=\"value=round(F.x*100)\"/>\n"
    "</WINDOW>\n"
    "<WINDOW class=\"Text\" text=\"T\" x=\"225\" y=\"140\" width=\"100\" height=\"15\" content=\"text\"/>\n"
    "<WINDOW class=\"Gesture\" text=\"G\" x=\"330\" y=\"140\" width=\"75\" height=\"50\"/>\n"
    "<WINDOW class=\"KorvoMenu\" text=\"Menu\" x=\"410\" y=\"145\" width=\"65\" height=\"20\" "
    "content=\"one,two,three\"/>\n"
    "<WINDOW class=\"StepSwitch\" text=\"SS\" x=\"5\" y=\"200\" width=\"150\" height=\"30\" clock=\"0\" "
    "steps=\"16\" div=\"16\" row=\"1\"/>\n"
    "<WINDOW class=\"StepNote\" text=\"SN\" x=\"160\" y=\"200\" width=\"150\" height=\"45\" clock=\"0\" "
    "steps=\"16\" div=\"16\" row=\"12\"/>\n"
    "<WINDOW class=\"StepSlider\" text=\"SL\" x=\"315\" y=\"200\" width=\"150\" height=\"30\" clock=\"0\" "
    "steps=\"16\" div=\"16\"/>\n"
    "<WINDOW class=\"Breakpoint\" text=\"Bp\" x=\"5\" y=\"250\" width=\"150\" height=\"60\" nbr=\"4\">\n"
    "<PARAM name=\"x=\" send=\"17\" osc_target=\"0\" midi_target=\"0\" midi_trigger=\"1\" "
    "midi_message=\"0xB0,0xB0,50,53\" midi_scale=\"0,16383\"/>\n"
    "</WINDOW>\n"
    "<WINDOW class=\"Canvas\" text=\"C\" x=\"160\" y=\"250\" width=\"100\" height=\"75\" redrawMode=\"1\">\n"
    "<VARIABLE name=\"cx=50\"/>\n"
    "<SCRIPT name=\"draw()\" trigger_name=\"onRedraw\" script=\"canvas_clear(C); canvas_beginPath(C); "
    "canvas_arc(C, cx, 37, 10 + K.x * 20, 0, 6.28, 0); canvas_stroke(C); canvas_fillText(C, 'k', cx, 10);\"/>\n"
    "</WINDOW>\n"
    "<WINDOW class=\"Container\" text=\"Box\" x=\"265\" y=\"250\" width=\"150\" height=\"75\" tabbar=\"1\" "
    "meta=\"1\">\n"
    "<WINDOW class=\"Tab\" text=\"A\">\n"
    "<WINDOW class=\"Fader\" text=\"A1\" x=\"5\" y=\"5\" width=\"20\" height=\"50\"/>\n"
    "</WINDOW>\n"
    "<WINDOW class=\"Tab\" text=\"B\">\n"
    "<WINDOW class=\"Knob\" text=\"B1\" x=\"5\" y=\"5\" width=\"30\" height=\"30\"/>\n"
    "</WINDOW>\n"
    "</WINDOW>\n"
    "</WINDOW>\n"
    "<WINDOW class=\"ZARNINTERFACE\" text=\"Second\">\n"
    "<WINDOW class=\"Fader\" text=\"F2\" x=\"5\" y=\"5\" width=\"24\" height=\"100\"/>\n"
    "</WINDOW>\n"
    // Project items, after the pages as the editor saves them (a page keeps
    // no items): a user variable on its path (/v), one on a custom address,
    // one mapped to MIDI from an expression, an onOSC script on its path (/hit) and one
    // on a custom address (flag 9: enabled, custom), both passing a peer's
    // values on to objects, attributes and outputs.
    "<VARIABLE name=\"v=\" value=\"0\" send=\"1\" osc_target=\"0\"/>\n"
    "<VARIABLE name=\"w=\" value=\"0\" send=\"9\" osc_target=\"0\" osc_message=\"/custom/w\"/>\n"
    "<VARIABLE name=\"m=v*2\" send=\"17\" midi_target=\"0\" midi_trigger=\"1\" midi_message=\"0xB1,0xB1,7,7\" "
    "midi_scale=\"0,16383\"/>\n"
    "<SCRIPT name=\"hit\" trigger_type=\"2\" script=\"decl n = sizeof(OSC_ARGS); v = OSC_ARGS; "
    "oscout(0, '/echo', OSC_ARGS); if (n > 3) { setobjectrect(B, OSC_ARGS); } "
    "if (n > 1) { setattribute(T, 'content', OSC_ARGS[1]); midiout(0, {0x90, OSC_ARGS[0], OSC_ARGS[1]}); }\"/>\n"
    "<SCRIPT name=\"named\" trigger_type=\"2\" flag=\"9\" osc_message=\"/custom/script\" "
    "script=\"w = OSC_ARGS; selecttab(Box, OSC_ARGS[0]); setexpression(Mo, 'value', 'w + 1'); "
    "selectinterface(OSC_ARGS[0]);\"/>\n"
    "<SCRIPT name=\"tick()\" trigger_type=\"1\" script=\"C.cx = C.cx + 1; if (C.cx > 100) { C.cx = 0; }\"/>\n"
    "<SCRIPT name=\"follow()\" trigger_type=\"0\" trigger_script=\"F.x\" script=\"canvas_refresh(C); "
    "oscout(0, '/follow', {F.x, v});\"/>\n"
    "<RESOURCE name=\"logo\" scale=\"0\" type=\"png\" "
    "data="
    "\"iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAmUlEQVR42u2XwRXAIAhD3avLMYzDdCt77cFKokVy8MAR8nkPI5Sr3iUzZpLMiRCA"
    "t0BzgoJhxBsZEESEMAUSLe5C7BAfQnwBMIPGDugQwBYHy8AaXQAv2UivgJpgkmYMy62HJNiC1RoK8Hf3cN3I7qHaB+"
    "AAyANse4bpRiRjxamfUfp3LLGQSKxk6UupxFoucZjInGYSx2lYPBaQTRF2o0cGAAAAAElFTkSuQmCC\"/>"
    "\n"
    "</ZRML>\n";

namespace {

// What one walk over a runtime found. It starts empty for each check and is filled by count_items
// and count_windows together.
struct Census {
    std::map<std::string, int> kinds;
    // Objects whose items are already in the two totals below; the pointers are only compared, not
    // owned.
    std::set<OBJECT*> objects;
    int user_variables = 0;
    int scripts = 0;
};

// Adds one object's variables and scripts to the totals. The insert into the set doubles as the
// test for a repeat: an object reached a second time adds nothing, so a total cannot reach its
// minimum by counting the same items twice. A null object is skipped.
void count_items(Census& c, OBJECT* o) {
    if (!o || !c.objects.insert(o).second)
        return;
    // Only variables flagged VARF_USER count. Including the others on the list could lift the
    // total to its minimum while one of the project's own variables is missing.
    for (VARIABLE* v = o->variables.first; v; v = v->next)
        if (v->flags & VARF_USER)
            c.user_variables++;
    for (SCRIPT* s = o->scripts.first; s; s = s->next)
        c.scripts++;
}

// Every window under the surface's root by class, and the items of every
// object among them.
void count_windows(Census& c, WINDOW* w) {
    // Walks depth first, siblings through next and children by recursion, so nested controls are
    // found too: page, then Box, then tab A, then the fader A1. The window passed in is not
    // counted itself, and a null one simply yields no children.
    for (WINDOW* child = w ? w->first : nullptr; child; child = child->next) {
        c.kinds[child->klass ? child->klass->text.c_str() : ""]++;
        // The class was counted before this, so a window without an object still shows up by kind
        // and just adds no items.
        count_items(c, object_of_window(child));
        count_windows(c, child);
    }
}

}  // namespace

// Stops at the first shortage, so a set-up with several faults reports them one run at a time. The
// order runs from the runtime itself to kinds, then pages and tabs, then items and addresses.
void require_surface(DeviceRuntime* runtime, const char* target) {
    // Has to come first, since the lines below dereference the runtime and its root object.
    require(runtime && runtime->started && runtime->RootObject(), target, "no running surface runtime");
    Census census;
    // The root object is counted on its own because count_windows looks only at what lies below
    // the root window.
    count_items(census, runtime->RootObject());
    count_windows(census, runtime->hooks.root);
    // Must hold each class used in kSurfaceProject, spelled as the window class's text. A class
    // added to the project but not here could fail to be made without anyone noticing.
    static const char* const kKinds[] = {"ZARNINTERFACE", "Fader",        "Knob",        "Multiball",  "RingArea",
                                         "MultiSlider",   "Range",        "SignalScope", "Pads",       "Switches",
                                         "Leds",          "CustomButton", "Container",   "Tab",        "SurfaceLCD",
                                         "Image",         "Monitor",      "Text",        "Gesture",    "KorvoMenu",
                                         "StepSwitch",    "StepSlider",   "StepNote",    "Breakpoint", "Canvas"};
    for (const char* kind : kKinds) {
        char what[96];
        std::snprintf(what, sizeof what, "objects of the kind \"%s\"", kind);
        // Indexing the map adds a zero for a class that was never seen, so a missing knob is
        // reported as 0 objects of the kind "Knob" where it needs 1.
        require_count(census.kinds[kind], 1, target, what);
    }
    // The loop above is content with one page and one tab. The project has two of each, and its
    // script "named" calls selectinterface and selecttab, which need a second one to have anything
    // to switch between.
    require_count(census.kinds["ZARNINTERFACE"], 2, target, "pages");
    require_count(census.kinds["Tab"], 2, target, "tabs");
    // The two that belong to controls are "value" in the monitor Mo and "cx" in the canvas C.
    // These are minimums: when the project gains a variable or a script, raise the number, or the
    // loss of one would still pass.
    require_count(census.user_variables, 5, target, "user variables");  // v, w, m and two of the controls'
    require_count(census.scripts, 5, target, "scripts");                // hit, named, tick, follow, C.draw
    // Each of the four comes from an osc_message in the project text; the items without one do not
    // add to this number.
    int custom = 0;
    for (OSC_ADDRESS* a = runtime->osc_addresses.first; a; a = a->next)
        custom++;
    // /knob/turn, /balls/y, /custom/w and /custom/script.
    require_count(custom, 4, target, "custom OSC addresses");
}

// Brings up MIDI, toolkit, root window and runtime in that order and returns the runtime with no
// project in it yet. The result is never null, because a failed start ends the process in require.
DeviceRuntime* start_surface_runtime(const char* target) {
    host_midi_inproc_enable(true);
    start_headless_toolkit();
    // The same 512 by 362 as the PROJECT element's width and height and as the size passed to
    // controls_start_runtime below; change all of them together.
    WINDOW* root = window_create(nullptr, "", 0, 0, 512, 362, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
    auto* runtime = new DeviceRuntime();
    // Set before the start below, which is where the port is put to use. A fixed number would make
    // fuzz processes running side by side compete for it.
    runtime->link.udp_port = 0;  // any free port
    // A null root ends the condition early, so the start is not tried without a window.
    require(root && controls_start_runtime(runtime, root, 512, 362) == 1, target, "the runtime did not start");
    return runtime;
}

// Joins three elements side by side, with no common root around them. The OSC element follows the
// project, so the target is set after the project has been read. With osc_port 9000 the text ends
// in port="9000".
std::string surface_load_text(int osc_port) {
    return std::string("<RESET/>") + kSurfaceProject + "<OSC target=\"0\" ip=\"127.0.0.1\" port=\"" +
           std::to_string(osc_port) + "\"/>";
}

void OscSink::open() {
    socket_ = os_socket_create(OS_SOCKET_UDP, 0, 0);
    require(socket_ && os_socket_bind_address(socket_, 0x7F000001, 0), "surface", "no loopback UDP socket");
    port_ = os_socket_local_port(socket_);
}

// Reads and discards datagrams until a receive returns nothing more, which keeps them from piling
// up in the socket between inputs. Without a socket the loop ends at once, so calling it before
// open() does nothing.
void OscSink::drain() {
    uint8_t buffer[2048];
    uint32_t from = 0;
    int port = 0;
    while (socket_ && os_socket_receive_from(socket_, &from, &port, buffer, sizeof buffer) > 0) {}
}

}  // namespace fuzz
