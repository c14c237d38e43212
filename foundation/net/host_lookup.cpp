// Host look-ups off the caller's thread, with bounded resources whatever the
// callers ask: one resolve under way for a name at a time (every asker of it
// gets its answer), at most OS_ASYNC_QUERY_THREADS threads resolving, and the rest of
// the names waiting their turn in the order asked. Each answer is kept for the
// thread that asked until that thread serves it.
//
// The cap counts every resolve under way, wanted or not, because a resolve
// cannot be stopped: a thread in the system's resolver holds its socket until
// the resolver gives up (its time-out times its attempts, minutes on some
// machines). So when every thread hangs, a new name waits until one of them
// returns. What keeps that rare: a name asked again joins its resolve, even one
// whose askers all cancelled (undo and redo toggle between names already under
// way and start nothing); a cancelled name still waiting for a thread never gets
// one; and the cap is twice the names a runtime's eight OSC targets can want at
// once, so the project's own names never fill it: only names changed away from
// while they hang can, at least eight of them within one time-out.
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "foundation/net/socket.h"
#include "host/native.h"

namespace {

// One name to resolve: waiting for a thread, or under way on one.
struct Name {
    std::string host;
    os_resolve_fn resolve = nullptr;
    int wanted = 0;  // queries waiting on it
    bool running = false;
};
using NameAt = std::list<Name>::iterator;

struct Query {
    intptr_t id = 0;
    os_async_query_fn completion = nullptr;
    intptr_t user = 0;
    uint64_t asker = 0;  // the serial of the asking thread
    bool done = false;
    NameAt name;  // while not done
    uint32_t address = 0;
};
using QueryAt = std::list<Query>::iterator;

// Never destroyed: a look-up that hangs while the program ends keeps its
// thread, which must find the lists in place when the resolver returns.
struct Lookups {
    std::mutex mutex;
    std::list<Query> queries;  // neither served nor cancelled, in the order started
    std::list<Name> names;     // waiting or under way; entries never move
    std::deque<NameAt> waiting;
    int threads = 0;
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

// Under the lock. A name nobody wants any more is forgotten unless its
// resolve is under way: then its thread drops the answer.
void unwant(Lookups& l, NameAt name) {
    if (--name->wanted > 0 || name->running)
        return;
    for (auto w = l.waiting.begin(); w != l.waiting.end(); ++w)
        if (*w == name) {
            l.waiting.erase(w);
            break;
        }
    l.names.erase(name);
}

// Under the lock.
void drop(Lookups& l, QueryAt q) {
    if (q->done)
        l.done.fetch_sub(1, std::memory_order_relaxed);
    else
        unwant(l, q->name);
    l.queries.erase(q);
}

// Under the lock: every query of the name gets the address, the name goes.
// The wakes happen there too, so that a cancel (above all the one before the
// host stops) returns with no wake under way.
void answer(Lookups& l, NameAt name, uint32_t address) {
    for (Query& q : l.queries)
        if (!q.done && q.name == name) {
            q.done = true;
            q.address = address;
            l.done.fetch_add(1, std::memory_order_release);
            host_event_wake();
        }
    l.names.erase(name);
}

void resolve_on(NameAt name);

// Under the lock: threads for the names waiting, up to the cap. Without any
// thread to be had, and none running to come back for them, they are answered
// as names that do not resolve (asked again later).
void start_threads(Lookups& l) {
    while (!l.waiting.empty() && l.threads < OS_ASYNC_QUERY_THREADS) {
        const NameAt name = l.waiting.front();
        l.waiting.pop_front();
        name->running = true;
        l.threads++;
        try {
            std::thread(resolve_on, name).detach();
        } catch (const std::system_error&) {
            l.threads--;
            name->running = false;
            l.waiting.push_front(name);
            if (l.threads > 0)
                return;
            while (!l.waiting.empty()) {
                const NameAt failed = l.waiting.front();
                l.waiting.pop_front();
                answer(l, failed, 0);
            }
        }
    }
}

// A thread's life: resolves its name, then each name that waits, and ends
// when none does.
void resolve_on(NameAt name) {
    Lookups& l = lookups();
    for (;;) {
        const uint32_t address = name->resolve(name->host.c_str());
        std::lock_guard lock(l.mutex);
        if (name->wanted > 0)
            answer(l, name, address);
        else
            l.names.erase(name);
        if (l.waiting.empty()) {
            l.threads--;
            return;
        }
        name = l.waiting.front();
        l.waiting.pop_front();
        name->running = true;
    }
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
            if (at->asker == serial)
                drop(l, at);
        }
    }
};

thread_local Asker t_asker;

}  // namespace

intptr_t os_async_query_start(const char* host, os_async_query_fn completion, intptr_t user) {
    if (!host || !*host || !completion)
        return 0;
    Lookups& l = lookups();
    std::lock_guard lock(l.mutex);
    if (!t_asker.serial)
        t_asker.serial = l.next_asker++;
    const os_resolve_fn resolve = l.resolve ? l.resolve : os_resolve_host;
    NameAt name = l.names.begin();
    while (name != l.names.end() && (name->resolve != resolve || name->host != host))
        ++name;
    if (name == l.names.end()) {
        name = l.names.emplace(l.names.end());
        name->host = host;
        name->resolve = resolve;
        l.waiting.push_back(name);
    }
    name->wanted++;
    const QueryAt q = l.queries.emplace(l.queries.end());
    q->id = l.next_id++;
    q->completion = completion;
    q->user = user;
    q->asker = t_asker.serial;
    q->name = name;
    start_threads(l);
    return q->id;
}

void os_async_query_cancel(intptr_t query) {
    if (!query)
        return;
    Lookups& l = lookups();
    std::lock_guard lock(l.mutex);
    for (auto q = l.queries.begin(); q != l.queries.end(); ++q)
        if (q->id == query) {
            drop(l, q);
            return;
        }
}

void os_async_query_cancel_all() {
    Lookups& l = lookups();
    std::lock_guard lock(l.mutex);
    while (!l.queries.empty())
        drop(l, l.queries.begin());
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
    return int(l.queries.size());
}

int os_async_query_threads() {
    Lookups& l = lookups();
    std::lock_guard lock(l.mutex);
    return l.threads;
}

void os_async_query_set_resolver(os_resolve_fn resolve) {
    Lookups& l = lookups();
    std::lock_guard lock(l.mutex);
    l.resolve = resolve;
}
