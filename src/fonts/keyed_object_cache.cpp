/*
 * Keeps object pointers in one growable array sorted by key, so that key lookups, insertions and
 * removals all start from the same binary search. Saving walks the array twice, first to count the
 * entries the filter accepts and then to write them. Restoring reads that count and merges the
 * records into what is already held, the callback settling key clashes. The array belongs to the
 * cache, but values are deleted only while restoring and purging.
 */
#include "fonts/keyed_object_cache.h"

#include <cstring>

#include "classlib/collectable.h"
#include "classlib/rwfile.h"
#include "classlib/vstream.h"
#include "framework/fields.h"
#include "runtime/heap.h"

GKeyedObjectCache::GKeyedObjectCache(EventCallback callback) : callback_(callback) {}

GKeyedObjectCache::~GKeyedObjectCache() {
    if (entries_) runtime::free(entries_);
}

// Finds the first entry whose key is not below the wanted one. With keys 10, 20 and 30, key 20
// gives 1, 25 gives 2 and 40 gives 3, which is count_, so callers must test the bound before
// reading the entry.
uint32_t GKeyedObjectCache::lowerBound(uint32_t key) const {
    uint32_t low = 0;
    uint32_t high = count_;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (entries_[mid].key < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// The index must come from lowerBound with no change to the cache since, or the key order breaks.
// Duplicates are not checked here. On false nothing has changed and the value stays with the
// caller.
bool GKeyedObjectCache::insertAt(uint32_t index, uint32_t key, RWCollectable* value) {
    if (count_ == capacity_) {
        if (capacity_ > UINT32_MAX / 2) return false;
        const uint32_t capacity = capacity_ ? capacity_ * 2 : 16;
        auto* grown = static_cast<Entry*>(runtime::malloc(sizeof(Entry) * static_cast<std::size_t>(capacity)));
        if (!grown) return false;
        // The old array is freed only after the copy, so a failed allocation above leaves the
        // cache intact.
        if (count_) std::memcpy(grown, entries_, sizeof(Entry) * count_);
        if (entries_) runtime::free(entries_);
        entries_ = grown;
        capacity_ = capacity;
    }
    std::memmove(entries_ + index + 1, entries_ + index, sizeof(Entry) * (count_ - index));
    entries_[index] = Entry{key, value};
    ++count_;
    return true;
}

// The index must be below count_, or the unsigned length of the move wraps. The value itself is
// not deleted.
void GKeyedObjectCache::eraseAt(uint32_t index) {
    std::memmove(entries_ + index, entries_ + index + 1, sizeof(Entry) * (count_ - index - 1));
    --count_;
}

int GKeyedObjectCache::add(uint32_t key, RWCollectable* value) {
    if (!value) return 0;
    const uint32_t at = lowerBound(key);
    if (at < count_ && entries_[at].key == key) return 0;
    return insertAt(at, key, value) ? 1 : 0;
}

RWCollectable* GKeyedObjectCache::find(uint32_t key) const {
    const uint32_t at = lowerBound(key);
    return at < count_ && entries_[at].key == key ? entries_[at].value : nullptr;
}

bool GKeyedObjectCache::contains(uint32_t key) const {
    const uint32_t at = lowerBound(key);
    return at < count_ && entries_[at].key == key;
}

RWCollectable* GKeyedObjectCache::remove(uint32_t key) {
    const uint32_t at = lowerBound(key);
    if (at >= count_ || entries_[at].key != key) return nullptr;
    RWCollectable* value = entries_[at].value;
    eraseAt(at);
    return value;
}

uint32_t GKeyedObjectCache::keys(uint32_t*& out) const {
    out = nullptr;
    if (count_ == 0) return 0;
    out = static_cast<uint32_t*>(runtime::malloc(sizeof(uint32_t) * static_cast<std::size_t>(count_)));
    if (!out) return 0;
    for (uint32_t i = 0; i < count_; ++i) out[i] = entries_[i].key;
    return count_;
}

// A position holds only until the next insertion or removal, since both shift the entries behind
// them.
bool GKeyedObjectCache::entryAt(uint32_t index, uint32_t& key, RWCollectable*& value) const {
    if (index >= count_) return false;
    key = entries_[index].key;
    value = entries_[index].value;
    return true;
}

// --- Saving ------------------------------------------------------------------------------

namespace {
bool fileFailed(GFieldWriter& out) { return out.file() && out.file()->Error(); }
bool streamFailed(GFieldWriter& out) { return out.stream() && !out.stream()->good(); }
}  // namespace

int GKeyedObjectCache::save(GFieldWriter& out, SaveFilter filter, void* userData, bool (*failed)(GFieldWriter&)) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        if (!filter || filter(entries_[i].value, fonts::kSaveFilterCount, userData) == 1) ++count;
    }
    out.u32(count);
    if (failed(out)) return 0;
    // A count of 0 has been written by now, so a reader still finds a complete, empty record.
    if (count == 0) return 1;
    // The filter may change its mind between counting and writing; the
    // count written stays what phase 0 answered, and no more entries than
    // that are written.
    uint32_t written = 0;
    for (uint32_t i = 0; i < count_ && written < count; ++i) {
        RWCollectable* value = entries_[i].value;
        if (filter && filter(value, fonts::kSaveFilterBefore, userData) != 1) continue;
        out.u32(entries_[i].key);
        out.object(value);
        ++written;
        if (filter) filter(value, fonts::kSaveFilterAfter, userData);
        if (failed(out)) return 0;
    }
    return 1;
}

