/*
 * Checks where routeDrawingCall sends a drawing call: to the device, to the band bitmap, to the
 * band for the opaque rectangle alone, or nowhere. A fake target supplies the raster mode, the
 * band state and the band surface, which the call combines with the kind of drawing. The surface
 * pointer is both input and output: a band route swaps it for the band bitmap, and the other
 * routes must leave it as it was.
 */
#include "driver/driver_ids.h"
#include "driver/route_drawing_call.h"

#include <gtest/gtest.h>

namespace {

class FakeDevice : public driver::DrawingRouteTarget {
public:
    int rasterMode = 1;  // 1 vector, 2 graphics rasterised, 3 everything rasterised
    bool multiBand = false;
    uint32_t band = 0;
    SURFOBJ* bandSurface = nullptr;
    int bandSurfaceRequests = 0;

    int rendersAsRaster(int forText) override {
        // Mode 2 answers differently for the two questions: 0 for text, 1 for graphics. That split
        // is how a text call in band 2 can end as kRouteBandOpaque.
        return forText ? rasterMode == 3 : (rasterMode == 2 || rasterMode == 3);
    }
    int isMultiBand() override { return multiBand; }
    uint32_t bandNumber() override { return band; }
    SURFOBJ* takeBandSurface() override {
        // Counted even when the answer is null, so the tests see the request itself and not just
        // its outcome.
        ++bandSurfaceRequests;
        return bandSurface;
    }
};

TEST(RouteDrawingCall, Table) {
    using namespace driver;
    struct Case {
        int kind;
        int rasterMode;
        bool multiBand;
        // For text, 0 and 1 both count as the first band: mode 2 with band 1 still gives
        // kRouteDevice, while band 2 gives kRouteBandOpaque.
        uint32_t band;
        bool haveBand;
        int result;
    } cases[] = {
        // Kind 0 always goes to the device.
        {kCallKindGeneral, 3, true, 2, true, kRouteDevice},
        // Graphics, paint and brushes: band when graphics are rasterised.
        {kCallKindGraphics, 1, false, 0, true, kRouteDevice},
        {kCallKindGraphics, 2, false, 1, true, kRouteBand},
        {kCallKindGraphics, 3, true, 2, true, kRouteBand},
        {kCallKindPaint, 1, false, 0, true, kRouteDevice},
        {kCallKindPaint, 2, false, 1, true, kRouteBand},
        {kCallKindBrush, 1, false, 0, true, kRouteDevice},
        {kCallKindBrush, 3, true, 1, true, kRouteBand},
        // Text: band when text is rasterised (raster mode 3) ...
        {kCallKindText, 3, true, 1, true, kRouteBand},
        {kCallKindText, 3, false, 0, true, kRouteBand},
        // ... else the device, on a single-band page or in the first band ...
        {kCallKindText, 1, false, 0, true, kRouteDevice},
        {kCallKindText, 2, false, 5, true, kRouteDevice},
        {kCallKindText, 2, true, 0, true, kRouteDevice},
        {kCallKindText, 2, true, 1, true, kRouteDevice},
        // ... and in later bands only the opaque rectangle, or nothing.
        {kCallKindText, 2, true, 2, true, kRouteBandOpaque},
        {kCallKindText, 2, true, 3, true, kRouteBandOpaque},
        {kCallKindText, 1, true, 2, true, kRouteDrop},
        // No band surface: a band result becomes "drop".
        {kCallKindGraphics, 2, false, 1, false, kRouteDrop},
        {kCallKindText, 3, true, 1, false, kRouteDrop},
        {kCallKindText, 2, true, 2, false, kRouteDrop},
    };
    for (const Case& c : cases) {
        // Built anew for each row, so the request count starts at zero.
        FakeDevice device;
        device.rasterMode = c.rasterMode;
        device.multiBand = c.multiBand;
        device.band = c.band;
        SURFOBJ bandSurface{};
        bandSurface.iType = STYPE_BITMAP;
        // Otherwise the pointer stays null, which turns text in mode 3, band 1 from kRouteBand
        // into kRouteDrop.
        if (c.haveBand) device.bandSurface = &bandSurface;
        SURFOBJ deviceSurface{};
        deviceSurface.iType = STYPE_DEVICE;
        SURFOBJ* surface = &deviceSurface;
        int result = routeDrawingCall(&device, surface, c.kind);
        EXPECT_EQ(result, c.result) << "kind " << c.kind << " mode " << c.rasterMode << " band " << c.band;
        bool toBand = result == kRouteBand || result == kRouteBandOpaque;
        EXPECT_EQ(surface, toBand ? &bandSurface : &deviceSurface) << "kind " << c.kind;
        // A drop is not held to this, since finding out that there is no band surface can itself
        // take a request.
        if (result == kRouteDevice) {
            EXPECT_EQ(device.bandSurfaceRequests, 0);
        }
    }
}

TEST(RouteDrawingCall, SurfaceThatIsNotTheDeviceSurface) {
    FakeDevice device;
    SURFOBJ bitmap{};
    bitmap.iType = STYPE_BITMAP;
    SURFOBJ* surface = &bitmap;
    // The surface type settles the result whatever the kind.
    for (int kind : {0, 2, 3, 4, 5}) EXPECT_EQ(driver::routeDrawingCall(&device, surface, kind), driver::kRouteNotDevice);
    surface = nullptr;
    EXPECT_EQ(driver::routeDrawingCall(&device, surface, 4), driver::kRouteNotDevice);
}

TEST(RouteDrawingCall, NoDeviceGoesToTheDevicePath) {
    SURFOBJ deviceSurface{};
    deviceSurface.iType = STYPE_DEVICE;
    SURFOBJ* surface = &deviceSurface;
    // With a null target there is nothing to ask about bands, yet the device surface still yields
    // kRouteDevice, not kRouteNotDevice.
    EXPECT_EQ(driver::routeDrawingCall(nullptr, surface, 4), driver::kRouteDevice);
    EXPECT_EQ(surface, &deviceSurface);
}

}  // namespace
