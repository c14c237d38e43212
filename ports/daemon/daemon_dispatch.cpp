// The dispatcher: every received message with its replies, and the data path
// in both directions (ForwardLocalInput out, ReceiveData in).
#include <cstring>
#include <new>

#include "foundation/error.h"
#include "ports/daemon/daemon_internal.h"
#include "ports/port_handler.h"

namespace {

// The first four bytes of the message, to pick the port addresses quickly.
bool starts_with4(const uint8_t* m, const char* four) { return std::memcmp(m, four, 4) == 0; }

// Links and count change together, as MakeRoomForInstance relies on count for its limit. In an
// empty list the new entry is also the last.
void insert_front(RemoteInstanceList& l, RemoteInstance* r) {
    r->owner = &l;
    r->prev = nullptr;
    r->next = l.first;
    if (l.first)
        l.first->prev = r;
    else
        l.last = r;
    l.first = r;
    ++l.count;
}

}  // namespace

void DAEMON::Dispatch(const uint8_t* message, int length, const DaemonSender& sender, int64_t receive_time) {
    if (!message || length < 8)
        return;
    int size = 0;
    if (daemon_address_is(message, length, "/hostname", &size) || daemon_address_is(message, length, "/korvo", &size)) {
        const bool korvo = message[1] == 'k';
        // A question and an announcement share one address; only the announcement has a non-zero
        // type tag behind it. A bare 8-byte /korvo fails the length test and is taken as a
        // question.
        const bool has_arguments = length > size + 3 && osc_get_int32(message + size) != 0;
        if (has_arguments) {
            if (flags_ & (korvo ? DAEMON_QUERY_KORVO : DAEMON_QUERY_HOSTNAME))
                ApplyIdentity(message + size, length - size, sender);
        } else if (flags_ & (korvo ? DAEMON_ANSWER_KORVO : DAEMON_ANSWER_HOSTNAME)) {
            AddIdentityAnswer(&reply_, korvo);
        }
        return;
    }
    if (daemon_address_is(message, length, "/disconnect")) {
        DaemonLock l0(port_lists_[0].mutex), l1(port_lists_[1].mutex), l2(port_lists_[2].mutex),
            l3(port_lists_[3].mutex), li(instance_mutex_);
        if (!l0 || !l1 || !l2 || !l3 || !li)
            return;
        if (RemoteInstance* r = FindInstance(sender.address, sender.port))
            ReleaseInstance(r);
        return;
    }
    if (daemon_address_is(message, length, "/sync", &size)) {
        HandleSync(message + size, length - size, sender.address, sender.port, receive_time);
        return;
    }
    if (starts_with4(message, "/mid") || starts_with4(message, "/kbm")) {
        // HandlePortMessage takes the arguments at a fixed offset of 12, the padded size of the
        // port addresses.
        if (length < 12)
            return;
        HandlePortMessage(message, length, sender, receive_time);
    }
}

