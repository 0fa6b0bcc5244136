// GStreamCompressor: the zlib packing of the DEVMODE's settings blob. It
// keeps no state. Expansion never writes past the caller's buffer: data
// that would expand beyond it fail.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/object_memory.h"

class GStreamCompressor : public GHeapObject {
public:
    GStreamCompressor() = default;
    virtual ~GStreamCompressor();

    // Compresses `size` bytes into `out`; `written` is 0 when the result
    // does not fit `capacity` (nothing is written then). Answers 1 unless
    // zlib reported an error.
    int compress(const uint8_t* in, std::size_t size, uint8_t* out, std::size_t capacity, std::size_t& written);
    // Expands the zlib stream into `out`; answers 1 with `written` set when
    // the whole stream expanded into at most `capacity` bytes, else 0.
    int decompress(const uint8_t* in, std::size_t size, uint8_t* out, std::size_t capacity, std::size_t& written);
};
