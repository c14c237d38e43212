#pragma once
// Canvases that wait for room: a canvas whose pixels do not fit the
// allowance all canvases share is made without them and shows nothing until
// a frame finds room (runtime/pixel_allowance.h). The console line each one
// prints is no place for a user to learn why a page stays empty: the window
// says it, in a box naming how many canvases wait, once for each project
// opened or made new, when no other box is up.
//
// The plug-in's tick calls canvas_room_notice; its project reset calls
// canvas_room_forget; its idle time asks canvas_room_pending. GUI thread
// only.

void canvas_room_notice();
void canvas_room_forget();
// Whether a box is yet to be shown (the loop must not sleep on it).
bool canvas_room_pending();
