// Bitmaps: layout (row bytes, stride, bits per pixel), spans of every depth
// in every mode with bottom-up rows, colour orders and mirroring, the run-
// length expansion at build (with hostile runs, moves and literals),
// palette reduction, sharing and private bits, and the stored forms of
// every depth, shared implementations and damaged records.
#include <cstring>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/lzw_codec.h"
#include "graphics/raster_graphic.h"
#include "graphics_test_support.h"
#include "runtime/heap.h"

#include <gtest/gtest.h>

namespace {

using namespace graphicstest;
using namespace graphics;

// Builds bitmaps from a Format through make, reads rows back through span and compares the packed
// bytes with values worked out by hand. make puts the pixels on the driver heap and hands them to
// the bitmap, so the fixture's heap balance shows whether built and refused bitmaps alike gave
// their blocks back. Copies of a GBitmap are handles on one counted implementation, and a change
// made through one handle shows in the others. bitmapsOfEveryDepth supplies the samples for the
// storing tests, some of which pick a sample by its index.
class BitmapTest : public HeapBalanceTest {};

// An owned copy of the bytes on the driver heap.
uint8_t* heapCopy(const Bytes& bytes) {
    // An empty image passes a null pointer with size 0, so no zero-sized block is requested from
    // the heap.
    if (bytes.empty()) return nullptr;
    auto* p = static_cast<uint8_t*>(runtime::malloc(bytes.size()));
    std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

// The defaults describe a plain image of 8 bits and one plane, stored top-down with unpadded rows;
// a test sets only what it is about. The palette pointer passes to the bitmap that make builds, so
// a Format holding one must not be used for a second bitmap without a new table.
struct Format {
    uint8_t bits = 8;
    uint8_t planes = 1;
    int16_t width = 0;
    int16_t height = 0;
    uint8_t align = 1;
    int32_t order = kColorOrderBGR;
    int32_t bottomUp = 0;
    int32_t mirror = 0;
    int32_t compression = kCompressionNone;
    int32_t masksGiven = 0;
    uint32_t masks[3] = {};
    GPaletteTable* palette = nullptr;
};

// The leading 1 makes the bitmap the owner of the heap copy. Each call copies the data afresh, so
// the same bytes can serve several bitmaps. The rectangle goes in as left, top, right, bottom,
// with right and bottom exclusive: 0, 0, width, height.
GBitmap make(const Format& f, const Bytes& data) {
    return GBitmap(1, heapCopy(data), static_cast<uint32_t>(data.size()), f.align, 0, 0, f.width, f.height, f.bits,
                   f.planes, f.order, f.compression, f.palette, f.bottomUp, f.mirror, f.masksGiven, f.masks[0],
                   f.masks[1], f.masks[2]);
}

// Reads pixels x0 up to but not including x1. The result is cut to the count readSpan answers, so
// a wrong count fails the comparison just as wrong pixels do, and a refused read gives an empty
// result. The 8 spare bytes and the 0xEE filling keep unwritten bytes from passing as zeros.
Bytes span(const GBitmap& b, uint32_t x0, uint32_t x1, uint32_t row, int mode) {
    Bytes out(b.bytesForSpan(x0, x1) + 8, 0xEE);
    const uint32_t n = b.readSpan(out.data(), x0, x1, row, mode);
    out.resize(n);
    return out;
}

// A plain average, which lets the tests tell an installed gray conversion from the default one.
uint8_t grayOfSum(uint8_t r, uint8_t g, uint8_t b) { return static_cast<uint8_t>((r + g + b) / 3); }

// --- Layout ----------------------------------------------------------------------------------------

TEST_F(BitmapTest, RowBytesStrideAndBitsPerPixel) {
    // A 1-bit row of 33 pixels needs 5 bytes and is padded to 8 with alignment 4. Three 1-bit
    // planes are read as 4 bits per pixel, and 16- and 32-bit pixels as 24, since they come out as
    // three components. Alignment 0 acts like 1.
    struct Case {
        uint8_t bits, planes;
        int16_t width;
        uint8_t align;
        uint32_t rowBytes, stride, bitsPerPixel;
    } cases[] = {
        {1, 1, 33, 4, 5, 8, 1},   {1, 1, 33, 1, 5, 5, 1},  {1, 3, 10, 2, 2, 2, 4},  {4, 1, 5, 4, 3, 4, 4},
        {8, 1, 5, 4, 5, 8, 8},    {8, 3, 5, 1, 5, 5, 24},  {16, 1, 3, 4, 6, 8, 24}, {24, 1, 3, 4, 9, 12, 24},
        {32, 1, 3, 4, 12, 12, 24}, {8, 1, 5, 0, 5, 5, 8},
    };
    for (const Case& c : cases) {
        Format f;
        f.bits = c.bits;
        f.planes = c.planes;
        f.width = c.width;
        f.height = 2;
        f.align = c.align;
        // Supplies stride x planes x 2 rows, exactly the amount the layout needs, so a larger
        // computed stride would make the build fail.
        GBitmap b = make(f, Bytes(static_cast<std::size_t>(c.stride) * c.planes * 2));
        ASSERT_FALSE(b.isNull()) << int(c.bits) << "x" << int(c.planes);
        EXPECT_EQ(b.rowBytes(), c.rowBytes) << int(c.bits);
        EXPECT_EQ(b.stride(), c.stride) << int(c.bits);
        EXPECT_EQ(b.bitsPerPixel(), c.bitsPerPixel) << int(c.bits);
        // Three pixels rounded up to whole bytes: 3 bits give 1 byte, 12 bits give 2, 72 bits give
        // 9.
        EXPECT_EQ(b.bytesForSpan(1, 4), (c.bitsPerPixel * 3 + 7) / 8);
        EXPECT_EQ(b.referenceCount(), 1);
    }
}

TEST_F(BitmapTest, FormatsThatCannotBeReadSafelyAreNeverBuilt) {
    struct Case {
        const char* name;
        Format f;
        std::size_t size;
    };
    auto fmt = [](uint8_t bits, uint8_t planes, int16_t w, int16_t h) {
        Format f;
        f.bits = bits;
        f.planes = planes;
        f.width = w;
        f.height = h;
        return f;
    };
    Format inverted = fmt(8, 1, 4, 4);
    // The first case is one byte short of the 48 needed. The cases of unknown depth, plane count
    // and compression have ample data, so it is the format that refuses them and not the size.
    const std::vector<Case> cases = {
        {"data shorter than stride x planes x height", fmt(8, 3, 4, 4), 4 * 3 * 4 - 1},
        {"unknown depth", fmt(5, 1, 4, 4), 64},
        {"two planes", fmt(8, 2, 4, 4), 64},
        {"24-bit planes", fmt(24, 3, 4, 4), 1024},
        {"run-length data of the wrong depth", [] {
             Format f;
             f.bits = 8;
             f.width = 4;
             f.height = 4;
             f.compression = kCompressionRle4;
             return f;
         }(), 8},
        {"unknown compression", [] {
             Format f;
             f.width = 4;
             f.height = 4;
             f.compression = 7;
             return f;
         }(), 64},
    };
    for (const Case& c : cases) {
        // The refused bitmap was already given its heap copy, so it must free that block although
        // it is null.
        EXPECT_TRUE(make(c.f, Bytes(c.size)).isNull()) << c.name;
    }
    // Built without make because the rectangle is the point: top is 4 and bottom is 0, which gives
    // a negative height.
    GBitmap upsideDown(1, heapCopy(Bytes(64)), 64, 1, 0, 4, 4, 0, 8, 1, 0, 0, nullptr, 0);
    EXPECT_TRUE(upsideDown.isNull());
    // The palette given to a bitmap that cannot be built is not leaked
    // (the heap balance checks it).
    inverted.palette = new GPaletteTable;
    // The rectangle is a valid 4 x 4; the depth of 3 is what stops this build, after the palette
    // has been handed over.
    inverted.bits = 3;
    EXPECT_TRUE(make(inverted, Bytes(64)).isNull());
    // An empty rectangle needs no data.
    EXPECT_FALSE(make(fmt(8, 1, 0, 0), Bytes()).isNull());
    // LZW data are not checked against the expanded layout, and not read.
    Format lzw = fmt(8, 1, 4, 4);
    // Seven bytes would be too few for an uncompressed 4 x 4 image of 8 bits, which needs 16, yet
    // the build succeeds because packed data cannot be measured against the layout.
    lzw.compression = kCompressionLzw;
    GBitmap packed = make(lzw, Bytes{0x10, 0, 0, 0, 0x80, 0x40, 0x00});
    ASSERT_FALSE(packed.isNull());
    EXPECT_EQ(packed.isCompressed(), 1);
    EXPECT_EQ(packed.expandedSizeEstimate(), 14u);
    uint8_t out[8];
    // A read from packed data answers 0 bytes; treating the codes as pixels would give nonsense.
    EXPECT_EQ(packed.readSpan(out, 0, 4, 0, kSpanRGB), 0u);
}

// --- Spans -----------------------------------------------------------------------------------------

TEST_F(BitmapTest, SpansOfOneAndFourBitRows) {
    Format f;
    f.bits = 1;
    f.width = 16;
    f.height = 2;
    // Sixteen 1-bit pixels fill 2 bytes, so with alignment 2 the rows follow each other without
    // padding.
    f.align = 2;
    // Row 0: 1011 0011 0101 1100; row 1 all ones.
    GBitmap b = make(f, Bytes{0xB3, 0x5C, 0xFF, 0xFF});
    // Pixels 3..12: 1 0011 0101 1 -> 1001 1010 11(00 0000)
    EXPECT_EQ(span(b, 3, 13, 0, kSpanRGB), (Bytes{0x9A, 0xC0}));
    EXPECT_EQ(span(b, 0, 16, 1, kSpanGray), (Bytes{0xFF, 0xFF})) << "1-bit pixels are never gray";
    EXPECT_EQ(span(b, 0, 20, 0, kSpanRGB), (Bytes{0xB3, 0x5C})) << "clamped to the width";
    // Valid rows are 0 and 1; a row past the end gives an empty span, as does the empty range
    // below.
    EXPECT_EQ(span(b, 0, 4, 2, kSpanRGB), Bytes()) << "no row 2";
    EXPECT_EQ(span(b, 5, 5, 0, kSpanRGB), Bytes());
    // Mirroring turns the whole row first and the span is cut from the result, so a partial span
    // comes from the opposite end of the stored row.
    f.mirror = 1;
    GBitmap m = make(f, Bytes{0xB3, 0x5C, 0xFF, 0xFF});
    // The ten pixels 1001101011 reversed: 1101011001.
    EXPECT_EQ(span(m, 3, 13, 0, kSpanRGB), (Bytes{0xD6, 0x40}));
    // The first four pixels shown are the last four stored (1100), turned.
    EXPECT_EQ(span(m, 0, 4, 0, kSpanRGB), (Bytes{0x30}));

    Format n;
    n.bits = 4;
    n.width = 5;
    n.height = 1;
    // The five pixels are the nibbles 1 to 5; the last low nibble is only padding.
    GBitmap nib = make(n, Bytes{0x12, 0x34, 0x50});
    EXPECT_EQ(span(nib, 1, 4, 0, kSpanRGB), (Bytes{0x23, 0x40})) << "shifted by one nibble";
    // Single-plane 4-bit pixels are one value each, so there are no components for the BGR mode to
    // exchange.
    EXPECT_EQ(span(nib, 0, 5, 0, kSpanBGR), (Bytes{0x12, 0x34, 0x50}));
    n.mirror = 1;
    GBitmap nm = make(n, Bytes{0x12, 0x34, 0x50});
    // Pixels turn by nibble, not by byte, and the padding nibble stays at the end: 5, 4, 3, 2, 1,
    // then 0.
    EXPECT_EQ(span(nm, 0, 5, 0, kSpanRGB), (Bytes{0x54, 0x32, 0x10}));
    EXPECT_EQ(span(nm, 1, 3, 0, kSpanRGB), (Bytes{0x43})) << "shown pixels 1 and 2 are stored 3 and 2";
}

TEST_F(BitmapTest, SpansOfPlanarOneBitPixels) {
    // Each plane has one byte for the row of three pixels. A pixel comes out as a nibble with its
    // top bit 0 and one bit from each plane below it, so three pixels give 12 bits in 2 bytes.
    Format f;
    f.bits = 1;
    f.planes = 3;
    f.width = 3;
    f.height = 1;
    // Pixel bits per plane (pixels 0, 1, 2): plane 0 100, plane 1 010,
    // plane 2 111.
    const Bytes data{0x80, 0x40, 0xE0};
    GBitmap b = make(f, data);
    // Without exchange plane 0 gives the high bit: pixel 0 = 101, 1 = 011,
    // 2 = 001.
    EXPECT_EQ(span(b, 0, 3, 0, kSpanBGR), (Bytes{0x53, 0x10}));
    // With exchange planes 0 and 2 trade places: 101, 110, 100.
    EXPECT_EQ(span(b, 0, 3, 0, kSpanRGB), (Bytes{0x56, 0x40}));
}

TEST_F(BitmapTest, SpansOfColourPixels) {
    // 24-bit, two rows of two pixels, stored blue, green, red.
    Format f;
    f.bits = 24;
    f.width = 2;
    f.height = 2;
    f.align = 4;
    f.bottomUp = 1;
    // Each row has 6 bytes of pixels and 2 of padding. The image is bottom-up, so row 0 is the
    // second stored row, beginning 11, 12, 13.
    const Bytes rows{1, 2, 3, 4, 5, 6, 0, 0, 11, 12, 13, 14, 15, 16, 0, 0};
    GBitmap b = make(f, rows);
    // Replaces the gray conversion for this bitmap alone; the one built next still uses
    // defaultGray.
    b.setGrayConversion(&grayOfSum);
    EXPECT_EQ(span(b, 0, 2, 0, kSpanRGB), (Bytes{13, 12, 11, 16, 15, 14})) << "row 1 first, red first";
    EXPECT_EQ(span(b, 0, 2, 0, kSpanBGR), (Bytes{11, 12, 13, 14, 15, 16})) << "stored order";
    // Row 1 is the first stored row, whose pixels average (3 + 2 + 1) / 3 = 2 and (6 + 5 + 4) / 3
    // = 5.
    EXPECT_EQ(span(b, 0, 2, 1, kSpanGray), (Bytes{2, 5}));
    EXPECT_EQ(span(b, 1, 2, 1, kSpanGrayThird), (Bytes{5}));
    // The same bytes are now read red first, top-down and mirrored. The pixels change places but
    // the components inside a pixel keep their order, so 1, 2, 3, 4, 5, 6 comes out as 4, 5, 6, 1,
    // 2, 3.
    f.order = kColorOrderRGB;
    f.bottomUp = 0;
    f.mirror = 1;
    GBitmap rgb = make(f, rows);
    EXPECT_EQ(span(rgb, 0, 2, 0, kSpanRGB), (Bytes{4, 5, 6, 1, 2, 3})) << "stored order, mirrored by pixel";
    EXPECT_EQ(span(rgb, 0, 2, 0, kSpanBGR), (Bytes{6, 5, 4, 3, 2, 1}));
    // A part of a mirrored row is the part shown there, also in gray.
    EXPECT_EQ(span(rgb, 0, 1, 0, kSpanRGB), (Bytes{4, 5, 6})) << "the first pixel shown is the last stored";
    EXPECT_EQ(span(rgb, 1, 2, 0, kSpanBGR), (Bytes{3, 2, 1}));
    // The conversion receives red, green and blue in that order, whatever the stored order or the
    // mirroring.
    EXPECT_EQ(span(rgb, 0, 2, 0, kSpanGray), (Bytes{defaultGray(4, 5, 6), defaultGray(1, 2, 3)}));
    EXPECT_EQ(span(rgb, 0, 1, 0, kSpanGrayThird), (Bytes{defaultGray(4, 5, 6)}));

    // 8-bit planes: red, green, blue planes with colour order 1.
    Format p;
    p.bits = 8;
    p.planes = 3;
    p.width = 2;
    p.height = 1;
    p.order = kColorOrderRGB;
    // The planes of a row are stored one after another: 10, 11 is red, 20, 21 green and 30, 31
    // blue. Reading gathers one byte from each, so pixel 0 is 10, 20, 30.
    GBitmap planar = make(p, Bytes{10, 11, 20, 21, 30, 31});
    EXPECT_EQ(span(planar, 0, 2, 0, kSpanRGB), (Bytes{10, 20, 30, 11, 21, 31}));
    EXPECT_EQ(span(planar, 0, 2, 0, kSpanBGR), (Bytes{30, 20, 10, 31, 21, 11}));

    // 8-bit indices come back as stored in every mode.
    Format idx;
    idx.width = 3;
    idx.height = 1;
    GBitmap indices = make(idx, Bytes{7, 8, 9});
    for (int mode = 0; mode <= 4; ++mode) EXPECT_EQ(span(indices, 1, 3, 0, mode), (Bytes{8, 9})) << mode;
}

TEST_F(BitmapTest, SpansOfMaskedPixels) {
    // The pixel bytes are little-endian, so 0x1F, 0xF8 is 0xF81F: red 31, green 0, blue 31. Five
    // bits are widened by shifting, 31 << 3 = 248, without filling the low bits. Components wider
    // than 8 bits are shifted down: 0x3F000000 under the mask 0x3FF00000 is 1008, and 1008 / 4 =
    // 252. A mask of 0 gives a component of 0.
    struct Case {
        const char* name;
        uint8_t bits;
        int32_t masksGiven;
        uint32_t masks[3];
        Bytes pixel;
        Bytes rgb;
    } cases[] = {
        {"16-bit 0x7fff, default masks", 16, 0, {}, {0xFF, 0x7F}, {248, 248, 248}},
        {"16-bit 5-6-5", 16, 1, {0xF800, 0x07E0, 0x001F}, {0x1F, 0xF8}, {248, 0, 248}},
        {"32-bit default", 32, 0, {}, {0x30, 0x20, 0x10, 0xFF}, {0x10, 0x20, 0x30}},
        {"32-bit, a mask of 0", 32, 1, {0, 0xFF00, 0xFF}, {0x30, 0x20, 0x10, 0}, {0, 0x20, 0x30}},
        {"32-bit, a full mask", 32, 1, {0xFFFFFFFF, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, {255, 0, 0}},
        {"32-bit, ten-bit components", 32, 1, {0x3FF00000, 0xFFC00, 0x3FF}, {0xFF, 0x03, 0xF0, 0x3F},
         {255, 0, 255}},
        {"32-bit, ten-bit components scaled down", 32, 1, {0x3FF00000, 0xFFC00, 0x3FF}, {0x00, 0x00, 0, 0x3F},
         {252, 0, 0}},
    };
    for (const Case& c : cases) {
        Format f;
        f.bits = c.bits;
        f.width = 1;
        f.height = 1;
        f.masksGiven = c.masksGiven;
        for (int i = 0; i < 3; ++i) f.masks[i] = c.masks[i];
        GBitmap b = make(f, c.pixel);
        ASSERT_FALSE(b.isNull()) << c.name;
        EXPECT_EQ(span(b, 0, 1, 0, kSpanRGB), c.rgb) << c.name;
        // The masks fix which component is which; the span mode only decides the order in which
        // they are written.
        EXPECT_EQ(span(b, 0, 1, 0, kSpanBGR), (Bytes{c.rgb[2], c.rgb[1], c.rgb[0]})) << c.name;
        EXPECT_EQ(span(b, 0, 1, 0, kSpanGray), (Bytes{defaultGray(c.rgb[0], c.rgb[1], c.rgb[2])})) << c.name;
    }
    {
        // Mirrored masked pixels turn as the three components they are read as.
        Format m;
        m.bits = 16;
        m.width = 2;
        m.height = 1;
        m.mirror = 1;
        // The first stored pixel is 0x7FFF and the second 0. Turned by pixel, the black one comes
        // first and the components stay together.
        GBitmap two = make(m, Bytes{0xFF, 0x7F, 0x00, 0x00});
        EXPECT_EQ(span(two, 0, 2, 0, kSpanRGB), (Bytes{0, 0, 0, 248, 248, 248}));
        EXPECT_EQ(span(two, 0, 2, 0, kSpanGray), (Bytes{defaultGray(0, 0, 0), defaultGray(248, 248, 248)}));
    }
    Format f;
    f.bits = 16;
    f.width = 1;
    f.height = 1;
    GBitmap b = make(f, Bytes{0, 0});
    // No masks were given, so the bitmap reports the 5-5-5 defaults instead of the zeros in the
    // Format.
    EXPECT_EQ(b.redMask(), 0x7c00u);
    EXPECT_EQ(b.greenMask(), 0x3e0u);
    EXPECT_EQ(b.blueMask(), 0x1fu);
}

// --- Run-length expansion --------------------------------------------------------------------------

TEST_F(BitmapTest, RunLengthDataAreExpandedWhenBuilt) {
    // In the hostile cases the pixels decoded before the bad code are kept and the rest stays 0.
    // For the move that leaves the image, 1, 3 writes one 3; then 0, 2, 5, 0 moves five columns
    // right in an image two wide, decoding ends, and the 6 after it is not written.
    struct Case {
        const char* name;
        int32_t compression;
        int16_t width, height;
        // Pairs of count and value; a count of 0 starts a code: 0 ends the line, 1 the image, 2
        // moves by the next two bytes, and a larger number is a literal padded to even length. In
        // the first case 3, 5 writes three 5s; 0, 0 starts row 1; 0, 3 copies 1, 2, 3 and skips a
        // pad byte; 0, 2, 0, 1 goes down one row at column 3; 1, 9 writes the 9 there.
        Bytes encoded;
        std::vector<Bytes> rows;  // expected row bytes (row bytes wide)
    } cases[] = {
        {"8-bit runs, end of line, literal, move", kCompressionRle8, 4, 3,
         {3, 5, 0, 0, 0, 3, 1, 2, 3, 0, 0, 2, 0, 1, 1, 9, 0, 1},
         {{5, 5, 5, 0}, {1, 2, 3, 0}, {0, 0, 0, 9}}},
        {"a full row continues on the next; end of line at a row start does nothing", kCompressionRle8, 4, 3,
         {0, 0, 6, 7, 0, 0, 1, 8, 0, 1}, {{7, 7, 7, 7}, {7, 7, 0, 0}, {8, 0, 0, 0}}},
        {"decoding stops at the end-of-image code", kCompressionRle8, 2, 2, {2, 1, 0, 1, 2, 2}, {{1, 1}, {0, 0}}},
        {"data ending without an end code", kCompressionRle8, 2, 2, {2, 1, 1}, {{1, 1}, {0, 0}}},
        {"4-bit runs alternate the nibbles", kCompressionRle4, 5, 1, {5, 0x12, 0, 1}, {{0x12, 0x12, 0x10}}},
        {"4-bit literal padded to even bytes", kCompressionRle4, 5, 2, {0, 3, 0x34, 0x50, 0, 0, 0, 5, 0xAB, 0xCD, 0xE0, 0, 0, 1, 1, 0xF0},
         {{0x34, 0x50, 0x00}, {0xAB, 0xCD, 0xE0}}},
        {"a run past the last row", kCompressionRle8, 2, 2, {255, 4}, {{4, 4}, {4, 4}}},
        {"a move that leaves the image ends decoding", kCompressionRle8, 2, 2, {1, 3, 0, 2, 5, 0, 1, 6},
         {{3, 0}, {0, 0}}},
        {"a move below the last row ends decoding", kCompressionRle8, 2, 2, {1, 3, 0, 2, 0, 9, 1, 6},
         {{3, 0}, {0, 0}}},
        {"a literal longer than the data", kCompressionRle8, 4, 1, {1, 3, 0, 200, 1, 2}, {{3, 0, 0, 0}}},
        {"a cut move", kCompressionRle8, 4, 1, {1, 3, 0, 2, 1}, {{3, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        Format f;
        // The depth has to fit the compression, since run-length data of another depth are refused
        // at build.
        f.bits = c.compression == kCompressionRle4 ? 4 : 8;
        f.width = c.width;
        f.height = c.height;
        f.align = 4;
        f.compression = c.compression;
        GBitmap b = make(f, c.encoded);
        ASSERT_FALSE(b.isNull()) << c.name;
        // The codes are gone after the build: the bitmap holds plain rows in a block of its own,
        // so spans need no decoder.
        EXPECT_EQ(b.compression(), kCompressionNone) << c.name;
        EXPECT_EQ(b.ownsBits(), 1);
        // The block has one row more than the image, so a 4 x 3 image with stride 4 takes 16
        // bytes. That last row must stay zero, which is checked below.
        EXPECT_EQ(b.dataSize(), b.stride() * (b.height() + 1)) << c.name;
        for (uint32_t y = 0; y < c.rows.size(); ++y) {
            const uint8_t* row = b.data() + y * b.stride();
            // Compares only the pixel bytes of a row; the padding up to the stride is not part of
            // the expected rows.
            EXPECT_EQ(Bytes(row, row + b.rowBytes()), c.rows[y]) << c.name << " row " << y;
        }
        // Nothing beyond the image was written.
        const uint8_t* slack = b.data() + b.stride() * b.height();
        EXPECT_EQ(Bytes(slack, slack + b.stride()), Bytes(b.stride(), 0)) << c.name;
    }
    // The expander bounds itself too.
    uint8_t out[4] = {};
    // A run of 255 into a buffer of 4 bytes: the expander has to stop at 2 rows of 2, whatever the
    // count asks for.
    const uint8_t run[] = {255, 7};
    EXPECT_EQ(expandRunLength(kCompressionRle8, run, sizeof run, out, 2, 2, 2), 4u);
    EXPECT_EQ(expandRunLength(kCompressionRle8, run, sizeof run, out, 1, 2, 2), 0u) << "stride below a row";
    // Data that are not run-length coded are not copied through; the answer is 0.
    EXPECT_EQ(expandRunLength(kCompressionNone, run, sizeof run, out, 2, 2, 2), 0u);
}

// --- Palette reduction -----------------------------------------------------------------------------

// A 24-bit image whose pixel i has colour colourOf(i).
GBitmap colourImage(int16_t w, int16_t h, uint32_t (*colourOf)(uint32_t)) {
    Format f;
    f.bits = 24;
    f.width = w;
    f.height = h;
    f.align = 4;
    // Must agree with alignment 4 in the Format, or rows would be read from the wrong place: 181
    // pixels take 543 bytes, padded to 544.
    const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) / 4 * 4;
    Bytes data(static_cast<std::size_t>(stride) * static_cast<uint32_t>(h));
    for (uint32_t y = 0; y < static_cast<uint32_t>(h); ++y) {
        for (uint32_t x = 0; x < static_cast<uint32_t>(w); ++x) {
            // Pixels are numbered row by row from the top left, and the colour is 0xRRGGBB, stored
            // below with blue first.
            const uint32_t c = colourOf(y * static_cast<uint32_t>(w) + x);
            uint8_t* px = &data[y * stride + x * 3];
            px[0] = static_cast<uint8_t>(c);        // blue
            px[1] = static_cast<uint8_t>(c >> 8);   // green
            px[2] = static_cast<uint8_t>(c >> 16);  // red
        }
    }
    return make(f, data);
}

TEST_F(BitmapTest, PaletteReduction) {
    // Pixels 0, 3, 6 and so on are 0x102030 and the others pure green, so 0x102030 is met first
    // and becomes entry 0.
    auto twoColours = [](uint32_t i) -> uint32_t { return (i % 3) ? 0x00FF00 : 0x102030; };
    // 181 x 181 = 32761 pixels: reduced; two colours give a 1-bit image.
    GBitmap small = colourImage(181, 181, twoColours);
    // One result serves all the steps; each call replaces what it held, letting go of the earlier
    // bitmap.
    GBitmap reduced;
    small.reduceToPalette(reduced);
    ASSERT_FALSE(reduced.isNull());
    EXPECT_EQ(reduced.bitsPerSample(), 1);
    EXPECT_EQ(reduced.rowAlignment(), 1);
    // The reduced image has its own layout with unpadded rows: 181 bits round up to 23 bytes,
    // whatever the alignment of the source.
    EXPECT_EQ(reduced.stride(), 23u);
    ASSERT_EQ(reduced.palette()->entries(), 2u);
    EXPECT_TRUE(reduced.palette()->entry(0)->equals(GRGBColor(0x10, 0x20, 0x30, 255))) << "first seen first";
    EXPECT_TRUE(reduced.palette()->entry(1)->equals(GRGBColor(0, 0xFF, 0, 255)));
    // Pixels 0..7 of row 0: colours 0,1,1,0,1,1,0,1 -> 0110 1101.
    EXPECT_EQ(reduced.data()[0], 0x6D);
    // 182 x 181 pixels: returned unchanged.
    GBitmap large = colourImage(182, 181, twoColours);
    // This image has 32942 pixels against the 32761 reduced above, so the limit lies between the
    // two.
    large.reduceToPalette(reduced);
    EXPECT_EQ(reduced.data(), large.data());
    // Unchanged means shared: the result is a second handle on the same implementation, not a copy
    // of the pixels.
    EXPECT_EQ(large.referenceCount(), 2);

    // 256 colours: an 8-bit image; 257: unchanged.
    GBitmap many = colourImage(16, 16, [](uint32_t i) { return i * 0x010203u; });
    many.reduceToPalette(reduced);
    // Checked with ASSERT because the entries read below exist only if the reduction took place.
    ASSERT_EQ(reduced.bitsPerSample(), 8);
    ASSERT_EQ(reduced.palette()->entries(), 256u);
    EXPECT_TRUE(reduced.palette()->entry(5)->equals(GRGBColor(5, 10, 15, 255)));
    // Each pixel has a new colour, so its index equals its number, and row 1 of an image 16 wide
    // starts with 16.
    EXPECT_EQ(span(reduced, 0, 4, 1, kSpanRGB), (Bytes{16, 17, 18, 19}));
    EXPECT_EQ(reduced.bounds(), (GRect16{0, 0, 16, 16}));
    // The first 256 pixels are grays; the last, 0x000001, is not one of them and is colour 257,
    // one more than an 8-bit index can name.
    GBitmap tooMany = colourImage(257, 1, [](uint32_t i) { return i < 256 ? i * 0x010101u : 0x000001u; });
    tooMany.reduceToPalette(reduced);
    EXPECT_EQ(reduced.data(), tooMany.data());

    // A 16-bit source with three colours becomes 8-bit.
    Format f16;
    f16.bits = 16;
    f16.width = 3;
    f16.height = 1;
    // The pixels are 0x7C00, 0x03E0 and 0x001F, that is red, green and blue under the default
    // masks. Three colours are too many for 1 bit, so the result has 8.
    GBitmap sixteen = make(f16, Bytes{0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00});
    sixteen.reduceToPalette(reduced);
    ASSERT_EQ(reduced.bitsPerSample(), 8);
    EXPECT_TRUE(reduced.palette()->entry(0)->equals(GRGBColor(248, 0, 0, 255)));

    // An 8-bit image of a two-entry palette becomes 1-bit; without a
    // palette it is left alone; 1-bit images are left alone.
    Format idx;
    idx.width = 3;
    idx.height = 1;
    idx.palette = new GPaletteTable;
    GBitmap indexed = make(idx, Bytes{0, 1, 1});
    indexed.reduceToPalette(reduced);
    ASSERT_EQ(reduced.bitsPerSample(), 1);
    // The indices 0, 1, 1 become the bits 011 from the top down, which is 0x60.
    EXPECT_EQ(reduced.data()[0], 0x60);
    EXPECT_NE(reduced.palette(), indexed.palette()) << "a copy of the palette";
    // The table now belongs to indexed; leaving the pointer in place would give it a second owner.
    idx.palette = nullptr;
    GBitmap bare = make(idx, Bytes{0, 1, 1});
    bare.reduceToPalette(reduced);
    EXPECT_EQ(reduced.data(), bare.data());
    GBitmap empty;
    // The result still held the bare bitmap; reducing an empty one must replace that with null and
    // not leave the old image.
    empty.reduceToPalette(reduced);
    EXPECT_TRUE(reduced.isNull());
}

// --- Sharing and private bits ----------------------------------------------------------------------

TEST_F(BitmapTest, HandlesShareAndPrivateBitsCopy) {
    uint8_t borrowed[4] = {1, 2, 3, 4};
    // The leading 0 means the bitmap only points at the array, which must therefore outlive it or
    // be replaced by private bits.
    GBitmap b(0, borrowed, 4, 1, 0, 0, 4, 1, 8, 1, 0, 0, nullptr, 0);
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(b.data(), borrowed);
    EXPECT_EQ(b.ownsBits(), 0);
    // This call also fills the expanded-size cache, which matters to the comparison further down.
    EXPECT_EQ(b.expandedSizeEstimate(), 4u);
    {
        GBitmap c(b);
        GBitmap d;
        d = c;
        EXPECT_EQ(b.referenceCount(), 3);
        EXPECT_TRUE(d.equals(b));
        // Acts on the shared implementation and does not split d off: after c and d are gone, b
        // has the private bits too.
        d.makeBitsPrivate();
    }
    EXPECT_EQ(b.referenceCount(), 1);
    EXPECT_NE(b.data(), borrowed);
    EXPECT_EQ(b.ownsBits(), 1);
    // A change to the array no longer reaches the bitmap, which proves that the bytes were copied.
    borrowed[0] = 99;
    EXPECT_EQ(b.data()[0], 1);
    b.makeBitsPrivate();  // already owned: nothing happens
    // Nothing in the test deletes this table, so the bitmap has to own it and free it when the
    // palette is set to null.
    b.setPalette(new GPaletteTable);
    EXPECT_EQ(b.palette()->entries(), 2u);
    b.setPalette(nullptr);
    EXPECT_EQ(b.palette(), nullptr);
    // Equal bitmaps of their own.
    Format f;
    f.width = 4;
    f.height = 1;
    GBitmap same = make(f, Bytes{1, 2, 3, 4});
    EXPECT_FALSE(same.equals(b)) << "the expanded-size cache is compared";
    // Called for its effect: it fills the cache in same as well, after which the two compare
    // equal.
    same.expandedSizeEstimate();
    EXPECT_TRUE(same.equals(b));
    EXPECT_FALSE(make(f, Bytes{1, 2, 3, 5}).equals(b));
    EXPECT_FALSE(GBitmap().equals(b));
    EXPECT_TRUE(GBitmap().equals(GBitmap()));
}

// --- Stored forms ----------------------------------------------------------------------------------

std::vector<GBitmap> bitmapsOfEveryDepth() {
    std::vector<GBitmap> all;
    // Pairs of bits and planes. The order matters: other tests take entry 3 as the 8-bit image
    // with a palette and entry 6 as the 24-bit one.
    const uint8_t depths[][2] = {{1, 1}, {1, 3}, {4, 1}, {8, 1}, {8, 3}, {16, 1}, {24, 1}, {32, 1}};
    uint8_t seed = 1;
    for (const auto& d : depths) {
        Format f;
        f.bits = d[0];
        f.planes = d[1];
        f.width = 7;
        f.height = 3;
        f.align = 4;
        // Spreads the remaining options over the depths: bottom-up at 24 bits, red first at 8,
        // mirrored at 4, and 5-6-5 masks at 16.
        f.bottomUp = d[0] == 24;
        f.order = d[0] == 8 ? kColorOrderRGB : kColorOrderBGR;
        f.mirror = d[0] == 4;
        // Made inside the loop so that each bitmap receives a table of its own.
        if (d[0] == 8 && d[1] == 1) f.palette = new GPaletteTable;
        if (d[0] == 16) {
            f.masksGiven = 1;
            f.masks[0] = 0xF800, f.masks[1] = 0x07E0, f.masks[2] = 0x1F;
        }
        // Has to match alignment 4, because the data get exactly three rows per plane: at 24 bits,
        // 21 bytes are padded to 24.
        const uint32_t stride = ((d[0] * 7u + 7) / 8 + 3) / 4 * 4;
        Bytes data(stride * d[1] * 3u);
        // The seed wraps at 256, and since 37 is odd no value repeats within 256 bytes, so shifted
        // or swapped bytes show up.
        for (auto& x : data) x = seed += 37;
        all.push_back(make(f, data));
    }
    return all;
}

TEST_F(BitmapTest, BitmapsOfEveryDepthRoundTrip) {
    for (const GBitmap& b : bitmapsOfEveryDepth()) {
        ASSERT_FALSE(b.isNull());
        for (Carrier carrier : kCarriers) {
            GObjectPtr back = roundTrip(carrier, b);
            ASSERT_TRUE(back.get()) << int(b.bitsPerSample()) << " " << carrierName(carrier);
            auto& r = static_cast<GBitmap&>(*back);
            EXPECT_TRUE(r.equals(b)) << int(b.bitsPerSample()) << "x" << int(b.planes()) << " " << carrierName(carrier);
            EXPECT_EQ(r.referenceCount(), 1);
            // The restored bitmap must own its pixels, since the record they were read from does
            // not outlive the restore.
            EXPECT_EQ(r.ownsBits(), 1);
            for (int mode = 0; mode <= 4; ++mode) {
                // Starting at pixel 1 and ending before 6 makes spans of the packed depths begin
                // inside a byte, and row 2 shows whether stride and row direction survived.
                EXPECT_EQ(span(r, 1, 6, 2, mode), span(b, 1, 6, 2, mode)) << int(b.bitsPerSample()) << " " << mode;
            }
        }
    }
    for (Carrier carrier : kCarriers) {
        GObjectPtr back = roundTrip(carrier, GBitmap());
        ASSERT_TRUE(back.get());
        // A null bitmap is stored as a handle without an implementation: an object comes back, and
        // it is that object which is null.
        EXPECT_TRUE(static_cast<GBitmap&>(*back).isNull());
    }
}

TEST_F(BitmapTest, OneImplementationIsStoredOnceAndRestoredShared) {
    GBitmap b = bitmapsOfEveryDepth()[6];
    // The bitmap is both source and mask here, while the second graphic has a null mask, so their
    // sizes differ by what the mask costs.
    GRasterGraphic graphic(b, nullptr, GRect16{0, 0, 7, 3}, GRect16{0, 0, 14, 6}, b);
    GRasterGraphic other(b, nullptr, GRect16{0, 0, 7, 3}, GRect16{0, 0, 14, 6}, GBitmap());
    const Bytes once = storeObject(Carrier::file, &graphic);
    const Bytes alone = storeObject(Carrier::file, &other);
    // The pixels alone take 24 x 3 = 72 bytes, so a second full copy of the implementation could
    // not fit within the 40 allowed.
    EXPECT_LT(once.size(), alone.size() + 40) << "the mask names the implementation already written";
    for (Carrier carrier : kCarriers) {
        GObjectPtr back = roundTrip(carrier, graphic);
        ASSERT_TRUE(back.get()) << carrierName(carrier);
        auto& g = static_cast<GRasterGraphic&>(*back);
        EXPECT_EQ(g.bitmap().data(), g.mask().data()) << carrierName(carrier);
        // The accessor returns a handle of its own, which counts while the expression runs. A
        // count of 2 would mean that source and mask were restored as separate implementations.
        EXPECT_EQ(g.bitmap().referenceCount(), 3) << "source, mask and the handle asked for";
        EXPECT_TRUE(g.equals(graphic));
    }
}

TEST_F(BitmapTest, StoredByteLayout) {
    Format f;
    f.bits = 16;
    f.width = 1;
    f.height = 1;
    f.align = 2;
    f.order = 1;
    GBitmap b = make(f, Bytes{0xAB, 0xCD});
    const Bytes whole = storeObject(Carrier::file, &b);
    // Asked of a plain GObject so that the offsets below follow the root part if its size changes.
    const std::size_t rootPart = GObject().binaryStoreSize();
    // The handle: its version, then the implementation's record.
    EXPECT_EQ(Bytes(whole.begin() + 6 + rootPart, whole.begin() + 6 + rootPart + 6),
              (Bytes{1, 0, 0, 0, 0x28, 0x02}));  // version 1, class id 552
    // Skips the magic and tag (6), the handle's root part, its version (4), the implementation's
    // class id (2) and the implementation's root part.
    const Bytes tail(whole.begin() + 6 + rootPart + 4 + 2 + rootPart, whole.end());
    // Numbers are little-endian. The default masks are written out although masks given is 0: red
    // 0x7C00 starts at bit 10 and has 5 bits. The cache and its flag are 0 because nothing has
    // asked for the expanded size before storing. Moving or resizing a field breaks this
    // comparison, and with it the reading of records already stored.
    const Bytes expected = {
        2, 0, 0, 0,              // version
        1, 0, 0, 0,              // owns bits
        2, 0, 0, 0,              // data size
        0, 0, 0, 0, 1, 0, 1, 0,  // left, top, right, bottom
        16, 1,                   // bits per sample, planes
        1, 0, 0, 0,              // colour order
        0, 0, 0, 0,              // compression
        0, 0, 0, 0,              // bottom-up
        2,                       // row alignment
        0, 0,                    // rows per segment
        0, 0, 0, 0,              // layout value
        0, 0,                    // segment step
        0, 0, 0, 0, 0, 0, 0, 0,  // expanded-size cache and its flag
        2, 0, 0, 0, 2, 0, 0, 0,  // stride, row bytes
        0, 0, 0, 0,              // masks given
        0x00, 0x7C, 0, 0, 10, 5,  // red mask, shift, count
        0xE0, 0x03, 0, 0, 5, 5,   // green
        0x1F, 0, 0, 0, 0, 5,      // blue
        0xFF, 0xFF, 0, 0, 0, 0,  // no palette
        0, 0, 0, 0,              // mirror
        0xAB, 0xCD,              // pixels
    };
    EXPECT_EQ(tail, expected);
}

TEST_F(BitmapTest, DamagedRecordsAreRefused) {
    const GBitmap b = bitmapsOfEveryDepth()[3];  // 8-bit, 7 x 3, stride 8, 24 bytes
    const Bytes whole = storeObject(Carrier::file, &b);
    // The data size sits after the implementation's root part, version and
    // owns-bits flag. Record: magic, bitmap tag, bitmap root part, version,
    // implementation tag, implementation root part, version, owns bits.
    const std::size_t rootPart = GObject().binaryStoreSize();
    // Adds up magic, tag, root part, version, tag, root part, version and the owns-bits flag, in
    // the order they are written.
    const std::size_t sizeAt = 4 + 2 + rootPart + 4 + 2 + rootPart + 4 + 4;
    // Confirms that the offset really hits the data size; otherwise the cases below would damage
    // some other field and could pass for the wrong reason.
    ASSERT_EQ(whole[sizeAt], 24);
    // Each case overwrites one byte of a good record. Offsets count from the data size: the
    // rectangle follows at 4, the depth at 12 and the stride at 43. Setting byte 2 of the size to
    // 0x40 claims over four million bytes; setting the low byte of right to 0x40 widens the image
    // from 7 to 64 pixels, more than 24 bytes can hold.
    struct Case {
        const char* name;
        std::size_t at;
        uint8_t value;
    } cases[] = {
        {"data size below stride x height", sizeAt, 23},
        {"data size beyond the record", sizeAt + 2, 0x40},
        {"inverted rectangle", sizeAt + 4 + 4, 0x40},           // right = 0x4007 > ..., then bottom < top below
        {"unknown depth", sizeAt + 4 + 8, 3},
        {"three planes of 24 bits", sizeAt + 4 + 8 + 1, 3},
        {"stride that is not the format's", sizeAt + 4 + 8 + 2 + 12 + 1 + 2 + 4 + 2 + 4 + 4, 9},
    };
    for (const Case& c : cases) {
        // Starts from the undamaged record each time, so that one case cannot hide another.
        Bytes bytes = whole;
        bytes[c.at] = c.value;
        RWCollectable* r = restoreObject(Carrier::file, bytes);
        if (c.at == sizeAt + 4 + 4) {
            // A wider rectangle needs more data than there are: refused too.
            EXPECT_EQ(r, nullptr) << c.name;
        } else {
            EXPECT_EQ(r, nullptr) << c.name;
        }
        // Null when the record was refused, which delete accepts; if a case wrongly succeeds, the
        // object is still freed.
        delete r;
    }
    // Tries each shorter length, from no bytes to all but the last, so the record ends once inside
    // or between any of its fields. A partly restored object must be freed and not returned.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        RWCollectable* r = restoreObject(Carrier::file, Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
        EXPECT_EQ(r, nullptr) << cut;
        delete r;
    }
}

}  // namespace
