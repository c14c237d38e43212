#pragma once
// The plug-in's built-in icons ("korvoplugin/<name>" and its "@2x" twin),
// registered once at start-up so that every window of the plug-in finds them
// by name; a skin image of the same name replaces the built-in one.
//
// GUI thread only.

struct ResourceRecord;

// The names in registration order.
extern const char* const kPluginIconNames[];
extern const int kPluginIconCount;

// The handle load_plugin_icons kept for a name (without "korvoplugin/");
// null for an unknown name or before the icon was registered.
ResourceRecord* plugin_icon(const char* name);
// Drops every kept handle (the plug-in's shut-down and tests).
void release_plugin_icons();
