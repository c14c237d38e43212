// Discovery, instance ageing, the port-state timers and clock sync.
#include <cstring>

#include "foundation/error.h"
#include "ports/daemon/daemon_internal.h"

namespace {

// OSC strings are padded with zeros to a multiple of four: 9 characters plus 3 zeros make 12, 6
// plus 2 make 8. No type tag follows, and that is how Dispatch tells a question from an
// announcement.
const uint8_t kHostnameQuery[12] = {'/', 'h', 'o', 's', 't', 'n', 'a', 'm', 'e', 0, 0, 0};
const uint8_t kKorvoQuery[8] = {'/', 'k', 'o', 'r', 'v', 'o', 0, 0};

}  // namespace

// The targets are served before tcp_send_mutex_ is taken, so a failed lock costs only the TCP half
// of the round.
void DAEMON::SendDiscovery() {
    if (flags_ & DAEMON_QUERY_HOSTNAME)
        SendToTargets(kHostnameQuery, 12);
    if (flags_ & DAEMON_QUERY_KORVO)
        SendToTargets(kKorvoQuery, 8);
    DaemonLock lock(tcp_send_mutex_);
    if (!lock)
        return;
    if (flags_ & DAEMON_QUERY_HOSTNAME)
        SendToAllTcp(kHostnameQuery, 12);
    if (flags_ & DAEMON_QUERY_KORVO)
        SendToAllTcp(kKorvoQuery, 8);
}

void DAEMON::ServiceTimers() {
    {
        // Port lists first, instance list last: ServicePorts and ConnectRequest nest the two kinds
        // of lock in that order too, and reversing it here could deadlock. The block closes before
        // ServicePorts runs, which takes these mutexes itself.
        DaemonLock l0(port_lists_[0].mutex), l1(port_lists_[1].mutex), l2(port_lists_[2].mutex),
            l3(port_lists_[3].mutex), li(instance_mutex_);
        if (l0 && l1 && l2 && l3 && li) {
            const uint32_t now = time_ms();
            for (RemoteInstance* r = instances_.first; r;) {
                RemoteInstance* next = r->next;
                // Unsigned subtraction keeps the age right when the millisecond counter wraps:
                // last_seen 0xFFFFFFFE and now 5 give 7.
                const uint32_t silence = now - r->last_seen;
                if (silence > 4000) {
                    cstring<32> dotted;
                    dotted.format_ipv4(r->address);
                    if (r->users > 0) {
                        // An entry with users is kept from 4001 to 7000 ms of silence and asked
                        // for its identity at most once a second; an answer refreshes last_seen
                        // through ApplyIdentity. At 7001 ms it goes even though ports use it.
                        if (silence > 7000) {
                            debug_print_limited("Deleting used remote instance (%s)\n", dotted.c_str());
                            ReleaseInstance(r);
                        } else if (now - r->last_ping > 1000) {
                            r->last_ping = now;
                            if (flags_ & DAEMON_QUERY_HOSTNAME)
                                r->SendRaw(kHostnameQuery, 12);
                            if (flags_ & DAEMON_QUERY_KORVO)
                                r->SendRaw(kKorvoQuery, 8);
                        }
                    } else {
                        debug_print_limited("Deleting unused remote instance (%s)\n", dotted.c_str());
                        ReleaseInstance(r);
                    }
                }
                r = next;
            }
        }
    }
    ServicePorts(0);
    ServicePorts(1);
}

// Tells whether ServiceTimers has anything to do. A lock that fails counts as yes, because the
// lists could not be looked at.
bool DAEMON::TimersActive() {
    {
        DaemonLock li(instance_mutex_);
        if (!li || instances_.first)
            return true;
    }
    for (SHAREDPORTLIST& l : port_lists_) {
        DaemonLock lock(l.mutex);
        if (!lock)
            return true;
        for (SHAREDPORT* p = l.first; p; p = p->next)
            if (p->instance || (p->wanted && !p->remote_host.empty() && !p->remote_port_name.empty()))
                return true;
    }
    return false;
}

