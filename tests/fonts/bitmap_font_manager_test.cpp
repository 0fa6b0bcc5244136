// The bitmap font manager: glyphs rendered by the engine into 32-bit rows,
// their placement, the glyph cache, emboldening (compared with a plain
// dilation written here), the stored form and running out of memory.
#include "fonts/bitmap_font_manager.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/ddi.h"
#include "engine/testing.h"
#include "fonts/glyph_cache.h"
#include "fonts_test_support.h"
#include "framework/byte_buffer.h"
#include "runtime/heap.h"

#include <gtest/gtest.h>

namespace {

using namespace fontstest;

// Drives GBitmapFontManagerNT with hand-made bitmaps and with glyphs the engine renders, and
// compares the results pixel by pixel. A request goes to renderGlyph, which gives a byte count, a
// placement and a GByteBuffer that the test deletes; emboldenGlyph is also fed heap blocks
// directly. Expected ink is worked out separately as a set of device points, so a wrong origin and
// a wrong bit both show as a difference. A cached glyph is served even without a font object, so
// tests that need an empty cache start with a new manager.
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Owns one engine font object for the length of a test. The spec is zeroed first so that the
// fields not set here have a known value, and one ppem serves both axes. Keep it as a local and do
// not copy it, because the destructor deletes fo.
struct EngineFont {
    explicit EngineFont(ULONG ppem, const std::string& path = kDejaVu) {
        QVEngFontSpec s{};
        s.path = path.c_str();
        s.ppemX = s.ppemY = ppem;
        fo = QVEng_CreateFont(&s);
    }
    ~EngineFont() { QVEng_DeleteFont(fo); }
    FONTOBJ* fo = nullptr;
};

// A 1-bit image with y growing downwards, as bitmaps are stored.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> px;  // width * height, 0 or 1
    // Answers false outside the image, so callers can probe a wider area than the bitmap. The
    // bounds are tested before the index is formed, which keeps px from being read past its end.
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && px[y * width + x]; }
};

