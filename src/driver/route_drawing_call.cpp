/*
 * Chooses who draws a call aimed at a device surface: the device, the engine into the band bitmap,
 * or nobody. The call's kind, the device's raster tests and its band number decide; the surface
 * reference changes only when a band bitmap is handed out.
 */
#include "driver/route_drawing_call.h"

#include "driver/driver_ids.h"

namespace driver {

int routeDrawingCall(DrawingRouteTarget* device, SURFOBJ*& surface, int kind) {
    if (!surface || surface->iType != STYPE_DEVICE) return kRouteNotDevice;
    if (!device || kind == kCallKindGeneral) return kRouteDevice;
    bool graphicsRasterised = device->rendersAsRaster(0) == 1;
    int result;
    switch (kind) {
        case kCallKindGraphics:
        case kCallKindPaint:
        case kCallKindBrush:
            result = graphicsRasterised ? kRouteBand : kRouteDevice;
            break;
        case kCallKindText:
            if (device->rendersAsRaster(1) == 1) {
                result = kRouteBand;
            } else if (!device->isMultiBand() || device->bandNumber() < 2) {
                // Text not rasterised goes to the device on bands 0 and 1 only, so later bands
                // don't print it again.
                result = kRouteDevice;
            } else {
                result = graphicsRasterised ? kRouteBandOpaque : kRouteDrop;
            }
            break;
        default:
            // Not a kind of drawing call: the device decides.
            result = kRouteDevice;
            break;
    }
    if (result == kRouteBand || result == kRouteBandOpaque) {
        SURFOBJ* band = device->takeBandSurface();
        if (!band) return kRouteDrop;
        surface = band;
    }
    return result;
}

}  // namespace driver