int GKeyedObjectCache::saveTo(RWFile& file, SaveFilter filter, void* userData) {
    GFieldWriter out(file);
    return save(out, filter, userData, &fileFailed);
}

int GKeyedObjectCache::saveTo(RWvostream& stream, SaveFilter filter, void* userData) {
    GFieldWriter out(stream);
    return save(out, filter, userData, &streamFailed);
}

// --- Restoring ---------------------------------------------------------------------------

int GKeyedObjectCache::restore(GFieldReader& in) {
    // Nothing is cleared first: the stored entries join those already present.
    uint32_t count = 0;
    if (!in.u32(count)) return 0;
    // Each entry takes more than one stored byte: a larger count is damage.
    if (!in.canHold(count)) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key = 0;
        if (!in.u32(key)) return 0;
        RWCollectable* value = in.object();
        // The cache never holds null, so a null record is damage too (a
        // record of an unknown class reads as null and leaves the carrier in
        // the middle of its data).
        if (!in.good() || !value) {
            // A value can arrive even though the carrier has gone bad; it belongs to nobody else
            // yet, so it is released here.
            delete value;
            return 0;
        }
        const uint32_t at = lowerBound(key);
        if (at >= count_ || entries_[at].key != key) {
            if (!insertAt(at, key, value)) {
                delete value;
                return 0;
            }
            if (callback_) callback_(value, nullptr, fonts::kCacheEventRestored);
            continue;
        }
        RWCollectable* present = entries_[at].value;
        // The same object twice (a shared record) is already where it goes.
        if (present == value) continue;
        // Without a callback the restored object replaces the present one.
        const int answer = callback_ ? callback_(value, present, fonts::kCacheEventDuplicate) : 1;
        if (answer == 1) {
            // The callback may have changed the cache: find the key again.
            const uint32_t now = lowerBound(key);
            if (now < count_ && entries_[now].key == key) {
                // Read again instead of using present, which the callback may have removed or
                // deleted.
                RWCollectable* old = entries_[now].value;
                entries_[now].value = value;
                // If the callback stored the restored object itself, old is that object, and
                // deleting it would leave a dead pointer in the cache.
                if (old != value) delete old;
            } else if (!insertAt(now, key, value)) {
                delete value;
                return 0;
            }
        } else {
            delete value;
        }
    }
    return 1;
}

int GKeyedObjectCache::restoreFrom(RWFile& file) {
    GFieldReader in(file);
    return restore(in);
}

int GKeyedObjectCache::restoreFrom(RWvistream& stream) {
    GFieldReader in(stream);
    return restore(in);
}

// --- Purging -----------------------------------------------------------------------------

void GKeyedObjectCache::purge() {
    if (!callback_ || count_ == 0) return;
    // Keys are remembered, not positions, because each removal shifts the later entries.
    auto* doomed = static_cast<uint32_t*>(runtime::malloc(sizeof(uint32_t) * static_cast<std::size_t>(count_)));
    if (!doomed) return;
    uint32_t n = 0;
    const uint32_t entries = count_;
    // The first bound keeps doomed from overflowing and the second keeps the read inside the cache
    // if the callback changes it.
    for (uint32_t i = 0; i < entries && i < count_; ++i) {
        if (callback_(nullptr, entries_[i].value, fonts::kCacheEventPurge) == 1) doomed[n++] = entries_[i].key;
    }
    // A key that is already gone makes remove answer null, and deleting null does nothing.
    for (uint32_t i = 0; i < n; ++i) delete remove(doomed[i]);
    runtime::free(doomed);
}
