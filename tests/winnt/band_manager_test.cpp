// The band manager: band heights and counts, the band sequence with its
// origins and flushes reaching the device, scaling, clips narrowed to the
// band and the clip pieces of a band.
#include <vector>

#include <gtest/gtest.h>

#include "engine/testing.h"
#include "winnt/band_manager.h"
#include "winnt/device_nt_bench.h"

namespace {

using namespace winnt;

// A device that keeps what each band flush hands it: the target rectangle,
// the translation's entry count and a pixel of the band.
class FlushRecorder : public GDeviceNT {
public:
    FlushRecorder() : GDeviceNT(nullptr, RWWString(u"Bands"), RWWString(u"qvdrv"), RWWString(u"LPT1:"), nullptr) {}
    struct Flush {
        RECTL target;
        ULONG entries;
        ROP4 rop;
        ULONG firstPixel;
    };
    std::vector<Flush> flushes;
    BOOL bitBlt(SURFOBJ* source, SURFOBJ*, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target, POINTL*, POINTL*, BRUSHOBJ*,
                POINTL*, ROP4 rop4) override {
        EXPECT_NE(clip, nullptr);
        if (clip) {
            EXPECT_EQ(clip->rclBounds.top, target->top);
        }
        const ULONG pixel = source && source->pvScan0 ? *static_cast<const uint8_t*>(source->pvScan0) : 0xDEAD;
        flushes.push_back(Flush{*target, xlate ? xlate->cEntries : 0, rop4, pixel});
        return TRUE;
    }
};

TEST(BandManager, BandHeightsAndCounts) {
    const struct {
        LONG cx, cy;
        ULONG format;
        int whole;
        int multi;
        LONG height;
        uint32_t count;
    } cases[] = {
        {4800, 6600, BMF_8BPP, 0, 1, 2192, 4},
        {4800, 6600, BMF_1BPP, 0, 1, 2192, 4},
        {4800, 6600, BMF_24BPP, 0, 1, 2192, 4},
        {4800, 6600, BMF_8BPP, 1, 0, 6600, 1},
        {100, 47, BMF_8BPP, 0, 0, 47, 1},   // a page under 48 rows: one band, never a height of 0
        {100, 48, BMF_8BPP, 0, 1, 16, 3},
        {100, 1, BMF_1BPP, 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        GBandManager band;
        band.setUp(nullptr, nullptr, SIZEL{c.cx, c.cy}, c.format, c.whole);
        EXPECT_EQ(band.isMultiBand(), c.multi) << c.cx << "x" << c.cy;
        EXPECT_EQ(band.bandHeight(), c.height) << c.cx << "x" << c.cy;
        EXPECT_EQ(band.bandCount(), c.count) << c.cx << "x" << c.cy;
    }
    // A page whose third would not fit a band bitmap gets smaller bands,
    // never a buffer size that overflows.
    GBandManager huge;
    huge.setUp(nullptr, nullptr, SIZEL{1000000, 1000000}, BMF_24BPP, 0);
    EXPECT_EQ(huge.isMultiBand(), 1);
    EXPECT_LE(uint64_t(huge.bandHeight() + kBandSpareRows) * 3000000u, kMaxBandBytes);
    EXPECT_GE(uint64_t(huge.bandCount()) * uint64_t(huge.bandHeight()), 1000000u);
}

TEST(BandManager, FourBandsInOrderEachFlushedToTheDevice) {
    FlushRecorder device;
    GBandManager& band = device.bandManager();
    band.setUp(&device, nullptr, SIZEL{64, 100}, BMF_8BPP, 0);
    ASSERT_EQ(band.isMultiBand(), 1);
    ASSERT_EQ(band.bandHeight(), 32);
    ASSERT_EQ(band.bandCount(), 4u);
    std::vector<int> results;
    std::vector<POINTL> origins;
    POINTL origin{};
    results.push_back(band.nextBand(&origin, 1.0f, 1.0f));
    origins.push_back(origin);
    ASSERT_NE(band.lockedSurface(), nullptr);
    EXPECT_EQ(band.lockedSurface()->sizlBitmap.cy, 32 + kBandSpareRows);
    for (int i = 0; i < 4; ++i) {
        // Each band is drawn into: its first pixel darkened.
        EXPECT_EQ(*static_cast<uint8_t*>(band.lockedSurface()->pvScan0), 255) << "erased to white";
        *static_cast<uint8_t*>(band.lockedSurface()->pvScan0) = static_cast<uint8_t>(i);
        results.push_back(band.nextBand(&origin, 1.0f, 1.0f));
        origins.push_back(origin);
    }
    EXPECT_EQ(results, (std::vector<int>{kBandFirst, kBandAvailable, kBandAvailable, kBandAvailable, kBandPageDone}));
    const LONG ys[] = {0, 32, 64, 96, -1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(origins[i].y, ys[i]) << i;
        EXPECT_EQ(origins[i].x, i < 4 ? 0 : -1) << i;
    }
    ASSERT_EQ(device.flushes.size(), 4u);
    const LONG bottoms[] = {32, 64, 96, 100};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(device.flushes[i].target.top, 32 * i);
        EXPECT_EQ(device.flushes[i].target.bottom, bottoms[i]) << "the last band ends at the page";
        EXPECT_EQ(device.flushes[i].target.right, 64);
        EXPECT_EQ(device.flushes[i].entries, 256u);
        EXPECT_EQ(device.flushes[i].rop, 0x8888u);
        EXPECT_EQ(device.flushes[i].firstPixel, ULONG(i)) << "the band as drawn";
    }
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0) << "the flush clip is deleted";
}

