// The drawing helpers of the PostScript generator's vector topic
// (ps_vector.cpp: shapes, attributes and paints) that its raster topic
// (ps_raster.cpp: images and patterns) shares.
#pragma once

#include <cstdint>

#include "framework/gray_conversion.h"

class GEnableable;
class GPostScript;
class GPslibContext;

namespace postscript {

// The page transform: the printer's default matrix, the mirror, the turn
// of the orientation and the scale from dots to points (y down).
void psPageTransform(GPostScript& g, GPslibContext& ps);
// The grey level of a colour by the job device's conversion.
uint8_t psGrayLevel(GPostScript& g, uint8_t red, uint8_t green, uint8_t blue);
GrayConversion psGrayConversion(GPostScript& g);

}  // namespace postscript
