// The service's records and life cycle: construction, Start and Stop, ports and
// instances coming and going, the raw sends.
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/error.h"
#include "foundation/os/sysinfo.h"
#include "ports/daemon/daemon_internal.h"
#include "ports/port_handler.h"

// Counting starts at 1, so an issued id never equals the 0 that a new record holds, and the atomic
// step lets several threads take ids without a lock.
uint64_t daemon_next_record_id() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

// The mask keeps ids in 1..0x7FFFFFFF. A counter at 0x80000000 masks to 0, which RestorePort reads
// as "no id given", so the loop goes on to 0x80000001 and returns 1.
int32_t daemon_new_connection_id() {
    // Seeded from the clock so that ids of one run differ from the last run's,
    // which remote instances may still remember.
    static std::atomic<uint32_t> next{uint32_t(clock_monotonic_us() / 1000) * 2654435761u};
    for (;;) {
        int32_t id = int32_t(next.fetch_add(1) & 0x7FFFFFFFu);
        if (id != 0)
            return id;
    }
}

DAEMON::DAEMON() {
    for (SHAREDPORTLIST& l : port_lists_)
        l.mutex = mutex_create();
    instance_mutex_ = mutex_create();
    packet_mutex_ = mutex_create();
    tcp_send_mutex_ = mutex_create();
    // reply_ is a scratch record for building outgoing bundles. It is never put into instances_,
    // so it needs its daemon pointer set here.
    reply_.daemon = this;
    type_tag_[0] = ',';
    // Fills indexes 1 to 256 with 's'. The comma at 0 and the NUL at 257 complete the 258 bytes of
    // type_tag_.
    std::memset(type_tag_ + 1, 's', DAEMON_MAX_PORTS);
    type_tag_[DAEMON_MAX_PORTS + 1] = 0;
    std::memset(receive_buffer_, 0, sizeof receive_buffer_);
    // Allocation may fail and leave peer_link_ null, which is why its users test the pointer
    // before the socket. The record is large, with a frame buffer of 0x80000 bytes.
    peer_link_ = new (std::nothrow) TcpConnection;
}

// Stop runs first because it still needs the mutexes and sockets. Virtual calls made from here
// reach DAEMON's own empty notifications, so a derived class that wants to hear of the removals
// must call Stop in its own destructor.
DAEMON::~DAEMON() {
    Stop(0);
    for (SHAREDPORTLIST& l : port_lists_) {
        // Stop skips a list whose mutex it could not take, so ports may remain. DestroyPort
        // detaches each one, which moves l.first on and ends the loop.
        while (SHAREDPORT* p = l.first)
            DestroyPort(p);
        handle_close(l.mutex);
        l.mutex = nullptr;
    }
    // Instances remain only if Stop did not get all five locks. The ports that pointed at them are
    // already gone, so unlinking and freeing is enough.
    while (RemoteInstance* r = instances_.first) {
        r->unlink();
        mem_delete(r, DAEMON_INSTANCE_TAG);
    }
    handle_close(instance_mutex_);
    handle_close(packet_mutex_);
    handle_close(tcp_send_mutex_);
    // reply_ is destroyed after this body, later than the connection slots freed below, so it must
    // not keep pointing at one.
    reply_.connection = nullptr;
    auto free_slots = [](TcpConnectionList& l) {
        while (TcpConnection* c = l.first) {
            os_socket_close(c->socket);
            c->unlink();
            delete c;
        }
    };
    free_slots(free_connections_);
    free_slots(active_connections_);
    if (peer_link_)
        os_socket_close(peer_link_->socket);
    delete peer_link_;
}

// ---- notifications: nothing here -------------------------------------------------

void DAEMON::PortAdded(SHAREDPORT*) {}
void DAEMON::PortRemoved(SHAREDPORT*) {}
void DAEMON::RemoteInstanceCreated(RemoteInstance*) {}
void DAEMON::RemoteInstanceUpdated(RemoteInstance*) {}
void DAEMON::RemoteInstanceRemoved(RemoteInstance*) {}
void DAEMON::WorkDue(int) {}
void DAEMON::RemotePortListBegin(RemoteInstance*, int, int) {}
void DAEMON::RemotePortName(RemoteInstance*, const char*, int, int) {}
void DAEMON::RemotePortListEnd(RemoteInstance*, int, int) {}
void DAEMON::AttachPortTree(WINDOW*) {}
void DAEMON::FillPortTree() {}
void DAEMON::DetachGui() {}
void DAEMON::RefreshRemoteList() {}
void DAEMON::ClearRemoteRows() {}
void DAEMON::RefreshPortRows() {}
void DAEMON::ClearPortRows() {}

