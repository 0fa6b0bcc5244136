// The bitmap and TrueType font classes: the glyph source and font file
// they are made with, flag gating of glyph preparation, glyph generations,
// simulated bold, taking over a glyph store, the TrueType forwards, a face
// without a required table, inert fonts and the stored forms.
#include "fonts/bitmap_font.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classlib/factory.h"
#include "engine/testing.h"
#include "fonts/bitmap_font_manager.h"
#include "fonts/glyph_cache.h"
#include "fonts/shared_array.h"
#include "fonts/text_string.h"
#include "fonts/tt_font_file.h"
#include "fonts/tt_font_file_nt.h"
#include "fonts/ttflplnt.h"
#include "fonts_test_support.h"
#include "framework/byte_buffer.h"
#include "support/engine_font.h"
#include "support/tt_fixture_font.h"
#include "platform/code_page_converter.h"
#include "winnt/os_factory_nt.h"

#include <gtest/gtest.h>

namespace {

using namespace fontstest;

// Builds bitmap and TrueType fonts over engine fonts and checks how they prepare, place, hand over
// and store their glyphs. A bitmap font fills its glyph source; a TrueType font fills the outline
// cache of its font file, and its glyph source as well when it may print as bitmaps. Handles made
// by copying share one counted implementation, and with it the binding to the engine font. Order
// counts in places: the outline font is measured before the bitmap one, and a TrueType font is
// marked for saving before it is stored, so that the pool can give its file to the restored copy.
const std::string& kDir = qvtest::kDejaVuDir;

using EFont = qvtest::RecordedFont;

// DejaVu Sans rebuilt from its own tables, without the ones named.
fontfixture::Bytes dejaVuWithout(const std::vector<std::string>& dropped) {
    const fontfixture::Bytes file = fontfixture::readFile(kDir + "DejaVuSans.ttf");
    // Font files are big-endian, so the high byte comes first: bytes 0x01 0x02 read as 0x0102. u32
    // joins two such halves.
    auto u16 = [&](std::size_t at) { return static_cast<uint32_t>(file[at] << 8 | file[at + 1]); };
    auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    fontfixture::FontBuilder builder;
    // The table count stands at byte 4 of the file header.
    const uint32_t tables = u16(4);
    for (uint32_t i = 0; i < tables; ++i) {
        // Directory records of 16 bytes follow the 12-byte header: the tag first, the table's
        // offset at 8 and its length at 12. Record 2 starts at 12 + 32 = 44.
        const std::size_t rec = 12 + 16 * i;
        const std::string tag(reinterpret_cast<const char*>(&file[rec]), 4);
        const uint32_t offset = u32(rec + 8), length = u32(rec + 12);
        bool drop = false;
        for (const std::string& d : dropped) drop = drop || d == tag;
        // The tables kept are copied byte for byte. With nothing to drop this rebuilds the whole
        // font, which serves as the control in the test of the missing post table.
        if (!drop) builder.table(tag.c_str(), fontfixture::Bytes(file.begin() + offset, file.begin() + offset + length));
    }
    return builder.build();
}

GTextMetrics metricsFor(int16_t em, uint16_t weight) { return qvtest::dejaVuMetrics(em, weight); }

// The effective weight is set against the weight in the text metrics: a heavier one makes a bitmap
// font embolden its glyphs.
GFontParams paramsFor(uint16_t effectiveWeight) {
    GFontParams p;
    p.effectiveWeight = effectiveWeight;
    p.renderFlags = fonts::kRenderBitmapGlyphs;
    return p;
}

class BitmapFontTest : public fontstest::FontPoolTest {
protected:
    void TearDown() override {
        FontPoolTest::TearDown();
        // Code-page look-ups made the converter; the next tests count blocks.
        GCodePageConverter::destroyInstance();
    }

    // Gives a new object that the caller owns. An effective weight above weight asks for simulated
    // bold, and em goes into the metrics, so it must match the size the engine font was made at
    // where pixels are compared.
    GBitmapFontImp* bitmapImp(FONTOBJ* fo, uint16_t weight = 400, uint16_t effective = 400, int16_t em = 40) {
        return new GBitmapFontImp(fo, metricsFor(em, weight), paramsFor(effective));
    }
    GTTFontImp* trueTypeImp(FONTOBJ* fo, int16_t em = 40) {
        return new GTTFontImp(fo, metricsFor(em, 400), paramsFor(400));
    }

