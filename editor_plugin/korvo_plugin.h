#pragma once
// KorvoPlugin: the device half of Korvo Editor. It runs the edited project in
// the surface runtime on the editor's root (the preview), keeps the embedded
// network daemon that finds devices, builds the plug-in's docks, toolbar and
// PROJECT-tree items, mirrors the runtime in the editor, sends every edit to
// a connected device and keeps its settings.
//
// One static instance. GUI thread only.

#include <cstdint>
#include <string>

#include "editor/plugin.h"

struct WINDOW;
class DeviceRuntime;
class DaemonGUI;

class KorvoPlugin : public EditorPlugin {
public:
    int Init() override;
    void SaveSettings() override;
    void AddSettingsPages(WINDOW* parent) override;
    void ProjectReset() override;
    void ProjectLoaded() override;
    void BeforeLoad() override;
    int AcceptEdit(const char* text) override;
    void ProjectSaved() override;
    int Command(uint32_t id) override;
    int KeyDown(int key, intptr_t p2) override;
    int SelectionChanged(intptr_t id, intptr_t item) override;
    int PaneMessage(WINDOW* pane, int message, intptr_t p1, intptr_t p2, intptr_t p3) override;
    // The editor ticks its plug-ins from the main loop and every modal loop.
    void Tick() override;
    int IdleMs() override;
    int WatchDescriptors(int* fds, int capacity) override;

    // True between a successful Init and SaveSettings.
    bool started() const { return started_; }

private:
    bool started_ = false;
};

KorvoPlugin& korvo_plugin();
// The plug-in's runtime and embedded daemon (constructed before Init; tests
// set their ports before starting the editor).
DeviceRuntime& korvo_plugin_runtime();
DaemonGUI& korvo_plugin_daemon();

// Korvo Editor's application main: the plug-in first on the list, then the
// editor's main; the plug-in is off the list again when it returns.
int register_plugin_and_run(int argc, char** argv);

// Once per loop turn: the runtime's frame, the daemon's datagrams, the
// toolbar's link state. Always 1.
int plugin_tick();

// The root's procedures while the plug-in runs: the runtime's first, then the
// editor's; the runtime's paint, a frame around the page and its scroll bars.
intptr_t preview_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void preview_paint(WINDOW* window, int width, int height);

// The narrowest a side column of the first arrangement gets.
constexpr int kSideColumnMin = 200;
// The text the plug-in's dock layout starts from when none was saved, sized
// to the main DOCK's client area; a side column is never narrower than the
// least width given for it (what its docks need).
std::string default_dock_layout(int width, int height, int left_least = 0, int right_least = 0);
