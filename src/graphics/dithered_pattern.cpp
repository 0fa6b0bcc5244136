/*
 * Turns a colour into a small tiling bitmap whose share of ink pixels follows from the colour's
 * smallest component. That component sets a limit, each threshold of the table is compared with it
 * to give one bit, and a palette of two entries says how the bits look. ditherThreshold reads the
 * same table for callers that work cell by cell.
 */
#include "graphics/dithered_pattern.h"

#include <algorithm>
#include <cstring>

#include "graphics/color.h"
#include "graphics/palette_table.h"
#include "runtime/heap.h"

namespace graphics {

namespace {

// The entries run from 1 to 255. With a limit of 0 all of them lie above it, so white gives no
// ink; with a limit of 255 none does, and every pixel is ink.
constexpr uint8_t kThresholds[kDitherPatternSide][kDitherPatternSide] = {
    {205, 255, 228, 171, 54, 4, 28, 82, 203, 255, 226, 169, 52, 3, 25, 81},
    {153, 220, 212, 126, 96, 37, 45, 118, 151, 218, 210, 124, 94, 34, 43, 116},
    {97, 62, 70, 104, 136, 181, 173, 127, 99, 65, 72, 106, 139, 185, 176, 131},
    {55, 5, 11, 83, 190, 240, 229, 154, 58, 7, 14, 86, 193, 244, 233, 158},
    {46, 1, 20, 77, 198, 252, 221, 163, 50, 2, 23, 79, 201, 255, 224, 167},
    {90, 29, 38, 111, 145, 213, 206, 119, 92, 32, 41, 114, 148, 216, 209, 122},
    {140, 186, 177, 132, 100, 66, 73, 107, 143, 188, 179, 134, 102, 68, 75, 109},
    {194, 246, 234, 159, 59, 8, 15, 87, 196, 249, 237, 161, 61, 10, 18, 88},
    {202, 255, 225, 168, 51, 2, 24, 80, 204, 255, 227, 170, 53, 3, 26, 82},
    {150, 217, 210, 123, 93, 33, 42, 115, 152, 219, 211, 125, 95, 36, 44, 117},
    {98, 64, 71, 106, 138, 184, 175, 129, 98, 63, 71, 105, 137, 183, 174, 128},
    {57, 6, 13, 85, 192, 242, 232, 157, 56, 5, 12, 84, 191, 241, 231, 155},
    {49, 1, 22, 78, 200, 255, 223, 166, 48, 1, 21, 77, 199, 254, 222, 165},
    {92, 31, 40, 113, 147, 215, 208, 121, 91, 30, 39, 112, 146, 214, 207, 120},
    {144, 189, 180, 135, 103, 69, 76, 110, 142, 187, 178, 133, 101, 67, 74, 108},
    {197, 251, 238, 162, 62, 11, 19, 89, 195, 247, 235, 160, 60, 9, 17, 87},
};

constexpr uint32_t kRowBytes = kDitherPatternSide / 8;
constexpr uint8_t kFull = 255;

// The colour (255, 128, 0) gets the ink (255, 0, 0).
uint8_t saturated(uint8_t component) { return component == kFull ? kFull : 0; }

}  // namespace

uint8_t ditherThreshold(uint32_t row, uint32_t column) {
    return kThresholds[row % kDitherPatternSide][column % kDitherPatternSide];
}

GBitmap makeDitheredPatternBitmap(uint8_t red, uint8_t green, uint8_t blue) {
    const uint32_t size = kRowBytes * kDitherPatternSide;
    auto* bits = static_cast<uint8_t*>(runtime::malloc(size));
    if (!bits) return GBitmap();
    // A grey of 128 gives the limit 127. The first eight thresholds of row 0 then make the bits
    // 11110000, so the byte is 0xF0.
    const int limit = kFull - std::min({red, green, blue});
    for (uint32_t y = 0; y < kDitherPatternSide; ++y) {
        for (uint32_t byte = 0; byte < kRowBytes; ++byte) {
            uint8_t value = 0;
            for (uint32_t bit = 0; bit < 8; ++bit) {
                const uint32_t x = byte * 8 + bit;
                // 1 (the second entry, white) where the threshold is above
                // the limit; 0 (ink) elsewhere.
                if (kThresholds[y][x] > limit) value |= static_cast<uint8_t>(0x80u >> bit);
            }
            bits[y * kRowBytes + byte] = value;
        }
    }
    GRGBColor ink(saturated(red), saturated(green), saturated(blue), kOpaque);
    GRGBColor white(kFull, kFull, kFull, kOpaque);
    const GColor* colours[2] = {&ink, &white};
    auto* palette = new GPaletteTable(colours, 2);
    // The pixels use the values 0 and 1, so a palette short of two entries cannot serve them;
    // palette and bits are released before the empty bitmap goes back.
    if (!palette || palette->entries() != 2) {
        delete palette;
        runtime::free(bits);
        return GBitmap();
    }
    const auto side = static_cast<int16_t>(kDitherPatternSide);
    return GBitmap(1, bits, size, 1, 0, 0, side, side, 1, 1, kColorOrderRGB, kCompressionNone, palette, 0);
}

}  // namespace graphics
