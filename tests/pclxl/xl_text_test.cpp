// Text of the PCL XL generator: text string graphics made from the engine's
// font objects go through the generator into a recording channel and are
// read back with the test-side PCL XL reader and its font parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "classlib/wstring.h"
#include "driver/driver_ids.h"
#include "engine/testing.h"
#include "fonts/bitmap_font.h"
#include "fonts/download_list.h"
#include "fonts/ttflplnt.h"
#include "framework/media.h"
#include "graphics/document_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "graphics/text_graphic.h"
#include "pclxl/korval.h"
#include "pclxl/korval_members.h"
#include "pclxl/xl_font_download.h"
#include "pclxl/xl_font_records.h"
#include "pclxl/xl_ids.h"
#include "pipeline/pipeline_ids.h"
#include "platform/code_page_converter.h"
#include "support/engine_font.h"
#include "support/pclxl_reader.h"
#include "support/tt_fixture_font.h"
#include "winnt/os_factory_nt.h"
#include "xl_test_channel.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_xl_text_test {

namespace {

using qvtest::PclXlReader;
using qvtest::RecordingChannel;
using qvtest::XlOperator;

constexpr int32_t kUnicode = 16;
constexpr int kFontName = 168;
constexpr int kCharSize = 166;

// A small TrueType font of the glyphs given, with their metrics and a
// Unicode character map.
fontfixture::Bytes craftedFont(const std::vector<fontfixture::Bytes>& glyphs,
                               const std::vector<std::pair<uint16_t, int16_t>>& metrics,
                               const std::map<uint16_t, uint16_t>& characters) {
    using namespace fontfixture;
    const uint16_t count = static_cast<uint16_t>(glyphs.size());
    const auto [glyf, locaTable] = glyphTables(glyphs, true);
    FontBuilder b;
    b.table("head", head(0, 0, 1000, 1000, 1));
    b.table("maxp", maxp(count));
    b.table("hhea", metricsHeader(count));
    b.table("hmtx", metricsTable(metrics, {}));
    b.table("glyf", glyf);
    b.table("loca", locaTable);
    b.table("cmap", cmap({{3, 1, cmapFormat4(characters)}}));
    b.table("OS/2", os2(0x20, 0x7E, -200));
    return b.build();
}

GFontRequest requestFor(FONTOBJ* fo, int16_t em, const char* face = "DejaVu Sans") {
    GTextMetrics m = qvtest::dejaVuMetrics(em, 400);
    m.faceName = RWCString(face);
    m.internalLeading = static_cast<int16_t>(em / 8);
    m.maxCharWidth = em;
    m.averageCharWidth = static_cast<int16_t>(em / 2);
    GFontParams p;
    p.effectiveWeight = 400;
    return GFontRequest{fo, m, p, nullptr};
}

class XlText : public ::testing::Test {
protected:
    void SetUp() override {
        GTTFontPool::destroySingleton();
        GTTFontPoolNT::createSingleton();
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
        auto* start = new GDocumentStart(RWWString(u"doc"), RWWString(u"LPT1:"), nullptr);
        GCommandPtr hold(start);
        start->setOutputChannel(&channel);
        ASSERT_EQ(g.onDocumentStart(*start), 0);
        g.stateFor(graphics::kPageStateId)
            ->insert(new GMedia("Letter", GShortPair(5100, 6600), GShortPair(4800, 6300), GShortPair(150, 150), 0,
                                1, 600, 600, driver::kAttrPageMedia));
        GPageStart page;
        ASSERT_EQ(g.onPageStart(page), 0);
    }
    void TearDown() override {
        GTTFontPool::destroySingleton();
        GCodePageConverter::destroyInstance();
    }

    uint16_t print(const GTTFont& font, const std::u16string& text, int16_t x, int16_t y) {
        codes_.emplace_back(text.begin(), text.end());
        const std::vector<uint16_t>& c = codes_.back();
        std::vector<int16_t> widths(c.size(), 60);
        GTextStringGraphic graphic(new GTTFont(font), kUnicode, c.data(), widths.data(), 0,
                                   static_cast<uint32_t>(c.size()), GPoint16{x, y}, nullptr, nullptr);
        return graphic.accept(g);
    }

