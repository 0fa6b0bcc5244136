// Bitmap output: the engine's bit-block transfers through the device's
// operations to the raster graphics and rectangles its chain gets, the
// bitmaps made of engine surfaces, and the band variants drawn by the
// engine.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver_ids.h"
#include "engine/testing.h"
#include "framework/class_ids.h"
#include "framework/value_attribute.h"
#include "graphics/bitmap.h"
#include "graphics/brush.h"
#include "graphics/color.h"
#include "graphics/graphic_bundle.h"
#include "graphics/lzw_codec.h"
#include "graphics/paint.h"
#include "graphics/palette_table.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_graphic.h"
#include "graphics/raster_operation.h"
#include "winnt/device_nt_bench.h"
#include "winnt/realized_brush.h"

namespace {

using ntbench::DeviceBench;

// A bench in a page in a raster mode (1 unless said).
struct BlitBench : ntbench::PageBench {
    explicit BlitBench(int rasterMode = 1) : PageBench(rasterMode) {}
};

// An engine bitmap, locked, deleted with the object.
struct Bitmap {
    HSURF handle = nullptr;
    SURFOBJ* so = nullptr;
    Bitmap(LONG cx, LONG cy, ULONG format, FLONG flags = BMF_TOPDOWN) {
        handle = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, format, flags, nullptr));
        so = handle ? EngLockSurface(handle) : nullptr;
    }
    ~Bitmap() {
        if (so) EngUnlockSurface(so);
        if (handle) EngDeleteSurface(handle);
    }
    uint8_t* row(LONG y) const { return static_cast<uint8_t*>(so->pvScan0) + y * so->lDelta; }
};

uint16_t ropOf(GGraphic* g) {
    auto* rop = g && g->bundle() ? dynamic_cast<GRasterOperation*>(g->bundle()->rasterOperation()) : nullptr;
    return rop ? rop->code() : 0;
}

TEST(DeviceNtBitmap, TransfersWithoutASourceAreRectangles) {
    // rop 0 without a brush: a black rectangle; a pattern copy keeps its
    // brush and its raster operation.
    BlitBench d;
    RECTL target{300, 200, 100, 50};  // right to left, bottom to top
    ASSERT_TRUE(d.b.device.bitBlt(nullptr, nullptr, nullptr, nullptr, &target, nullptr, nullptr, nullptr, nullptr, 0));
    auto* black = dynamic_cast<GRectangleGraphic*>(d.last());
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(black->boundingBox(), (GRect16{100, 50, 300, 200}));
    EXPECT_EQ(ropOf(black), 0);
    auto* brush = dynamic_cast<GBrush*>(black->bundle()->brush());
    ASSERT_NE(brush, nullptr);
    auto* paint = dynamic_cast<GColorPaint*>(brush->paint());
    ASSERT_NE(paint, nullptr);
    auto* colour = dynamic_cast<GRGBColor*>(paint->color());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->red() | colour->green() | colour->blue(), 0);

    BRUSHOBJ hatched{0x123456, nullptr, 0};
    ASSERT_TRUE(d.b.device.bitBlt(nullptr, nullptr, nullptr, nullptr, &target, nullptr, nullptr, &hatched, nullptr,
                                  0xF0F0));
    EXPECT_EQ(d.last()->isA(), classid::GRectangleGraphic);
    EXPECT_EQ(ropOf(d.last()), 0xF0F0);
    EXPECT_NE(dynamic_cast<GBrush*>(d.last()->bundle()->brush()), nullptr);
}

