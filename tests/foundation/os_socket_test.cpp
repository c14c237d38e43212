// Sockets on loopback only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "foundation/error.h"
#include "foundation/net/socket.h"
#include "support/tcp_segments.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

// Collects sockets and closes them in the order they were added when the test leaves, also when an
// ASSERT returns early. The call operator hands its argument back, so it can wrap a create or
// accept call. A socket that a test closes itself is taken out of `all` or never put in.
struct Closer {
    std::vector<OS_SOCKET*> all;
    OS_SOCKET* operator()(OS_SOCKET* s) {
        all.push_back(s);
        return s;
    }
    ~Closer() {
        for (OS_SOCKET* s : all)
            os_socket_close(s);
    }
};

// A listening TCP socket on an ephemeral loopback port.
OS_SOCKET* listener(Closer& keep, int* port) {
    OS_SOCKET* l = keep(os_socket_create(OS_SOCKET_TCP, 16384, 16384));
    // Port 0 lets the system choose a free port, which is read back below for the clients to
    // connect to.
    EXPECT_TRUE(os_socket_bind_address(l, kLoopback, 0));
    EXPECT_TRUE(os_socket_listen(l, 4));
    *port = os_socket_local_port(l);
    EXPECT_GT(*port, 0);
    return l;
}

// Accepts once the connection is queued (the listener is non-blocking).
OS_SOCKET* accept_one(OS_SOCKET* l, uint32_t* addr = nullptr, int* port = nullptr) {
    // A queued connection makes a listener readable, so this waits up to 2000 ms for one. Without
    // it the accept could run too early and return null.
    EXPECT_TRUE(os_socket_wait(l, true, false, 2000));
    // The accepted socket belongs to the caller, who passes it to a Closer. `addr` and `port` may
    // stay null when the peer does not matter.
    return os_socket_accept(l, addr, port);
}

// Receives until `want` bytes arrived or the peer is quiet for a while.
std::string receive_n(OS_SOCKET* s, size_t want) {
    std::string got;
    char buf[4096];
    // TCP may deliver one write in several pieces, hence the loop. The 2000 ms limit applies to
    // each wait, not to the whole call. `want` is no upper bound: each receive offers the full
    // buffer, so surplus bytes that have already arrived are returned too and make the caller's
    // comparison fail.
    while (got.size() < want && os_socket_wait(s, true, false, 2000)) {
        int r = os_socket_receive(s, buf, sizeof buf);
        if (r <= 0)
            break;
        got.append(buf, static_cast<size_t>(r));
    }
    // After a timeout or a closed peer this is shorter than `want`, which the caller sees as a
    // mismatch.
    return got;
}

