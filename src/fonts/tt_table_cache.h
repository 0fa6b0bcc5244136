// GTTTableCache: the TrueType tables of one font file that were read whole,
// in 26 slots indexed by table index (25 are used). A slot can hold an
// empty table, which records that the font has no such table. Nothing is
// ever evicted; the owner (a TrueType font-file implementation) guards the
// cache with its own lock.
//
// put takes the bytes of a GByteBuffer (its own block, or a copy of borrowed
// bytes) and deletes the buffer object; get hands out views (new buffers
// that point at the cached bytes without owning them), which the caller
// deletes.
//
// Stored form (after the root part): version 1; the slot count (u8, 26);
// the number of puts (u32); then per slot: present (i32) and, for a present
// slot, the length (u32) and that many bytes. A slot count other than 26, a
// present flag other than 0 or 1, or a length beyond what the carrier still
// holds refuses the record.
#pragma once

#include <cstdint>

#include "framework/object.h"

class GByteBuffer;

namespace fonts {
inline constexpr uint32_t kTableSlots = 26;
inline constexpr uint32_t kTableCacheVersion = 1;
}  // namespace fonts

class GTTTableCache : public GObject {
    QV_PERSISTENT(GTTTableCache)
    QV_STORED_FIELDS()
public:
    GTTTableCache() = default;
    // Copies of every present table (a table that cannot be copied is left
    // out); the same number of puts.
    GTTTableCache(const GTTTableCache& other);
    GTTTableCache& operator=(const GTTTableCache&) = delete;
    ~GTTTableCache() override;

    // The root parts; every slot the same in presence and length, with the
    // same bytes. The number of puts is not compared.
    bool equals(const GObject& other) const override;

    // Moves every table the other has and this one lacks; tables both have
    // stay where they are. The number of puts does not change.
    virtual void takeOver(GTTTableCache& other);

    // The slot takes the buffer's bytes and length (null: an empty table),
    // dropping what it held; the buffer object is deleted. An index beyond
    // the slots only deletes the buffer. When memory runs out the slot is
    // left empty. Every put counts.
    void put(uint32_t index, GByteBuffer* buffer);
    // Null for a slot without a table (or beyond the slots); a new empty
    // buffer for an empty table; otherwise a view of the bytes. Null when
    // memory ran out.
    GByteBuffer* get(uint32_t index) const;
    bool isPresent(uint32_t index) const { return index < fonts::kTableSlots && slots_[index].present; }
    uint32_t entries() const { return entryCount_; }

private:
    struct Slot {
        int32_t present = 0;
        uint32_t length = 0;
        uint8_t* bytes = nullptr;
    };
    static void empty(Slot& slot);

    uint32_t entryCount_ = 0;
    Slot slots_[fonts::kTableSlots];
};

namespace fonts {
// Registers the table cache, the glyph cache and its nodes.
bool registerFontCacheClasses();
}  // namespace fonts
