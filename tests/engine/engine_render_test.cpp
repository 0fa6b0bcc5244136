// The engine's own renderer: pixels at chosen points for both fill rules,
// each cap and join of wide lines, dashed and alternate cosmetic lines,
// hatch brushes, clips, mixes, the bit depths and erasing.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ddi.h"
#include "engine/testing.h"
#include "engine_test_support.h"

namespace {

using enginetest::fx;

using enginetest::Bitmap;

PATHOBJ* polyline(const std::vector<std::vector<POINTL>>& figures, bool close) {
    PATHOBJ* ppo = EngCreatePath();
    for (const auto& points : figures) {
        PATHOBJ_bMoveTo(ppo, POINTFIX{fx(points[0].x), fx(points[0].y)});
        for (std::size_t i = 1; i < points.size(); ++i) {
            POINTFIX p{fx(points[i].x), fx(points[i].y)};
            PATHOBJ_bPolyLineTo(ppo, &p, 1);
        }
        if (close) PATHOBJ_bCloseFigure(ppo);
    }
    return ppo;
}

TEST(EngineRender, FillRulesDecideTheInnerSquare) {
    // Two nested squares drawn the same way round: winding fills the inner
    // one, alternate leaves it empty.
    for (FLONG options : {FLONG{FP_ALTERNATEMODE}, FLONG{FP_WINDINGMODE}}) {
        Bitmap b(100, 100, BMF_8BPP, 255);
        PATHOBJ* ppo = polyline({{{10, 10}, {90, 10}, {90, 90}, {10, 90}}, {{30, 30}, {70, 30}, {70, 70}, {30, 70}}},
                                true);
        BRUSHOBJ black{0, nullptr, 0};
        ASSERT_TRUE(EngFillPath(b.so(), ppo, nullptr, &black, nullptr, 0x0D0D, options));
        EXPECT_EQ(b.at(15, 15), 0u);
        EXPECT_EQ(b.at(10, 10), 0u) << "the top-left edge is inside";
        EXPECT_EQ(b.at(89, 89), 0u);
        EXPECT_EQ(b.at(90, 50), 255u) << "the right edge is outside";
        EXPECT_EQ(b.at(9, 50), 255u);
        EXPECT_EQ(b.at(50, 50), options == FP_WINDINGMODE ? 0u : 255u) << options;
        EngDeletePath(ppo);
    }
}

TEST(EngineRender, CurvesAreFilled) {
    Bitmap b(100, 100, BMF_1BPP, 1);
    PATHOBJ* ppo = EngCreatePath();
    PATHOBJ_bMoveTo(ppo, POINTFIX{fx(10), fx(50)});
    POINTFIX curve[3] = {{fx(10), fx(0)}, {fx(90), fx(0)}, {fx(90), fx(50)}};
    PATHOBJ_bPolyBezierTo(ppo, curve, 3);
    PATHOBJ_bCloseFigure(ppo);
    BRUSHOBJ black{0, nullptr, 0};
    ASSERT_TRUE(EngFillPath(b.so(), ppo, nullptr, &black, nullptr, 0x0D0D, FP_ALTERNATEMODE));
    EXPECT_EQ(b.at(50, 25), 0u) << "under the arch";
    EXPECT_EQ(b.at(50, 45), 0u);
    EXPECT_EQ(b.at(12, 15), 1u) << "outside the curve's corner";
    EXPECT_EQ(b.at(50, 60), 1u);
    EngDeletePath(ppo);
}

TEST(EngineRender, WideLinesCaps) {
    // A line from (20, 20) to (60, 20), 10 wide: butt ends at the points,
    // square ends 5 beyond, round ends a half circle beyond (its tip's
    // pixel, whose centre lies on the circle, may go either way: the one
    // inside it is held).
    constexpr ULONG kEither = 1;
    const struct { ULONG cap; ULONG at19; ULONG at15; ULONG at16; ULONG corner; } cases[] = {
        {ENDCAP_BUTT, 255, 255, 255, 255}, {ENDCAP_SQUARE, 0, 0, 0, 0}, {ENDCAP_ROUND, 0, kEither, 0, 255}};
    for (const auto& c : cases) {
        Bitmap b(100, 50, BMF_8BPP, 255);
        PATHOBJ* ppo = polyline({{{20, 20}, {60, 20}}}, false);
        LINEATTRS line{};
        line.fl = LA_GEOMETRIC;
        line.elWidth.e = 10.0f;
        line.iEndCap = c.cap;
        line.iJoin = JOIN_MITER;
        line.eMiterLimit = 10.0f;
        BRUSHOBJ black{0, nullptr, 0};
        ASSERT_TRUE(EngStrokePath(b.so(), ppo, nullptr, nullptr, &black, nullptr, &line, 0x0D0D));
        EXPECT_EQ(b.at(40, 20), 0u) << c.cap;
        EXPECT_EQ(b.at(40, 16), 0u) << c.cap;
        EXPECT_EQ(b.at(40, 26), 255u) << c.cap << " the line is 10 wide";
        EXPECT_EQ(b.at(20, 20), 0u) << c.cap;
        EXPECT_EQ(b.at(19, 20), c.at19) << c.cap;
        if (c.at15 != kEither) {
            EXPECT_EQ(b.at(15, 20), c.at15) << c.cap;
        }
        EXPECT_EQ(b.at(16, 20), c.at16) << c.cap;
        EXPECT_EQ(b.at(15, 16), c.corner) << c.cap;
        EXPECT_EQ(b.at(14, 20), 255u) << c.cap;
        EngDeletePath(ppo);
    }
}

// A wide line is as many pixels wide as its width, centred on the pixels
// its points name, for odd widths as for even ones: a one-pixel line along
// y = 20 is row 20, a three-pixel one rows 19 to 21.
TEST(EngineRender, WideLinesCoverAsManyRowsAsTheirWidth) {
    const struct { float width; LONG first; LONG last; } cases[] = {
        {1, 20, 20}, {2, 19, 20}, {3, 19, 21}, {4, 18, 21}, {5, 18, 22}, {6, 17, 22}, {13, 14, 26}};
    for (const auto& c : cases) {
        for (const bool vertical : {false, true}) {
            Bitmap b(60, 60, BMF_8BPP, 255);
            PATHOBJ* ppo = vertical ? polyline({{{20, 5}, {20, 50}}}, false) : polyline({{{5, 20}, {50, 20}}}, false);
            LINEATTRS line{};
            line.fl = LA_GEOMETRIC;
            line.elWidth.e = c.width;
            line.iEndCap = ENDCAP_BUTT;
            line.iJoin = JOIN_MITER;
            line.eMiterLimit = 10.0f;
            BRUSHOBJ black{0, nullptr, 0};
            ASSERT_TRUE(EngStrokePath(b.so(), ppo, nullptr, nullptr, &black, nullptr, &line, 0x0D0D));
            std::vector<LONG> inked;
            for (LONG across = 0; across < 60; ++across)
                if ((vertical ? b.at(across, 30) : b.at(30, across)) == 0) inked.push_back(across);
            ASSERT_FALSE(inked.empty()) << "width " << c.width << (vertical ? " vertical" : " horizontal");
            EXPECT_EQ(inked.front(), c.first) << "width " << c.width << (vertical ? " vertical" : " horizontal");
            EXPECT_EQ(inked.back(), c.last) << "width " << c.width << (vertical ? " vertical" : " horizontal");
            EXPECT_EQ(inked.size(), static_cast<std::size_t>(c.last - c.first + 1)) << "width " << c.width;
            EngDeletePath(ppo);
        }
    }
}

// A line a pixel wide at any sixteenth of a pixel (a page drawn scaled
// puts its lines between pixels) inks one row: where its edges fell
// exactly between two rows, each half covered, neither was drawn and the
// line vanished.
TEST(EngineRender, APixelWideLineAtAnyFractionInksOneRow) {
    for (int sixteenth = 0; sixteenth < 16; ++sixteenth) {
        for (const bool vertical : {false, true}) {
            Bitmap b(60, 60, BMF_8BPP, 255);
            const FIX at = fx(20) + sixteenth;
            PATHOBJ* ppo = EngCreatePath();
            PATHOBJ_bMoveTo(ppo, vertical ? POINTFIX{at, fx(5)} : POINTFIX{fx(5), at});
            POINTFIX end = vertical ? POINTFIX{at, fx(50)} : POINTFIX{fx(50), at};
            PATHOBJ_bPolyLineTo(ppo, &end, 1);
            LINEATTRS line{};
            line.fl = LA_GEOMETRIC;
            line.elWidth.e = 1.0f;
            line.iEndCap = ENDCAP_ROUND;
            line.iJoin = JOIN_ROUND;
            BRUSHOBJ black{0, nullptr, 0};
            ASSERT_TRUE(EngStrokePath(b.so(), ppo, nullptr, nullptr, &black, nullptr, &line, 0x0D0D));
            int inked = 0;
            for (LONG across = 0; across < 60; ++across)
                if ((vertical ? b.at(across, 30) : b.at(30, across)) == 0) ++inked;
            EXPECT_EQ(inked, 1) << sixteenth << "/16" << (vertical ? " vertical" : " horizontal");
            EngDeletePath(ppo);
        }
    }
}

// A wide line's figure of no length (a dash cut to a point, a line back
// to where it starts) draws nothing and breaks nothing; a point repeated
// within a figure is the same line without it. Each cap and join.
TEST(EngineRender, WideFiguresOfNoLengthDrawNothing) {
    for (const ULONG cap : {ULONG{ENDCAP_BUTT}, ULONG{ENDCAP_ROUND}, ULONG{ENDCAP_SQUARE}})
        for (const ULONG join : {ULONG{JOIN_MITER}, ULONG{JOIN_ROUND}, ULONG{JOIN_BEVEL}}) {
            Bitmap b(60, 60, BMF_8BPP, 255);
            PATHOBJ* ppo = polyline({{{30, 10}, {30, 10}}, {{5, 40}, {20, 40}, {20, 40}, {50, 40}}}, false);
            LINEATTRS line{};
            line.fl = LA_GEOMETRIC;
            line.elWidth.e = 4;
            line.iEndCap = cap;
            line.iJoin = join;
            line.eMiterLimit = 10.0f;
            BRUSHOBJ black{0, nullptr, 0};
            ASSERT_TRUE(EngStrokePath(b.so(), ppo, nullptr, nullptr, &black, nullptr, &line, 0x0D0D));
            EXPECT_EQ(b.at(30, 10), 255u) << cap << " " << join;
            for (LONG x = 6; x < 50; ++x) EXPECT_EQ(b.at(x, 40), 0u) << x << ": " << cap << " " << join;
            EngDeletePath(ppo);
        }
}

TEST(EngineRender, WideLinesJoins) {
    // An L from (20, 60) to (60, 60) to (60, 20), 10 wide: the outer corner
    // (below and right of (60, 60)) is a square with a miter, cut along
    // x + y = 125 with a bevel, a quarter circle with a round join.
    const struct { ULONG join; ULONG at64_63; ULONG at63_62; } cases[] = {
        {JOIN_MITER, 0, 0}, {JOIN_BEVEL, 255, 255}, {JOIN_ROUND, 255, 0}};
    for (const auto& c : cases) {
        Bitmap b(100, 100, BMF_8BPP, 255);
        PATHOBJ* ppo = polyline({{{20, 60}, {60, 60}, {60, 20}}}, false);
        LINEATTRS line{};
        line.fl = LA_GEOMETRIC;
        line.elWidth.e = 10.0f;
        line.iEndCap = ENDCAP_BUTT;
        line.iJoin = c.join;
        line.eMiterLimit = 10.0f;
        BRUSHOBJ black{0, nullptr, 0};
        ASSERT_TRUE(EngStrokePath(b.so(), ppo, nullptr, nullptr, &black, nullptr, &line, 0x0D0D));
        EXPECT_EQ(b.at(40, 60), 0u) << c.join;
        EXPECT_EQ(b.at(60, 40), 0u) << c.join;
        EXPECT_EQ(b.at(61, 61), 0u) << c.join;
        EXPECT_EQ(b.at(64, 63), c.at64_63) << c.join;
        EXPECT_EQ(b.at(63, 62), c.at63_62) << c.join;
        EXPECT_EQ(b.at(66, 66), 255u) << c.join;
        EXPECT_EQ(b.at(50, 50), 255u) << c.join << " inside the L";
        EngDeletePath(ppo);
    }
}

TEST(EngineRender, CosmeticStylesCountInTheDevicesStyleStep) {
    // A device whose style step is 1/3: a style unit spans 3 pixels, so a
    // (2, 1) style draws 6-pixel dashes and 3-pixel gaps on its surfaces.
    Bitmap b(64, 10, BMF_8BPP, 255);
    const HDEV hdev = reinterpret_cast<HDEV>(uintptr_t{0x5150});
    ASSERT_TRUE(EngAssociateSurface(b.handle(), hdev, 0));
    QVEng_SetDeviceStyleStep(hdev, 1, 1, 3);
    FLOAT_LONG style[2];
    style[0].l = 2;
    style[1].l = 1;
    LINEATTRS dashed{};
    dashed.cstyle = 2;
    dashed.pstyle = style;
    PATHOBJ* ppo = polyline({{{0, 5}, {45, 5}}}, false);
    BRUSHOBJ black{0, nullptr, 0};
    ASSERT_TRUE(EngStrokePath(b.so(), ppo, nullptr, nullptr, &black, nullptr, &dashed, 0x0D0D));
    for (LONG x = 0; x < 45; ++x) EXPECT_EQ(b.at(x, 5), x % 9 < 6 ? 0u : 255u) << x;
    EngDeletePath(ppo);
    QVEng_SetDeviceStyleStep(hdev, 0, 0, 0);
}

TEST(EngineRender, DashedAndAlternateCosmeticLines) {
    Bitmap b(64, 20, BMF_8BPP, 255);
    FLOAT_LONG style[2];
    style[0].l = 4;
    style[1].l = 4;
    LINEATTRS dashed{};
    dashed.cstyle = 2;
    dashed.pstyle = style;
    PATHOBJ* ppo = polyline({{{0, 5}, {40, 5}}}, false);
    BRUSHOBJ black{0, nullptr, 0};
    ASSERT_TRUE(EngStrokePath(b.so(), ppo, nullptr, nullptr, &black, nullptr, &dashed, 0x0D0D));
    for (LONG x = 0; x < 40; ++x) EXPECT_EQ(b.at(x, 5), (x / 4) % 2 == 0 ? 0u : 255u) << x;
    EXPECT_EQ(b.at(5, 4), 255u) << "one pixel wide";
    EngDeletePath(ppo);

    LINEATTRS alternate{};
    alternate.fl = LA_ALTERNATE;
    ppo = polyline({{{0, 10}, {20, 10}}}, false);
    ASSERT_TRUE(EngStrokePath(b.so(), ppo, nullptr, nullptr, &black, nullptr, &alternate, 0x0D0D));
    for (LONG x = 0; x < 20; ++x) EXPECT_EQ(b.at(x, 10), x % 2 == 0 ? 0u : 255u) << x;
    EngDeletePath(ppo);

    // A solid cosmetic diagonal keeps its end pixel.
    LINEATTRS solid{};
    ppo = polyline({{{50, 0}, {55, 5}}}, false);
    ASSERT_TRUE(EngStrokePath(b.so(), ppo, nullptr, nullptr, &black, nullptr, &solid, 0x0D0D));
    for (LONG i = 0; i <= 5; ++i) EXPECT_EQ(b.at(50 + i, i), 0u) << i;
    EXPECT_EQ(b.at(51, 0), 255u);
    EngDeletePath(ppo);
}

TEST(EngineRender, PaintWithAHatchInsideTheClipAndMixes) {
    Bitmap b(40, 20, BMF_8BPP, 0x0F);
    ULONG colours[2] = {0x00, 0xFF};  // lines, background
    XLATEOBJ xlate{0, XO_TABLE, PAL_INDEXED, PAL_INDEXED, 2, colours};
    BRUSHOBJ* hatch = QVEng_CreateBrush(0xFFFFFFFF, HS_HORIZONTAL, nullptr, &xlate, nullptr, nullptr);
    CLIPOBJ* clip = EngCreateClip();
    RECTL rects[2] = {{0, 0, 10, 20}, {20, 0, 30, 20}};
    QVEng_SetClipRectangles(clip, rects, 2);
    ASSERT_TRUE(EngPaint(b.so(), clip, hatch, nullptr, 0x0D0D));
    EXPECT_EQ(b.at(5, 4), 0x00u) << "a hatch line";
    EXPECT_EQ(b.at(5, 12), 0x00u);
    EXPECT_EQ(b.at(5, 5), 0xFFu) << "background";
    EXPECT_EQ(b.at(25, 4), 0x00u);
    EXPECT_EQ(b.at(15, 4), 0x0Fu) << "outside the clip";
    EXPECT_EQ(b.at(35, 5), 0x0Fu);
    // Exclusive or with white over the second column.
    BRUSHOBJ white{0xFF, nullptr, 0};
    RECTL column{30, 0, 40, 20};
    CLIPOBJ* one = EngCreateClip();
    QVEng_SetClipRectangles(one, &column, 1);
    ASSERT_TRUE(EngPaint(b.so(), one, &white, nullptr, 0x0707));
    EXPECT_EQ(b.at(35, 5), 0xF0u);
    EXPECT_EQ(b.at(29, 5), 0xFFu);
    EngDeleteClip(one);
    EngDeleteClip(clip);
    QVEng_DeleteBrush(hatch);
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

TEST(EngineRender, EveryDepthTakesTheFill) {
    const struct { ULONG format; ULONG white; ULONG ink; } cases[] = {
        {BMF_1BPP, 1, 0}, {BMF_4BPP, 15, 3}, {BMF_8BPP, 255, 7}, {BMF_16BPP, 0xFFFF, 0x1234},
        {BMF_24BPP, 0xFFFFFF, 0x102030}, {BMF_32BPP, 0xFFFFFF, 0x405060},
    };
    for (const auto& c : cases) {
        HSURF h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{17, 9}, 0, c.format, 0, nullptr));
        SURFOBJ* so = EngLockSurface(h);
        ASSERT_NE(so, nullptr);
        ASSERT_TRUE(EngEraseSurface(so, nullptr, c.white));
        PATHOBJ* ppo = polyline({{{3, 2}, {12, 2}, {12, 6}, {3, 6}}}, true);
        BRUSHOBJ ink{c.ink, nullptr, 0};
        ASSERT_TRUE(EngFillPath(so, ppo, nullptr, &ink, nullptr, 0x0D0D, FP_ALTERNATEMODE));
        // Read back through a 1 x 1 erase-free probe: the pixel bytes.
        const int bits = c.format == BMF_1BPP ? 1 : c.format == BMF_4BPP ? 4 : c.format == BMF_8BPP ? 8
                       : c.format == BMF_16BPP ? 16 : c.format == BMF_24BPP ? 24 : 32;
        auto pixel = [&](LONG x, LONG y) -> ULONG {
            const auto* row = static_cast<const uint8_t*>(so->pvScan0) + y * so->lDelta;
            const long bit = long(x) * bits;
            ULONG v = 0;
            if (bits < 8) return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            for (int i = 0; i < bits / 8; ++i) v |= ULONG(row[bit / 8 + i]) << (8 * i);
            return v;
        };
        EXPECT_EQ(pixel(3, 2), c.ink) << c.format;
        EXPECT_EQ(pixel(11, 5), c.ink) << c.format;
        EXPECT_EQ(pixel(12, 5), c.white) << c.format;
        EXPECT_EQ(pixel(2, 2), c.white) << c.format;
        EXPECT_EQ(pixel(16, 8), c.white) << c.format;
        EngDeletePath(ppo);
        EngUnlockSurface(so);
        EngDeleteSurface(h);
    }
}

