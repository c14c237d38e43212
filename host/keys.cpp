/*
 * Translates between virtual keys, USB usages, X key symbols, characters and Windows-1252 bytes.
 * Key lookups scan kKeys from the top and stop at the first match, so the order of its entries is
 * part of the behaviour. The two text converters share kHighControls, indexed by byte in one
 * direction and searched by code point in the other. Both go on counting after the output is full,
 * so a caller can size a buffer from the returned length.
 */
#include "host/keys.h"

namespace {

// Relies on letters being consecutive in ASCII and in the USB usages: 'C' gets usage 4 + 2 = 6 and
// the key symbol of lower-case 'c'.
#define LETTER(c) \
    { c, 4 + (c - 'A'), uint32_t(c - 'A' + 'a'), #c }

// Where a virtual key appears twice, the entry to be synthesised must come first: HVK_RETURN finds
// Return (0xff0d) and not Keypad Enter, while usages 40 and 88 both still lead back to HVK_RETURN.
const HostKeyEntry kKeys[] = {
    {HVK_BACK, 42, 0xff08, "Backspace"},
    {HVK_TAB, 43, 0xff09, "Tab"},
    {HVK_CLEAR, 156, 0xff0b, "Clear"},
    {HVK_RETURN, 40, 0xff0d, "Return"},
    {HVK_RETURN, 88, 0xff8d, "Keypad Enter"},
    {HVK_SHIFT, 225, 0xffe1, "Shift"},
    {HVK_SHIFT, 229, 0xffe2, "Right Shift"},
    {HVK_CONTROL, 224, 0xffe3, "Control"},
    {HVK_CONTROL, 228, 0xffe4, "Right Control"},
    {HVK_MENU, 226, 0xffe9, "Alt"},
    {HVK_MENU, 230, 0xffea, "Right Alt"},
    {HVK_PAUSE, 72, 0xff13, "Pause"},
    {HVK_CAPITAL, 57, 0xffe5, "Caps Lock"},
    {HVK_ESCAPE, 41, 0xff1b, "Escape"},
    {HVK_SPACE, 44, 0x0020, "Space"},
    {HVK_PRIOR, 75, 0xff55, "Page Up"},
    {HVK_NEXT, 78, 0xff56, "Page Down"},
    {HVK_END, 77, 0xff57, "End"},
    {HVK_HOME, 74, 0xff50, "Home"},
    {HVK_LEFT, 80, 0xff51, "Left"},
    {HVK_UP, 82, 0xff52, "Up"},
    {HVK_RIGHT, 79, 0xff53, "Right"},
    {HVK_DOWN, 81, 0xff54, "Down"},
    {HVK_SNAPSHOT, 70, 0xff61, "Print Screen"},
    {HVK_INSERT, 73, 0xff63, "Insert"},
    {HVK_DELETE, 76, 0xffff, "Delete"},
    {HVK_HELP, 117, 0xff6a, "Help"},
    {'0', 39, '0', "0"},
    {'1', 30, '1', "1"},
    {'2', 31, '2', "2"},
    {'3', 32, '3', "3"},
    {'4', 33, '4', "4"},
    {'5', 34, '5', "5"},
    {'6', 35, '6', "6"},
    {'7', 36, '7', "7"},
    {'8', 37, '8', "8"},
    {'9', 38, '9', "9"},
    LETTER('A'),
    LETTER('B'),
    LETTER('C'),
    LETTER('D'),
    LETTER('E'),
    LETTER('F'),
    LETTER('G'),
    LETTER('H'),
    LETTER('I'),
    LETTER('J'),
    LETTER('K'),
    LETTER('L'),
    LETTER('M'),
    LETTER('N'),
    LETTER('O'),
    LETTER('P'),
    LETTER('Q'),
    LETTER('R'),
    LETTER('S'),
    LETTER('T'),
    LETTER('U'),
    LETTER('V'),
    LETTER('W'),
    LETTER('X'),
    LETTER('Y'),
    LETTER('Z'),
    {HVK_LWIN, 227, 0xffeb, "Left Windows"},
    {HVK_RWIN, 231, 0xffec, "Right Windows"},
    {HVK_APPS, 101, 0xff67, "Menu"},
    {HVK_NUMPAD0 + 0, 98, 0xffb0, "Keypad 0"},
    {HVK_NUMPAD0 + 1, 89, 0xffb1, "Keypad 1"},
    {HVK_NUMPAD0 + 2, 90, 0xffb2, "Keypad 2"},
    {HVK_NUMPAD0 + 3, 91, 0xffb3, "Keypad 3"},
    {HVK_NUMPAD0 + 4, 92, 0xffb4, "Keypad 4"},
    {HVK_NUMPAD0 + 5, 93, 0xffb5, "Keypad 5"},
    {HVK_NUMPAD0 + 6, 94, 0xffb6, "Keypad 6"},
    {HVK_NUMPAD0 + 7, 95, 0xffb7, "Keypad 7"},
    {HVK_NUMPAD0 + 8, 96, 0xffb8, "Keypad 8"},
    {HVK_NUMPAD0 + 9, 97, 0xffb9, "Keypad 9"},
    {HVK_MULTIPLY, 85, 0xffaa, "Keypad *"},
    {HVK_ADD, 87, 0xffab, "Keypad +"},
    {HVK_SEPARATOR, 133, 0xffac, "Keypad ,"},
    {HVK_SUBTRACT, 86, 0xffad, "Keypad -"},
    {HVK_DECIMAL, 99, 0xffae, "Keypad ."},
    {HVK_DIVIDE, 84, 0xffaf, "Keypad /"},
    {HVK_F1 + 0, 58, 0xffbe, "F1"},
    {HVK_F1 + 1, 59, 0xffbf, "F2"},
    {HVK_F1 + 2, 60, 0xffc0, "F3"},
    {HVK_F1 + 3, 61, 0xffc1, "F4"},
    {HVK_F1 + 4, 62, 0xffc2, "F5"},
    {HVK_F1 + 5, 63, 0xffc3, "F6"},
    {HVK_F1 + 6, 64, 0xffc4, "F7"},
    {HVK_F1 + 7, 65, 0xffc5, "F8"},
    {HVK_F1 + 8, 66, 0xffc6, "F9"},
    {HVK_F1 + 9, 67, 0xffc7, "F10"},
    {HVK_F1 + 10, 68, 0xffc8, "F11"},
    {HVK_F1 + 11, 69, 0xffc9, "F12"},
    {HVK_F1 + 12, 104, 0xffca, "F13"},
    {HVK_F1 + 13, 105, 0xffcb, "F14"},
    {HVK_F1 + 14, 106, 0xffcc, "F15"},
    {HVK_F1 + 15, 107, 0xffcd, "F16"},
    {HVK_F1 + 16, 108, 0xffce, "F17"},
    {HVK_F1 + 17, 109, 0xffcf, "F18"},
    {HVK_F1 + 18, 110, 0xffd0, "F19"},
    {HVK_F1 + 19, 111, 0xffd1, "F20"},
    {HVK_F1 + 20, 112, 0xffd2, "F21"},
    {HVK_F1 + 21, 113, 0xffd3, "F22"},
    {HVK_F1 + 22, 114, 0xffd4, "F23"},
    {HVK_F1 + 23, 115, 0xffd5, "F24"},
    {HVK_NUMLOCK, 83, 0xff7f, "Num Lock"},
    {HVK_SCROLL, 71, 0xff14, "Scroll Lock"},
    // Sided modifiers: never in key messages, but keyboard synthesis may be
    // asked for them.
    {HVK_LSHIFT, 0, 0xffe1, "Left Shift"},
    {HVK_RSHIFT, 0, 0xffe2, "Right Shift"},
    {HVK_LCONTROL, 0, 0xffe3, "Left Control"},
    {HVK_RCONTROL, 0, 0xffe4, "Right Control"},
    {HVK_LMENU, 0, 0xffe9, "Left Alt"},
    {HVK_RMENU, 0, 0xffea, "Right Alt"},
    {HVK_VOLUME_MUTE, 127, 0x1008ff12, "Mute"},
    {HVK_VOLUME_DOWN, 129, 0x1008ff11, "Volume Down"},
    {HVK_VOLUME_UP, 128, 0x1008ff13, "Volume Up"},
    {HVK_MEDIA_NEXT_TRACK, 258, 0x1008ff17, "Next Track"},
    {HVK_MEDIA_PREV_TRACK, 259, 0x1008ff16, "Previous Track"},
    {HVK_MEDIA_STOP, 260, 0x1008ff15, "Stop"},
    {HVK_MEDIA_PLAY_PAUSE, 261, 0x1008ff14, "Play/Pause"},
    {HVK_OEM_1, 51, 0x003b, ";"},
    {HVK_OEM_PLUS, 46, 0x003d, "="},
    {HVK_OEM_COMMA, 54, 0x002c, ","},
    {HVK_OEM_MINUS, 45, 0x002d, "-"},
    {HVK_OEM_PERIOD, 55, 0x002e, "."},
    {HVK_OEM_2, 56, 0x002f, "/"},
    {HVK_OEM_3, 53, 0x0060, "`"},
    {HVK_OEM_4, 47, 0x005b, "["},
    {HVK_OEM_5, 49, 0x005c, "\\"},
    {HVK_OEM_5, 50, 0x005c, "\\ (ISO)"},
    {HVK_OEM_6, 48, 0x005d, "]"},
    {HVK_OEM_7, 52, 0x0027, "'"},
    {HVK_OEM_102, 100, 0x003c, "<"},
};

#undef LETTER

constexpr int kKeyCount = int(sizeof(kKeys) / sizeof(kKeys[0]));

// Windows-1252 bytes 0x80..0x9F; the five undefined bytes map to themselves.
const uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Outside 0x80..0x9F a Windows-1252 byte equals its code point, so only those 32 need the table:
// 0x80 gives 0x20AC, 0xE9 stays 0xE9.
uint32_t codepoint_of_byte(unsigned char b) {
    if (b >= 0x80 && b < 0xA0)
        return kHighControls[b - 0x80];
    return b;
}

// Counts every byte but stores it only while a place remains for the NUL. With capacity 4, bytes 0
// to 2 are stored and a fourth only raises n. With capacity 0, out is not touched and may be null.
void put(char* out, size_t capacity, size_t& n, char c) {
    if (capacity > 0 && n + 1 < capacity)
        out[n] = c;
    ++n;
}

// Ends the text at n, or in the last place when it was cut: n = 10 with capacity 4 puts the NUL in
// out[3].
void terminate(char* out, size_t capacity, size_t n) {
    if (capacity == 0)
        return;
    out[n < capacity ? n : capacity - 1] = 0;
}

}  // namespace

const HostKeyEntry* host_key_table(int* count) {
    if (count)
        *count = kKeyCount;
    return kKeys;
}

const HostKeyEntry* host_key_by_vk(int vk) {
    // The answer points into the static table, so it stays valid and must not be freed.
    for (const HostKeyEntry& k : kKeys)
        if (k.vk == vk)
            return &k;
    return nullptr;
}

uint32_t host_keysym_from_vk(int vk) {
    const HostKeyEntry* k = host_key_by_vk(vk);
    return k ? k->x_keysym : 0;
}

int host_vk_from_usb(int usb_usage, bool num_lock) {
    // The sided modifiers carry usage 0 in the table; without this test, usage 0 would come back
    // as HVK_LSHIFT.
    if (usb_usage <= 0)
        return 0;
    // The keypad operators and Enter are not in this switch because Num Lock does not alter them;
    // they go on to the table scan.
    if (!num_lock) {
        // The keypad's second labels.
        switch (usb_usage) {
            case 98: return HVK_INSERT;
            case 89: return HVK_END;
            case 90: return HVK_DOWN;
            case 91: return HVK_NEXT;
            case 92: return HVK_LEFT;
            case 93: return HVK_CLEAR;
            case 94: return HVK_RIGHT;
            case 95: return HVK_HOME;
            case 96: return HVK_UP;
            case 97: return HVK_PRIOR;
            case 99: return HVK_DELETE;
            default: break;
        }
    }
    for (const HostKeyEntry& k : kKeys)
        if (k.usb_usage == usb_usage)
            return k.vk;
    return 0;
}

int host_vk_from_char(int ch) {
    // Letter keys are numbered by their upper-case codes. Passed on unchanged, 'q' (0x71) would be
    // taken for HVK_F1 + 1.
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 'A';
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))
        return ch;
    switch (ch) {
        case ' ': return HVK_SPACE;
        case ';': return HVK_OEM_1;
        case '=': return HVK_OEM_PLUS;
        case ',': return HVK_OEM_COMMA;
        case '-': return HVK_OEM_MINUS;
        case '.': return HVK_OEM_PERIOD;
        case '/': return HVK_OEM_2;
        case '`': return HVK_OEM_3;
        case '[': return HVK_OEM_4;
        case '\\': return HVK_OEM_5;
        case ']': return HVK_OEM_6;
        case '\'': return HVK_OEM_7;
        case '<': return HVK_OEM_102;
        default: return 0;
    }
}

