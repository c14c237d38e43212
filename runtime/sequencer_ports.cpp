#include "runtime/sequencer_ports.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "foundation/os/threads.h"
#include "runtime/device_runtime.h"

struct SequencerState {
    snd_seq_t* seq = nullptr;
    snd_midi_event_t* encoder = nullptr;
    snd_midi_event_t* decoder = nullptr;
    int out_ports[kRuntimeTargets];
    int in_ports[kRuntimeTargets];
    DeviceRuntime* runtime = nullptr;
    std::mutex send_mutex;  // the encoder is shared by senders
    std::atomic<bool> stop{false};
    std::thread reader;
};

namespace {

void reader_main(SequencerState* s) {
    int count = snd_seq_poll_descriptors_count(s->seq, POLLIN);
    if (count <= 0 || count > 8)
        return;
    pollfd fds[8];
    snd_seq_poll_descriptors(s->seq, fds, unsigned(count), POLLIN);
    uint8_t bytes[256];
    while (!s->stop.load(std::memory_order_acquire)) {
        if (poll(fds, nfds_t(count), 100) <= 0)
            continue;
        snd_seq_event_t* ev = nullptr;
        while (snd_seq_event_input(s->seq, &ev) >= 0 && ev) {
            int target = -1;
            for (int i = 0; i < kRuntimeTargets; i++)
                if (s->in_ports[i] == ev->dest.port)
                    target = i;
            if (target >= 0) {
                MidiTarget* t = &s->runtime->midi_targets[target];
                if (ev->type == SND_SEQ_EVENT_SYSEX) {
                    runtime_midi_receive(nullptr, t, static_cast<const uint8_t*>(ev->data.ext.ptr),
                                         int(ev->data.ext.len), os_time_microseconds());
                } else {
                    long n = snd_midi_event_decode(s->decoder, bytes, sizeof bytes, ev);
                    if (n > 0)
                        runtime_midi_receive(nullptr, t, bytes, int(n), os_time_microseconds());
                }
            }
            ev = nullptr;
        }
    }
}

}  // namespace

bool sequencer_publishing_wanted() {
    const char* inproc = std::getenv("KORVO_MIDI_INPROC");
    if (inproc && inproc[0] == '1')
        return false;
    return access("/dev/snd/seq", R_OK | W_OK) == 0;
}

bool SequencerPorts::Open(DeviceRuntime* runtime) {
    if (state_ || !runtime || !sequencer_publishing_wanted())
        return false;
    SequencerState* s = new SequencerState();
    s->runtime = runtime;
    if (snd_seq_open(&s->seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        delete s;
        return false;
    }
    snd_seq_set_client_name(s->seq, "Korvo");
    bool ok = snd_midi_event_new(1024, &s->encoder) >= 0 && snd_midi_event_new(256, &s->decoder) >= 0;
    for (int i = 0; i < kRuntimeTargets && ok; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "Korvo Out %d", i);
        s->out_ports[i] = snd_seq_create_simple_port(s->seq, name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                     SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        std::snprintf(name, sizeof name, "Korvo In %d", i);
        s->in_ports[i] = snd_seq_create_simple_port(s->seq, name, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        ok = s->out_ports[i] >= 0 && s->in_ports[i] >= 0;
    }
    if (!ok) {
        if (s->encoder)
            snd_midi_event_free(s->encoder);
        if (s->decoder)
            snd_midi_event_free(s->decoder);
        snd_seq_close(s->seq);
        delete s;
        return false;
    }
    snd_midi_event_no_status(s->decoder, 1);
    s->reader = std::thread(reader_main, s);
    state_ = s;
    return true;
}

void SequencerPorts::Close() {
    SequencerState* s = state_;
    if (!s)
        return;
    state_ = nullptr;
    s->stop.store(true, std::memory_order_release);
    if (s->reader.joinable())
        s->reader.join();
    snd_midi_event_free(s->encoder);
    snd_midi_event_free(s->decoder);
    snd_seq_close(s->seq);
    delete s;
}

bool SequencerPorts::Send(int target, const uint8_t* bytes, int length) {
    SequencerState* s = state_;
    if (!s || target < 0 || target >= kRuntimeTargets || !bytes || length <= 0)
        return false;
    std::lock_guard<std::mutex> lock(s->send_mutex);
    snd_midi_event_reset_encode(s->encoder);
    bool sent = false;
    long at = 0;
    while (at < length) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        long used = snd_midi_event_encode(s->encoder, bytes + at, length - at, &ev);
        if (used <= 0)
            break;
        at += used;
        if (ev.type == SND_SEQ_EVENT_NONE)
            continue;
        snd_seq_ev_set_source(&ev, s->out_ports[target]);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        sent = snd_seq_event_output_direct(s->seq, &ev) >= 0 || sent;
    }
    return sent;
}
