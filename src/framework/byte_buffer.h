// GByteBuffer: a block of bytes with a 32-bit length that either owns its data
// (allocated with runtime::malloc, freed with runtime::free in the destructor)
// or borrows it from the caller.
#pragma once

#include <cstddef>
#include <cstdint>

class GByteBuffer {
public:
    GByteBuffer(const void* data, uint32_t length, bool owned);
    ~GByteBuffer();
    GByteBuffer(const GByteBuffer&) = delete;
    GByteBuffer& operator=(const GByteBuffer&) = delete;

    // Allocation failure answers null.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    const uint8_t* data() const { return data_; }
    uint32_t length() const { return length_; }
    bool owned() const { return owned_; }

    // A block the caller owns (free it with runtime::free): null for length 0;
    // the held data when owned (the buffer stops owning it and still points at
    // it); otherwise a fresh copy (null when out of memory, the buffer
    // unchanged).
    uint8_t* release();
    // A new heap buffer of the same length owning release's block; null when
    // out of memory (this buffer is then unchanged).
    GByteBuffer* newOwningBuffer();
    // Replaces borrowed data of nonzero length by an owned copy. 1 on success,
    // 0 when out of memory (the buffer unchanged).
    int ensureOwned();

    static void copyBytes(const void* source, void* destination, uint32_t count);

private:
    uint8_t* copy() const;

    uint8_t* data_;
    uint32_t length_;
    bool owned_;
};
