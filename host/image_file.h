// Image files for the job player: PBM and PGM (plain and raw), PNG and
// JPEG, decoded whole into rows the player blits. Every file is read with
// its sizes and lengths checked; a file that cannot be taken answers false
// with a one-line reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace image {

// An allocator whose elements start out unset: a decoder writes every
// byte of a picture, so clearing tens of megabytes first would only touch
// every page of it twice. Large blocks come in whole huge pages where the
// system offers them: a picture's first touch then costs a few hundred
// page faults instead of tens of thousands.
void* allocatePicture(std::size_t bytes);
void releasePicture(void* block, std::size_t bytes) noexcept;

template <typename T>
struct UnsetAllocator {
    using value_type = T;
    UnsetAllocator() = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocatePicture(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { releasePicture(p, n * sizeof(T)); }
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const UnsetAllocator<U>&) const noexcept {
        return true;
    }
};

using Bytes = std::vector<uint8_t, UnsetAllocator<uint8_t>>;

// Top-down rows of `stride` bytes (a multiple of 4). 1 bit: a set bit is
// black (PBM's sense); 8 bits: gray levels, 0 black; 24 bits: blue, green,
// red bytes.
struct Pixels {
    int32_t width = 0;
    int32_t height = 0;
    int bits = 0;
    uint32_t stride = 0;
    Bytes data;
};

// Decodes the file whole: sides of 1 to job::kMaxImageSide pixels and at
// most job::kMaxImageBytes decoded (both checked against the sizes the
// file declares before its pixels are read), PGM levels up to
// job::kMaxImageLevel; a PNG's transparency is composed over white, 16-bit
// samples are cut to 8. A file of another kind, damaged or cut short
// answers false with the reason in `why`. The pixels of the compressed
// file `check` decoded last are taken as they are when the file has not
// changed since (same length and time of change).
bool load(const std::string& path, Pixels& out, std::string& why);

// Answers the size of the picture `load` would decode, and false with the
// same reason for a file `load` would refuse. A raw PBM or PGM is measured
// from its header and length without decoding its pixels (any byte is a
// pixel there); the other kinds are decoded to find damage, and the last
// such picture is kept for `load` (one picture at most: checking or
// loading another file lets it go).
bool check(const std::string& path, int32_t& width, int32_t& height, std::string& why);

// The gray (0 black, 255 white) of a colour: its luminance, by the usual
// weights of red, green and blue.
uint8_t grayOf(uint8_t red, uint8_t green, uint8_t blue);

// The same pixels as 8-bit grays (24-bit colour through grayOf; 1 bit to 0
// and 255).
Pixels toGray(const Pixels& in);

}  // namespace image
