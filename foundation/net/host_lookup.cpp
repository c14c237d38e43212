// Host look-ups off the caller's thread: each look-up resolves on a detached
// thread of its own, so that a name that hangs holds up no other, and its
// answer is kept for the thread that asked until that thread serves it.
#include <atomic>
#include <cstdint>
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
    os_async_query_fn completion = nullptr;
    intptr_t user = 0;
    uint64_t asker = 0;  // the serial of the asking thread
    bool done = false;
    bool cancelled = false;  // under way: its thread drops it when the resolver returns
    uint32_t address = 0;
};

// Never destroyed: a look-up that hangs while the program ends keeps its
// thread, which must find the list in place when the resolver returns.
struct Lookups {
    std::mutex mutex;
    std::list<Query> queries;  // in the order started; entries never move
    intptr_t next_id = 1;
    uint64_t next_asker = 1;
    os_resolve_fn resolve = nullptr;
    // Finished and not served: lets the serve of a frame skip the lock.
    std::atomic<int> done{0};
};

Lookups& lookups() {
    static Lookups* l = new Lookups;
    return *l;
}

using QueryAt = std::list<Query>::iterator;

// Under the lock. A look-up under way is only marked: its thread still holds
// the entry.
void drop(Lookups& l, QueryAt q) {
    if (!q->done) {
        q->cancelled = true;
        return;
    }
    l.done.fetch_sub(1, std::memory_order_relaxed);
    l.queries.erase(q);
}

// Under the lock. The wake happens there too, so that a cancel (above all the
// one before the host stops) returns with no wake under way.
void answer(Lookups& l, QueryAt q, uint32_t address) {
    q->address = address;
    q->done = true;
    l.done.fetch_add(1, std::memory_order_release);
    host_event_wake();
}

// Who asked. A thread id may be handed to a new thread once its own ended; a
// serial never is, and the look-ups of a thread that ends go with it, so that
// no later thread is handed what it never asked for.
struct Asker {
    uint64_t serial = 0;
    ~Asker() {
        if (!serial)
            return;
        Lookups& l = lookups();
        std::lock_guard lock(l.mutex);
        for (auto q = l.queries.begin(); q != l.queries.end();) {
            const QueryAt at = q++;
            if (at->asker == serial && !at->cancelled)
                drop(l, at);
        }
    }
};

thread_local Asker t_asker;

void resolve_one(QueryAt q, std::string host, os_resolve_fn resolve) {
    const uint32_t address = resolve(host.c_str());
    Lookups& l = lookups();
    std::lock_guard lock(l.mutex);
    if (q->cancelled)
        l.queries.erase(q);
    else
        answer(l, q, address);
}

}  // namespace

intptr_t os_async_query_start(const char* host, os_async_query_fn completion, intptr_t user) {
    if (!host || !*host || !completion)
        return 0;
    Lookups& l = lookups();
    std::lock_guard lock(l.mutex);
    if (!t_asker.serial)
        t_asker.serial = l.next_asker++;
    const QueryAt q = l.queries.emplace(l.queries.end());
    q->id = l.next_id++;
    q->completion = completion;
    q->user = user;
    q->asker = t_asker.serial;
    try {
        std::thread(resolve_one, q, std::string(host), l.resolve ? l.resolve : os_resolve_host).detach();
    } catch (const std::system_error&) {
        // No thread to be had: answered as a name that does not resolve, and
        // asked again later.
        answer(l, q, 0);
    }
    return q->id;
}

void os_async_query_cancel(intptr_t query) {
    if (!query)
        return;
    Lookups& l = lookups();
    std::lock_guard lock(l.mutex);
    for (auto q = l.queries.begin(); q != l.queries.end(); ++q)
        if (q->id == query) {
            if (!q->cancelled)
                drop(l, q);
            return;
        }
}

void os_async_query_cancel_all() {
    Lookups& l = lookups();
    std::lock_guard lock(l.mutex);
    for (auto q = l.queries.begin(); q != l.queries.end();) {
        const QueryAt at = q++;
        if (!at->cancelled)
            drop(l, at);
    }
}

int os_async_query_serve() {
    Lookups& l = lookups();
    if (l.done.load(std::memory_order_acquire) == 0 || !t_asker.serial)
        return 0;
    int served = 0;
    // One at a time: a completion may cancel or start other look-ups.
    for (;;) {
        os_async_query_fn completion = nullptr;
        intptr_t id = 0, user = 0;
        uint32_t address = 0;
        {
            std::lock_guard lock(l.mutex);
            for (auto q = l.queries.begin(); q != l.queries.end(); ++q)
                if (q->done && q->asker == t_asker.serial) {
                    completion = q->completion;
                    id = q->id;
                    user = q->user;
                    address = q->address;
                    drop(l, q);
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