TEST(BandManager, ASingleBandPageIsFlushedAtItsEnd) {
    FlushRecorder device;
    GBandManager& band = device.bandManager();
    band.setUp(&device, nullptr, SIZEL{40, 30}, BMF_1BPP, 1);
    EXPECT_EQ(band.startPage(1.0f, 1.0f), kBandFirst);
    EXPECT_TRUE(device.flushes.empty());
    EXPECT_EQ(band.finishPage(), kBandPageDone);
    ASSERT_EQ(device.flushes.size(), 1u);
    EXPECT_EQ(device.flushes[0].target.bottom, 30);
    EXPECT_EQ(device.flushes[0].entries, 2u);
    EXPECT_EQ(band.finishPage(), kBandAvailable) << "once";
}

TEST(BandManager, HalfScalesHalveTheBandPageAndReportOriginsInDevicePixels) {
    FlushRecorder device;
    GBandManager& band = device.bandManager();
    band.setUp(&device, nullptr, SIZEL{200, 600}, BMF_8BPP, 0);
    POINTL origin{};
    EXPECT_EQ(band.nextBand(&origin, 0.5f, 0.5f), kBandFirst);
    EXPECT_EQ(band.bandPageSize().cx, 100);
    EXPECT_EQ(band.bandPageSize().cy, 300);
    EXPECT_EQ(band.bandHeight(), 96);
    EXPECT_EQ(band.isScaled(), 1);
    EXPECT_EQ(band.nextBand(&origin, 0.5f, 0.5f), kBandAvailable);
    EXPECT_EQ(origin.y, 192) << "band height x 1 / 0.5";
    RECTL r{10, 20, 30, 41};
    EXPECT_EQ(band.scaleRect(r), 1);
    EXPECT_EQ(r.right, 15);
    EXPECT_EQ(r.bottom, 20);
    band.pushUnitScale();
    band.pushUnitScale();
    EXPECT_EQ(band.isScaled(), 0);
    band.popUnitScale();
    EXPECT_EQ(band.isScaled(), 0) << "restored only at the last pop";
    band.popUnitScale();
    EXPECT_EQ(band.isScaled(), 1);
    // A scaled path.
    PATHOBJ* ppo = EngCreatePath();
    PATHOBJ_bMoveTo(ppo, POINTFIX{160, 320});
    POINTFIX to{640, 320};
    PATHOBJ_bPolyLineTo(ppo, &to, 1);
    PATHOBJ_bCloseFigure(ppo);
    PATHOBJ* path = ppo;
    EXPECT_EQ(band.scalePath(path), 1);
    ASSERT_NE(path, ppo);
    PATHOBJ_vEnumStart(path);
    PATHDATA pd{};
    EXPECT_FALSE(PATHOBJ_bEnum(path, &pd));
    ASSERT_EQ(pd.count, 2u);
    EXPECT_EQ(pd.pptfx[1].x, 320);
    EXPECT_EQ(pd.flags & PD_CLOSEFIGURE, FLONG{PD_CLOSEFIGURE});
    band.releaseCallState();
    EngDeletePath(ppo);
    band.bandQuery(nullptr, nullptr);
    EXPECT_EQ(band.isScaled(), 0) << "the query turns scaling off";
}

