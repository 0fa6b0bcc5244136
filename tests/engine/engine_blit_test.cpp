// Bit-block transfers of the engine stand-in: ROP4s of pattern, source and
// destination with and without a mask, sources of every depth through
// translation tables, copies and stretches.
#include <vector>

#include <gtest/gtest.h>

#include "engine/ddi.h"
#include "engine/testing.h"

namespace {

struct Surface {
    HSURF handle = nullptr;
    SURFOBJ* so = nullptr;
    Surface(LONG cx, LONG cy, ULONG format) {
        handle = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, format, BMF_TOPDOWN, nullptr));
        so = handle ? EngLockSurface(handle) : nullptr;
    }
    ~Surface() {
        if (so) EngUnlockSurface(so);
        if (handle) EngDeleteSurface(handle);
    }
    uint8_t* row(LONG y) const { return static_cast<uint8_t*>(so->pvScan0) + y * so->lDelta; }
    ULONG at8(LONG x, LONG y) const { return row(y)[x]; }
};

// Sets pixel x of a 1-bit row.
void setBit(uint8_t* row, LONG x, bool on) {
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (x % 8));
    row[x / 8] = on ? (row[x / 8] | bit) : (row[x / 8] & ~bit);
}

TEST(EngineBlit, Rop4sOfPatternSourceAndDestination) {
    // A 1-bit source whose left half is 1; an 8-bit target of 0x0F; the
    // source translated to 0x00 / 0xFF; a solid brush 0x3C.
    Surface source(8, 2, BMF_1BPP);
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 8; ++x) setBit(source.row(y), x, x < 4);
    ULONG table[2] = {0x00, 0xFF};
    XLATEOBJ xlate{0, XO_TABLE, PAL_INDEXED, PAL_INDEXED, 2, table};
    BRUSHOBJ brush{0x3C, nullptr, 0};
    const struct {
        ROP4 rop;
        ULONG left;   // where the source is 1 (0xFF)
        ULONG right;  // where it is 0 (0x00)
    } cases[] = {
        {0xCCCC, 0xFF, 0x00},          // source copy
        {0x8888, 0x0F, 0x00},          // source and destination (the band flush)
        {0xEEEE, 0xFF, 0x0F},          // source or destination
        {0x6666, 0xF0, 0x0F},          // source xor destination
        {0xF0F0, 0x3C, 0x3C},          // pattern copy
        {0xB8B8, 0x0F, 0x3C},          // destination where the source is 1, the pattern where 0
        {0x5A5A, 0x33, 0x33},          // pattern xor destination
        {0x0000, 0x00, 0x00}, {0xFFFF, 0xFF, 0xFF}, {0xAAAA, 0x0F, 0x0F},
    };
    for (const auto& c : cases) {
        Surface target(8, 2, BMF_8BPP);
        EngEraseSurface(target.so, nullptr, 0x0F);
        RECTL r{0, 0, 8, 2};
        POINTL from{0, 0};
        ASSERT_TRUE(EngBitBlt(target.so, source.so, nullptr, nullptr, &xlate, &r, &from, nullptr, &brush, nullptr,
                              c.rop));
        EXPECT_EQ(target.at8(1, 1), c.left) << std::hex << c.rop;
        EXPECT_EQ(target.at8(6, 0), c.right) << std::hex << c.rop;
    }
}

TEST(EngineBlit, TheMaskChoosesTheRop4sByte) {
    Surface source(4, 1, BMF_8BPP);
    Surface mask(4, 1, BMF_1BPP);
    Surface target(4, 1, BMF_8BPP);
    for (LONG x = 0; x < 4; ++x) {
        source.row(0)[x] = 0x77;
        setBit(mask.row(0), x, x % 2 == 0);
    }
    EngEraseSurface(target.so, nullptr, 0x11);
    RECTL r{0, 0, 4, 1};
    POINTL from{0, 0}, maskFrom{0, 0};
    // Copy the source where the mask is 1, keep the destination where 0.
    ASSERT_TRUE(EngBitBlt(target.so, source.so, mask.so, nullptr, nullptr, &r, &from, &maskFrom, nullptr, nullptr,
                          0xAACC));
    EXPECT_EQ(target.at8(0, 0), 0x77u);
    EXPECT_EQ(target.at8(1, 0), 0x11u);
    EXPECT_EQ(target.at8(2, 0), 0x77u);
}

