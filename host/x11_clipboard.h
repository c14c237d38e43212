#pragma once
// The text another program holds on the X clipboard, read through a
// connection of its own. A large text (xclip and the toolkits hand over
// anything past a request's size so) comes in parts, one after another (the
// INCR protocol); an owner serves one such transfer at a time, so the one
// reader here is the only one that asks it: a transfer another reader began
// and left unfinished would keep the owner from answering this one.
//
// Every transfer begun is finished or abandoned (its property deleted, its
// window gone, so that the owner is not left writing to a listener), and the
// whole read has one time bound however the owner paces its parts. Whatever
// stops the read short of the whole text is said, and nothing of a text read
// in part is handed out.
//
// GUI thread only.

#include <string>

struct X11ClipboardWait {
    // The program's own clipboard window: only the program's own loop
    // answers for it, so it is not read here.
    unsigned long own = 0;
    // The whole read's bound, in milliseconds.
    int ceiling_ms = 10000;
    // Called with true once the read has waited long enough to be seen (the
    // program shows that it is busy), and then with false when it ends.
    void (*busy)(bool waiting) = nullptr;
};

// The clipboard's text as UTF-8 into `out` (empty when no other program
// offers a text). Returns a HostClipboardStop (host/native.h): whole, or why
// the read stopped, `out` then empty.
int host_x11_clipboard_read(const X11ClipboardWait& wait, std::string& out);

// The window that owns the clipboard now on the display of `display` (an Xlib
// Display*), 0 for none.
unsigned long host_x11_clipboard_owner(void* display);