TEST(DeviceNtBitmap, ASourceBecomesARasterGraphicOfItsPixelsAndPalette) {
    BlitBench d;
    Bitmap source(8, 2, BMF_8BPP);
    for (LONG x = 0; x < 8; ++x) source.row(0)[x] = static_cast<uint8_t>(x);
    ULONG table[256];
    for (ULONG i = 0; i < 256; ++i) table[i] = (255 - i) * 0x010101;
    XLATEOBJ xlate{0, XO_TABLE, PAL_INDEXED, PAL_BGR, 256, table};
    RECTL target{100, 100, 108, 102};
    POINTL from{0, 0};
    ASSERT_TRUE(d.b.device.bitBlt(source.so, nullptr, nullptr, &xlate, &target, &from, nullptr, nullptr, nullptr,
                                  0xCCCC));
    auto* raster = dynamic_cast<GRasterGraphic*>(d.last());
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->isPreScaled(), 0);
    EXPECT_EQ(ropOf(raster), 0xCCCC);
    EXPECT_EQ(raster->sourceRect(), (GRect16{0, 0, 8, 2}));
    EXPECT_EQ(raster->destinationRect(), (GRect16{100, 100, 108, 102}));
    const GBitmap bitmap = raster->bitmap();
    EXPECT_EQ(bitmap.width(), 8u);
    EXPECT_EQ(bitmap.bitsPerPixel(), 8u);
    EXPECT_EQ(bitmap.isBottomUp(), 0);
    ASSERT_NE(bitmap.palette(), nullptr);
    ASSERT_EQ(bitmap.palette()->entries(), 256u);
    auto* entry = dynamic_cast<GRGBColor*>(bitmap.palette()->entry(3));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->red(), 252);
    uint8_t span[8] = {};
    ASSERT_EQ(bitmap.readSpan(span, 0, 8, 0, graphics::kSpanRGB), 8u);
    EXPECT_EQ(span[5], 5);

    // The same unchanged surface again shares the bitmap.
    ASSERT_TRUE(d.b.device.bitBlt(source.so, nullptr, nullptr, &xlate, &target, &from, nullptr, nullptr, nullptr,
                                  0xCCCC));
    auto* again = dynamic_cast<GRasterGraphic*>(d.last());
    ASSERT_NE(again, nullptr);
    EXPECT_GE(again->bitmap().referenceCount(), 3);
    EXPECT_EQ(again->bitmap().data(), bitmap.data());
}

TEST(DeviceNtBitmap, PaletteOrderByTheTranslationsTypes) {
    const struct {
        USHORT src, dst;
        ULONG value;
        uint8_t red, blue;
    } cases[] = {
        {PAL_RGB, PAL_RGB, 0x112233, 0x11, 0x33}, {0, PAL_RGB, 0x112233, 0x11, 0x33},
        {PAL_BGR, PAL_BGR, 0x112233, 0x11, 0x33}, {PAL_RGB, PAL_BGR, 0x112233, 0x33, 0x11},
        {PAL_BGR, 0, 0x112233, 0x33, 0x11},       {PAL_INDEXED, PAL_RGB, 0x112233, 0x11, 0x33},
        {PAL_INDEXED, PAL_BGR, 0x112233, 0x33, 0x11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.src << "->" << c.dst);
        BlitBench d;
        Bitmap source(4, 1, BMF_1BPP);
        ULONG table[2] = {c.value, 0};
        XLATEOBJ xlate{0, XO_TABLE, c.src, c.dst, 2, table};
        GBitmap bitmap = d.b.device.bitmapFromSurface(source.so, &xlate, GRect16{0, 0, 4, 1}, 0, 0, 0);
        ASSERT_FALSE(bitmap.isNull());
        ASSERT_NE(bitmap.palette(), nullptr);
        auto* entry = dynamic_cast<GRGBColor*>(bitmap.palette()->entry(0));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->red(), c.red);
        EXPECT_EQ(entry->green(), 0x22);
        EXPECT_EQ(entry->blue(), c.blue);
    }
    // Another source type gives no colours.
    BlitBench d;
    Bitmap source(4, 1, BMF_1BPP);
    ULONG table[2] = {1, 2};
    XLATEOBJ cmyk{0, XO_TABLE, 0x10, PAL_RGB, 2, table};
    EXPECT_EQ(d.b.device.bitmapFromSurface(source.so, &cmyk, GRect16{0, 0, 4, 1}, 0, 0, 0).palette(), nullptr);
}

