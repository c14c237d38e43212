// ALSA sequencer driver: every readable system port is an input device, every
// writable one an output device. Each open device gets its own sequencer client
// and port, connected to the system port; an input has a reader thread that
// polls with a short time-out so that closing stops it cooperatively. A client
// of its own hears the sequencer's announcements, so that a device plugged in
// or out is reported as a change rather than found by looking again.
#include "host/midi.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Names one system port: the client and port numbers are what a connect call needs, the name is
// what device_name shows. address() copies it out under the lock, so an open is not disturbed when
// another thread rebuilds the list.
struct SeqAddress {
    int client = 0;
    int port = 0;
    std::string name;
};

// Bytes of a message by its status byte (running status is not sent to us:
// the decoder always gives the status).
size_t short_length(uint8_t status) {
    // A first byte that is no status counts as a single byte.
    if (status < 0x80)
        return 1;
    // The low nibble is the channel, so 0x93 becomes 0x90 and takes the default of three bytes,
    // while 0xC5 becomes 0xC0 and takes two.
    switch (status & 0xF0) {
        case 0xC0:
        case 0xD0: return 2;
        case 0xF0:
            // System messages have no channel and are told apart by the whole byte: 0xF1 gives 2,
            // 0xF2 gives 3, and 0xF8 falls through to 1.
            if (status == 0xF1 || status == 0xF3)
                return 2;
            if (status == 0xF2)
                return 3;
            return 1;
        default: return 3;
    }
}

// State behind an input handle, made by open_input and deleted by close_input. The reader thread
// alone uses the decoder and reads events from seq; started, start and buffers are shared with the
// caller's threads and need the mutex.
struct AlsaIn {
    snd_seq_t* seq = nullptr;
    snd_midi_event_t* decoder = nullptr;
    HostMidiInputCallback callback = nullptr;
    void* user = nullptr;
    std::mutex mutex;  // held while the callback runs; stop_input waits on it
    bool started = false;
    std::chrono::steady_clock::time_point start{};
    // Buffers lent by the caller, not owned here, and filled in the order they were added.
    std::deque<HostMidiBuffer*> buffers;
    // Atomic so that the reader can test it on each pass without taking the mutex.
    std::atomic<bool> stop{false};
    std::thread reader;
};

// State behind an output handle. The mutex keeps two senders from mixing their bytes in the
// encoder or their events on the one client.
struct AlsaOut {
    snd_seq_t* seq = nullptr;
    int port = -1;
    snd_midi_event_t* encoder = nullptr;
    std::mutex mutex;
};

// Non-blocking mode is what lets the drain loops end: with nothing left to read,
// snd_seq_event_input returns an error instead of waiting. The client name matters too, as refresh
// uses it to leave our own clients out of the device list.
snd_seq_t* open_client(int mode) {
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", mode, SND_SEQ_NONBLOCK) < 0)
        return nullptr;
    snd_seq_set_client_name(seq, "Korvo");
    return seq;
}

