// A receiver blocked on a socket is woken for shut-down.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "foundation/net/socket.h"
#include "foundation/os/threads.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

// The test thread and the receiving thread share this record. It lives on the test's stack, so the
// thread must have ended before the test returns.
struct Receiver {
    OS_SOCKET* socket = nullptr;
    os_handle started = event_create();
    std::atomic<int> datagrams{0};
    // 99 is no result the loop ends on, so the final check for 0 passes only if a receive returned
    // it.
    std::atomic<int> last{99};
    ~Receiver() { handle_close(started); }
};

int receive_loop(intptr_t arg) {
    auto* r = reinterpret_cast<Receiver*>(arg);
    event_set(r->started);
    char buf[1472];
    uint32_t from = 0;
    int port = 0;
    int64_t t = 0;
    for (;;) {
        const int n = os_socket_receive_from_timed(r->socket, &from, &port, buf, sizeof buf, &t);
        // Stored before the exit test, so the value that ends the loop is kept as well.
        r->last = n;
        if (n < 1)
            return 0;  // as the daemon's receive loop: below 1 ends it
        ++r->datagrams;
    }
}

TEST(OsSocketThreads, ShutdownWakesABlockingReceiver) {
    Receiver r;
    r.socket = os_socket_create(OS_SOCKET_UDP, 65536, 65536);
    ASSERT_TRUE(os_socket_bind_address(r.socket, kLoopback, 0));
    ASSERT_TRUE(os_socket_set_option(r.socket, OS_SOCKET_OPTION_BLOCKING, 1));
    const int port = os_socket_local_port(r.socket);

    os_handle t = thread_create(&receive_loop, reinterpret_cast<intptr_t>(&r));
    ASSERT_NE(t, nullptr);
    // This shows only that the thread runs; it may not have entered its first receive yet.
    handle_wait(r.started);
    OS_SOCKET* tx = os_socket_create(OS_SOCKET_UDP, 0, 0);
    for (int i = 0; i < 3; ++i)
        os_socket_send_to(tx, kLoopback, port, "/sync", 5);
    // Polls every 5 ms and gives up after 60 s, so a lost datagram fails the next check instead of
    // hanging the test.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         r.datagrams.load() < 3 && std::chrono::steady_clock::now() < end;)
        os_sleep(5);
    EXPECT_EQ(r.datagrams.load(), 3);
    EXPECT_EQ(handle_wait_timeout(t, 20), OS_WAIT_TIMEOUT);  // blocked in the receive

    EXPECT_TRUE(os_socket_shutdown(r.socket));
    // The thread uses the socket until it ends, so this wait comes before the closes.
    EXPECT_EQ(handle_wait_timeout(t, 60000), OS_WAIT_OBJECT_0);
    EXPECT_EQ(r.last.load(), 0);
    handle_close(t);
    os_socket_close(r.socket);
    os_socket_close(tx);
}

}  // namespace