TEST(EngineBlit, SourcesOfEveryDepthThroughTranslationAndClip) {
    const struct { ULONG format; ULONG value; } sources[] = {
        {BMF_1BPP, 1}, {BMF_4BPP, 9}, {BMF_8BPP, 200}, {BMF_16BPP, 0x1234}, {BMF_24BPP, 0x102030},
        {BMF_32BPP, 0x405060},
    };
    for (const auto& c : sources) {
        Surface source(6, 3, c.format);
        ASSERT_NE(source.so, nullptr);
        EngEraseSurface(source.so, nullptr, c.value);
        // Translate the one value to 0xAB, everything else to 0.
        std::vector<ULONG> table;
        XLATEOBJ trivial{0, XO_TRIVIAL, PAL_RGB, PAL_RGB, 0, nullptr};
        XLATEOBJ* xlate = &trivial;
        XLATEOBJ indexed{0, XO_TABLE, PAL_INDEXED, PAL_INDEXED, 0, nullptr};
        if (c.value < 256) {
            table.assign(256, 0);
            table[c.value] = 0xAB;
            indexed.cEntries = 256;
            indexed.pulXlate = table.data();
            xlate = &indexed;
        }
        Surface target(10, 5, BMF_24BPP);
        EngEraseSurface(target.so, nullptr, 0xFFFFFF);
        CLIPOBJ* clip = EngCreateClip();
        RECTL clipRect{0, 0, 5, 5};
        QVEng_SetClipRectangles(clip, &clipRect, 1);
        RECTL r{2, 1, 8, 4};
        POINTL from{0, 0};
        ASSERT_TRUE(EngCopyBits(target.so, source.so, clip, xlate, &r, &from));
        auto px = [&](LONG x, LONG y) {
            const uint8_t* p = target.row(y) + 3 * x;
            return ULONG(p[0] | (p[1] << 8) | (p[2] << 16));
        };
        const ULONG expected = c.value < 256 ? 0xAB : c.value & 0xFFFFFF;
        EXPECT_EQ(px(2, 1), expected) << c.format;
        EXPECT_EQ(px(4, 3), expected) << c.format;
        EXPECT_EQ(px(5, 1), 0xFFFFFFu) << c.format << " outside the clip";
        EXPECT_EQ(px(1, 1), 0xFFFFFFu) << c.format << " outside the target";
        EngDeleteClip(clip);
    }
}

// A clip of many rectangles, in bands (a clip path's region) or given by
// an application (which may overlap and touch): a blit changes each pixel
// the clip lets through once, and no other. The destination is inverted
// (done twice, a pixel would be back as it was); a stretch writes its
// source's value.
TEST(EngineBlit, BlitsUnderAClipOfManyRectanglesChangeEachPixelItLetsThroughOnce) {
    constexpr LONG kW = 40, kH = 30;
    const std::vector<RECTL> banded = {{3, 2, 9, 5},   {12, 2, 20, 5}, {25, 2, 39, 5}, {0, 5, 40, 6},
                                       {5, 9, 6, 20},  {8, 9, 30, 20}, {31, 9, 35, 20}, {2, 24, 38, 29}};
    const std::vector<RECTL> overlapping = {{2, 2, 20, 20}, {10, 10, 30, 25}, {10, 10, 30, 25}, {30, 12, 36, 14},
                                            {-5, 27, 50, 40}};
    for (const std::vector<RECTL>* rects : {&banded, &overlapping}) {
        SCOPED_TRACE(rects == &banded ? "in bands" : "overlapping");
        auto inside = [&](LONG x, LONG y) {
            for (const RECTL& r : *rects)
                if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
            return false;
        };
        CLIPOBJ* clip = EngCreateClip();
        ASSERT_EQ(QVEng_SetClipRectangles(clip, rects->data(), static_cast<ULONG>(rects->size())), 1);
        Surface source(kW / 2, kH / 2, BMF_8BPP);
        EngEraseSurface(source.so, nullptr, 0x77);
        Surface inverted(kW, kH, BMF_8BPP), stretched(kW, kH, BMF_8BPP);
        EngEraseSurface(inverted.so, nullptr, 0x0F);
        EngEraseSurface(stretched.so, nullptr, 0x0F);
        RECTL all{1, 1, kW - 1, kH - 1}, from{0, 0, kW / 2, kH / 2};
        ASSERT_TRUE(EngBitBlt(inverted.so, nullptr, nullptr, clip, nullptr, &all, nullptr, nullptr, nullptr, nullptr,
                              0x5555));
        ASSERT_TRUE(EngStretchBlt(stretched.so, source.so, nullptr, clip, nullptr, nullptr, nullptr, &all, &from,
                                  nullptr, COLORONCOLOR));
        int wrong = 0;
        for (LONG y = 0; y < kH; ++y)
            for (LONG x = 0; x < kW; ++x) {
                const bool through = inside(x, y) && x >= all.left && x < all.right && y >= all.top && y < all.bottom;
                wrong += inverted.at8(x, y) != (through ? 0xF0u : 0x0Fu);
                wrong += stretched.at8(x, y) != (through ? 0x77u : 0x0Fu);
            }
        EXPECT_EQ(wrong, 0);
        EngDeleteClip(clip);
    }
}

TEST(EngineBlit, StretchScalesByTheNearestPixel) {
    Surface source(2, 2, BMF_8BPP);
    source.row(0)[0] = 1;
    source.row(0)[1] = 2;
    source.row(1)[0] = 3;
    source.row(1)[1] = 4;
    Surface target(8, 8, BMF_8BPP);
    EngEraseSurface(target.so, nullptr, 0);
    RECTL dest{0, 0, 8, 8}, src{0, 0, 2, 2};
    ASSERT_TRUE(EngStretchBlt(target.so, source.so, nullptr, nullptr, nullptr, nullptr, nullptr, &dest, &src, nullptr,
                              4));
    EXPECT_EQ(target.at8(3, 3), 1u);
    EXPECT_EQ(target.at8(4, 3), 2u);
    EXPECT_EQ(target.at8(3, 4), 3u);
    EXPECT_EQ(target.at8(7, 7), 4u);
}