    PclXlReader finish() {
        GPageEnd end;
        EXPECT_EQ(g.onPageEnd(end), 0);
        GDocumentEnd done;
        EXPECT_EQ(g.onDocumentEnd(done), 0);
        PclXlReader r(channel.bytes());
        std::string errors;
        for (const std::string& e : r.errors()) errors += e + "\n";
        EXPECT_EQ(errors, "");
        return r;
    }

    static std::vector<std::string> selections(const PclXlReader& r) {
        std::vector<std::string> out;
        for (const XlOperator* op : r.find("SetFont"))
            out.push_back(op->attribute(kFontName)->text() + "@" +
                          std::to_string(static_cast<int>(op->attribute(kCharSize)->number())));
        return out;
    }

    GOSFactoryNT factory;
    RecordingChannel channel;
    GKorval g{RWCString("XL"), nullptr, nullptr, 101};
    std::vector<std::vector<uint16_t>> codes_;
};

}  // namespace

TEST(XlCharIds, IdsSkipTheIdentityRangeOfTheGeneralPunctuation) {
    GKorvalCharIdAllocator ids;
    // Codes outside the identity ranges take ids 256, 257, ...
    uint16_t code = 0x4E00;
    uint16_t last = 0;
    while (last != 0x1FFF) last = ids.idFor(code++);
    EXPECT_EQ(ids.idFor(code++), 0x2100);
    EXPECT_EQ(ids.idFor(code++), 0x2101);
    // Codes 0x2000-0x20FF are their own id and never handed out.
    EXPECT_EQ(ids.idFor(0x2010), 0x2010);
}

TEST(XlFontBlocks, AFontOf1500CharactersDeclares1024) {
    GTextMetrics m;
    m.firstChar = 0;
    m.lastChar = 1499;
    const pclxl::FontBlocks b = pclxl::fontBlocks(m);
    EXPECT_EQ(b.count, 1024u);
    EXPECT_EQ(b.blocks, 6u);
    EXPECT_EQ(b.flag, 1u);
    m.lastChar = 200;
    EXPECT_EQ(pclxl::fontBlocks(m).count, 201u);
    EXPECT_EQ(pclxl::fontBlocks(m).flag, 0u);
}

TEST_F(XlText, OneSetFontForTwoStringsAndAgainForAnotherSize) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 100);
    GTTFont font(requestFor(e.fo, 100));
    GTTFont bigger(requestFor(e.fo, 200));
    ASSERT_EQ(print(font, u"Hello", 300, 400), 0);
    ASSERT_EQ(print(font, u"Hole", 300, 600), 0);
    ASSERT_EQ(print(bigger, u"Big", 300, 900), 0);
    const PclXlReader r = finish();
    EXPECT_EQ(selections(r), (std::vector<std::string>{"0TTDejaVu Sans@100", "0TTDejaVu Sans@200"}));
    EXPECT_EQ(r.count("BeginFontHeader"), 1u) << "one download serves both sizes";
    EXPECT_EQ(r.count("Text"), 3u);
    const std::vector<qvtest::XlFont> fonts = qvtest::collectFonts(r);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_TRUE(fonts[0].errors.empty()) << fonts[0].errors.front();
    // Glyph 0 and each letter once.
    std::set<int> codes;
    for (const qvtest::XlChar& c : fonts[0].all) codes.insert(c.code);
    EXPECT_EQ(codes, (std::set<int>{'H', 'e', 'l', 'o', 'B', 'i', 'g', 0xFFFF}));
}

