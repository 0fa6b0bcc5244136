// The engine stand-in's drawing objects: path building and enumeration,
// clip enumeration and outlines, clip lines, brushes and their
// realization, colour translation and bitmaps.
#include <vector>

#include <gtest/gtest.h>

#include "engine/ddi.h"
#include "engine/testing.h"
#include "engine_test_support.h"

namespace {

using enginetest::fx;

// One record of a path's enumeration, its points copied out so that they don't depend on the
// path's own storage.
struct Seen {
    FLONG flags;
    std::vector<POINTFIX> points;
};

// Walks the path from its start, one entry per record. The loop tests after storing because the
// last record comes together with a FALSE return; an empty path thus gives one entry without
// points. The path stays the caller's to delete.
std::vector<Seen> enumerate(PATHOBJ* ppo) {
    std::vector<Seen> seen;
    PATHOBJ_vEnumStart(ppo);
    PATHDATA pd{};
    BOOL more;
    do {
        more = PATHOBJ_bEnum(ppo, &pd);
        seen.push_back(Seen{pd.flags, std::vector<POINTFIX>(pd.pptfx, pd.pptfx + pd.count)});
    } while (more);
    return seen;
}

TEST(EngineDrawingObjects, PathRecordsFollowTheFigures) {
    PATHOBJ* ppo = EngCreatePath();
    ASSERT_NE(ppo, nullptr);
    POINTFIX lines[2] = {{fx(10), 0}, {fx(10), fx(10)}};
    POINTFIX curve[3] = {{fx(5), fx(15)}, {0, fx(15)}, {0, fx(10)}};
    ASSERT_TRUE(PATHOBJ_bMoveTo(ppo, POINTFIX{0, 0}));
    ASSERT_TRUE(PATHOBJ_bPolyLineTo(ppo, lines, 2));
    ASSERT_TRUE(PATHOBJ_bPolyBezierTo(ppo, curve, 3));
    ASSERT_TRUE(PATHOBJ_bCloseFigure(ppo));
    // The three records counted below also show that this refused call leaves nothing in the path.
    EXPECT_FALSE(PATHOBJ_bPolyBezierTo(ppo, curve, 2)) << "curves come in threes";
    ASSERT_TRUE(PATHOBJ_bMoveTo(ppo, POINTFIX{fx(20), fx(20)}));
    ASSERT_TRUE(PATHOBJ_bPolyBezierTo(ppo, curve, 3));
    EXPECT_EQ(ppo->fl & PO_BEZIERS, FLONG{PO_BEZIERS});
    const std::vector<Seen> seen = enumerate(ppo);
    ASSERT_EQ(seen.size(), 3u);
    // The start point and the two line ends share one record, 1 + 2 = 3 points. The curve after
    // them is a record of its own with just its three new points, as it goes on from (10, 10).
    EXPECT_EQ(seen[0].flags, FLONG{PD_BEGINSUBPATH});
    EXPECT_EQ(seen[0].points.size(), 3u);
    EXPECT_EQ(seen[1].flags, FLONG{PD_BEZIERS | PD_ENDSUBPATH | PD_CLOSEFIGURE});
    EXPECT_EQ(seen[1].points.size(), 3u);
    // Here the curve opens the figure, so its record carries the start point too: 1 + 3 = 4
    // points. The figure was never closed, so it ends without PD_CLOSEFIGURE.
    EXPECT_EQ(seen[2].flags, FLONG{PD_BEGINSUBPATH | PD_BEZIERS | PD_ENDSUBPATH});
    EXPECT_EQ(seen[2].points.size(), 4u);
    RECTFX bounds{};
    PATHOBJ_vGetBounds(ppo, &bounds);
    EXPECT_EQ(bounds.xLeft, 0);
    // Right and bottom come from the second figure's start at (20, 20); the curve's points reach
    // down to 15 at most.
    EXPECT_EQ(bounds.yBottom, fx(20));
    EXPECT_EQ(bounds.xRight, fx(20));
    EngDeletePath(ppo);

    PATHOBJ* empty = EngCreatePath();
    const std::vector<Seen> none = enumerate(empty);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].points.empty());
    EngDeletePath(empty);
    EXPECT_FALSE(PATHOBJ_bMoveTo(nullptr, POINTFIX{}));
    // The count isn't tied to one path, so both paths have to be deleted before it is read.
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

