#pragma once
// What the system tells of a TCP socket's sends: how many segments with data
// it sent so far, and whether it sends each write at once (TCP_NODELAY). With
// no-delay a write that fits a segment leaves as one, so a message's segments
// count its writes.

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

// -1 when the system does not tell.
inline int64_t tcp_data_segments_out(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_data_segs_out) + sizeof info.tcpi_data_segs_out)
        return -1;
    return info.tcpi_data_segs_out;
}

inline bool tcp_sends_at_once(int fd) {
    int on = 0;
    socklen_t length = sizeof on;
    return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}
