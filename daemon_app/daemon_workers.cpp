// The four worker threads that drive the service, and how the exit stops
// them: every stop flag is raised, the receive worker (blocked in its socket)
// is woken, and all four are joined before the service may be stopped.
#include <cstring>

#include "daemon_app/daemon_app.h"
#include "foundation/error.h"
#include "foundation/net/socket.h"
#include "host/midi.h"
#include "ports/port_handler.h"

const uint32_t kDaemonWorkerPause[DAEMON_WORKER_COUNT] = {10, 500, 1000, 0};

void DaemonApp::UnblockReceive(bool hard) {
    if (!udp_)
        return;
    WakeReceiveLoop();
    if (hard)
        os_socket_shutdown(udp_);
}

bool DaemonApp::ForwardingSources() {
    SHAREDPORTLIST& l = ports(0, PORT_SOURCE);
    if (!mutex_lock(l.mutex))
        return true;
    bool open = false;
    for (SHAREDPORT* p = l.first; p && !open; p = p->next)
        open = p->os_port != nullptr;
    mutex_unlock(l.mutex);
    return open;
}

namespace {

// Waits `ms` on the worker's event, which a stop request sets: one wake-up
// per turn however long the pause, and none needed to notice a stop;
// kDaemonUntilWoken waits for the event alone. Without an event it sleeps in
// short slices so that the stop flag is still seen, and looks again within a
// second however long it was asked to wait.
void pause_unless_stopped(const std::atomic<int>& stop, os_handle wake, uint32_t ms) {
    if (wake && ms == kDaemonUntilWoken) {
        if (stop.load(std::memory_order_acquire) == 0)
            handle_wait(wake);
        return;
    }
    if (!wake && ms > 1000)
        ms = 1000;
    const uint32_t start = time_ms();
    while (stop.load(std::memory_order_acquire) == 0) {
        const uint32_t spent = time_ms() - start;
        if (spent >= ms)
            return;
        const uint32_t left = ms - spent;
        if (!wake)
            os_sleep(int(left < 10 ? left : 10));
        else if (handle_wait_timeout(wake, left) != OS_WAIT_TIMEOUT)
            return;
    }
}

// `turn` answers the pause before the next turn.
template <class Turn>
int run_worker(intptr_t arg, int index, Turn turn) {
    auto* w = reinterpret_cast<DaemonWorkers*>(arg);
    while (w->stop[index].load(std::memory_order_acquire) == 0) {
        const uint32_t pause = turn(*w->service);
        w->pauses[index].store(pause, std::memory_order_relaxed);
        w->turns[index].fetch_add(1, std::memory_order_relaxed);
        if (pause)
            pause_unless_stopped(w->stop[index], w->wake[index], pause);
    }
    w->stop[index].store(0, std::memory_order_release);
    return 0;
}

// A worker about to sleep until woken says so first, then looks whether work
// came after all: work that arrives after the mark sets its event, so none is
// slept through. `busy` false: sleep until woken; true: `pause` as usual.
template <class Busy>
uint32_t sleep_unless(DaemonWorkers& w, int index, Busy busy, uint32_t pause) {
    w.sleeping[index].store(1, std::memory_order_seq_cst);
    if (!busy())
        return kDaemonUntilWoken;
    w.sleeping[index].store(0, std::memory_order_relaxed);
    return pause;
}

void wake_if_sleeping(DaemonWorkers& w, int index) {
    if (w.sleeping[index].exchange(0, std::memory_order_seq_cst) && w.wake[index])
        event_set(w.wake[index]);
}

// The MIDI driver's word that its device list changed (any thread).
void midi_devices_changed(void* workers) {
    wake_if_sleeping(*static_cast<DaemonWorkers*>(workers), DAEMON_WORKER_RESCAN);
}

}  // namespace

void DaemonApp::WorkDue(int what) {
    DaemonWorkers* w = workers.load(std::memory_order_acquire);
    if (w)
        wake_if_sleeping(*w, what == DAEMON_WORK_FORWARD ? DAEMON_WORKER_FORWARD : DAEMON_WORKER_TIMER);
}

int daemon_forward_thread(intptr_t arg) {
    // Every 10 ms while a source is open. With none open nothing can be read:
    // it sleeps until one opens (input a port takes meanwhile waits in the
    // port's queue with its time stamps).
    auto* w = reinterpret_cast<DaemonWorkers*>(arg);
    return run_worker(arg, DAEMON_WORKER_FORWARD, [w](DaemonApp& s) {
        const uint32_t pause = kDaemonWorkerPause[DAEMON_WORKER_FORWARD];
        if (!s.ForwardingSources())
            return sleep_unless(
                *w, DAEMON_WORKER_FORWARD, [&s] { return s.ForwardingSources(); }, pause);
        s.ForwardLocalInput(0);
        return pause;
    });
}