TEST(EngineDrawingObjects, ClipRectanglesInTheAskedOrderWithinBounds) {
    CLIPOBJ* pco = EngCreateClip();
    ASSERT_NE(pco, nullptr);
    EXPECT_EQ(pco->iDComplexity, DC_TRIVIAL);
    // Given out of order on purpose, so that the enumeration has to sort them.
    RECTL rects[3] = {{50, 10, 60, 20}, {0, 30, 10, 40}, {0, 10, 10, 20}};
    ASSERT_EQ(QVEng_SetClipRectangles(pco, rects, 3), 1);
    EXPECT_EQ(pco->iDComplexity, DC_COMPLEX);
    EXPECT_EQ(pco->rclBounds.right, 60);
    EXPECT_EQ(CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0), 3u);
    // Room for a single rectangle, which makes the enumeration resume over several calls instead
    // of finishing in one.
    struct {
        ULONG c;
        RECTL r[1];
    } one;
    std::vector<RECTL> got;
    BOOL more;
    do {
        more = CLIPOBJ_bEnum(pco, sizeof one, reinterpret_cast<ULONG*>(&one));
        for (ULONG i = 0; i < one.c; ++i) got.push_back(one.r[i]);
    } while (more);
    // CD_RIGHTDOWN takes rows from the top and each row from the left: (0, 10), (50, 10), then (0,
    // 30).
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].left, 0);
    EXPECT_EQ(got[0].top, 10);
    EXPECT_EQ(got[1].left, 50);
    EXPECT_EQ(got[2].top, 30);
    EXPECT_EQ(CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 2), CLIPOBJ_ENUM_LIMIT_EXCEEDED);
    // Bounds narrowed by a driver cut the rectangles.
    pco->rclBounds = RECTL{0, 0, 100, 25};
    // A bottom of 25 keeps the two rectangles of rows 10 to 20 and drops the one that starts at
    // 30. The outline taken next follows the narrowed bounds as well: two closed figures of four
    // points.
    EXPECT_EQ(CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0), 2u);
    PATHOBJ* outline = CLIPOBJ_ppoGetPath(pco);
    ASSERT_NE(outline, nullptr);
    const std::vector<Seen> seen = enumerate(outline);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].flags, FLONG{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE});
    EXPECT_EQ(seen[0].points.size(), 4u);
    EngDeletePath(outline);
    EngDeleteClip(pco);
    // A clip the engine did not make answers its bounds.
    CLIPOBJ own{};
    own.iDComplexity = DC_RECT;
    own.rclBounds = RECTL{1, 2, 3, 4};
    EXPECT_EQ(CLIPOBJ_cEnumStart(&own, FALSE, CT_RECTANGLES, CD_ANY, 0), 1u);
    // FALSE means that nothing follows, not that nothing came: the batch still holds the one
    // rectangle, so callers must read it before they stop.
    EXPECT_FALSE(CLIPOBJ_bEnum(&own, sizeof one, reinterpret_cast<ULONG*>(&one)));
    EXPECT_EQ(one.c, 1u);
    EXPECT_EQ(one.r[0].bottom, 4);
    // The left bound is 1, so the rectangle is passed, not null; the 0 is the refusal of a clip
    // that EngCreateClip did not make.
    EXPECT_EQ(QVEng_SetClipRectangles(&own, own.rclBounds.left ? &own.rclBounds : nullptr, 1), 0);
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

// A level line from x = 0 to 100 crosses two rectangles. Their right edges are exclusive while a
// run's iStop is inclusive, so [10, 20) gives 10 to 19 and [50, 61) gives 50 to 60.
TEST(EngineDrawingObjects, ClipLinesKeepTheRunsInsideTheClip) {
    PATHOBJ* ppo = EngCreatePath();
    POINTFIX end{fx(100), 0};
    PATHOBJ_bMoveTo(ppo, POINTFIX{0, 0});
    PATHOBJ_bPolyLineTo(ppo, &end, 1);
    CLIPOBJ* pco = EngCreateClip();
    RECTL rects[2] = {{10, 0, 20, 5}, {50, 0, 61, 5}};
    QVEng_SetClipRectangles(pco, rects, 2);
    PATHOBJ_vEnumStartClipLines(ppo, pco, nullptr, nullptr);
    CLIPLINE line{};
    std::vector<RUN> runs;
    BOOL more;
    do {
        more = PATHOBJ_bEnumClipLines(ppo, sizeof line, &line);
        for (ULONG i = 0; i < line.c; ++i) runs.push_back(line.arun[i]);
    } while (more);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].iStart, 10);
    EXPECT_EQ(runs[0].iStop, 19);
    EXPECT_EQ(runs[1].iStart, 50);
    EXPECT_EQ(runs[1].iStop, 60);
    // The record names the end of the whole line, not the point where the clip cuts it at 60.
    EXPECT_EQ(line.ptfxB.x, fx(100));
    EngDeleteClip(pco);
    EngDeletePath(ppo);
}

