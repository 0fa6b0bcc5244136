// GKeyedObjectCache: persistent objects under 32-bit unsigned keys, kept in
// key order. It is the store behind the TrueType font pool (implementation
// keys to font-file implementations) and the font database (font ids to
// font implementations); both save part of it with a job and read it back.
// The owner decides, through the event callback it gives at construction,
// what happens when a restored entry meets one already present and which
// entries a purge removes. The cache has no lock: its owner serialises.
//
// Events (value, other, event):
//   1 (null, value)            purge asks: 1 removes the entry and deletes
//                              the value
//   3 (value, null)            a restored entry went in under a new key
//   5 (restored, present)      a restored entry's key is present: 1
//                              replaces the present value (deleted), any
//                              other answer drops the restored one
// Save filter (value, phase, user data): phase 0 while counting (1
// includes the value), phase 1 just before writing it (1 writes it), phase
// 2 just after writing it (answer ignored). A filter answers phase 1 as it
// answered phase 0 for the same value: the count written comes from phase
// 0, and a reader expects that many entries.
//
// Stored form: the entry count (u32), then per entry the key (u32) and the
// value as an object record. Entries are written in key order.
#pragma once

#include <cstdint>

#include "framework/object_memory.h"

class RWCollectable;
class RWFile;
class RWvistream;
class RWvostream;
class GFieldReader;
class GFieldWriter;

namespace fonts {
inline constexpr int kCacheEventPurge = 1;
inline constexpr int kCacheEventRestored = 3;
inline constexpr int kCacheEventDuplicate = 5;
inline constexpr int kSaveFilterCount = 0;
inline constexpr int kSaveFilterBefore = 1;
inline constexpr int kSaveFilterAfter = 2;
}  // namespace fonts

class GKeyedObjectCache : public GHeapObject {
public:
    using EventCallback = int (*)(RWCollectable* value, RWCollectable* other, int event);
    using SaveFilter = int (*)(RWCollectable* value, int phase, void* userData);

    explicit GKeyedObjectCache(EventCallback callback = nullptr);
    GKeyedObjectCache(const GKeyedObjectCache&) = delete;
    GKeyedObjectCache& operator=(const GKeyedObjectCache&) = delete;
    // Deletes no value: the owner settles them first.
    ~GKeyedObjectCache();

    // 0 for a null value, when the key is present or memory ran out
    // (nothing changes);
    // otherwise the value is stored under the key: 1.
    int add(uint32_t key, RWCollectable* value);
    // The value (borrowed), or null.
    RWCollectable* find(uint32_t key) const;
    bool contains(uint32_t key) const;
    // The value, handed back to the caller, or null; the entry goes.
    RWCollectable* remove(uint32_t key);
    uint32_t entries() const { return count_; }
    // The number of entries, with a new array of the keys in ascending order
    // (free it with runtime::free); null for an empty cache. When memory for
    // the array runs out: 0 and null.
    uint32_t keys(uint32_t*& out) const;
    // The key and value at a position in key order (for the owners' walks);
    // false beyond the entries.
    bool entryAt(uint32_t index, uint32_t& key, RWCollectable*& value) const;

    // 1, or 0 when a write failed (nothing more is written after it).
    int saveTo(RWFile& file, SaveFilter filter = nullptr, void* userData = nullptr);
    int saveTo(RWvostream& stream, SaveFilter filter = nullptr, void* userData = nullptr);
    // 1, or 0 after a read error or damage: entries restored before it stay.
    int restoreFrom(RWFile& file);
    int restoreFrom(RWvistream& stream);
    // With a callback: removes and deletes the values it accepts with event
    // 1, asked in key order before anything is removed. Without one,
    // nothing.
    void purge();

private:
    struct Entry {
        uint32_t key;
        RWCollectable* value;
    };
    // The position of the key, or where it would go.
    uint32_t lowerBound(uint32_t key) const;
    bool insertAt(uint32_t index, uint32_t key, RWCollectable* value);
    void eraseAt(uint32_t index);
    int save(GFieldWriter& out, SaveFilter filter, void* userData, bool (*failed)(GFieldWriter&));
    int restore(GFieldReader& in);

    EventCallback callback_;
    Entry* entries_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};
