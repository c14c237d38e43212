/*
 * Makes the first process that locks a per-code file the receiver of later starts' arguments,
 * which reach the program as host events. host_instance_claim takes the lock, opens the listener
 * and registers instance_poll; a poll that finds g_pending empty runs serve, which reads each
 * connection and lets advance parse it into g_pending. host_instance_handover is the client half
 * and touches none of this shared state. The globals have no locking, so claim, polling and
 * release must not run at the same time on different threads.
 */
#include "host/instance.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "host/byteorder.h"
#include "host/native.h"
#include "host/native_internal.h"

namespace {

constexpr uint32_t kMagic = 0x4B564948;  // "KVIH"
constexpr uint32_t kDone = 0x444F4E45;   // "DONE"
constexpr int kClientTimeoutMs = 3000;
constexpr uint32_t kServerTimeoutMs = 3000;
// Caps all bytes a connection sends over its life, since parsed bytes are never removed from its
// buffer: 8 + 4 + 256 * 4 + 65536 = 66572. Many long texts can reach this before they reach the
// count limit.
constexpr size_t kMaxBuffered = 8 + 4 + size_t(kHostInstanceMaxTexts) * 4 + 65536;

// Parsing state of one client, kept across polls because a message may arrive in pieces. Bytes of
// in before pos are already parsed. A count of -1 means the count has not been read yet, which
// differs from a real count of 0.
struct Conn {
    int fd = -1;
    uint32_t started = 0;
    std::vector<unsigned char> in;
    size_t pos = 0;
    bool hello = false;
    int count = -1;
    std::vector<std::string> texts;
};

struct Pending {
    HostEvent event;
    std::string data;
};

int g_lock_fd = -1;
int g_listen_fd = -1;
uint32_t g_code = 0;
std::string g_socket_path;
std::vector<Conn> g_conns;
std::deque<Pending> g_pending;
// Owns the bytes behind the data pointer of the last event handed out by instance_poll.
std::string g_polled;

// Wraps about every 49.7 days, so times may only be compared by subtraction.
uint32_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

// Uses lstat so that a symbolic link fails the directory test instead of being followed. Any
// permission bit for group or others also refuses the folder.
bool private_dir(const std::string& dir) {
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool base_dir(std::string* out) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // A relative or empty value is ignored, as is a folder owned by someone else; these fall
    // through to the /tmp folder.
    if (xdg && *xdg == '/') {
        struct stat st;
        if (lstat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
            *out = xdg;
            return true;
        }
    }
    char tmp[64];
    std::snprintf(tmp, sizeof tmp, "/tmp/korvo-%u", unsigned(getuid()));
    // The result is ignored because the folder may exist from an earlier run; private_dir then
    // judges whatever is there.
    mkdir(tmp, 0700);
    if (!private_dir(tmp))
        return false;
    *out = tmp;
    return true;
}

// Turns the code into file name characters, high byte first; bytes other than ASCII letters and
// digits become two hex digits. For example 0x41422D31 gives "AB2d1".
std::string code_text(uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned char c = uint8_t(code >> shift);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            s += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", c);
            s += hex;
        }
    }
    return s;
}

bool paths(uint32_t code, std::string* lock, std::string* sock) {
    std::string dir;
    if (!base_dir(&dir))
        return false;
    std::string stem = dir + "/korvo-" + code_text(code);
    *lock = stem + ".lock";
    *sock = stem + ".sock";
    // The strict comparison leaves room for the terminating NUL in the socket address.
    return sock->size() < sizeof(sockaddr_un{}.sun_path);
}

bool fill_addr(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path)
        return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

int remaining(uint32_t deadline) {
    // The signed difference stays right across the clock's wrap: with now 0xFFFFFF00 and 3000 ms
    // to go, the deadline wraps to 0x00000AB8 and the subtraction still gives 3000.
    int32_t left = int32_t(deadline - now_ms());
    return left > 0 ? left : 0;
}