TEST(EngineDrawingObjects, BrushesAreRealizedOnceAndTranslationReadsItsVector) {
    // Static, so that the lambda can count without a capture and still convert to a plain function
    // pointer; set to 0 again below for a repeated run in the same process.
    static int calls = 0;
    calls = 0;
    auto realize = [](BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG hatch) -> BOOL {
        ++calls;
        ULONG* block = static_cast<ULONG*>(BRUSHOBJ_pvAllocRbrush(pbo, 8));
        if (!block) return FALSE;
        block[0] = hatch;
        // The refusal comes after the block was allocated and written, so the null expected for
        // HS_DIAGCROSS shows that a failed realization's block is not handed out.
        return hatch != HS_DIAGCROSS;
    };
    BRUSHOBJ* pbo = QVEng_CreateBrush(0xFFFFFFFF, HS_CROSS, nullptr, nullptr, nullptr, realize);
    auto* block = static_cast<ULONG*>(BRUSHOBJ_pvGetRbrush(pbo));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], ULONG{HS_CROSS});
    // The second request gives the same block without another call of the realizer, which is why
    // the count stays at 1.
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(pbo), block);
    EXPECT_EQ(calls, 1);
    QVEng_DeleteBrush(pbo);
    BRUSHOBJ* refused = QVEng_CreateBrush(0xFFFFFFFF, HS_DIAGCROSS, nullptr, nullptr, nullptr, realize);
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(refused), nullptr);
    QVEng_DeleteBrush(refused);
    // A brush filled in by hand instead of made by QVEng_CreateBrush has no realization and can't
    // be given one.
    BRUSHOBJ own{0x123456, nullptr, 0};
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(&own), nullptr);
    EXPECT_EQ(BRUSHOBJ_pvAllocRbrush(&own, 8), nullptr);
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);

    ULONG table[2] = {0xAA, 0xBB};
    XLATEOBJ x{0, XO_TABLE, PAL_INDEXED, PAL_RGB, 2, table};
    EXPECT_EQ(XLATEOBJ_iXlate(&x, 1), 0xBBu);
    // Index 5 is past the table's two entries and gives 0 instead of a read beyond it.
    EXPECT_EQ(XLATEOBJ_iXlate(&x, 5), 0u);
    EXPECT_EQ(XLATEOBJ_piVector(&x), table);
    XLATEOBJ trivial{0, XO_TRIVIAL, PAL_RGB, PAL_RGB, 0, nullptr};
    EXPECT_EQ(XLATEOBJ_iXlate(&trivial, 0x123456), 0x123456u);
}

