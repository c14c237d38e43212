#pragma once

#include <string>

#include "host/native.h"

// The whole-program tests' driver: commands that arrive on the host's test
// link (see host/test_link.h) become the same events the platform posts, and
// queries about windows get answers. Polled once per frame; nothing happens
// unless the program was started with KORVO_TEST_DRIVER.
//
// Commands (one per line; coordinates in root coordinates, key codes the
// toolkit's virtual-key numbers, modifiers any of the letters c s a):
//   id <tag> | text <text>     -> "x y w h" of the first visible window with that
//                                 four-character id (or "#<number>") or that text, or "none"
//   find <class> <text>        -> the same for the first window of that class with that text
//   lowest <class> <text>      -> the same for the shown control inside that one (a
//                                 window holding none) whose bottom edge lies lowest
//   cursor                     -> the mouse pointer's cursor shape (2 left-right and
//                                 3 up-down resize, 7 hand, 0 arrow)
//   count <class>              -> how many visible windows of that class there are
//   row <caption>              -> "x y w h" of the shown row with that caption of a LIST in the
//                                 list view (in the modal window while one is up), or "none"
//   tab <text>                 -> the docked window with that text brought to the front, as a
//                                 click on its tab (in the modal window while one is up); "ok" or "none"
//   get <tag>                  -> the text of the first visible window with that id (an
//                                 empty line for an empty text), or "none"
//   shot <path>                -> the first top-level window's last presented image written
//                                 there as a PNG; "<width> <height>" (device pixels) or "none"
//   missing                    -> the bitmaps asked for that no source holds, or "none"
//   tops                       -> the texts of the top-level windows, joined by " | "
//   native                     -> "x y w h title" of the first top-level window as the
//                                 desktop has it (device pixels), or "none"
//   move|press|release|click|dclick <x> <y>
//   wheel <x> <y> <back|forward|left|right> -> the pointer moved there and one wheel notch
//   key <code> [mods]          -> a key pressed and released with the modifiers held
//   down <code> | up <code>    -> a key pressed, or let go, alone
//   hold <code> | free <code>  -> a key held down or let go (what key_is_down answers)
//   menu <tag>                 -> the command of a menu entry, sent to the first top-level window
//   close                      -> the window manager's close on the first top-level window
//   type <text>                -> one character message per byte
//   frames <n>                 -> answered after n more frames
// Every command is answered with one line ("ok" when there is nothing to say).

void test_driver_poll();

// Input while the program does not take it as usual (a long load's frames,
// editor/busy_window.h): the rule says, for each kind of the platform's event,
// whether it is served now, dropped, or held until the rule is lifted. While
// a rule is in force each event of an input command meets it as the
// platform's event of that kind does (a press as HOST_EVENT_BUTTON_DOWN, a
// release as HOST_EVENT_BUTTON_UP, "close" as HOST_EVENT_CLOSE, "menu" as the
// press that chooses the entry); what it held is handed on, in order, at the
// first poll after it is lifted, ahead of the next command. Null lifts it.
enum InputFate { INPUT_SERVE, INPUT_DROP, INPUT_HOLD };
using InputRule = InputFate (*)(HostEventType type);
void test_driver_set_input_rule(InputRule rule);

// A command a higher layer answers (the program's own probes, such as what
// arrived on a MIDI port): fn gets the text after the name and gives the
// answer line. At most 8; a later one with the same name replaces it.
using TestDriverCommand = std::string (*)(const std::string& args);
void test_driver_add_command(const char* name, TestDriverCommand fn);
