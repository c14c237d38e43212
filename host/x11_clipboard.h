#pragma once
// The text another program holds on the X clipboard, read through a
// connection of its own. SDL takes a selection only when its owner hands it
// over in one piece; a large text (xclip and the toolkits hand over anything
// past about 1 MiB so) comes in parts, one after another (the INCR
// protocol), and SDL gets an empty text for it, so that a paste of it would
// do nothing. Here the parts are taken in turn until the owner says the text
// is whole.
//
// GUI thread only. The wait for each answer of the owner has a ceiling, so
// that an owner that stops answering cannot hang the program.

#include <string>

// The clipboard's text as UTF-8 into `out`; false when there is none to read
// (no owner, no text offered, the owner stopped answering), or when the
// owner is `own` (the program's own clipboard window, which only the
// program's own loop can answer).
bool host_x11_clipboard_read(unsigned long own, std::string& out);

// The window that owns the clipboard now on the display of `display` (an Xlib
// Display*), 0 for none.
unsigned long host_x11_clipboard_owner(void* display);