// Rows run from the top, with the leftmost pixel in the highest bit: pixel x = 10 is in byte 1 at
// bit 7 - 2 = 5. Columns past width are ignored, so a caller that wants stray ink in the padding
// to count passes the full row width.
Image unpack(const uint8_t* bits, uint32_t rowBytes, int width, int height) {
    Image im{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) im.px[y * width + x] = (bits[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
    return im;
}

// Points of an image in device terms: x right, y up, from the placement.
std::set<std::pair<int, int>> inkOf(const Image& im, int originX, int originY) {
    // Row 0 lies at originY and later rows lie below it, hence the minus. With origin (-2, 7),
    // pixel (3, 2) becomes the point (1, 5).
    std::set<std::pair<int, int>> ink;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            if (im.at(x, y)) ink.insert({originX + x, originY - y});
    return ink;
}

// Simulated bold written out plainly: every ink point grows by every
// combination of 0..d steps along the text direction and across it.
std::set<std::pair<int, int>> dilate(const std::set<std::pair<int, int>>& ink, int d, int angle) {
    // The defaults serve angle 0; an angle other than the four right ones would fall back to them.
    // At 90 the text runs up and across points left, so a = 1, b = 2 takes (x, y) to (x - 2, y +
    // 1).
    int ux = 1, uy = 0, vx = 0, vy = 1;  // along, across (y up)
    if (angle == 90) ux = 0, uy = 1, vx = -1, vy = 0;
    if (angle == 180) ux = -1, uy = 0, vx = 0, vy = -1;
    if (angle == 270) ux = 0, uy = -1, vx = 1, vy = 0;
    // The set merges overlapping steps: a lone point with d = 2 becomes a 3 by 3 square of 9
    // points.
    std::set<std::pair<int, int>> out;
    for (auto [x, y] : ink)
        for (int a = 0; a <= d; ++a)
            for (int b = 0; b <= d; ++b) out.insert({x + a * ux + b * vx, y + a * uy + b * vy});
    return out;
}

// The row padding of a stored bitmap holds no ink.
bool paddingClear(const uint8_t* bits, uint32_t rowBytes, int width, int height) {
    // Starts at the first column after the ink: for width 13 and 4-byte rows, columns 13 to 31 are
    // looked at. A width equal to the full row leaves nothing to check and gives true.
    for (int y = 0; y < height; ++y)
        for (int x = width; x < static_cast<int>(rowBytes * 8); ++x)
            if ((bits[y * rowBytes + x / 8] >> (7 - x % 8)) & 1) return false;
    return true;
}

// The defaults ask for a cached, plain glyph at unit scale. An em height of 70 makes the bold
// amount 2 when embolden is set, which the tests below count on; the amount follows from emHeight,
// not from the ppem of the font.
GGlyphRenderRequest request(FONTOBJ* fo, uint16_t glyph, int32_t cache = 1, int32_t embolden = 0, int angle = 0,
                            int16_t em = 70) {
    GGlyphRenderRequest r;
    r.fontObject = fo;
    r.glyph = glyph;
    r.cache = cache;
    r.renderAngle = GReal(int32_t{angle});
    r.emHeight = em;
    r.scaleX = GReal(int32_t{1});
    r.scaleY = GReal(int32_t{1});
    r.embolden = embolden;
    return r;
}

// A block on the driver heap holding a glyph of w by h pixels.
uint8_t* heapGlyph(const Image& im, uint32_t& size) {
    // Rows are rounded up to whole 32-bit words: 13 pixels take 4 bytes, 33 take 8. The tests do
    // not free the block after giving it to emboldenGlyph; what they delete is the GByteBuffer
    // that comes back.
    const uint32_t row = (static_cast<uint32_t>(im.width) + 31) / 32 * 4;
    size = row * static_cast<uint32_t>(im.height);
    auto* block = static_cast<uint8_t*>(runtime::malloc(size));
    // The loop only sets bits, so the blank pixels and the padding get their zeros here.
    std::memset(block, 0, size);
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            if (im.at(x, y)) block[y * row + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return block;
}

Image randomImage(int w, int h, unsigned seed) {
    // The fixed seed gives the same sequence on each run, so a failing pattern can be reproduced.
    // About one pixel in three is ink, which leaves gaps for a dilation to fill.
    std::mt19937 gen(seed);
    Image im{w, h, std::vector<uint8_t>(static_cast<std::size_t>(w) * h)};
    for (auto& p : im.px) p = gen() % 3 == 0;
    return im;
}

constexpr uint16_t kGlyphA = 36;  // "A" in DejaVu Sans
constexpr uint16_t kGlyphG = 42;

TEST(BitmapFontManager, EmboldenAmountGrowsWithTheEmHeight) {
    GBitmapFontManagerNT manager;
    // These values agree with em / 34, cut to a whole number and raised to at least 1: 70 gives 2,
    // 170 gives 5, 1000 gives 29, and 30, 0 and -40 all end at 1. The amounts for 70 and 170 are
    // used again in the tests below.
    const std::pair<int16_t, int32_t> cases[] = {{30, 1}, {70, 2}, {170, 5}, {0, 1}, {-40, 1}, {1000, 29}};
    for (auto [em, d] : cases) EXPECT_EQ(manager.emboldenAmount(em), d) << em;
}

TEST(BitmapFontManager, OffsetsFollowTheRenderAngle) {
    GBitmapFontManagerNT manager;
    const GReal one(int32_t{1});
    // The offsets are 3 along the text and 2 across it. (x1, y1) is the turned along step and (x2,
    // y2) the turned across step: at 90 the first becomes (0, 3) and the second (-2, 0).
    struct Case {
        float angle;
        int32_t x1, y1, x2, y2;
    } cases[] = {{0, 3, 0, 0, 2}, {90, 0, 3, -2, 0}, {180, -3, 0, 0, -2}, {270, 0, -3, 2, 0}};
    for (const Case& c : cases) {
        int32_t x1, y1, x2, y2;
        manager.rotateOffsets(GReal(c.angle), one, one, 3, 2, x1, y1, x2, y2);
        EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({c.x1, c.y1, c.x2, c.y2}))
            << c.angle;
    }
    // Other angles: the scaled products, truncated.
    int32_t x1, y1, x2, y2;
    // The first scale stretches the along step and the second the across step. At 30 degrees 10 *
    // 2 gives (17.3, 10), and 10 * 1 turned a further 90 gives (-5, 8.66), cut to (17, 10) and
    // (-5, 8).
    manager.rotateOffsets(GReal(30.0f), GReal(2.0f), one, 10, 10, x1, y1, x2, y2);
    EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({17, 10, -5, 8}));
}

TEST(BitmapFontManager, AFullBlockGrowsByTheAmountRightAndUp) {
    GBitmapFontManagerNT manager;
    Image block{10, 12, std::vector<uint8_t>(120, 1)};
    uint32_t size = 0;
    uint8_t* bits = heapGlyph(block, size);
    // The fields are originX, originY, width, height and advance. width is the padded row in
    // pixels, 32 here, while advance is the 10 columns that can hold ink.
    GGlyphMetrics m{5, 9, 32, 12, 10};
    GByteBuffer* out = nullptr;
    manager.emboldenGlyph(bits, 10, 12, GReal(int32_t{0}), GReal(int32_t{1}), GReal(int32_t{1}), 70, m, size, out);
    // Takes the buffer before the checks, so that a failed ASSERT returning early still frees it.
    std::unique_ptr<GByteBuffer> hold(out);
    ASSERT_NE(out, nullptr);
    // The amount is 2 at em 70. The top edge rises from 9 to 11 and the height from 12 to 14; the
    // row still fits in 32 pixels, and the advance stays 10 although the ink is now 12 wide.
    EXPECT_EQ(m, (GGlyphMetrics{5, 11, 32, 14, 10}));
    EXPECT_EQ(size, 14u * 4);
    const Image grown = unpack(out->data(), 4, 32, 14);
    // The whole row is looked at, padding included: columns 0 to 11 must be ink and 12 to 31
    // blank.
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 32; ++x) EXPECT_EQ(grown.at(x, y), x < 12) << x << "," << y;
}

