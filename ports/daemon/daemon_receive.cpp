// How packets reach the service (UDP receive loop, polling, TCP frames and the
// peer link), how the port lists follow the system's ports, and how a local
// port is connected to a remote one.
#include <cstring>

#include "foundation/error.h"
#include "ports/daemon/daemon_internal.h"
#include "ports/port_handler.h"

namespace {

// Brings packets from UDP and from framed TCP to one place, HandlePacket, which walks them and
// passes each message to Dispatch with its sender and receive time. ReceiveLoop blocks on UDP,
// while Poll drains whatever has arrived and also accepts and serves TCP connections. Rescan keeps
// the port lists in step with the system by marking, matching and sweeping, and ConnectPort ties a
// listed port to a remote one. Locks nest in one order, port list before instance_mutex_, and
// socket changes on connection records are made under tcp_send_mutex_. Pump runs one round of all
// this work.
struct WalkContext {
    DAEMON* daemon;
    const DaemonSender* sender;
    int64_t receive_time;
};

void dispatch_element(void* user, const uint8_t* message, int length) {
    auto* w = static_cast<WalkContext*>(user);
    w->daemon->Dispatch(message, length, *w->sender, w->receive_time);
}

}  // namespace

// The packet mutex is held for the whole packet because reply_ is a single shared record aimed at
// the current sender. Whatever is added to it during the walk leaves in the last flush, addressed
// to that sender. When the lock fails the packet is dropped.
void DAEMON::HandlePacket(const uint8_t* packet, int length, const DaemonSender& sender, int64_t receive_time) {
    DaemonLock lock(packet_mutex_);
    if (!lock)
        return;
    // Anything left over belongs to the previous destination, so it must go out before the address
    // fields change.
    reply_.FlushBundle();
    reply_.transport = sender.transport;
    reply_.address = sender.address;
    reply_.port = sender.port;
    reply_.connection = sender.connection;
    reply_.BeginBundle();
    WalkContext w{this, &sender, receive_time};
    osc_walk_packet(packet, length, dispatch_element, &w);
    reply_.FlushBundle();
}

// Runs until a receive gives less than 1 and returns that value: 0 after the empty datagram of
// WakeReceiveLoop, negative for an error. Messages are stamped with os_time_microseconds, not with
// the time the receive call delivers.
int DAEMON::ReceiveLoop() {
    for (;;) {
        DaemonSender sender;
        int64_t unused = 0;
        int n = os_socket_receive_from_timed(udp_, &sender.address, &sender.port, receive_buffer_,
                                             int(sizeof receive_buffer_), &unused);
        if (n < 1)
            return n;
        HandlePacket(receive_buffer_, n, sender, os_time_microseconds());
    }
}

void DAEMON::WakeReceiveLoop() {
    int port = LocalUdpPort();
    if (!udp_ || port == 0)
        return;
    // A socket bound to one address is reached through that address; otherwise the loopback
    // address serves.
    uint32_t address = config.bind_address ? config.bind_address : 0x7F000001u;
    // An empty datagram makes the blocked receive return 0.
    os_socket_send_to(udp_, address, port, "", 0);
}

// Bit 2 of the mask selects the TCP side, bit 1 the UDP side; Pump passes 3 for both. The TCP side
// first retries the peer link, then accepts, then serves, so a connection accepted here can be
// read in the same call.
void DAEMON::Poll(int mask) {
    if (mask & 2) {
        if ((flags_ & DAEMON_PEER_LINK) && peer_link_ && !peer_link_->socket &&
            (!peer_attempted_ || time_ms() - last_peer_attempt_ > 5000))
            TryPeerLink();
        if ((flags_ & DAEMON_TCP_LISTEN) && listen_) {
            // Each free record gets one accept, so with no free record nothing is accepted. The
            // next pointer is taken first because appending c to the active list relinks it.
            for (TcpConnection* c = free_connections_.first; c;) {
                TcpConnection* next = c->next;
                uint32_t address = 0;
                int port = 0;
                OS_SOCKET* s = os_socket_accept(listen_, &address, &port);
                if (s) {
                    DaemonLock lock(tcp_send_mutex_);
                    c->socket = s;
                    c->peer_address = address;
                    c->peer_port = port;
                    c->header_fill = c->frame_fill = c->expected = 0;
                    active_connections_.append(c);
                    debug_print_limited("Daemon: TCP Connection received (%d out of %d)!\n", active_connections_.count,
                                        16);
                }
                c = next;
            }
        }
        ServeAllTcp();
    }
    if (mask & 1) {
        while (udp_) {
            // A blocking socket is asked for readiness before each receive, since the receive
            // itself would hold up the caller once the queue is empty.
            if (os_socket_has_flag(udp_, OS_SOCKET_FLAG_BLOCKING) && !os_socket_wait(udp_, true, false, 1))
                break;
            DaemonSender sender;
            int n = os_socket_receive_from(udp_, &sender.address, &sender.port, receive_buffer_,
                                           int(sizeof receive_buffer_));
            if (n <= 0)
                break;
            HandlePacket(receive_buffer_, n, sender, os_time_microseconds());
        }
    }
}