TEST(OsSocket, TcpPairIdleDataAndClose) {
    Closer keep;
    int port = 0;
    OS_SOCKET* l = listener(keep, &port);
    EXPECT_EQ(os_socket_accept(l, nullptr, nullptr), nullptr);  // nothing pending

    OS_SOCKET* c = keep(os_socket_create(OS_SOCKET_TCP, 65536, 65536));
    ASSERT_TRUE(os_socket_connect(c, kLoopback, port));
    uint32_t peer_addr = 0;
    int peer_port = 0;
    OS_SOCKET* a = keep(accept_one(l, &peer_addr, &peer_port));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(peer_addr, kLoopback);
    // The port the listener's side sees is the one the system gave the client when it connected.
    EXPECT_EQ(peer_port, os_socket_local_port(c));
    EXPECT_FALSE(os_socket_has_flag(a, OS_SOCKET_FLAG_BLOCKING));

    char buf[64];
    // An open connection with nothing to read gives 0, while a closed peer gives -1 further down.
    // Callers rely on that difference to keep an idle connection.
    EXPECT_EQ(os_socket_receive(a, buf, sizeof buf), 0);  // idle
    EXPECT_FALSE(os_socket_wait(a, true, false, 20));
    EXPECT_EQ(os_socket_send(c, "hello", 5), 5);
    EXPECT_EQ(receive_n(a, 5), "hello");
    EXPECT_EQ(os_socket_send(a, "back", 4), 4);
    ASSERT_TRUE(os_socket_wait(c, true, false, 2000));
    // Of the four bytes "back" this consumes "ba", so the next receive starts at "ck".
    EXPECT_EQ(os_socket_receive(c, nullptr, 2), 2);  // no buffer: received and dropped
    EXPECT_EQ(receive_n(c, 2), "ck");

    os_socket_close(c);
    // Already closed by hand, so the destructor must not close it again.
    keep.all.erase(std::find(keep.all.begin(), keep.all.end(), c));
    // The end of the stream also makes a socket readable, so the wait succeeds although no data
    // comes.
    ASSERT_TRUE(os_socket_wait(a, true, false, 2000));
    EXPECT_EQ(os_socket_receive(a, buf, sizeof buf), -1);  // the peer closed
    // Writing to a closed connection fails instead of raising SIGPIPE.
    int last = 0;
    // The first writes may still succeed, because they only reach the local buffer before the
    // peer's reset comes back. Hence up to 50 tries until one fails.
    for (int i = 0; i < 50 && last >= 0; ++i)
        last = os_socket_send(a, "x", 1);
    EXPECT_LT(last, 0);
}

TEST(OsSocket, CloseDoesNotWaitForUnsentData) {
    Closer keep;
    int port = 0;
    OS_SOCKET* l = listener(keep, &port);
    // Not given to the Closer, since the close is the step being timed.
    OS_SOCKET* c = os_socket_create(OS_SOCKET_TCP, 0, 0);
    ASSERT_TRUE(os_socket_connect(c, kLoopback, port));
    OS_SOCKET* a = keep(accept_one(l));
    ASSERT_NE(a, nullptr);
    // Fill every buffer on the way: the peer never reads.
    const std::string block(65536, 'b');
    int sent = 1;
    // A partial write is positive and keeps the loop going; it stops once nothing more fits. The
    // cap is 1000 blocks of 65536 bytes, about 65 MB.
    for (int i = 0; i < 1000 && sent > 0; ++i)
        sent = os_socket_send(c, block.data(), static_cast<int>(block.size()));
    // Without a refused write there might be no unsent data left, and the timing below would prove
    // nothing.
    ASSERT_LT(sent, 0);
    const auto start = std::chrono::steady_clock::now();
    os_socket_close(c);
    // A lingering close would hold the caller for the 10 s linger time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(OsSocket, ConnectFailures) {
    Closer keep;
    // A port that was just free: nothing listens there.
    OS_SOCKET* probe = keep(os_socket_create(OS_SOCKET_TCP, 0, 0));
    ASSERT_TRUE(os_socket_bind_address(probe, kLoopback, 0));
    const int closed_port = os_socket_local_port(probe);
    os_socket_close(probe);
    // The probe is the only entry and is already closed.
    keep.all.clear();

    struct Case {
        const char* what;
        int32_t kind;
        uint32_t address;
        // Wide enough to carry 70000 unchanged. Cut to 16 bits it would become 4464, a valid port,
        // and the case would no longer test the range.
        int port;
    };
    const Case cases[] = {
        {"closed port", OS_SOCKET_TCP, kLoopback, closed_port},
        {"address 0", OS_SOCKET_TCP, 0, closed_port},
        {"record without a socket", OS_SOCKET_NONE, kLoopback, closed_port},
        {"port out of range", OS_SOCKET_TCP, kLoopback, 70000},
    };
    for (const Case& c : cases) {
        OS_SOCKET* s = keep(os_socket_create(c.kind, 0, 0));
        // OS_SOCKET_NONE also yields a record, so in that case it is the connect that has to
        // refuse.
        ASSERT_NE(s, nullptr);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(os_socket_connect(s, c.address, c.port)) << c.what;
        // A refusal on loopback is known at once, not after the 2.5 s limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000)) << c.what;
    }
    EXPECT_FALSE(os_socket_connect(nullptr, kLoopback, closed_port));
}