// A banding surface stays one when a scale leaves the page a single band:
// the engine drives its bands on every page, and the page ends at its last
// band, never with a band the manager ran by itself.
TEST(BandManager, AScaleThatLeavesOneBandKeepsThePageBanded) {
    FlushRecorder device;
    GBandManager& band = device.bandManager();
    band.setUp(&device, nullptr, SIZEL{200, 600}, BMF_8BPP, 0);
    ASSERT_EQ(band.isMultiBand(), 1);
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(band.startPage(0.05f, 0.05f), kBandAvailable);
        EXPECT_EQ(band.isMultiBand(), 1);
        POINTL origin{};
        EXPECT_EQ(band.nextBand(&origin, 0.05f, 0.05f), kBandFirst);
        EXPECT_EQ(origin.y, 0);
        EXPECT_EQ(band.bandCount(), 1u);
        EXPECT_EQ(band.nextBand(&origin, 0.05f, 0.05f), kBandPageDone);
        EXPECT_EQ(origin.x, -1);
    }
    EXPECT_EQ(device.flushes.size(), 2u);
}

// A page printed ten times its size: the band page stops at 32767 dots
// each way (the bands go to the device as blits of 16-bit rectangles), on
// a banded page and on a single band, and every band's blit lies inside.
TEST(BandManager, TheBandPageStopsWhereABlitsRectanglesStop) {
    for (int whole : {0, 1}) {
        SCOPED_TRACE(whole ? "one band" : "bands");
        FlushRecorder device;
        GBandManager& band = device.bandManager();
        band.setUp(&device, nullptr, SIZEL{4000, 60}, BMF_1BPP, whole);
        POINTL origin{};
        if (whole) {
            EXPECT_EQ(band.startPage(10.0f, 10.0f), kBandFirst);
            EXPECT_EQ(band.finishPage(), kBandPageDone);
        } else {
            EXPECT_EQ(band.nextBand(&origin, 10.0f, 10.0f), kBandFirst);
            while (band.nextBand(&origin, 10.0f, 10.0f) != kBandPageDone) {
            }
        }
        EXPECT_EQ(band.bandPageSize().cx, kMostBandPageSide);
        EXPECT_EQ(band.bandPageSize().cy, 600);
        ASSERT_FALSE(device.flushes.empty());
        for (const auto& flush : device.flushes) EXPECT_LE(flush.target.right, kMostBandPageSide);
        EXPECT_EQ(device.flushes.back().target.bottom, 600);
    }
}

// The bands of a page cut into several hold a third of it, but no more
// than 64 MiB: a colour page at four times its size (1.45 GB) gets bands
// of that size, not of 484 MB.
TEST(BandManager, ABandHoldsNoMoreThanTheMostABandMayTake) {
    GBandManager band;
    band.setUp(nullptr, nullptr, SIZEL{19200, 25200}, BMF_24BPP, 0);
    ASSERT_EQ(band.isMultiBand(), 1);
    const uint64_t stride = 19200 * 3;
    EXPECT_LE(uint64_t(band.bandHeight() + kBandSpareRows) * stride, kMostMultiBandBytes);
    EXPECT_GT(uint64_t(band.bandHeight() + kBandSpareRows + kBandRowMultiple) * stride, kMostMultiBandBytes);
    EXPECT_EQ(band.bandHeight() % kBandRowMultiple, 0);
    EXPECT_GE(uint64_t(band.bandCount()) * uint64_t(band.bandHeight()), 25200u);
}