void DAEMON::ApplyIdentity(const uint8_t* arguments, int length, const DaemonSender& sender) {
    OscReader r(arguments, length);
    const char* tag = r.str();
    if (!r.ok || tag[0] != ',' || tag[1] != 's')
        return;
    const char* host = r.str();
    int32_t values[3] = {0, 0, 0};
    for (int i = 0; i < 3 && tag[2 + i] == 'i'; ++i)
        values[i] = r.i32();
    if (!r.ok)
        return;  // shorter than its type tag says
    // -1 stands for the port the announcement came from: sent from port 5000, it gives sync_port
    // 5000. A missing third integer leaves 0, which means no timestamps.
    int32_t sync_port = values[2] == -1 ? sender.port : values[2];

    // All five locks, in the order every other path takes them: making room
    // may release an entry, which touches the port lists.
    DaemonLock l0(port_lists_[0].mutex), l1(port_lists_[1].mutex), l2(port_lists_[2].mutex), l3(port_lists_[3].mutex),
        lock(instance_mutex_);
    if (!l0 || !l1 || !l2 || !l3 || !lock)
        return;
    RemoteInstance* inst = FindInstance(sender.address, sender.port);
    // The host name is the second key: a device that comes back with another address or port keeps
    // its entry, and with it the ports linked to that entry. Address, port and connection are then
    // overwritten below.
    if (!inst)
        inst = FindInstanceByHost(host);
    cstring<32> dotted;
    dotted.format_ipv4(sender.address);
    if (!inst) {
        if (!MakeRoomForInstance(sender.address))
            return;
        inst = mem_new<RemoteInstance>(DAEMON_INSTANCE_TAG);
        if (!inst)
            return;
        inst->daemon = this;
        inst->id = daemon_next_record_id();
        debug_print_limited("Created remote instance (%s)\n", dotted.c_str());
        inst->host_name.assign_cstr(host);
        inst->same_host = std::strcmp(host, HostName()) == 0 ? 1 : 0;
        insert_front(instances_, inst);
        RemoteInstanceCreated(inst);
        // TimersActive can be false while the table is empty, so a first entry has to bring the
        // timers back for its ageing.
        WorkDue(DAEMON_WORK_TIMERS);
    }
    inst->version = values[0];
    inst->second_value = values[1];
    inst->address = sender.address;
    inst->port = sender.port;
    inst->transport = sender.transport;
    inst->connection = sender.connection;
    inst->last_seen = time_ms();
    if (sync_port == 0) {
        debug_print_limited("Remote instance (%s) doesn't support timestamp\n", dotted.c_str());
        inst->sync_state = 0;
        inst->sync_port = 0;
    } else if (inst->sync_state == 0) {
        debug_print_limited("Remote instance (%s) supports timestamps (port %d)\n", dotted.c_str(), sync_port);
        // Only a state of 0 is raised to 1, so a repeated announcement does not restart a sync
        // exchange already under way.
        inst->sync_state = 1;
        inst->sync_port = sync_port;
    }
    RemoteInstanceUpdated(inst);
}

namespace {

// The entry heard from least recently that nothing uses: no port connected
// through it and no TCP connection of its own. With `address` set, only that
// sender address's entries are looked at.
RemoteInstance* least_recent_unused(RemoteInstanceList& list, const uint32_t* address) {
    const uint32_t now = time_ms();
    RemoteInstance* pick = nullptr;
    for (RemoteInstance* r = list.first; r; r = r->next) {
        if (r->users > 0 || r->connection || (address && r->address != *address))
            continue;
        // Ages are compared rather than times, which holds across a wrap of the counter: at now =
        // 100, last_seen 0xFFFFFFF0 is 116 ms old and beats last_seen 50, which is 50 ms old. On a
        // tie the entry nearer the front stays.
        if (!pick || now - r->last_seen > now - pick->last_seen)
            pick = r;
    }
    return pick;
}

}  // namespace

// Anyone on the network can announce: a flood of announcers must not fill
// the table and shut out a device the user wants. One sender address holds a
// bounded share, and a full table gives up the entry heard from least
// recently that nothing uses; an entry in use is never given up.
bool DAEMON::MakeRoomForInstance(uint32_t address) {
    int same = 0;
    for (RemoteInstance* r = instances_.first; r; r = r->next)
        same += r->address == address ? 1 : 0;
    RemoteInstance* victim = nullptr;
    // The per-address limit comes first and takes its victim from the same address, so a sender at
    // its limit displaces only entries of that address. In both cases one entry leaves before the
    // caller adds one, so count does not grow.
    if (same >= DAEMON_MAX_INSTANCES_PER_ADDRESS) {
        victim = least_recent_unused(instances_, &address);
        if (!victim)
            return false;
    } else if (instances_.count >= DAEMON_MAX_INSTANCES) {
        victim = least_recent_unused(instances_, nullptr);
        if (!victim)
            return false;
    } else {
        return true;
    }
    cstring<32> dotted;
    dotted.format_ipv4(victim->address);
    debug_print_limited("Deleting remote instance (%s) to make room\n", dotted.c_str());
    ReleaseInstance(victim);
    return true;
}