int host_char_from_key(int vk, unsigned mods) {
    const bool control = mods & 2u;
    const bool alt = mods & 4u;
    if (alt && !control)
        return 0;                                // Alt+key is a menu key, not text
    // With both held, the answers are those of the key alone: Backspace gives 8, and a letter
    // gives 0.
    const bool plain_control = control && !alt;  // Control+Alt is AltGr
    // Control+C gives 'C' - 'A' + 1 = 3.
    if (vk >= 'A' && vk <= 'Z')
        return plain_control ? vk - 'A' + 1 : 0;
    switch (vk) {
        case HVK_BACK: return plain_control ? 127 : 8;
        case HVK_TAB: return plain_control ? 0 : 9;
        case HVK_RETURN: return plain_control ? 10 : 13;
        case HVK_ESCAPE: return 27;
        case HVK_OEM_4: return plain_control ? 27 : 0;
        case HVK_OEM_5: return plain_control ? 28 : 0;
        case HVK_OEM_6: return plain_control ? 29 : 0;
        default: return 0;
    }
}

int host_cp1252_from_codepoint(uint32_t cp) {
    // Code points 0x80..0x9F must not pass straight through, since most of those bytes stand for
    // other characters. 0x85 is not in the table and gives 0, while 0x2026 is found at index 5 and
    // gives byte 0x85.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return int(cp);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == cp)
            return 0x80 + i;
    return 0;
}