int daemon_timer_thread(intptr_t arg) {
    auto* w = reinterpret_cast<DaemonWorkers*>(arg);
    return run_worker(arg, DAEMON_WORKER_TIMER, [w](DaemonApp& s) {
        s.ServiceTimers();
        return sleep_unless(
            *w, DAEMON_WORKER_TIMER, [&s] { return s.TimersActive(); }, kDaemonWorkerPause[DAEMON_WORKER_TIMER]);
    });
}

int daemon_rescan_thread(intptr_t arg) {
    // Marked asleep before it looks: a change reported during the rescan
    // brings another.
    auto* w = reinterpret_cast<DaemonWorkers*>(arg);
    return run_worker(arg, DAEMON_WORKER_RESCAN, [w](DaemonApp& s) {
        w->sleeping[DAEMON_WORKER_RESCAN].store(1, std::memory_order_seq_cst);
        s.RescanMidiPorts();
        return sleep_unless(
            *w, DAEMON_WORKER_RESCAN, [w] { return !w->listening || !host_midi_changes_reported(); },
            kDaemonWorkerPause[DAEMON_WORKER_RESCAN]);
    });
}

int daemon_receive_thread(intptr_t arg) {
    auto* w = reinterpret_cast<DaemonWorkers*>(arg);
    return run_worker(arg, DAEMON_WORKER_RECEIVE, [w](DaemonApp& s) {
        // ReceiveLoop returns when a receive gives nothing: the wake-up datagram,
        // a shut-down socket, or an empty datagram from a peer. A short pause
        // keeps a socket that keeps failing from spinning the thread.
        s.ReceiveLoop();
        if (w->stop[DAEMON_WORKER_RECEIVE].load(std::memory_order_acquire) == 0)
            os_sleep(1);
        return uint32_t(0);
    });
}

bool daemon_workers_running(const DaemonWorkers* w) {
    if (!w)
        return false;
    for (os_handle t : w->threads)
        if (t)
            return true;
    return false;
}

bool daemon_workers_start(DaemonWorkers* w, DaemonApp* service) {
    if (!w || !service || daemon_workers_running(w))
        return false;
    static const thread_entry_fn kEntries[DAEMON_WORKER_COUNT] = {daemon_forward_thread, daemon_timer_thread,
                                                                  daemon_rescan_thread, daemon_receive_thread};
    w->service = service;
    for (int i = 0; i < DAEMON_WORKER_COUNT; ++i) {
        w->stop[i].store(0);
        w->turns[i].store(0);
        w->sleeping[i].store(0);
        if (!w->wake[i])
            w->wake[i] = event_create();
    }
    service->workers.store(w, std::memory_order_release);
    // Without a listener slot the rescan worker keeps looking once a second.
    w->listening = host_midi_add_change_listener(midi_devices_changed, w);
    for (int i = 0; i < DAEMON_WORKER_COUNT; ++i) {
        w->threads[i] = thread_create(kEntries[i], reinterpret_cast<intptr_t>(w));
        if (!w->threads[i]) {
            set_last_error("Couldn't start the daemon's threads.");
            daemon_workers_stop(w);
            return false;
        }
    }
    // Raising above normal needs privileges; without them it runs at normal.
    if (!thread_set_priority(w->threads[DAEMON_WORKER_RECEIVE], THREAD_PRIORITY_TIME_CRITICAL_LEVEL))
        debug_print("Daemon: the receive thread runs at normal priority\n");
    return true;
}

void daemon_workers_stop(DaemonWorkers* w, uint32_t grace_ms) {
    if (!w)
        return;
    for (int i = 0; i < DAEMON_WORKER_COUNT; ++i) {
        if (!w->threads[i])
            continue;
        w->stop[i].store(1, std::memory_order_release);
        if (w->wake[i])
            event_set(w->wake[i]);
    }
    if (w->threads[DAEMON_WORKER_RECEIVE] && w->service) {
        w->service->UnblockReceive(false);
        if (handle_wait_timeout(w->threads[DAEMON_WORKER_RECEIVE], grace_ms) == OS_WAIT_TIMEOUT) {
            debug_print("Daemon: the receive thread did not wake; shutting its socket down\n");
            w->service->UnblockReceive(true);
        }
    }
    for (int i = 0; i < DAEMON_WORKER_COUNT; ++i) {
        if (!w->threads[i])
            continue;
        handle_wait(w->threads[i]);
        handle_close(w->threads[i]);
        w->threads[i] = nullptr;
        w->stop[i].store(0, std::memory_order_release);
    }
    // No call of either is under way once these return; the events can go.
    if (w->listening)
        host_midi_remove_change_listener(midi_devices_changed, w);
    w->listening = false;
    if (w->service)
        w->service->workers.store(nullptr, std::memory_order_release);
    for (os_handle& e : w->wake) {
        if (e)
            handle_close(e);
        e = nullptr;
    }
}
