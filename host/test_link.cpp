/*
 * Exchanges lines of text with a test over one client socket. The first open decides whether there
 * is a link; reads then drain the socket into a pending string and cut one line from it, and
 * writes send a line in full. The globals carry this state without a lock, so the calls belong on
 * one thread. After a close, reads answer false and writes do nothing.
 */
#include "host/test_link.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_fd = -1;
bool g_tried = false;
std::string g_pending;

bool send_all(const char* data, size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a test that has gone would raise SIGPIPE and end the
        // program.
        ssize_t n = send(g_fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // The socket is non-blocking, so a full send buffer shows as EAGAIN; the pause and retry
        // make the write blocking for the caller.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            usleep(1000);
            continue;
        }
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

bool host_test_link_open() {
    if (g_tried)
        return g_fd >= 0;
    // Set before any check: a failed attempt is not repeated, and a closed link is not opened
    // again.
    g_tried = true;
    const char* path = std::getenv("KORVO_TEST_DRIVER");
    if (!path || !*path)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path)
        return false;
    std::strcpy(address.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    g_fd = fd;
    return true;
}

bool host_test_link_read_line(char* out, int capacity) {
    if (g_fd < 0 || capacity <= 0)
        return false;
    char buffer[4096];
    for (;;) {
        ssize_t n = recv(g_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            g_pending.append(buffer, size_t(n));
            continue;
        }
        if (n == 0) {
            // The test went away: no more commands.
            host_test_link_close();
        }
        break;
    }
    size_t end = g_pending.find('\n');
    if (end == std::string::npos)
        return false;
    // One byte stays for the ending zero: with capacity 8, a line of 10 bytes gives 7, and the
    // erase below drops its other 3 with the newline.
    size_t size = end < size_t(capacity - 1) ? end : size_t(capacity - 1);
    std::memcpy(out, g_pending.data(), size);
    out[size] = 0;
    g_pending.erase(0, end + 1);
    return true;
}

void host_test_link_write_line(const char* text) {
    if (g_fd < 0)
        return;
    std::string line = std::string(text) + "\n";
    if (!send_all(line.data(), line.size()))
        host_test_link_close();
}

void host_test_link_close() {
    if (g_fd >= 0)
        close(g_fd);
    g_fd = -1;
}
