#pragma once
// OSC targets whose host name is not found send nothing, and the preview
// plays on as if they did. The "OSC" page of Settings marks such a target;
// the window says it once for each name, in a box, when the preview starts
// playing (E held) and no other box is up. Playing ends first, so that the
// key let go over the box cannot leave it playing.
//
// The plug-in's tick calls osc_name_notice; its idle time asks
// osc_name_notice_pending. GUI thread only.

void osc_name_notice();
// Whether a box is yet to be shown (the loop must not sleep on it).
bool osc_name_notice_pending();