void DAEMON::HandlePortMessage(const uint8_t* message, int length, const DaemonSender& sender, int64_t receive_time) {
    int index = -1;
    for (int i = 0; i < 4; ++i)
        if (daemon_address_is(message, length, kDaemonPortAddress[i]))
            index = i;
    if (index < 0)
        return;
    // index holds both facts: 3 is kind 1 with the odd address, 2 is kind 1 with the even one.
    const int kind = index / 2;
    const bool out_address = (index & 1) != 0;
    const bool serve = (flags_ & (kind ? DAEMON_KBMOUSE_PORTS : DAEMON_MIDI_PORTS)) != 0;
    const uint8_t* args = message + 12;
    const int alen = length - 12;
    if (alen < 4 || osc_get_int32(args) == 0) {
        if (serve)
            PortListReply(kind, index);
        return;
    }
    int tag_size = osc_skip_string(args, alen);
    if (tag_size == 0)
        return;
    const uint8_t* rest = args + tag_size;
    const int rlen = alen - tag_size;
    const bool untimed = daemon_address_is(args, alen, ",ib");
    const bool timed = daemon_address_is(args, alen, ",ihb");
    if ((untimed || timed) && out_address) {
        if (!serve)
            return;
        bool retime = false;
        {
            // This lock must be gone before ReceiveData, which takes the port list first and the
            // instances second; holding it across the call would turn that order round.
            DaemonLock li(instance_mutex_);
            if (!li)
                return;
            if (RemoteInstance* r = FindInstance(sender.address, sender.port)) {
                r->last_seen = time_ms();
                retime = r->same_host != 0;
            }
        }
        ReceiveData(rest, rlen, kind, timed, retime, sender, receive_time);
        return;
    }
    if (daemon_address_is(args, alen, ",iss")) {
        if (serve)
            ConnectRequest(kind, index, rest, rlen, sender);
    } else if (daemon_address_is(args, alen, ",ii")) {
        if (serve)
            StateNotice(kind, index, rest, rlen, sender);
    } else if (daemon_address_is(args, alen, ",i")) {
        if (serve)
            StateQuery(kind, index, rest, rlen, sender);
    } else {
        PortListAnswer(kind, index, args, alen, sender);
    }
}