// Erasing a rectangle sets every pixel in it, at every depth, and none
// beside it, also where a byte holds pixels of both.
TEST(EngineRender, EraseSetsTheRectangleAndNothingBeside) {
    const struct { ULONG format; int bits; ULONG value; } cases[] = {
        {BMF_1BPP, 1, 1}, {BMF_4BPP, 4, 9}, {BMF_8BPP, 8, 0xA5}, {BMF_16BPP, 16, 0x1234}, {BMF_24BPP, 24, 0x102030},
        {BMF_32BPP, 32, 0x405060},
    };
    constexpr LONG kWidth = 37, kHeight = 6;
    const RECTL rects[] = {{3, 1, 29, 5}, {5, 0, 6, 6}, {9, 2, 16, 3}, {-4, -2, 50, 20}};
    for (const auto& c : cases) {
        for (const RECTL& rect : rects) {
            SCOPED_TRACE(std::to_string(c.bits) + " bits, from x " + std::to_string(rect.left));
            HSURF h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{kWidth, kHeight}, 0, c.format, 0, nullptr));
            SURFOBJ* so = EngLockSurface(h);
            ASSERT_NE(so, nullptr);
            // Every byte different, so that a stray write shows.
            for (LONG y = 0; y < kHeight; ++y)
                for (LONG i = 0; i < so->lDelta * (so->lDelta < 0 ? -1 : 1); ++i)
                    static_cast<uint8_t*>(so->pvScan0)[y * so->lDelta + i] = static_cast<uint8_t>(37 * y + 11 * i + 1);
            std::vector<uint8_t> before(so->cjBits);
            std::memcpy(before.data(), so->pvBits, so->cjBits);
            RECTL r = rect;
            ASSERT_TRUE(EngEraseSurface(so, &r, c.value));
            const long stride = long(so->lDelta);
            long wrong = 0;
            for (LONG y = 0; y < kHeight; ++y) {
                const auto* now = static_cast<const uint8_t*>(so->pvScan0) + y * stride;
                const auto* was = before.data() + (static_cast<const uint8_t*>(so->pvScan0) -
                                                   static_cast<const uint8_t*>(so->pvBits)) + y * stride;
                for (LONG x = 0; x < kWidth; ++x) {
                    auto read = [&](const uint8_t* row) {
                        const long bit = long(x) * c.bits;
                        if (c.bits < 8) return ULONG(row[bit / 8] >> (8 - c.bits - bit % 8)) & ((1u << c.bits) - 1);
                        ULONG v = 0;
                        for (int i = 0; i < c.bits / 8; ++i) v |= ULONG(row[bit / 8 + i]) << (8 * i);
                        return v;
                    };
                    const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
                    wrong += read(now) != (inside ? c.value : read(was));
                }
            }
            EXPECT_EQ(wrong, 0);
            EngUnlockSurface(so);
            EngDeleteSurface(h);
        }
    }
}

}  // namespace

