/*
 * Maps virtual keys to the program's own key numbers and those numbers to display names, using
 * offsets into contiguous ranges and fixed tables, with no state kept between calls.
 */
#include "platform/shell/keycode.h"

KeyCode key_code_from_vk(int vk) {
    switch (vk) {
        case 8: return KEY_BACK;
        case 9: return KEY_TAB;
        case 13: return KEY_RETURN;
        case 27: return KEY_ESCAPE;
        case 32: return KEY_SPACE;
        case 45: return KEY_INSERT;
        case 46: return KEY_DELETE;
        default: break;
    }
    // Relies on both numberings sharing one order: 37 (left arrow) gives 260 + 4 = 264, KEY_LEFT.
    if (vk >= 33 && vk <= 40)
        return KEY_PREVIOUS + (vk - 33);  // Prior, Next, End, Home, arrows
    if (vk >= 112 && vk <= 126)
        return KEY_F1 + (vk - 112);
    return vk;
}

// Each printable name takes two bytes, so code 65 starts at offset 2 * (65 - 33) = 64, the "A".
// Before a digit the NUL is written \000, because a shorter octal escape would swallow that digit.
const char* key_name(KeyCode code) {
    // One-character names of the printable codes, NUL-separated.
    static const char kChars[] =
        "!\0\"\0#\0$\0%\0&\0'\0(\0)\0*\0+\0,\0-\0.\0/\0"
        "0\0001\0002\0003\0004\0005\0006\0007\0008\0009\0"
        ":\0;\0<\0=\0>\0?\0@\0"
        "A\0B\0C\0D\0E\0F\0G\0H\0I\0J\0K\0L\0M\0N\0O\0P\0Q\0R\0S\0T\0U\0V\0W\0X\0Y\0Z\0"
        "[\0\\\0]\0^\0_\0`\0"
        "a\0b\0c\0d\0e\0f\0g\0h\0i\0j\0k\0l\0m\0n\0o\0p\0q\0r\0s\0t\0u\0v\0w\0x\0y\0z\0"
        "{\0|\0}\0~\0";
    static const char* const kNav[] = {"Back", "Tab", "Escape", "Previous", "Next",   "End",   "Begin",
                                       "Left", "Up",  "Right",  "Down",     "Insert", "Delete"};
    switch (code) {
        case KEY_SHIFT: return "Shift";
        case KEY_CONTROL: return "Control";
        case KEY_ALT: return "Alt";
        case KEY_RETURN: return "Return";
        case KEY_SPACE: return "Space";
        case 36:
        case 64:
        case 96: return "";
        default: break;
    }
    if (code >= 33 && code <= 126)
        return kChars + 2 * (code - 33);
    // kNav must keep the order of the enum from KEY_BACK to KEY_DELETE, as the code is its index.
    if (code >= KEY_BACK && code <= KEY_DELETE)
        return kNav[code - KEY_BACK];
    return "";
}
