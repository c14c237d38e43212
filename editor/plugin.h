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
    // Adds the plug-in's pages to the Settings dialog's page parent.
    virtual void AddSettingsPages(WINDOW* parent) { (void)parent; }
    virtual void ProjectReset() {}
    virtual void ProjectLoaded() {}
    virtual void BeforeLoad() {}
    // Non-zero accepts an edit (the do text of a command, or the text of an
    // undo or redo, whose answer is not used).
    virtual int AcceptEdit(const char* text) {
        (void)text;
        return 0;
    }
    virtual void ProjectSaved() {}
    // Non-zero: the plug-in handled the command, key or notification.
    virtual int Command(uint32_t id) {
        (void)id;
        return 0;
    }
    virtual int KeyDown(int key, intptr_t p2) {
        (void)key;
        (void)p2;
        return 0;
    }
    virtual int SelectionChanged(intptr_t id, intptr_t item) {
        (void)id;
        (void)item;
        return 0;
    }
    // Every message of the property pane before the pane handles it;
    // non-zero stops the pane's own handling.
    virtual int PaneMessage(WINDOW* pane, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
        (void)pane;
        (void)message;
        (void)p1;
        (void)p2;
        (void)p3;
        return 0;
    }
    // Once per main-loop and modal-loop turn.
    virtual void Tick() {}
    // Milliseconds until Tick has something to do by itself (0: every turn,
    // the default for a plug-in that cannot tell), and the descriptors whose
    // input is work for it (at most capacity; the count). Between turns the
    // editor sleeps until the first of its plug-ins and the toolkit is due.
    virtual int IdleMs() { return 0; }
    virtual int WatchDescriptors(int* fds, int capacity) {
        (void)fds;
        (void)capacity;
        return 0;
    }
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
