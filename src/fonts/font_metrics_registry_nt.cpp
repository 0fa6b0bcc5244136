/*
 * Keeps one table, hashed by font id, of the owners that hold realized fonts of each font object,
 * with a flag per index. registerFont makes entries and owner records on demand and unregisterFont
 * only clears a flag; records are freed by removeOwner, removeFontObject or clear. gSingletonLock
 * covers making the singleton in ensureInstance and deleting it in destroyInstance, while the
 * table operations take the registry's own lock. Owners are kept as plain pointers, so an owner
 * has to be taken out with removeOwner before it is destroyed.
 */
#include "fonts/font_metrics_registry_nt.h"

#include <atomic>
#include <mutex>
#include <new>

#include "platform/os_factory.h"
#include "runtime/runtime.h"

namespace {
std::atomic<GFontMetricsRegistryNT*> gRegistry{nullptr};
std::mutex gSingletonLock;

// A lock the registry makes itself, which its owner may take again.
class OwnLock : public GSemaphore {
public:
    int32_t acquire() override {
        mutex_.lock();
        return 0;
    }
    int32_t release() override {
        mutex_.unlock();
        return 0;
    }

private:
    // Recursive because forEachHeld runs its callback with the lock held: a callback that
    // registers a font locks again on the same thread, which would hang on a plain mutex.
    std::recursive_mutex mutex_;
};
}  // namespace

GFontMetricsRegistryNT::GFontMetricsRegistryNT() {
    if (GOSFactory* factory = GOSFactory::instance()) factory->createLockOnce(lock_);
    // Deviation: without a lock from the platform (no services yet, or
    // services that make none) the registry makes one of its own: it is
    // driver-wide and reached from every spooler thread, so it never runs
    // unguarded.
    if (lock_.isEmpty()) lock_.fill(new OwnLock);
    // The new registry is published before the old one is deleted, so instance() already answers
    // the new one while the old is torn down.
    GFontMetricsRegistryNT* older = gRegistry.exchange(this);
    delete older;
}

GFontMetricsRegistryNT::~GFontMetricsRegistryNT() {
    // clear() takes the registry's lock, so it has to run before lock_ is destroyed.
    clear();
    GFontMetricsRegistryNT* self = this;
    // Empties the slot only while it still names this object. When a newer registry has replaced
    // it, the exchange fails and the newer one stays published.
    gRegistry.compare_exchange_strong(self, nullptr);
    lock_.destroy();
}

GFontMetricsRegistryNT* GFontMetricsRegistryNT::instance() { return gRegistry.load(); }

GFontMetricsRegistryNT* GFontMetricsRegistryNT::ensureInstance() {
    GFontMetricsRegistryNT* made = nullptr;
    {
        std::lock_guard<std::mutex> guard(gSingletonLock);
        // Looked up under the lock, so two threads arriving together cannot both make a registry.
        if (GFontMetricsRegistryNT* r = gRegistry.load()) return r;
        made = new (std::nothrow) GFontMetricsRegistryNT();
    }
    // Deleted at unload; without room for the callback it merely outlives
    // the driver's exit. Registered outside the singleton lock, which the
    // callback takes while the exit table's lock is held.
    if (made) runtime::atexit(&GFontMetricsRegistryNT::destroyInstance);
    return made;
}

void GFontMetricsRegistryNT::destroyInstance() {
    std::lock_guard<std::mutex> guard(gSingletonLock);
    // The slot is emptied before the delete, so instance() answers null during the teardown. The
    // destructor must not take gSingletonLock, which is held here.
    delete gRegistry.exchange(nullptr);
}

GFontMetricsRegistryNT::Entry* GFontMetricsRegistryNT::find(uint32_t fontId) const {
    // The caller holds the lock. Font id 1234 shifts to 154 and lands in bucket 26, together with
    // 1232 to 1239 and also 1746, so the full id is compared.
    for (Entry* e = buckets_[bucketOf(fontId)]; e; e = e->next)
        if (e->fontId == fontId) return e;
    return nullptr;
}

GFontMetricsRegistryNT::OwnerRecord* GFontMetricsRegistryNT::findOwner(Entry* entry, GRealizedFontOwner* owner) {
    for (OwnerRecord* r = entry->owners; r; r = r->next)
        if (r->owner == owner) return r;
    return nullptr;
}

// Frees the entry and its owner records without calling the owners; the caller has already
// unlinked the entry from its bucket.
void GFontMetricsRegistryNT::deleteEntry(Entry* entry) {
    while (OwnerRecord* r = entry->owners) {
        entry->owners = r->next;
        delete r;
    }
    delete entry;
}