// The same message covers three cases: an empty sender port name ends a link, a known id from the
// linked instance refreshes it, and anything else makes a new link, ending the port's previous one
// first. Both locks are held throughout, so the user counts and the link fields change together.
void DAEMON::ConnectRequest(int kind, int index, const uint8_t* arguments, int length, const DaemonSender& sender) {
    OscReader rd(arguments, length);
    const int32_t id = rd.i32();
    const char* sender_port = rd.str();
    const char* target = rd.str();
    if (!rd.ok)
        return;
    // The peer names its own direction, so the matching port here is in the opposite list: address
    // 0 leads to list 1.
    const int direction = 1 - (index & 1);
    SHAREDPORTLIST& l = ports(kind, direction);
    DaemonLock lock(l.mutex);
    if (!lock)
        return;
    DaemonLock li(instance_mutex_);
    if (!li)
        return;
    RemoteInstance* inst = FindInstance(sender.address, sender.port);
    if (!inst)
        return;
    inst->last_seen = time_ms();

    SHAREDPORT* p = l.find(target);
    // Desktop control needs local consent: a device never opens a keyboard/mouse
    // port by itself, it only answers a connection the local user made or
    // restored (that port is wanted, with the device as its remote host).
    if (kind == PORT_KIND_KBMOUSE && *sender_port &&
        (!p || !p->wanted || p->remote_host.empty() ||
         std::strcmp(p->remote_host.c_str(), inst->host_name.c_str()) != 0)) {
        debug_print_limited("Daemon: connect request for %s from %s refused: not connected from this computer\n",
                            target, inst->host_name.c_str());
        return;
    }
    if (!p) {
        const uint32_t auto_mask = kind ? DAEMON_AUTO_CREATE_KBMOUSE_PORT : DAEMON_AUTO_CREATE_MIDI_PORT;
        if (!*sender_port || l.count >= DAEMON_MAX_PORTS || !(flags_ & auto_mask))
            return;
        p = NewPort(kind, direction, target);
        if (!p)
            return;
        p->present = 0;
        // Until insert succeeds the port belongs to this method, which has to destroy it on
        // failure.
        if (!l.insert(p)) {
            DestroyPort(p);
            return;
        }
        p->remote_host.assign(inst->host_name);
        p->remote_port_name.assign_cstr(sender_port);
        PortAdded(p);
        debug_print_limited("Incoming connection to port that doesn't exist yet %s, adding it to local port list\n",
                            target);
    }

    if (!*sender_port) {
        debug_print_limited("Received end of connection notice for %s (id is %d, known id is %d)\n", p->name(), id,
                            p->connection_id);
        // Only the linked instance may end the link.
        if (id != p->connection_id || (p->instance && p->instance != inst))
            return;
        // Read before instance is cleared below. A port with no instance passes the check above
        // too, and must not lower inst->users.
        const bool was_linked = p->instance == inst;
        p->remote_host.clear();
        p->remote_address = 0;
        p->remote_port = 0;
        p->remote_port_name.clear();
        p->wanted = 0;
        p->connection_id = 0;
        p->instance = nullptr;
        p->remote_state = PORT_STATE_UNKNOWN;
        if (was_linked && inst->users > 0)
            --inst->users;
        if (p->users > 0)
            --p->users;
        ClosePortIfUnused(p);
        return;
    }

    // A peer repeats its request while it does not know the state. The same instance and id then
    // refresh the fields, but the user counts stay as they are: 1 remains 1.
    const bool repeat = p->instance == inst && p->connection_id == id && !p->remote_port_name.empty();
    if (!repeat && p->instance && !p->remote_port_name.empty()) {
        RemoteInstance* old = p->instance;
        old->BeginBundle();
        // The peer's ConnectRequest reads the empty name as the end of the link, and accepts it
        // only under the old id, so this goes out before connection_id is overwritten.
        SendPortMessage(old, kind * 2 + p->direction, ",iss", p->connection_id, 0, "", p->remote_port_name.c_str());
        old->FlushBundle();
        if (old->users > 0)
            --old->users;
        if (p->users > 0)
            --p->users;
    }
    p->remote_host.assign(inst->host_name);
    p->remote_address = inst->address;
    p->remote_port = inst->port;
    p->remote_port_name.assign_cstr(sender_port);
    p->connection_id = id;
    p->instance = inst;
    p->last_open_request = time_ms();
    // ForwardLocalInput sends only for a port in this state, so input can flow without waiting for
    // a state notice.
    p->remote_state = PORT_STATE_UP;
    if (!repeat) {
        ++inst->users;
        ++p->users;
    }
    debug_print_limited("Incoming connection to %s, remote-id %d\n", p->name(), id);
    OpenPortFor(p);
    // The UP notice depends on an open os_port. It returns on the address the request used:
    // address 0 gave direction 1, and 1 - 1 is 0 again.
    if (p->os_port) {
        inst->BeginBundle();
        SendPortMessage(inst, kind * 2 + (1 - p->direction), ",ii", id, PORT_STATE_UP, nullptr, nullptr);
        inst->FlushBundle();
        debug_print_limited("Handle opened for Incoming connection to %s, sending UP state\n", p->name());
        p->local_state = PORT_STATE_UP;
    }
}