TEST_F(XlText, RemovingTheCurrentFontSelectsItAgain) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 100);
    GTTFont font(requestFor(e.fo, 100));
    ASSERT_EQ(print(font, u"One", 300, 400), 0);
    // Printer memory runs short: the font leaves the printer.
    ASSERT_NE(g.downloadList()->evictOne(), 0u);
    // The same font object again: its first text's copy has gone meanwhile.
    ASSERT_EQ(print(font, u"One", 300, 600), 0);
    const PclXlReader r = finish();
    EXPECT_EQ(selections(r), (std::vector<std::string>{"0TTDejaVu Sans@100", "0TTDejaVu Sans@100"}));
    // Removed once for the memory, once at the job's end; defined again
    // before the second text, with its characters sent again.
    EXPECT_EQ(r.count("RemoveFont"), 2u);
    EXPECT_EQ(r.count("BeginFontHeader"), 2u);
    const std::vector<qvtest::XlFont> fonts = qvtest::collectFonts(r);
    ASSERT_EQ(fonts.size(), 2u);
    for (const qvtest::XlFont& f : fonts) {
        std::set<int> codes;
        for (const auto& [code, c] : f.chars) codes.insert(code);
        EXPECT_EQ(codes, (std::set<int>{'O', 'n', 'e', 0xFFFF}));
    }
}

// The printer's memory holds one font at a time: each new face makes room
// by removing the one before, and a face used again is sent again.
TEST_F(XlText, AFontThatDoesNotFitThePrintersMemoryRemovesTheOneBefore) {
    qvtest::RecordedFont sansFace("DejaVuSans.ttf", 100), serifFace("DejaVuSerif.ttf", 100);
    GTTFont sans(requestFor(sansFace.fo, 100));
    GTTFont serif(requestFor(serifFace.fo, 100, "DejaVu Serif"));
    ASSERT_EQ(print(sans, u"One", 300, 400), 0);
    const uint32_t one = g.printerMemory().used();
    ASSERT_GT(one, 0u) << "the download is counted against the printer's memory";
    // Room for the first font and hardly a byte more.
    g.printerMemory().reset(one + 16);
    g.printerMemory().consume(one);
    ASSERT_EQ(print(serif, u"Two", 300, 600), 0);
    ASSERT_EQ(print(sans, u"One", 300, 800), 0);
    const PclXlReader r = finish();
    EXPECT_EQ(selections(r),
              (std::vector<std::string>{"0TTDejaVu Sans@100", "1TTDejaVu Serif@100", "0TTDejaVu Sans@100"}));
    // Downloads (+) and removals (-) in the stream's order.
    std::vector<std::string> events;
    for (const XlOperator& op : r.operators())
        if ((op.name == "BeginFontHeader" || op.name == "RemoveFont") && op.attribute(kFontName))
            events.push_back((op.name == "RemoveFont" ? "-" : "+") + op.attribute(kFontName)->text());
    ASSERT_GE(events.size(), 5u);
    const std::string a = events[0].substr(1), b = events[2].substr(1);
    EXPECT_NE(a, b);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 5),
              (std::vector<std::string>{"+" + a, "-" + a, "+" + b, "-" + b, "+" + a}));
    EXPECT_EQ(r.count("BeginFontHeader"), 3u);
}

TEST_F(XlText, AFontObjectUsedAgainSendsTheNewCharactersOfItsNextText) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 100);
    GTTFont font(requestFor(e.fo, 100));
    ASSERT_EQ(print(font, u"AB", 300, 400), 0);
    ASSERT_EQ(print(font, u"CD", 300, 600), 0);
    const PclXlReader r = finish();
    const std::vector<qvtest::XlFont> fonts = qvtest::collectFonts(r);
    ASSERT_EQ(fonts.size(), 1u);
    std::set<int> codes;
    for (const qvtest::XlChar& c : fonts[0].all) {
        codes.insert(c.code);
        EXPECT_FALSE(c.glyph.empty()) << c.code;
    }
    EXPECT_EQ(codes, (std::set<int>{'A', 'B', 'C', 'D', 0xFFFF}));
}