int GFontMetricsRegistryNT::registerFont(uint32_t fontId, uint32_t index, GRealizedFontOwner* owner) {
    if (index >= kIndexCount || !owner) return 0;
    Guard guard(*this, __LINE__);
    Entry* entry = find(fontId);
    if (!entry) {
        entry = new (std::nothrow) Entry;
        if (!entry) return 0;
        entry->fontId = fontId;
        // New entries go to the end of their bucket.
        Entry** tail = &buckets_[bucketOf(fontId)];
        while (*tail) tail = &(*tail)->next;
        *tail = entry;
        ++entryCount_;
    }
    OwnerRecord* record = findOwner(entry, owner);
    if (!record) {
        record = new (std::nothrow) OwnerRecord;
        if (!record) return 0;
        record->owner = owner;
        OwnerRecord** tail = &entry->owners;
        while (*tail) tail = &(*tail)->next;
        *tail = record;
    }
    // A flag and not a count: registering the same index twice is undone by one unregisterFont.
    record->flags[index] = 1;
    return 1;
}

int GFontMetricsRegistryNT::unregisterFont(uint32_t fontId, uint32_t index, GRealizedFontOwner* owner) {
    if (index >= kIndexCount) return 0;
    Guard guard(*this, __LINE__);
    Entry* entry = find(fontId);
    OwnerRecord* record = entry ? findOwner(entry, owner) : nullptr;
    // An owner that has a record gets 1 even when this index was not set; 0 means no record at
    // all.
    if (!record) return 0;
    record->flags[index] = 0;  // the record stays
    return 1;
}

int GFontMetricsRegistryNT::isRegistered(uint32_t fontId, uint32_t index, GRealizedFontOwner* owner) {
    if (index >= kIndexCount) return 0;
    Guard guard(*this, __LINE__);
    Entry* entry = find(fontId);
    OwnerRecord* record = entry ? findOwner(entry, owner) : nullptr;
    return record && record->flags[index] ? 1 : 0;
}

int GFontMetricsRegistryNT::removeFontObject(uint32_t fontId) {
    Guard guard(*this, __LINE__);
    // `link` addresses the pointer that leads to the entry, so the first entry of a bucket is
    // unlinked the same way as a later one.
    Entry** link = &buckets_[bucketOf(fontId)];
    while (*link && (*link)->fontId != fontId) link = &(*link)->next;
    Entry* entry = *link;
    if (!entry) return 0;
    *link = entry->next;
    // The entry is out of the table before any owner is called, so a lookup made during those
    // calls no longer finds this font id.
    --entryCount_;
    // The owners are called with the lock held; they take only their own
    // repository's lock, which no repository holds while calling in here.
    for (OwnerRecord* r = entry->owners; r; r = r->next)
        for (uint32_t i = 0; i < kIndexCount; ++i)
            if (r->flags[i]) {
                r->flags[i] = 0;
                r->owner->removeRealizedFont(fontId, i);
            }
    deleteEntry(entry);
    return 1;
}

void GFontMetricsRegistryNT::removeOwner(GRealizedFontOwner* owner) {
    Guard guard(*this, __LINE__);
    for (Entry* bucket : buckets_)
        for (Entry* e = bucket; e; e = e->next)
            for (OwnerRecord** link = &e->owners; *link;) {
                // After an unlink `link` stays where it is, as it already leads to the next
                // record. Entries left without owners remain in the table and in entryCount_.
                if ((*link)->owner == owner) {
                    OwnerRecord* gone = *link;
                    *link = gone->next;
                    delete gone;
                } else {
                    link = &(*link)->next;
                }
            }
}

uint32_t GFontMetricsRegistryNT::collectMissing(GRealizedFontOwner* a, GRealizedFontOwner* b, GFontIndexPair* out,
                                                uint32_t capacity) {
    Guard guard(*this, __LINE__);
    uint32_t count = 0;
    for (Entry* bucket : buckets_)
        for (Entry* e = bucket; e; e = e->next) {
            OwnerRecord* ra = findOwner(e, a);
            if (!ra) continue;
            // registerFont refuses a null owner, so a null `b` finds no record and everything `a`
            // holds counts as missing.
            OwnerRecord* rb = findOwner(e, b);
            for (uint32_t i = 0; i < kIndexCount; ++i) {
                if (!ra->flags[i] || (rb && rb->flags[i])) continue;
                // If `a` holds indexes 1, 4 and 9 of a font and `b` holds 4, two pairs are
                // missing; with a capacity of 1 only index 1 is stored, yet the answer is 2. A
                // null `out` just counts.
                if (out && count < capacity) out[count] = GFontIndexPair{e->fontId, i};
                ++count;
            }
        }
    return count;
}

void GFontMetricsRegistryNT::clear() {
    Guard guard(*this, __LINE__);
    // Taken by reference, so the bucket head itself moves on and ends null. Unlike
    // removeFontObject, this drops the records without telling the owners.
    for (Entry*& bucket : buckets_)
        while (Entry* e = bucket) {
            bucket = e->next;
            deleteEntry(e);
        }
    entryCount_ = 0;
}

uint32_t GFontMetricsRegistryNT::entryCount() {
    Guard guard(*this, __LINE__);
    // Counts font objects, including those whose flags have all been cleared, and not owners or
    // held pairs.
    return entryCount_;
}
