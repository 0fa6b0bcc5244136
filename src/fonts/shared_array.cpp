/*
 * Allocates, copies and frees the element blocks that array records wrap. The owned flag decides
 * whether the destructor frees the block, and makePrivate() turns a borrowed block into an owned
 * one. The record does not store its element size, so callers must pass the same one each time.
 */
#include "fonts/shared_array.h"

#include <cstring>

#include "runtime/heap.h"

namespace {

// Element sizes are 1 or 2; anything else counts as 1 so a size is never 0
// and never overflows (count is 32-bit, so count x 2 fits 64 bits).
uint64_t bytesFor(uint32_t count, uint32_t elementSize) {
    return uint64_t{count} * (elementSize == 2 ? 2u : 1u);
}

void* allocateBytes(uint64_t bytes) {
    // Where size_t has 32 bits, 0x80000000 two-byte elements would otherwise be cut to a size of
    // 0.
    if (bytes > SIZE_MAX) return nullptr;
    return runtime::malloc(static_cast<std::size_t>(bytes));
}

}  // namespace

GSharedArray::GSharedArray(void* data, uint32_t count, bool owned)
    : data_(data), count_(data ? count : 0), owned_(data && owned) {}

GSharedArray::~GSharedArray() {
    if (owned_) runtime::free(data_);
}

GSharedArray* GSharedArray::allocate(uint32_t count, uint32_t elementSize) {
    if (!count) return new GSharedArray;
    const uint64_t bytes = bytesFor(count, elementSize);
    void* block = allocateBytes(bytes);
    if (!block) return nullptr;
    std::memset(block, 0, static_cast<std::size_t>(bytes));
    auto* record = new GSharedArray(block, count, true);
    if (!record) runtime::free(block);
    return record;
}

GSharedArray* GSharedArray::copyOf(const GSharedArray& source, uint32_t count, uint32_t elementSize) {
    GSharedArray* record = allocate(count, elementSize);
    if (!record || !count) return record;
    // Asking for 5 elements of a 3-element source copies 3; the other 2 stay zero from allocate().
    const uint32_t present = source.count_ < count ? source.count_ : count;
    if (present) std::memcpy(record->data_, source.data_, static_cast<std::size_t>(bytesFor(present, elementSize)));
    return record;
}

bool GSharedArray::makePrivate(uint32_t elementSize) {
    if (!count_ || owned_) return true;
    const uint64_t bytes = bytesFor(count_, elementSize);
    void* block = allocateBytes(bytes);
    if (!block) return false;
    // The old block is not freed, because only records that do not own theirs get here.
    std::memcpy(block, data_, static_cast<std::size_t>(bytes));
    data_ = block;
    owned_ = true;
    return true;
}
