// Raster mode end to end at the device: a page cut into four bands, the
// replayed path calls drawn into each band with the engine's renderer
// through the band loop, and every band flushed to the device, whose
// pixels are checked at chosen points of the page.
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver_ids.h"
#include "entry/entry_points.h"
#include "engine/testing.h"
#include "winnt/device_nt_bench.h"

namespace {

// A device that reads chosen page points out of every band flushed to it.
class PageProbe : public GDeviceNT {
public:
    PageProbe() : GDeviceNT(nullptr, RWWString(u"Bands"), RWWString(u"qvdrv"), RWWString(u"LPT1:"), nullptr) {}
    struct Point {
        LONG x, y;
        int value = -1;
    };
    std::vector<Point> points;
    std::vector<RECTL> targets;
    BOOL bitBlt(SURFOBJ* source, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL* target, POINTL* from, POINTL*, BRUSHOBJ*,
                POINTL*, ROP4) override {
        targets.push_back(*target);
        for (Point& p : points) {
            if (p.y < target->top || p.y >= target->bottom || p.x >= target->right) continue;
            const LONG row = p.y - target->top + from->y;
            const auto* bits = static_cast<const uint8_t*>(source->pvScan0) + row * source->lDelta;
            // A monochrome band holds a bit a pixel (1 white), else a byte.
            p.value = source->iBitmapFormat == BMF_1BPP ? ((bits[p.x / 8] >> (7 - p.x % 8)) & 1) * 255 : bits[p.x];
        }
        return TRUE;
    }
};

PATHOBJ* rectangle(LONG left, LONG top, LONG right, LONG bottom, POINTL shift) {
    PATHOBJ* ppo = EngCreatePath();
    auto at = [&](LONG x, LONG y) { return POINTFIX{(x - shift.x) * 16, (y - shift.y) * 16}; };
    POINTFIX corners[3] = {at(right, top), at(right, bottom), at(left, bottom)};
    PATHOBJ_bMoveTo(ppo, at(left, top));
    PATHOBJ_bPolyLineTo(ppo, corners, 3);
    PATHOBJ_bCloseFigure(ppo);
    return ppo;
}

TEST(BandDrawing, APageOfFourBandsIsDrawnBandByBandAndEachBandReachesTheDevice) {
    PageProbe device;
    auto* chain = new ntbench::RecordingChain;
    chain->setConfiguration(ntbench::modelConfiguration());
    device.setRootPeripheral(chain);
    GPdev record;
    record.device = &device;
    const HDEV hdev = reinterpret_cast<HDEV>(uintptr_t{0x7100});
    QVEng_SetDevicePdev(hdev, reinterpret_cast<DHPDEV>(&record));
    ASSERT_EQ(device.enablePDEV(&record, RWWString(u"LPT1:")), 1);
    device.setRasterMode(driver::kRasterAll);
    device.completePDEV(hdev);
    HSURF hsurf = device.enableSurface();
    ASSERT_NE(hsurf, nullptr);
    BOOL marked = FALSE;
    QVEng_SurfaceInfo(hsurf, nullptr, nullptr, nullptr, &marked);
    EXPECT_TRUE(marked) << "the engine plays this surface band by band";
    GBandManager& band = device.bandManager();
    ASSERT_EQ(band.isMultiBand(), 1);
    ASSERT_GE(band.bandCount(), 4u);
    const LONG h = band.bandHeight();
    SURFOBJ* surface = EngLockSurface(hsurf);
    ASSERT_TRUE(device.startDoc(RWWString(u"Bands"), 1));
    ASSERT_TRUE(device.startPage(surface));

    // A black bar across the boundary of bands 1 and 2, a block in the
    // last band, clipped on its right. The default model's raster surface
    // is monochrome: the block's colour is the surface's black.
    device.points = {{100, h - 5}, {100, h + 5}, {100, h - 20}, {399, h + 19}, {400, h}, {60, 3 * h + 10},
                     {89, 3 * h + 10}, {90, 3 * h + 10}};
    BRUSHOBJ black{0, nullptr, 0};
    const ULONG ink = band.format() == BMF_1BPP ? 0 : 128;
    BRUSHOBJ gray{ink, nullptr, 0};
    CLIPOBJ* clip = EngCreateClip();
    POINTL origin{};
    ASSERT_TRUE(device.startBanding(&origin));
    int bands = 0;
    while (origin.x != -1 || origin.y != -1) {
        ++bands;
        ASSERT_LE(bands, 10);
        // What the engine replays: every call moved to the band's origin.
        PATHOBJ* bar = rectangle(50, h - 10, 400, h + 20, origin);
        SURFOBJ* bandSurface = band.bandSurface();
        ASSERT_NE(bandSurface, nullptr);
        driver::bandPathCall(device, bar, nullptr, [&](PATHOBJ* path, CLIPOBJ* piece) {
            return EngFillPath(bandSurface, path, piece, &black, nullptr, 0x0D0D, FP_ALTERNATEMODE);
        });
        EngDeletePath(bar);
        PATHOBJ* block = rectangle(50, 3 * h, 200, 3 * h + 40, origin);
        RECTL bounds{0, 3 * h - origin.y, 90, 3 * h + 40 - origin.y};
        QVEng_SetClipRectangles(clip, &bounds, 1);
        driver::bandPathCall(device, block, clip, [&](PATHOBJ* path, CLIPOBJ* piece) {
            return EngFillPath(bandSurface, path, piece, &gray, nullptr, 0x0D0D, FP_WINDINGMODE);
        });
        EngDeletePath(block);
        ASSERT_TRUE(device.nextBand(&origin));
    }
    EngDeleteClip(clip);
    EXPECT_EQ(bands, static_cast<int>(band.bandCount()));
    ASSERT_EQ(device.targets.size(), band.bandCount()) << "every band reaches the device";
    EXPECT_EQ(device.targets[1].top, h);
    EXPECT_EQ(device.inPage(), 0) << "the last band ended the page";
    const int i = static_cast<int>(ink);
    const int expected[] = {0, 0, 255, 0, 255, i, i, 255};
    for (std::size_t i = 0; i < device.points.size(); ++i)
        EXPECT_EQ(device.points[i].value, expected[i]) << device.points[i].x << "," << device.points[i].y;

    ASSERT_TRUE(device.endDoc(0));
    EngUnlockSurface(surface);
    device.disableSurface();
    QVEng_SetDevicePdev(hdev, nullptr);
    if (record.palette) EngDeletePalette(record.palette);
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

}  // namespace