// Emboldened glyphs at the four right angles against the plain dilation,
// for a made-up glyph and for glyphs the engine renders.
TEST(BitmapFontManager, EmboldeningMatchesAPlainDilationAtRightAngles) {
    EngineFont font(60);
    ASSERT_NE(font.fo, nullptr);
    for (int angle : {0, 90, 180, 270}) {
        // Made up.
        {
            GBitmapFontManagerNT manager;
            const Image im = randomImage(13, 9, 7u + angle);
            uint32_t size = 0;
            uint8_t* bits = heapGlyph(im, size);
            GGlyphMetrics m{-2, 7, 32, 9, 13};
            // An em of 170 gives the amount 5. At 180 degrees the ink grows left and down, so its
            // leftmost possible column moves from -2 to -7 and the placement has to follow.
            const auto expected = dilate(inkOf(im, -2, 7), 5, angle);
            GByteBuffer* out = nullptr;
            manager.emboldenGlyph(bits, 13, 9, GReal(int32_t{angle}), GReal(int32_t{1}), GReal(int32_t{1}), 170, m,
                                  size, out);
            std::unique_ptr<GByteBuffer> hold(out);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(m.width, 32);
            EXPECT_EQ(m.height, 9 + 5);
            const uint32_t row = static_cast<uint32_t>(m.width) / 8;
            ASSERT_EQ(out->length(), row * static_cast<uint32_t>(m.height));
            // Both sides are device points, so this holds only if the pixels and the updated
            // origin agree. Unpacking the full m.width also makes ink in the row padding count as
            // an error.
            EXPECT_EQ(inkOf(unpack(out->data(), row, m.width, m.height), m.originX, m.originY), expected) << angle;
        }
        // Rendered.
        for (uint16_t glyph : {kGlyphA, kGlyphG}) {
            // Separate managers, with caching off, make sure that the bold glyph is rendered anew
            // and not served from the plain one.
            GBitmapFontManagerNT plain, bold;
            GGlyphMetrics pm, bm;
            GByteBuffer* p = nullptr;
            GByteBuffer* b = nullptr;
            ASSERT_GT(plain.renderGlyph(request(font.fo, glyph, 0, 0, angle), pm, p), 0u);
            ASSERT_GT(bold.renderGlyph(request(font.fo, glyph, 0, 1, angle), bm, b), 0u);
            std::unique_ptr<GByteBuffer> hp(p), hb(b);
            // The plain glyph is unpacked only as wide as its advance, which for a rendered glyph
            // is the bitmap's own pixel width. The amount 2 comes from the request's em of 70,
            // though the font is made at 60.
            const auto expected =
                dilate(inkOf(unpack(p->data(), pm.width / 8, pm.advance, pm.height), pm.originX, pm.originY), 2, angle);
            const Image grown = unpack(b->data(), bm.width / 8, bm.width, bm.height);
            EXPECT_EQ(inkOf(grown, bm.originX, bm.originY), expected) << angle << " glyph " << glyph;
            // The advance stays as it was, while the height gains the full amount of 2 at each of
            // the four angles.
            EXPECT_EQ(bm.advance, pm.advance);
            EXPECT_EQ(bm.height, pm.height + 2);
        }
    }
}

