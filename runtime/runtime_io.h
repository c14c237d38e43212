#pragma once
// The I/O side of the surface runtime: the frame's change tests, the MIDI
// listener table, the device link's state and the wire helpers that the
// frame cycle, OSC, MIDI and link files share.
//
// GUI thread only.

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

struct OS_SOCKET;
struct OBJECT;
class ScriptValue;

constexpr int kOscPacketMax = 1472;
constexpr int kOscMaxTypeTags = 368;
constexpr int kMidiListenerHeads = 8256;
// The largest frame a device may announce on the link; anything longer drops
// the link rather than allocating what the peer asks for.
constexpr uint32_t kLinkFrameMax = 64u << 20;

// One flag byte per element (1 = triggers); true when any element triggers.
bool change_test_u8(const uint8_t* now, const uint8_t* before, int n, uint8_t* flags, int mode);
bool change_test_u16(const uint16_t* now, const uint16_t* before, int n, uint8_t* flags, int mode);
bool change_test_value(const ScriptValue* now, const ScriptValue* before, int n, uint8_t* flags, int mode);

// The frame's two passes over one object (through for_each_window).
int runtime_frame_evaluate(OBJECT* object, intptr_t user);
int runtime_frame_output(OBJECT* object, intptr_t user);

// A node of the MIDI listener table: one block per mapping holds all its
// nodes after a MidiListenerBlock head.
struct MidiListener {
    MidiListener* next;
    MidiListener* prev;
    int32_t list;
    int32_t kind;  // 0 variable, 1 script
    void* owner;
};
class DeviceRuntime;
struct MidiListenerBlock {
    DeviceRuntime* runtime;
    int32_t count;
    // Unused: what the listeners were built from is kept in the part, which
    // the frame's check reads; the block keeps its size, so that a mapping
    // costs the budget what it did.
    uint16_t spare[4];
    MidiListener nodes[1];
};

// Why a link ended that the user did not end. Each is told to the user once.
enum LinkLoss : int8_t {
    LINK_KEPT = 0,
    // What the editor sent did not reach the device: it stopped reading,
    // more waited than may, or an answer asked for during a load was dropped.
    LINK_OUT_OF_STEP,
    // A text longer than a frame may be (frame_max) could not be sent.
    LINK_TOO_LARGE,
    // The device closed the connection, or it broke, or the device sent what
    // the link cannot read.
    LINK_CLOSED,
};

// The TCP link to a device and the ports the runtime binds and sends to
// (the ports are seams for tests; the defaults are what devices expect).
struct RuntimeLink {
    OS_SOCKET* udp = nullptr;
    OS_SOCKET* tcp = nullptr;
    int32_t udp_port = 8003;         // surface port without a device
    int32_t device_osc_port = 8000;  // where "/interface" goes on the device
    uint32_t bind_address = 0;       // 0: any local address
    uint32_t device_address = 0;
    int32_t device_port = 0;
    int64_t connect_time = 0;
    // receive state
    uint8_t length_bytes[4] = {};
    int32_t length_have = 0;
    uint32_t body_length = 0;
    uint8_t* body = nullptr;
    uint32_t body_have = 0;
    // send queue
    uint8_t header[256] = {};
    int32_t header_length = 0, header_sent = 0;
    const uint8_t* send_body = nullptr;
    uint32_t send_length = 0, send_sent = 0;  // the body's text bytes, then its zero fill
    uint32_t send_fill = 0;
    int64_t last_queue_time = 0;
    // Loads nest through the XML-load callback and the modal upload loop;
    // requests that arrive while one runs wait for it.
    int32_t loading = 0;
    // Non-zero while the editor offers an edit to the device: project texts
    // the device sends meanwhile are kept (in order) and loaded by the first
    // receive after the edit is settled. The link itself is still read, so a
    // device that goes away is noticed during the offer.
    // At most kLinkHeldMax texts of kLinkHeldBytesMax bytes together are
    // held: a device that sends more ends the link (dropping its texts would
    // leave the two out of step), and an offer whose text the device does not
    // take within stall_ms is refused as if the link had gone down.
    int32_t hold_loads = 0;
    std::vector<std::string> held;
    size_t held_bytes = 0;
    // Answers asked for during a load (OSC targets, DOWNLOAD), sent in
    // order when it ends; at most kLinkPendingMax texts of frame_max bytes
    // together: one past that ends the link as out of step, since the
    // device would go without an answer it asked for.
    std::vector<std::string> pending;
    size_t pending_bytes = 0;
    // Texts waiting (in order) behind the frame going out: answers whose
    // load ended, and texts sent while another frame was leaving. One send
    // loop at a time pushes them, each frame whole; while it runs the
    // device's texts are held as during an offer, so no load (and no loop
    // of its own) starts inside it. At most kLinkPendingMax texts of
    // frame_max bytes together: one past that ends the link, since
    // dropping a text would leave the device out of step.
    std::deque<std::string> queued;
    size_t queued_bytes = 0;
    // The text of the frame going out when the link owns it (one taken
    // from the queue); otherwise the body belongs to the running SendXml.
    std::string sending_text;
    // Send loops running: 0 or 1.
    int32_t sending = 0;
    // Bytes of the frames queued since the queue was last empty, and how
    // many of them are out: the upload window's bar.
    uint64_t out_total = 0, out_done = 0;
    // A send that makes no progress for this long means the device stopped
    // reading: the link is ended (a seam for tests).
    int64_t stall_ms = 5000;
    // The longest frame either way: kLinkFrameMax (a seam for tests).
    uint32_t frame_max = kLinkFrameMax;
    // Why the link ended without the user asking (LINK_KEPT while it did
    // not): the device no longer holds what the editor shows. The editor
    // tells the user once and clears it; a connect clears it too.
    LinkLoss lost = LINK_KEPT;
    // "<DOWNLOAD/>" went out and its answer has not come yet.
    bool download_asked = false;
    // A project text from the device that could not be read whole: what the
    // editor is to tell the user (once; it clears `damaged`), whether it was
    // the answer to Download, whether it was applied in part (the project
    // holds less than the device sent) rather than refused whole, and how
    // many more such texts came before the user was told.
    std::string damaged;
    bool damaged_answer = false;
    bool damaged_applied = false;
    int32_t damaged_more = 0;
    // A connect under way (ConnectStart): its socket and when it began.
    OS_SOCKET* connecting = nullptr;
    int64_t connect_start = 0;
};
constexpr size_t kLinkPendingMax = 64;
constexpr size_t kLinkHeldMax = 256;
constexpr size_t kLinkHeldBytesMax = 16u << 20;
// How long a device may take to accept a connection.
constexpr int64_t kLinkConnectMs = 2500;
// One ServeUpload reads at most this many frames, or for this long, so a
// device's flood cannot stop drawing and input; the rest waits in the socket
// for the next turn.
constexpr int kLinkFramesPerTurn = 64;
constexpr int64_t kLinkTurnMs = 8;

// Big-endian words.
inline void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline uint32_t get_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Appends one OSC message for address and values ('f' floats, 's' texts, 'i'
// anything else, an object reference as 0) to out (capacity bytes); the
// message's size, or 0 when it does not fit.
int osc_encode_message(uint8_t* out, int capacity, const char* address, const ScriptValue* values, int count);