void DAEMON::ServicePorts(int kind) {
    kind = kind ? 1 : 0;
    for (int d = 0; d < 2; ++d) {
        SHAREDPORTLIST& l = ports(kind, d);
        DaemonLock lock(l.mutex);
        if (!lock)
            continue;
        // The peer searches its list of the other direction (ConnectRequest, StateQuery) but
        // answers on this same address, so its state notice leads back to list d here. Kind 1 with
        // d = 0 gives 2.
        const int request = kind * 2 + d;
        for (SHAREDPORT* p = l.first; p; p = p->next) {
            DaemonLock li(instance_mutex_);
            if (!li)
                continue;
            const uint32_t now = time_ms();
            if (RemoteInstance* r = p->instance) {
                bool open_request = false;
                bool query = false;
                switch (p->remote_state) {
                    case PORT_STATE_UNKNOWN:
                        // Repeats an earlier open request after 5 s without a known state; 0 in
                        // last_open_request means none was made.
                        open_request = p->wanted && p->last_open_request != 0 && now - p->last_open_request > 5000;
                        break;
                    case PORT_STATE_DOWN: query = now - p->last_query > 10000; break;
                    case PORT_STATE_UP: query = p->wanted && now - p->last_query > 20000; break;
                    default: break;
                }
                if (open_request || query) {
                    r->BeginBundle();
                    if (open_request)
                        SendPortMessage(r, request, ",iss", p->connection_id, 0, p->name(),
                                        p->remote_port_name.c_str());
                    else
                        SendPortMessage(r, request, ",i", p->connection_id, 0, nullptr, nullptr);
                    r->FlushBundle();
                    r->last_ping = now;
                    if (open_request)
                        p->last_open_request = now;
                    else
                        p->last_query = now;
                }
                continue;
            }
            if (!p->wanted || p->remote_host.empty() || p->remote_port_name.empty())
                continue;
            if (RemoteInstance* r = FindInstanceByHost(p->remote_host.c_str())) {
                p->instance = r;
                p->remote_address = r->address;
                p->remote_port = r->port;
                // The link is counted in r->users and p->users alike. The first count keeps
                // ServiceTimers from dropping the instance after only 4 s of silence.
                ++r->users;
                r->BeginBundle();
                // Identity goes ahead of the request because ConnectRequest ignores a sender it
                // has no instance for.
                AddIdentityAnswers(r);
                SendPortMessage(r, request, ",iss", p->connection_id, 0, p->name(), p->remote_port_name.c_str());
                r->FlushBundle();
                ++p->users;
                p->last_open_request = now;
                OpenPortFor(p);
            } else if (last_discovery_ == 0 || now - last_discovery_ > 1000) {
                last_discovery_ = now;
                SendDiscovery();
            }
        }
    }
}

// The number of 64-bit values selects the step: one is answered with three, three with four, four
// with nothing. Both ends thus pass the same four times to rtt_from. Three or four values arriving
// in the wrong sync_state set it back to 1 and give no sample.
void DAEMON::HandleSync(const uint8_t* arguments, int length, uint32_t address, int port, int64_t receive_time) {
    DaemonLock lock(instance_mutex_);
    if (!lock)
        return;
    RemoteInstance* r = FindInstance(address, port);
    if (!r)
        return;
    const int64_t tn = os_time_microseconds();
    OscReader rd(arguments, length);
    const char* tag = rd.str();
    if (!rd.ok || tag[0] != ',')
        return;
    int count = 0;
    while (count < 4 && tag[1 + count] == 'h')
        ++count;
    int64_t v[4] = {0, 0, 0, 0};
    for (int i = 0; i < count; ++i)
        v[i] = rd.i64();
    if (!rd.ok)
        return;  // fewer values than the type tag announces
    if (r->same_host) {
        r->sync_state = 4;
        int64_t sample = 0;
        if (time_sub(receive_time, r->last_sync_time, &sample))
            r->AddRttSample(sample);
        return;
    }
    if (count == 1) {
        // With v[0] = 100, arrival at 130 and tn = 135 the answer is 100, 130, 135. State 3 then
        // waits for the closing four values.
        const int64_t answer[3] = {v[0], receive_time, tn};
        r->SendSync(answer, 3);
        r->sync_state = 3;
        r->last_sync_time = receive_time;
    } else if (count == 3) {
        if (r->sync_state == 2) {
            const int64_t closing[4] = {v[0], v[1], v[2], receive_time};
            r->SendSync(closing, 4);
            r->last_sync_time = tn;
            int64_t sample = 0;
            if (rtt_from(v[0], v[1], v[2], receive_time, &sample))
                r->AddRttSample(sample);
            r->sync_state = 4;
        } else {
            r->sync_state = 1;
        }
    } else if (count == 4) {
        if (r->sync_state == 3) {
            int64_t sample = 0;
            if (rtt_from(v[0], v[1], v[2], v[3], &sample))
                r->AddRttSample(sample);
            r->sync_state = 4;
        } else {
            r->sync_state = 1;
        }
    }
}