int DAEMON::UdpDescriptor() const { return udp_ ? udp_->socket : -1; }

void DAEMON::ServeTcp() { ServeAllTcp(); }

bool DAEMON::IsPeerLinkConnected() { return peer_link_ && peer_link_->socket; }

bool DAEMON::ConnectPeerLink() {
    if (!(flags_ & DAEMON_PEER_LINK) || !peer_link_)
        return false;
    if (peer_link_->socket)
        return true;
    // Same spacing as in Poll: after an attempt at 10000 ms, a call at 15000 still returns false
    // and one at 15001 tries again.
    if (peer_attempted_ && time_ms() - last_peer_attempt_ <= 5000)
        return false;
    return TryPeerLink();
}

bool DAEMON::TryPeerLink() {
    // Noted before anything can fail, so failed attempts are spaced out as well.
    peer_attempted_ = true;
    last_peer_attempt_ = time_ms();
    if (!config.peer_address)
        return false;
    OS_SOCKET* s = os_socket_create(OS_SOCKET_TCP, 0, 0);
    if (!s)
        return false;
    if (!os_socket_connect(s, config.peer_address, config.tcp_port)) {
        os_socket_close(s);
        return false;
    }
    if (flags_ & DAEMON_BLOCKING_PEER_LINK)
        os_socket_set_option(s, OS_SOCKET_OPTION_BLOCKING, 1);
    // Taken only after connecting, so a slow connect does not keep other users of the mutex
    // waiting.
    DaemonLock lock(tcp_send_mutex_);
    peer_link_->socket = s;
    peer_link_->peer_address = config.peer_address;
    peer_link_->peer_port = config.tcp_port;
    peer_link_->header_fill = peer_link_->frame_fill = peer_link_->expected = 0;
    return true;
}

// Closes the socket but keeps the record, which ServeAllTcp returns to the free list if it came
// from there. The fill counts are cleared so that half a frame from this connection is not
// continued by the next one.
void DAEMON::CloseConnection(TcpConnection* c) {
    DaemonLock lock(tcp_send_mutex_);
    os_socket_close(c->socket);
    c->socket = nullptr;
    c->header_fill = c->frame_fill = c->expected = 0;
}

// Reads frames of a 4-byte big-endian length and that many bytes, handing each complete one to
// HandlePacket. Progress lives in the record, so a return with nothing to read loses nothing: if 3
// header bytes came, header_fill stays 3 and the next call asks for 1. While the body is
// incomplete header_fill stays 4, which skips the header part.
void DAEMON::ServeConnection(TcpConnection* c) {
    while (c->socket) {
        if (c->header_fill < 4) {
            int r = os_socket_receive(c->socket, c->header + c->header_fill, 4 - c->header_fill);
            if (r < 0) {
                CloseConnection(c);
                return;
            }
            if (r == 0)
                return;
            c->header_fill += r;
            if (c->header_fill < 4)
                continue;
            // Unsigned, so a length with the top bit set is refused as too large instead of
            // becoming a negative count.
            uint32_t length = uint32_t(osc_get_int32(c->header));
            if (length > uint32_t(DAEMON_TCP_FRAME_SIZE)) {
                // Reading only a part would take the rest of it for further frames.
                debug_print_limited("Daemon: TCP frame of %u bytes is larger than %d; connection closed\n", length,
                                    DAEMON_TCP_FRAME_SIZE);
                CloseConnection(c);
                return;
            }
            c->expected = int32_t(length);
            c->frame_fill = 0;
            // An empty frame has no body to read; clearing header_fill makes the next 4 bytes a
            // new header.
            if (c->expected == 0) {
                c->header_fill = 0;
                continue;
            }
        }
        int r = os_socket_receive(c->socket, c->frame + c->frame_fill, c->expected - c->frame_fill);
        if (r < 0) {
            CloseConnection(c);
            return;
        }
        if (r == 0)
            return;
        c->frame_fill += r;
        if (c->frame_fill < c->expected)
            continue;
        int length = c->expected;
        // Cleared before the packet is handled, with the length kept aside, so the record is
        // already set for the next header.
        c->header_fill = c->frame_fill = c->expected = 0;
        DaemonSender sender;
        sender.transport = DAEMON_TRANSPORT_TCP;
        sender.address = c->peer_address;
        sender.port = c->peer_port;
        sender.connection = c;
        HandlePacket(c->frame, length, sender, os_time_microseconds());
    }
}

