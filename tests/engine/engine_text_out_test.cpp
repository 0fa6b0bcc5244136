// Text drawn by the engine into bitmaps: the glyph pixels against
// FreeType's own monochrome rendering, the opaque and extra rectangles,
// mixes, clips, white text on palette surfaces and text across bands.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include "engine/ddi.h"
#include "engine/testing.h"
#include "engine_test_support.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_engine_text_out_test {

namespace {

const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr ULONG kPpem = 30;
constexpr MIX kCopy = 0x0D0D;

using enginetest::Bitmap;

struct Font {
    Font() {
        QVEngFontSpec spec{};
        spec.path = kSans.c_str();
        spec.ppemX = spec.ppemY = kPpem;
        fo = QVEng_CreateFont(&spec);
    }
    ~Font() { QVEng_DeleteFont(fo); }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    FONTOBJ* fo = nullptr;
};

struct String {
    String(FONTOBJ* fo, const std::u16string& text, POINTL origin, ULONG batch = 0)
        : so(QVEng_CreateString(fo, reinterpret_cast<const WCHAR*>(text.data()), ULONG(text.size()), origin, batch,
                                0)) {}
    ~String() { QVEng_DeleteString(so); }
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    STROBJ* so = nullptr;
};

// Which pixels FreeType itself inks for the text: each character rendered
// in monochrome and put with its top-left at the pen position plus the
// bitmap offset. The pen advances by FreeType's rounded advance.
class Reference {
public:
    explicit Reference(LONG cx, LONG cy, ULONG ppem = kPpem) : cx_(cx), cy_(cy), ink_(std::size_t(cx) * cy, false) {
        if (FT_Init_FreeType(&lib_) == 0 && FT_New_Face(lib_, kSans.c_str(), 0, &face_) != 0) face_ = nullptr;
        if (face_) FT_Set_Pixel_Sizes(face_, ppem, ppem);
    }
    ~Reference() {
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    bool draw(const std::u16string& text, POINTL origin) {
        if (!face_) return false;
        double pen = origin.x;
        for (char16_t ch : text) {
            const FT_UInt index = FT_Get_Char_Index(face_, ch);
            if (FT_Load_Glyph(face_, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) return false;
            if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_MONO) != 0) return false;
            const FT_Bitmap& bm = face_->glyph->bitmap;
            const LONG left = LONG(std::lround(pen)) + face_->glyph->bitmap_left;
            const LONG top = origin.y - face_->glyph->bitmap_top;
            for (unsigned y = 0; y < bm.rows; ++y)
                for (unsigned x = 0; x < bm.width; ++x)
                    if ((bm.buffer[y * bm.pitch + x / 8] >> (7 - x % 8)) & 1) set(left + LONG(x), top + LONG(y));
            pen += face_->glyph->linearHoriAdvance / 65536.0;
        }
        return true;
    }
    bool ink(LONG x, LONG y) const { return ink_[std::size_t(y) * cx_ + x]; }
    long count() const { return long(std::count(ink_.begin(), ink_.end(), true)); }

private:
    void set(LONG x, LONG y) {
        if (x >= 0 && y >= 0 && x < cx_ && y < cy_) ink_[std::size_t(y) * cx_ + x] = true;
    }
    LONG cx_, cy_;
    std::vector<bool> ink_;
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

const std::u16string kText = u"Hag!";
constexpr POINTL kOrigin{8, 40};
constexpr LONG kWidth = 120, kHeight = 60;

TEST(EngineTextOut, GlyphPixelsAreFreeTypesMonochromeRenderingAtThePositions) {
    struct Case {
        ULONG format, background, foreground;
        ULONG batch;
    };
    const Case cases[] = {
        {BMF_1BPP, 1, 0, 0},          {BMF_8BPP, 255, 7, 0},        {BMF_8BPP, 255, 7, 1},
        {BMF_24BPP, 0xFFFFFF, 0x123456, 0}, {BMF_32BPP, 0xFFFFFF, 0x00ABCDEF, 2},
    };
    Font font;
    ASSERT_NE(font.fo, nullptr);
    Reference ref(kWidth, kHeight);
    ASSERT_TRUE(ref.draw(kText, kOrigin));
    ASSERT_GT(ref.count(), 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " batch " << c.batch);
        Bitmap b(kWidth, kHeight, c.format, c.background);
        String s(font.fo, kText, kOrigin, c.batch);
        ASSERT_NE(s.so, nullptr);
        BRUSHOBJ fore{c.foreground, nullptr, 0};
        const ULONG before = b.so()->iUniq;
        ASSERT_TRUE(EngTextOut(b.so(), s.so, font.fo, nullptr, nullptr, nullptr, &fore, nullptr, nullptr, kCopy));
        EXPECT_NE(b.so()->iUniq, before);
        long wrong = 0;
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x)
                wrong += b.at(x, y) != (ref.ink(x, y) ? c.foreground : c.background);
        EXPECT_EQ(wrong, 0);
    }
}