TEST(DeviceNtBitmap, StretchesMirrorByTheTargetsOrientationAndCopiesAreNeverPreScaled) {
    BlitBench d(2);  // graphics rasterised
    Bitmap source(4, 2, BMF_24BPP);
    RECTL mirrored{200, 100, 100, 150};
    RECTL whole{0, 0, 4, 2};
    ASSERT_TRUE(d.b.device.stretchBlt(source.so, nullptr, nullptr, nullptr, nullptr, nullptr, &mirrored, &whole,
                                      nullptr, HALFTONE));
    auto* stretched = dynamic_cast<GRasterGraphic*>(d.last());
    ASSERT_NE(stretched, nullptr);
    EXPECT_EQ(stretched->destinationRect(), (GRect16{100, 100, 200, 150}));
    EXPECT_EQ(stretched->bitmap().isMirrored(), 1);
    EXPECT_EQ(stretched->bitmap().isBottomUp(), 0);
    EXPECT_EQ(ropOf(stretched), 0xCCCC);
    Bitmap mask(4, 2, BMF_1BPP);
    ASSERT_TRUE(d.b.device.stretchBlt(source.so, mask.so, nullptr, nullptr, nullptr, nullptr, &mirrored, &whole,
                                      nullptr, HALFTONE));
    EXPECT_EQ(ropOf(d.last()), 0xAACC);

    RECTL target{10, 10, 14, 12};
    POINTL from{0, 0};
    ASSERT_TRUE(d.b.device.bitBlt(source.so, nullptr, nullptr, nullptr, &target, &from, nullptr, nullptr, nullptr,
                                  0xCCCC));
    EXPECT_EQ(d.last()->isA(), classid::GPreScaledRasterGraphic) << "graphics are rasterised";
    ASSERT_TRUE(d.b.device.copyBits(source.so, nullptr, nullptr, &target, &from));
    EXPECT_EQ(d.last()->isA(), classid::GRasterGraphic);
    EXPECT_EQ(ropOf(d.last()), 0xCCCC);
}

TEST(DeviceNtBitmap, ASurfaceSharesItsBitmapOnlyWithACallThatMakesTheSameOne) {
    BlitBench d;
    Bitmap source(4, 2, BMF_8BPP);
    for (LONG x = 0; x < 4; ++x) source.row(0)[x] = static_cast<uint8_t>(x);
    ULONG grays[256], reds[256];
    for (ULONG i = 0; i < 256; ++i) {
        grays[i] = i * 0x010101;
        reds[i] = i << 16;
    }
    XLATEOBJ gray{0, XO_TABLE, PAL_INDEXED, PAL_RGB, 256, grays};
    XLATEOBJ red{0, XO_TABLE, PAL_INDEXED, PAL_RGB, 256, reds};
    RECTL whole{0, 0, 4, 2};
    RECTL turned{200, 150, 100, 100};
    RECTL upright{100, 100, 200, 150};
    auto stretch = [&](XLATEOBJ* xlate, RECTL target) {
        EXPECT_TRUE(d.b.device.stretchBlt(source.so, nullptr, nullptr, xlate, nullptr, nullptr, &target, &whole,
                                          nullptr, HALFTONE));
        auto* raster = dynamic_cast<GRasterGraphic*>(d.last());
        return raster ? raster->bitmap() : GBitmap();
    };
    const GBitmap first = stretch(&gray, turned);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.isMirrored(), 1);
    EXPECT_EQ(first.isBottomUp(), 1);
    EXPECT_EQ(stretch(&gray, turned).data(), first.data()) << "the same call again shares the bitmap";

    const GBitmap plain = stretch(&gray, upright);
    EXPECT_EQ(plain.isMirrored(), 0) << "unflipped";
    EXPECT_EQ(plain.isBottomUp(), 0);

    const GBitmap other = stretch(&red, upright);
    ASSERT_NE(other.palette(), nullptr);
    auto* entry = dynamic_cast<GRGBColor*>(other.palette()->entry(3));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->blue() | entry->green(), 0) << "the second translation's colours";
    EXPECT_EQ(entry->red(), 3);
}

// The 1-bit source pixel at (x, y) of the pieces tests: set on a pattern
// that differs from one column and row to the next.
bool pieceDot(LONG x, LONG y) { return (x * 7 + y * 3) % 11 < 4; }

