// The driver-wide record of which repositories hold realized fonts of which
// engine font objects, so that destroying a font object can drop them from
// every device.
#pragma once

#include <cstdint>

#include "platform/semaphore.h"

// Whoever holds realized fonts that the registry records: asked to drop one
// when its engine font object goes away.
class GRealizedFontOwner {
public:
    virtual ~GRealizedFontOwner() = default;
    // Drops the realized font of the font object `fontId` at `index`
    // without calling the registry back.
    virtual void removeRealizedFont(uint32_t fontId, uint32_t index) = 0;
};

// A (font id, index) pair, as collectMissing appends them.
struct GFontIndexPair {
    uint32_t fontId = 0;
    uint32_t index = 0;
};

class GFontMetricsRegistryNT {
public:
    static constexpr uint32_t kBucketCount = 64;
    static constexpr uint32_t kIndexCount = 20;

    // Becomes the singleton; an older singleton is deleted first.
    GFontMetricsRegistryNT();
    GFontMetricsRegistryNT(const GFontMetricsRegistryNT&) = delete;
    GFontMetricsRegistryNT& operator=(const GFontMetricsRegistryNT&) = delete;
    virtual ~GFontMetricsRegistryNT();

    // The singleton, or null.
    static GFontMetricsRegistryNT* instance();
    // The singleton, made when missing (null only when memory ran out).
    static GFontMetricsRegistryNT* ensureInstance();
    // Deletes the singleton (at unload).
    static void destroyInstance();

    // Every operation takes the font object's iUniq. Indexes from 20 on are
    // refused (0, nothing recorded).
    int registerFont(uint32_t fontId, uint32_t index, GRealizedFontOwner* owner);
    int unregisterFont(uint32_t fontId, uint32_t index, GRealizedFontOwner* owner);
    int isRegistered(uint32_t fontId, uint32_t index, GRealizedFontOwner* owner);
    // Calls every owner once per index it holds, then forgets the font
    // object: 1, or 0 when it was not registered.
    int removeFontObject(uint32_t fontId);
    void removeOwner(GRealizedFontOwner* owner);
    // Every pair that A holds and B does not: the first `capacity` of them
    // go into `out`, and the answer is how many there are, so that an
    // answer above `capacity` tells the caller that pairs were left out.
    uint32_t collectMissing(GRealizedFontOwner* a, GRealizedFontOwner* b, GFontIndexPair* out, uint32_t capacity);
    // Like collectMissing with no B, for a callback per pair.
    template <class F>
    void forEachHeld(GRealizedFontOwner* owner, F f);
    void clear();
    uint32_t entryCount();

    static uint32_t bucketOf(uint32_t fontId) { return (fontId >> 3) % kBucketCount; }

private:
    struct OwnerRecord {
        GRealizedFontOwner* owner = nullptr;
        uint32_t flags[kIndexCount] = {};
        OwnerRecord* next = nullptr;
    };
    struct Entry {
        uint32_t fontId = 0;
        OwnerRecord* owners = nullptr;
        Entry* next = nullptr;
    };

    Entry* find(uint32_t fontId) const;
    static OwnerRecord* findOwner(Entry* entry, GRealizedFontOwner* owner);
    static void deleteEntry(Entry* entry);

    // Holds the registry's lock for a scope; a failure to take or let go
    // of it is reported (301, 302) and the operation goes on.
    class Guard {
    public:
        explicit Guard(GFontMetricsRegistryNT& registry, int line)
            : holder_(registry.lock_, kLockSource, line) {}

    private:
        platform::GLockHolder holder_;
    };
    static constexpr const char* kLockSource = ".\\winnt\\ntfntmtr";

    Entry* buckets_[kBucketCount] = {};
    uint32_t entryCount_ = 0;
    // The platform's lock: one owner may take it again while it holds it
    // (moving fonts registers them under the lock).
    GLockCell lock_;
};

template <class F>
void GFontMetricsRegistryNT::forEachHeld(GRealizedFontOwner* owner, F f) {
    Guard guard(*this, __LINE__);
    for (Entry* bucket : buckets_)
        for (Entry* e = bucket; e; e = e->next)
            if (OwnerRecord* r = findOwner(e, owner))
                for (uint32_t i = 0; i < kIndexCount; ++i)
                    if (r->flags[i]) f(e->fontId, i);
}