void deliver(AlsaIn* in, const snd_seq_event_t* ev) {
    // Held until the callback returns, so once stop_input has the lock no callback is running and
    // none will follow. The mutex is not recursive: a callback must not call add_buffer,
    // start_input or stop_input on the same handle.
    std::lock_guard<std::mutex> lock(in->mutex);
    if (!in->started)
        return;
    // The time is taken at delivery and counts from the latest start_input, not from the event's
    // own time stamp.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - in->start);
    HostMidiInputEvent out;
    out.time_ms = static_cast<int32_t>(ms.count());
    // Long data is cut to fit the lent buffers, with one callback for each piece: 600 bytes into
    // buffers of 256 arrive as 256, 256 and 88.
    if (ev->type == SND_SEQ_EVENT_SYSEX) {
        const uint8_t* bytes = static_cast<const uint8_t*>(ev->data.ext.ptr);
        size_t length = ev->data.ext.len, at = 0;
        while (at < length) {
            // The rest of this event is lost, but the pieces already handed over stay delivered,
            // so a client can see a message without its end.
            if (in->buffers.empty()) {
                std::fprintf(stderr, "MIDI input: no buffer for long data, dropping\n");
                return;
            }
            HostMidiBuffer* b = in->buffers.front();
            in->buffers.pop_front();
            size_t n = length - at < b->capacity ? length - at : b->capacity;
            std::memcpy(b->data, bytes + at, n);
            b->recorded = static_cast<uint32_t>(n);
            // Stored last and with release order, so a thread that sees the flag through an
            // acquire load also sees the data and the recorded length. It replaces the queued
            // flag, which lets add_buffer accept the buffer again.
            b->flags.store(HOST_MIDI_BUFFER_DONE, std::memory_order_release);
            at += n;
            out.kind = HOST_MIDI_IN_LONG;
            out.buffer = b;
            in->callback(in->user, out);
        }
        return;
    }
    uint8_t bytes[16];
    // Sequencer events with no MIDI form, such as connection notices, give no bytes here and are
    // passed over.
    long n = snd_midi_event_decode(in->decoder, bytes, sizeof bytes, ev);
    if (n <= 0 || bytes[0] == 0xF0)
        return;
    out.kind = HOST_MIDI_IN_SHORT;
    // The status goes in the lowest byte and the data above it: 0x90 0x3C 0x64 becomes 0x643C90. A
    // shorter message leaves the upper bytes zero.
    out.packed = bytes[0];
    if (n > 1)
        out.packed |= uint32_t(bytes[1]) << 8;
    if (n > 2)
        out.packed |= uint32_t(bytes[2]) << 16;
    in->callback(in->user, out);
}

// Body of an input's thread: waits for events, drains them into deliver, and looks at the stop
// flag between waits.
void reader_main(AlsaIn* in) {
    int count = snd_seq_poll_descriptors_count(in->seq, POLLIN);
    // The descriptors must fit the array of eight below; with none, or with too many, the thread
    // ends without reading.
    if (count <= 0 || count > 8)
        return;
    pollfd fds[8];
    snd_seq_poll_descriptors(in->seq, fds, static_cast<unsigned>(count), POLLIN);
    while (!in->stop.load(std::memory_order_acquire)) {
        // A time-out and an error both lead back to the stop test, so an idle reader notices a
        // close within about 100 ms.
        if (poll(fds, static_cast<nfds_t>(count), 100) <= 0)
            continue;
        snd_seq_event_t* ev = nullptr;
        // One wake-up can stand for several events, so the queue is read until it is empty before
        // polling again.
        while (snd_seq_event_input(in->seq, &ev) >= 0 && ev) {
            deliver(in, ev);
            ev = nullptr;
        }
    }
}

