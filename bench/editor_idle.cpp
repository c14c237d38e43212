// What Korvo Editor costs while nobody uses it: the program as editor_main
// runs it (the device plug-in, its preview runtime, headless, software
// device), nothing moving, with each project of the table below: the empty
// project it starts with, and a static page holding every control kind.
// Reports the CPU time of every thread as a percentage of one core over the
// run (KORVO_IDLE_SECONDS, default 10), beside bench_daemon_idle.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/idle.h"
#include "editor/document.h"
#include "editor/main_frame.h"
#include "editor_plugin/korvo_plugin.h"
#include "foundation/os/settings.h"
#include "toolkit/window.h"

namespace {

// Every kind on one page, as a project saved at rest holds it: nothing reads
// the time (the scope traces a constant its history already holds, the
// canvas draws on request) and the ring's ball stands at its attractor.
const char kEveryKind[] =
    "<ZRML>\n"
    "<PROJECT version=\"5400\" width=\"1024\" height=\"768\"/>\n"
    "<WINDOW class=\"ZARNINTERFACE\" text=\"Page\">\n"
    "<WINDOW class=\"Fader\" text=\"F\" x=\"5\" y=\"5\" width=\"40\" height=\"150\"/>\n"
    "<WINDOW class=\"Knob\" text=\"K\" x=\"50\" y=\"5\" width=\"60\" height=\"60\"/>\n"
    "<WINDOW class=\"Multiball\" text=\"M\" x=\"115\" y=\"5\" width=\"150\" height=\"150\" nbr=\"3\"/>\n"
    "<WINDOW class=\"RingArea\" text=\"R\" x=\"270\" y=\"5\" width=\"120\" height=\"120\">\n"
    "<PARAM name=\"x\" value=\"0.5\"/>\n"
    "<PARAM name=\"y\" value=\"0.5\"/>\n"
    "</WINDOW>\n"
    "<WINDOW class=\"MultiSlider\" text=\"MS\" x=\"395\" y=\"5\" width=\"150\" height=\"100\" nbr=\"8\"/>\n"
    "<WINDOW class=\"Range\" text=\"Rg\" x=\"550\" y=\"5\" width=\"40\" height=\"150\"/>\n"
    "<WINDOW class=\"SignalScope\" text=\"Sc\" x=\"595\" y=\"5\" width=\"120\" height=\"80\">\n"
    "<PARAM name=\"x=0\"/>\n"
    "<PARAM name=\"y=0\"/>\n"
    "</WINDOW>\n"
    "<WINDOW class=\"Pads\" text=\"P\" x=\"5\" y=\"160\" width=\"160\" height=\"160\" column=\"4\" row=\"4\"/>\n"
    "<WINDOW class=\"Switches\" text=\"S\" x=\"170\" y=\"160\" width=\"160\" height=\"40\" column=\"4\"/>\n"
    "<WINDOW class=\"Leds\" text=\"L\" x=\"170\" y=\"205\" width=\"160\" height=\"20\" column=\"8\"/>\n"
    "<WINDOW class=\"CustomButton\" text=\"B\" x=\"335\" y=\"160\" width=\"60\" height=\"40\"/>\n"
    "<WINDOW class=\"SurfaceLCD\" text=\"D\" x=\"400\" y=\"160\" width=\"300\" height=\"40\"/>\n"
    "<WINDOW class=\"Image\" text=\"Img\" x=\"705\" y=\"160\" width=\"40\" height=\"40\"/>\n"
    "<WINDOW class=\"Monitor\" text=\"Mo\" x=\"335\" y=\"205\" width=\"60\" height=\"30\"/>\n"
    "<WINDOW class=\"Text\" text=\"T\" x=\"400\" y=\"205\" width=\"100\" height=\"30\"/>\n"
    "<WINDOW class=\"Gesture\" text=\"G\" x=\"505\" y=\"205\" width=\"100\" height=\"80\"/>\n"
    "<WINDOW class=\"KorvoMenu\" text=\"Menu\" x=\"610\" y=\"205\" width=\"80\" height=\"30\" "
    "content=\"one,two,three\"/>\n"
    "<WINDOW class=\"StepSwitch\" text=\"SS\" x=\"5\" y=\"330\" width=\"300\" height=\"40\"/>\n"
    "<WINDOW class=\"StepNote\" text=\"SN\" x=\"310\" y=\"330\" width=\"300\" height=\"90\"/>\n"
    "<WINDOW class=\"StepSlider\" text=\"SL\" x=\"615\" y=\"330\" width=\"300\" height=\"60\"/>\n"
    "<WINDOW class=\"Breakpoint\" text=\"Bp\" x=\"5\" y=\"430\" width=\"200\" height=\"100\" nbr=\"4\"/>\n"
    "<WINDOW class=\"Canvas\" text=\"C\" x=\"210\" y=\"430\" width=\"100\" height=\"100\" redrawMode=\"1\"/>\n"
    "<WINDOW class=\"Container\" text=\"Box\" x=\"315\" y=\"430\" width=\"200\" height=\"100\" tabbar=\"1\" "
    "meta=\"1\">\n"
    "<WINDOW class=\"Tab\" text=\"A\">\n"
    "<WINDOW class=\"Fader\" text=\"A1\" x=\"5\" y=\"5\" width=\"30\" height=\"60\"/>\n"
    "</WINDOW>\n"
    "</WINDOW>\n"
    "</WINDOW>\n"
    "</ZRML>\n";

struct Project {
    const char* name;
    const char* text;  // null: the empty project the editor starts with
};

const Project kProjects[] = {
    {"empty", nullptr},
    {"every_kind_static", kEveryKind},
};

IdleFigures g_figures;

// editor_main's loop, timed.
int idle_main(int argc, char** argv) {
    if (!editor_start(argc, argv))
        return 0;
    g_figures = idle_measure([] { window_modal_hook_call(editor_document().main_frame); });
    editor_exit();
    return 0;
}

// The project's file in the bench's own settings home (removed with it).
std::string write_project(const Project& p) {
    const char* home = std::getenv("XDG_CONFIG_HOME");
    std::string path = std::string(home ? home : "/tmp") + "/" + p.name + ".zrml";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return "";
    const bool written = std::fputs(p.text, f) >= 0;
    return std::fclose(f) == 0 && written ? path : "";
}

void BM_EditorIdle(benchmark::State& state, const Project& project) {
    std::string path = project.text ? write_project(project) : "";
    for (auto _ : state) {
        g_figures = IdleFigures{};
        if (project.text && path.empty())
            break;
        window_system_install_hooks();
        KorvoPlugin& plugin = korvo_plugin();
        editor_document().plugins.add(&plugin, true);
        char name[] = "bench_editor_idle";
        char* argv[] = {name, path.empty() ? nullptr : path.data(), nullptr};
        program_entry(path.empty() ? 1 : 2, argv, idle_main);
        editor_document().plugins.remove(&plugin);
    }
    idle_report(state, g_figures, "the editor did not start or open the project");
}

}  // namespace

int main(int argc, char** argv) {
    for (const Project& p : kProjects)
        benchmark::RegisterBenchmark((std::string("BM_EditorIdle/") + p.name).c_str(), BM_EditorIdle, p)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    return idle_bench_main(argc, argv, "editor");
}
