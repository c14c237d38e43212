#pragma once
// KEYREC: records one key, optionally with the modifiers held with it. A
// press gives it the keyboard focus; a key down records the key; the key's
// release drops the focus and sends NOTIFY_SELECT to the parent (p1 = id,
// p2 = the key, p3 = the modifier bits when KEYREC_RECORD_MODIFIERS is set,
// else 0).
//
// The key is a desktop virtual-key number (host/keys.h), the numbering the
// keyboard/mouse ports store and send: Control is 0x11, F1 0x70, Page Up
// 0x21. The modifier bits are 1 Shift, 2 Control, 4 Alt.
//
// KEYREC is registered under the tag '_WED' shared with EDIT, so every
// operation checks the exact class. GUI thread only.

#include "toolkit/widgets/widgets.h"

enum : uint32_t { KEYREC_RECORD_MODIFIERS = 1 };
enum : int { KEYREC_SHIFT = 1, KEYREC_CONTROL = 2, KEYREC_ALT = 4 };

struct KEYREC : CONTROLWINDOW {
    uint32_t mode = 0;
    int32_t key = -1;  // virtual key, -1 none
    int32_t modifiers = 0;
};

WindowClass* keyrec_class();
// Registers "api/edit_corner" (and its "@2x" twin), then the class.
void keyrec_class_init();
KEYREC* keyrec_of(WINDOW* window);
WINDOW* keyrec_create();
void keyrec_destroy(WINDOW* window);
intptr_t keyrec_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void keyrec_paint(WINDOW* window, int width, int height);

// Each does nothing (0) for a window that is not a live KEYREC.
int keyrec_set_key(WINDOW* window, int key);
int keyrec_set_modifiers(WINDOW* window, int bits);
int keyrec_set_mode(WINDOW* window, uint32_t mode);
int keyrec_get_key(WINDOW* window);
int keyrec_get_modifiers(WINDOW* window);

// The virtual key of a toolkit KeyCode (the inverse of key_code_from_vk).
int keyrec_vk_from_key_code(int code);
// The display name of a virtual key ("" when it has none).
const char* keyrec_key_name(int vk);
// The label shown: modifier parts ("Cmd-", "Alt-", "Sh-" as recorded) and
// the key's name; empty while no key is recorded.
void keyrec_get_label(WINDOW* window, string* out);
