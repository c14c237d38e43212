#include "editor_plugin/record_items.h"

size_t RecordItems::home(const void* record) const {
    // Records are aligned blocks: the low bits say nothing, the multiply
    // spreads the rest over the top bits taken.
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(record)) * 0x9E3779B97F4A7C15ull;
    return size_t(h >> 32) & (slots_.size() - 1);
}

size_t RecordItems::probe(const void* record) const {
    size_t mask = slots_.size() - 1;
    size_t i = home(record);
    while (slots_[i].record && slots_[i].record != record)
        i = (i + 1) & mask;
    return i;
}

TreeItem* RecordItems::find(const void* record) const {
    if (!record || count_ == 0)
        return nullptr;
    const Slot& s = slots_[probe(record)];
    return s.record ? s.item : nullptr;
}

void RecordItems::grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    for (const Slot& s : old)
        if (s.record)
            slots_[probe(s.record)] = s;
}

void RecordItems::set(const void* record, TreeItem* item) {
    if (!record)
        return;
    if ((count_ + 1) * 2 > slots_.size())
        grow();
    Slot& s = slots_[probe(record)];
    if (!s.record) {
        s.record = record;
        count_++;
    }
    s.item = item;
}

void RecordItems::erase(const void* record) {
    if (!record || count_ == 0)
        return;
    size_t mask = slots_.size() - 1;
    size_t hole = probe(record);
    if (!slots_[hole].record)
        return;
    count_--;
    // Later slots of the run that may not sit before their home move into
    // the hole, so every run stays unbroken without markers.
    for (size_t j = (hole + 1) & mask; slots_[j].record; j = (j + 1) & mask) {
        size_t k = home(slots_[j].record);
        bool stays = hole <= j ? (hole < k && k <= j) : (hole < k || k <= j);
        if (!stays) {
            slots_[hole] = slots_[j];
            hole = j;
        }
    }
    slots_[hole] = Slot{};
}

void RecordItems::clear() {
    slots_.clear();
    count_ = 0;
}
