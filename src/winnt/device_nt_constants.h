// Constants the Windows device's drawing, bitmap and text sources share.
// Private to winnt/: no other layer includes it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/ddi.h"

namespace winnt {

// The mix a graphic gets when the call carries none: its bundle keeps the
// raster operation it has.
inline constexpr MIX kNoMix = 0xFFFF;

// The kind of raster operation a drawing call builds (a two-operand code).
inline constexpr int32_t kRasterOperationKind = 1;

// The most bytes of emboldened glyph bitmaps a document's text sends
// (GDeviceNT::boldBitmapsPastBound): beyond it bold text goes as outlines.
// Half a megabyte: some 500 bold glyphs of a 10-point face at 600 dpi, 64
// of a headline at 30 points.
inline constexpr uint64_t kMostBoldBitmapBytes = uint64_t{512} << 10;

// A device coordinate held to the 16 bits the graphics keep.
inline int16_t clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

}  // namespace winnt