TEST(OsSocket, UdpRoundTripAndOversizedDatagrams) {
    Closer keep;
    OS_SOCKET* rx = keep(os_socket_create(OS_SOCKET_UDP, 65536, 65536));
    OS_SOCKET* tx = keep(os_socket_create(OS_SOCKET_UDP, 65536, 65536));
    ASSERT_TRUE(os_socket_bind_address(rx, kLoopback, 0));
    // The sender is bound as well, so that its port is known and can be compared with the reported
    // source.
    ASSERT_TRUE(os_socket_bind_address(tx, kLoopback, 0));
    const int rx_port = os_socket_local_port(rx);

    // Its 16 bytes set the limit that the payload sizes 16 and 17 below probe from both sides.
    char buf[16];
    uint32_t from = 0;
    int from_port = 0;
    EXPECT_EQ(os_socket_receive_from(rx, &from, &from_port, buf, sizeof buf), 0);  // nothing pending

    struct Case {
        std::string payload;
        int expected;  // 0: dropped
    };
    const Case cases[] = {
        {"/korvo", 6},
        {std::string(16, 'f'), 16},  // exactly fits
        {std::string(17, 'o'), 0},   // one byte too many: dropped whole
        {std::string(1400, 'x'), 0},
        {"after", 5},  // the next datagram is intact
    };
    for (const Case& c : cases) {
        ASSERT_EQ(os_socket_send_to(tx, kLoopback, rx_port, c.payload.data(), static_cast<int>(c.payload.size())),
                  static_cast<int>(c.payload.size()));
        // A datagram too large for the buffer still makes the socket readable; it is the receive
        // that discards it.
        ASSERT_TRUE(os_socket_wait(rx, true, false, 2000));
        // Starts at 99 so that the 0 expected below must have been written by the call.
        int64_t t = 99;
        // Cleared so that bytes left from the previous datagram cannot pass for this one.
        std::memset(buf, 0, sizeof buf);
        const int r = os_socket_receive_from_timed(rx, &from, &from_port, buf, sizeof buf, &t);
        EXPECT_EQ(r, c.expected) << c.payload.size();
        EXPECT_EQ(t, 0);
        if (r > 0) {
            EXPECT_EQ(std::string(buf, static_cast<size_t>(r)), c.payload);
            EXPECT_EQ(from, kLoopback);
            EXPECT_EQ(from_port, os_socket_local_port(tx));
        }
    }

    // The same through the connection-style receive: an oversized or empty
    // datagram is not mistaken for a closed peer.
    for (const std::string& p : {std::string(40, 'z'), std::string()}) {
        os_socket_send_to(tx, kLoopback, rx_port, p.data(), static_cast<int>(p.size()));
        ASSERT_TRUE(os_socket_wait(rx, true, false, 2000));
        // On a TCP socket -1 reports a closed peer; here both datagrams must give 0, so a caller
        // does not drop the socket.
        EXPECT_EQ(os_socket_receive(rx, buf, sizeof buf), 0);
    }
}