TEST(BitmapFontManager, OtherAnglesKeepTheGlyphInsideItsBitmap) {
    GBitmapFontManagerNT manager;
    for (int angle : {30, 45, 135, 200, 315}) {
        const Image im = randomImage(17, 11, 100u + angle);
        uint32_t size = 0;
        uint8_t* bits = heapGlyph(im, size);
        GGlyphMetrics m{0, 11, 32, 11, 17};
        GByteBuffer* out = nullptr;
        manager.emboldenGlyph(bits, 17, 11, GReal(int32_t{angle}), GReal(1.0f), GReal(1.0f), 170, m, size, out);
        std::unique_ptr<GByteBuffer> hold(out);
        ASSERT_NE(out, nullptr);
        const uint32_t row = static_cast<uint32_t>(m.width) / 8;
        ASSERT_EQ(out->length(), row * static_cast<uint32_t>(m.height));
        // Every original ink point is still inked.
        const auto grown = inkOf(unpack(out->data(), row, m.width, m.height), m.originX, m.originY);
        // The origin may have moved to make room, so the comparison is made in device points, with
        // the starting ink placed at the original (0, 11).
        for (auto point : inkOf(im, 0, 11)) EXPECT_TRUE(grown.count(point)) << angle;
        int32_t x1, y1, x2, y2;
        manager.rotateOffsets(GReal(int32_t{angle}), GReal(1.0f), GReal(1.0f), 5, 5, x1, y1, x2, y2);
        // The two steps widen the ink by the sum of their horizontal parts. At 45 degrees 5 *
        // 0.707 is cut to 3 for each, so w = 17 + 3 + 3 = 23, and the columns from 23 on must be
        // blank.
        const int w = 17 + std::abs(x1) + std::abs(x2);
        EXPECT_TRUE(paddingClear(out->data(), row, w, m.height)) << angle;
    }
}

