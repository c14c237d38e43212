/*
 * Picks unused MIDI numbers for a variable and writes the mapping as edit commands. A search walks
 * the sixteen channels against the runtime's listener table and, when asked, a static table of
 * reservations; the result is appended to the editor's shared do and undo buffers, which the
 * caller empties first. The object AutoMap needs the reservations because its command runs only
 * after all parameters have been given a range, so the listener table does not yet show the
 * earlier ones.
 */
#include "editor_plugin/midi_automap.h"

#include <cstring>

#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/editor_object.h"
#include "editor/item_edits.h"
#include "editor/node.h"
#include "editor/undo_history.h"
#include "editor_plugin/plugin_context.h"
#include "runtime/device_runtime.h"
#include "runtime/midi_input.h"
#include "runtime/variable.h"

namespace {

constexpr int kChannels = 16;
constexpr int kNumbers = 128;

// One flag per (kind, channel, number) for the two kinds AutoMap uses.
bool g_reserved[2][kChannels][kNumbers];

// Callers let only 0x90 and 0xB0 through, so whatever is not Note On is Control Change.
int kind_slot(int kind) { return kind == 0x90 ? 0 : 1; }

DeviceRuntime* runtime_of(VARIABLE* v) {
    if (v && v->object && v->object->runtime)
        return v->object->runtime;
    return plugin_runtime();
}

// Free: no listener there, or only `v`'s own.
bool slot_free(DeviceRuntime* rt, VARIABLE* v, int status, int number) {
    if (!rt)
        return true;
    // One list per status and number, counted from 0x80: status 0xB0 with number 7 gives 48 * 128
    // + 7 = 6151.
    int list = (status - 0x80) * kNumbers + number;
    if (list < 0 || list >= kMidiListenerHeads)
        return false;
    for (MidiListener* n = rt->midi_listeners[list]; n; n = n->next)
        if (n->kind != 0 || n->owner != v)
            return false;
    return true;
}

int value_count(const VARIABLE* v) {
    int n = v->Size();
    return n < 1 ? 1 : n;
}

}  // namespace

void midi_automap_clear_reservations() { std::memset(g_reserved, 0, sizeof g_reserved); }

void midi_automap_reserve(const MidiRange& r) {
    int kind = r.status_first & 0xF0;
    if (kind != 0x90 && kind != 0xB0)
        return;
    // One channel is enough, as a range that was found never spans two.
    int channel = r.status_first & 0x0F;
    for (int k = r.first; k <= r.last && k < kNumbers; k++)
        g_reserved[kind_slot(kind)][channel][k] = true;
}

int midi_automap_find_range(VARIABLE* v, int status, uint16_t* status_first, uint16_t* status_last,
                            uint16_t* first_number, uint16_t* last_number, int respect_reservations) {
    int kind = status & 0xF0;
    if (!v || (kind != 0xB0 && kind != 0x90))
        return 0;
    int n = value_count(v);
    if (n > kNumbers)
        return 0;
    DeviceRuntime* rt = runtime_of(v);
    // The table follows the stored mappings at the next frame; bring it up to
    // date now so that a mapping written since then counts.
    if (rt && rt->RootObject())
        for_each_window(rt->RootObject(), runtime_resolve_midi_targets, 0);
    for (int c = 0; c < kChannels; c++) {
        // A run starts afresh on each channel and so never crosses into the next. With three
        // values and only number 2 taken, 0 and 1 are dropped at 2 and the result is 3..5.
        int start = -1;
        for (int k = 0; k < kNumbers; k++) {
            bool free = slot_free(rt, v, kind | c, k) && !(respect_reservations && g_reserved[kind_slot(kind)][c][k]);
            if (!free) {
                start = -1;
                continue;
            }
            if (start < 0)
                start = k;
            if (k - start + 1 >= n) {
                *status_first = *status_last = uint16_t(kind | c);
                *first_number = uint16_t(start);
                *last_number = uint16_t(k);
                return 1;
            }
        }
    }
    return 0;
}

bool midi_automap_write(VARIABLE* v, bool respect_reservations) {
    DeviceRuntime* rt = runtime_of(v);
    if (!rt)
        return false;
    MidiRange r;
    if (!midi_automap_find_range(v, rt->automap[2], &r.status_first, &r.status_last, &r.first, &r.last,
                                 respect_reservations))
        return false;
    // Marked before the next parameter is searched for, or both would get the same numbers.
    if (respect_reservations)
        midi_automap_reserve(r);
    const uint16_t numbers[2] = {r.first, r.last};
    make_variable_midi_target_command(do_buffer(), undo_buffer(), v, rt->automap[1]);
    make_variable_midi_message_command(do_buffer(), undo_buffer(), v, r.status_first, r.status_last, numbers, 2);
    return true;
}

void midi_automap_object(EditorNode* node) {
    if (!node || !window_is_class(node->window, TAG_OBJECT))
        return;
    OBJECT* o = static_cast<OBJECT*>(node->window);
    DeviceRuntime* rt = o->runtime ? o->runtime : plugin_runtime();
    if (!rt || !rt->automap[0])
        return;
    midi_automap_clear_reservations();
    // midi_automap_write only appends, so leftover text would run as part of this command.
    edit_buffers_clear();
    for (VARIABLE* v = o->variables.first; v; v = v->next)
        if (v->IsParam())
            midi_automap_write(v, true);
    if (do_buffer().empty())
        return;
    // The head tells whether the command left an undo entry; without one, merging two would join
    // the creation to an older, unrelated edit.
    UndoEntry* before = undo_undo_head();
    dstring do_text, undo_text;
    do_text.assign(do_buffer());
    undo_text.assign(undo_buffer());
    run_edit_command("AutoMap Object", do_text, &undo_text);
    // The creation and its mapping undo as one step.
    if (undo_undo_head() != before)
        undo_merge(2);
}

void midi_automap_install() { editor_set_automap_hook(midi_automap_object); }