TEST(EngineRender, AWideFigureWithAnEdgeNearlyAlongARowIsFilledAndClipsToItsInside) {
    // An edge rising 2 pixels over 1540 fills the rasterizer's pool of
    // cells even a row at a time: the figure was lost whole, as a fill and
    // as a clip path.
    const std::vector<std::vector<POINTL>> triangle = {{{2672, 372}, {1132, 374}, {2086, 82}}};
    Bitmap b(2800, 400, BMF_1BPP, 1);
    PATHOBJ* ppo = polyline(triangle, true);
    BRUSHOBJ black{0, nullptr, 0};
    ASSERT_TRUE(EngFillPath(b.so(), ppo, nullptr, &black, nullptr, 0x0D0D, FP_ALTERNATEMODE));
    EXPECT_EQ(b.at(2000, 300), 0u) << "inside";
    EXPECT_EQ(b.at(2000, 368), 0u) << "just above the long edge";
    EXPECT_EQ(b.at(2000, 380), 1u) << "below it";
    EXPECT_EQ(b.at(1200, 150), 1u) << "beside the figure";

    CLIPOBJ* clip = EngCreateClip();
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(QVEng_SetClipPath(clip, ppo, FALSE));
    Bitmap c(2800, 400, BMF_1BPP, 1);
    RECTL all{0, 0, 2800, 400};
    ASSERT_TRUE(EngBitBlt(c.so(), nullptr, nullptr, clip, nullptr, &all, nullptr, nullptr, &black, nullptr, 0xF0F0));
    EXPECT_EQ(c.at(2000, 300), 0u) << "the clip holds the inside";
    EXPECT_EQ(c.at(2000, 368), 0u);
    EXPECT_EQ(c.at(1200, 150), 1u);
    EngDeleteClip(clip);
    EngDeletePath(ppo);
}