TEST(OsSocket, RecordWithoutSocketAndOptions) {
    Closer keep;
    OS_SOCKET* none = keep(os_socket_create(OS_SOCKET_NONE, 0, 0));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->kind, OS_SOCKET_NONE);
    EXPECT_EQ(none->socket, -1);
    char buf[8];
    // Without a socket, receive and send report 0, the same as an idle connection, and not an
    // error.
    EXPECT_EQ(os_socket_receive(none, buf, sizeof buf), 0);
    EXPECT_EQ(os_socket_send(none, "x", 1), 0);
    EXPECT_FALSE(os_socket_set_option(none, OS_SOCKET_OPTION_BLOCKING, 1));  // nothing to switch
    EXPECT_FALSE(os_socket_has_flag(none, OS_SOCKET_FLAG_BLOCKING));
    // An unknown kind gives no record at all, unlike OS_SOCKET_NONE.
    EXPECT_EQ(os_socket_create(7, 0, 0), nullptr);

    OS_SOCKET* udp = keep(os_socket_create(OS_SOCKET_UDP, 0, 0));
    struct Case {
        int option, value;
        bool applied, blocking_after;
    };
    // The order matters, because the flag carries over from row to row. Option 2 is refused and
    // leaves it clear, option 1 sets it, option 0 is refused and leaves it set, and option 1 with
    // value 0 clears it again.
    const Case cases[] = {{2, 1, false, false}, {1, 1, true, true}, {0, 1, false, true}, {1, 0, true, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(os_socket_set_option(udp, c.option, c.value), c.applied) << c.option;
        EXPECT_EQ(os_socket_has_flag(udp, OS_SOCKET_FLAG_BLOCKING), c.blocking_after) << c.option;
    }
    EXPECT_FALSE(os_socket_wait(udp, false, false, 0));  // nothing to wait for: no endless wait
    // A UDP socket with an empty send buffer is writable at once.
    EXPECT_TRUE(os_socket_wait(udp, false, true, 1000));
}

