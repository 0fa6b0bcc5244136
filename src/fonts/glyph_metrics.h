// GGlyphMetrics: where a bitmap glyph sits: the origin (y positive upwards),
// the stored row width in pixels (rows padded to a multiple of 32 bits), the
// row count and the glyph's own advance in pixels.
#pragma once

#include <cstdint>

struct GGlyphMetrics {
    int16_t originX = 0;
    int16_t originY = 0;
    int16_t width = 0;
    int16_t height = 0;
    int16_t advance = 0;

    friend bool operator==(const GGlyphMetrics&, const GGlyphMetrics&) = default;
};
