#pragma once
// The plug-in's own settings values: script colours, the runtime's start
// size and switches, the last device, the skins and the dock layouts. Each
// other part of the plug-in reads and writes its own values.
//
// GUI thread only.

#include <cstdint>

class DeviceRuntime;
struct WINDOW;

constexpr int32_t kDefaultSurfaceWidth = 1024, kDefaultSurfaceHeight = 724;
// The layouts of older builds do not know the plug-in's docks.
constexpr int32_t kFirstLayoutVersion = 2000;
constexpr int32_t kSettingsVersion = 5400;

// The seven script colours (defaults when absent); written only where they
// differ from the defaults.
void read_script_colours();
void write_script_colours();

// "KorvoWidth" and "KorvoHeight".
void read_surface_size(int32_t* width, int32_t* height);
// "ForceProjectSkin", then "ClientIp", "ClientPort", "Automap" and
// "CanvasAntiAliasing" into the runtime.
void read_runtime_switches(DeviceRuntime* runtime);
void read_runtime_device(DeviceRuntime* runtime);
// Everything the runtime holds, with the current project size, the first
// skin path, the current skin and the layout version.
void write_runtime_settings(DeviceRuntime* runtime);

// The skin paths and the skin: "SkinsPath" (else the program's "Skins"
// folder), "PreferredSkin" (else "Pixel").
void select_skins(DeviceRuntime* runtime);

// The main DOCK's layout ("DockLayout" from a recent enough build, else the
// default one) and those of its docks 'd_ma', 'd_cr', 'd_ob'. Whatever the
// text says, the preview alone takes the changes of the window's size: the
// docks beside it keep their widths and heights.
void load_dock_layouts(WINDOW* main_dock, WINDOW* preview, const char* default_layout);
void save_dock_layouts(WINDOW* main_dock);
