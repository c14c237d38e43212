// The DAEMON service: shares this computer's MIDI and keyboard/mouse ports
// with remote instances (surface devices, other daemons, the editor) over OSC.
//
// Four local port lists (MIDI sources, MIDI destinations, keyboard/mouse
// sources, keyboard/mouse destinations; index kind * 2 + direction), a list of
// known remote instances, a UDP socket (port 8001), optionally a TCP listen
// socket (port 9000) with eight connection slots and an outgoing peer link.
//
// Locks, outermost first: the packet mutex, the four port-list mutexes in list
// order, the instance mutex, the TCP send mutex (every mutex is recursive). A
// thread holding the instance mutex never waits for a port-list mutex it does
// not already hold, so every path that releases an instance takes all four
// list mutexes first.
//
// Everything the service reads from the network is bounded by the received
// length; short or malformed messages are ignored.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/alloc.h"
#include "foundation/list.h"
#include "foundation/net/socket.h"
#include "foundation/os/threads.h"
#include "foundation/string.h"

struct WINDOW;
class DAEMON;
struct SHAREDPORT;
struct RemoteInstance;
struct TcpConnection;

// Bits of the word given to DAEMON::Start.
enum DaemonFlags : uint32_t {
    DAEMON_QUERY_HOSTNAME = 0x1,          // discovery and pings use "/hostname"; its answers are taken
    DAEMON_QUERY_KORVO = 0x2,             // the same with "/korvo"
    DAEMON_ANSWER_HOSTNAME = 0x4,         // "/hostname" queries are answered; announce with it
    DAEMON_ANSWER_KORVO = 0x8,            // the same for "/korvo"
    DAEMON_MIDI_PORTS = 0x10,             // MIDI port messages are served
    DAEMON_AUTO_CREATE_MIDI_PORT = 0x20,  // a connect request for an unknown MIDI port creates it
    DAEMON_KBMOUSE_PORTS = 0x40,          // keyboard/mouse port messages are served
    DAEMON_AUTO_CREATE_KBMOUSE_PORT = 0x80,
    DAEMON_BIND_UDP = 0x100,      // bind the UDP socket to the service port
    DAEMON_RESERVED_200 = 0x200,  // set by Korvo Daemon, tested nowhere
    DAEMON_TCP_LISTEN = 0x400,    // accept TCP connections on the TCP port
    DAEMON_BLOCKING_UDP = 0x800,  // blocking UDP socket (for ReceiveLoop)
    DAEMON_PEER_LINK = 0x1000,    // keep an outgoing TCP link to the fixed peer
    DAEMON_BLOCKING_PEER_LINK = 0x2000,

    DAEMON_FLAGS_EDITOR = 0x2,
    DAEMON_FLAGS_DAEMON = 0xBF6,
};

enum PortState : int32_t {
    PORT_STATE_UNKNOWN = 0,
    PORT_STATE_DOWN = 1,
    PORT_STATE_UP = 2,
};

enum : int32_t {
    DAEMON_UDP_PORT = 8001,
    DAEMON_TCP_PORT = 9000,
    DAEMON_PACKET_SIZE = 1472,        // one datagram, one bundle
    DAEMON_TCP_FRAME_SIZE = 0x80000,  // the largest TCP frame
    DAEMON_PORT_READ_SIZE = 1024,     // one record read from a local port
    DAEMON_MAX_PORTS = 256,           // per port list
    DAEMON_MAX_INSTANCES = 256,
    DAEMON_MAX_INSTANCES_PER_ADDRESS = 16,  // what one sender address may hold of the table
    DAEMON_TCP_SLOTS = 8,
    DAEMON_TRANSPORT_UDP = 1,
    DAEMON_TRANSPORT_TCP = 2,
};

// Where the service sends what it gives to "everybody": the announce at start,
// discovery, "/disconnect" and port-list queries. Address 0 is skipped.
struct DaemonTarget {
    uint32_t address;  // IPv4, host order
    int32_t port;
};