// A source wider or taller than a raster graphic's 16-bit rectangles hold
// prints in pieces that do, each with its part of the pixels, where its
// share of the source puts it: a blit, a turned stretch and a copy; a piece
// outside the clip is left out; one that would land beyond 16-bit
// coordinates fails the call.
TEST(DeviceNtBitmap, SourcesLargerThanSixteenBitsGoInPiecesThatFit) {
    BlitBench d;
    constexpr LONG kWide = 40000;
    Bitmap wide(kWide, 3, BMF_1BPP);
    ASSERT_NE(wide.so, nullptr);
    for (LONG y = 0; y < 3; ++y)
        for (LONG x = 0; x < kWide; ++x)
            if (pieceDot(x, y)) wide.row(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    ULONG table[2] = {0xFFFFFF, 0x000000};
    XLATEOBJ xlate{0, XO_TABLE, PAL_INDEXED, PAL_RGB, 2, table};

    // The pieces the chain got since `before`; whether a piece holds the
    // source's pixels from (`firstColumn`, `firstRow`) on.
    auto pieces = [&](std::size_t before) {
        std::vector<GRasterGraphic*> got;
        for (std::size_t i = before; i < d.count(); ++i)
            got.push_back(dynamic_cast<GRasterGraphic*>(d.chain->graphics[i].get()));
        return got;
    };
    auto samePixels = [&](GRasterGraphic* piece, LONG firstColumn, LONG firstRow) {
        const GBitmap bitmap = piece->bitmap();
        const GRect16 s = piece->sourceRect();
        // A 1-bit span comes packed, its first dot in the first byte's
        // high bit.
        std::vector<uint8_t> span(bitmap.bytesForSpan(static_cast<uint32_t>(s.left), static_cast<uint32_t>(s.right)));
        for (LONG y = s.top; y < s.bottom; ++y) {
            if (span.empty() || bitmap.readSpan(span.data(), static_cast<uint32_t>(s.left),
                                                static_cast<uint32_t>(s.right), static_cast<uint32_t>(y),
                                                graphics::kSpanRGB) != span.size())
                return false;
            for (LONG i = 0; i < s.right - s.left; ++i) {
                const bool set = (span[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1;
                if (set != pieceDot(firstColumn + i, firstRow + (y - s.top))) return false;
            }
        }
        return true;
    };

    // A blit at its own size: the piece left of the page's edge and the one
    // on it both touch the page.
    std::size_t before = d.count();
    RECTL target{-30000, 10, -30000 + kWide, 13};
    POINTL from{0, 0};
    ASSERT_TRUE(d.b.device.bitBlt(wide.so, nullptr, nullptr, &xlate, &target, &from, nullptr, nullptr, nullptr,
                                  0xCCCC));
    std::vector<GRasterGraphic*> got = pieces(before);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_NE(got[0], nullptr);
    ASSERT_NE(got[1], nullptr);
    EXPECT_EQ(got[0]->destinationRect(), (GRect16{-30000, 10, 2736, 13}));
    EXPECT_EQ(got[1]->destinationRect(), (GRect16{2736, 10, 10000, 13}));
    EXPECT_EQ(got[0]->sourceRect(), (GRect16{0, 0, 32736, 3}));
    EXPECT_EQ(got[1]->sourceRect(), (GRect16{0, 0, 7264, 3}));
    EXPECT_EQ(ropOf(got[1]), 0xCCCC);
    EXPECT_TRUE(samePixels(got[0], 0, 0));
    EXPECT_TRUE(samePixels(got[1], 32736, 0));

    // A stretch onto a target given right to left: the pieces are turned
    // and change places; together they fill the target.
    before = d.count();
    RECTL turned{4000, 20, 0, 26};
    RECTL whole{0, 0, kWide, 3};
    ASSERT_TRUE(d.b.device.stretchBlt(wide.so, nullptr, nullptr, &xlate, nullptr, nullptr, &turned, &whole, nullptr,
                                      HALFTONE));
    got = pieces(before);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_NE(got[0], nullptr);
    ASSERT_NE(got[1], nullptr);
    EXPECT_EQ(got[0]->destinationRect(), (GRect16{726, 20, 4000, 26}));
    EXPECT_EQ(got[1]->destinationRect(), (GRect16{0, 20, 726, 26}));
    EXPECT_EQ(got[0]->bitmap().isMirrored(), 1);
    EXPECT_EQ(got[1]->bitmap().isMirrored(), 1);

    // A copy from inside the source's first byte on, under a clip that
    // keeps its first piece only.
    before = d.count();
    CLIPOBJ* clip = EngCreateClip();
    ASSERT_NE(clip, nullptr);
    clip->iDComplexity = DC_RECT;
    clip->iFComplexity = FC_RECT;
    clip->rclBounds = RECTL{-100, 0, 500, 100};
    RECTL copied{-32000, 30, 2500, 33};
    POINTL inside{5, 0};
    ASSERT_TRUE(d.b.device.copyBits(wide.so, clip, &xlate, &copied, &inside));
    got = pieces(before);
    ASSERT_EQ(got.size(), 1u) << "the piece right of the clip is left out";
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(got[0]->destinationRect(), (GRect16{-32000, 30, 731, 33}));
    EXPECT_EQ(got[0]->sourceRect(), (GRect16{5, 0, 32736, 3}));
    EXPECT_TRUE(samePixels(got[0], 5, 0));

    // A piece that would land past 16-bit coordinates, inside the clip:
    // the call fails and says why.
    clip->rclBounds = RECTL{0, 0, 50000, 100};
    RECTL far{0, 40, kWide, 43};
    EngSetLastError(0);
    EXPECT_FALSE(d.b.device.bitBlt(wide.so, nullptr, clip, &xlate, &far, &from, nullptr, nullptr, nullptr, 0xCCCC));
    EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_INVALID_PARAMETER));
    EngDeleteClip(clip);

    // A source taller than 16 bits goes in pieces of rows.
    Bitmap tall(2, kWide, BMF_8BPP);
    ASSERT_NE(tall.so, nullptr);
    before = d.count();
    RECTL column{100, 0, 102, 6000};
    RECTL all{0, 0, 2, kWide};
    ASSERT_TRUE(d.b.device.stretchBlt(tall.so, nullptr, nullptr, nullptr, nullptr, nullptr, &column, &all, nullptr,
                                      HALFTONE));
    got = pieces(before);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_NE(got[0], nullptr);
    ASSERT_NE(got[1], nullptr);
    EXPECT_EQ(got[0]->destinationRect(), (GRect16{100, 0, 102, 4910}));
    EXPECT_EQ(got[1]->destinationRect(), (GRect16{100, 4910, 102, 6000}));
}

TEST(DeviceNtBitmap, ColourSourcesBecomeLzwGraysWhenTheSettingsAskForGray) {
    BlitBench d;
    GAttributeComposite* settings = d.b.device.currentSettings();
    ASSERT_NE(settings, nullptr);
    if (GValueAttribute* v = framework::findValueAttribute(settings, driver::kAttrBooklet)) v->setValue(1);
    else settings->insert(new GValueAttribute(1, driver::kAttrBooklet));
    Bitmap source(64, 16, BMF_24BPP);
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 64; ++x) std::memset(source.row(y) + 3 * x, 0x40, 3);
    GBitmap gray = d.b.device.bitmapFromSurface(source.so, nullptr, GRect16{0, 0, 64, 16}, 0, 0, 0);
    ASSERT_FALSE(gray.isNull());
    EXPECT_EQ(gray.bitsPerPixel(), 8u);
    EXPECT_EQ(gray.compression(), graphics::kCompressionLzw);
    ASSERT_NE(gray.palette(), nullptr);
    EXPECT_EQ(gray.palette()->entries(), 256u);
    EXPECT_EQ(gray.palette()->isGray(), 1);
    // The block starts with the expanded size and expands to the grays.
    ASSERT_GT(gray.dataSize(), 4u);
    const uint8_t* data = gray.data();
    const uint32_t expanded = data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
    EXPECT_EQ(expanded, 64u * 16u);
    std::vector<uint8_t> rows(expanded);
    std::size_t written = 0;
    GLzwCodec codec;
    ASSERT_EQ(codec.decompress(data + 4, gray.dataSize() - 4, rows.data(), rows.size(), written), 1);
    EXPECT_EQ(written, rows.size());
    EXPECT_EQ(rows[0], 0x40);
    EXPECT_EQ(rows[expanded - 1], 0x40);

    // Rows that do not shrink, and rows of at most 12 bytes, stay as they
    // are.
    Bitmap noise(64, 16, BMF_24BPP);
    uint32_t seed = 12345;
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 64 * 3; ++x) {
            seed = seed * 1103515245u + 12345u;
            noise.row(y)[x] = static_cast<uint8_t>(seed >> 16);
        }
    GBitmap plain = d.b.device.bitmapFromSurface(noise.so, nullptr, GRect16{0, 0, 64, 16}, 0, 0, 0);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.compression(), graphics::kCompressionNone);
    EXPECT_EQ(plain.dataSize(), 64u * 16u);
    Bitmap tiny(2, 3, BMF_24BPP);
    GBitmap small = d.b.device.bitmapFromSurface(tiny.so, nullptr, GRect16{0, 0, 2, 3}, 0, 0, 0);
    ASSERT_FALSE(small.isNull());
    EXPECT_EQ(small.compression(), graphics::kCompressionNone);
    EXPECT_EQ(small.dataSize(), 12u);
}