// Listens to the system announce port on a client of its own (the driver's
// client answers queries from other threads) and reports every client or port
// that starts, ends or changes. It sleeps in poll until one does.
class AnnounceWatch {
public:
    // Sets up client, port, connection and stop pipe before the thread that uses them. On failure
    // no thread exists, and the destructor then has nothing to undo.
    bool start() {
        seq_ = open_client(SND_SEQ_OPEN_INPUT);
        if (!seq_)
            return false;
        // The no-export flag marks the port as private, so that other programs do not offer it for
        // connection.
        const int port =
            snd_seq_create_simple_port(seq_, "Korvo announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                       SND_SEQ_PORT_TYPE_APPLICATION);
        int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
        // The limit is seven, not eight, because run needs one slot for the stop pipe. The pipe is
        // made last in the chain, so when an earlier test fails there are no descriptors to close.
        if (port < 0 || snd_seq_connect_from(seq_, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0 ||
            count <= 0 || count > 7 || pipe2(stop_, O_CLOEXEC | O_NONBLOCK) != 0) {
            snd_seq_close(seq_);
            seq_ = nullptr;
            return false;
        }
        // The count is captured by value because the thread outlives this call.
        thread_ = std::thread([this, count] { run(count); });
        return true;
    }
    // The byte in the pipe wakes a poll that has no time-out. The join must come before the
    // closes, since the thread is still using the pipe and the sequencer until it returns.
    ~AnnounceWatch() {
        if (!thread_.joinable())
            return;
        const char byte = 1;
        while (write(stop_[1], &byte, 1) < 0 && errno == EINTR) {}
        thread_.join();
        close(stop_[0]);
        close(stop_[1]);
        snd_seq_close(seq_);
    }

private:
    void run(int count) {
        pollfd fds[8];
        snd_seq_poll_descriptors(seq_, fds, static_cast<unsigned>(count), POLLIN);
        // The stop pipe sits just after the sequencer's descriptors: with a count of 1 it is slot
        // 1, and poll is given 2.
        fds[count] = pollfd{stop_[0], POLLIN, 0};
        for (;;) {
            if (poll(fds, static_cast<nfds_t>(count + 1), -1) < 0)
                continue;  // interrupted
            // Tested before the events, so a stop wins over announcements still waiting.
            if (fds[count].revents)
                return;
            bool changed = false;
            snd_seq_event_t* ev = nullptr;
            // All waiting announcements are folded into one report, as a device that appears gives
            // at least a client start and a port start.
            while (snd_seq_event_input(seq_, &ev) >= 0 && ev) {
                switch (ev->type) {
                    case SND_SEQ_EVENT_CLIENT_START:
                    case SND_SEQ_EVENT_CLIENT_EXIT:
                    case SND_SEQ_EVENT_CLIENT_CHANGE:
                    case SND_SEQ_EVENT_PORT_START:
                    case SND_SEQ_EVENT_PORT_EXIT:
                    case SND_SEQ_EVENT_PORT_CHANGE: changed = true; break;
                    // Other announcements, such as ports being connected, do not alter which
                    // devices exist.
                    default: break;
                }
                ev = nullptr;
            }
            // Clients opened by this driver are announced as well, so a report does not prove that
            // the device list differs.
            if (changed)
                host_midi_report_change();
        }
    }

    snd_seq_t* seq_ = nullptr;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// Keeps one client for queries and a list of ports for each direction. An index given by a caller
// is a position in that list, so it holds its meaning only until the list is next rebuilt.
class AlsaDriver final : public HostMidiDriver {
public:
    // The watch is started in the body, when all members exist, because its thread begins to run
    // at once.
    explicit AlsaDriver(snd_seq_t* seq) : seq_(seq) { announces_ = announce_.start(); }
    bool announces() const { return announces_; }
    // The query client can be closed while the watch still runs, since the watch has its own; its
    // destructor stops it after this body.
    ~AlsaDriver() override {
        if (seq_)
            snd_seq_close(seq_);
    }

    const char* driver_name() const override { return "alsa"; }

    int device_count(int direction) override {
        if (direction != 0 && direction != 1)
            return 0;
        std::lock_guard<std::mutex> lock(mutex_);
        // Counting is what brings the list up to date. The other calls reuse the list unless it is
        // empty, so names and opens that follow a count agree with it.
        refresh(direction);
        return static_cast<int>(ports_[direction].size());
    }

    bool device_name(int direction, int index, char* out, size_t capacity) override {
        if ((direction != 0 && direction != 1) || !out || capacity == 0)
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        if (ports_[direction].empty())
            refresh(direction);
        if (index < 0 || index >= static_cast<int>(ports_[direction].size()))
            return false;
        // A name that is too long is cut, and the result is still terminated.
        std::snprintf(out, capacity, "%s", ports_[direction][static_cast<size_t>(index)].name.c_str());
        return true;
    }

    HostMidiIn* open_input(int index, HostMidiInputCallback callback, void* user) override {
        SeqAddress addr;
        if (!callback || !address(0, index, &addr))
            return nullptr;
        AlsaIn* in = new AlsaIn;
        in->callback = callback;
        in->user = user;
        in->seq = open_client(SND_SEQ_OPEN_INPUT);
        int port = in->seq ? snd_seq_create_simple_port(in->seq, "Korvo in",
                                                        SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION)
                           : -1;
        // The tests run in order and stop at the first failure, so a missing client, which gives
        // port -1, is not used to connect. Closing the client also removes its port and
        // connection, so they need no clean-up of their own.
        if (port < 0 || snd_seq_connect_from(in->seq, port, addr.client, addr.port) < 0 ||
            snd_midi_event_new(64, &in->decoder) < 0) {
            if (in->seq)
                snd_seq_close(in->seq);
            delete in;
            return nullptr;
        }
        // Turns running status off, so that each decoded message begins with its status byte;
        // deliver relies on this when it packs bytes[0].
        snd_midi_event_no_status(in->decoder, 1);
        // Started last, as the reader uses the client, decoder and callback without further
        // checks.
        in->reader = std::thread(reader_main, in);
        return reinterpret_cast<HostMidiIn*>(in);
    }

    bool add_buffer(HostMidiIn* handle, HostMidiBuffer* b) override {
        AlsaIn* in = reinterpret_cast<AlsaIn*>(handle);
        if (!in || !b || !b->data || b->capacity == 0)
            return false;
        std::lock_guard<std::mutex> lock(in->mutex);
        // A buffer still in a queue is refused; listed twice, it would be filled again while its
        // owner reads the first piece.
        if (b->flags.load(std::memory_order_acquire) & HOST_MIDI_BUFFER_QUEUED)
            return false;
        b->recorded = 0;
        b->flags.store(HOST_MIDI_BUFFER_QUEUED, std::memory_order_release);
        in->buffers.push_back(b);
        return true;
    }

    bool start_input(HostMidiIn* handle) override {
        AlsaIn* in = reinterpret_cast<AlsaIn*>(handle);
        if (!in)
            return false;
        // Buffers may be queued before the start and are kept. Starting again sets the clock back
        // to zero.
        std::lock_guard<std::mutex> lock(in->mutex);
        in->started = true;
        in->start = std::chrono::steady_clock::now();
        return true;
    }

    void stop_input(HostMidiIn* handle) override {
        AlsaIn* in = reinterpret_cast<AlsaIn*>(handle);
        if (!in)
            return;
        std::lock_guard<std::mutex> lock(in->mutex);
        in->started = false;
        // Unused buffers go back to their owner marked done with a length of zero, and without a
        // callback.
        for (HostMidiBuffer* b : in->buffers) {
            b->recorded = 0;
            b->flags.store(HOST_MIDI_BUFFER_DONE, std::memory_order_release);
        }
        in->buffers.clear();
    }

    void close_input(HostMidiIn* handle) override {
        AlsaIn* in = reinterpret_cast<AlsaIn*>(handle);
        if (!in)
            return;
        // Stopping first returns the buffers and ends the callbacks. The decoder and client may be
        // freed only after the join, because the reader uses them up to its last pass.
        stop_input(handle);
        in->stop.store(true, std::memory_order_release);
        if (in->reader.joinable())
            in->reader.join();
        snd_midi_event_free(in->decoder);
        snd_seq_close(in->seq);
        delete in;
    }

    HostMidiOut* open_output(int index) override {
        SeqAddress addr;
        if (!address(1, index, &addr))
            return nullptr;
        AlsaOut* out = new AlsaOut;
        out->seq = open_client(SND_SEQ_OPEN_OUTPUT);
        out->port = out->seq ? snd_seq_create_simple_port(
                                   out->seq, "Korvo out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION)
                             : -1;
        // Sixteen bytes are enough for the encoder, as it sees at most three at a time; send_long
        // does not go through it.
        if (out->port < 0 || snd_seq_connect_to(out->seq, out->port, addr.client, addr.port) < 0 ||
            snd_midi_event_new(16, &out->encoder) < 0) {
            if (out->seq)
                snd_seq_close(out->seq);
            delete out;
            return nullptr;
        }
        return reinterpret_cast<HostMidiOut*>(out);
    }

    bool send_short(HostMidiOut* handle, uint32_t packed) override {
        AlsaOut* out = reinterpret_cast<AlsaOut*>(handle);
        if (!out)
            return false;
        // Undoes the packing used for input: 0x643C90 becomes 0x90, 0x3C, 0x64.
        uint8_t bytes[3] = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
        std::lock_guard<std::mutex> lock(out->mutex);
        // Drops what an earlier incomplete message may have left, which would otherwise run into
        // this one.
        snd_midi_event_reset_encode(out->encoder);
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        long used = snd_midi_event_encode(out->encoder, bytes, static_cast<long>(short_length(bytes[0])), &ev);
        // Bytes may be taken without completing an event; the type is then still none and there is
        // nothing to send.
        if (used <= 0 || ev.type == SND_SEQ_EVENT_NONE)
            return false;
        return emit(out, &ev);
    }

    bool send_long(HostMidiOut* handle, const uint8_t* bytes, size_t length) override {
        AlsaOut* out = reinterpret_cast<AlsaOut*>(handle);
        if (!out || !bytes || length == 0)
            return false;
        std::lock_guard<std::mutex> lock(out->mutex);
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        // The event only points at the caller's bytes, which must stay valid until emit returns.
        // The cast is there because the ALSA field is not const.
        snd_seq_ev_set_sysex(&ev, static_cast<unsigned>(length), const_cast<uint8_t*>(bytes));
        return emit(out, &ev);
    }

    void close_output(HostMidiOut* handle) override {
        AlsaOut* out = reinterpret_cast<AlsaOut*>(handle);
        if (!out)
            return;
        snd_midi_event_free(out->encoder);
        snd_seq_close(out->seq);
        delete out;
    }

private:
    // Sends to whatever is subscribed to the port, which is the connection made in open_output, at
    // once and without a queue. The caller holds the handle's mutex.
    static bool emit(AlsaOut* out, snd_seq_event_t* ev) {
        snd_seq_ev_set_source(ev, out->port);
        snd_seq_ev_set_subs(ev);
        snd_seq_ev_set_direct(ev);
        return snd_seq_event_output_direct(out->seq, ev) >= 0;
    }

    bool address(int direction, int index, SeqAddress* out) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ports_[direction].empty())
            refresh(direction);
        if (index < 0 || index >= static_cast<int>(ports_[direction].size()))
            return false;
        *out = ports_[direction][static_cast<size_t>(index)];
        return true;
    }

    // Rebuilds one direction's list from scratch. The caller holds mutex_, which also keeps two
    // threads from querying on seq_ together.
    void refresh(int direction) {
        ports_[direction].clear();
        // Directions are seen from our side: an input device is a port we may read from, an output
        // device one we may write to.
        unsigned need = direction == 0 ? (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)
                                       : (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
        int self = snd_seq_client_id(seq_);
        snd_seq_client_info_t* client;
        snd_seq_port_info_t* port;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        // The queries return the next number after the one set, so -1 makes them begin at 0; the
        // port is set back the same way for each client.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq_, client) >= 0) {
            int id = snd_seq_client_info_get_client(client);
            if (id == SND_SEQ_CLIENT_SYSTEM || id == self)
                continue;
            // Every client opened by open_client has this name, so open devices and the watch do
            // not show up as devices themselves.
            if (std::strcmp(snd_seq_client_info_get_name(client), "Korvo") == 0)
                continue;
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq_, port) >= 0) {
                unsigned caps = snd_seq_port_info_get_capability(port);
                // Both bits are needed: a port that can be read but not subscribed to could not be
                // connected.
                if ((caps & need) != need || (caps & SND_SEQ_PORT_CAP_NO_EXPORT))
                    continue;
                SeqAddress a;
                a.client = id;
                a.port = snd_seq_port_info_get_port(port);
                a.name = snd_seq_port_info_get_name(port);
                ports_[direction].push_back(std::move(a));
            }
        }
    }

    std::mutex mutex_;
    snd_seq_t* seq_;
    std::vector<SeqAddress> ports_[2];
    AnnounceWatch announce_;
    bool announces_ = false;
};

}  // namespace

HostMidiDriver* host_midi_alsa_driver() {
    // Made once, on the first call, even when threads race for it. A failure is kept as well: a
    // null result is not tried again later.
    static AlsaDriver* driver = []() -> AlsaDriver* {
        struct stat st;
        if (stat("/dev/snd/seq", &st) != 0)
            return nullptr;
        snd_seq_t* seq = open_client(SND_SEQ_OPEN_DUPLEX);
        return seq ? new AlsaDriver(seq) : nullptr;
    }();
    return driver;
}

bool host_midi_alsa_announces() {
    AlsaDriver* driver = static_cast<AlsaDriver*>(host_midi_alsa_driver());
    return driver && driver->announces();
}