// Offsets from a huge scale would make a glyph too large to place: it
// stays as it was. A large em still grows it.
TEST(BitmapFontManager, HugeOffsetsLeaveTheGlyphUnemboldened) {
    GBitmapFontManagerNT manager;
    const Image im = randomImage(9, 9, 3);
    // At 30 degrees the scale enters the offsets: even an amount of 2 times 1e9 is far beyond a
    // 16-bit placement, and 3e38 times a larger amount leaves the range of a float. At angle 0 the
    // same 1e9 does not stop the growth.
    const struct {
        int angle;
        float scale;
        int16_t em;
        bool grows;
    } cases[] = {{30, 1e9f, 100, false}, {30, 3e38f, 32767, false}, {45, -1e12f, 100, false},
                 {0, 1e9f, 4000, true}, {30, 1.0f, 4000, true}};
    for (const auto& c : cases) {
        uint32_t size = 0;
        uint8_t* bits = heapGlyph(im, size);
        const uint32_t before = size;
        GGlyphMetrics m{1, 9, 32, 9, 9};
        GByteBuffer* out = nullptr;
        manager.emboldenGlyph(bits, 9, 9, GReal(int32_t{c.angle}), GReal(c.scale), GReal(c.scale), c.em, m, size,
                              out);
        std::unique_ptr<GByteBuffer> hold(out);
        // A glyph that is not emboldened still comes back in a buffer, with its old size,
        // placement and pixels.
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->length(), size);
        if (c.grows) {
            EXPECT_GT(size, before) << c.angle;
            EXPECT_EQ(size, static_cast<uint32_t>(m.width / 8 * m.height));
        } else {
            EXPECT_EQ(size, before) << c.angle << " " << c.scale;
            EXPECT_EQ(m, (GGlyphMetrics{1, 9, 32, 9, 9}));
            EXPECT_EQ(unpack(out->data(), 4, 9, 9).px, im.px);
        }
    }
}

TEST(BitmapFontManager, OrShiftedDropsWhatLeavesTheBitmap) {
    GBitmapFontManagerNT manager;
    // Two rows of 4 bytes: ink in the first and last pixel of each row.
    const uint8_t source[8] = {0x80, 0, 0, 0x01, 0x80, 0, 0, 0x01};
    // A positive dx moves the ink right and a positive dy moves it up. With dx = 1 the pixel at 0
    // goes to 1 (0x80 to 0x40), and the one at 31 is dropped, not carried into the next row. With
    // dx = 9 the first pixel lands in byte 1 as 0x40. A shift by a whole row or by the full height
    // leaves nothing.
    struct Case {
        int32_t dy, dx;
        uint8_t expected[8];
    } cases[] = {
        {0, 1, {0x40, 0, 0, 0x00, 0x40, 0, 0, 0x00}},
        {0, -1, {0x00, 0, 0, 0x02, 0x00, 0, 0, 0x02}},
        {0, 9, {0x00, 0x40, 0, 0x00, 0x00, 0x40, 0, 0x00}},
        {1, 0, {0x80, 0, 0, 0x01, 0x00, 0, 0, 0x00}},
        {-1, 0, {0x00, 0, 0, 0x00, 0x80, 0, 0, 0x01}},
        {2, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0, 32, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0, -40, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t out[8] = {};
        manager.orShifted(source, out, 4, 2, c.dy, c.dx);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(c.expected, c.expected + 8))
            << c.dy << "," << c.dx;
    }
    // A smear far longer than the bitmap fills what lies inside it and stops.
    uint8_t work[8];
    std::memcpy(work, source, 8);
    uint8_t out[8] = {};
    // INT32_MIN has no positive counterpart in 32 bits, so the length cannot simply be negated.
    // Both rows have ink at both ends, so a smear along the row fills all 32 pixels whichever way
    // it runs.
    EXPECT_EQ(manager.smear(work, out, 4, 2, INT32_MIN, 0, 0), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(8, 0xFF));
}