bool write_all(int fd, const unsigned char* p, size_t n, uint32_t deadline) {
    while (n > 0) {
        // send may take only part of the data, so the loop moves on by what was accepted.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w > 0) {
            p += w;
            n -= size_t(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd pf{fd, POLLOUT, 0};
        int left = remaining(deadline);
        if (left == 0 || poll(&pf, 1, left) <= 0)
            return false;
    }
    return true;
}

bool read_exact(int fd, unsigned char* p, size_t n, uint32_t deadline) {
    while (n > 0) {
        ssize_t r = recv(fd, p, n, 0);
        if (r > 0) {
            p += r;
            n -= size_t(r);
            continue;
        }
        // The peer closed before n bytes came, so a partial read counts as failure.
        if (r == 0)
            return false;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd pf{fd, POLLIN, 0};
        int left = remaining(deadline);
        if (left == 0 || poll(&pf, 1, left) <= 0)
            return false;
    }
    return true;
}

// Only marks the connection with fd -1; serve removes the entry after its loop, so the vector is
// not changed while it is being walked.
void drop(Conn& c) {
    if (c.fd >= 0)
        close(c.fd);
    c.fd = -1;
}

bool same_user(int fd) {
    ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == getuid();
}

// Consumes what the connection has buffered; false when it is finished
// (handled or refused) and may be closed.
bool advance(Conn& c) {
    // Each stage returns true when it lacks bytes and leaves pos at the start of the unread item,
    // so the next call resumes there.
    auto avail = [&] { return c.in.size() - c.pos; };
    const unsigned char* base = c.in.data();
    if (!c.hello) {
        if (avail() < 8)
            return true;
        uint32_t magic = load_be32(base + c.pos), code = load_be32(base + c.pos + 4);
        c.pos += 8;
        if (magic != kMagic)
            return false;
        // The reply goes out before the codes are compared, so a client with a different code
        // still learns which one is held here.
        unsigned char reply[8];
        store_be32(reply, kMagic);
        store_be32(reply + 4, g_code);
        if (send(c.fd, reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT) != ssize_t(sizeof reply))
            return false;
        if (code != g_code)
            return false;  // another program: it only wanted the probe
        c.hello = true;
    }
    if (c.count < 0) {
        if (avail() < 4)
            return true;
        uint32_t count = load_be32(base + c.pos);
        c.pos += 4;
        if (count > uint32_t(kHostInstanceMaxTexts))
            return false;
        c.count = int(count);
    }
    while (int(c.texts.size()) < c.count) {
        if (avail() < 4)
            return true;
        uint32_t len = load_be32(base + c.pos);
        if (len > uint32_t(kHostInstanceMaxText))
            return false;
        // The length is not consumed until its bytes are here too; otherwise the next call would
        // read text as a length.
        if (avail() < 4 + size_t(len))
            return true;
        c.texts.emplace_back(reinterpret_cast<const char*>(base + c.pos + 4), len);
        c.pos += 4 + len;
    }
    // Complete: bring the window forward, then hand over the texts in order.
    Pending act;
    act.event.type = HOST_EVENT_ACTIVATE_REQUEST;
    g_pending.push_back(act);
    for (std::string& t : c.texts) {
        Pending p;
        p.event.type = HOST_EVENT_COPYDATA;
        p.event.value = 512;
        p.data = std::move(t);
        // The NUL is counted in the event's size, so "abc" is delivered as 4 bytes and an empty
        // text as 1.
        p.data.push_back('\0');
        g_pending.push_back(std::move(p));
    }
    unsigned char done[4];
    store_be32(done, kDone);
    send(c.fd, done, sizeof done, MSG_NOSIGNAL | MSG_DONTWAIT);
    return false;
}

void serve() {
    if (g_listen_fd < 0)
        return;
    // Empties the accept queue first, so new connections are also read in this same pass.
    for (;;) {
        int fd = accept4(g_listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            break;
        if (!same_user(fd)) {
            std::fprintf(stderr, "instance: refused a hand-over from another user\n");
            close(fd);
            continue;
        }
        Conn c;
        c.fd = fd;
        c.started = now_ms();
        g_conns.push_back(std::move(c));
    }
    for (Conn& c : g_conns) {
        unsigned char buf[4096];
        bool open = true;
        for (;;) {
            ssize_t r = recv(c.fd, buf, sizeof buf, 0);
            if (r > 0) {
                if (c.in.size() + size_t(r) > kMaxBuffered) {
                    open = false;
                    break;
                }
                c.in.insert(c.in.end(), buf, buf + r);
                continue;
            }
            if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                open = false;
            break;
        }
        // Runs even when the peer has closed, because a complete message may already be buffered.
        // The age test then drops connections that have not finished within kServerTimeoutMs.
        bool going = advance(c);
        if (!going || !open || uint32_t(now_ms() - c.started) > kServerTimeoutMs)
            drop(c);
    }
    std::vector<Conn> kept;
    for (Conn& c : g_conns)
        if (c.fd >= 0)
            kept.push_back(std::move(c));
    g_conns.swap(kept);
}

bool instance_poll(HostEvent* out) {
    // Sockets are read only once the queue is empty, so the events of earlier hand-overs are
    // delivered before new ones are parsed.
    if (g_pending.empty())
        serve();
    if (g_pending.empty())
        return false;
    Pending p = std::move(g_pending.front());
    g_pending.pop_front();
    // The previous event's data dies here: a caller must use or copy it before polling for the
    // next event.
    g_polled = std::move(p.data);
    *out = p.event;
    out->data = g_polled.empty() ? nullptr : g_polled.data();
    out->size = g_polled.size();
    return true;
}

}  // namespace

// Appends to the list without clearing it. Connections come and go with each serve, so the list
// must be collected afresh before each wait.
void host_instance_watch_fds(std::vector<int>* out) {
    if (!out || g_listen_fd < 0)
        return;
    out->push_back(g_listen_fd);
    for (const Conn& c : g_conns)
        if (c.fd >= 0)
            out->push_back(c.fd);
}

int host_instance_claim(uint32_t code) {
    // A process holds one code at a time: asking again for the same code gives 1, and for another
    // gives 0 until host_instance_release.
    if (g_lock_fd >= 0)
        return g_code == code ? 1 : 0;
    std::string lock, sock;
    if (!paths(code, &lock, &sock)) {
        g_code = code;  // no place to meet others: go on alone
        return 1;
    }
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        g_code = code;
        return 1;
    }
    // The kernel drops this lock when the process ends, even in a crash, so the lock file may stay
    // on disk. O_CLOEXEC keeps programs started from here from inheriting the descriptor and
    // holding the lock on.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close, which may overwrite errno. Only a lock held elsewhere means "not
        // first"; other failures let the program run alone.
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        if (held)
            return 0;
        g_code = code;
        return 1;
    }
    g_lock_fd = fd;
    g_code = code;
    // The lock is ours, so a socket file left behind by a crashed run is stale.
    unlink(sock.c_str());
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    // Permissions are set before listen, because nobody can connect until then. If a step fails,
    // the claim still returns 1 and keeps the lock, but no hand-over can reach this process.
    if (s >= 0 && fill_addr(sock, &addr) && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        chmod(sock.c_str(), 0600) == 0 && listen(s, 8) == 0) {
        g_listen_fd = s;
        g_socket_path = sock;
        host_event_set_extra_source(instance_poll);
    } else if (s >= 0) {
        close(s);
    }
    return 1;
}

