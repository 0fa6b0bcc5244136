// GSharedArray: the array record under text strings and advance lists. It
// wraps elements it may or may not own, so a string can wrap an array it
// was given without copying it until it has to change it (makePrivate).
// Elements are 8 or 16 bits wide; the user of the record knows which.
#pragma once

#include <cstdint>

#include "framework/object_memory.h"

class GSharedArray : public GHeapObject {
public:
    // Empty: no elements, no data, not owned.
    GSharedArray() = default;
    // Wraps `count` elements at `data`. An owned block (taken from the
    // driver heap with runtime::malloc) is freed with the record.
    GSharedArray(void* data, uint32_t count, bool owned);
    GSharedArray(const GSharedArray&) = delete;
    GSharedArray& operator=(const GSharedArray&) = delete;
    ~GSharedArray();

    // A new record owning `count` zeroed elements of `elementSize` bytes;
    // an empty record for count 0; null when memory ran out.
    static GSharedArray* allocate(uint32_t count, uint32_t elementSize);
    // A new record owning a copy of the first `count` elements (at most the
    // record's own count; missing ones are zero); null when memory ran out.
    static GSharedArray* copyOf(const GSharedArray& source, uint32_t count, uint32_t elementSize);

    // Gives the record its own copy of the elements when it does not own
    // them yet; the old data stays with its owner. False when memory ran
    // out (nothing changed).
    bool makePrivate(uint32_t elementSize);

    void* data() const { return data_; }
    uint32_t count() const { return count_; }
    bool owned() const { return owned_; }

private:
    void* data_ = nullptr;
    uint32_t count_ = 0;
    bool owned_ = false;
};