// Sends of the service. The default (none installed) uses the service's UDP
// socket and the connection's TCP socket; tests install a capturing one.
class DaemonTransport {
public:
    virtual ~DaemonTransport() = default;
    // One datagram to address:port; the number of bytes sent or -1.
    virtual int SendTo(DAEMON* daemon, uint32_t address, int port, const uint8_t* bytes, int length) = 0;
    // Bytes (already framed) on a TCP connection; the number of bytes sent or -1.
    virtual int SendTcp(DAEMON* daemon, TcpConnection* connection, const uint8_t* bytes, int length) = 0;
};

// Settings that tests change; the defaults are what the programs use. Set
// before DAEMON::Start (and before any worker thread runs).
struct DaemonConfig {
    int32_t udp_port = DAEMON_UDP_PORT;  // bound with BindUdp; 0 lets the system choose
    int32_t tcp_port = DAEMON_TCP_PORT;  // listened on with TcpListen; the peer link's port
    uint32_t bind_address = 0;           // 0: every local address
    DaemonTarget broadcast = {0xFFFFFFFFu, DAEMON_UDP_PORT};
    DaemonTarget local = {0x7F000001u, DAEMON_UDP_PORT};
    uint32_t peer_address = 0;  // the PeerLink's fixed peer; 0: none
    cstring<256> host_name;     // empty: this computer's host name
    DaemonTransport* transport = nullptr;
};

// Who sent the packet being handled.
struct DaemonSender {
    int32_t transport = DAEMON_TRANSPORT_UDP;  // 1 UDP, 2 TCP
    uint32_t address = 0;
    int32_t port = 0;
    TcpConnection* connection = nullptr;  // TCP only
};

// ---- records ----------------------------------------------------------------------

class TcpConnectionList : public list<TcpConnectionList, TcpConnection> {};

struct TcpConnection : element<TcpConnectionList, TcpConnection> {
    OS_SOCKET* socket = nullptr;
    uint32_t peer_address = 0;
    int32_t peer_port = 0;
    int32_t header_fill = 0;  // 0-4
    uint8_t header[4] = {};   // the frame's length, big-endian
    int32_t frame_fill = 0;
    int32_t expected = 0;  // the frame's length once the header is in
    uint8_t frame[DAEMON_TCP_FRAME_SIZE];
};

class RemoteInstanceList : public list<RemoteInstanceList, RemoteInstance> {};

struct RemoteInstance : element<RemoteInstanceList, RemoteInstance> {
    DAEMON* daemon = nullptr;  // the service it belongs to (the list links are the element's)
    uint64_t id = 0;           // never reused within a run (the GUI's key)
    cstring<256> host_name;
    int32_t transport = DAEMON_TRANSPORT_UDP;
    uint32_t address = 0;
    int32_t port = 0;
    TcpConnection* connection = nullptr;
    uint32_t last_seen = 0;
    uint32_t last_ping = 0;
    int32_t version = 0;
    int32_t second_value = 0;
    int32_t users = 0;
    uint8_t same_host = 0;
    int64_t rtt_samples[4] = {};
    int32_t sample_count = 0;
    int32_t sync_state = 0;  // 0 none, 1 needed, 2 request sent, 3 answered, 4 estimated
    int32_t sync_port = 0;
    int64_t last_sync_time = 0;
    int64_t average_rtt = 0;
    uint8_t* bundle_start = nullptr;
    uint8_t* bundle_cursor = nullptr;
    int32_t bundle_capacity = DAEMON_PACKET_SIZE;
    uint8_t bundle[DAEMON_PACKET_SIZE];
    cstring<256> own_name;

    RemoteInstance();
    RemoteInstance(const RemoteInstance&) = delete;
    RemoteInstance& operator=(const RemoteInstance&) = delete;

    // Sends the bundle when it holds elements, then starts a new one.
    void BeginBundle();
    // Adds one message as an element; a full bundle is sent first. False (and a
    // diagnostic) for a message that cannot fit into an empty bundle.
    bool AddElement(const uint8_t* message, int length);
    bool HasElements() const { return bundle_cursor > bundle_start + 16; }
    // Sends the bundle when it holds elements and leaves it empty.
    void FlushBundle();
    // One message or bundle to the instance, over its transport.
    void SendRaw(const uint8_t* bytes, int length);
    // "/sync" with 1, 3 or 4 values, over UDP to the sync port.
    void SendSync(const int64_t* values, int count);
    void AddRttSample(int64_t sample);
};