TEST(DeviceNtBitmap, TheBandVariantsDrawWithTheEngineInTheBandsFormat) {
    BlitBench d;
    Bitmap band(16, 4, BMF_1BPP);
    EngEraseSurface(band.so, nullptr, 1);
    Bitmap source(4, 2, BMF_8BPP);
    std::memset(source.row(0), 0, 4);
    std::memset(source.row(1), 255, 4);
    ULONG table[256];
    for (ULONG i = 0; i < 256; ++i) table[i] = i >= 128 ? 1 : 0;
    XLATEOBJ xlate{0, XO_TABLE, PAL_INDEXED, PAL_INDEXED, 256, table};
    RECTL target{4, 1, 8, 3};
    POINTL from{0, 0};
    // Same size, other format: converted, then copied.
    ASSERT_TRUE(d.b.device.copyBitsUnhooked(band.so, source.so, nullptr, &xlate, &target, &from, 4, 2));
    EXPECT_EQ(band.row(1)[0], 0xF0) << "the black source row";
    EXPECT_EQ(band.row(2)[0], 0xFF) << "the white source row";
    // A 1-bit source of the band's size and format is taken as it is.
    Bitmap mono(4, 2, BMF_1BPP);
    POINTL origin{0, 0};
    SURFOBJ* same = mono.so;
    EXPECT_EQ(d.b.device.convertSurfaceForTarget(band.so, same, nullptr, target, origin, 4, 2), nullptr);
    EXPECT_EQ(same, mono.so);
    // A stretch onto the band: the clip is narrowed for the call only.
    CLIPOBJ* clip = EngCreateClip();
    clip->iDComplexity = DC_RECT;
    clip->iFComplexity = FC_RECT;
    clip->rclBounds = RECTL{0, 0, 16, 4};
    RECTL wide{8, 0, 16, 4};
    RECTL whole{0, 0, 4, 2};
    ASSERT_TRUE(d.b.device.stretchBltUnhooked(band.so, source.so, nullptr, clip, &xlate, nullptr, nullptr, &wide,
                                              &whole, nullptr, COLORONCOLOR));
    EXPECT_EQ(clip->rclBounds.left, 0);
    EXPECT_EQ(clip->rclBounds.right, 16);
    EXPECT_EQ(band.row(0)[1], 0x00);
    EXPECT_EQ(band.row(3)[1], 0xFF);
    // Bottom to top (a mirrored stretch): the source upside down.
    EngEraseSurface(band.so, nullptr, 1);
    RECTL upsideDown{8, 4, 16, 0};
    ASSERT_TRUE(d.b.device.stretchBltUnhooked(band.so, source.so, nullptr, clip, &xlate, nullptr, nullptr,
                                              &upsideDown, &whole, nullptr, COLORONCOLOR));
    EXPECT_EQ(clip->rclBounds.right, 16);
    EXPECT_EQ(band.row(0)[1], 0xFF);
    EXPECT_EQ(band.row(3)[1], 0x00);
    EngDeleteClip(clip);
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

}  // namespace