TEST(OsSocket, TcpCreationOptions) {
    Closer keep;
    // Clears an error left by earlier code, which would otherwise fail the check after the
    // creation.
    set_last_error(nullptr);
    OS_SOCKET* t = keep(os_socket_create(OS_SOCKET_TCP, 0, 0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(last_error(), nullptr);  // every option applied
    linger lg{};
    socklen_t len = sizeof lg;
    ASSERT_EQ(getsockopt(t->socket, SOL_SOCKET, SO_LINGER, &lg, &len), 0);
    // Linger is on with 10 seconds, yet CloseDoesNotWaitForUnsentData requires the close to return
    // well before that.
    EXPECT_EQ(lg.l_onoff, 1);
    EXPECT_EQ(lg.l_linger, 10);
    int broadcast = 0;
    // getsockopt takes the buffer size in `len` and overwrites it with the size it returned, so it
    // is set anew for the int.
    len = sizeof broadcast;
    OS_SOCKET* u = keep(os_socket_create(OS_SOCKET_UDP, 0, 0));
    ASSERT_EQ(getsockopt(u->socket, SOL_SOCKET, SO_BROADCAST, &broadcast, &len), 0);
    EXPECT_EQ(broadcast, 1);
}

// Both ends of a TCP connection send each write at once, and a message given
// in parts leaves in one write: one segment, its parts in order.
TEST(OsSocket, TcpWritesLeaveAtOnceAndPartsAsOne) {
    Closer keep;
    int port = 0;
    OS_SOCKET* l = listener(keep, &port);
    OS_SOCKET* c = keep(os_socket_create(OS_SOCKET_TCP, 0, 0));
    ASSERT_TRUE(os_socket_connect(c, kLoopback, port));
    OS_SOCKET* a = keep(accept_one(l));
    ASSERT_NE(a, nullptr);
    // Checked on both ends, since one socket comes from connect and the other from accept.
    EXPECT_TRUE(tcp_sends_at_once(c->socket));
    EXPECT_TRUE(tcp_sends_at_once(a->socket));

    // The counter runs for the whole connection, so the check below uses the difference. A
    // negative value means there is no count to compare.
    const int64_t before = tcp_data_segments_out(c->socket);
    ASSERT_GE(before, 0) << "the system does not count segments";
    // The lengths 4 + 0 + 5 + 0 + 7 add up to 16. The leading 0x0C is 12, the size of the two
    // parts with text. An empty part is accepted with or without a pointer.
    const OS_SOCKET_PART parts[] = {{"\0\0\0\x0C", 4}, {"", 0}, {"/zrml", 5}, {nullptr, 0}, {"abc\0\0\0\0", 7}};
    EXPECT_EQ(os_socket_send_parts(c, parts, int(std::size(parts))), 16);
    // The explicit length keeps the zero bytes; without it the string would end at the first one
    // and be empty.
    EXPECT_EQ(receive_n(a, 16), std::string("\0\0\0\x0C/zrmlabc\0\0\0\0", 16));
    EXPECT_EQ(tcp_data_segments_out(c->socket) - before, 1);

    const struct {
        const char* what;
        OS_SOCKET_PART part;
        int count;
    } refused[] = {
        {"a negative length", {"x", -1}, 1},
        {"no bytes for a length", {nullptr, 1}, 1},
        {"a negative count", {"x", 1}, -1},
        {"more parts than taken", {"x", 1}, 17},
    };
    for (const auto& r : refused) {
        // Holds as many copies as `count` claims, and at least one. With 17 copies each part is
        // valid by itself, so only their number can cause the refusal.
        const std::vector<OS_SOCKET_PART> many(size_t(r.count > 0 ? r.count : 1), r.part);
        EXPECT_EQ(os_socket_send_parts(c, many.data(), r.count), -1) << r.what;
    }
    // A null array is refused only if parts are claimed: a count of 1 gives -1, a count of 0 sends
    // nothing and gives 0.
    EXPECT_EQ(os_socket_send_parts(c, nullptr, 1), -1);
    EXPECT_EQ(os_socket_send_parts(c, nullptr, 0), 0);
}

TEST(OsSocket, ClosedAndNullRecordsAreRefused) {
    OS_SOCKET* dead = os_socket_create(OS_SOCKET_UDP, 0, 0);
    os_socket_close(dead);
    char buf[4];
    uint32_t a = 0;
    int p = 0;
    // Both records must give the neutral answer of each call: 0, false or null. Send and receive
    // return 0 here, not the -1 of a failed connection.
    for (OS_SOCKET* s : {static_cast<OS_SOCKET*>(nullptr), dead}) {
        EXPECT_EQ(os_socket_close(s), 0);
        EXPECT_FALSE(os_socket_bind(s, 0));
        EXPECT_FALSE(os_socket_listen(s, 1));
        EXPECT_EQ(os_socket_accept(s, &a, &p), nullptr);
        EXPECT_EQ(os_socket_receive(s, buf, 4), 0);
        EXPECT_EQ(os_socket_receive_from(s, &a, &p, buf, 4), 0);
        EXPECT_EQ(os_socket_send(s, "x", 1), 0);
        EXPECT_EQ(os_socket_send_to(s, kLoopback, 9, "x", 1), 0);
        const OS_SOCKET_PART part{"x", 1};
        EXPECT_EQ(os_socket_send_parts(s, &part, 1), 0);
        EXPECT_FALSE(os_socket_wait(s, true, true, 1));
        EXPECT_FALSE(os_socket_set_option(s, 1, 1));
        // Asks for all 32 flag bits, so a single one still reported would fail.
        EXPECT_FALSE(os_socket_has_flag(s, 0xFFFFFFFFu));
        EXPECT_EQ(os_socket_local_port(s), 0);
        EXPECT_FALSE(os_socket_shutdown(s));
    }
    // Starts at 5 to show that the time is set to 0 even when there is no socket.
    int64_t t = 5;
    EXPECT_EQ(os_socket_receive_from_timed(nullptr, &a, &p, buf, 4, &t), 0);
    EXPECT_EQ(t, 0);
}

TEST(OsSocket, ResolveAndHostName) {
    struct Case {
        const char* name;
        uint32_t address;
    };
    const Case cases[] = {
        {"127.0.0.1", kLoopback}, {"10.1.2.3", 0x0A010203u}, {"localhost", kLoopback}, {"", 0}, {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(os_resolve_host(c.name), c.address) << (c.name ? c.name : "null");
    cstring<256> host;
    EXPECT_TRUE(os_host_name(host));
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(os_async_query_start("example", nullptr, 0), 0);
}

}  // namespace
