/*
 * Offers MIDI ports of our own to other programs through one ALSA sequencer client. Opening
 * creates the client, its output and input ports, and then a reader thread that passes each
 * arriving message to the receive callback with the index of its port. Sending turns a run of
 * bytes into sequencer events and gives them to whoever is subscribed to the chosen output port.
 * Senders share an encoder under a mutex, while the decoder belongs to the reader. Closing stops
 * and joins the reader before anything is freed.
 */
#include "host/midi_publish.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

// The port lists, callback and context are filled in before the reader starts and do not change
// afterwards, so they are read without a lock.
struct HostMidiPublisher {
    snd_seq_t* seq = nullptr;
    snd_midi_event_t* encoder = nullptr;
    snd_midi_event_t* decoder = nullptr;
    std::vector<int> out_ports;
    std::vector<int> in_ports;
    HostMidiPublishReceive receive = nullptr;
    void* context = nullptr;
    std::mutex send_mutex;  // the encoder is shared by senders
    std::atomic<bool> stop{false};
    std::thread reader;
};

namespace {

void reader_main(HostMidiPublisher* p) {
    int count = snd_seq_poll_descriptors_count(p->seq, POLLIN);
    if (count <= 0 || count > 8)
        return;
    pollfd fds[8];
    snd_seq_poll_descriptors(p->seq, fds, unsigned(count), POLLIN);
    uint8_t bytes[256];
    while (!p->stop.load(std::memory_order_acquire)) {
        if (poll(fds, nfds_t(count), 100) <= 0)
            continue;
        snd_seq_event_t* ev = nullptr;
        while (snd_seq_event_input(p->seq, &ev) >= 0 && ev) {
            int index = -1;
            // Turns ALSA's port number into the position the caller knows; an event for some other
            // port leaves -1 and is dropped.
            for (size_t i = 0; i < p->in_ports.size(); i++)
                if (p->in_ports[i] == ev->dest.port)
                    index = int(i);
            if (index >= 0 && p->receive) {
                // Passed on without the decoder, so its length is not bound by the 256-byte array.
                // The pointer is into ALSA's event and is good only during the callback.
                if (ev->type == SND_SEQ_EVENT_SYSEX) {
                    p->receive(p->context, index, static_cast<const uint8_t*>(ev->data.ext.ptr), int(ev->data.ext.len));
                } else {
                    long n = snd_midi_event_decode(p->decoder, bytes, sizeof bytes, ev);
                    if (n > 0)
                        p->receive(p->context, index, bytes, int(n));
                }
            }
            ev = nullptr;
        }
    }
}

// Also serves a half-built publisher, hence the tests. A reader that was started must have been
// joined.
void release(HostMidiPublisher* p) {
    if (p->encoder)
        snd_midi_event_free(p->encoder);
    if (p->decoder)
        snd_midi_event_free(p->decoder);
    if (p->seq)
        snd_seq_close(p->seq);
    delete p;
}

}  // namespace

bool host_midi_publish_wanted() {
    // Any value that begins with 1 turns publishing off, whatever the device node allows.
    const char* inproc = std::getenv("KORVO_MIDI_INPROC");
    if (inproc && inproc[0] == '1')
        return false;
    return access("/dev/snd/seq", R_OK | W_OK) == 0;
}

HostMidiPublisher* host_midi_publish_open(const char* client, int out_count, const char* out_format, int in_count,
                                          const char* in_format, HostMidiPublishReceive receive, void* context) {
    if (!host_midi_publish_wanted() || out_count < 0 || in_count < 0 || out_count > 64 || in_count > 64)
        return nullptr;
    HostMidiPublisher* p = new HostMidiPublisher();
    p->receive = receive;
    p->context = context;
    if (snd_seq_open(&p->seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        p->seq = nullptr;
        release(p);
        return nullptr;
    }
    snd_seq_set_client_name(p->seq, client);
    // The encoder's size bounds a single SysEx event; longer data leaves it in several events.
    bool ok = snd_midi_event_new(1024, &p->encoder) >= 0 && snd_midi_event_new(256, &p->decoder) >= 0;
    char name[64];
    // Both loops stop at the first port that fails, and release then closes the client together
    // with the ports made so far.
    for (int i = 0; i < out_count && ok; i++) {
        std::snprintf(name, sizeof name, out_format, i);
        int port = snd_seq_create_simple_port(p->seq, name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        p->out_ports.push_back(port);
        ok = port >= 0;
    }
    for (int i = 0; i < in_count && ok; i++) {
        std::snprintf(name, sizeof name, in_format, i);
        int port = snd_seq_create_simple_port(p->seq, name, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        p->in_ports.push_back(port);
        ok = port >= 0;
    }
    if (!ok) {
        release(p);
        return nullptr;
    }
    // Makes each decoded message carry its status byte, so the callback need not remember the last
    // one.
    snd_midi_event_no_status(p->decoder, 1);
    p->reader = std::thread(reader_main, p);
    return p;
}

// The join can take about 100 ms, the reader's poll time-out. No send may be running or follow, as
// the mutex goes with the object.
void host_midi_publish_close(HostMidiPublisher* p) {
    if (!p)
        return;
    p->stop.store(true, std::memory_order_release);
    if (p->reader.joinable())
        p->reader.join();
    release(p);
}

bool host_midi_publish_send(HostMidiPublisher* p, int index, const uint8_t* bytes, int length) {
    if (!p || index < 0 || index >= int(p->out_ports.size()) || !bytes || length <= 0)
        return false;
    std::lock_guard<std::mutex> lock(p->send_mutex);
    snd_midi_event_reset_encode(p->encoder);
    bool sent = false;
    long at = 0;
    while (at < length) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        // Takes bytes up to the end of one event, so 90 3C 64 80 3C 00 is sent in two rounds of
        // three. The event must go out before the next round, as a SysEx event points into the
        // encoder's buffer.
        long used = snd_midi_event_encode(p->encoder, bytes + at, length - at, &ev);
        if (used <= 0)
            break;
        at += used;
        if (ev.type == SND_SEQ_EVENT_NONE)
            continue;
        snd_seq_ev_set_source(&ev, p->out_ports[size_t(index)]);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        // The output call comes first in the expression, so it runs for each event; the result is
        // true if at least one was accepted.
        sent = snd_seq_event_output_direct(p->seq, &ev) >= 0 || sent;
    }
    return sent;
}
