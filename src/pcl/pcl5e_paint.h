// The paints of the PCL 5e generator: solid colours, grey shades and user
// patterns for strokes and fills. A pen's colour goes to GL/2 at once; a
// brush's is kept and made effective by GPcl5e::selectFill right before a
// fill, in whichever language is active, sending only what changed.
//
// On a monochrome printer a colour other than black and white becomes a
// user pattern dithered from the job's dither matrix (downloaded once and
// reused by every grey level that dithers the same); without a dither
// matrix it becomes a shading of its grey percentage instead.
#pragma once

#include <cstdint>

class GPcl5e;
class GColorPaint;
class GRasterPaint;

namespace pcl {

// GL/2 pen number and fill type, each sent only when it differs from the
// one last sent.
void pcl5eSelectPen(GPcl5e& generator, int32_t pen);
void pcl5eSelectFillType(GPcl5e& generator, int32_t type);

// The pattern id of the grey pattern for a colour (downloaded when no
// pattern of the cache stands for its grey level); 0 when there is no
// dither matrix to make one from.
int16_t pcl5eGrayPattern(GPcl5e& generator, uint8_t red, uint8_t green, uint8_t blue);
// The pattern id of a new download of a raster paint's tile; 0 when the
// tile is empty or cannot be read.
int16_t pcl5eRasterPattern(GPcl5e& generator, GRasterPaint& paint);

// The shading percentage of a grey level: 0 for white, 100 for black.
int32_t pcl5eShadePercent(uint8_t gray);

// The four paint handlers (GPcl5e::onColorPaintAsPen and the rest forward
// here); each answers 0. A colour paint goes by its RGB bytes (a paint
// without a colour in RGB: the pen loses its colour, the brush is a colour
// brush without one); a raster paint's tile is downloaded as a pattern (a
// pen whose tile cannot be sent is full shade, such a brush black).
uint16_t pcl5eColorPaintAsPen(GPcl5e& generator, GColorPaint& paint);
uint16_t pcl5eRasterPaintAsPen(GPcl5e& generator, GRasterPaint& paint);
uint16_t pcl5eColorPaintAsBrush(GPcl5e& generator, GColorPaint& paint);
uint16_t pcl5eRasterPaintAsBrush(GPcl5e& generator, GRasterPaint& paint);
// The colour paints' work on plain values.
void pcl5eColorPenFromRgb(GPcl5e& generator, uint8_t red, uint8_t green, uint8_t blue);
void pcl5eNoColorPen(GPcl5e& generator);
void pcl5eColorBrushFromRgb(GPcl5e& generator, const uint8_t* rgb);

// The fill selection (see GPcl5e::selectFill).
void pcl5eSelectFill(GPcl5e& generator, int32_t kind, int32_t index, int32_t keepPalette);

}  // namespace pcl
