/*
 * Carries MIDI messages, each with a target number and a time, through a ring queue to the thread
 * that delivers them. Put packs the target and the bytes into one record, and Serve unpacks each
 * record into the callback. Serve reuses one buffer as large as the ring, so nested calls are
 * turned away.
 */
#include "runtime/midi_inbox.h"

#include <cstdio>
#include <cstring>

namespace {

// Each record holds the target number in front of the message bytes.
constexpr uint32_t kTargetBytes = 1;

}  // namespace

MidiInbox::MidiInbox() : record_(MIDI_QUEUE_RING_SIZE) { midi_queue_init(&queue_); }

void MidiInbox::SetOwner(std::thread::id owner) {
    owner_.store(owner, std::memory_order_release);
    drop_said_.store(false, std::memory_order_relaxed);
}

bool MidiInbox::OnOwnerThread() const { return owner_.load(std::memory_order_acquire) == std::this_thread::get_id(); }

bool MidiInbox::Put(int target, const uint8_t* bytes, int length, int64_t time) {
    if (!bytes || length <= 0 || target < 0 || target > 255)
        return false;
    // Messages of up to 256 bytes are packed on the stack; longer ones need the vector.
    uint8_t small[kTargetBytes + 256];
    std::vector<uint8_t> large;
    uint8_t* record = small;
    if (size_t(length) + kTargetBytes > sizeof small) {
        large.resize(size_t(length) + kTargetBytes);
        record = large.data();
    }
    record[0] = uint8_t(target);
    std::memcpy(record + kTargetBytes, bytes, size_t(length));
    if (midi_queue_write(&queue_, record, length + int(kTargetBytes), time, false) > 0)
        return true;
    // Printed once until SetOwner rearms it, so a full queue doesn't flood the output.
    if (!drop_said_.exchange(true, std::memory_order_relaxed)) {
        std::printf("Korvo_MidiReceive: input queue full, MIDI from other programs dropped !\n");
        std::fflush(stdout);
    }
    return false;
}

int MidiInbox::Serve(Deliver deliver, void* context) {
    if (serving_ || !deliver)
        return 0;
    serving_ = true;
    // Only what was there at the start: a writer that keeps sending cannot
    // hold the GUI thread here.
    uint32_t left = midi_queue_fill(&queue_);
    int served = 0;
    while (left > 0) {
        int64_t time = 0;
        int n = midi_queue_read(&queue_, record_.data(), int(record_.size()), &time);
        if (n <= 0)
            break;
        uint32_t used = MIDI_QUEUE_ENTRY_HEADER + uint32_t(n);
        // Clamped at 0, because an unsigned difference would wrap and keep the loop running.
        left = used < left ? left - used : 0;
        if (uint32_t(n) <= kTargetBytes)
            continue;
        // The bytes lie in record_ and are overwritten by the next read, so the callback must not
        // keep the pointer.
        deliver(context, record_[0], record_.data() + kTargetBytes, n - int(kTargetBytes), time);
        served++;
    }
    serving_ = false;
    return served;
}

void MidiInbox::Clear() {
    while (midi_queue_fill(&queue_) > 0)
        midi_queue_read(&queue_, nullptr, 0, nullptr);
}

uint32_t MidiInbox::Fill() { return midi_queue_fill(&queue_); }
