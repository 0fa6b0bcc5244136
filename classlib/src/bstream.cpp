/*
 * Turns numbers, characters, blocks and arrays into little-endian bytes in memory and back. The
 * writing side passes its bytes to writeBytes and the reading side takes them through readBytes,
 * so the two must be called with matching types in the same order. Blocks carry a 32-bit length in
 * front, but arrays carry no count, and the reader has to know it already.
 */
#include "classlib/bstream.h"

#include <algorithm>
#include <cstring>

namespace {

// Takes the low bytes of v, lowest first, and drops the rest: -2 in two bytes becomes FE FF.
// Shifting makes the result independent of the host's byte order.
void encodeLE(uint8_t* out, uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t decodeLE(const uint8_t* in, unsigned bytes) {
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v |= uint64_t(in[i]) << (8 * i);
    return v;
}

// Largest chunk moved at once when an array is converted element by element.
constexpr std::size_t kChunkElements = 256;

}  // namespace

RWbostream::RWbostream(void* buffer, std::size_t capacity)
    : RWvostream(std::make_unique<RWMemorySink>(buffer, capacity)) {}

RWvostream& RWbostream::putChar(uint8_t c) {
    writeBytes(&c, 1);
    return *this;
}

// The local buffer limits bytes to 4.
RWvostream& RWbostream::putInteger(int64_t v, unsigned bytes) {
    uint8_t b[4];
    encodeLE(b, static_cast<uint64_t>(v), bytes);
    writeBytes(b, bytes);
    return *this;
}

// Stores the bit pattern, not a converted number, so getFloat gets back exactly the same bits.
RWvostream& RWbostream::putFloat(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return putInteger(u, 4);
}

RWvostream& RWbostream::putBlock(const char* p, std::size_t n) {
    putInteger(static_cast<uint32_t>(n), 4);
    if (n) writeBytes(p, n);
    return *this;
}

RWvostream& RWbostream::putArray(const void* p, std::size_t n, unsigned bytes, bool) {
    // Explicit little-endian conversion, a chunk at a time.
    const uint8_t* src = static_cast<const uint8_t*>(p);
    uint8_t chunk[kChunkElements * 4];
    // A failed carrier ends the loop early. 600 elements go out as 256, 256 and 88.
    while (n && good()) {
        std::size_t k = std::min(n, kChunkElements);
        for (std::size_t i = 0; i < k; ++i) {
            uint64_t v = 0;
            if (bytes == 1) {
                v = src[i];
            } else if (bytes == 2) {
                uint16_t u;
                // memcpy copes with a source that is not aligned for the element type.
                std::memcpy(&u, src + 2 * i, 2);
                v = u;
            } else {
                uint32_t u;
                std::memcpy(&u, src + 4 * i, 4);
                v = u;
            }
            encodeLE(chunk + bytes * i, v, bytes);
        }
        writeBytes(chunk, k * bytes);
        src += k * bytes;
        n -= k;
    }
    return *this;
}

RWbistream::RWbistream(const void* bytes, std::size_t size)
    : RWvistream(std::make_unique<RWMemorySource>(bytes, size)) {}

bool RWbistream::getChar(uint8_t& c) { return readBytes(&c, 1); }

bool RWbistream::getInteger(int64_t& v, unsigned bytes, bool isSigned) {
    uint8_t b[4];
    if (!readBytes(b, bytes)) return false;
    uint64_t u = decodeLE(b, bytes);
    if (isSigned) {
        // Moves the stored sign bit to bit 63, then shifts back to spread it: for one byte FE the
        // shift is 56 and the result is -2, while the unsigned branch gives 254.
        unsigned shift = 64 - 8 * bytes;
        v = static_cast<int64_t>(u << shift) >> shift;
    } else {
        v = static_cast<int64_t>(u);
    }
    return true;
}

bool RWbistream::getFloat(float& v) {
    int64_t u = 0;
    if (!getInteger(u, 4, false)) return false;
    uint32_t bits = static_cast<uint32_t>(u);
    std::memcpy(&v, &bits, 4);
    return true;
}

bool RWbistream::getBlock(char* p, std::size_t n) {
    int64_t stored = 0;
    if (!getInteger(stored, 4, false)) return false;
    // A block of another length than the caller expects is corrupt data.
    if (static_cast<uint64_t>(stored) != n) {
        setFail();
        return false;
    }
    return readBytes(p, n);
}

bool RWbistream::getArray(void* p, std::size_t n, unsigned bytes, bool) {
    uint8_t* dst = static_cast<uint8_t*>(p);
    uint8_t chunk[kChunkElements * 4];
    while (n) {
        std::size_t k = std::min(n, kChunkElements);
        // On failure the chunks already converted stay in the caller's array.
        if (!readBytes(chunk, k * bytes)) return false;
        for (std::size_t i = 0; i < k; ++i) {
            uint64_t v = decodeLE(chunk + bytes * i, bytes);
            if (bytes == 1) {
                dst[i] = static_cast<uint8_t>(v);
            } else if (bytes == 2) {
                uint16_t u = static_cast<uint16_t>(v);
                std::memcpy(dst + 2 * i, &u, 2);
            } else {
                uint32_t u = static_cast<uint32_t>(v);
                std::memcpy(dst + 4 * i, &u, 4);
            }
        }
        dst += k * bytes;
        n -= k;
    }
    return true;
}