// A notice comes back on the address the original request went out on, so index & 1 is this side's
// own list and is not turned round as in ConnectRequest.
void DAEMON::StateNotice(int kind, int index, const uint8_t* arguments, int length, const DaemonSender& sender) {
    OscReader rd(arguments, length);
    const int32_t id = rd.i32();
    const int32_t state = rd.i32();
    if (!rd.ok || state < PORT_STATE_UNKNOWN || state > PORT_STATE_UP)
        return;
    SHAREDPORTLIST& l = ports(kind, index & 1);
    DaemonLock lock(l.mutex);
    if (!lock)
        return;
    DaemonLock li(instance_mutex_);
    if (!li)
        return;
    RemoteInstance* inst = FindInstance(sender.address, sender.port);
    if (!inst)
        return;
    inst->last_seen = time_ms();
    for (SHAREDPORT* p = l.first; p; p = p->next) {
        // Ids from different instances may coincide, so both id and instance have to match.
        if (p->connection_id == id && p->instance == inst) {
            p->remote_state = state;
            return;
        }
    }
}

void DAEMON::StateQuery(int kind, int index, const uint8_t* arguments, int length, const DaemonSender& sender) {
    OscReader rd(arguments, length);
    const int32_t id = rd.i32();
    if (!rd.ok)
        return;
    SHAREDPORTLIST& l = ports(kind, 1 - (index & 1));
    DaemonLock lock(l.mutex);
    if (!lock)
        return;
    DaemonLock li(instance_mutex_);
    if (!li)
        return;
    RemoteInstance* inst = FindInstance(sender.address, sender.port);
    if (!inst)
        return;
    inst->last_seen = time_ms();
    int32_t answer = -1;
    for (SHAREDPORT* p = l.first; p && answer < 0; p = p->next) {
        if (p->connection_id != id)
            continue;
        if (p->instance == inst)
            answer = p->os_port ? PORT_STATE_UP : PORT_STATE_DOWN;
        else
            debug_print_limited("Found port matching ID, but not daemon (%d)\n",
                                p->instance ? int(p->instance->id) : 0);
    }
    if (answer < 0) {
        debug_print_limited("Couldn't find local port with matching ID and daemon, returning UNKNOWN state\n");
        // A missing port is answered too, not met with silence: a peer running this code stores
        // UNKNOWN and then repeats its open request from ServicePorts if it still wants the port.
        answer = PORT_STATE_UNKNOWN;
    }
    inst->BeginBundle();
    SendPortMessage(inst, index, ",ii", id, answer, nullptr, nullptr);
    inst->FlushBundle();
}

// The type tag stands before the names in the message, so the names are counted first and written
// in a second walk. The list stays locked across both, so they see the same ports.
void DAEMON::PortListReply(int kind, int index) {
    SHAREDPORTLIST& l = ports(kind, index & 1);
    DaemonLock lock(l.mutex);
    if (!lock)
        return;
    // The answer is one element of one bundle: names stop where it is full.
    const int room = DAEMON_PACKET_SIZE - 16 - 4;
    int names = 0;
    int name_bytes = 0;
    for (SHAREDPORT* p = l.first; p; p = p->next) {
        if (!p->present)
            continue;
        int nb = osc_padded_size(p->length);
        // The size with this name included: 12 for the address, the padded tag of a comma and
        // names + 1 letters, then the names. A first name of 5 characters gives 12 + 4 + 8 = 24.
        int total = 12 + osc_padded_size(names + 2) + name_bytes + nb;
        if (names + 1 > DAEMON_MAX_PORTS || total > room)
            break;
        ++names;
        name_bytes += nb;
    }
    uint8_t message[DAEMON_PACKET_SIZE];
    OscBuilder b(message, room);
    b.str(kDaemonPortAddress[index]);
    b.str(type_tag_, 1 + names);
    int written = 0;
    for (SHAREDPORT* p = l.first; p && written < names; p = p->next) {
        if (!p->present)
            continue;
        b.str(p->name());
        ++written;
    }
    if (b.ok)
        reply_.AddElement(message, b.length);
}