class SHAREDPORTLIST;

struct SHAREDPORT : bs_cstring<256, SHAREDPORTLIST, SHAREDPORT> {
    int32_t kind = 0;  // 0 MIDI, 1 keyboard/mouse
    DAEMON* daemon = nullptr;
    uint64_t id = 0;          // never reused within a run (the GUI's key)
    void* os_port = nullptr;  // from the handler's Open; null while closed
    int32_t present = 1;      // the handler lists a port of this name
    int32_t users = 0;        // links that need the OS port open
    int32_t direction = 0;    // 0 source, 1 destination
    cstring<256> remote_host;
    uint32_t remote_address = 0;
    int32_t remote_port = 0;
    RemoteInstance* instance = nullptr;  // null while unlinked
    cstring<256> remote_port_name;       // empty: not connected
    int32_t connection_id = 0;
    int32_t remote_state = PORT_STATE_UNKNOWN;
    int32_t local_state = PORT_STATE_UP;
    uint32_t last_query = 0;
    uint32_t last_open_request = 0;  // 0: none sent
    int32_t wanted = 0;              // this side asked for the connection

    const char* name() const { return c_str(); }
};

class SHAREDPORTLIST : public bs_stringlist<SHAREDPORTLIST, SHAREDPORT> {
public:
    os_handle mutex = nullptr;
};

// What DAEMON::QueryPort reports about one local port.
struct DaemonPortQuery {
    cstring<256> remote_host;
    uint32_t remote_address = 0;
    int32_t remote_port = 0;
    cstring<256> remote_port_name;
    bool linked = false;
    int32_t remote_state = PORT_STATE_UNKNOWN;
    int32_t transport = DAEMON_TRANSPORT_UDP;  // of the linked instance
    bool same_host = false;
};

// A distinct connection id (never 0) for a local port; shared by the service
// and the program's restored setup so that ids never collide.
int32_t daemon_new_connection_id();

// ---- the service -----------------------------------------------------------------

enum : int {
    DAEMON_WORK_TIMERS = 1,
    DAEMON_WORK_FORWARD = 0,
};

class DAEMON {
public:
    DAEMON();
    virtual ~DAEMON();
    DAEMON(const DAEMON&) = delete;
    DAEMON& operator=(const DAEMON&) = delete;

    // ---- notifications (empty here). Operations up to RemotePortListEnd run on
    // the thread that caused the event while the list or instance lock is held.
    virtual void PortAdded(SHAREDPORT* port);
    virtual void PortRemoved(SHAREDPORT* port);
    virtual void RemoteInstanceCreated(RemoteInstance* instance);
    virtual void RemoteInstanceUpdated(RemoteInstance* instance);
    virtual void RemoteInstanceRemoved(RemoteInstance* instance);
    virtual void RemotePortListBegin(RemoteInstance* instance, int kind, int direction);
    virtual void RemotePortName(RemoteInstance* instance, const char* name, int kind, int direction);
    virtual void RemotePortListEnd(RemoteInstance* instance, int kind, int direction);
    // Work that a worker asleep for want of it must wake for (any thread, any
    // lock held): DAEMON_WORK_TIMERS when something came to be timed (an
    // instance, a wanted connection), DAEMON_WORK_FORWARD when a local source
    // opened. Empty here.
    virtual void WorkDue(int what);
    // Called by the programs' user interfaces on the GUI thread.
    virtual void AttachPortTree(WINDOW* tree);
    virtual void FillPortTree();
    virtual void DetachGui();
    virtual void RefreshRemoteList();
    virtual void ClearRemoteRows();
    virtual void RefreshPortRows();
    virtual void ClearPortRows();

    // ---- life cycle ----
    // False with the last-error text set when a socket cannot be made ready.
    bool Start(uint32_t flags);
    // Destroys the ports (keeping the wanted ones when keep_wanted is non-zero),
    // says "/disconnect", releases every instance and closes the sockets. 0.
    int Stop(int keep_wanted);

