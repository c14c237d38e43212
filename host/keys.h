// Virtual-key numbers: the desktop key numbering that the rest of Korvo
// speaks (key events, the keyboard/mouse ports, shortcuts), and the one table
// that ties each number to a physical key (USB HID usage, which is also the
// SDL scancode) and to an X keysym (what keyboard synthesis presses).
//
// The numbers are the conventional desktop virtual-key codes: letters and
// digits are their upper-case ASCII codes; the OEM punctuation codes follow
// the US layout (0xBA ';', 0xBB '=', 0xBC ',', 0xBD '-', 0xBE '.', 0xBF '/',
// 0xC0 '`', 0xDB '[', 0xDC '\', 0xDD ']', 0xDE '\'', 0xE2 the extra ISO key).
#pragma once

#include <cstddef>
#include <cstdint>

enum HostVirtualKey : int {
    HVK_BACK = 0x08,
    HVK_TAB = 0x09,
    HVK_CLEAR = 0x0C,
    HVK_RETURN = 0x0D,
    HVK_SHIFT = 0x10,
    HVK_CONTROL = 0x11,
    HVK_MENU = 0x12,  // Alt
    HVK_PAUSE = 0x13,
    HVK_CAPITAL = 0x14,
    HVK_ESCAPE = 0x1B,
    HVK_SPACE = 0x20,
    HVK_PRIOR = 0x21,
    HVK_NEXT = 0x22,
    HVK_END = 0x23,
    HVK_HOME = 0x24,
    HVK_LEFT = 0x25,
    HVK_UP = 0x26,
    HVK_RIGHT = 0x27,
    HVK_DOWN = 0x28,
    HVK_SNAPSHOT = 0x2C,
    HVK_INSERT = 0x2D,
    HVK_DELETE = 0x2E,
    HVK_HELP = 0x2F,
    HVK_0 = 0x30,  // '0'..'9' = 0x30..0x39
    HVK_A = 0x41,  // 'A'..'Z' = 0x41..0x5A
    HVK_LWIN = 0x5B,
    HVK_RWIN = 0x5C,
    HVK_APPS = 0x5D,
    HVK_NUMPAD0 = 0x60,  // ..HVK_NUMPAD9 = 0x69
    HVK_MULTIPLY = 0x6A,
    HVK_ADD = 0x6B,
    HVK_SEPARATOR = 0x6C,
    HVK_SUBTRACT = 0x6D,
    HVK_DECIMAL = 0x6E,
    HVK_DIVIDE = 0x6F,
    HVK_F1 = 0x70,  // ..HVK_F24 = 0x87
    HVK_F24 = 0x87,
    HVK_NUMLOCK = 0x90,
    HVK_SCROLL = 0x91,
    HVK_LSHIFT = 0xA0,
    HVK_RSHIFT = 0xA1,
    HVK_LCONTROL = 0xA2,
    HVK_RCONTROL = 0xA3,
    HVK_LMENU = 0xA4,
    HVK_RMENU = 0xA5,
    HVK_VOLUME_MUTE = 0xAD,
    HVK_VOLUME_DOWN = 0xAE,
    HVK_VOLUME_UP = 0xAF,
    HVK_MEDIA_NEXT_TRACK = 0xB0,
    HVK_MEDIA_PREV_TRACK = 0xB1,
    HVK_MEDIA_STOP = 0xB2,
    HVK_MEDIA_PLAY_PAUSE = 0xB3,
    HVK_OEM_1 = 0xBA,       // ;
    HVK_OEM_PLUS = 0xBB,    // =
    HVK_OEM_COMMA = 0xBC,   // ,
    HVK_OEM_MINUS = 0xBD,   // -
    HVK_OEM_PERIOD = 0xBE,  // .
    HVK_OEM_2 = 0xBF,       // /
    HVK_OEM_3 = 0xC0,       // `
    HVK_OEM_4 = 0xDB,       // [
    HVK_OEM_5 = 0xDC,       // backslash
    HVK_OEM_6 = 0xDD,       // ]
    HVK_OEM_7 = 0xDE,       // '
    HVK_OEM_102 = 0xE2,     // the extra key of ISO keyboards (< >)
};

// One physical key. Keys that exist twice (Shift, Control, Alt, Return on
// the keypad) have one entry per side, all with the generic virtual key,
// because key messages carry the generic code.
struct HostKeyEntry {
    int vk;
    int usb_usage;      // USB HID keyboard usage (= SDL scancode); 0 none
    uint32_t x_keysym;  // X keysym to press for this key
    const char* name;
};

// The whole table, in a fixed order; the first entry for a virtual key is the
// one host_key_by_vk() answers.
const HostKeyEntry* host_key_table(int* count);
// First entry with the virtual key, null when the key is unknown.
const HostKeyEntry* host_key_by_vk(int vk);
// X keysym that types the virtual key (0 when unknown). Keyboard synthesis.
uint32_t host_keysym_from_vk(int vk);
// Virtual key of a physical key. num_lock decides the keypad digit keys: on
// they are HVK_NUMPAD0..9 and HVK_DECIMAL, off they are the navigation keys
// printed on them (Insert, End, Down, Next, Left, Clear, Right, Home, Up,
// Prior, Delete). 0 when the key has no number.
int host_vk_from_usb(int usb_usage, bool num_lock);
// Virtual key of a layout character (what the key types without modifiers,
// lower case): letters, digits and the US punctuation; 0 otherwise.
int host_vk_from_char(int ch);

// The byte that a key down types on its own, as the desktop does for keys
// that make no text of their own: Control+letter 1..26, Backspace 8
// (Control+Backspace 127), Tab 9, Return 13 (Control+Return 10), Escape 27,
// Control+[ 27, Control+\ 28, Control+] 29. 0 when the key types nothing this
// way (printable text arrives as text). mods uses the HOST_MOD_* bits; with
// Alt held (and not Control, i.e. not AltGr) nothing is typed.
int host_char_from_key(int vk, unsigned mods);

// Windows-1252 <-> UTF-8. Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D map to the
// code points of the same value. Unmappable code points (and broken
// sequences) become '?', counted in `replaced` when given. Both write at most
// capacity-1 bytes plus a NUL (capacity may be 0) and return the length the
// full result needs.
size_t host_utf8_to_cp1252(const char* utf8, size_t length, char* out, size_t capacity, size_t* replaced = nullptr);
size_t host_cp1252_to_utf8(const char* text, size_t length, char* out, size_t capacity);
// One code point to its Windows-1252 byte, 0 when it has none.
int host_cp1252_from_codepoint(uint32_t cp);