TEST(EngineBlit, StretchToATurnedDestinationMirrorsTheSource) {
    Surface source(2, 2, BMF_8BPP);
    source.row(0)[0] = 1;
    source.row(0)[1] = 2;
    source.row(1)[0] = 3;
    source.row(1)[1] = 4;
    struct Case {
        const char* name;
        RECTL dest;
        ULONG topLeft, topRight, bottomLeft;
    } cases[] = {
        {"right to left", {8, 0, 0, 8}, 2, 1, 4},
        {"bottom to top", {0, 8, 8, 0}, 3, 4, 1},
        {"both", {8, 8, 0, 0}, 4, 3, 2},
    };
    for (const Case& c : cases) {
        Surface target(8, 8, BMF_8BPP);
        EngEraseSurface(target.so, nullptr, 0);
        RECTL dest = c.dest, src{0, 0, 2, 2};
        ASSERT_TRUE(EngStretchBlt(target.so, source.so, nullptr, nullptr, nullptr, nullptr, nullptr, &dest, &src,
                                  nullptr, 4));
        EXPECT_EQ(target.at8(0, 0), c.topLeft) << c.name;
        EXPECT_EQ(target.at8(7, 0), c.topRight) << c.name;
        EXPECT_EQ(target.at8(0, 7), c.bottomLeft) << c.name;
        EXPECT_EQ(target.at8(3, 3), c.topLeft) << c.name << ": the whole rectangle is drawn";
    }
}

}  // namespace

namespace {

TEST(EngineBlit, DrawingIntoASurfaceGivesItANewState) {
    Surface target(8, 2, BMF_8BPP);
    Surface source(8, 2, BMF_8BPP);
    const ULONG fresh = target.so->iUniq;
    ASSERT_NE(fresh, 0u);
    EngEraseSurface(target.so, nullptr, 0xFF);
    const ULONG erased = target.so->iUniq;
    EXPECT_NE(erased, fresh);
    RECTL r{0, 0, 8, 2};
    POINTL at{0, 0};
    const ULONG sourceState = source.so->iUniq;
    EngCopyBits(target.so, source.so, nullptr, nullptr, &r, &at);
    EXPECT_NE(target.so->iUniq, erased);
    EXPECT_EQ(source.so->iUniq, sourceState) << "reading a surface leaves its state";
}

TEST(EngineBlit, RunLengthSourcesAreReadThroughTheirRuns) {
    // Two rows, stored from the bottom: the bottom row a run of three 7s
    // then a literal 1 2 3 (padded); the top row a move right by 2, then
    // a run of two 9s. The 4-bit form of the bottom row alternates nibbles.
    const uint8_t rle8[] = {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 0, 2, 9, 0, 1};
    const uint8_t rle4[] = {4, 0x5A, 0, 0, 0, 1};
    const struct {
        ULONG format;
        const uint8_t* data;
        ULONG size;
        uint8_t top[6], bottom[6];
    } cases[] = {
        {BMF_8RLE, rle8, sizeof rle8, {0, 0, 9, 9, 0, 0}, {7, 7, 7, 1, 2, 3}},
        {BMF_4RLE, rle4, sizeof rle4, {0, 0, 0, 0, 0, 0}, {5, 10, 5, 10, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        SURFOBJ rle{};
        rle.sizlBitmap = SIZEL{6, 2};
        rle.iBitmapFormat = c.format;
        rle.pvBits = const_cast<uint8_t*>(c.data);
        rle.cjBits = c.size;
        Surface target(6, 2, BMF_8BPP);
        RECTL r{0, 0, 6, 2};
        POINTL at{0, 0};
        ASSERT_TRUE(EngCopyBits(target.so, &rle, nullptr, nullptr, &r, &at));
        for (LONG x = 0; x < 6; ++x) {
            EXPECT_EQ(target.at8(x, 0), c.top[x]) << x;
            EXPECT_EQ(target.at8(x, 1), c.bottom[x]) << x;
        }
    }
    // Runs that would leave the bitmap, and data cut short, stay inside.
    const uint8_t wild[] = {255, 4, 0, 2, 200, 200, 9, 1, 0, 9, 1, 2};
    SURFOBJ rle{};
    rle.sizlBitmap = SIZEL{6, 2};
    rle.iBitmapFormat = BMF_8RLE;
    rle.pvBits = const_cast<uint8_t*>(wild);
    rle.cjBits = sizeof wild;
    Surface target(6, 2, BMF_8BPP);
    RECTL r{0, 0, 6, 2};
    POINTL at{0, 0};
    ASSERT_TRUE(EngCopyBits(target.so, &rle, nullptr, nullptr, &r, &at));
    EXPECT_EQ(target.at8(5, 1), 4u);
}

}  // namespace