// The colour of a brush: a solid brush's own value; the one colour of a
// pattern brush all of whose pixels give it (the engine's halftone brush of
// a grey or a colour a 1-bit surface has no value for), red in the high
// byte whichever order the translation gives; no colour (0xFFFFFFFF) for a
// pattern of two colours, of indices, or a hatch.
TEST(EngineDrawingObjects, ABrushOfOneColourTellsItsColour) {
    struct Pattern {
        const char* name;
        ULONG format;
        LONG cx, cy;
        uint8_t bytes[6];  // every row's
        XLATEOBJ xlate;
        ULONG colour;
    };
    // Equal entries, so the mixed bits of 0xA5 still give one colour. Under PAL_RGB red is the low
    // byte, so 0x204060 has to come back turned round as 0x604020.
    static ULONG table[2] = {0x204060, 0x204060};
    static ULONG twoColours[2] = {0x000000, 0xFFFFFF};
    // Bytes of 24-bit pixels run blue, green, red: 0x14, 0x14, 0xDC is 0xDC1414. In the two-colour
    // case the second pixel differs by one in blue, enough to leave no single colour.
    const Pattern cases[] = {
        {"one grey pixel", BMF_24BPP, 1, 1, {0x80, 0x80, 0x80, 0}, {0, XO_TRIVIAL, PAL_BGR, PAL_BGR, 0, nullptr},
         0x808080},
        {"2 x 2 of one colour", BMF_24BPP, 2, 2, {0x14, 0x14, 0xDC, 0x14, 0x14, 0xDC}, {0, XO_TRIVIAL, PAL_BGR, PAL_BGR, 0, nullptr},
         0xDC1414},
        {"two colours", BMF_24BPP, 2, 1, {0x14, 0x14, 0xDC, 0x15, 0x14, 0xDC}, {0, XO_TRIVIAL, PAL_BGR, PAL_BGR, 0, nullptr},
         0xFFFFFFFF},
        {"indices through a table of colours, red first", BMF_1BPP, 8, 2, {0xA5, 0, 0, 0},
         {0, XO_TABLE, PAL_INDEXED, PAL_RGB, 2, table}, 0x604020},
        {"indices of two colours", BMF_1BPP, 8, 2, {0xA5, 0, 0, 0},
         {0, XO_TABLE, PAL_INDEXED, PAL_BGR, 2, twoColours}, 0xFFFFFFFF},
        {"indices alone", BMF_8BPP, 4, 1, {7, 7, 7, 7}, {0, XO_TRIVIAL, PAL_INDEXED, PAL_INDEXED, 0, nullptr},
         0xFFFFFFFF},
    };
    for (const Pattern& c : cases) {
        SCOPED_TRACE(c.name);
        enginetest::Bitmap bits(c.cx, c.cy, c.format);
        ASSERT_NE(bits.so(), nullptr);
        // Bytes of pixels in a row without the padding, rounded up: two pixels of 24 bits take 6,
        // eight of 1 bit take 1. Rows are then found through lDelta, which includes the padding.
        const LONG row = (c.cx * (c.format == BMF_24BPP ? 24 : c.format == BMF_8BPP ? 8 : 1) + 7) / 8;
        for (LONG y = 0; y < c.cy; ++y)
            for (LONG i = 0; i < row; ++i) static_cast<uint8_t*>(bits.so()->pvScan0)[y * bits.so()->lDelta + i] = c.bytes[i];
        // A copy, since the cases are const; it outlives the brush that is given its address.
        XLATEOBJ xlate = c.xlate;
        BRUSHOBJ* pbo = QVEng_CreateBrush(0xFFFFFFFF, HS_DDI_MAX, bits.handle(), &xlate, nullptr, nullptr);
        ASSERT_NE(pbo, nullptr);
        EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(pbo), c.colour);
        QVEng_DeleteBrush(pbo);
    }
    BRUSHOBJ* hatch = QVEng_CreateBrush(0xFFFFFFFF, HS_CROSS, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(hatch), 0xFFFFFFFFu);
    QVEng_DeleteBrush(hatch);
    BRUSHOBJ solid{0x123456, nullptr, 0}, unknown{0xFFFFFFFF, nullptr, 0};
    EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(&solid), 0x123456u);
    EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(&unknown), 0xFFFFFFFFu);
    EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

TEST(EngineDrawingObjects, BitmapsHaveTheirFormatsLayout) {
    // Rows are padded to a multiple of 4 bytes: 33 pixels of 1 bit need 5 bytes and take 8, 3
    // pixels of 24 bits need 9 and take 12.
    const struct { ULONG format; LONG cx; FLONG fl; LONG stride; } cases[] = {
        {BMF_1BPP, 33, BMF_TOPDOWN, 8}, {BMF_4BPP, 9, 0, 8}, {BMF_8BPP, 5, BMF_TOPDOWN, 8},
        {BMF_16BPP, 3, 0, 8}, {BMF_24BPP, 3, BMF_TOPDOWN, 12}, {BMF_32BPP, 3, 0, 12},
    };
    for (const auto& c : cases) {
        HBITMAP h = EngCreateBitmap(SIZEL{c.cx, 4}, 0, c.format, c.fl, nullptr);
        ASSERT_NE(h, nullptr) << c.format;
        SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(h));
        ASSERT_NE(so, nullptr);
        EXPECT_EQ(so->iType, STYPE_BITMAP);
        EXPECT_EQ(so->cjBits, ULONG(4 * c.stride)) << c.format;
        const bool topDown = c.fl & BMF_TOPDOWN;
        EXPECT_EQ(so->lDelta, topDown ? c.stride : -c.stride);
        // Without BMF_TOPDOWN the top row lies last in memory, three strides past pvBits for a
        // height of 4, and the negative lDelta steps back from there.
        EXPECT_EQ(so->pvScan0, topDown ? so->pvBits : static_cast<uint8_t*>(so->pvBits) + 3 * c.stride);
        EngUnlockSurface(so);
        EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(h)));
    }
    EXPECT_EQ(EngCreateBitmap(SIZEL{0, 4}, 0, BMF_8BPP, 0, nullptr), nullptr);
    EXPECT_EQ(EngCreateBitmap(SIZEL{4, 4}, 0, BMF_8RLE, 0, nullptr), nullptr);
    EXPECT_EQ(EngCreateBitmap(SIZEL{100, 4}, 10, BMF_8BPP, 0, nullptr), nullptr) << "stride below a row";
    // The size would be 2^20 x 2^20 x 4 = 2^42 bytes, more than a 32-bit cjBits can hold.
    EXPECT_EQ(EngCreateBitmap(SIZEL{1 << 20, 1 << 20}, 0, BMF_32BPP, 0, nullptr), nullptr) << "too large";
}

}  // namespace