    // A member, so it is there for the whole test body and still there when TearDown runs.
    GOSFactoryNT factory;  // glyph sources and real locks
};

// Counts the glyphs in the font file's outline cache, not those in the glyph source. A missing
// file, implementation or cache counts as 0, so the tests can ask before anything has been
// prepared.
uint32_t trueTypeGlyphs(GTTFontImp& imp) {
    GTTFontFileImp* file = imp.fontFile() ? imp.fontFile()->implementation() : nullptr;
    return file && file->glyphCache() ? file->glyphCache()->entries() : 0;
}

TEST_F(BitmapFontTest, TheKindsAreMadeWithTheirGlyphSourceAndFontFile) {
    EFont font("DejaVuSans.ttf");
    std::unique_ptr<GBitmapFontImp> bitmap(bitmapImp(font.fo));
    std::unique_ptr<GTTFontImp> trueType(trueTypeImp(font.fo));
    ASSERT_NE(bitmap->glyphSource(), nullptr);
    EXPECT_EQ(bitmap->glyphSource()->isA(), classid::GBitmapFontManagerNT);
    ASSERT_NE(trueType->glyphSource(), nullptr);
    ASSERT_NE(trueType->fontFile(), nullptr);
    // Type 1 is the bitmap kind and 3 the TrueType kind; a handle without an implementation gives
    // 0, as a later test shows.
    EXPECT_EQ(bitmap->fontType(), 1);
    EXPECT_EQ(trueType->fontType(), 3);
    EXPECT_EQ(bitmap->isUsable(), 1);
    EXPECT_EQ(trueType->isUsable(), 1);
    // The TrueType class must also answer for its ancestors, while the bitmap class must not pass
    // for the TrueType one.
    EXPECT_TRUE(trueType->isKindOf(classid::GTTFontImp) && trueType->isKindOf(classid::GBitmapFontImp) &&
                trueType->isKindOf(classid::GFontImp) && trueType->isKindOf(classid::GObject));
    EXPECT_FALSE(bitmap->isKindOf(classid::GTTFontImp));
    const struct {
        const char* name;
        RWCollectableId id;
    } classes[] = {{"GBitmapFont", classid::GBitmapFont},
                   {"GBitmapFontImp", classid::GBitmapFontImp},
                   {"GTTFont", classid::GTTFont},
                   {"GTTFontImp", classid::GTTFontImp},
                   {"GBitmapFontManagerNT", classid::GBitmapFontManagerNT}};
    for (const auto& k : classes) {
        // Each name must be known to the factory and make an object with its own id. A class that
        // answered with its base's id would show here.
        std::unique_ptr<RWCollectable> made(RWClassFactory::create(k.name));
        ASSERT_NE(made, nullptr) << k.name;
        EXPECT_EQ(made->isA(), k.id);
    }
    // Handles from a request share their implementation with copies.
    GFontRequest request{font.fo, metricsFor(40, 400), paramsFor(400), nullptr};
    GTTFont handle(request);
    ASSERT_NE(handle.implementation(), nullptr);
    EXPECT_EQ(handle.fontType(), 3);
    EXPECT_EQ(handle.isUsable(), 1);
    GTTFont copy(handle);
    // Copying a handle adds a holder, not a second implementation, so a glyph prepared through one
    // copy is there for the other.
    EXPECT_EQ(copy.implementation(), handle.implementation());
    EXPECT_EQ(handle.implementation()->holders(), 2);
    GBitmapFont bitmapHandle(request);
    EXPECT_EQ(bitmapHandle.fontType(), 1);
}

TEST_F(BitmapFontTest, EachKindPreparesGlyphsOnlyForItsOwnFlag) {
    EFont font("DejaVuSans.ttf");
    std::unique_ptr<GBitmapFontImp> bitmap(bitmapImp(font.fo));
    std::unique_ptr<GTTFontImp> trueType(trueTypeImp(font.fo));
    GSharedArray* codes = GSharedArray::allocate(2, 2);
    static_cast<uint16_t*>(codes->data())[0] = 36;
    static_cast<uint16_t*>(codes->data())[1] = 37;
    GTextString text(codes, 2, 2, 1);  // glyph indices
    // The other kind's flag: 1 and nothing done.
    EXPECT_EQ(bitmap->ensureCharRangeGlyphs(2, 0), 1);
    // The call reports 1 although it does nothing, as a flag meant for the other kind is no
    // failure. The count and the generation show that no glyph was made.
    EXPECT_EQ(bitmap->ensureStringGlyphs(text, 2), 1);
    EXPECT_EQ(bitmap->glyphSource()->glyphCount(), 0u);
    EXPECT_EQ(bitmap->glyphGeneration(), 0u);
    EXPECT_EQ(trueType->ensureCharRangeGlyphs(1, 0), 1);
    EXPECT_EQ(trueType->ensureStringGlyphs(text, 1), 1);
    EXPECT_EQ(trueTypeGlyphs(*trueType), 0u);
    EXPECT_EQ(trueType->glyphSource()->glyphCount(), 0u);
    // Their own flag.
    EXPECT_EQ(bitmap->ensureStringGlyphs(text, 1), 1);
    EXPECT_EQ(bitmap->glyphSource()->glyphCount(), 2u);
    // Both flags are set and the TrueType font heeds only its own: the outlines land in the file's
    // cache while the glyph source stays empty.
    EXPECT_EQ(trueType->ensureStringGlyphs(text, 2 | 1), 1);
    EXPECT_GE(trueTypeGlyphs(*trueType), 2u);
    EXPECT_EQ(trueType->glyphSource()->glyphCount(), 0u) << "outline data only";
}

// A TrueType font the generator may send as bitmaps (the device says so,
// or its face's units per em no outline font takes) keeps its glyphs'
// bitmaps with its outline data, under the glyph indices the generators
// render them by, so that a page kept for later prints them without the
// engine's font object.
TEST_F(BitmapFontTest, ATrueTypeFontThatMayPrintAsBitmapsKeepsThemWithItsOutlineData) {
    EFont font("DejaVuSans.ttf");
    GSharedArray* codes = GSharedArray::allocate(2, 2);
    static_cast<uint16_t*>(codes->data())[0] = u'H';
    static_cast<uint16_t*>(codes->data())[1] = u' ';
    GTextString text(codes, 2, 2, fonts::kEncodingUnicode);
    // The string holds characters, but the bitmaps are looked up by glyph index, so 'H' (0x48) has
    // to be found under 0x2B.
    constexpr uint16_t kH = 0x2B, kSpace = 0x03;  // DejaVu Sans' glyph indices
    struct Case {
        // Bitmaps are kept when the device asks for them or the units per em are out of range. The
        // field is signed, so -20000 carries the bits of 45536, a value too large. 0 means unknown
        // and does not count as too few.
        const char* name;
        bool told;
        int16_t unitsPerEm;
        bool keeps;
    } cases[] = {{"as usual", false, 2048, false},
                 {"told by the device", true, 2048, true},
                 {"too few units", false, 8, true},
                 {"too many units", false, -20000, true},
                 {"units not known", false, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GTextMetrics m = metricsFor(40, 400);
        m.unitsPerEm = c.unitsPerEm;
        GTTFontImp imp(font.fo, m, paramsFor(400));
        // This has to come before ensureStringGlyphs, since that is the call that makes the
        // bitmaps.
        imp.setKeepBitmaps(c.told);
        EXPECT_EQ(imp.keepsBitmaps(), c.keeps);
        EXPECT_EQ(imp.ensureStringGlyphs(text, fonts::kDownloadOutlineData), 1);
        EXPECT_GE(trueTypeGlyphs(imp), 1u) << "the outline data, always";
        ASSERT_NE(imp.glyphSource(), nullptr);
        EXPECT_EQ(imp.glyphSource()->glyphCount(), c.keeps ? 2u : 0u);
        if (!c.keeps) continue;
        GGlyphMetrics g;
        GByteBuffer* bitmap = nullptr;
        // cachedGlyph takes no font object, so a hit proves that the bitmap is in the store. The
        // buffer it gives is deleted here.
        ASSERT_EQ(imp.glyphSource()->cachedGlyph(kH, bitmap, g), 1);
        EXPECT_GT(bitmap->length(), 0u);
        EXPECT_GT(g.height, 0);
        delete bitmap;
        // The blank glyph must be held too, or a page printed without the font could not tell a
        // space from a missing glyph.
        EXPECT_TRUE(imp.glyphSource()->holdsGlyph(nullptr, kSpace));
        EXPECT_GT(imp.glyphGeneration(), 0u) << "the font is written again with its new glyphs";
    }
}

TEST_F(BitmapFontTest, ANewGlyphRaisesTheGenerationAndACachedOneDoesNot) {
    EFont font("DejaVuSans.ttf");
    std::unique_ptr<GBitmapFontImp> imp(bitmapImp(font.fo));
    // 36 raises the generation once and not again when it comes back. 60000 is not in the font:
    // the call still returns 1, but it makes no glyph and leaves the generation at 2, so 38 is the
    // step to 3.
    struct Step {
        uint16_t code;
        uint32_t generation;
    } steps[] = {{36, 1}, {36, 1}, {37, 2}, {36, 2}, {60000, 2}, {38, 3}};
    for (const Step& s : steps) {
        EXPECT_EQ(imp->ensureGlyph(s.code, 0), 1);
        EXPECT_EQ(imp->glyphGeneration(), s.generation) << s.code;
    }
    // The range 32-255: one step per glyph made.
    const uint32_t before = imp->glyphGeneration();
    const uint32_t cached = imp->glyphSource()->glyphCount();
    EXPECT_EQ(imp->ensureCharRangeGlyphs(1, 0), 1);
    EXPECT_EQ(imp->glyphGeneration() - before, imp->glyphSource()->glyphCount() - cached);
    // A frozen generation stays.
    imp->setGlyphGeneration(fonts::kFrozenGeneration);
    imp->ensureGlyph(300, 0);
    EXPECT_EQ(imp->glyphGeneration(), fonts::kFrozenGeneration);
}

TEST_F(BitmapFontTest, AHeavierEffectiveWeightEmboldens) {
    EFont font("DejaVuSans.ttf", 70);
    // Only an effective weight above the font's own emboldens: 700 over 400 adds the amount for em
    // 70, which is 2, while 400 over 700 leaves the height alone.
    const struct {
        uint16_t weight, effective;
        int16_t grows;
    } cases[] = {{400, 400, 0}, {400, 700, 2}, {700, 400, 0}};
    // This font without simulated bold gives the height that each case is measured from.
    std::unique_ptr<GBitmapFontImp> plain(bitmapImp(font.fo, 400, 400, 70));
    GGlyphMetrics base;
    GByteBuffer* baseBits = nullptr;
    ASSERT_GT(plain->glyph(36, 0, base, baseBits), 0u);
    delete baseBits;
    for (const auto& c : cases) {
        std::unique_ptr<GBitmapFontImp> imp(bitmapImp(font.fo, c.weight, c.effective, 70));
        imp->ensureGlyph(36, 0);
        GGlyphMetrics m;
        GByteBuffer* bits = nullptr;
        EXPECT_GT(imp->glyph(36, 0, m, bits), 0u);
        delete bits;
        EXPECT_EQ(m.height, base.height + c.grows) << c.weight << "/" << c.effective;
        // Metrics taken alone must count the growth too, or a bold glyph would be placed by the
        // size of the plain one.
        GGlyphMetrics only;
        EXPECT_EQ(imp->glyphMetrics(36, only), 1);
        EXPECT_EQ(only.height, m.height);
    }
}

// An outline font's glyphs are placed by the engine's bitmaps of them up to
// the bitmaps' bound; beyond it by their outlines, without a bitmap made
// (one would take a megabyte at these sizes), within a pixel of where the
// bitmap would place them.
TEST_F(BitmapFontTest, BeyondTheBitmapBoundAnOutlineFontPlacesItsGlyphsByTheirOutlines) {
    // Nothing leaves the engine's cache while the test measures it.
    const size_t bound = QVEng_SetGlyphCacheLimit(size_t{1} << 30);
    for (const int16_t em : {int16_t(40), int16_t(fonts::kMostBitmapEmPixels), int16_t(2400)}) {
        SCOPED_TRACE(em);
        EFont font("DejaVuSans.ttf", ULONG(em));
        std::unique_ptr<GTTFontImp> outline(trueTypeImp(font.fo, em));
        std::unique_ptr<GBitmapFontImp> bitmap(bitmapImp(font.fo, 400, 400, em));
        for (const uint16_t glyph : {uint16_t(36), uint16_t(58), uint16_t(74)}) {
            SCOPED_TRACE(glyph);
            // The outline font has to go first. Both fonts share one engine font, so a bitmap
            // rendered earlier would already be in the engine's cache and the second call would
            // not show its cost.
            const size_t before = QVEng_GlyphCacheBytes();
            GGlyphMetrics placed, drawn;
            ASSERT_EQ(outline->glyphMetrics(glyph, placed), 1);
            const size_t measured = QVEng_GlyphCacheBytes() - before;
            ASSERT_EQ(bitmap->glyphMetrics(glyph, drawn), 1);
            // What the bitmap font adds by itself: the total growth less the part already measured
            // for the outline font.
            const size_t rendered = QVEng_GlyphCacheBytes() - before - measured;
            if (em <= fonts::kMostBitmapEmPixels) {
                EXPECT_EQ(std::vector<int>({placed.originX, placed.originY, placed.width, placed.height, placed.advance}),
                          std::vector<int>({drawn.originX, drawn.originY, drawn.width, drawn.height, drawn.advance}));
                continue;
            }
            // Placing by the outline may take less than a twentieth of what rendering takes: for a
            // bitmap of 1,000,000 bytes, under 50,000.
            EXPECT_LT(measured * 20, rendered) << "no bitmap is made to place the glyph";
            // Each edge may be off by one pixel, so a size, being the distance between two edges,
            // may be off by two.
            EXPECT_NEAR(placed.originX, drawn.originX, 1);
            EXPECT_NEAR(placed.originY, drawn.originY, 1);
            EXPECT_NEAR(placed.advance, drawn.advance, 2);
            EXPECT_NEAR(placed.height, drawn.height, 2);
            // The padded width is not compared with the drawn one, since a single pixel can add a
            // whole word: an advance of 64 fits in 64, but 65 needs 96.
            EXPECT_EQ(placed.width % 32, 0);
            EXPECT_GE(placed.width, placed.advance);
        }
    }
    QVEng_SetGlyphCacheLimit(bound);
}

TEST_F(BitmapFontTest, AdoptingAGlyphStoreLeavesTheSourceWithoutOne) {
    EFont font("DejaVuSans.ttf");
    std::unique_ptr<GBitmapFontImp> a(bitmapImp(font.fo));
    std::unique_ptr<GTTFontImp> b(trueTypeImp(font.fo));
    b->ensureGlyph(36, 0);
    a->ensureGlyph(37, 0);
    GBitmapFontManager* theirs = a->glyphSource();
    // The store itself moves: b now has the very object that a had, and a is left with null, so
    // the two fonts do not share it.
    b->adoptGlyphStore(*a);
    EXPECT_EQ(b->glyphSource(), theirs);
    EXPECT_EQ(a->glyphSource(), nullptr);
    // A font without a glyph source is inert.
    EXPECT_EQ(a->isUsable(), 0);
    EXPECT_EQ(a->ensureGlyph(36, 0), 0);
    GGlyphMetrics m;
    // A pointer that is not null and is not followed, put here to show that a failed call sets the
    // output to null.
    GByteBuffer* bits = reinterpret_cast<GByteBuffer*>(&m);
    EXPECT_EQ(a->glyph(36, 0, m, bits), 0u);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(a->glyphMetrics(36, m), 0);
}

TEST_F(BitmapFontTest, AFaceWithoutPostIsNotUsable) {
    // Both fonts go through the same rebuilding, so the missing table is the only difference
    // between them, and trouble caused by the rebuilding would show in the complete one.
    const fontfixture::Bytes withoutPost = dejaVuWithout({"post"});
    const fontfixture::Bytes whole = dejaVuWithout({});
    EFont missing(withoutPost);
    EFont complete(whole);
    ASSERT_NE(missing.fo, nullptr);
    ASSERT_NE(complete.fo, nullptr);
    std::unique_ptr<GTTFontImp> a(trueTypeImp(missing.fo));
    std::unique_ptr<GTTFontImp> b(trueTypeImp(complete.fo));
    // The file object is made all the same, so having one does not tell whether the font can be
    // used; isUsable does.
    ASSERT_NE(a->fontFile(), nullptr);
    EXPECT_EQ(a->isUsable(), 0);
    EXPECT_EQ(b->isUsable(), 1);
    GFontRequest request{missing.fo, metricsFor(40, 400), paramsFor(400), nullptr};
    EXPECT_EQ(GTTFont(request).isUsable(), 0);
}

TEST_F(BitmapFontTest, TheTrueTypeForwardsAnswerAsTheFontFile) {
    EFont font("DejaVuSans.ttf");
    GFontRequest request{font.fo, metricsFor(40, 400), paramsFor(400), nullptr};
    GTTFont handle(request);
    auto* imp = dynamic_cast<GTTFontImp*>(handle.implementation());
    ASSERT_NE(imp, nullptr);
    GTTFontFile* file = imp->fontFile();
    ASSERT_NE(file, nullptr);
    // The handle supplies its own engine font, while the file takes it as an argument. Each pair
    // of calls below must give the same result and the same outputs.
    void* fo = font.fo;
    const uint16_t glyph = handle.glyphIndex(0x41, 16);
    EXPECT_EQ(glyph, file->glyphIndex(fo, 0, 0x41, 16));
    // Equal answers alone could be two failures, so the glyph must also be a real one.
    EXPECT_NE(glyph, 0);
    EXPECT_EQ(handle.tableLength(fonts::kTableHead), file->tableLength(fo, fonts::kTableHead));
    // A head table is 54 bytes long by the font format, which checks the answer against something
    // other than the file object.
    EXPECT_EQ(handle.tableLength(fonts::kTableHead), 54u);
    uint16_t n1 = 0, n2 = 0;
    EXPECT_EQ(handle.glyphCount(&n1), file->glyphCount(fo, &n2));
    EXPECT_EQ(n1, n2);
    int16_t d1 = 0, d2 = 0;
    EXPECT_EQ(handle.typoDescender(&d1), file->typoDescender(fo, &d2));
    EXPECT_EQ(d1, d2);
    int16_t b1[4] = {}, b2[4] = {};
    EXPECT_EQ(handle.fontBoundingBox(&b1[0], &b1[1], &b1[2], &b1[3]),
              file->fontBoundingBox(fo, &b2[0], &b2[1], &b2[2], &b2[3]));
    EXPECT_EQ(std::vector<int16_t>(b1, b1 + 4), std::vector<int16_t>(b2, b2 + 4));
    uint16_t a1 = 0, a2 = 0;
    int16_t s1 = 0, s2 = 0;
    EXPECT_EQ(handle.horizontalMetrics(glyph, &a1, &s1), file->horizontalMetrics(fo, glyph, &a2, &s2));
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(handle.verticalMetrics(glyph, &a1, &s1), file->verticalMetrics(fo, glyph, &a2, &s2));
    EXPECT_EQ(handle.glyphOffset(glyph), file->glyphOffset(fo, glyph));
    GByteBuffer *x = nullptr, *y = nullptr;
    EXPECT_EQ(handle.glyphData(0, glyph, &x), file->glyphData(fo, 0, glyph, &y));
    ASSERT_TRUE(x && y);
    EXPECT_EQ(0, std::memcmp(x->data(), y->data(), x->length()));
    // x and y receive new buffers from the loadTable calls further down, so the old ones are
    // deleted first.
    delete x;
    delete y;
    uint8_t r1[16] = {}, r2[16] = {};
    EXPECT_EQ(handle.readTable(fonts::kTableHead, 0, 0, r1, 16), file->readTable(fo, fonts::kTableHead, 0, 0, r2, 16));
    EXPECT_EQ(0, std::memcmp(r1, r2, 16));
    EXPECT_EQ(handle.loadTable(fonts::kTableMaxp, 0, &x), file->loadTable(fo, fonts::kTableMaxp, 0, &y));
    delete x;
    delete y;
    const GTextMetrics& m = *imp->textMetrics();
    EXPECT_EQ(handle.glyphOutlineSize(glyph, 0x41, 0), file->glyphOutlineSize(fo, glyph, 0x41, 0, m));
    EXPECT_GT(handle.glyphOutline(0, glyph, 0x41, &x, 0, 0), 0u);
    delete x;
    // Lines: the strike-out starts from the ascent.
    int16_t p1 = 0, t1 = 0;
    // The implementation gives 16-bit values and the file 32-bit ones. The em of 40 passed to the
    // file is the one the metrics were made with.
    int32_t p2 = 0, t2 = 0;
    EXPECT_EQ(imp->underlineMetrics(p1, t1), file->underlineMetrics(fo, 40, &p2, &t2));
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(t1, t2);
    // p2 goes in as well as out. The file is given the ascent to start from, whereas the caller of
    // the implementation passes nothing.
    p2 = m.ascent;
    EXPECT_EQ(imp->strikeOutMetrics(p1, t1), file->strikeOutMetrics(fo, 40, &p2, &t2));
    EXPECT_EQ(p1, p2);
    // Preparing a glyph goes through the glyph index into the file's cache.
    EXPECT_EQ(imp->canRenderGlyphs(), file->preload(fo, 0));
    // ensureGlyph takes the character 0x42, but the cache is keyed by glyph index, so the look-up
    // below translates it first.
    EXPECT_EQ(imp->ensureGlyph(0x42, 16), 1);
    EXPECT_NE(file->implementation()->glyphCache()->find(file->glyphIndex(fo, 0, 0x42, 16)), nullptr);
}

TEST_F(BitmapFontTest, FontsWithoutTheirImplementationOrFileAnswerFailure) {
    // A default handle has no implementation, and each call on it must answer 0 instead of
    // following a null pointer.
    GTTFont empty;
    int16_t v = 0;
    uint16_t u = 0;
    GByteBuffer* out = nullptr;
    GGlyphMetrics m;
    uint8_t bytes[4];
    EXPECT_EQ(empty.loadTable(0, 0, &out), 0u);
    EXPECT_EQ(empty.readTable(0, 0, 0, bytes, 4), 0u);
    EXPECT_EQ(empty.glyphData(0, 1, &out), 0u);
    EXPECT_EQ(empty.glyphOutline(0, 1, 1, &out, 0, 0), 0u);
    EXPECT_EQ(empty.glyphOutlineSize(1, 1, 0), 0u);
    EXPECT_EQ(empty.glyphOffset(1), 0u);
    EXPECT_EQ(empty.fontBoundingBox(&v, &v, &v, &v), 0);
    EXPECT_EQ(empty.glyphIndex(65, 16), 0);
    EXPECT_EQ(empty.glyphCount(&u), 0);
    EXPECT_EQ(empty.typoDescender(&v), 0);
    EXPECT_EQ(empty.horizontalMetrics(1, &u, &v), 0);
    EXPECT_EQ(empty.verticalMetrics(1, &u, &v), 0);
    EXPECT_EQ(empty.tableLength(0), 0u);
    EXPECT_EQ(empty.glyph(65, 0, m, out), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(empty.glyphMetrics(65, m), 0);
    EXPECT_EQ(empty.isUsable(), 0);
    EXPECT_EQ(empty.fontType(), 0);
    // An implementation without a file (as a restore without one leaves it).
    GTTFontImp bare;
    EXPECT_EQ(bare.isUsable(), 0);
    EXPECT_EQ(bare.canRenderGlyphs(), 0);
    EXPECT_EQ(bare.ensureGlyph(65, 16), 0);
    EXPECT_EQ(bare.ensureCharRangeGlyphs(2, 0), 0);
    EXPECT_EQ(bare.loadTable(0, 0, &out), 0u);
    // One variable serves for both outputs, as only the failure counts here.
    EXPECT_EQ(bare.underlineMetrics(v, v), 0);
    EXPECT_EQ(bare.strikeOutMetrics(v, v), 0);
    // There is no file to attach, but the font still takes the mark.
    bare.markForSave(7);
    EXPECT_EQ(bare.saveMark(), 1);
}

TEST_F(BitmapFontTest, MarkingATrueTypeFontForSavingAttachesItsFile) {
    EFont font("DejaVuSans.ttf");
    std::unique_ptr<GTTFontImp> imp(trueTypeImp(font.fo));
    // Making the font does not put its file in the pool; marking it does. The 7 given to
    // markForSave is the number under which the file is then attached.
    EXPECT_EQ(pool->cachedCount(), 0u);
    imp->markForSave(7);
    EXPECT_EQ(imp->saveMark(), 1);
    EXPECT_EQ(pool->cachedCount(), 1u);
    EXPECT_TRUE(imp->fontFile()->implementation()->isAttached(7));
}

TEST_F(BitmapFontTest, StoredFontsRestoreEqualOnEveryCarrier) {
    EFont font("DejaVuSans.ttf");
    std::unique_ptr<GBitmapFontImp> bitmap(bitmapImp(font.fo, 400, 700));
    std::unique_ptr<GTTFontImp> trueType(trueTypeImp(font.fo));
    // A glyph is prepared in each font so that the records are not stored with empty caches; the
    // two bare objects below cover the form without a font.
    bitmap->ensureGlyph(36, 0);
    trueType->ensureGlyph(0x41, 16);
    trueType->markForSave(7);  // the pool keeps the file for restored handles
    GBitmapFontImp bare;
    GTTFontImp bareTrueType;
    const GObject* objects[] = {bitmap.get(), trueType.get(), &bare, &bareTrueType};
    for (const GObject* o : objects) {
        EXPECT_EQ(bytesSavedOnFile(*o), o->binaryStoreSize()) << o->isA();
        for (Carrier c : kCarriers) {
            GObjectPtr restored(dynamic_cast<GObject*>(restoreObject(c, storeObject(c, o))));
            ASSERT_NE(restored.get(), nullptr) << o->isA();
            EXPECT_EQ(restored->isA(), o->isA());
            EXPECT_TRUE(restored->isEqual(o)) << o->isA() << " " << carrierName(c);
        }
    }
    // The restored TrueType font reads the same file.
    GObjectPtr back(dynamic_cast<GObject*>(restoreObject(Carrier::file, storeObject(Carrier::file, trueType.get()))));
    auto* t = dynamic_cast<GTTFontImp*>(back.get());
    ASSERT_TRUE(t && t->fontFile());
    // The same pointer, not an equal copy: the restored font shares the file implementation with
    // the one it was stored from.
    EXPECT_EQ(t->fontFile()->implementation(), trueType->fontFile()->implementation());
    EXPECT_FALSE(bitmap->isEqual(&bare));
    // Handles: the version word only, after the handle's reference.
    GFontRequest request{font.fo, metricsFor(40, 400), paramsFor(400), nullptr};
    // A handle's record does not carry the implementation, so the restored handle has the right
    // class but nothing behind it.
    GTTFont handle(request);
    GBitmapFont bitmapHandle(request);
    GFont* handles[] = {&handle, &bitmapHandle};
    for (GFont* h : handles) {
        EXPECT_EQ(bytesSavedOnFile(*h), h->binaryStoreSize());
        for (Carrier c : kCarriers) {
            GObjectPtr restored(dynamic_cast<GObject*>(restoreObject(c, storeObject(c, h))));
            ASSERT_NE(restored.get(), nullptr);
            EXPECT_EQ(restored->isA(), h->isA());
            EXPECT_EQ(static_cast<GFont*>(restored.get())->implementation(), nullptr) << "no database holds it";
        }
    }
    // Cut implementation records restore nothing.
    for (Carrier c : kCarriers) {
        const Bytes bytes = storeObject(c, bitmap.get());
        // The first 200 and the last 64 bytes are cut one at a time and the middle in steps of 97,
        // which keeps the number of restores down. The full length is left out, as that record
        // does restore.
        for (std::size_t keep = 0; keep < bytes.size(); keep += (keep < 200 || keep + 64 > bytes.size()) ? 1 : 97) {
            GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(c, Bytes(bytes.begin(), bytes.begin() + keep))));
            EXPECT_EQ(hold.get(), nullptr) << carrierName(c) << keep;
        }
    }
}

}  // namespace

