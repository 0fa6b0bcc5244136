// Reading and writing fixed-width integers in a stated byte order. Every wire
// and stored format the driver touches names its byte order: stored objects,
// DEVMODEs and PCL XL stream values are little-endian, TrueType tables and the
// font, character and pattern data inside PCL 5e and PCL XL are big-endian.
// These are the only byte-order helpers in the driver: callers never assemble
// bytes by hand, so no two places can disagree on what a "put16" means.
//
// The pointer forms read or write exactly 2 or 4 bytes at `p`; bounds are the
// caller's to check. The append forms grow a byte container (anything with
// push_back of uint8_t).
#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime {

// --- big-endian (most significant byte first) ---

inline uint16_t getBigEndian16(const uint8_t* p) {
    return static_cast<uint16_t>((static_cast<uint16_t>(p[0]) << 8) | p[1]);
}

inline uint32_t getBigEndian32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The same two bytes read as a signed (two's complement) value.
inline int16_t getBigEndian16Signed(const uint8_t* p) { return static_cast<int16_t>(getBigEndian16(p)); }

inline void putBigEndian16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

inline void putBigEndian32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

// A big-endian 16-bit value at `at` of a block of `size` bytes, or 0 when
// the block is null or the two bytes are not both inside it.
inline uint16_t getBigEndian16At(const uint8_t* data, std::size_t size, std::size_t at) {
    if (!data || at > size || size - at < 2) return 0;
    return getBigEndian16(data + at);
}

// --- little-endian (least significant byte first) ---

inline uint16_t getLittleEndian16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (static_cast<uint16_t>(p[1]) << 8));
}

inline uint32_t getLittleEndian32(const uint8_t* p) {
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline void putLittleEndian16(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void putLittleEndian32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// --- appending to a growing byte container ---

template <typename Bytes>
void appendBigEndian16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

template <typename Bytes>
void appendBigEndian32(Bytes& out, uint32_t value) {
    appendBigEndian16(out, value >> 16);
    appendBigEndian16(out, value);
}

template <typename Bytes>
void appendLittleEndian16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

template <typename Bytes>
void appendLittleEndian32(Bytes& out, uint32_t value) {
    appendLittleEndian16(out, value);
    appendLittleEndian16(out, value >> 16);
}

}  // namespace runtime