TEST(BandManager, ClipsNarrowedToTheBandArePutBack) {
    GBandManager band;
    band.setUp(nullptr, nullptr, SIZEL{100, 300}, BMF_8BPP, 0);
    ASSERT_EQ(band.createBandBitmap(), 1);
    ASSERT_EQ(band.bandRect().bottom, 96);
    CLIPOBJ* engineClip = EngCreateClip();
    engineClip->iDComplexity = DC_RECT;
    engineClip->rclBounds = RECTL{-5, 50, 120, 200};
    CLIPOBJ* clip = engineClip;
    EXPECT_EQ(band.clipToBand(clip), 1);
    EXPECT_EQ(clip, engineClip);
    EXPECT_EQ(clip->rclBounds.left, 0);
    EXPECT_EQ(clip->rclBounds.right, 100);
    EXPECT_EQ(clip->rclBounds.bottom, 96);
    EXPECT_EQ(clip->fjOptions & OC_BANK_CLIP, OC_BANK_CLIP);
    band.releaseCallState();
    EXPECT_EQ(engineClip->rclBounds.left, -5) << "put back";
    EXPECT_EQ(engineClip->rclBounds.bottom, 200);
    EXPECT_EQ(engineClip->fjOptions, 0);
    engineClip->rclBounds = RECTL{0, 96, 10, 120};
    clip = engineClip;
    EXPECT_EQ(band.clipToBand(clip), 0) << "below the band";
    CLIPOBJ* none = nullptr;
    EXPECT_EQ(band.clipToBand(none), 1);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->rclBounds.bottom, 96) << "the band clip";
    band.releaseCallState();
    EngDeleteClip(engineClip);
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

TEST(BandManager, ClipPiecesOfAScaledBand) {
    FlushRecorder device;
    GBandManager& band = device.bandManager();
    band.setUp(&device, nullptr, SIZEL{400, 400}, BMF_8BPP, 0);
    POINTL origin{};
    band.nextBand(&origin, 0.5f, 0.5f);  // band rectangle 200 x 64
    ASSERT_EQ(band.bandRect().bottom, 64);
    CLIPOBJ* clip = EngCreateClip();
    // Two touching rectangles of one row, and one in a later row.
    RECTL rects[3] = {{0, 0, 40, 20}, {40, 0, 80, 20}, {10, 40, 30, 60}};
    QVEng_SetClipRectangles(clip, rects, 3);
    std::vector<RECTL> pieces;
    {
        GBandClipIterator it(band, clip);
        while (CLIPOBJ* piece = it.next()) pieces.push_back(piece->rclBounds);
    }
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].left, 0);
    EXPECT_EQ(pieces[0].right, 40) << "merged: 0-80 scaled by one half";
    EXPECT_EQ(pieces[0].bottom, 10);
    EXPECT_EQ(pieces[1].top, 20);
    EXPECT_EQ(pieces[1].right, 15);
    // Unscaled, a rectangle clip inside the band is one piece, unenumerated.
    band.pushUnitScale();
    CLIPOBJ* inside = EngCreateClip();
    RECTL r{5, 5, 10, 10};
    QVEng_SetClipRectangles(inside, &r, 1);
    {
        GBandClipIterator it(band, inside);
        EXPECT_EQ(it.next(), inside);
        EXPECT_EQ(it.next(), nullptr);
    }
    band.popUnitScale();
    band.releaseCallState();
    EngDeleteClip(inside);
    EngDeleteClip(clip);
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

}  // namespace