TEST_F(BitmapFontTest, AHandleMadeFromAnEngineFontKeepsItWhileItsCopiesComeAndGo) {
    EFont font("DejaVuSans.ttf");
    const GFontRequest request{font.fo, metricsFor(40, 400), paramsFor(400), nullptr};
    GTTFont handle(request);
    GBitmapFont bitmap(request);
    // A copy for each use (as a text graphic takes one), gone after it.
    for (uint16_t code : {u'A', u'B', u'C'}) {
        SCOPED_TRACE(code);
        {
            // Both copies end with this block. Their going must not drop the engine font, since
            // handle and bitmap were made from it and still need it.
            GTTFont use(handle);
            GBitmapFont bitmapUse(bitmap);
            EXPECT_NE(use.glyphIndex(code, 16), 0);
        }
        // A copy taken after the others have gone must still reach the engine font. Reading glyph
        // data through it shows that the binding works and is not merely a pointer left over.
        GTTFont next(handle);
        EXPECT_EQ(next.systemFont(), font.fo);
        EXPECT_EQ(bitmap.systemFont(), font.fo);
        const uint16_t glyph = next.glyphIndex(code, 16);
        EXPECT_NE(glyph, 0);
        GByteBuffer* data = nullptr;
        EXPECT_NE(next.glyphData(1, glyph, &data), 0u);
        delete data;
    }
    // A binding for one use (the text path's) ends with the first holder
    // that goes, as the engine object may end with it.
    handle.setSystemFont(font.fo);
    { GTTFont use(handle); }
    // The short-lived copy was the first holder to go, so handle has lost the engine font as well,
    // and a look-up answers 0.
    EXPECT_EQ(handle.systemFont(), nullptr);
    EXPECT_EQ(handle.glyphIndex(u'A', 16), 0);
    // The handle made from the object going takes the binding with it.
    auto* made = new GTTFont(request);
    GTTFont copy(*made);
    delete made;
    // The copy outlives the handle that was made from the engine font, but it must not keep
    // pointing at that font.
    EXPECT_EQ(copy.systemFont(), nullptr);
}
