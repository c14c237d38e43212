/*
 * Wraps IPv4 UDP and TCP descriptors in tagged heap handles and turns system-call results into
 * small return codes. A handle comes from create or accept, is then bound or connected, carries
 * sends and receives, and ends in os_socket_close, which frees it. Calls taking a handle check its
 * tag first, so a null one yields a plain failure value. Descriptors start non-blocking; the
 * blocking flag in the handle mirrors the descriptor's mode and decides whether receives retry
 * after a signal. Addresses and ports cross this interface in host byte order. Waiting goes
 * through one poll helper that keeps its deadline across signals.
 */
#include "foundation/net/socket.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "foundation/os/sysinfo.h"
#include "foundation/os/threads.h"

namespace {

constexpr uint32_t kSocketTag = make_tag("_SCK");
constexpr int kConnectTimeoutMs = 2500;

// Gives the handle back only while its memory carries the socket tag, else null. It drops const so
// that read-only queries can share the check.
OS_SOCKET* live(const OS_SOCKET* s) { return s && mem_is_tagged(s, kSocketTag) ? const_cast<OS_SOCKET*>(s) : nullptr; }

// Reads the current flags first so that the other status flags survive, and skips the second call
// when the mode is already right.
bool set_nonblocking(int fd, bool on) {
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0)
        return false;
    const int want = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
    return want == fl || fcntl(fd, F_SETFL, want) == 0;
}

bool set_int_option(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// Every write of a TCP socket leaves at once (see socket.h).
void send_at_once(int fd) {
    if (!set_int_option(fd, IPPROTO_TCP, TCP_NODELAY, 1))
        set_last_error("Unable to set no-delay on socket");
}

sockaddr_in make_address(uint32_t address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(address);
    return a;
}

// Port 0 passes: in a bind it lets the system pick a free port, which os_socket_local_port then
// reports. The range check keeps the cast to 16 bits in make_address from wrapping, as 65616 would
// to 80.
bool valid_port(int port) { return port >= 0 && port <= 65535; }

// poll() on one descriptor, resumed after signals with the time that is left;
// limit_ms < 0 waits without limit. The revents, 0 on time-out or error.
short poll_one(int fd, short events, int limit_ms) {
    pollfd p{fd, events, 0};
    const int64_t deadline = limit_ms < 0 ? 0 : clock_monotonic_us() + int64_t{limit_ms} * 1000;
    for (;;) {
        int wait = -1;
        if (limit_ms >= 0) {
            const int64_t left = deadline - clock_monotonic_us();
            // Rounds up to whole milliseconds: 400 us left gives a wait of 1, where plain division
            // would give 0 and report the time-out early. Once the deadline has passed, a wait of
            // 0 still looks at the descriptor one last time.
            wait = left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
        }
        const int r = poll(&p, 1, wait);
        if (r > 0)
            return p.revents;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return 0;
    }
}

// Scratch space for receives without a buffer (the data is discarded).
thread_local char t_scratch[65536];

}  // namespace

// OS_SOCKET_NONE yields a handle without a descriptor; an unknown kind opens nothing and returns
// null. A socket option that cannot be set is only recorded as the last error, and the socket is
// still handed out.
OS_SOCKET* os_socket_create(int32_t kind, int32_t, int32_t) {
    auto* s = static_cast<OS_SOCKET*>(mem_alloc_tagged(sizeof(OS_SOCKET), kSocketTag));
    if (!s)
        return nullptr;
    s->kind = kind;
    // -1 marks a handle without a descriptor; the other calls test for a negative value before
    // they touch the system.
    s->socket = -1;
    s->flags = 0;
    if (kind == OS_SOCKET_NONE)
        return s;

    int fd = -1;
    if (kind == OS_SOCKET_UDP) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd >= 0) {
            if (!set_int_option(fd, SOL_SOCKET, SO_BROADCAST, 1))
                set_last_error("Unable to use Broadcast socket");
            if (!set_int_option(fd, SOL_SOCKET, SO_REUSEADDR, 1))
                set_last_error("Unable to configure socket");
        }
    } else if (kind == OS_SOCKET_TCP) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    }
    if (fd < 0) {
        mem_free_tagged(s, kSocketTag);
        return nullptr;
    }
    if (kind == OS_SOCKET_TCP) {
        if (!set_int_option(fd, SOL_SOCKET, SO_REUSEADDR, 1))
            set_last_error("Unable to set reaadr on socket");
        linger lg{1, 10};
        if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0)
            set_last_error("Unable to set linger on socket");
        // 10 ms. It matters only after os_socket_set_option has made the socket blocking, since a
        // non-blocking send returns at once anyway.
        timeval tv{0, 10000};
        if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
            set_last_error("Unable to set timeout on socket");
        send_at_once(fd);
    }
    s->socket = fd;
    set_nonblocking(fd, true);
    return s;
}