TEST_F(XlText, AFontWithoutHorizontalMetricsIsNotDownloadedAsTrueTypeButAsBitmaps) {
    fontfixture::Bytes bytes = fontfixture::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(bytes.empty());
    // The "hmtx" entry renamed: the font has no horizontal metrics.
    const uint16_t tables = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    for (uint16_t i = 0; i < tables; ++i) {
        uint8_t* tag = bytes.data() + 12 + 16 * i;
        if (std::string(reinterpret_cast<char*>(tag), 4) == "hmtx") std::memcpy(tag, "hmtX", 4);
    }
    qvtest::RecordedFont e(bytes, 100);
    ASSERT_NE(e.fo, nullptr);
    GTTFont font(requestFor(e.fo, 100));
    ASSERT_EQ(print(font, u"Text", 300, 400), 0);
    const PclXlReader r = finish();
    for (const XlOperator* op : r.find("BeginFontHeader"))
        EXPECT_EQ(op->attribute(kFontName)->text().find("TT"), std::string::npos);
    // Whatever it prints in was defined first.
    const std::vector<qvtest::XlFont> fonts = qvtest::collectFonts(r);
    for (const std::string& s : selections(r)) {
        bool defined = false;
        for (const qvtest::XlFont& f : fonts) defined = defined || s.rfind(f.name + "@", 0) == 0;
        EXPECT_TRUE(defined) << s;
    }
}

TEST_F(XlText, ASelfReferencingCompositeAndTruncatedTablesEndWithoutACrash) {
    using namespace fontfixture;
    // Glyph 1 names itself; glyph 2 names glyph 1 and itself; glyph 0 a
    // simple one.
    Bytes font = craftedFont({simpleGlyph(0, 0, 400, 400), compositeGlyph({1}), compositeGlyph({1, 2})},
                             {{500, 10}, {500, 10}, {500, 10}}, {{0x41, 1}, {0x42, 2}});
    qvtest::RecordedFont e(font, 100);
    ASSERT_NE(e.fo, nullptr);
    GTTFont tt(requestFor(e.fo, 100, "Crafted"));
    ASSERT_EQ(print(tt, u"ABAB", 300, 400), 0);
    // The same file cut short inside its tables.
    font.resize(font.size() - 30);
    qvtest::RecordedFont cut(font, 100);
    if (cut.fo) {
        GTTFont short1(requestFor(cut.fo, 120, "Crafted"));
        EXPECT_EQ(print(short1, u"AB", 300, 800), 0);
    }
    const PclXlReader r = finish();
    const std::vector<qvtest::XlFont> fonts = qvtest::collectFonts(r);
    ASSERT_FALSE(fonts.empty());
    for (const qvtest::XlFont& f : fonts) EXPECT_TRUE(f.errors.empty()) << f.name << ": " << f.errors.front();
    // Each glyph of the whole font went once: the walks ended.
    std::vector<int> glyphs;
    for (const qvtest::XlChar& c : fonts[0].all) glyphs.push_back(c.glyphId);
    EXPECT_EQ(glyphs, (std::vector<int>{0, 1, 2}));
}

TEST_F(XlText, ACompositeIsPlacedByItsOwnMetricsNotByAComponentsThePrinterLacks) {
    using namespace fontfixture;
    // Glyph 3 is made of glyphs 1 and 2, each flagged to lend its metrics
    // (with a two-by-two matrix, so the records are of the longest kind).
    qvtest::RecordedFont e(craftedFont({simpleGlyph(10, 0, 400, 400), simpleGlyph(50, 0, 550, 500),
                                        simpleGlyph(20, 600, 280, 700), compositeGlyph({1, 2}, 0x0200 | 0x0080)},
                                       {{500, 10}, {600, 50}, {300, 20}, {600, 50}}, {{0x41, 3}}),
                           100);
    ASSERT_NE(e.fo, nullptr);
    GTTFont tt(requestFor(e.fo, 100, "Crafted"));
    ASSERT_EQ(print(tt, u"A", 300, 400), 0);
    const PclXlReader r = finish();
    const std::vector<qvtest::XlFont> fonts = qvtest::collectFonts(r);
    ASSERT_EQ(fonts.size(), 1u);
    ASSERT_TRUE(fonts[0].chars.count('A'));
    const qvtest::XlChar& a = fonts[0].chars.at('A');
    EXPECT_EQ(a.glyphId, 3);
    EXPECT_EQ(a.lsb, 50);
    EXPECT_EQ(a.advance, 600);
    // The font's glyph but for the lending flag of each component.
    Bytes expected = compositeGlyph({1, 2}, 0x0080);
    EXPECT_EQ(a.glyph, expected);
    // Both components follow under the shared code, after glyph 0.
    std::vector<int> components;
    for (const qvtest::XlChar& c : fonts[0].all)
        if (c.code == 0xFFFF) components.push_back(c.glyphId);
    EXPECT_EQ(components, (std::vector<int>{0, 1, 2}));
}

