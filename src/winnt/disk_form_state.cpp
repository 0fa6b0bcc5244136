#include "winnt/disk_form_state.h"

namespace {
uint32_t rotateLeft5(uint32_t h) { return (h << 5) | (h >> 27); }
}  // namespace

void GDiskFormState::reset() {
    for (auto& bucket : buckets_) bucket.clear();
    count_ = 0;
    formFlags = -1;
    currentFormKey = 0;
    requestedFormKey = 0;
    formCaptureOpen = 0;
    formCounter = 1;
}

uint32_t GDiskFormState::nameHash(const char* name, std::size_t length) {
    auto h = static_cast<uint32_t>(length);
    if (!name) return h;
    const auto* p = reinterpret_cast<const uint8_t*>(name);
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        const uint32_t w = static_cast<uint32_t>(p[i]) | (static_cast<uint32_t>(p[i + 1]) << 8) |
                           (static_cast<uint32_t>(p[i + 2]) << 16) | (static_cast<uint32_t>(p[i + 3]) << 24);
        h = rotateLeft5(h) ^ w;
    }
    if (i < length) {
        uint32_t v = 0;
        for (; i < length; ++i) v = (v << 8) | p[i];
        h = rotateLeft5(h) ^ v;
    }
    return h;
}

int GDiskFormState::add(const std::string& name) {
    const uint32_t key = nameHash(name.data(), name.size());
    if (find(key)) return 0;
    buckets_[key % kBuckets].push_back(Entry{key, name});
    ++count_;
    return 1;
}

const std::string* GDiskFormState::find(uint32_t key) const {
    for (const Entry& e : buckets_[key % kBuckets])
        if (e.key == key) return &e.name;
    return nullptr;
}

int GDiskFormState::remove(uint32_t key) {
    auto& bucket = buckets_[key % kBuckets];
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->key != key) continue;
        bucket.erase(it);
        --count_;
        return 1;
    }
    return 0;
}