// A wide line that reaches far past the page (an application's line to a
// point 400,000 pixels off) passes what the outline rasterizer takes: it
// gave up on every column, the line was lost and the stroke answered
// done. Such columns go to the run rasterizer the fills use.
TEST(EngineRender, AWideLineReachingFarOffThePageIsDrawn) {
    uint64_t runBefore = 0, runAfter = 0;
    QVEng_OutlineRasterizerCounts(nullptr, &runBefore);
    for (const LONG far : {LONG{400000}, LONG{1500000}}) {
        Bitmap b(200, 100, BMF_8BPP, 255);
        PATHOBJ* ppo = polyline({{{10, 50}, {far, 50}}}, false);
        LINEATTRS line{LA_GEOMETRIC, JOIN_ROUND, ENDCAP_ROUND, {9.0f}, 10.0f, 0, nullptr, {0}};
        BRUSHOBJ black{0, nullptr, 0};
        ASSERT_TRUE(EngStrokePath(b.so(), ppo, nullptr, nullptr, &black, nullptr, &line, 0x0D0D)) << far;
        std::vector<LONG> inked;
        for (LONG y = 0; y < 100; ++y)
            if (b.at(120, y) == 0) inked.push_back(y);
        ASSERT_EQ(inked.size(), 9u) << far;
        EXPECT_EQ(inked.front(), 46) << far;
        EXPECT_EQ(inked.back(), 54) << far;
        // The round cap at the near end, half the width beyond the point.
        EXPECT_EQ(b.at(7, 50), 0u) << far;
        EXPECT_EQ(b.at(3, 50), 255u) << far;
        EXPECT_EQ(b.at(7, 46), 255u) << "the cap is round " << far;
        EngDeletePath(ppo);
    }
    QVEng_OutlineRasterizerCounts(nullptr, &runAfter);
    EXPECT_GT(runAfter, runBefore) << "the outline rasterizer took the line: the test shows nothing";
}
