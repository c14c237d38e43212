// The program's key numbering (KeyCode): ASCII for printable keys, 1 Shift,
// 2 Control, 4 Alt, 13 Return, 32 Space, 257 Back, 258 Tab, 259 Escape,
// 260-267 Previous, Next, End, Begin, Left, Up, Right, Down, 268 Insert,
// 269 Delete, 273-287 F1 to F15; any other virtual key passes unchanged.
#pragma once

using KeyCode = int;

enum : KeyCode {
    KEY_SHIFT = 1,
    KEY_CONTROL = 2,
    KEY_ALT = 4,
    KEY_RETURN = 13,
    KEY_SPACE = 32,
    KEY_BACK = 257,
    KEY_TAB = 258,
    KEY_ESCAPE = 259,
    KEY_PREVIOUS = 260,
    KEY_NEXT = 261,
    KEY_END = 262,
    KEY_BEGIN = 263,
    KEY_LEFT = 264,
    KEY_UP = 265,
    KEY_RIGHT = 266,
    KEY_DOWN = 267,
    KEY_INSERT = 268,
    KEY_DELETE = 269,
    KEY_F1 = 273,
    KEY_F15 = 287,
};

// Virtual key to KeyCode. Shift, Control and Alt (16, 17, 18) are turned
// into 1, 2 and 4 by the window procedure before they get here.
KeyCode key_code_from_vk(int vk);
// Display name of a key code; "" for codes without one (36, 64, 96, the
// function keys, anything unlisted). Never null.
const char* key_name(KeyCode code);