    // ---- receive paths ----
    // mask 1: drain the UDP socket; mask 2: the TCP side (peer link, accepts, frames).
    void Poll(int mask);
    // The UDP socket's descriptor (-1 before Start): a caller that drains it
    // with Poll(1) once a turn may sleep until it is readable.
    int UdpDescriptor() const;
    // Receives and handles datagrams until a receive gives less than 1; returns it.
    int ReceiveLoop();
    // Makes a ReceiveLoop blocked in its socket return (it sends the socket an
    // empty datagram over loopback), so that its thread can see its stop flag.
    void WakeReceiveLoop();
    void ServeTcp();
    bool IsPeerLinkConnected();
    bool ConnectPeerLink();
    // One received message (not a bundle); the sender and the receive time (µs).
    void Dispatch(const uint8_t* message, int length, const DaemonSender& sender, int64_t receive_time);
    // One received packet (a message or a bundle) under the packet mutex.
    void HandlePacket(const uint8_t* packet, int length, const DaemonSender& sender, int64_t receive_time);

    // ---- ports ----
    void RescanMidiPorts();
    void RescanKbMousePorts();
    void Rescan(int kind);
    bool ConnectPort(const char* local_name, int kind, int direction, const char* remote_host, uint32_t address,
                     int port, const char* remote_port_name);
    // A wanted port from the program's saved setup (created when missing and
    // the list has room); false when there is none. Takes the list's mutex.
    bool RestorePort(const char* local_name, int kind, int direction, const char* remote_host,
                     const char* remote_port_name, int32_t connection_id);
    bool QueryPort(const char* local_name, int kind, int direction, DaemonPortQuery* out);

    // ---- protocol and timers ----
    void ForwardLocalInput(int kind);
    void QueryPortList(int kind, int direction);
    void SendDiscovery();
    void ServiceTimers();
    void ServicePorts(int kind);
    // False while ServiceTimers has nothing to do and nothing to wait for: no
    // remote instance is known and no port is linked or wanted. WorkDue
    // (DAEMON_WORK_TIMERS) tells when that ends. Takes the locks one at a time.
    bool TimersActive();
    void HandleSync(const uint8_t* arguments, int length, uint32_t address, int port, int64_t receive_time);
    // One single-thread step: Poll(3), the timers, forwarding and rescans at most
    // once a second (what the worker threads do, for callers without threads).
    void Pump();

    // ---- helpers for callers and tests ----
    SHAREDPORTLIST& ports(int kind, int direction) { return port_lists_[(kind ? 2 : 0) + (direction ? 1 : 0)]; }
    os_handle instance_mutex() const { return instance_mutex_; }
    RemoteInstanceList& instances() { return instances_; }
    uint32_t flags() const { return flags_; }
    DaemonConfig config;
    int LocalUdpPort();
    int LocalTcpPort();
    // This computer's host name as the service reports it.
    const char* HostName();
    // Creates a port (not inserted); the caller inserts it under the list's mutex.
    SHAREDPORT* NewPort(int kind, int direction, const char* name);
    // Closes the OS port, notifies, unlinks and frees. Under the list's mutex.
    void DestroyPort(SHAREDPORT* port);
    // Under the four list mutexes and the instance mutex: unlinks the instance's
    // ports, then unlinks and frees it.
    void ReleaseInstance(RemoteInstance* instance);
    RemoteInstance* FindInstance(uint32_t address, int port);  // under the instance mutex
    RemoteInstance* FindInstanceByHost(const char* host);      // under the instance mutex

    // Raw sends through the transport.
    int SendUdp(uint32_t address, int port, const uint8_t* bytes, int length);
    // A length word and the bytes as one send; the bytes sent (the frame's).
    int SendFramed(TcpConnection* connection, const uint8_t* bytes, int length);
    // To the peer link and every active connection (under the TCP send mutex).
    void SendToAllTcp(const uint8_t* bytes, int length);
    // To the broadcast and local targets of the configuration.
    void SendToTargets(const uint8_t* bytes, int length);
    // Adds this daemon's identity answers chosen by the flags to a bundle.
    void AddIdentityAnswers(RemoteInstance* to);
    void AddIdentityAnswer(RemoteInstance* to, bool korvo);

protected:
    friend struct RemoteInstance;

