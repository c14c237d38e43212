// The four worker threads that drive the service, and how the exit stops
// them: every stop flag is raised, the receive worker (blocked in its socket)
// is woken, and all four are joined before the service may be stopped.
#include <cstring>

#include "daemon_app/daemon_app.h"
#include "foundation/error.h"
#include "foundation/net/socket.h"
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
// per turn however long the pause, and none needed to notice a stop. Without
// an event it sleeps in short slices so that the stop flag is still seen.
void pause_unless_stopped(DaemonWorkers& w, int index, uint32_t ms) {
    const std::atomic<int>& stop = w.stop[index];
    const uint32_t start = time_ms();
    while (stop.load(std::memory_order_acquire) == 0) {
        const uint32_t spent = time_ms() - start;
        if (spent >= ms)
            return;
        const uint32_t left = ms - spent;
        w.sleeps[index].fetch_add(1, std::memory_order_relaxed);
        if (!w.wake[index]) {
            os_sleep(int(left < 10 ? left : 10));
        } else if (handle_wait_timeout(w.wake[index], left) != OS_WAIT_TIMEOUT) {
            return;
        } else if (stop.load(std::memory_order_acquire) != 0) {
            w.overslept[index].fetch_add(1, std::memory_order_relaxed);
            return;
        }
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
            pause_unless_stopped(*w, index, pause);
    }
    w->stop[index].store(0, std::memory_order_release);
    return 0;
}

}  // namespace

int daemon_forward_thread(intptr_t arg) {
    // Every 10 ms while a source is open. With none open nothing can be read,
    // and 100 turns a second would only wake the processor: it looks less
    // often, and input a port takes meanwhile waits in the port's queue with
    // its time stamps.
    return run_worker(arg, DAEMON_WORKER_FORWARD, [](DaemonApp& s) {
        if (!s.ForwardingSources())
            return kDaemonForwardIdlePause;
        s.ForwardLocalInput(0);
        return kDaemonWorkerPause[DAEMON_WORKER_FORWARD];
    });
}

int daemon_timer_thread(intptr_t arg) {
    return run_worker(arg, DAEMON_WORKER_TIMER, [](DaemonApp& s) {
        s.ServiceTimers();
        return kDaemonWorkerPause[DAEMON_WORKER_TIMER];
    });
}

int daemon_rescan_thread(intptr_t arg) {
    return run_worker(arg, DAEMON_WORKER_RESCAN, [](DaemonApp& s) {
        s.RescanMidiPorts();
        return kDaemonWorkerPause[DAEMON_WORKER_RESCAN];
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
        w->sleeps[i].store(0);
        w->overslept[i].store(0);
        if (!w->wake[i])
            w->wake[i] = event_create();
    }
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
    for (os_handle& e : w->wake) {
        if (e)
            handle_close(e);
        e = nullptr;
    }
}
