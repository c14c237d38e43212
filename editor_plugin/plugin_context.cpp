/*
 * Keeps two bare pointers for the plug-in's parts; the setters replace them without freeing the
 * old object.
 */
#include "editor_plugin/plugin_context.h"

namespace {
DeviceRuntime* g_runtime = nullptr;
DaemonGUI* g_daemon = nullptr;
}  // namespace

DeviceRuntime* plugin_runtime() { return g_runtime; }
void plugin_set_runtime(DeviceRuntime* runtime) { g_runtime = runtime; }

DaemonGUI* plugin_daemon() { return g_daemon; }
void plugin_set_daemon(DaemonGUI* daemon) { g_daemon = daemon; }
