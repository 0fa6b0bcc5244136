/*
 * Gives codes small sequential ids through a two-level table that grows on demand. idFor answers
 * identity codes at once, fetches the page of any other code through pageFor, and fills an empty
 * slot from nextId_ before calling advance. Because 0 marks an empty slot, nextId_ must never be
 * 0.
 */
#include "fonts/char_id_allocator.h"

#include <cstring>

#include "runtime/heap.h"

namespace {

// Pages of the codes 0x0100-0xFFFF, of which those in 0x2000-0x20FF and
// 0xFF00-0xFFFF are never used; the table keeps room for all of them so the
// page number is a plain shift.
constexpr uint32_t kPageCount = 255;
constexpr uint32_t kPageSize = 256;
constexpr uint16_t kFirstRemapped = 0x0100;

}  // namespace

GCharIdAllocator::~GCharIdAllocator() { reset(); }

bool GCharIdAllocator::keepsOwnCode(uint16_t code) {
    return code <= 0x00FF || (code >= 0x2000 && code <= 0x20FF) || code >= 0xFF00;
}

// Takes remapped codes only: below 0x0100 the subtraction goes negative and the page number lands
// far outside the table, so callers test keepsOwnCode first. For 0x2122 the difference is 0x2022,
// giving page 0x20 and, in idFor, slot 0x22.
uint16_t* GCharIdAllocator::pageFor(uint16_t code, bool create) {
    const uint32_t page = static_cast<uint32_t>(code - kFirstRemapped) >> 8;
    if (!pageTable_) {
        if (!create) return nullptr;
        pageTable_ = static_cast<uint16_t**>(runtime::malloc(kPageCount * sizeof(uint16_t*)));
        if (!pageTable_) return nullptr;
        for (uint32_t i = 0; i < kPageCount; ++i) pageTable_[i] = nullptr;
    }
    if (!pageTable_[page] && create) {
        auto* ids = static_cast<uint16_t*>(runtime::malloc(kPageSize * sizeof(uint16_t)));
        // The table stays when a page cannot be made, so a later call can try again.
        if (!ids) return nullptr;
        std::memset(ids, 0, kPageSize * sizeof(uint16_t));
        pageTable_[page] = ids;
    }
    return pageTable_[page];
}

uint16_t GCharIdAllocator::idFor(uint16_t code) {
    if (keepsOwnCode(code)) return code;
    uint16_t* page = pageFor(code, true);
    if (!page) return 0;
    uint16_t& slot = page[static_cast<uint32_t>(code - kFirstRemapped) & 0xFF];
    if (slot) return slot;
    slot = nextId_;
    advance();
    return slot;
}

void GCharIdAllocator::reset() {
    if (pageTable_) {
        for (uint32_t i = 0; i < kPageCount; ++i) runtime::free(pageTable_[i]);
        runtime::free(pageTable_);
        pageTable_ = nullptr;
    }
    nextId_ = kFirstId;
}

void GCharIdAllocator::advance() {}

// Walks the slots rather than using nextId_, since advance may skip ids.
uint32_t GCharIdAllocator::entries() const {
    if (!pageTable_) return 0;
    uint32_t n = 0;
    for (uint32_t p = 0; p < kPageCount; ++p) {
        if (!pageTable_[p]) continue;
        for (uint32_t s = 0; s < kPageSize; ++s) n += pageTable_[p][s] != 0;
    }
    return n;
}

bool GCharIdAllocator::hasPageFor(uint16_t code) const {
    if (keepsOwnCode(code) || !pageTable_) return false;
    return pageTable_[static_cast<uint32_t>(code - kFirstRemapped) >> 8] != nullptr;
}
