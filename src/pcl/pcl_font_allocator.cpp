/*
 * Turns character codes into soft font ids through a two-level table that is filled as codes are
 * first seen. A code below the mode's limit passes straight through; another is split into page
 * and slot, and an empty slot takes the next value of the counter held in the base class. The
 * table and that counter belong together, so a reset drops both.
 */
#include "pcl/pcl_font_allocator.h"

#include <cstring>

#include "runtime/heap.h"

namespace {

constexpr uint32_t kPages = 256;
constexpr uint32_t kPageSize = 256;
constexpr uint16_t kWideFirstMapped = 128;
constexpr uint16_t kNarrowFirstMapped = 256;
// Mode 1 ids start at 0x8000: nextId (256 first) + 0x7F00.
constexpr uint32_t kWideIdOffset = 0x7F00;
// The character code of glyph 0 and of composite components: never an id.
constexpr uint32_t kReservedCharacterCode = 0xFFFF;

}  // namespace

GPclCharIdAllocator::GPclCharIdAllocator() = default;

GPclCharIdAllocator::~GPclCharIdAllocator() { freeTable(); }

void GPclCharIdAllocator::freeTable() {
    if (!table_) return;
    for (uint32_t i = 0; i < kPages; ++i) runtime::free(table_[i]);
    runtime::free(table_);
    table_ = nullptr;
}

void GPclCharIdAllocator::setMode(int32_t mode) {
    mode_ = mode;
    firstMapped_ = mode == pcl::kCharIdsWide ? kWideFirstMapped : kNarrowFirstMapped;
}

uint16_t GPclCharIdAllocator::idFor(uint16_t code) {
    if (code < firstMapped_) return code;
    const uint32_t k = static_cast<uint32_t>(code - firstMapped_);
    // In wide mode code 0x1234 lies 0x11B4 above 128, which gives page 0x11 and slot 0xB4.
    const uint32_t page = k >> 8;
    const uint32_t slot = k & 0xFF;
    if (!table_) {
        table_ = static_cast<uint16_t**>(runtime::malloc(kPages * sizeof(uint16_t*)));
        if (!table_) return 0;
        // Unmade pages must be null, since both the lookup and freeTable read all 256 pointers.
        for (uint32_t i = 0; i < kPages; ++i) table_[i] = nullptr;
    }
    if (!table_[page]) {
        auto* ids = static_cast<uint16_t*>(runtime::malloc(kPageSize * sizeof(uint16_t)));
        if (!ids) return 0;
        std::memset(ids, 0, kPageSize * sizeof(uint16_t));
        table_[page] = ids;
    }
    uint16_t& entry = table_[page][slot];
    if (entry) return entry;
    // Computed wide so that running out is seen rather than wrapped into
    // ids that are already taken.
    const uint32_t next = nextId();
    // With nextId at 256, wide mode gives 0x100 + 0x7F00 = 0x8000 and narrow mode gives 256 + 256
    // - 256 = 256.
    const uint32_t id = mode_ != 0 ? next + kWideIdOffset : next + firstMapped_ - kNarrowFirstMapped;
    // A refusal leaves the slot empty and the counter where it was, so later new codes are refused
    // too until a reset.
    if (id == 0 || id >= kReservedCharacterCode || next == 0) return 0;
    entry = static_cast<uint16_t>(id);
    advance();
    return entry;
}

void GPclCharIdAllocator::reset() {
    // An id left in a page would be given to a second code once numbering starts again.
    freeTable();
    GCharIdAllocator::reset();
}

void GPclCharIdAllocator::advance() { setNextId(static_cast<uint16_t>(nextId() + 1)); }

bool GPclCharIdAllocator::hasPage(uint32_t page) const { return table_ && page < kPages && table_[page]; }

uint32_t GPclCharIdAllocator::mappedCount() const {
    if (!table_) return 0;
    uint32_t n = 0;
    for (uint32_t p = 0; p < kPages; ++p) {
        if (!table_[p]) continue;
        for (uint32_t s = 0; s < kPageSize; ++s) n += table_[p][s] != 0;
    }
    return n;
}
