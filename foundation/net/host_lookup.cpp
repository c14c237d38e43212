// Host look-ups off the caller's thread: a queue of queries, a few detached
// workers that take them in turn, and the answers kept for the thread that
// asked until it serves them.
#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "foundation/net/socket.h"
#include "host/native.h"

namespace {

struct Query {
    intptr_t id = 0;
    std::string host;
    os_resolve_fn resolve = nullptr;
    os_async_query_fn completion = nullptr;
    intptr_t user = 0;
    std::thread::id owner;
    enum State { QUEUED, RUNNING, DONE } state = QUEUED;
    bool cancelled = false;  // running: its answer is dropped
    uint32_t address = 0;
};

// Never destroyed: a worker may still wait on a look-up that hangs while the
// program ends, and must find its queue in place.
struct Lookups {
    std::mutex mutex;
    std::list<Query> queries;  // in the order started; entries never move
    intptr_t next_id = 1;
    int workers = 0;
    os_resolve_fn resolve = nullptr;
    // Finished and not served: lets the serve of a frame skip the lock.
    std::atomic<int> done{0};
};

Lookups& lookups() {
    static Lookups* l = new Lookups;
    return *l;
}

Query* first_queued(Lookups& l) {
    for (Query& q : l.queries)
        if (q.state == Query::QUEUED)
            return &q;
    return nullptr;
}

void erase(Lookups& l, const Query* q) {
    for (auto it = l.queries.begin(); it != l.queries.end(); ++it)
        if (&*it == q) {
            l.queries.erase(it);
            return;
        }
}

// Takes queued look-ups until none is left, then ends.
void work() {
    Lookups& l = lookups();
    std::unique_lock lock(l.mutex);
    while (Query* q = first_queued(l)) {
        q->state = Query::RUNNING;
        const std::string host = q->host;
        const os_resolve_fn resolve = q->resolve;
        lock.unlock();
        const uint32_t address = resolve(host.c_str());
        lock.lock();
        if (q->cancelled) {
            erase(l, q);
            continue;
        }
        q->address = address;
        q->state = Query::DONE;
        l.done.fetch_add(1, std::memory_order_release);
        lock.unlock();
        host_event_wake();
        lock.lock();
    }
    l.workers--;
}

}  // namespace

intptr_t os_async_query_start(const char* host, os_async_query_fn completion, intptr_t user) {
    if (!host || !*host || !completion)
        return 0;
    Lookups& l = lookups();
    std::lock_guard lock(l.mutex);
    Query& q = l.queries.emplace_back();
    q.id = l.next_id++;
    q.host = host;
    q.resolve = l.resolve ? l.resolve : os_resolve_host;
    q.completion = completion;
    q.user = user;
    q.owner = std::this_thread::get_id();
    if (l.workers < kHostLookupWorkers) {
        try {
            std::thread(work).detach();
            l.workers++;
        } catch (const std::system_error&) {
            // No thread to be had: a worker under way takes it, else it is
            // answered as a name that does not resolve, and asked again later.
            if (l.workers == 0) {
                q.state = Query::DONE;
                l.done.fetch_add(1, std::memory_order_release);
            }
        }
    }
    return q.id;
}

void os_async_query_cancel(intptr_t query) {
    if (!query)
        return;
    Lookups& l = lookups();
    std::lock_guard lock(l.mutex);
    for (Query& q : l.queries) {
        if (q.id != query)
            continue;
        if (q.state == Query::RUNNING) {
            q.cancelled = true;
            return;
        }
        if (q.state == Query::DONE)
            l.done.fetch_sub(1, std::memory_order_relaxed);
        erase(l, &q);
        return;
    }
}

int os_async_query_serve() {
    Lookups& l = lookups();
    if (l.done.load(std::memory_order_acquire) == 0)
        return 0;
    const std::thread::id self = std::this_thread::get_id();
    int served = 0;
    // One at a time: a completion may cancel or start other look-ups.
    for (;;) {
        os_async_query_fn completion = nullptr;
        intptr_t id = 0, user = 0;
        uint32_t address = 0;
        {
            std::lock_guard lock(l.mutex);
            for (Query& q : l.queries)
                if (q.state == Query::DONE && q.owner == self) {
                    completion = q.completion;
                    id = q.id;
                    user = q.user;
                    address = q.address;
                    l.done.fetch_sub(1, std::memory_order_relaxed);
                    erase(l, &q);
                    break;
                }
        }
        if (!completion)
            return served;
        completion(id, address, user);
        served++;
    }
}

int os_async_query_pending() {
    Lookups& l = lookups();
    std::lock_guard lock(l.mutex);
    int n = 0;
    for (const Query& q : l.queries)
        n += q.cancelled ? 0 : 1;
    return n;
}

void os_async_query_set_resolver(os_resolve_fn resolve) {
    Lookups& l = lookups();
    std::lock_guard lock(l.mutex);
    l.resolve = resolve;
}
