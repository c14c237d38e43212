// Whether the next frame has anything to do that no input started: a program
// whose surface rests may sleep until input arrives instead of turning its
// loop every frame. Conservative: what cannot be shown to rest keeps the
// frame pace.

#include <algorithm>
#include <climits>

#include "foundation/net/socket.h"
#include "foundation/os/threads.h"
#include "runtime/custom_midi.h"
#include "runtime/device_runtime.h"
#include "runtime/script_item.h"
#include "runtime/variable.h"

namespace {

// Flags that make the next frame evaluate or send something.
constexpr uint32_t kPendingChange = CHG_INPUT | CHG_ASSIGNED | CHG_FORCE | CHG_REEVAL | CHG_DIRTY;
// The link's idle frame, as PushLink sends it.
constexpr int64_t kKeepAliveMs = 10000;

bool moves_by_itself(const SYMBOL& s) {
    return s.body.state == SCS_COMPILED && !s.IsFunction() && (s.flags & uint32_t(SYMF_VOLATILE));
}

// 1 (stops the walk's verdict) for an object that may change without input.
int object_moves(OBJECT* o, intptr_t user) {
    bool& moves = *reinterpret_cast<bool*>(user);
    if (moves)
        return 1;
    // A kind's own step may animate (physics, envelopes, sequencers, a held
    // pointer); it rests only where the kind says so, and the base class's
    // step does nothing.
    if (ObjectClass* c = o->Class())
        if (c->step && c->step != object_step && !(c->at_rest && c->at_rest(o)))
            return moves = true, 1;
    for (VARIABLE* v = o->variables.first; v; v = v->next)
        if ((v->flags & VARF_CHANGED) || (v->symbol.flags & kPendingChange) || moves_by_itself(v->symbol))
            return moves = true, 1;
    for (SCRIPT* s = o->scripts.first; s; s = s->next) {
        if (!s->Enabled())
            continue;
        if (s->trigger_type == TRIGGER_FRAME || s->trigger_type == TRIGGER_CLOCK ||
            (s->trigger_symbol.flags & kPendingChange) || moves_by_itself(s->trigger_symbol))
            return moves = true, 1;
    }
    // Outputs run their expressions every frame; what they read is not known
    // here.
    for (CUSTOMMIDI* m = o->custom_midi.first; m; m = m->next)
        for (const ScriptCode& code : m->codes)
            if (code.state == SCS_COMPILED)
                return moves = true, 1;
    return 0;
}

}  // namespace

int DeviceRuntime::FrameDueMs() {
    if (!started)
        return INT_MAX;
    if (midi_inbox.Fill() > 0 || (synchro_mode & 1) || link.connecting)
        return 0;
    const RuntimeLink& l = link;
    if (l.loading || l.sending || l.hold_loads || l.header_length || !l.queued.empty() || !l.held.empty() ||
        !l.pending.empty())
        return 0;
    for (const Clock& c : clocks)
        if (c.running)
            return 0;
    // A look-up under way needs no frame: its answer wakes the loop. A name
    // without an address is asked again 10 s after its last look-up.
    const int64_t now = os_time_milliseconds();
    int64_t due = INT_MAX;
    for (const OscTarget& t : osc_targets) {
        if (t.length > 0)
            return 0;  // a bundle to flush
        if (!t.ip && !t.hostname.empty() && !t.lookup)
            due = std::min<int64_t>(due, int64_t(10001u - std::min(uint32_t(now) - t.last_lookup, 10001u)));
    }
    if (due == 0)
        return 0;
    bool moves = false;
    for_each_window(hooks.root_object, object_moves, reinterpret_cast<intptr_t>(&moves));
    if (moves)
        return 0;
    if (l.tcp)
        due = std::min<int64_t>(due, std::max<int64_t>(kKeepAliveMs - (now - l.last_queue_time) + 1, 0));
    return int(due);
}

int DeviceRuntime::WatchDescriptors(int* fds, int capacity) const {
    int n = 0;
    for (const OS_SOCKET* s : {link.udp, link.tcp})
        if (s && s->socket >= 0 && fds && n < capacity)
            fds[n++] = s->socket;
    return n;
}