TEST(BitmapFontManager, RenderedGlyphsComeFromTheEngineInWordRows) {
    EngineFont font(48);
    ASSERT_NE(font.fo, nullptr);
    GBitmapFontManagerNT manager;
    GGlyphMetrics m;
    GByteBuffer* bitmap = nullptr;
    const uint32_t size = manager.renderGlyph(request(font.fo, kGlyphA), m, bitmap);
    std::unique_ptr<GByteBuffer> hold(bitmap);
    // The engine's own bits of the glyph.
    HGLYPH hg = kGlyphA;
    void* data = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(font.fo, FO_GLYPHBITS, 1, &hg, &data), 1u);
    const GLYPHBITS* gb = static_cast<GLYPHDATA*>(data)->gdf.pgb;
    const int cx = gb->sizlBitmap.cx, cy = gb->sizlBitmap.cy;
    const uint32_t row = (static_cast<uint32_t>(cx) + 31) / 32 * 4;
    // The engine counts y downwards and the manager upwards, hence the minus on ptlOrigin.y. width
    // is the padded row in pixels and advance the real bitmap width cx.
    EXPECT_EQ(m, (GGlyphMetrics{static_cast<int16_t>(gb->ptlOrigin.x), static_cast<int16_t>(-gb->ptlOrigin.y),
                                static_cast<int16_t>(row * 8), static_cast<int16_t>(cy), static_cast<int16_t>(cx)}));
    ASSERT_EQ(size, row * static_cast<uint32_t>(cy));
    ASSERT_EQ(bitmap->length(), size);
    // Engine rows end at a whole byte and the manager's at a whole 32-bit word, so rows are
    // compared one at a time: with cx = 33, the first 5 of 8 bytes, and then the padding by
    // itself.
    const uint32_t packed = (static_cast<uint32_t>(cx) + 7) / 8;
    for (int y = 0; y < cy; ++y) {
        EXPECT_EQ(0, std::memcmp(bitmap->data() + y * row, gb->aj + y * packed, packed)) << y;
        EXPECT_TRUE(paddingClear(bitmap->data() + y * row, row, cx, 1)) << y;
    }
    EXPECT_EQ(manager.glyphCount(), 1u);

    // The second time from the cache: the same placement and bytes, a view.
    GGlyphMetrics again;
    // A marker value: a cache hit fills in the origin and the size but leaves the caller's advance
    // alone, so 77 must survive.
    again.advance = 77;
    GByteBuffer* cached = nullptr;
    EXPECT_EQ(manager.renderGlyph(request(font.fo, kGlyphA), again, cached), size);
    std::unique_ptr<GByteBuffer> holdCached(cached);
    ASSERT_NE(cached, nullptr);
    // The buffer does not own its bytes, so the manager whose cache it looks into must outlive it.
    EXPECT_FALSE(cached->owned());
    EXPECT_EQ(again, (GGlyphMetrics{m.originX, m.originY, m.width, m.height, 77})) << "advance left as it was";
    EXPECT_EQ(std::vector<uint8_t>(cached->data(), cached->data() + size),
              std::vector<uint8_t>(bitmap->data(), bitmap->data() + size));
    EXPECT_EQ(manager.glyphCount(), 1u);
    // Even without the font object now.
    GByteBuffer* third = nullptr;
    EXPECT_EQ(manager.renderGlyph(request(nullptr, kGlyphA), again, third), size);
    delete third;

    // Metrics alone: the same placement, nothing cached.
    GGlyphMetrics only;
    EXPECT_EQ(manager.glyphMetrics(font.fo, kGlyphG, 0, 0, only), 1);
    GGlyphMetrics rendered;
    GByteBuffer* g = nullptr;
    // With cache 0 the glyph is rendered but not kept, which is why the count below is still 1.
    manager.renderGlyph(request(font.fo, kGlyphG, 0), rendered, g);
    delete g;
    EXPECT_EQ(only, rendered);
    EXPECT_EQ(manager.glyphCount(), 1u);
}

