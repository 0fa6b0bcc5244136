// Raster images and patterns of the PostScript generator (ps_raster.cpp):
// what its raster handlers and the raster paints of ps_vector.cpp call.
#pragma once

#include <cstdint>

class GBitmap;
class GPostScript;
class GRasterGraphic;
class GRasterOperation;
class GRasterPaint;
struct GRect16;

namespace postscript {

// The size, in the page's units, that a pattern's cell covers when its
// rows are made in printer dots (on a page printed smaller or larger).
struct PatternCellUnits {
    double width = 0;
    double height = 0;
};

// Writes a bitmap as an image (pattern 0) or a tiling pattern left on the
// printer's operand stack (pattern 1); `wrote` tells whether anything went
// out. Answers a status: nonzero when nothing or only part of it could be
// written. `printedScale` is the page's scale from the destination's units
// to printer dots (a page printed smaller: N-up, scaled, fitted).
// `cellUnits`: a pattern's cell whose destination is in printer dots, the
// page's units it covers (none: the destination is in the page's units).
uint16_t psWriteRaster(GPostScript& g, const GBitmap& bitmap, const GRect16& destination, const GRect16& source,
                       int32_t pattern, int32_t transparent, bool& wrote, double printedScale = 1.0,
                       const PatternCellUnits* cellUnits = nullptr);
// The part of the image visible on the page and in the clip's box.
uint16_t psRaster(GPostScript& g, GRasterGraphic& graphic);
// Kind 1: the low byte of the code with R3 and the transparency with Z.
uint16_t psRasterOperation(GPostScript& g, GRasterOperation& operation);
// A raster paint as a square tiling pattern (kind 1 brush, 2 pen); 1 when
// one was written.
int psDefinePattern(GPostScript& g, GRasterPaint& paint, int32_t kind);
// 1 when the last raster operation paints 1-bit images through the brush.
int psIsMaskRop(GPostScript& g);

}  // namespace postscript