TEST_F(XlText, TheLongestStringGoesAsOneTextOfItsWholeLength) {
    // A string holds at most 65535 characters, as many as one Text's array
    // counts: all of them go, with all of their spacing.
    qvtest::RecordedFont e("DejaVuSans.ttf", 100);
    GTTFont font(requestFor(e.fo, 100));
    std::u16string text(65535, u'a');
    text.back() = u'b';
    ASSERT_EQ(print(font, text, 300, 400), 0);
    const PclXlReader r = finish();
    const auto texts = r.find("Text");
    ASSERT_EQ(texts.size(), 1u);
    const qvtest::XlValue* codes = texts[0]->attribute(171);
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(codes->numbers.size(), 65535u);
    EXPECT_NE(codes->number(65534), codes->number(0));
    EXPECT_EQ(texts[0]->attribute(175)->numbers.size(), 65535u);
}

TEST_F(XlText, TextThatCannotBePrintedLeavesLaterTextAndImagesTransparent) {
    // Opaque text (a raster operation and a colour brush): the transfer
    // modes go opaque for the text and back to transparent after it, also
    // when the text ends early (a printer font whose description is gone).
    auto& m = pclxl::korvalMembers(g);
    m.ropMode = 1;
    m.brushKind = pclxl::kPaintColor;
    qvtest::RecordedFont e("DejaVuSans.ttf", 100);
    auto* font = new GTTFont(requestFor(e.fo, 100));
    auto* handle = new GKorvalDownloadHandle(&g);
    handle->setKind(fonts::kDownloadResident);
    font->setDownloadRecord(handle);
    const std::vector<uint16_t> codes{'x', 'y'};
    const std::vector<int16_t> widths(2, 60);
    GTextStringGraphic graphic(font, kUnicode, codes.data(), widths.data(), 0, 2, GPoint16{300, 400}, nullptr,
                               nullptr);
    graphic.accept(g);
    const PclXlReader r = finish();
    EXPECT_EQ(r.count("Text"), 0u) << "nothing to print with";
    for (const char* op : {"SetPatternTxMode", "SetSourceTxMode"}) {
        const auto sets = r.find(op);
        ASSERT_FALSE(sets.empty()) << op;
        EXPECT_EQ(sets.back()->attribute(45)->number(), pclxl::kTxTransparent) << op;
    }
}