TEST(BitmapFontManager, WithoutAFontObjectOrAGlyphNothingIsMadeOrCached) {
    EngineFont font(30);
    GBitmapFontManagerNT manager;
    struct Case {
        FONTOBJ* fo;
        uint16_t glyph;
    } cases[] = {{nullptr, kGlyphA}, {font.fo, 60000}};
    for (const Case& c : cases) {
        GGlyphMetrics m{1, 2, 3, 4, 5};
        GByteBuffer* bitmap = nullptr;
        EXPECT_EQ(manager.renderGlyph(request(c.fo, c.glyph), m, bitmap), 0u);
        // An empty buffer, not a null one, stands for a glyph that cannot be made; null can come
        // back when memory runs out.
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->length(), 0u);
        delete bitmap;
        // The values 1 to 5 put in above must be cleared, so a failed call does not leave an old
        // placement behind.
        EXPECT_EQ(m, GGlyphMetrics{});
        EXPECT_EQ(manager.glyphMetrics(c.fo, c.glyph, 0, 0, m), 0);
    }
    EXPECT_EQ(manager.glyphCount(), 0u);
    // A return of 1 does not mean that a glyph was cached, as the count shows. holdsGlyph is the
    // call that tells whether it can be had.
    EXPECT_EQ(manager.ensureGlyph(request(nullptr, kGlyphA)), 1);
    EXPECT_EQ(manager.glyphCount(), 0u);
    // Without a font object the empty buffer is no glyph: it cannot be had.
    EXPECT_FALSE(manager.holdsGlyph(nullptr, kGlyphA));
    // With a font object the answer is yes although nothing is cached.
    EXPECT_TRUE(manager.holdsGlyph(font.fo, kGlyphA));
}

// A glyph without ink (the space) comes from the engine as a blank bitmap
// and is cached like any other, so a manager without the font object (a
// page replayed from the spool) still holds it, also once stored and
// restored; a glyph never cached it does not hold.
TEST(BitmapFontManager, TheSpaceIsCachedBlankAndHeldWithoutTheFontObject) {
    EngineFont font(30);
    constexpr uint16_t kSpace = 3;  // in DejaVu Sans
    GBitmapFontManagerNT manager;
    EXPECT_EQ(manager.ensureGlyph(request(font.fo, kSpace)), 1);
    EXPECT_EQ(manager.glyphCount(), 1u);
    GGlyphMetrics m;
    GByteBuffer* bitmap = nullptr;
    const uint32_t size = manager.renderGlyph(request(nullptr, kSpace), m, bitmap);
    std::unique_ptr<GByteBuffer> hold(bitmap);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->length(), size);
    for (uint32_t i = 0; i < size; ++i) EXPECT_EQ(bitmap->data()[i], 0) << "no ink";
    EXPECT_TRUE(manager.holdsGlyph(nullptr, kSpace));
    EXPECT_FALSE(manager.holdsGlyph(nullptr, kGlyphA));
    // The round trip has to keep the blank glyph as an entry. Dropping it for lack of ink would
    // make holdsGlyph answer no in the restored manager.
    GObjectPtr restored(dynamic_cast<GObject*>(restoreObject(Carrier::file, storeObject(Carrier::file, &manager))));
    const auto* back = dynamic_cast<GBitmapFontManagerNT*>(restored.get());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->holdsGlyph(nullptr, kSpace));
    EXPECT_FALSE(back->holdsGlyph(nullptr, kGlyphA));
}

