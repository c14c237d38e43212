// A plug-in part's fixture with a main FRAME for their dialogs, and dialogs run
// modally with one scripted step per turn.
#pragma once

#include <functional>
#include <vector>

#include "editor_plugin/create_dialogs.h"
#include "editor_plugin/part_fixture.h"

class CreatePartsTest : public PluginPartTest {
protected:
    void SetUp() override {
        PluginPartTest::SetUp();
        rt->apply_project_size = 1;
        create_dialogs_reset();
        main = top(0, 0, 1200, 900, "FRAME", "Main");
        editor_document().main_frame = main;
    }
    void TearDown() override {
        create_dialogs_reset();
        PluginPartTest::TearDown();
    }

    using Step = std::function<void(WINDOW* dialog)>;
    // Runs the dialog as the plug-in's commands do; each step acts on the
    // dialog in one turn of its modal loop (which ends when they run out).
    intptr_t run_dialog(PartProc proc, std::vector<Step> steps, const char* title = "Dialog") {
        ModalScript script;
        for (Step& s : steps)
            script.then([s] {
                if (WINDOW* d = window_get_modal())
                    s(d);
                return true;
            });
        return run_plugin_dialog(title, proc);
    }
    static Step set_text(uint32_t id, const char* text) {
        return [id, text](WINDOW* d) {
            window_set_text_str(window_get_child(d, id), text);
            window_send_message(d, NOTIFY_EDIT_CHANGE, id, 0, 0);
        };
    }
    static Step click(uint32_t id) {
        return [id](WINDOW* d) { window_send_message(d, NOTIFY_CLICK, id, 0, 0); };
    }
    // Types a name into the name field and clicks Ok.
    intptr_t create(PartProc proc, const char* name) { return run_dialog(proc, {set_text(10, name), click(1)}); }

    std::string last_label() {
        UndoEntry* e = undo_history().undo.last;
        return e ? std::string(e->label()) : std::string();
    }

    WINDOW* main = nullptr;
};