int os_socket_close(OS_SOCKET* s) {
    s = live(s);
    if (!s)
        return 0;
    if (s->socket >= 0) {
        // A lingering close would block the caller (the GUI thread) for up to
        // 10 s; without linger the system still sends what is queued.
        if (s->kind == OS_SOCKET_TCP) {
            linger off{0, 0};
            setsockopt(s->socket, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        }
        close(s->socket);
    }
    mem_free_tagged(s, kSocketTag);
    return 0;
}

// The descriptor stays open and the handle allocated, so threads blocked on them can come out
// first; os_socket_close is still needed to release both.
bool os_socket_shutdown(OS_SOCKET* s) {
    s = live(s);
    if (!s || s->socket < 0)
        return false;
    // On an unconnected UDP socket this reports ENOTCONN but still wakes the
    // blocked receivers, which is all it is for.
    shutdown(s->socket, SHUT_RDWR);
    return true;
}

bool os_socket_bind(OS_SOCKET* s, int port) { return os_socket_bind_address(s, INADDR_ANY, port); }

bool os_socket_bind_address(OS_SOCKET* s, uint32_t address, int port) {
    s = live(s);
    if (!s || s->socket < 0 || !valid_port(port))
        return false;
    const sockaddr_in a = make_address(address, port);
    return bind(s->socket, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool os_socket_listen(OS_SOCKET* s, int backlog) {
    s = live(s);
    return s && s->socket >= 0 && listen(s->socket, backlog) == 0;
}

// The new handle belongs to the caller, who must close it. Null means no connection is waiting as
// well as a real failure; address and port are written only on success.
OS_SOCKET* os_socket_accept(OS_SOCKET* s, uint32_t* address, int* port) {
    s = live(s);
    if (!s || s->socket < 0)
        return nullptr;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd;
    do {
        // On Linux an accepted descriptor does not inherit the listener's non-blocking mode, so it
        // is requested here, in keeping with the zero flags stored below.
        fd = accept4(s->socket, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    auto* c = static_cast<OS_SOCKET*>(mem_alloc_tagged(sizeof(OS_SOCKET), kSocketTag));
    if (!c) {
        // Without a handle nobody could close the accepted descriptor later, so it would leak.
        close(fd);
        return nullptr;
    }
    send_at_once(fd);
    c->kind = OS_SOCKET_TCP;
    c->socket = fd;
    c->flags = 0;
    if (address)
        *address = ntohl(peer.sin_addr.s_addr);
    if (port)
        *port = ntohs(peer.sin_port);
    return c;
}

// Returns 1 when connected at once, 0 while under way, -1 on failure. Address 0 is refused because
// os_resolve_host returns it for a name that does not resolve. For UDP, connect merely fixes the
// peer and needs no handshake.
int os_socket_connect_start(OS_SOCKET* s, uint32_t address, int port) {
    s = live(s);
    if (!s || address == 0 || s->kind == OS_SOCKET_NONE || s->socket < 0 || !valid_port(port))
        return -1;
    const sockaddr_in a = make_address(address, port);
    if (connect(s->socket, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return 1;
    // An immediate refusal clears the pending error, so it must be taken
    // from the call itself rather than from SO_ERROR afterwards.
    return errno == EINPROGRESS || errno == EINTR || errno == EAGAIN || errno == EALREADY ? 0 : -1;
}

// Returns 1 when connected, 0 while still under way, -1 on failure. A negative limit counts as 0,
// so this call never waits without end.
int os_socket_connect_poll(OS_SOCKET* s, int limit_ms) {
    s = live(s);
    if (!s || s->kind == OS_SOCKET_NONE || s->socket < 0)
        return -1;
    const short ev = poll_one(s->socket, POLLIN | POLLOUT, limit_ms < 0 ? 0 : limit_ms);
    // poll reports POLLERR and POLLHUP unasked. A refused connection may show up through them, and
    // must go on to the error check instead of counting as still under way.
    if (!(ev & (POLLIN | POLLOUT | POLLERR | POLLHUP)))
        return 0;
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it, so a later poll of the same failed attempt would find 0
    // here; the getpeername check below still reports that socket as not connected.
    if (getsockopt(s->socket, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err > 0)
        return -1;
    sockaddr_in peer{};
    socklen_t plen = sizeof peer;
    return getpeername(s->socket, reinterpret_cast<sockaddr*>(&peer), &plen) == 0 ? 1 : -1;
}

bool os_socket_connect(OS_SOCKET* s, uint32_t address, int port) {
    const int started = os_socket_connect_start(s, address, port);
    if (started < 0)
        return false;
    // A connection made at once is only confirmed, with no wait; otherwise the caller is held for
    // up to 2.5 s. On failure the handle stays open and remains the caller's to close.
    return os_socket_connect_poll(s, started == 1 ? 0 : kConnectTimeoutMs) == 1;
}

// Returns the byte count, 0 when there is nothing to hand over now, and -1 when a stream has ended
// or the receive failed.
int os_socket_receive(OS_SOCKET* s, void* buffer, int size) {
    s = live(s);
    if (!s || s->kind == OS_SOCKET_NONE || s->socket < 0 || size <= 0)
        return 0;
    char* dst = buffer ? static_cast<char*>(buffer) : t_scratch;
    // Without a buffer one call discards at most 65536 bytes: a size of 100000 is cut to that, and
    // the rest of a stream stays queued for the next call.
    const int cap =
        buffer ? size : (size < static_cast<int>(sizeof t_scratch) ? size : static_cast<int>(sizeof t_scratch));
    const bool datagram = s->kind == OS_SOCKET_UDP;
    ssize_t r;
    do {
        // For a datagram MSG_TRUNC makes recv return the full length even when it was cut: 600
        // bytes into a buffer of 512 give 600, which the check below catches. On a TCP socket
        // Linux would throw the data away with this flag, so streams pass 0.
        r = recv(s->socket, dst, static_cast<size_t>(cap), datagram ? MSG_TRUNC : 0);
    } while (r < 0 && errno == EINTR && (s->flags & OS_SOCKET_FLAG_BLOCKING));
    if (datagram) {
        if (r > cap) {
            debug_print_limited("socket: a datagram of %zd bytes does not fit into %d; dropped\n", r, cap);
            return 0;
        }
        if (r == 0)
            return 0;  // an empty datagram, not a close
    }
    if (r > 0)
        return static_cast<int>(r);
    if (r == 0)
        return -1;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

// Unlike os_socket_receive it returns 0 for errors and for a closed stream too, so a caller cannot
// tell these from no data. The sender's address and port are written only when data is returned.
int os_socket_receive_from(OS_SOCKET* s, uint32_t* address, int* port, void* buffer, int size) {
    s = live(s);
    if (!s || s->socket < 0 || size <= 0)
        return 0;
    char* dst = buffer ? static_cast<char*>(buffer) : t_scratch;
    const int cap =
        buffer ? size : (size < static_cast<int>(sizeof t_scratch) ? size : static_cast<int>(sizeof t_scratch));
    const bool datagram = s->kind == OS_SOCKET_UDP;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    ssize_t r;
    do {
        r = recvfrom(s->socket, dst, static_cast<size_t>(cap), datagram ? MSG_TRUNC : 0,
                     reinterpret_cast<sockaddr*>(&peer), &len);
    } while (r < 0 && errno == EINTR && (s->flags & OS_SOCKET_FLAG_BLOCKING));
    if (r <= 0)
        return 0;
    if (r > cap) {
        debug_print_limited("socket: a datagram of %zd bytes does not fit into %d; dropped\n", r, cap);
        return 0;
    }
    if (address)
        *address = ntohl(peer.sin_addr.s_addr);
    if (port)
        *port = ntohs(peer.sin_port);
    return static_cast<int>(r);
}

int os_socket_receive_from_timed(OS_SOCKET* s, uint32_t* address, int* port, void* buffer, int size, int64_t* time) {
    if (time)
        *time = 0;
    return os_socket_receive_from(s, address, port, buffer, size);
}

int os_socket_send(OS_SOCKET* s, const void* bytes, int length) {
    s = live(s);
    if (!s || s->kind == OS_SOCKET_NONE || s->socket < 0)
        return 0;
    if (length < 0 || (!bytes && length > 0))
        return -1;
    // MSG_NOSIGNAL turns a write to a closed connection into an error result instead of a SIGPIPE,
    // which by default ends the process. The count may be short of length on a stream, and a full
    // send queue gives -1 on a non-blocking socket.
    return static_cast<int>(send(s->socket, bytes, static_cast<size_t>(length), MSG_NOSIGNAL));
}

// Hands the parts to the system in one call, so on UDP they form a single datagram, and on TCP
// with no-delay they are not pushed out as separate small writes.
int os_socket_send_parts(OS_SOCKET* s, const OS_SOCKET_PART* parts, int count) {
    s = live(s);
    if (!s || s->kind == OS_SOCKET_NONE || s->socket < 0)
        return 0;
    constexpr int kMaxParts = 16;
    if (count < 0 || count > kMaxParts || (!parts && count > 0))
        return -1;
    iovec vectors[kMaxParts];
    // 64 bits wide because two parts of 0x7FFFFFFF bytes would already overflow an int; the limit
    // below keeps the returned count within int.
    int64_t total = 0;
    for (int i = 0; i < count; i++) {
        if (parts[i].length < 0 || (!parts[i].bytes && parts[i].length > 0))
            return -1;
        vectors[i].iov_base = const_cast<void*>(parts[i].bytes);
        vectors[i].iov_len = size_t(parts[i].length);
        total += parts[i].length;
    }
    if (total > 0x7FFFFFFF)
        return -1;
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = size_t(count);
    return static_cast<int>(sendmsg(s->socket, &message, MSG_NOSIGNAL));
}

int os_socket_send_to(OS_SOCKET* s, uint32_t address, int port, const void* bytes, int length) {
    s = live(s);
    if (!s || s->socket < 0)
        return 0;
    if (length < 0 || (!bytes && length > 0) || !valid_port(port))
        return -1;
    const sockaddr_in a = make_address(address, port);
    return static_cast<int>(sendto(s->socket, bytes, static_cast<size_t>(length), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

bool os_socket_wait(OS_SOCKET* s, bool readable, bool writable, uint32_t milliseconds) {
    s = live(s);
    if (!s || s->socket < 0 || (!readable && !writable))
        return false;
    const short events = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
    // 0 means wait without limit, not a quick look; larger values are capped at the greatest int,
    // since a negative one would also wait for ever.
    const int limit =
        milliseconds == 0 ? -1 : (milliseconds > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(milliseconds));
    // Errors and hang-ups count as ready as well, so true only means that the next call on the
    // socket has something to report.
    return poll_one(s->socket, events, limit) != 0;
}

bool os_socket_set_option(OS_SOCKET* s, int option, int value) {
    s = live(s);
    if (!s || option != OS_SOCKET_OPTION_BLOCKING || s->socket < 0)
        return false;
    // The descriptor changes first and the flag only after success, so the flag never claims a
    // mode that could not be set.
    if (!set_nonblocking(s->socket, value == 0))
        return false;
    if (value != 0)
        s->flags |= OS_SOCKET_FLAG_BLOCKING;
    else
        s->flags &= ~OS_SOCKET_FLAG_BLOCKING;
    return true;
}

bool os_socket_has_flag(const OS_SOCKET* s, uint32_t mask) {
    OS_SOCKET* l = live(s);
    return l && (l->flags & mask) != 0;
}

int os_socket_local_port(OS_SOCKET* s) {
    s = live(s);
    if (!s || s->socket < 0)
        return 0;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(s->socket, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

uint32_t os_resolve_host(const char* name) {
    if (!name || !*name)
        return 0;
    in_addr a{};
    if (inet_pton(AF_INET, name, &a) == 1)
        return ntohl(a.s_addr);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res)
        return 0;
    uint32_t out = 0;
    // Takes the first IPv4 entry in the resolver's order; the value is copied out before the list
    // is freed.
    for (addrinfo* r = res; r; r = r->ai_next) {
        if (r->ai_family == AF_INET && r->ai_addr) {
            out = ntohl(reinterpret_cast<const sockaddr_in*>(r->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    freeaddrinfo(res);
    return out;
}

bool os_host_name(string& out) { return net_host_name(out); }