TEST_F(XlText, AStringReportedAsPrintedHasItsGlyphsNotedWhateverAllocationFails) {
    // Each allocation of a first string fails in turn: the string fails (the
    // output stops), or it is printed and its download record knows its
    // glyphs, so that the same string again sends none of them a second
    // time (a glyph the record could not note was sent with every string).
    qvtest::RecordedFont e("DejaVuSans.ttf", 100);
    // Prints "AB" twice on a generator and font of their own, the nth allocation of
    // the first string failing; answers the first string's status and the
    // codes of the characters sent, in order.
    auto twice = [&](uint32_t failAt, uint64_t* calls) {
        const GTTFont font(requestFor(e.fo, 100));
        RecordingChannel out;
        EXPECT_EQ(out.open(RWWString(u"doc")), 0);
        GKorval xl{RWCString("XL"), nullptr, nullptr, 101};
        auto* start = new GDocumentStart(RWWString(u"doc"), RWWString(u"LPT1:"), nullptr);
        GCommandPtr hold(start);
        start->setOutputChannel(&out);
        EXPECT_EQ(xl.onDocumentStart(*start), 0);
        xl.stateFor(graphics::kPageStateId)
            ->insert(new GMedia("Letter", GShortPair(5100, 6600), GShortPair(4800, 6300), GShortPair(150, 150), 0,
                                1, 600, 600, driver::kAttrPageMedia));
        GPageStart page;
        EXPECT_EQ(xl.onPageStart(page), 0);
        const std::vector<uint16_t> codes{'A', 'B'};
        const std::vector<int16_t> widths(2, 60);
        // The nth allocation of the string's output fails (not of the
        // graphic's making).
        auto print = [&](uint32_t failing) {
            GTextStringGraphic graphic(new GTTFont(font), kUnicode, codes.data(), widths.data(), 0, 2,
                                       GPoint16{300, 400}, nullptr, nullptr);
            const uint64_t before = QVEng_AllocationCalls();
            QVEng_FailAllocationAfter(failing, 0);
            const uint16_t status = graphic.accept(xl);
            QVEng_FailAllocationAfter(0, 0);
            if (calls && failing == 0) *calls = QVEng_AllocationCalls() - before;
            return status;
        };
        const uint16_t first = print(failAt);
        std::vector<int> sent;
        if (first != 0) {
            EXPECT_EQ(xl.outputUsable(), 0) << failAt << ": the output stops";
            return std::make_pair(first, sent);
        }
        calls = nullptr;
        EXPECT_EQ(print(0), 0);
        GPageEnd end;
        EXPECT_EQ(xl.onPageEnd(end), 0);
        GDocumentEnd done;
        EXPECT_EQ(xl.onDocumentEnd(done), 0);
        for (const qvtest::XlFont& f : qvtest::collectFonts(PclXlReader(out.bytes())))
            for (const qvtest::XlChar& c : f.all) sent.push_back(c.code);
        return std::make_pair(first, sent);
    };
    uint64_t calls = 0;
    const auto whole = twice(0, &calls);
    ASSERT_EQ(whole.first, 0);
    ASSERT_EQ(whole.second, (std::vector<int>{0xFFFF, 'A', 'B'}));
    ASSERT_GT(calls, 0u);
    for (uint32_t n = 1; n <= calls; ++n) {
        const auto run = twice(n, nullptr);
        if (run.first == 0) {
            EXPECT_EQ(run.second, whole.second) << "allocation " << n << " of " << calls;
        }
    }
}

// A page replayed from the spool has its fonts without the engine's font
// object: a bitmap font with the glyphs its cache kept, a TrueType font
// with the glyph data its file kept. A character with ink whose bitmap or
// data cannot be had fails the text with the unreadable-store status: it
// is neither downloaded as an empty glyph nor taken as sent (so the next
// string does not show it blank either), and the text is not shown. The
// space, which the font holds as empty, still goes.
// A TrueType handle whose characters map to glyphs through a table kept
// beside it.
class KeptMap : public GTTFont {
public:
    KeptMap(const GTTFont& font, const std::map<uint16_t, uint16_t>& glyphs) : GTTFont(font), glyphs_(glyphs) {}
    uint16_t glyphIndex(uint16_t code, int32_t) override {
        const auto found = glyphs_.find(code);
        return found == glyphs_.end() ? 0 : found->second;
    }

private:
    std::map<uint16_t, uint16_t> glyphs_;
};