// Each turn of the loop consumes one sequence, or one broken piece, and puts exactly one byte, so
// n counts characters and not input bytes. A null utf8 gives an empty result.
size_t host_utf8_to_cp1252(const char* utf8, size_t length, char* out, size_t capacity, size_t* replaced) {
    size_t n = 0, unheld = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
    size_t i = 0;
    while (s && i < length) {
        unsigned char b = s[i];
        uint32_t cp;
        size_t need;
        // The high bits of the lead byte tell how many continuation bytes follow (need); its low
        // bits start the code point.
        if (b < 0x80) {
            cp = b;
            need = 0;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            need = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            need = 2;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            need = 3;
        } else {
            // A stray continuation byte, or 0xF8 and above, cannot start a sequence. Only this
            // byte is skipped, so decoding resumes at the next one.
            put(out, capacity, n, '?');
            ++unheld;
            ++i;
            continue;
        }
        size_t j = 1;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. Leaving
        // early keeps j <= need, which is how the break is noticed below.
        for (; j <= need; ++j) {
            if (i + j >= length || (s[i + j] & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (s[i + j] & 0x3F);
        }
        if (j <= need) {  // cut short: one '?' for the broken lead byte
            put(out, capacity, n, '?');
            ++unheld;
            // Skips the lead byte and the continuation bytes already accepted, but not the byte
            // that broke the sequence: E2 82 41 gives '?' and then 'A'.
            i += j;
            continue;
        }
        i += need + 1;
        // Smallest code point that needs each number of continuation bytes. Anything lower is an
        // overlong form: C0 80 decodes to 0, is below 0x80, and becomes '?'.
        static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        bool valid = cp >= kMin[need] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        int byte = valid ? host_cp1252_from_codepoint(cp) : 0;
        // host_cp1252_from_codepoint answers 0 both for "no byte" and for code point 0, so a
        // genuine NUL is recognised here; it is copied and not counted as replaced.
        const bool held = byte != 0 || (valid && cp == 0);
        put(out, capacity, n, held ? char(byte) : '?');
        unheld += held ? 0 : 1;
    }
    terminate(out, capacity, n);
    if (replaced)
        *replaced = unheld;
    return n;
}

size_t host_cp1252_to_utf8(const char* text, size_t length, char* out, size_t capacity) {
    size_t n = 0;
    bool full = false;  // never write half a sequence, nor anything after one that did not fit
    for (size_t i = 0; text && i < length; ++i) {
        uint32_t cp = codepoint_of_byte(static_cast<unsigned char>(text[i]));
        // Three bytes are enough because the highest code point codepoint_of_byte returns is
        // 0x2122.
        char seq[3];
        size_t len;
        if (cp < 0x80) {
            seq[0] = char(cp);
            len = 1;
        } else if (cp < 0x800) {
            seq[0] = char(0xC0 | (cp >> 6));
            seq[1] = char(0x80 | (cp & 0x3F));
            len = 2;
        } else {
            seq[0] = char(0xE0 | (cp >> 12));
            seq[1] = char(0x80 | ((cp >> 6) & 0x3F));
            seq[2] = char(0x80 | (cp & 0x3F));
            len = 3;
        }
        // A sequence is stored whole or not at all, with one place kept for the NUL. With capacity
        // 4, 'A' followed by byte 0x80 needs 1 + 3 = 4, which is not below 4, so only 'A' is
        // stored.
        if (!full && capacity > 0 && n + len < capacity) {
            for (size_t k = 0; k < len; ++k)
                out[n + k] = seq[k];
        } else {
            full = true;
        }
        n += len;
    }
    if (capacity > 0) {
        size_t written = n;
        // n also counts what was not stored, so the end of the stored text is worked out again.
        // The lengths and the capacity test must stay in step with the loop above; in the example,
        // written stops at 1 and the NUL goes in out[1], while 4 is returned.
        if (full) {
            // Find how much was actually written: everything before the first miss.
            written = 0;
            for (size_t i = 0; text && i < length; ++i) {
                uint32_t cp = codepoint_of_byte(static_cast<unsigned char>(text[i]));
                size_t len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
                if (written + len >= capacity)
                    break;
                written += len;
            }
        }
        out[written] = 0;
    }
    return n;
}
