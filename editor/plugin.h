#pragma once
// The editor's plug-in interface: the device-specific half of the editor
// (preview runtime, device link, item docks) answers these calls. Plug-ins
// are asked in list order; with no plug-in every edit is refused.

#include <cstdint>

struct WINDOW;

struct EditorPlugin {
    virtual ~EditorPlugin() = default;
    // 0 ends the start-up (the last-error text says why).
    virtual int Init() { return 1; }
    virtual void SaveSettings() {}
    // Non-zero accepts an edit (the do text of a command, or the text of an
    // undo or redo, whose answer is not used).
    virtual int AcceptEdit(const char* text) {
        (void)text;
        return 0;
    }
    virtual void Command(uint32_t id) { (void)id; }
    virtual void KeyDown(int key, intptr_t p2) {
        (void)key;
        (void)p2;
    }
    virtual void SelectionChanged(intptr_t p1, intptr_t p2) {
        (void)p1;
        (void)p2;
    }
    virtual void ProjectReset() {}
    virtual void BeforeLoad() {}
    virtual void ProjectLoaded() {}
    virtual void ProjectSaved() {}
    // Once per main-loop and modal-loop turn.
    virtual void Tick() {}
};

constexpr int kEditorPluginsMax = 8;

struct EditorPluginList {
    EditorPlugin* items[kEditorPluginsMax] = {};
    int count = 0;

    // Puts a plug-in first (the device plug-in) or last; false when full or
    // already listed.
    bool add(EditorPlugin* plugin, bool first = false);
    void remove(EditorPlugin* plugin);
};