// ---- start and stop ---------------------------------------------------------------

bool DAEMON::Start(uint32_t flags) {
    // Stored before anything else because AddIdentityAnswers reads flags_ when the announcement is
    // built below.
    flags_ = flags;
    // Drops the cached name so that HostName takes a changed config.host_name into account.
    host_name_.clear();
    HostName();
    // A socket left from an earlier Start is kept with its binding and mode. Only Stop closes it,
    // so new bind settings take effect after a Stop.
    if (!udp_) {
        udp_ = os_socket_create(OS_SOCKET_UDP, 0, 0);
        if (!udp_) {
            Stop(0);
            return false;
        }
        bool bound = true;
        // With the flag the service port is bound. Without it, a configured address is bound with
        // port 0 so that the system picks the port, and with neither the socket stays unbound
        // here.
        if (flags & DAEMON_BIND_UDP)
            bound = os_socket_bind_address(udp_, config.bind_address, config.udp_port);
        else if (config.bind_address)
            bound = os_socket_bind_address(udp_, config.bind_address, 0);
        if (!bound) {
            // Cleared before Stop(0), which otherwise would send "/disconnect" to the targets
            // through a socket that never became ready.
            os_socket_close(udp_);
            udp_ = nullptr;
            set_last_error("Couldn't bind to port %d. Please check if port is used by another application or service.",
                           config.udp_port);
            Stop(0);
            return false;
        }
        if ((flags & DAEMON_BLOCKING_UDP) && !os_socket_set_option(udp_, OS_SOCKET_OPTION_BLOCKING, 1)) {
            os_socket_close(udp_);
            udp_ = nullptr;
            set_last_error("Couldn't configure network socket.");
            Stop(0);
            return false;
        }
    }
    if ((flags & DAEMON_TCP_LISTEN) && !listen_) {
        listen_ = os_socket_create(OS_SOCKET_TCP, 0, 0);
        if (!listen_) {
            debug_print("Daemon: Couldn't create TCP listen socket\n");
            Stop(0);
            return false;
        }
        // The && makes listening depend on a successful bind. Either failure ends in the same
        // cleanup.
        if (os_socket_bind_address(listen_, config.bind_address, config.tcp_port) && os_socket_listen(listen_, 8)) {
            debug_print("Daemon: Listening for TCP connections on %d\n", config.tcp_port);
        } else {
            os_socket_close(listen_);
            listen_ = nullptr;
            Stop(0);
            return false;
        }
    }
    // Both lists count towards the eight slots, so a repeated Start only tops them up: 5 free and
    // 2 active add one. If memory runs out, Start goes on with fewer slots.
    while (free_connections_.count + active_connections_.count < DAEMON_TCP_SLOTS) {
        TcpConnection* c = new (std::nothrow) TcpConnection;
        if (!c)
            break;
        free_connections_.append(c);
    }
    if (config.broadcast.address) {
        DaemonLock packet(packet_mutex_);
        // Anything still held in reply_ has to leave for its old target before the address changes
        // below.
        reply_.FlushBundle();
        reply_.transport = DAEMON_TRANSPORT_UDP;
        reply_.address = config.broadcast.address;
        reply_.port = config.broadcast.port;
        reply_.connection = nullptr;
        reply_.BeginBundle();
        AddIdentityAnswers(&reply_);
        reply_.FlushBundle();
    }
    return true;
}