void DAEMON::ServeAllTcp() {
    if (peer_link_ && peer_link_->socket)
        ServeConnection(peer_link_);
    for (TcpConnection* c = active_connections_.first; c;) {
        TcpConnection* next = c->next;
        if (c->socket)
            ServeConnection(c);
        // The socket is null here once ServeConnection has closed it. Appending relinks c, hence
        // the next pointer saved above.
        if (!c->socket) {
            DaemonLock lock(tcp_send_mutex_);
            free_connections_.append(c);
        }
        c = next;
    }
}

// ---- rescans ------------------------------------------------------------------------

void DAEMON::RescanMidiPorts() { Rescan(PORT_KIND_MIDI); }
void DAEMON::RescanKbMousePorts() { Rescan(PORT_KIND_KBMOUSE); }

// Clears every present mark, sets it again for names the handler still lists, then deals with the
// ports left unmarked. Ports are matched by name, so a device that returns under its old name gets
// its old record and link back.
void DAEMON::Rescan(int kind) {
    kind = kind ? 1 : 0;
    PORT_HANDLER* handler = port_handler(kind);
    // Both lists of the kind for the whole rescan: no other thread sees a port
    // marked absent while its name is still being looked for.
    DaemonLock l0(ports(kind, 0).mutex);
    // Direction 0 is locked before direction 1, and instance_mutex_ only inside them. ConnectPort
    // also takes its list first; the opposite order could deadlock.
    DaemonLock l1(ports(kind, 1).mutex);
    if (!l0 || !l1)
        return;
    for (int d = 0; d < 2; ++d)
        for (SHAREDPORT* p = ports(kind, d).first; p; p = p->next)
            p->present = 0;

    for (int d = 0; d < 2; ++d) {
        SHAREDPORTLIST& l = ports(kind, d);
        int count = 0;
        if (!handler->Count(d, &count))
            continue;
        for (int i = 0; i < count; ++i) {
            const char* name = handler->Name(d, i);
            if (!name)
                continue;
            SHAREDPORT* p = l.find(name);
            if (!p) {
                // A full list ignores further names; a later rescan adds them if room has
                // appeared.
                if (l.count > DAEMON_MAX_PORTS - 1)
                    continue;
                p = NewPort(kind, d, name);
                if (!p)
                    continue;
                if (!l.insert(p)) {
                    DestroyPort(p);
                    continue;
                }
                debug_print("Adding port %s (type %d) to list\n", name, d);
                PortAdded(p);
                continue;
            }
            p->present = 1;
            // A linked port without a handle is one whose device was missing. It is opened again,
            // and the remote side is told it is up only if the open succeeded.
            if (p->instance && !p->os_port && p->wanted) {
                DaemonLock li(instance_mutex_);
                if (!li)
                    continue;
                p->os_port = handler->Open(d, p->name());
                if (p->os_port && d == PORT_SOURCE)
                    WorkDue(DAEMON_WORK_FORWARD);
                if (p->os_port) {
                    RemoteInstance* r = p->instance;
                    r->BeginBundle();
                    SendPortMessage(r, kind * 2 + (1 - d), ",ii", p->connection_id, PORT_STATE_UP, nullptr, nullptr);
                    r->FlushBundle();
                    debug_print("Declaring port in UP state as handle was opened (remote-id %d)\n", p->connection_id);
                    p->local_state = PORT_STATE_UP;
                }
            }
        }
        handler->EndEnumeration(d);
    }

    for (int d = 0; d < 2; ++d) {
        SHAREDPORTLIST& l = ports(kind, d);
        for (SHAREDPORT* p = l.first; p;) {
            SHAREDPORT* next = p->next;
            // An absent port ends in one of three ways: linked, it is closed and declared down but
            // stays listed; wanted with a remote name, it waits untouched; otherwise it is
            // destroyed, which is why next was read beforehand.
            if (!p->present) {
                debug_print("Port %s marked for removal!\n", p->name());
                if (p->instance) {
                    // The system port is gone: give the handle back before forgetting it.
                    if (p->os_port)
                        p->os_port = handler->Close(p->os_port);
                    // Since the state is set to down afterwards, later rescans of a port still
                    // missing do not repeat the message.
                    if (p->local_state > PORT_STATE_DOWN) {
                        DaemonLock li(instance_mutex_);
                        if (li) {
                            RemoteInstance* r = p->instance;
                            r->BeginBundle();
                            SendPortMessage(r, kind * 2 + (1 - d), ",ii", p->connection_id, PORT_STATE_DOWN, nullptr,
                                            nullptr);
                            r->FlushBundle();
                            debug_print("Declaring port %s in DOWN state as it is marked for removal, remote-id %d!\n",
                                        p->name(), p->connection_id);
                        }
                    }
                    p->local_state = PORT_STATE_DOWN;
                } else if (p->wanted && !p->remote_port_name.empty()) {
                    // A connection the user asked for waits for its device to come back.
                } else {
                    debug_print("Deleting port %s\n", p->name());
                    DestroyPort(p);
                }
            }
            p = next;
        }
    }
    // Set only when the scan ran: after a failed lock the old time stands, and Pump tries again on
    // its next round.
    last_rescan_[kind] = time_ms();
    rescanned_[kind] = true;
}