// What the few binary mixes the tests use make of pen and destination.
ULONG mixed(ULONG code, ULONG pen, ULONG destination) {
    switch (code) {
    case 0x07: return pen ^ destination;
    case 0x09: return pen & destination;
    case 0x0F: return pen | destination;
    default: return pen;  // 0x0D, and a missing mix
    }
}

TEST(EngineTextOut, OpaqueRectangleFirstThenGlyphsAndExtraRectanglesThroughTheMix) {
    // Background 0x30, opaque brush 0x0F (the mix's high byte), foreground
    // 0x05 for the glyphs and the extra rectangles (the low byte).
    const MIX mixes[] = {kCopy, 0x0D07, 0x0709, 0x0F0F, 0x0000};
    Font font;
    Reference ref(kWidth, kHeight);
    ASSERT_TRUE(ref.draw(kText, kOrigin));
    RECTL opaque{4, 10, 100, 50};
    // An underline, a strike-out, the end, and one past the end that is not read.
    RECTL extra[] = {{6, 44, 90, 46}, {6, 30, 90, 31}, {0, 0, 0, 0}, {0, 0, 50, 60}};
    for (MIX mix : mixes) {
        SCOPED_TRACE(testing::Message() << "mix " << std::hex << mix);
        Bitmap b(kWidth, kHeight, BMF_8BPP, 0x30);
        String s(font.fo, kText, kOrigin);
        BRUSHOBJ fore{0x05, nullptr, 0}, back{0x0F, nullptr, 0};
        ASSERT_TRUE(EngTextOut(b.so(), s.so, font.fo, nullptr, extra, &opaque, &fore, &back, nullptr, mix));
        const ULONG fg = mix & 0xFF, bg = (mix >> 8) & 0xFF;
        long wrong = 0;
        for (LONG y = 0; y < kHeight; ++y) {
            for (LONG x = 0; x < kWidth; ++x) {
                const bool inOpaque = x >= opaque.left && x < opaque.right && y >= opaque.top && y < opaque.bottom;
                const bool inExtra = x >= 6 && x < 90 && (y == 44 || y == 45 || y == 30);
                ULONG expected = inOpaque ? mixed(bg, 0x0F, 0x30) : 0x30;
                if (ref.ink(x, y)) expected = mixed(fg, 0x05, expected);
                if (inExtra) expected = mixed(fg, 0x05, expected);  // over the glyphs
                wrong += b.at(x, y) != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(EngineTextOut, ClipIsHonouredForGlyphsAndRectangles) {
    Font font;
    Reference ref(kWidth, kHeight);
    ASSERT_TRUE(ref.draw(kText, kOrigin));
    CLIPOBJ* clip = EngCreateClip();
    ASSERT_NE(clip, nullptr);
    const RECTL pieces[] = {{0, 0, 30, kHeight}, {50, 20, 80, 36}};
    ASSERT_EQ(QVEng_SetClipRectangles(clip, pieces, 2), 1);
    auto inside = [&](LONG x, LONG y) {
        for (const RECTL& r : pieces)
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
        return false;
    };
    Bitmap b(kWidth, kHeight, BMF_8BPP, 0x30);
    String s(font.fo, kText, kOrigin);
    BRUSHOBJ fore{0x05, nullptr, 0}, back{0x0F, nullptr, 0};
    RECTL opaque{4, 10, 100, 50};
    RECTL extra[] = {{6, 44, 90, 46}, {0, 0, 0, 0}};
    ASSERT_TRUE(EngTextOut(b.so(), s.so, font.fo, clip, extra, &opaque, &fore, &back, nullptr, kCopy));
    long wrong = 0, drawn = 0;
    for (LONG y = 0; y < kHeight; ++y) {
        for (LONG x = 0; x < kWidth; ++x) {
            ULONG expected = 0x30;
            if (inside(x, y)) {
                if (x >= 4 && x < 100 && y >= 10 && y < 50) expected = 0x0F;
                if (ref.ink(x, y) || (x >= 6 && x < 90 && y >= 44 && y < 46)) expected = 0x05;
            }
            drawn += expected == 0x05;
            wrong += b.at(x, y) != expected;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(drawn, 50);
    EngDeleteClip(clip);
}

TEST(EngineTextOut, WhiteTextStaysWhiteOnPaletteBands) {
    // White on a 1-bit band is index 1, on an 8-bit band 255: drawn as it
    // is, never turned into black.
    struct Case {
        ULONG format, white;
    };
    Font font;
    Reference ref(kWidth, kHeight);
    ASSERT_TRUE(ref.draw(kText, kOrigin));
    for (const Case& c : {Case{BMF_1BPP, 1}, Case{BMF_8BPP, 255}, Case{BMF_24BPP, 0xFFFFFF}}) {
        SCOPED_TRACE(c.format);
        Bitmap b(kWidth, kHeight, c.format, 0);
        String s(font.fo, kText, kOrigin);
        BRUSHOBJ white{c.white, nullptr, 0};
        ASSERT_TRUE(EngTextOut(b.so(), s.so, font.fo, nullptr, nullptr, nullptr, &white, nullptr, nullptr, kCopy));
        long whites = 0, wrong = 0;
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x) {
                whites += b.at(x, y) == c.white;
                wrong += b.at(x, y) != (ref.ink(x, y) ? c.white : 0u);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(whites, ref.count());
    }
}

TEST(EngineTextOut, TextAcrossTwoBandsEqualsTheWholePage) {
    // Each band is a bitmap of its own rows; the band's drawing is the
    // page's moved up by the band's top.
    constexpr LONG kBand = 35;  // across the glyphs (baseline 40), not on the 8-pixel hatch cell
    Font font;
    for (ULONG format : {ULONG{BMF_1BPP}, ULONG{BMF_8BPP}, ULONG{BMF_24BPP}}) {
        SCOPED_TRACE(format);
        const ULONG background = format == BMF_1BPP ? 1 : format == BMF_8BPP ? 255 : 0xFFFFFF;
        // Xor text over a hatched opaque rectangle: the hatch lines meet
        // at the band edge because the brush origin moves with the band.
        const ULONG ink = format == BMF_1BPP ? 1 : format == BMF_8BPP ? 0x77 : 0x777777;
        auto draw = [&](Bitmap& b, LONG top) {
            const POINTL origin{kOrigin.x, kOrigin.y - top};
            String s(font.fo, kText, origin);
            BRUSHOBJ fore{ink, nullptr, 0};
            BRUSHOBJ* hatch = QVEng_CreateBrush(0xFFFFFFFF, 2, nullptr, nullptr, b.so(), nullptr);
            if (!hatch) return FALSE;
            RECTL opaque{60, 20 - top, 110, 50 - top};
            RECTL extra[] = {{6, 33 - top, 90, 35 - top}, {0, 0, 0, 0}};
            POINTL brushOrigin{3, 5 - top};
            const BOOL done =
                EngTextOut(b.so(), s.so, font.fo, nullptr, extra, &opaque, &fore, hatch, &brushOrigin, 0x0D07);
            QVEng_DeleteBrush(hatch);
            return done;
        };
        Bitmap whole(kWidth, kHeight, format, background);
        ASSERT_TRUE(draw(whole, 0));
        Bitmap upper(kWidth, kBand, format, background), lower(kWidth, kHeight - kBand, format, background);
        ASSERT_TRUE(draw(upper, 0));
        ASSERT_TRUE(draw(lower, kBand));
        long wrong = 0, changed = 0;
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x) {
                const ULONG band = y < kBand ? upper.at(x, y) : lower.at(x, y - kBand);
                wrong += band != whole.at(x, y);
                changed += whole.at(x, y) != background;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(changed, 100);
    }
}

TEST(EngineTextOut, GlyphBitsAPositionCarriesAreUsedForAStringTheEngineDidNotMake) {
    // A 10 x 2 glyph (rows of 2 bytes): the first row 1010000011, the
    // second its inverse; placed 3 left of and 1 above each origin.
    alignas(GLYPHBITS) uint8_t storage[offsetof(GLYPHBITS, aj) + 4] = {};
    auto* gb = reinterpret_cast<GLYPHBITS*>(storage);
    gb->ptlOrigin = POINTL{-3, -1};
    gb->sizlBitmap = SIZEL{10, 2};
    const uint8_t rows[4] = {0xA0, 0xC0, 0x5F, 0x00};
    std::memcpy(gb->aj, rows, sizeof rows);
    GLYPHDEF def;
    def.pgb = gb;
    GLYPHPOS positions[2] = {{7, &def, POINTL{10, 5}}, {7, &def, POINTL{30, 8}}};
    STROBJ own{};
    own.cGlyphs = 2;
    own.pgp = positions;
    Font font;
    Bitmap b(40, 12, BMF_8BPP, 0);
    BRUSHOBJ fore{9, nullptr, 0};
    ASSERT_TRUE(EngTextOut(b.so(), &own, font.fo, nullptr, nullptr, nullptr, &fore, nullptr, nullptr, kCopy));
    long wrong = 0;
    for (LONG y = 0; y < 12; ++y)
        for (LONG x = 0; x < 40; ++x) {
            bool ink = false;
            for (const GLYPHPOS& gp : positions) {
                const LONG gx = x - gp.ptl.x + 3, gy = y - gp.ptl.y + 1;
                if (gx >= 0 && gx < 10 && gy >= 0 && gy < 2) ink = ink || ((rows[gy * 2 + gx / 8] >> (7 - gx % 8)) & 1);
            }
            wrong += b.at(x, y) != (ink ? 9u : 0u);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(b.at(7, 4), 9u);
    EXPECT_EQ(b.at(8, 4), 0u);
    own.pgp = nullptr;  // glyphs without positions
    EXPECT_FALSE(EngTextOut(b.so(), &own, font.fo, nullptr, nullptr, nullptr, &fore, nullptr, nullptr, kCopy));
}

// A glyph of a large font (a band of a page of thousand-point text) is
// rendered only when its outline reaches the surface: of a line of eight
// glyphs 450 pixels wide on a surface 300 wide, the first is drawn as a
// string of it alone draws it, and the bits of the others are never made.
TEST(EngineTextOut, TheBitsOfALargeGlyphOffTheSurfaceAreNotMade) {
    const size_t bound = QVEng_SetGlyphCacheLimit(size_t{1} << 30);  // nothing leaves while it counts
    QVEngFontSpec spec{};
    spec.path = kSans.c_str();
    spec.ppemX = spec.ppemY = 600;
    FONTOBJ* large = QVEng_CreateFont(&spec);
    ASSERT_NE(large, nullptr);
    const POINTL at{20, 560};
    Bitmap line(300, 600, BMF_1BPP, 1), alone(300, 600, BMF_1BPP, 1);
    BRUSHOBJ fore{0, nullptr, 0};
    String whole(large, u"HIJKLMNO", at), first(large, u"H", at);
    const size_t before = QVEng_GlyphCacheBytes();
    ASSERT_TRUE(EngTextOut(line.so(), whole.so, large, nullptr, nullptr, nullptr, &fore, nullptr, nullptr, kCopy));
    const size_t grown = QVEng_GlyphCacheBytes() - before;
    ASSERT_TRUE(EngTextOut(alone.so(), first.so, large, nullptr, nullptr, nullptr, &fore, nullptr, nullptr, kCopy));
    long ink = 0, wrong = 0;
    for (LONG y = 0; y < 600; ++y)
        for (LONG x = 0; x < 300; ++x) {
            ink += alone.at(x, y) == 0;
            wrong += line.at(x, y) != alone.at(x, y);
        }
    EXPECT_GT(ink, 10000);
    EXPECT_EQ(wrong, 0);
    // The bits of H (some 25 KB) and eight outlines; not eight glyphs' bits.
    EXPECT_LT(grown, size_t(60 * 1024));
    QVEng_DeleteFont(large);
    QVEng_SetGlyphCacheLimit(bound);
}

// The glyphs of a font beyond the glyph bitmaps' em (1,024 pixels) are
// filled from their outlines: an H at 2,000 pixels to the em inks what
// FreeType's rendering of it inks, bar pixels along its edges, and no
// bitmap of it (some 270 KB) is made.
TEST(EngineTextOut, TheGlyphsOfAFontBeyondTheBitmapEmAreFilledFromTheirOutlines) {
    const size_t bound = QVEng_SetGlyphCacheLimit(size_t{1} << 30);  // nothing leaves while it counts
    constexpr ULONG kLargePpem = 2000;
    QVEngFontSpec spec{};
    spec.path = kSans.c_str();
    spec.ppemX = spec.ppemY = kLargePpem;
    FONTOBJ* large = QVEng_CreateFont(&spec);
    ASSERT_NE(large, nullptr);
    constexpr LONG kCx = 1700, kCy = 1600;
    const POINTL at{20, 1520};
    Bitmap page(kCx, kCy, BMF_1BPP, 1);
    BRUSHOBJ fore{0, nullptr, 0};
    String h(large, u"H", at);
    const size_t before = QVEng_GlyphCacheBytes();
    ASSERT_TRUE(EngTextOut(page.so(), h.so, large, nullptr, nullptr, nullptr, &fore, nullptr, nullptr, kCopy));
    EXPECT_LT(QVEng_GlyphCacheBytes() - before, size_t(16 * 1024)) << "an outline, not a bitmap";
    Reference freetype(kCx, kCy, kLargePpem);
    ASSERT_TRUE(freetype.draw(u"H", at));
    long ink = 0, wrong = 0;
    for (LONG y = 0; y < kCy; ++y)
        for (LONG x = 0; x < kCx; ++x) {
            ink += page.at(x, y) == 0;
            wrong += (page.at(x, y) == 0) != freetype.ink(x, y);
        }
    EXPECT_GT(ink, 500000);
    // The edges of the H run some 8,000 pixels; a pixel along half of them
    // is what hinting and the fill rule may move.
    EXPECT_LT(wrong, 4000);
    QVEng_DeleteFont(large);
    QVEng_SetGlyphCacheLimit(bound);
}

// A glyph the font cannot make (a handle past its glyphs) fails the call,
// as bits and as an outline: the text would print without it.
TEST(EngineTextOut, AGlyphTheFontCannotMakeFailsTheCall) {
    Font small;
    QVEngFontSpec spec{};
    spec.path = kSans.c_str();
    spec.ppemX = spec.ppemY = 1500;
    FONTOBJ* large = QVEng_CreateFont(&spec);
    ASSERT_NE(large, nullptr);
    for (FONTOBJ* font : {small.fo, large}) {
        GLYPHPOS positions[1] = {{0xFFFFFF, nullptr, POINTL{10, 20}}};
        STROBJ own{};
        own.cGlyphs = 1;
        own.pgp = positions;
        Bitmap b(40, 30, BMF_8BPP, 255);
        BRUSHOBJ fore{0, nullptr, 0};
        EXPECT_FALSE(EngTextOut(b.so(), &own, font, nullptr, nullptr, nullptr, &fore, nullptr, nullptr, kCopy));
    }
    QVEng_DeleteFont(large);
}

TEST(EngineTextOut, RefusesWhatItCannotDrawInto) {
    Font font;
    String s(font.fo, kText, kOrigin);
    BRUSHOBJ fore{0, nullptr, 0};
    Bitmap b(kWidth, kHeight, BMF_8BPP, 255);
    EXPECT_FALSE(EngTextOut(nullptr, s.so, font.fo, nullptr, nullptr, nullptr, &fore, nullptr, nullptr, kCopy));
    EXPECT_FALSE(EngTextOut(b.so(), nullptr, font.fo, nullptr, nullptr, nullptr, &fore, nullptr, nullptr, kCopy));
    EXPECT_FALSE(EngTextOut(b.so(), s.so, nullptr, nullptr, nullptr, nullptr, &fore, nullptr, nullptr, kCopy));
    SURFOBJ device{};
    device.sizlBitmap = SIZEL{kWidth, kHeight};
    device.iBitmapFormat = BMF_8BPP;
    device.iType = STYPE_DEVICE;
    EXPECT_FALSE(EngTextOut(&device, s.so, font.fo, nullptr, nullptr, nullptr, &fore, nullptr, nullptr, kCopy));
    // Glyphs wholly off the surface draw nothing and are no failure.
    String far(font.fo, kText, POINTL{-100000, 500000});
    EXPECT_TRUE(EngTextOut(b.so(), far.so, font.fo, nullptr, nullptr, nullptr, &fore, nullptr, nullptr, kCopy));
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x) ASSERT_EQ(b.at(x, y), 255u);
}

}  // namespace

}  // namespace qvt_engine_text_out_test
