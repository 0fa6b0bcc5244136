// The drawing functions of the PostScript generator, called by its typed
// handlers (ps_vector.cpp for shapes, attributes and paints, ps_raster.cpp
// for images and patterns).
#pragma once

#include <cstdint>

#include "framework/gray_conversion.h"

class GBitmap;
class GColor;
class GEnableable;
class GPostScript;
class GPslibContext;
struct GRect16;

namespace postscript {

// The page transform: the printer's default matrix, the mirror, the turn
// of the orientation and the scale from dots to points (y down).
void psPageTransform(GPostScript& g, GPslibContext& ps);
// The grey level of a colour by the job device's conversion.
uint8_t psGrayLevel(GPostScript& g, uint8_t red, uint8_t green, uint8_t blue);
GrayConversion psGrayConversion(GPostScript& g);
// A colour as red, green and blue bytes (black when there is none).
void colourBytes(const GColor* colour, uint8_t (&rgb)[3]);
// Writes a bitmap as an image (pattern 0) or a tiling pattern left on the
// printer's operand stack (pattern 1); `wrote` tells whether anything went
// out. Answers a status.
uint16_t psWriteRaster(GPostScript& g, const GBitmap& bitmap, const GRect16& destination, const GRect16& source,
                       int32_t pattern, int32_t transparent, bool& wrote);

}  // namespace postscript