bool host_instance_handover(uint32_t code, int count, const char* const* texts) {
    std::string lock, sock;
    if (!paths(code, &lock, &sock))
        return false;
    // Bad arguments become an empty hand-over, which still asks the running instance to come
    // forward.
    if (count < 0 || (count > 0 && !texts))
        count = 0;
    if (count > kHostInstanceMaxTexts)
        count = kHostInstanceMaxTexts;
    const uint32_t deadline = now_ms() + kClientTimeoutMs;
    sockaddr_un addr;
    if (!fill_addr(sock, &addr))
        return false;
    int s = -1;
    // The first instance may hold its lock a moment before it listens.
    for (;;) {
        // A fresh socket for each try, since the state of a socket after a failed connect is not
        // specified. With 20 ms pauses the 3000 ms limit allows roughly 150 tries.
        s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return false;
        if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            break;
        close(s);
        s = -1;
        if (remaining(deadline) == 0)
            return false;
        timespec ts{0, 20 * 1000000L};
        nanosleep(&ts, nullptr);
    }
    std::vector<unsigned char> msg(8);
    store_be32(msg.data(), kMagic);
    store_be32(msg.data() + 4, code);
    unsigned char reply[8];
    // The texts are sent only after the listener has answered with the same code.
    bool ok = write_all(s, msg.data(), msg.size(), deadline) && read_exact(s, reply, 8, deadline) &&
              load_be32(reply) == kMagic && load_be32(reply + 4) == code;
    if (ok) {
        msg.assign(4, 0);
        std::vector<std::string> items;
        for (int i = 0; i < count; ++i) {
            const char* t = texts[i] ? texts[i] : "";
            // Looks at one byte more than allowed, so a result of 16384 means too long without
            // scanning the rest. Such a text is skipped and the others still go.
            size_t len = strnlen(t, size_t(kHostInstanceMaxText) + 1);
            if (len > size_t(kHostInstanceMaxText)) {
                std::fprintf(stderr, "instance: an argument longer than %d bytes is not handed over\n",
                             kHostInstanceMaxText);
                continue;
            }
            items.emplace_back(t, len);
        }
        // Counts the kept items, not the count argument, or the listener would wait for skipped
        // texts. One text "ab" makes a 10-byte body: count 1, length 2, then the two bytes.
        store_be32(msg.data(), uint32_t(items.size()));
        for (const std::string& t : items) {
            size_t at = msg.size();
            msg.resize(at + 4 + t.size());
            store_be32(msg.data() + at, uint32_t(t.size()));
            std::memcpy(msg.data() + at + 4, t.data(), t.size());
        }
        unsigned char done[4];
        ok = write_all(s, msg.data(), msg.size(), deadline) && read_exact(s, done, 4, deadline) &&
             load_be32(done) == kDone;
    }
    close(s);
    return ok;
}

// Events still queued are discarded. The calls may be repeated, as each descriptor is reset once
// closed.
void host_instance_release() {
    for (Conn& c : g_conns)
        drop(c);
    g_conns.clear();
    g_pending.clear();
    if (g_listen_fd >= 0) {
        host_event_set_extra_source(nullptr);
        close(g_listen_fd);
        g_listen_fd = -1;
        // Must come before the lock is given up: a new first instance could otherwise bind its
        // socket at this path and have it removed here.
        unlink(g_socket_path.c_str());
    }
    if (g_lock_fd >= 0) {
        close(g_lock_fd);
        g_lock_fd = -1;
    }
    g_code = 0;
}

uint32_t host_instance_code() { return g_code; }

bool host_instance_dir(char* out, int capacity) {
    std::string dir;
    // The strict size test reserves a byte for the NUL; on failure out is left untouched.
    if (!base_dir(&dir) || !out || capacity <= 0 || dir.size() >= size_t(capacity))
        return false;
    std::memcpy(out, dir.c_str(), dir.size() + 1);
    return true;
}