// The order matters: ports go first, then the farewells while the sockets are open, then the
// instances, and the sockets last. Start also calls this to undo a partial start.
int DAEMON::Stop(int keep_wanted) {
    for (SHAREDPORTLIST& l : port_lists_) {
        DaemonLock lock(l.mutex);
        if (!lock)
            continue;
        for (SHAREDPORT* p = l.first; p;) {
            // Read before DestroyPort frees p.
            SHAREDPORT* next = p->next;
            if (!keep_wanted || !p->wanted)
                DestroyPort(p);
            p = next;
        }
    }
    // Eleven characters and the NUL make 12 bytes, a multiple of 4, so this is already a padded
    // OSC string and needs no builder.
    static const uint8_t kDisconnect[12] = {'/', 'd', 'i', 's', 'c', 'o', 'n', 'n', 'e', 'c', 't', 0};
    if (udp_)
        SendToTargets(kDisconnect, 12);
    {
        // Taken in list order and then the instance mutex, as the lock order demands.
        // ReleaseInstance locks the lists again, which works because the mutexes are recursive. If
        // one lock fails, no instance is released here.
        DaemonLock l0(port_lists_[0].mutex), l1(port_lists_[1].mutex), l2(port_lists_[2].mutex),
            l3(port_lists_[3].mutex), li(instance_mutex_);
        if (l0 && l1 && l2 && l3 && li) {
            while (RemoteInstance* r = instances_.first) {
                // Sent before the release, which frees r. The release also unlinks it, so the loop
                // advances.
                r->SendRaw(kDisconnect, 12);
                ReleaseInstance(r);
            }
        }
    }
    os_socket_close(udp_);
    udp_ = nullptr;
    if (peer_link_) {
        os_socket_close(peer_link_->socket);
        peer_link_->socket = nullptr;
        // The record is reused by the next link. Leftover counts would make the new stream's first
        // bytes continue an old, half-received frame.
        peer_link_->header_fill = peer_link_->frame_fill = peer_link_->expected = 0;
    }
    while (TcpConnection* c = active_connections_.first) {
        os_socket_close(c->socket);
        c->socket = nullptr;
        c->header_fill = c->frame_fill = c->expected = 0;
        // The loop relies on append moving the slot out of the active list, and the slot is then
        // ready for another connection.
        free_connections_.append(c);
    }
    os_socket_close(listen_);
    listen_ = nullptr;
    return 0;
}

// ---- ports and instances ------------------------------------------------------------

SHAREDPORT* DAEMON::NewPort(int kind, int direction, const char* name) {
    SHAREDPORT* p = mem_new<SHAREDPORT>(DAEMON_PORT_TAG);
    if (!p)
        return nullptr;
    p->assign_cstr(name ? name : "");
    // Folds any non-zero value to 1, just as ports() does: kind 5 with direction 0 is stored as 1
    // and 0 and belongs to list 2.
    p->kind = kind ? 1 : 0;
    p->direction = direction ? 1 : 0;
    p->daemon = this;
    p->id = daemon_next_record_id();
    return p;
}

// Closes the system port first, then notifies while the record is still linked and readable, and
// only then detaches and frees it. A caller walking the list must fetch the next pointer
// beforehand.
void DAEMON::DestroyPort(SHAREDPORT* port) {
    if (!port)
        return;
    // os_port takes the value Close returns, so the record counts as closed only when that value
    // is null.
    if (port->os_port)
        port->os_port = port_handler(port->kind)->Close(port->os_port);
    PortRemoved(port);
    port->detach();
    mem_delete(port, DAEMON_PORT_TAG);
}

// The notification comes first, while the ports still point at the instance. Every port is then
// unlinked before the memory is freed, so that no port in the lists keeps a dangling pointer.
void DAEMON::ReleaseInstance(RemoteInstance* instance) {
    if (!instance)
        return;
    RemoteInstanceRemoved(instance);
    for (SHAREDPORTLIST& l : port_lists_) {
        DaemonLock lock(l.mutex);
        if (!lock)
            continue;
        for (SHAREDPORT* p = l.first; p;) {
            SHAREDPORT* next = p->next;
            if (p->instance == instance) {
                // Gives back the one use this link held. With users at 2 the system port stays
                // open at 1; with 1 it reaches 0 and is closed below. The test keeps the count
                // from going negative.
                if (p->users > 0)
                    --p->users;
                if (p->users == 0 && p->os_port)
                    p->os_port = port_handler(p->kind)->Close(p->os_port);
                p->instance = nullptr;
                p->remote_state = PORT_STATE_UNKNOWN;
                // A wanted port keeps its remote host, port name and connection id, so the
                // connection can be made again. For the others, the emptied remote_port_name marks
                // them as not connected.
                if (!p->wanted) {
                    p->remote_host.clear();
                    p->remote_address = 0;
                    p->remote_port = 0;
                    p->remote_port_name.clear();
                    p->connection_id = 0;
                }
                if (!p->present)
                    DestroyPort(p);
            }
            p = next;
        }
    }
    instance->unlink();
    mem_delete(instance, DAEMON_INSTANCE_TAG);
}

// The result stays valid only while the instance mutex is held, since releasing an instance frees
// it.
RemoteInstance* DAEMON::FindInstance(uint32_t address, int port) {
    for (RemoteInstance* r = instances_.first; r; r = r->next)
        if (r->address == address && r->port == port)
            return r;
    return nullptr;
}

// The comparison is exact, including case, and the first match in list order wins. An empty name
// finds nothing, so instances without a name are not matched by accident.
RemoteInstance* DAEMON::FindInstanceByHost(const char* host) {
    if (!host || !*host)
        return nullptr;
    for (RemoteInstance* r = instances_.first; r; r = r->next)
        if (std::strcmp(r->host_name.c_str(), host) == 0)
            return r;
    return nullptr;
}