// Begin and End bracket the names under one lock. The loop stops at a truncated or empty name, yet
// RemotePortListEnd still runs, so a started list is closed in either case.
void DAEMON::PortListAnswer(int kind, int index, const uint8_t* arguments, int length, const DaemonSender& sender) {
    OscReader rd(arguments, length);
    const char* tag = rd.str();
    if (!rd.ok || tag[0] != ',')
        return;
    DaemonLock li(instance_mutex_);
    if (!li)
        return;
    RemoteInstance* inst = FindInstance(sender.address, sender.port);
    if (!inst)
        return;
    inst->last_seen = time_ms();
    const int direction = index & 1;
    RemotePortListBegin(inst, kind, direction);
    for (int i = 1; tag[i] == 's'; ++i) {
        const char* name = rd.str();
        if (!rd.ok || !*name)
            break;
        RemotePortName(inst, name, kind, direction);
    }
    RemotePortListEnd(inst, kind, direction);
}

// The port list stays locked through the handler calls, so the port found remains valid while data
// is sent to it; instance_mutex_ is needed only for the search and is released after it.
void DAEMON::ReceiveData(const uint8_t* arguments, int length, int kind, bool timed, bool retime,
                         const DaemonSender& sender, int64_t receive_time) {
    OscReader rd(arguments, length);
    const int32_t id = rd.i32();
    const int64_t send_time = timed ? rd.i64() : 0;
    const int32_t blob_length = rd.i32();
    if (!rd.ok || blob_length < 0 || blob_length > rd.left())
        return;
    const uint8_t* blob = arguments + rd.pos;

    SHAREDPORTLIST& l = ports(kind, PORT_DESTINATION);
    SHAREDPORT* port = nullptr;
    DaemonLock lock(l.mutex);
    if (!lock)
        return;
    {
        DaemonLock li(instance_mutex_);
        if (!li)
            return;
        // Data goes only to the port linked to the sender under this id.
        for (SHAREDPORT* p = l.first; p; p = p->next) {
            if (p->connection_id == id && p->instance && p->instance->address == sender.address &&
                p->instance->port == sender.port) {
                port = p;
                break;
            }
        }
    }
    if (!port) {
        debug_print_limited(
            "Received MIDI packets to unknown ID:%d, sending UNKNOWN state notification to remote daemon\n", id);
        // Once its StateNotice has stored UNKNOWN, a sender running this code stops forwarding
        // from that port.
        SendPortMessage(&reply_, kind * 2, ",ii", id, PORT_STATE_UNKNOWN, nullptr, nullptr);
        return;
    }
    if (kind == PORT_KIND_KBMOUSE && !port->wanted) {
        debug_print_limited(
            "Daemon: keyboard/mouse data for %s dropped: the connection was not made on this computer\n", port->name());
        return;
    }
    PORT_HANDLER* handler = port_handler(kind);
    if (!port->os_port)
        port->os_port = handler->Open(PORT_DESTINATION, port->name());
    if (!timed) {
        handler->Send(port->os_port, blob, blob_length, 0);
        return;
    }
    // A record is 8 bytes of time, 4 of length and n of data, with no padding between records. Two
    // records of 3 bytes fill 30: the second starts at 15 and pos ends at 30. Twelve bytes or
    // fewer cannot hold any data and end the loop.
    for (int pos = 0; blob_length - pos > 12;) {
        const int64_t record_time = osc_get_int64(blob + pos);
        const int32_t n = osc_get_int32(blob + pos + 8);
        if (n < 0 || n > blob_length - pos - 12)
            break;
        // A time that cannot be brought into this clock is delivered as "now" (0).
        int64_t local = 0, offset = 0;
        // On the same host the time is used as it is. Otherwise it is shifted by receive_time -
        // send_time: a record at 990, sent at 1000 and received at 1500, becomes 1490.
        if (retime)
            local = record_time;
        else if (record_time != 0 && receive_time != 0 &&
                 !(time_sub(receive_time, send_time, &offset) && time_add(record_time, offset, &local)))
            local = 0;
        if (n > 0)
            handler->Send(port->os_port, blob + pos + 12, n, local);
        pos += 12 + n;
    }
}