// ---- connecting a local port ------------------------------------------------------------

bool DAEMON::ConnectPort(const char* local_name, int kind, int direction, const char* remote_host, uint32_t address,
                         int port, const char* remote_port_name) {
    // A null remote_port_name disconnects; any other value replaces the current link. True means
    // the request was recorded, not that the remote side answered: its instance may not even be
    // known yet. False means no name, no such local port or a failed lock.
    kind = kind ? 1 : 0;
    direction = direction ? 1 : 0;
    SHAREDPORTLIST& l = ports(kind, direction);
    DaemonLock lock(l.mutex);
    if (!lock || !local_name)
        return false;
    SHAREDPORT* p = l.find(local_name);
    if (!p)
        return false;
    DaemonLock li(instance_mutex_);
    if (!li)
        return false;
    const int request = kind * 2 + direction;
    // Worked out before the fields are overwritten, as the user counting further down still needs
    // to know whether a link existed.
    const bool had_link = p->instance && !p->remote_port_name.empty();
    if (had_link) {
        RemoteInstance* old = p->instance;
        // The old instance must hear of this first: the message carries the old connection id and
        // remote port name, both replaced below.
        old->BeginBundle();
        SendPortMessage(old, request, ",iss", p->connection_id, 0, "", p->remote_port_name.c_str());
        old->FlushBundle();
        if (old->users > 0)
            --old->users;
    }
    p->remote_host.assign_cstr(remote_host ? remote_host : "");
    p->remote_address = address;
    p->remote_port = port;
    p->remote_port_name.assign_cstr(remote_port_name ? remote_port_name : "");
    p->connection_id = daemon_new_connection_id();
    p->remote_state = PORT_STATE_UNKNOWN;

    if (remote_port_name) {
        p->wanted = 1;
        WorkDue(DAEMON_WORK_TIMERS);
        RemoteInstance* r = FindInstanceByHost(p->remote_host.c_str());
        p->instance = r;
        if (r) {
            ++r->users;
            r->BeginBundle();
            AddIdentityAnswers(r);
            p->last_open_request = time_ms();
            SendPortMessage(r, request, ",iss", p->connection_id, 0, p->name(), p->remote_port_name.c_str());
            r->FlushBundle();
            // The old link's user goes over to the new one.
            if (!had_link)
                ++p->users;
        } else if (had_link && p->users > 0) {
            // Counted again when the timers find the instance and link the port.
            --p->users;
        }
        OpenPortFor(p);
        return true;
    }
    if (p->users > 0)
        --p->users;
    p->instance = nullptr;
    // Remaining users still need the system port, so it is left open for them.
    if (p->users > 0)
        return true;
    ClosePortIfUnused(p);
    return true;
}

// One round for a caller that drives the daemon itself: network first, then timers, then local
// input for the enabled kinds.
void DAEMON::Pump() {
    Poll(3);
    ServiceTimers();
    for (int kind = 0; kind < 2; ++kind) {
        uint32_t mask = kind ? DAEMON_KBMOUSE_PORTS : DAEMON_MIDI_PORTS;
        if (!(flags_ & mask))
            continue;
        ForwardLocalInput(kind);
        // The first round scans at once; after that a kind is scanned again when more than 1000 ms
        // have passed since its last scan ended.
        if (!rescanned_[kind] || time_ms() - last_rescan_[kind] > 1000)
            Rescan(kind);
    }
}