TEST(BitmapFontManager, StoredManagersRestoreEqualOnEveryCarrier) {
    EngineFont font(40);
    GBitmapFontManagerNT manager;
    GBitmapFontManagerNT empty;
    // Only kGlyphG is emboldened, so the stored cache holds plain and bold bitmaps. uint16_t{300}
    // gives the braced list one element type, without which the loop would not compile.
    for (uint16_t g : {kGlyphA, kGlyphG, uint16_t{300}}) manager.ensureGlyph(request(font.fo, g, 1, g == kGlyphG));
    ASSERT_EQ(manager.glyphCount(), 3u);
    for (const GBitmapFontManagerNT* original : {&manager, &empty}) {
        EXPECT_EQ(bytesSavedOnFile(*original), original->binaryStoreSize());
        for (Carrier c : kCarriers) {
            GObjectPtr restored(dynamic_cast<GObject*>(restoreObject(c, storeObject(c, original))));
            ASSERT_NE(restored.get(), nullptr);
            EXPECT_EQ(restored->isA(), classid::GBitmapFontManagerNT);
            EXPECT_TRUE(restored->isEqual(original));
        }
    }
    EXPECT_FALSE(manager.isEqual(&empty)) << "one cache missing";
    // A restored manager serves the cached glyph without the font.
    GObjectPtr restored(dynamic_cast<GObject*>(restoreObject(Carrier::file, storeObject(Carrier::file, &manager))));
    auto* back = dynamic_cast<GBitmapFontManagerNT*>(restored.get());
    ASSERT_NE(back, nullptr);
    GGlyphMetrics a, b;
    GByteBuffer *x = nullptr, *y = nullptr;
    EXPECT_EQ(back->renderGlyph(request(nullptr, kGlyphG), a, x), manager.renderGlyph(request(nullptr, kGlyphG), b, y));
    std::unique_ptr<GByteBuffer> hx(x), hy(y);
    EXPECT_EQ(a, b);
    EXPECT_EQ(0, std::memcmp(x->data(), y->data(), x->length()));
    // Cut records restore nothing: the head and the tail byte by byte, the
    // glyph cache between at every 97th byte.
    for (Carrier c : kCarriers) {
        const Bytes bytes = storeObject(c, &manager);
        // Steps by 1 in the first 64 and the last 64 bytes and by 97 between. For a record of 1000
        // bytes it goes 0 to 64, then 161, 258 and so on to 937, and from there byte by byte to
        // 999; the full record is left out.
        for (std::size_t keep = 0; keep < bytes.size(); keep += (keep < 64 || keep + 64 > bytes.size()) ? 1 : 97) {
            GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(c, Bytes(bytes.begin(), bytes.begin() + keep))));
            EXPECT_EQ(hold.get(), nullptr) << carrierName(c) << keep;
        }
    }
}

// Every allocation the rendering makes may fail: the glyph is then either
// made whole or skipped, never half made.
TEST(BitmapFontManager, RunningOutOfMemorySkipsTheGlyph) {
    EngineFont font(50);
    for (int embolden : {0, 1}) {
        int whole = 0;
        int skipped = 0;
        // n moves the point of failure through the allocations of one rendering. The two counts at
        // the end prove that the range was wide enough to give both failures and whole glyphs.
        for (uint32_t n = 1; n <= 40; ++n) {
            // A new manager each time, or a glyph cached in an earlier round would be served
            // without being rendered.
            GBitmapFontManagerNT manager;
            GGlyphMetrics m;
            GByteBuffer* bitmap = nullptr;
            QVEng_FailAllocationAfter(n, 0);
            const uint32_t size = manager.renderGlyph(request(font.fo, kGlyphG, 1, embolden), m, bitmap);
            // Disarmed at once, so that the checks and the next round get their memory.
            QVEng_FailAllocationAfter(0, 0);
            // Three outcomes are allowed: a whole bitmap, an empty buffer with size 0, and no
            // buffer with size 0. A size that differs from the buffer's length would betray a
            // half-made glyph.
            if (bitmap) {
                EXPECT_EQ(bitmap->length(), size);
                if (size) {
                    EXPECT_EQ(size, static_cast<uint32_t>(m.width / 8 * m.height));
                    ++whole;
                }
            } else {
                EXPECT_EQ(size, 0u);
            }
            if (!size) ++skipped;
            delete bitmap;
            EXPECT_LE(manager.glyphCount(), 1u);
        }
        EXPECT_GT(whole, 0);
        EXPECT_GT(skipped, 0);
    }
}

}  // namespace