// Does nothing for a port already open or not present. A failed Open leaves os_port null, so a
// later call tries again. An opened source wakes the forwarding worker, which may be asleep for
// lack of input.
void DAEMON::OpenPortFor(SHAREDPORT* port) {
    if (!port->os_port && port->present) {
        port->os_port = port_handler(port->kind)->Open(port->direction, port->name());
        if (port->os_port && port->direction == PORT_SOURCE)
            WorkDue(DAEMON_WORK_FORWARD);
    }
}

// The caller lowers users first; this only acts once the count has reached 0.
void DAEMON::ClosePortIfUnused(SHAREDPORT* port) {
    if (port->users == 0 && port->os_port)
        port->os_port = port_handler(port->kind)->Close(port->os_port);
}

// A port that already exists under this name is redirected: its remote side is overwritten and any
// link dropped. A missing one is created only when there is a remote port to connect to.
bool DAEMON::RestorePort(const char* local_name, int kind, int direction, const char* remote_host,
                         const char* remote_port_name, int32_t connection_id) {
    SHAREDPORTLIST& l = ports(kind, direction);
    DaemonLock lock(l.mutex);
    if (!lock || !local_name)
        return false;
    SHAREDPORT* p = l.find(local_name);
    if (!p) {
        // The limit of 256 is also the number of 's' tags that type_tag_ has room for.
        if (!remote_port_name || !*remote_port_name || l.count >= DAEMON_MAX_PORTS)
            return false;
        p = NewPort(kind, direction, local_name);
        if (!p)
            return false;
        // Not listed until a rescan finds the system port: nothing is opened before.
        p->present = 0;
        if (!l.insert(p)) {
            DestroyPort(p);
            return false;
        }
        PortAdded(p);
    }
    p->remote_host.assign_cstr(remote_host ? remote_host : "");
    // Only a host name is given here, so the address and port of an earlier connection must not
    // survive beside it.
    p->remote_address = 0;
    p->remote_port = 0;
    p->remote_port_name.assign_cstr(remote_port_name ? remote_port_name : "");
    p->connection_id = connection_id ? connection_id : daemon_new_connection_id();
    // The old link counted once on the instance and once on the port, so both counts are lowered
    // before the pointer is dropped. The instance mutex is taken inside the list mutex, in the
    // usual order.
    if (p->instance) {
        DaemonLock li(instance_mutex_);
        if (p->instance->users > 0)
            --p->instance->users;
        if (p->users > 0)
            --p->users;
    }
    p->instance = nullptr;
    p->wanted = 1;
    // Opens an existing present port at once. One created above has present 0 and stays closed.
    OpenPortFor(p);
    WorkDue(DAEMON_WORK_TIMERS);
    return true;
}

// Copies the values out under both locks, so the caller keeps no pointer into the records. On
// false, out is left as it was.
bool DAEMON::QueryPort(const char* local_name, int kind, int direction, DaemonPortQuery* out) {
    SHAREDPORTLIST& l = ports(kind, direction);
    DaemonLock lock(l.mutex);
    if (!lock || !local_name || !out)
        return false;
    SHAREDPORT* p = l.find(local_name);
    if (!p)
        return false;
    DaemonLock li(instance_mutex_);
    out->remote_host.assign(p->remote_host);
    out->remote_address = p->remote_address;
    out->remote_port = p->remote_port;
    out->remote_port_name.assign(p->remote_port_name);
    out->linked = p->instance != nullptr;
    out->remote_state = p->remote_state;
    // An unlinked port reports UDP and same_host false, so these two say something only when
    // linked is true.
    out->transport = p->instance ? p->instance->transport : DAEMON_TRANSPORT_UDP;
    out->same_host = p->instance ? p->instance->same_host != 0 : false;
    return true;
}

// ---- sends ------------------------------------------------------------------------

const char* DAEMON::HostName() {
    // Looked up on first use and then cached, with the configured name ahead of the system's. The
    // returned pointer is into host_name_, whose text Start clears and fills again.
    if (host_name_.empty()) {
        if (!config.host_name.empty())
            host_name_.assign(config.host_name);
        else
            net_host_name(host_name_);
    }
    return host_name_.c_str();
}

int DAEMON::LocalUdpPort() { return os_socket_local_port(udp_); }
int DAEMON::LocalTcpPort() { return os_socket_local_port(listen_); }

