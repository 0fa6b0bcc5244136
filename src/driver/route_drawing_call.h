// routeDrawingCall: decides for a drawing call whether the device draws it,
// whether it is rasterised into the current band bitmap with the engine's
// own drawing functions, or whether it is dropped.
#pragma once

#include "engine/ddi.h"

#include <cstdint>

namespace driver {

// What routeDrawingCall asks of a device: its raster test and its band
// manager. The Windows NT device answers these; the defaults describe a
// device that draws everything itself on one band.
class DrawingRouteTarget {
public:
    virtual ~DrawingRouteTarget() = default;
    // 1 when calls of that sort are rasterised: graphics (forText 0) in
    // raster modes 2 and 3, text (forText 1) in raster mode 3 only.
    virtual int rendersAsRaster(int /*forText*/) { return 0; }
    // Whether the page is cut into several bands.
    virtual int isMultiBand() { return 0; }
    // 0 before the first band, then 1, 2, ...
    virtual uint32_t bandNumber() { return 0; }
    // Hands out the band surface (forgetting a saved clip and scaled path of
    // an earlier call), or null when there is none.
    virtual SURFOBJ* takeBandSurface() { return nullptr; }
};

// `kind` is one of the kCallKind* values, the answer one of the kRoute*
// values. For kRouteBand and kRouteBandOpaque, `surface` is replaced by the
// band surface; without one the answer becomes kRouteDrop.
int routeDrawingCall(DrawingRouteTarget* device, SURFOBJ*& surface, int kind);

}  // namespace driver
