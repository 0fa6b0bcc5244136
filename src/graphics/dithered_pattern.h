// The 16 x 16 one-bit pattern that stands for a colour wherever a solid
// colour must be drawn as a pattern (the colour override of the job
// information): ink where the ordered-dither threshold at that row and
// column is at most 255 minus the colour's smallest component.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"

namespace graphics {

inline constexpr uint32_t kDitherPatternSide = 16;

// A new 16 x 16 one-bit bitmap (rows of 2 bytes, first pixel in the high
// bit) with a two-entry palette: entry 0 the colour with each component
// 255 where it is 255 and 0 otherwise, entry 1 white. Pixel 0 is ink.
// Empty when memory ran out.
GBitmap makeDitheredPatternBitmap(uint8_t red, uint8_t green, uint8_t blue);

// The threshold at a row and column (both taken modulo 16).
uint8_t ditherThreshold(uint32_t row, uint32_t column);

}  // namespace graphics