int DAEMON::SendUdp(uint32_t address, int port, const uint8_t* bytes, int length) {
    if (config.transport)
        return config.transport->SendTo(this, address, port, bytes, length);
    return os_socket_send_to(udp_, address, port, bytes, length);
}

// The mutex keeps frames from different threads from mixing on one stream. It is recursive, so
// SendToAllTcp can call this while holding it.
int DAEMON::SendFramed(TcpConnection* connection, const uint8_t* bytes, int length) {
    if (!connection || length < 0)
        return -1;
    DaemonLock lock(tcp_send_mutex_);
    if (!lock)
        return -1;
    // The length word and the message in one write: a second write would
    // wait for the peer to acknowledge the first.
    uint8_t head[4];
    // The length word excludes itself: a 20-byte message is preceded by 00 00 00 14, and a
    // complete send returns 24.
    osc_put_int32(head, length);
    if (!config.transport) {
        const OS_SOCKET_PART parts[] = {{head, 4}, {bytes, length}};
        return connection->socket ? os_socket_send_parts(connection->socket, parts, 2) : -1;
    }
    // An installed transport takes one contiguous buffer, so the length word and message are
    // joined in a copy.
    std::vector<uint8_t> frame(head, head + 4);
    frame.insert(frame.end(), bytes, bytes + length);
    return config.transport->SendTcp(this, connection, frame.data(), int(frame.size()));
}

// Results are ignored, so a failed send does not keep the message from the remaining connections.
// The lock is held for the whole walk.
void DAEMON::SendToAllTcp(const uint8_t* bytes, int length) {
    DaemonLock lock(tcp_send_mutex_);
    if (!lock)
        return;
    if (peer_link_ && peer_link_->socket)
        SendFramed(peer_link_, bytes, length);
    for (TcpConnection* c = active_connections_.first; c; c = c->next)
        SendFramed(c, bytes, length);
}

void DAEMON::SendToTargets(const uint8_t* bytes, int length) {
    // The two targets are independent: setting one address to 0 silences that one and leaves the
    // other.
    if (config.broadcast.address)
        SendUdp(config.broadcast.address, config.broadcast.port, bytes, length);
    if (config.local.address)
        SendUdp(config.local.address, config.local.port, bytes, length);
}

void DAEMON::AddIdentityAnswer(RemoteInstance* to, bool korvo) {
    uint8_t message[400];
    // Assigned afresh on each call, because AddIdentityAnswers may call twice for one bundle and
    // the suffix would otherwise pile up. Over TCP "studio" becomes "studio(USB)" both times.
    to->own_name.assign_cstr(HostName());
    if (to->transport == DAEMON_TRANSPORT_TCP)
        to->own_name.append_cstr("(USB)");
    // The buffer leaves room to spare: 12 bytes for "/hostname", 8 for the tags, 256 for a long
    // padded name and 12 for the integers make 288 of 400.
    OscBuilder b(message, int(sizeof message));
    b.str(korvo ? "/korvo" : "/hostname");
    b.str(",siii");
    b.str(to->own_name.c_str());
    b.i32(identity_values_[0]);
    b.i32(identity_values_[1]);
    b.i32(-1);
    if (b.ok)
        to->AddElement(message, b.length);
}

// Both flags put two messages into the same bundle. DAEMON_FLAGS_DAEMON (0xBF6) contains 0x4 but
// not 0x8, so it answers with "/hostname" only; DAEMON_FLAGS_EDITOR (0x2) adds nothing.
void DAEMON::AddIdentityAnswers(RemoteInstance* to) {
    if (flags_ & DAEMON_ANSWER_HOSTNAME)
        AddIdentityAnswer(to, false);
    if (flags_ & DAEMON_ANSWER_KORVO)
        AddIdentityAnswer(to, true);
}

// The tag decides which arguments are written: ",ii" takes id and value, ",iss" takes id, s1 and
// s2, and any other tag gets the id alone. s1 and s2 are read only for ",iss".
void DAEMON::SendPortMessage(RemoteInstance* to, int index, const char* tag, int32_t id, int32_t value, const char* s1,
                             const char* s2) {
    uint8_t message[DAEMON_PACKET_SIZE];
    OscBuilder b(message, int(sizeof message));
    b.str(kDaemonPortAddress[index & 3]);
    b.str(tag);
    b.i32(id);
    if (std::strcmp(tag, ",ii") == 0)
        b.i32(value);
    if (std::strcmp(tag, ",iss") == 0) {
        b.str(s1);
        b.str(s2);
    }
    // A message that did not fit is dropped whole. One that did is only queued in the bundle,
    // which goes out when it fills up or is flushed.
    if (b.ok)
        to->AddElement(message, b.length);
}
