/*
 * Stores numbers as bits in a linked list of blocks sorted by base. set() adds blocks where
 * needed, while unset() only clears bits, so the list shrinks only through clear(). The sorted
 * order lets lookups stop early and makes forEach() visit members in ascending order.
 */
#include "fonts/sparse_bit_set.h"

#include <cstring>

#include "runtime/heap.h"

GSparseBitSet::~GSparseBitSet() { clear(); }

void GSparseBitSet::clear() {
    while (head_) {
        Block* next = head_->next;
        runtime::free(head_);
        head_ = next;
    }
}

bool GSparseBitSet::set(uint32_t n) {
    Block* previous = nullptr;
    Block* block = head_;
    // The walk ends at the block covering n or at the first one with a larger base, which the new
    // block must precede.
    while (block && block->base <= n && !covers(block, n)) {
        previous = block;
        block = block->next;
    }
    if (!block || !covers(block, n)) {
        auto* fresh = static_cast<Block*>(runtime::malloc(sizeof(Block)));
        if (!fresh) return false;
        std::memset(fresh->bits, 0, sizeof fresh->bits);
        // For n = 300 the base is 256 and the offset 44, which is bit 4 of byte 5.
        fresh->base = n & ~uint32_t{127};
        fresh->next = block;
        if (previous)
            previous->next = fresh;
        else
            head_ = fresh;
        block = fresh;
    }
    const uint32_t offset = n - block->base;
    block->bits[offset >> 3] = static_cast<uint8_t>(block->bits[offset >> 3] | (1u << (offset & 7)));
    return true;
}

void GSparseBitSet::unset(uint32_t n) {
    for (Block* block = head_; block && block->base <= n; block = block->next) {
        if (!covers(block, n)) continue;
        const uint32_t offset = n - block->base;
        block->bits[offset >> 3] = static_cast<uint8_t>(block->bits[offset >> 3] & ~(1u << (offset & 7)));
        return;
    }
}

int GSparseBitSet::test(uint32_t n) const {
    for (const Block* block = head_; block && block->base <= n; block = block->next) {
        if (!covers(block, n)) continue;
        const uint32_t offset = n - block->base;
        return (block->bits[offset >> 3] >> (offset & 7)) & 1;
    }
    return 0;
}

int GSparseBitSet::forEach(Visitor visitor, void* userData) const {
    int result = 0;
    for (const Block* block = head_; block; block = block->next) {
        for (uint32_t i = 0; i < 16; ++i) {
            if (!block->bits[i]) continue;
            for (uint32_t j = 0; j < 8; ++j) {
                // Each call overwrites the result, and no return value stops the walk.
                if (block->bits[i] & (1u << j)) result = visitor(block->base + 8 * i + j, userData);
            }
        }
    }
    return result;
}

uint32_t GSparseBitSet::blockBases(uint32_t* bases, uint32_t capacity) const {
    uint32_t n = 0;
    // Counting goes on past the capacity, so a capacity of 0 just counts the blocks.
    for (const Block* block = head_; block; block = block->next, ++n) {
        if (n < capacity) bases[n] = block->base;
    }
    return n;
}

// Blocks whose bits were all unset still count here.
bool GSparseBitSet::empty() const { return head_ == nullptr; }