    void SendPortMessage(RemoteInstance* to, int index, const char* tag, int32_t id, int32_t value, const char* s1,
                         const char* s2);
    void ApplyIdentity(const uint8_t* arguments, int length, const DaemonSender& sender);
    bool MakeRoomForInstance(uint32_t address);
    void HandlePortMessage(const uint8_t* message, int length, const DaemonSender& sender, int64_t receive_time);
    void ReceiveData(const uint8_t* arguments, int length, int kind, bool timed, bool retime,
                     const DaemonSender& sender, int64_t receive_time);
    void ConnectRequest(int kind, int index, const uint8_t* arguments, int length, const DaemonSender& sender);
    void StateNotice(int kind, int index, const uint8_t* arguments, int length, const DaemonSender& sender);
    void StateQuery(int kind, int index, const uint8_t* arguments, int length, const DaemonSender& sender);
    void PortListReply(int kind, int index);
    void PortListAnswer(int kind, int index, const uint8_t* arguments, int length, const DaemonSender& sender);
    void ServeConnection(TcpConnection* connection);
    void ServeAllTcp();
    bool TryPeerLink();
    void CloseConnection(TcpConnection* connection);
    void OpenPortFor(SHAREDPORT* port);
    void ClosePortIfUnused(SHAREDPORT* port);

    uint32_t flags_ = 0;
    int32_t identity_values_[2] = {0, 0};
    OS_SOCKET* udp_ = nullptr;
    OS_SOCKET* listen_ = nullptr;
    TcpConnectionList free_connections_;
    TcpConnectionList active_connections_;
    TcpConnection* peer_link_ = nullptr;
    uint32_t last_peer_attempt_ = 0;
    bool peer_attempted_ = false;
    RemoteInstance reply_;
    uint8_t receive_buffer_[DAEMON_PACKET_SIZE];
    uint32_t last_discovery_ = 0;
    // "," and one "s" for each port a full list can hold, then the NUL.
    char type_tag_[DAEMON_MAX_PORTS + 2];
    uint8_t forward_buffer_[2][DAEMON_PACKET_SIZE];
    uint8_t read_buffer_[2][DAEMON_PORT_READ_SIZE];
    RemoteInstanceList instances_;
    os_handle instance_mutex_ = nullptr;
    SHAREDPORTLIST port_lists_[4];
    uint32_t last_rescan_[2] = {0, 0};
    bool rescanned_[2] = {false, false};
    os_handle packet_mutex_ = nullptr;
    os_handle tcp_send_mutex_ = nullptr;
    cstring<256> host_name_;
};

// ---- OSC codec --------------------------------------------------------------------

// A string with its NUL, zero-padded to a multiple of 4. Bytes written, or 0
// when it does not fit into `capacity` (nothing written then). A negative
// length takes the text up to its NUL.
int osc_write_string(uint8_t* out, int capacity, const char* text, int length = -1);
// The padded size of the string at `data`: words are skipped until one whose
// fourth byte is 0. 0 when no such word lies within `length` bytes.
int osc_skip_string(const uint8_t* data, int length);
// A 32-bit length, the bytes, zero padding. Bytes written or 0.
int osc_write_blob(uint8_t* out, int capacity, const uint8_t* bytes, int length);
void osc_put_int32(uint8_t* out, int32_t value);
void osc_put_int64(uint8_t* out, int64_t value);
int32_t osc_get_int32(const uint8_t* in);
int64_t osc_get_int64(const uint8_t* in);

// Walks a received packet: a bundle's elements (sizes checked against what
// remains), or the packet itself when it is not a bundle.
typedef void (*osc_element_fn)(void* user, const uint8_t* message, int length);
void osc_walk_packet(const uint8_t* packet, int length, osc_element_fn fn, void* user);
