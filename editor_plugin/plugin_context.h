#pragma once
// What every part of the device plug-in shares: its surface runtime and its
// embedded network daemon. The plug-in's start-up sets them; tests set their
// own. Null until set.
//
// GUI thread only.

class DeviceRuntime;
class DaemonGUI;

DeviceRuntime* plugin_runtime();
void plugin_set_runtime(DeviceRuntime* runtime);

DaemonGUI* plugin_daemon();
void plugin_set_daemon(DaemonGUI* daemon);