namespace {

TEST(DeviceNtBitmap, RunLengthSourcesBecomeAnOwnEightBitCopy) {
    BlitBench d;
    // One row of two runs (3 x index 1, 1 x index 0), end of bitmap.
    static const uint8_t data[] = {3, 1, 1, 0, 0, 1};
    SURFOBJ rle{};
    rle.sizlBitmap = SIZEL{4, 1};
    rle.iBitmapFormat = BMF_8RLE;
    rle.pvBits = const_cast<uint8_t*>(data);
    rle.cjBits = sizeof data;
    ULONG table[2] = {0xFFFFFF, 0x000000};
    XLATEOBJ xlate{0, XO_TABLE, PAL_INDEXED, PAL_RGB, 2, table};
    const GBitmap bitmap = d.b.device.bitmapFromSurface(&rle, &xlate, GRect16{0, 0, 4, 1}, 0, 0, 0);
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_EQ(bitmap.bitsPerPixel(), 8u);
    EXPECT_EQ(bitmap.ownsBits(), 1);
    EXPECT_NE(bitmap.data(), data);
    uint8_t span[4] = {};
    ASSERT_EQ(bitmap.readSpan(span, 0, 4, 0, graphics::kSpanRGB), 4u);
    // The copy keeps the source's indices; the palette is the
    // translation's.
    EXPECT_EQ(span[0], 1);
    EXPECT_EQ(span[3], 0);
    ASSERT_NE(bitmap.palette(), nullptr);
    EXPECT_EQ(bitmap.palette()->entries(), 2u);
    EXPECT_EQ(QVEng_LiveSurfaces(), 1) << "only the device surface is left";
}

// A run-length source through a translation table prints each pixel in
// the colour the table gives its index, at 4 and 8 bits a pixel: the
// translation is applied once (the expanded copy translated as well took
// the table's colours for indices and looked them up again: red printed
// white).
TEST(DeviceNtBitmap, RunLengthSourcesTakeTheirTranslationTableOnce) {
    struct Source {
        ULONG format;
        std::vector<uint8_t> data;  // four pixels of indices 2, 3, 2, 1 (the 8-bit one 2, 2, 3, 1)
        uint8_t indices[4];
    };
    const Source sources[] = {
        {BMF_4RLE, {3, 0x23, 1, 0x10, 0, 1}, {2, 3, 2, 1}},
        {BMF_8RLE, {2, 2, 1, 3, 1, 1, 0, 1}, {2, 2, 3, 1}},
    };
    ULONG table[4] = {0xFFFFFF, 0x000000, 0xFF0000, 0x0000FF};
    for (const Source& source : sources) {
        SCOPED_TRACE(source.format == BMF_4RLE ? "4-bit run lengths" : "8-bit run lengths");
        BlitBench d;
        SURFOBJ rle{};
        rle.sizlBitmap = SIZEL{4, 1};
        rle.iBitmapFormat = source.format;
        rle.pvBits = const_cast<uint8_t*>(source.data.data());
        rle.cjBits = static_cast<ULONG>(source.data.size());
        XLATEOBJ xlate{0, XO_TABLE, PAL_INDEXED, PAL_RGB, 4, table};
        const GBitmap bitmap = d.b.device.bitmapFromSurface(&rle, &xlate, GRect16{0, 0, 4, 1}, 0, 0, 0);
        ASSERT_FALSE(bitmap.isNull());
        ASSERT_NE(bitmap.palette(), nullptr);
        uint8_t span[4] = {};
        ASSERT_EQ(bitmap.readSpan(span, 0, 4, 0, graphics::kSpanRGB), 4u);
        for (int x = 0; x < 4; ++x) {
            ASSERT_LT(span[x], bitmap.palette()->entries()) << "pixel " << x;
            const auto* c = dynamic_cast<const GRGBColor*>(bitmap.palette()->entry(span[x]));
            ASSERT_NE(c, nullptr) << "pixel " << x;
            const uint32_t printed = uint32_t{c->red()} << 16 | uint32_t{c->green()} << 8 | c->blue();
            EXPECT_EQ(printed, table[source.indices[x]]) << "pixel " << x;
        }
    }
}

// The rows of a bitmap as they read: an LZW bitmap expanded.
std::vector<uint8_t> rowsOf(const GBitmap& bitmap) {
    if (bitmap.isNull() || !bitmap.data()) return {};
    if (bitmap.compression() != graphics::kCompressionLzw)
        return std::vector<uint8_t>(bitmap.data(), bitmap.data() + bitmap.dataSize());
    const uint8_t* data = bitmap.data();
    if (bitmap.dataSize() < 4) return {};
    const uint32_t size = data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
    std::vector<uint8_t> rows(size);
    std::size_t written = 0;
    GLzwCodec codec;
    if (!codec.decompress(data + 4, bitmap.dataSize() - 4, rows.data(), rows.size(), written)) return {};
    rows.resize(written);
    return rows;
}

std::vector<uint32_t> coloursOf(const GBitmap& bitmap) {
    std::vector<uint32_t> out;
    const GPaletteTable* palette = bitmap.isNull() ? nullptr : bitmap.palette();
    for (uint32_t i = 0; palette && i < palette->entries(); ++i) {
        const auto* c = dynamic_cast<const GRGBColor*>(palette->entry(i));
        out.push_back(c ? uint32_t{c->red()} << 16 | uint32_t{c->green()} << 8 | c->blue() : 0xFFFFFFFFu);
    }
    return out;
}

// A transfer with the engine's allocation failing at any one point either
// draws the very image of a transfer without failures, or fails the call
// (the job then fails with the device's out-of-memory error); never a
// success that leaves the image out or drops its palette.
TEST(DeviceNtBitmap, ATransferWithAnAllocationFailingDrawsTheWholeImageOrFails) {
    struct Case {
        const char* name;
        bool gray;    // the settings ask for gray rows (24-bit source)
        bool indexed; // an 8-bit source with a palette from the translation
    };
    const Case cases[] = {{"indexed source", false, true}, {"colour source as LZW grays", true, false}};
    ULONG table[256];
    for (ULONG i = 0; i < 256; ++i) table[i] = (255 - i) * 0x010101 + (i & 3);
    XLATEOBJ xlate{0, XO_TABLE, PAL_INDEXED, PAL_BGR, 256, table};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap source(24, 8, c.indexed ? BMF_8BPP : BMF_24BPP);
        const LONG rowBytes = c.indexed ? 24 : 72;
        for (LONG y = 0; y < 8; ++y)
            for (LONG x = 0; x < rowBytes; ++x)  // runs, so that the gray rows compress
                source.row(y)[x] = static_cast<uint8_t>(c.indexed ? x * 5 + y * 11 : (x / 12) * 40 + (y / 4) * 8);
        auto prepare = [&](BlitBench& d) {
            if (!c.gray) return;
            GAttributeComposite* settings = d.b.device.currentSettings();
            if (GValueAttribute* v = framework::findValueAttribute(settings, driver::kAttrBooklet)) v->setValue(1);
            else settings->insert(new GValueAttribute(1, driver::kAttrBooklet));
        };
        auto blit = [&](BlitBench& d) {
            RECTL target{100, 100, 124, 108};
            POINTL from{0, 0};
            return d.b.device.bitBlt(source.so, nullptr, nullptr, c.indexed ? &xlate : nullptr, &target, &from,
                                     nullptr, nullptr, nullptr, 0xCCCC);
        };
        std::vector<uint8_t> rows;
        std::vector<uint32_t> colours;
        uint64_t count = 0;
        {
            BlitBench d;
            prepare(d);
            const uint64_t before = QVEng_AllocationCalls();
            ASSERT_TRUE(blit(d));
            count = QVEng_AllocationCalls() - before;
            auto* raster = dynamic_cast<GRasterGraphic*>(d.last());
            ASSERT_NE(raster, nullptr);
            rows = rowsOf(raster->bitmap());
            colours = coloursOf(raster->bitmap());
            ASSERT_FALSE(rows.empty());
            ASSERT_EQ(colours.size(), 256u);
            if (c.gray) {
                ASSERT_EQ(raster->bitmap().compression(), graphics::kCompressionLzw);
            }
        }
        int failed = 0;
        for (uint64_t n = 1; n <= count; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count));
            BlitBench d;
            prepare(d);
            const std::size_t drawn = d.count();
            QVEng_FailAllocationAfter(static_cast<uint32_t>(n), 0);
            const BOOL done = blit(d);
            QVEng_FailAllocationAfter(0, 0);
            if (!done) {
                ++failed;
                EXPECT_EQ(d.count(), drawn) << "a failed transfer draws nothing";
                continue;
            }
            ASSERT_EQ(d.count(), drawn + 1) << "a transfer that succeeded drew the image";
            auto* raster = dynamic_cast<GRasterGraphic*>(d.last());
            ASSERT_NE(raster, nullptr);
            EXPECT_EQ(rowsOf(raster->bitmap()), rows);
            EXPECT_EQ(coloursOf(raster->bitmap()), colours);
        }
        EXPECT_GT(failed, 0);
    }
}

}  // namespace
