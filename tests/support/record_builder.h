// Pieces for stored records made by hand in tests: little-endian fields of
// a given width, counted strings, and records joined from parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace qvtest {

using Bytes = std::vector<uint8_t>;

// Appends the low `width` bytes of `value`, lowest first.
inline void putLE(Bytes& out, uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Appends `value` in as many bytes as its type has.
template <class T>
void putLE(Bytes& out, T value) {
    putLE(out, static_cast<uint64_t>(value), sizeof(T));
}
// Appends a 4-byte length and the characters.
inline void putString(Bytes& out, const char* text) {
    const std::size_t n = std::char_traits<char>::length(text);
    putLE(out, n, 4);
    out.insert(out.end(), text, text + n);
}

// Fields given as (value, width) pairs.
inline Bytes le(std::initializer_list<std::pair<uint64_t, int>> fields) {
    Bytes out;
    for (auto [value, width] : fields) putLE(out, value, static_cast<unsigned>(width));
    return out;
}
// 4-byte words.
inline Bytes le32(std::initializer_list<uint32_t> words) {
    Bytes out;
    for (uint32_t w : words) putLE(out, w, 4);
    return out;
}
inline Bytes u16(uint16_t v) { return le({{v, 2}}); }
inline Bytes u32(uint32_t v) { return le({{v, 4}}); }
// The parts one after the other.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace qvtest
