// UDP and TCP sockets.
//
// A socket record remembers its kind and its blocking mode; every socket is
// non-blocking after creation. Addresses cross this layer as IPv4 numbers in
// host byte order (127.0.0.1 is 0x7F000001), ports as host-order integers.
// Records are tracked blocks: a closed record is refused, and every operation
// returns its failure value (0, null, false) for null.
//
// A TCP socket (made or accepted) sends what it is given at once, never
// holding a small write back until the peer acknowledges the last (a peer
// that acknowledges late, as devices do, would hold it for its delayed
// acknowledgement, some 40 ms): so a message is to go out in one send, its
// parts gathered by os_socket_send_parts.
//
// Receives fold into three cases: the byte count, 0 when nothing is pending,
// -1 when the peer closed (or the connection failed). A datagram larger than
// the buffer is dropped whole with a diagnostic, never delivered cut.
// Sends never raise SIGPIPE. Closing never waits for unsent data: the system
// goes on delivering it in the background.
#pragma once

#include <cstdint>

#include "foundation/string.h"

enum : int32_t {
    OS_SOCKET_UDP = 0,
    OS_SOCKET_TCP = 1,
    OS_SOCKET_NONE = 2,  // a record without an operating-system socket
};

// Flag bits.
enum : uint32_t { OS_SOCKET_FLAG_BLOCKING = 1 };
// Options of os_socket_set_option.
enum : int { OS_SOCKET_OPTION_BLOCKING = 1 };

struct OS_SOCKET {
    int32_t kind;
    int32_t socket;  // the descriptor; -1 for kind 2
    uint32_t flags;
};

// The two sizes are accepted and have no effect.
OS_SOCKET* os_socket_create(int32_t kind, int32_t send_size, int32_t receive_size);
// Frees the record (null allowed). Always 0.
int os_socket_close(OS_SOCKET* s);
// Wakes every thread blocked in a receive on this socket (they return 0 or
// -1) and stops further sends; the record stays valid until closed. Use it
// before joining a thread that receives in blocking mode, then close.
bool os_socket_shutdown(OS_SOCKET* s);

bool os_socket_bind(OS_SOCKET* s, int port);  // any local address
bool os_socket_bind_address(OS_SOCKET* s, uint32_t address, int port);
bool os_socket_listen(OS_SOCKET* s, int backlog);
// A new non-blocking TCP record for the connection, or null (also when none
// is pending). The peer's address and port go to the outputs given.
OS_SOCKET* os_socket_accept(OS_SOCKET* s, uint32_t* address, int* port);
// True when connected within 2.5 s. False for address 0 or kind 2. After
// false the caller closes the record.
bool os_socket_connect(OS_SOCKET* s, uint32_t address, int port);
// The same in two halves, for a caller that must not wait: the start answers
// 1 when connected at once, 0 while the connection is under way, -1 on
// failure; the poll waits at most limit_ms (0: only looks) and answers the
// same way. The caller keeps its own time limit.
int os_socket_connect_start(OS_SOCKET* s, uint32_t address, int port);
int os_socket_connect_poll(OS_SOCKET* s, int limit_ms);

int os_socket_receive(OS_SOCKET* s, void* buffer, int size);
// Bytes received, or 0 (nothing pending, error, dropped datagram).
int os_socket_receive_from(OS_SOCKET* s, uint32_t* address, int* port, void* buffer, int size);
// The same; *time is always set to 0 (also for null).
int os_socket_receive_from_timed(OS_SOCKET* s, uint32_t* address, int* port, void* buffer, int size, int64_t* time);
// The system's result (-1 on error, bytes taken otherwise); 0 for kind 2.
int os_socket_send(OS_SOCKET* s, const void* bytes, int length);
int os_socket_send_to(OS_SOCKET* s, uint32_t address, int port, const void* bytes, int length);
// Several blocks sent as one, in order (a frame's header, body and fill):
// the same results as os_socket_send for their bytes together. At most 16
// parts; a part may be empty.
struct OS_SOCKET_PART {
    const void* bytes;
    int length;
};
int os_socket_send_parts(OS_SOCKET* s, const OS_SOCKET_PART* parts, int count);

// True when the socket became ready (errors and hang-ups count as ready).
// 0 ms waits without limit.
bool os_socket_wait(OS_SOCKET* s, bool readable, bool writable, uint32_t milliseconds);
// Only option 1 (blocking mode) is known: true when applied. Kind 2 and other
// options: false, nothing changes.
bool os_socket_set_option(OS_SOCKET* s, int option, int value);
bool os_socket_has_flag(const OS_SOCKET* s, uint32_t mask);
int os_socket_local_port(OS_SOCKET* s);  // 0 on failure

// IPv4 in host order, 0 when unknown (dotted texts are read without a look-up).
uint32_t os_resolve_host(const char* name);
bool os_host_name(string& out);

// Host look-ups that never make their caller wait (host_lookup.cpp): the
// names are resolved on a few threads of the look-ups' own, at most one
// resolve under way for a name (every asker of it gets its answer) and at
// most OS_ASYNC_QUERY_THREADS under way at once, the names beyond waiting
// their turn in the order asked; so a look-up that hangs holds up no other
// while a thread is free.
// An answer is handed to the thread that started the look-up when that thread
// next calls os_async_query_serve. A finished look-up wakes the program's main
// loop (host_event_wake), so an idle program serves it at once. A thread that
// ends takes its look-ups with it: they never answer.
// The completion gets the query it answers, the IPv4 address (0: the name
// does not resolve) and the user value given at the start.
typedef void (*os_async_query_fn)(intptr_t query, uint32_t address, intptr_t user);
// The query: non-zero, never reused within a run; 0 for an empty name or no
// completion.
intptr_t os_async_query_start(const char* host, os_async_query_fn completion, intptr_t user);
// From then on the completion of the query is never called (a resolve under
// way is left to finish on its thread, which drops the answer when nobody
// else asked for the name; a name nobody else asked for that still waits for
// a thread is never resolved). On the thread that started it; an unknown or
// already served query changes nothing.
void os_async_query_cancel(intptr_t query);
// Cancels the look-ups of every thread. When it returns no look-up wakes the
// host any more, until one is started anew: the program calls it before it
// stops the host.
void os_async_query_cancel_all();
// Calls the completions of the finished look-ups this thread started, in the
// order they were started; how many. Cheap when none finished.
int os_async_query_serve();
// Look-ups neither served nor cancelled, of every thread.
int os_async_query_pending();
// Threads resolving names right now (wanted or not): at most
// OS_ASYNC_QUERY_THREADS.
enum : int { OS_ASYNC_QUERY_THREADS = 16 };
int os_async_query_threads();
// Tests: what resolves a name for the look-ups started from now on (null:
// os_resolve_host), so that a test holds a look-up pending, or answers it,
// without asking the network.
typedef uint32_t (*os_resolve_fn)(const char* name);
void os_async_query_set_resolver(os_resolve_fn resolve);