TEST_F(XlText, ACharacterWhoseGlyphCannotBeHadFailsTheTextInsteadOfPrintingBlank) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 100);
    auto show = [&](GFont* font, int32_t encoding, const std::vector<uint16_t>& codes, int16_t y) {
        std::vector<int16_t> widths(codes.size(), 60);
        GTextStringGraphic graphic(font, encoding, codes.data(), widths.data(), 0,
                                   static_cast<uint32_t>(codes.size()), GPoint16{300, y}, nullptr, nullptr);
        return graphic.accept(g);
    };
    constexpr int32_t kIndices = graphics::kEncodingGlyphIndices;

    // Bitmaps: the kept font has the space and I in its cache.
    constexpr uint16_t kSpace = 0x03, kH = 0x2B, kI = 0x4C;  // DejaVu Sans' glyph indices
    const std::unique_ptr<GBitmapFont> live(new GBitmapFont(requestFor(e.fo, 100)));
    live->implementation()->ensureGlyph(kSpace, kIndices);
    live->implementation()->ensureGlyph(kI, kIndices);
    const std::unique_ptr<GBitmapFont> kept(new GBitmapFont(requestFor(nullptr, 100)));
    kept->implementation()->adoptGlyphStore(*live->implementation());
    EXPECT_EQ(show(new GBitmapFont(*kept), kIndices, {kSpace, kI}, 400), 0);
    EXPECT_EQ(show(new GBitmapFont(*kept), kIndices, {kI, kH, kSpace}, 500), pipeline::kStoreUnreadableStatus);
    EXPECT_EQ(show(new GBitmapFont(*kept), kIndices, {kH}, 600), pipeline::kStoreUnreadableStatus)
        << "H was not taken as sent";
    // The face with its font object sends H then.
    EXPECT_EQ(show(new GBitmapFont(requestFor(e.fo, 100)), kIndices, {kH}, 700), 0);

    // TrueType: the face downloaded with its font object, then the space
    // and A prepared, and the font object gone (the characters' glyphs as
    // the face's map gave them: a replayed face keeps its map).
    GTTFont tt(requestFor(e.fo, 120));
    EXPECT_EQ(show(new GTTFont(tt), kUnicode, {'I'}, 1000), 0);
    tt.implementation()->ensureGlyph(' ', kUnicode);
    tt.implementation()->ensureGlyph('A', kUnicode);
    std::map<uint16_t, uint16_t> glyphs;
    for (uint16_t c : {' ', 'A', 'H', 'I'}) glyphs[c] = tt.glyphIndex(c, kUnicode);
    tt.implementation()->setSystemFont(nullptr);
    auto replayed = [&] { return new KeptMap(tt, glyphs); };
    EXPECT_EQ(show(replayed(), kUnicode, {' ', 'A'}, 1100), 0);
    EXPECT_EQ(show(replayed(), kUnicode, {'A', 'H'}, 1200), pipeline::kStoreUnreadableStatus);
    EXPECT_EQ(show(replayed(), kUnicode, {'H'}, 1300), pipeline::kStoreUnreadableStatus) << "H was not taken as sent";

    const PclXlReader r = finish();
    EXPECT_EQ(r.find("Text").size(), 4u) << "the failed texts are not shown";
    const std::vector<qvtest::XlFont> fonts = qvtest::collectFonts(r);
    ASSERT_EQ(fonts.size(), 2u);
    // No empty glyph stands in for H: the bitmap font's characters are the
    // space (empty), I and H, each with ink, H from the font object.
    ASSERT_EQ(fonts[0].all.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t>& bits = fonts[0].all[i].bitmap;
        const bool ink = std::any_of(bits.begin(), bits.end(), [](uint8_t b) { return b != 0; });
        EXPECT_EQ(ink, i != 0) << "the space blank, I and H inked: " << i;
    }
    std::vector<int> codes;
    for (const qvtest::XlChar& c : fonts[1].all) codes.push_back(c.code);
    EXPECT_EQ(codes, (std::vector<int>{0xFFFF, 'I', ' ', 'A'}));
    ASSERT_EQ(fonts[1].all.size(), 4u);
    EXPECT_TRUE(fonts[1].all[2].glyph.empty()) << "the space, empty";
    EXPECT_FALSE(fonts[1].all[3].glyph.empty());
}

}  // namespace qvt_xl_text_test
