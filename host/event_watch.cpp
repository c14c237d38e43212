// A long wait of the main loop that still ends at once when input comes in
// outside the window system: sockets the program reads once a turn, a
// second start's hand-over, a quit signal. The window system's own wait
// (SDL's, or the headless condition) cannot wait on descriptors, so one
// thread polls them while the main thread sleeps and wakes it.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "host/native.h"
#include "host/native_internal.h"

namespace {

struct Watcher {
    std::mutex mutex;
    std::thread thread;
    bool running = false;
    bool stop = false;
    int knock_read = -1, knock_write = -1;
    // What the last wait handed over; emptied once input on it woke the
    // main thread.
    std::vector<int> fds;
    // One a wait, so that a wake-up seen for one wait does not clear the
    // list of the next.
    uint64_t generation = 0;
};

Watcher g_watcher;
// The knock pipe for the signal handler (write is safe there).
std::atomic<int> g_signal_knock{-1};
std::atomic<int> g_watched{0};
std::atomic<int> g_wakes{0};

void knock(int fd) {
    if (fd < 0)
        return;
    const char byte = 1;
    while (write(fd, &byte, 1) < 0 && errno == EINTR) {}
}

void drain(int fd) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {}
}

void watch_loop() {
    Watcher& w = g_watcher;
    std::vector<pollfd> list;
    for (;;) {
        uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            if (w.stop)
                return;
            generation = w.generation;
            list.assign(1, pollfd{w.knock_read, POLLIN, 0});
            for (int fd : w.fds)
                list.push_back(pollfd{fd, POLLIN, 0});
        }
        if (poll(list.data(), nfds_t(list.size()), -1) < 0)
            continue;  // interrupted
        if (list[0].revents) {
            drain(w.knock_read);
            if (host_quit_signal_pending()) {
                g_wakes++;
                host_event_wake();
            }
            continue;  // the list may have changed
        }
        bool ready = false;
        for (size_t i = 1; i < list.size(); i++)
            ready |= list[i].revents != 0;  // readable, closed or failed: the reader finds out which
        if (!ready)
            continue;
        // Unread input would wake it again at once: nothing more until the
        // next wait names its descriptors, unless one began meanwhile. The
        // list goes before the wake-up, so that no wait ends by it and then
        // finds its own list dropped.
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            if (w.generation == generation) {
                w.fds.clear();
                g_watched = 0;
            }
        }
        g_wakes++;
        host_event_wake();
    }
}

bool watcher_start() {
    Watcher& w = g_watcher;
    if (w.running)
        return true;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    w.knock_read = ends[0];
    w.knock_write = ends[1];
    w.stop = false;
    w.fds.clear();
    try {
        w.thread = std::thread(watch_loop);
    } catch (...) {
        close(ends[0]);
        close(ends[1]);
        w.knock_read = w.knock_write = -1;
        return false;
    }
    w.running = true;
    g_signal_knock.store(w.knock_write);
    return true;
}

bool any_ready(const std::vector<int>& fds) {
    std::vector<pollfd> list;
    for (int fd : fds)
        list.push_back(pollfd{fd, POLLIN, 0});
    if (list.empty() || poll(list.data(), nfds_t(list.size()), 0) <= 0)
        return false;
    return true;
}

// Hands the watcher the wait's descriptors, as a new generation even when
// they are the ones it holds: what it holds may be a list it is about to
// drop, having seen input on it that this wait's caller has read already.
void watch(const std::vector<int>& fds) {
    Watcher& w = g_watcher;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        g_watched = int(fds.size());
        w.fds = fds;
        w.generation++;
    }
    knock(w.knock_write);
}

}  // namespace

void host_event_wait_watching(int timeout_ms, const int* fds, int count) {
    if (timeout_ms <= 0 || host_event_pending())
        return;
    std::vector<int> watched;
    for (int i = 0; fds && i < count; i++)
        if (fds[i] >= 0)
            watched.push_back(fds[i]);
    host_instance_watch_fds(&watched);
    // What is already there needs no thread.
    if (any_ready(watched))
        return;
    if (!watcher_start()) {
        host_event_wait(timeout_ms < 16 ? timeout_ms : 16);
        return;
    }
    watch(watched);
    // A signal caught before the watcher listened knocked no one.
    if (!host_quit_signal_pending())
        host_event_wait(timeout_ms);
    g_watched = 0;
}

int host_event_watched_count() { return g_watched.load(); }
int host_event_watch_wakes() { return g_wakes.load(); }

void host_event_watch_signal() { knock(g_signal_knock.load()); }

void host_event_watch_stop() {
    Watcher& w = g_watcher;
    if (!w.running)
        return;
    g_signal_knock.store(-1);
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.stop = true;
    }
    knock(w.knock_write);
    w.thread.join();
    close(w.knock_read);
    close(w.knock_write);
    w.knock_read = w.knock_write = -1;
    w.running = false;
}