// Drains one open, linked port after another and packs its input into packets. The header is built
// once per port and patched for each packet. A port whose remote state is not UP is skipped before
// Receive, so its input is not read here.
void DAEMON::ForwardLocalInput(int kind) {
    kind = kind ? 1 : 0;
    PORT_HANDLER* handler = port_handler(kind);
    SHAREDPORTLIST& l = ports(kind, PORT_SOURCE);
    DaemonLock lock(l.mutex);
    if (!lock)
        return;
    uint8_t* buffer = forward_buffer_[kind];
    uint8_t* read = read_buffer_[kind];
    for (SHAREDPORT* p = l.first; p; p = p->next) {
        if (!p->os_port)
            continue;
        DaemonLock li(instance_mutex_);
        if (!li)
            continue;
        RemoteInstance* r = p->instance;
        if (!r || p->remote_state != PORT_STATE_UP)
            continue;
        // For another host, times go out only once sync_state has left 0, the value ApplyIdentity
        // sets when no timestamp port is announced.
        const bool timed = r->same_host || r->sync_state > 0;
        // address, type tag, id, [send time], blob length, then the blob
        OscBuilder b(buffer, DAEMON_PACKET_SIZE);
        b.str(kDaemonPortAddress[kind * 2 + 1]);
        b.str(timed ? ",ihb" : ",ib");
        // The offsets let send patch the fields in place. In a timed message the id is at 20, the
        // time at 24 and the blob at 36; in an untimed one the blob starts at 24.
        const int id_at = b.length;
        b.i32(p->connection_id);
        const int time_at = b.length;
        if (timed)
            b.i64(0);
        b.i32(0);
        const int header = b.length;
        int fill = header;
        auto send = [&]() {
            // The blob length leaves out the padding: 15 bytes are announced as 15 but take up 16,
            // the last one zeroed because the reused buffer may hold older bytes.
            const int blob = fill - header;
            osc_put_int32(buffer + header - 4, blob);
            const int padded = header + ((blob + 3) & ~3);
            std::memset(buffer + fill, 0, size_t(padded - fill));
            osc_put_int32(buffer + id_at, p->connection_id);
            // Stamped at the moment of sending, since the receiver works out its clock offset from
            // this time.
            if (timed)
                osc_put_int64(buffer + time_at, os_time_microseconds());
            r->SendRaw(buffer, padded);
            fill = header;
        };
        for (;;) {
            int64_t time = 0;
            const int n = handler->Receive(p->os_port, read, DAEMON_PORT_READ_SIZE, &time);
            const int need = timed ? 12 + n : n;
            // Sends what is gathered before a record that would not fit once padded, and again
            // when the input runs dry. The test fill > header keeps an empty packet from going
            // out.
            if (fill > header && (n <= 0 || ((fill + need + 3) & ~3) > DAEMON_PACKET_SIZE))
                send();
            if (n <= 0)
                break;
            if (timed) {
                // Only MIDI records carry their time; 0 has the receiver deliver the others as
                // "now".
                osc_put_int64(buffer + fill, kind == PORT_KIND_MIDI ? time : 0);
                osc_put_int32(buffer + fill + 8, n);
                fill += 12;
            }
            std::memcpy(buffer + fill, read, size_t(n));
            fill += n;
        }
    }
}

// An address without arguments is what HandlePortMessage answers with the port list, and 12 bytes
// just pass the length test in Dispatch.
void DAEMON::QueryPortList(int kind, int direction) {
    uint8_t message[12];
    osc_write_string(message, 12, kDaemonPortAddress[(kind ? 2 : 0) + (direction ? 1 : 0)]);
    SendToTargets(message, 12);
    SendToAllTcp(message, 12);
}
