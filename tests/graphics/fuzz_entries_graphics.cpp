#include "fuzz_entries_graphics.h"

#include <cstdlib>
#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/lzw_codec.h"
#include "runtime/heap.h"

namespace {

// Room for what a decode may write; a larger output makes the put fail,
// which is a result like any other.
constexpr std::size_t kDecodeRoom = 1u << 18;

void check(bool invariant) {
    if (!invariant) std::abort();
}

}  // namespace

int qvFuzzLzwDecode(const uint8_t* data, size_t size) {
    GLzwCodec* codec = new GLzwCodec;
    auto* out = static_cast<uint8_t*>(runtime::malloc(kDecodeRoom));
    auto* again = static_cast<uint8_t*>(runtime::malloc(kDecodeRoom));
    auto* packed = static_cast<uint8_t*>(runtime::malloc(2 * kDecodeRoom + 64));
    if (codec && out && again && packed) {
        std::size_t written = 0;
        const int ok = codec->decompress(data, size, out, kDecodeRoom, written);
        check(written <= kDecodeRoom);
        if (ok) {
            // Whatever decoded must survive a round trip of its own.
            std::size_t packedSize = 0;
            check(codec->compress(out, written, packed, 2 * kDecodeRoom + 64, packedSize) == 1);
            std::size_t back = 0;
            check(codec->decompress(packed, packedSize, again, kDecodeRoom, back) == 1);
            check(back == written && std::memcmp(out, again, written) == 0);
        }
        // The same bytes as a compressed bitmap's data.
        uint32_t expanded = 0;
        uint8_t* bits = graphics::expandLzwBitmapData(data, size, kDecodeRoom, expanded);
        check(bits ? expanded > 0 : expanded == 0);
        runtime::free(bits);
    }
    runtime::free(packed);
    runtime::free(again);
    runtime::free(out);
    delete codec;
    return 0;
}

int qvFuzzRleExpand(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // The first three bytes choose the encoding and the image size.
    const int32_t compression = (data[0] & 1) ? graphics::kCompressionRle4 : graphics::kCompressionRle8;
    const uint8_t bits = compression == graphics::kCompressionRle4 ? 4 : 8;
    const int16_t width = static_cast<int16_t>(data[1] % 64);
    const int16_t height = static_cast<int16_t>(data[2] % 64);
    const uint8_t align = static_cast<uint8_t>(1u << ((data[0] >> 1) % 3));
    const uint8_t* encoded = data + 3;
    const std::size_t encodedSize = size - 3;

    // Straight into a buffer of exactly the image's size.
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * bits + 7) / 8;
    const uint32_t stride = (rowBytes + align - 1) / align * align;
    const std::size_t bufferSize = static_cast<std::size_t>(stride) * static_cast<uint32_t>(height);
    auto* buffer = static_cast<uint8_t*>(runtime::malloc(bufferSize ? bufferSize : 1));
    if (buffer) {
        std::memset(buffer, 0, bufferSize ? bufferSize : 1);
        const uint32_t pixels = graphics::expandRunLength(compression, encoded, encodedSize, buffer, stride,
                                                          static_cast<uint32_t>(height), static_cast<uint32_t>(width));
        check(pixels <= static_cast<uint32_t>(width) * static_cast<uint32_t>(height));
        runtime::free(buffer);
    }

    // Through a bitmap built over the data, then every span of every row.
    uint8_t* copy = encodedSize ? static_cast<uint8_t*>(runtime::malloc(encodedSize)) : nullptr;
    if (copy) std::memcpy(copy, encoded, encodedSize);
    GBitmap bitmap(1, copy, static_cast<uint32_t>(encodedSize), align, 0, 0, width, height, bits, 1, 0, compression,
                   nullptr, data[0] & 0x40 ? 1 : 0, data[0] & 0x80 ? 1 : 0);
    if (!bitmap.isNull()) {
        check(bitmap.compression() == graphics::kCompressionNone);
        check(bitmap.dataSize() == bitmap.stride() * (bitmap.height() + 1));
        uint8_t row[64];
        for (uint32_t y = 0; y < bitmap.height(); ++y) {
            for (int mode = 0; mode <= 4; ++mode) {
                check(bitmap.readSpan(row, 0, bitmap.width(), y, mode) == bitmap.bytesForSpan(0, bitmap.width()));
            }
            check(bitmap.readSpan(row, y % 7, bitmap.width() + 9, y, graphics::kSpanRGB) <= sizeof row);
        }
        // The row after the image is never written.
        const uint8_t* slack = bitmap.data() + static_cast<std::size_t>(bitmap.stride()) * bitmap.height();
        for (uint32_t i = 0; i < bitmap.stride(); ++i) check(slack[i] == 0);
        GBitmap reduced;
        bitmap.reduceToPalette(reduced);
    }
    return 0;
}
