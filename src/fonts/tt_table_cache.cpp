/*
 * Holds whole font tables as heap blocks, each owned by the slot that points at it. Blocks arrive
 * through put, the copy constructor, takeOver or readOwnFields and are freed through empty;
 * takeOver hands the pointer on without freeing. Where bytes are copied or read in, a slot is
 * marked present only once they are there, so a failed step leaves it absent. Nothing here locks.
 */
#include "fonts/tt_table_cache.h"

#include <cstring>

#include "framework/byte_buffer.h"
#include "framework/fields.h"
#include "runtime/heap.h"

GTTTableCache::GTTTableCache(const GTTTableCache& other) : GObject(other), entryCount_(other.entryCount_) {
    for (uint32_t i = 0; i < fonts::kTableSlots; ++i) {
        const Slot& from = other.slots_[i];
        if (!from.present) continue;
        Slot& to = slots_[i];
        if (from.length) {
            to.bytes = static_cast<uint8_t*>(runtime::malloc(from.length));
            if (!to.bytes) continue;
            std::memcpy(to.bytes, from.bytes, from.length);
        }
        // An empty table skips the copy but still gets here, so the knowledge that the font lacks
        // it is copied too.
        to.length = from.length;
        to.present = 1;
    }
}

GTTTableCache::~GTTTableCache() {
    for (Slot& slot : slots_) empty(slot);
}

QV_DEFINE_PERSISTENT(GTTTableCache, GObject, classid::GTTTableCache)
QV_DEFINE_STORED_FIELDS(GTTTableCache, GObject)

void GTTTableCache::empty(Slot& slot) {
    if (slot.bytes) runtime::free(slot.bytes);
    slot = Slot();
}

bool GTTTableCache::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GObject::equals(other)) return false;
    const auto& cache = static_cast<const GTTTableCache&>(other);
    for (uint32_t i = 0; i < fonts::kTableSlots; ++i) {
        const Slot& a = slots_[i];
        const Slot& b = cache.slots_[i];
        if (a.present != b.present || a.length != b.length) return false;
        // Covers the two null pointers of absent slots or empty tables, so memcmp only sees two
        // real blocks of one length.
        if (a.bytes == b.bytes) continue;
        if (!a.bytes || !b.bytes) return false;
        if (std::memcmp(a.bytes, b.bytes, a.length) != 0) return false;
    }
    return true;
}

void GTTTableCache::takeOver(GTTTableCache& other) {
    if (&other == this) return;
    for (uint32_t i = 0; i < fonts::kTableSlots; ++i) {
        Slot& from = other.slots_[i];
        if (!from.present || slots_[i].present) continue;
        slots_[i] = from;
        // Without the reset both destructors would free the block. With slot 3 filled in both
        // caches and slot 7 only in the other, 7 moves and the other keeps its 3.
        from = Slot();
    }
}

void GTTTableCache::put(uint32_t index, GByteBuffer* buffer) {
    if (index >= fonts::kTableSlots) {
        delete buffer;
        return;
    }
    Slot& slot = slots_[index];
    empty(slot);
    ++entryCount_;
    // The length is taken before release() removes the block from the buffer. The slot later
    // passes that block to runtime::free, so it must come from that heap.
    const uint32_t length = buffer ? buffer->length() : 0;
    uint8_t* bytes = buffer ? buffer->release() : nullptr;
    delete buffer;
    // A table whose bytes could not be had is not cached at all.
    if (length != 0 && !bytes) return;
    slot.present = 1;
    slot.length = length;
    slot.bytes = bytes;
}

GByteBuffer* GTTTableCache::get(uint32_t index) const {
    if (index >= fonts::kTableSlots || !slots_[index].present) return nullptr;
    const Slot& slot = slots_[index];
    if (slot.length == 0) return new GByteBuffer(nullptr, 0, true);
    // The view points into the slot's own block, so it must not be used once a put to this index,
    // a restore or the destructor has freed it.
    return new GByteBuffer(slot.bytes, slot.length, false);
}

void GTTTableCache::writeOwnFields(GFieldWriter& out) const {
    out.version(fonts::kTableCacheVersion);
    out.u8(static_cast<uint8_t>(fonts::kTableSlots));
    out.u32(entryCount_);
    for (const Slot& slot : slots_) {
        out.i32(slot.present);
        if (!slot.present) continue;
        out.u32(slot.length);
        if (slot.length) out.bytes(slot.bytes, slot.length);
    }
}

void GTTTableCache::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != fonts::kTableCacheVersion) return;
    uint8_t slots = 0;
    uint32_t entries = 0;
    if (!in.u8(slots) || !in.u32(entries)) return;
    // The slot count is part of the format, not a choice of the writer.
    if (slots != fonts::kTableSlots) {
        in.markFailed();
        return;
    }
    entryCount_ = entries;
    // Slots are replaced one at a time: a record that breaks off in the bytes of slot 5 leaves 0
    // to 4 with new tables, 5 empty and the later ones as they were.
    for (Slot& slot : slots_) {
        int32_t present = 0;
        if (!in.i32(present)) return;
        empty(slot);
        if (present == 0) continue;
        uint32_t length = 0;
        // Asking canHold before allocating keeps a damaged length from claiming memory the record
        // could not fill.
        if (present != 1 || !in.u32(length) || !in.canHold(length)) {
            in.markFailed();
            return;
        }
        if (length) {
            auto* bytes = static_cast<uint8_t*>(runtime::malloc(length));
            if (!bytes) {
                in.markFailed();
                return;
            }
            if (!in.bytes(bytes, length)) {
                runtime::free(bytes);
                return;
            }
            slot.bytes = bytes;
        }
        slot.present = 1;
        slot.length = length;
    }
}
