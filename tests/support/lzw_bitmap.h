// An LZW-compressed bitmap for tests of the generators' expansion: rows of
// 8-bit pixels (or whatever the caller packed) behind a stated size word.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/lzw_codec.h"
#include "runtime/heap.h"

namespace qvtest {

// `rows` compressed, behind a size word of `stated` bytes (the true size, or
// a lie), as a bitmap of `width` x `height` pixels of `bits` bits in
// `planes` planes, rows aligned to `alignment` bytes.
inline GBitmap lzwBitmap(const std::vector<uint8_t>& rows, int16_t width, int16_t height, uint32_t stated,
                         uint8_t bits = 8, uint8_t planes = 1, uint8_t alignment = 4) {
    std::vector<uint8_t> code(rows.size() * 2 + 64);
    std::size_t written = 0;
    GLzwCodec codec;
    EXPECT_EQ(codec.compress(rows.data(), rows.size(), code.data(), code.size(), written), 1);
    auto* data = static_cast<uint8_t*>(runtime::malloc(written + 4));
    for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(stated >> (8 * i));
    std::copy(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(written), data + 4);
    return GBitmap(1, data, static_cast<uint32_t>(written + 4), alignment, 0, 0, width, height, bits, planes,
                   graphics::kColorOrderRGB, graphics::kCompressionLzw, nullptr, 0);
}

}  // namespace qvtest
