// GSparseBitSet: a set of unsigned 32-bit numbers kept as a sorted list of
// 128-bit blocks, for the character codes a font used or a download sent.
// Blocks have a base that is a multiple of 128, never overlap and are never
// freed before clear or destruction.
#pragma once

#include <cstdint>

#include "framework/object_memory.h"

class GSparseBitSet : public GHeapObject {
public:
    // Called per member in ascending order; forEach answers the last result.
    using Visitor = int (*)(uint32_t member, void* userData);

    GSparseBitSet() = default;
    GSparseBitSet(const GSparseBitSet&) = delete;
    GSparseBitSet& operator=(const GSparseBitSet&) = delete;
    ~GSparseBitSet();

    // Frees every block.
    void clear();
    // Makes n a member, inserting a zeroed block at its sorted place when no
    // block covers n. False (nothing changed) when memory ran out.
    bool set(uint32_t n);
    // Clears n's bit when a block covers it.
    void unset(uint32_t n);
    // 1 when n is a member, else 0.
    int test(uint32_t n) const;
    // Calls the visitor for every member in ascending order; the result of
    // the last call, 0 when the set is empty.
    int forEach(Visitor visitor, void* userData) const;

    // The bases of the blocks in list order (for checks): writes at most
    // `capacity` of them and answers the number of blocks.
    uint32_t blockBases(uint32_t* bases, uint32_t capacity) const;
    bool empty() const;

private:
    struct Block {
        Block* next;
        uint32_t base;
        uint8_t bits[16];
    };
    static bool covers(const Block* block, uint32_t n) { return n - block->base < 128; }

    Block* head_ = nullptr;
};
