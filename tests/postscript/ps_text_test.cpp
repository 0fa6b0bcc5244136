// The PostScript generator's text: Type 42 downloads of TrueType fonts
// (each glyph once, sub-fonts of 256 glyphs, font-delete lines when a font
// is evicted), Type 3 downloads of bitmap glyphs, printer fonts re-encoded
// for the text's character set, the application's font downloads and
// their names, the character-code allocator, and pages of text run in
// Ghostscript, whose string arrays are read back and checked against the
// font file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "classlib/wstring.h"
#include "fonts/bitmap_font.h"
#include "fonts/device_font_list.h"
#include "fonts/ttflplnt.h"
#include "framework/configuration.h"
#include "graphics/document_command.h"
#include "graphics/download_face.h"
#include "graphics/pass_through_command.h"
#include "graphics/state_command.h"
#include "graphics/text_graphic.h"
#include "graphics/transform_attribute.h"
#include "pipeline/pipeline_ids.h"
#include "platform/code_page_converter.h"
#include "platform/output_channel.h"
#include "postscript/post_script.h"
#include "postscript/ps_members.h"
#include "postscript/ps_fonts.h"
#include "support/engine_font.h"
#include "support/ghostscript_check.h"
#include "support/memory_channel.h"
#include "support/tt_fixture_font.h"
#include "winnt/os_factory_nt.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_ps_text_test {

namespace {

constexpr int32_t kUnicode = 16;
constexpr int32_t kGlyphIndices = 1;
const std::string kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";


GFontRequest requestFor(FONTOBJ* fo, int16_t em, const char* face = "DejaVu Sans",
                        uint32_t renderFlags = fonts::kRenderBitmapGlyphs) {
    GTextMetrics m = qvtest::dejaVuMetrics(em, 400);
    m.faceName = RWCString(face);
    GFontParams p;
    p.effectiveWeight = 400;
    p.renderFlags = renderFlags;
    // Printer fonts are asked for in Windows Latin 1.
    if (renderFlags & fonts::kRenderPrinterFont) m.charSet = 4;
    return GFontRequest{fo, m, p, nullptr};
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

uint32_t be32(const std::string& s, size_t at) {
    if (at + 4 > s.size()) return 0;
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}
uint16_t be16(const std::string& s, size_t at) {
    if (at + 2 > s.size()) return 0;
    return uint16_t(uint8_t(s[at]) << 8 | uint8_t(s[at + 1]));
}

class Text : public ::testing::Test {
protected:
    void SetUp() override {
        GTTFontPool::destroySingleton();
        GTTFontPoolNT::createSingleton();
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
        g.setConfiguration(new GConfiguration(pipeline::kConfigurationId));
        auto* begin = new GDocumentStart(RWWString(u"text"), RWWString(u"LPT1:"), nullptr);
        GCommandPtr hold(begin);
        begin->setOutputChannel(&channel);
        ASSERT_EQ(g.onDocumentStart(*begin), 0);
        // TrueType fonts go out as Type 42 fonts here (the job's choice).
        postscript::postScriptMembers(g).trueTypeHandling = 8;
        postscript::postScriptMembers(g).resolutionX = postscript::postScriptMembers(g).resolutionY = 72;
        GPageStart page;
        ASSERT_EQ(g.onPageStart(page), 0);
        GTransformAttribute transform;
        ASSERT_EQ(g.onTransformAttribute(transform), 0);
        mark();
    }
    void TearDown() override {
        GTTFontPool::destroySingleton();
        GCodePageConverter::destroyInstance();
    }
    // Prints the codes in a copy of the font at (x, y), `advance` apart.
    // Each string has a font of its own, as the engine realises one per
    // text call.
    uint16_t print(const GFontRequest& font, const std::vector<uint16_t>& codes, int16_t x, int16_t y,
                   int32_t encoding = kUnicode, int16_t advance = 20) {
        std::vector<int16_t> widths(codes.size(), advance);
        GTextStringGraphic graphic(new GTTFont(font), encoding, codes.data(), widths.data(), 0,
                                   static_cast<uint32_t>(codes.size()), GPoint16{x, y}, nullptr, nullptr);
        return graphic.accept(g);
    }
    // The application's download of the font under its number.
    uint16_t downloadFace(const GFontRequest& font, uint16_t number, int32_t charSet = kUnicode) {
        GDownloadFace command(new GTTFont(font), charSet);
        command.setFontId(number);
        return command.accept(g);
    }
    uint16_t passThrough(const std::string& text) {
        GPassThroughCommand command(reinterpret_cast<const uint8_t*>(text.data()),
                                    static_cast<uint16_t>(text.size()), 768);
        return command.accept(g);
    }
    std::string written() {
        g.flushStream();
        std::string out = channel.data.substr(mark_);
        mark();
        return out;
    }
    void mark() {
        g.flushStream();
        mark_ = channel.data.size();
    }
    // The job ended, with `after` run behind it, in Ghostscript.
    qvtest::GhostscriptRun finish(const std::string& after = "") {
        GPageEnd end;
        EXPECT_EQ(g.onPageEnd(end), 0);
        GDocumentEnd done;
        EXPECT_EQ(g.onDocumentEnd(done), 0);
        g.flushStream();
        return qvtest::runGhostscript(qvtest::postscriptOfStream(channel.data) + after);
    }
    // Whether the page has ink inside the box and none beyond it.
    static int inkIn(const qvtest::GrayPage& page, int left, int top, int right, int bottom) {
        int n = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, page.height); ++y)
            for (int x = std::max(left, 0); x < std::min(right, page.width); ++x) n += page.at(x, y) < 128;
        return n;
    }

    GOSFactoryNT factory;
    qvtest::CaptureChannel channel;
    GPostScript g;
    size_t mark_ = 0;
};

}  // namespace

TEST(PSCharIdAllocator, HighCodesGetCompactCodesFrom289NeverWithALowByteBelow33) {
    GPSCharIdAllocator ids;
    EXPECT_EQ(ids.idFor(0x41), 0x41);
    EXPECT_EQ(ids.idFor(0xFF), 0xFF);
    const uint16_t first = ids.idFor(300);
    EXPECT_EQ(first, 289);
    EXPECT_EQ(ids.idFor(300), first);
    EXPECT_EQ(ids.idFor(0x4E00), 290);
    // Past the end of a sub-font the next code skips the low bytes below 33.
    uint16_t last = 0;
    for (uint16_t code = 0x5000; code < 0x5000 + 300; ++code) {
        last = ids.idFor(code);
        EXPECT_GE(last & 0xFF, 33) << code;
    }
    EXPECT_GT(last, 0x200);
    ids.reset();
    EXPECT_EQ(ids.idFor(0x6000), 289);
}

TEST_F(Text, EachGlyphGoesOutOnceAndTheSecondStringNeedsNoHeader) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    ASSERT_NE(e.fo, nullptr);
    const GFontRequest font = requestFor(e.fo, 40);
    ASSERT_EQ(print(font, {'A', 'B', 'A'}, 50, 100), 0);
    const std::string first = written();
    EXPECT_EQ(count(first, "/fontstring000 ["), 1u);
    EXPECT_EQ(count(first, "0 0 initFont"), 1u);
    EXPECT_EQ(count(first, " exch putinterval"), 2u) << "A and B, A once";
    EXPECT_NE(first.find("/F000000 DF"), std::string::npos);
    EXPECT_NE(first.find("($%$) [20 20 20 ] 0 XS"), std::string::npos) << first.substr(first.rfind("DF"));

    ASSERT_EQ(print(font, {'B', 'A', 'C'}, 50, 200), 0);
    const std::string second = written();
    EXPECT_EQ(second.find("fontstring000 ["), std::string::npos);
    EXPECT_EQ(second.find("initFont"), std::string::npos);
    EXPECT_EQ(count(second, " exch putinterval"), 1u) << "only C is new";
    // A one-character string shows with SH.
    ASSERT_EQ(print(font, {'A'}, 50, 300), 0);
    EXPECT_NE(written().find("($)  0 SH"), std::string::npos);
}

TEST_F(Text, Glyph0x141IsCode0x41OfSubFont001WithItsOwnHeaderAndMove) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    const GFontRequest font = requestFor(e.fo, 40);
    ASSERT_EQ(print(font, {0x0041, 0x0141, 0x0042}, 50, 100, kGlyphIndices), 0);
    const std::string out = written();
    EXPECT_EQ(count(out, "initFont\r\n"), 2u);
    EXPECT_NE(out.find("0 1 initFont"), std::string::npos);
    EXPECT_NE(out.find("/F000001 t42newfontname t42mF"), std::string::npos);
    const size_t sub0 = out.find("/F000000 DF"), sub1 = out.find("/F000001 DF");
    ASSERT_NE(sub0, std::string::npos);
    ASSERT_NE(sub1, std::string::npos);
    EXPECT_LT(sub0, sub1);
    // Sub-font 0 shows A and B, the advance of A carrying the skipped
    // character; sub-font 1 starts where its character stands.
    EXPECT_NE(out.find("(AB) [40 20 ] 0 XS"), std::string::npos);
    EXPECT_NE(out.find("70 100 Q"), std::string::npos);
    EXPECT_NE(out.find("(A)  0 SH"), std::string::npos);
}

TEST_F(Text, TwoFontsHaveTwoIdsAndAnEvictedFontIsDeletedSubFontBySubFont) {
    qvtest::RecordedFont sans("DejaVuSans.ttf", 40), mono("DejaVuSansMono.ttf", 40);
    const GFontRequest a = requestFor(sans.fo, 40), b = requestFor(mono.fo, 40, "DejaVu Sans Mono");
    ASSERT_EQ(print(a, {0x0041, 0x0241}, 50, 100, kGlyphIndices), 0);
    const uint32_t held = g.downloadList()->totalSize();
    EXPECT_GT(held, 0u);
    // The printer's memory has no room for a second font.
    g.printerMemory().reset(held + 1000);
    g.printerMemory().consume(held);
    written();
    ASSERT_EQ(print(b, {'x'}, 50, 200), 0);
    const std::string out = written();
    EXPECT_EQ(count(out, "%%Font Delete"), 2u);
    EXPECT_NE(out.find("/F000000 undefinefont /DDL000000 undefinefont %%Font Delete"), std::string::npos);
    EXPECT_NE(out.find("/F000002 undefinefont /DDL000002 undefinefont %%Font Delete"), std::string::npos);
    EXPECT_LT(out.find("%%Font Delete"), out.find("/fontstring001 ["));
    // Printed again, the first font goes out anew.
    ASSERT_EQ(print(a, {0x0041}, 50, 300, kGlyphIndices), 0);
    const std::string again = written();
    EXPECT_NE(again.find("/fontstring000 ["), std::string::npos);
    EXPECT_NE(again.find("putinterval"), std::string::npos);
}

TEST_F(Text, ALatinLineAndTheEuroPrintInTheirLineBox) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    const GFontRequest font = requestFor(e.fo, 40);
    // "Größe 12 €" at 40 points from (50, 100): ink between the ascent
    // above the baseline and the descent below it, and no further right
    // than the advances reach.
    const std::vector<uint16_t> codes{'G', 'r', 0xF6, 0xDF, 'e', ' ', '1', '2', ' ', 0x20AC};
    ASSERT_EQ(print(font, codes, 50, 100, kUnicode, 24), 0);
    const qvtest::GhostscriptRun run = finish();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.clean()) << run.output;
    ASSERT_EQ(run.pages.size(), 1u);
    const qvtest::GrayPage& page = run.pages[0];
    const int inside = inkIn(page, 50, 100 - 40, 50 + 24 * 10 + 10, 100 + 12);
    EXPECT_GT(inside, 400);
    EXPECT_EQ(inkIn(page, 0, 0, page.width, page.height), inside) << "ink outside the line box";
    // The Euro sign (its own sub-font) is there.
    EXPECT_GT(inkIn(page, 50 + 24 * 9, 70, 50 + 24 * 10 + 10, 100), 40);
}

// DroidSansFallback's glyf is larger than a string: the array holds it in
// several strings, cut at glyph boundaries, and glyphs of far sub-fonts
// print. The array is read back from Ghostscript: its directory and the
// checksums of the tables other than glyf hold, and each glyph sent equals
// the font file's.
TEST_F(Text, AFontLargerThanAStringPrintsAndItsArrayReadsBackAsTheFont) {
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    std::ifstream in(kDroid, std::ios::binary);
    if (!in) GTEST_SKIP() << kDroid << " is not installed (fonts-droid-fallback)";
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    qvtest::RecordedFont e(kDroid, 40);
    ASSERT_NE(e.fo, nullptr);
    const GFontRequest font = requestFor(e.fo, 40, "Droid Sans Fallback");
    // 中文字体 and Latin.
    const std::vector<uint16_t> codes{0x4E2D, 0x6587, 0x5B57, 0x4F53, 'A', 'z'};
    ASSERT_EQ(print(font, codes, 50, 100, kUnicode, 40), 0);
    const std::string out = written();
    EXPECT_GT(count(out, " string\r\n"), 1u);
    // Ghostscript writes the array out while the page is open.
    g.context()->writeString(
        "\r\n(@@SFNTS@@) print flush /fontstring000 load {(%stdout) (w) file exch writestring} forall "
        "(%stdout) (w) file flushfile\r\n");
    const qvtest::GhostscriptRun run = finish();
    ASSERT_EQ(run.status, 0) << run.output.substr(0, 2000);
    ASSERT_EQ(run.pages.size(), 1u);
    EXPECT_GT(inkIn(run.pages[0], 50, 60, 50 + 40 * 6, 112), 400);
    const size_t at = run.output.find("@@SFNTS@@");
    ASSERT_NE(at, std::string::npos) << run.output.substr(0, 2000);
    const std::string sfnt = run.output.substr(at + 9);

    // The offset table and the directory.
    ASSERT_GE(sfnt.size(), 12u);
    EXPECT_EQ(be32(sfnt, 0), 0x00010000u);
    const uint16_t tables = be16(sfnt, 4);
    uint16_t power = 1, log = 0;
    while (power * 2 <= tables) power *= 2, ++log;
    EXPECT_EQ(be16(sfnt, 6), power * 16);
    EXPECT_EQ(be16(sfnt, 8), log);
    EXPECT_EQ(be16(sfnt, 10), tables * 16 - power * 16);
    uint32_t glyfAt = 0, locaAt = 0, locaLength = 0, glyfLength = 0;
    bool longLoca = false;
    uint32_t previousTag = 0;
    for (uint16_t i = 0; i < tables; ++i) {
        const size_t entry = 12 + 16u * i;
        const uint32_t tag = be32(sfnt, entry), sum = be32(sfnt, entry + 4);
        const uint32_t offset = be32(sfnt, entry + 8), length = be32(sfnt, entry + 12);
        EXPECT_GT(tag, previousTag) << "sorted by tag";
        previousTag = tag;
        ASSERT_LE(uint64_t(offset) + length, sfnt.size());
        EXPECT_EQ(offset % 4, 0u);
        const std::string name = sfnt.substr(entry, 4);
        if (name == "glyf") {
            glyfAt = offset;
            glyfLength = length;
            continue;
        }
        if (name == "loca") {
            locaAt = offset;
            locaLength = length;
        }
        if (name == "head") longLoca = be16(sfnt, offset + 50) != 0;
        uint32_t total = 0;
        for (uint32_t w = 0; w < length; w += 4) {
            uint32_t word = 0;
            for (uint32_t k = 0; k < 4; ++k)
                word = word << 8 | (w + k < length ? uint8_t(sfnt[offset + w + k]) : 0u);
            total += word;
        }
        // head's checksum counts the adjustment as zero.
        if (name != "head") {
            EXPECT_EQ(total, sum) << name;
        }
    }
    ASSERT_NE(glyfAt, 0u);
    ASSERT_NE(locaAt, 0u);
    // The glyphs sent are the font file's: find them through the file's own
    // directory.
    uint32_t fileGlyf = 0;
    for (uint16_t i = 0; i < be16(file, 4); ++i)
        if (file.substr(12 + 16u * i, 4) == "glyf") fileGlyf = be32(file, 12 + 16u * i + 8);
    ASSERT_NE(fileGlyf, 0u);
    const uint32_t glyphs = locaLength / (longLoca ? 4 : 2) - 1;
    uint32_t nonEmpty = 0, sent = 0;
    for (uint32_t gl = 0; gl < glyphs; ++gl) {
        const uint32_t from = longLoca ? be32(sfnt, locaAt + 4 * gl) : be16(sfnt, locaAt + 2 * gl) * 2u;
        const uint32_t to = longLoca ? be32(sfnt, locaAt + 4 * gl + 4) : be16(sfnt, locaAt + 2 * gl + 2) * 2u;
        if (to <= from || to > glyfLength) continue;
        ++nonEmpty;
        const std::string inArray = sfnt.substr(glyfAt + from, to - from);
        if (inArray.find_first_not_of('\0') == std::string::npos) continue;
        ++sent;
        EXPECT_EQ(inArray, file.substr(fileGlyf + from, to - from)) << "glyph " << gl;
    }
    EXPECT_GT(nonEmpty, 10000u);
    EXPECT_GE(sent, 6u);
    EXPECT_LT(sent, 20u);
}

// --- Type 3 -------------------------------------------------------------------------------

// A job asking for printer fonts only gets its TrueType text as bitmaps: a
// Type 3 font per sub-font, each glyph once, the second string without a
// header.
TEST_F(Text, BitmapTextGoesAsType3FontsEachGlyphOnce) {
    postscript::postScriptMembers(g).deviceFontsOnly = 1;
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    const GFontRequest font = requestFor(e.fo, 40);
    ASSERT_EQ(print(font, {'A', 'B', 'A'}, 50, 100), 0);
    const std::string first = written();
    EXPECT_EQ(first.find("fontstring"), std::string::npos);
    EXPECT_EQ(count(first, "DefineNewFont /F000000 /DDL000000 t3mF"), 1u);
    EXPECT_NE(first.find("0 0 40 40 DefineNewFont"), std::string::npos);
    EXPECT_EQ(count(first, "] AddImg\r\n"), 2u) << "A and B, A once";
    EXPECT_NE(first.find("[0 65 "), std::string::npos);
    EXPECT_NE(first.find("/F000000 DF"), std::string::npos);
    EXPECT_NE(first.find("(ABA) [20 20 20 ] 0 XS"), std::string::npos);

    ASSERT_EQ(print(font, {'B', 'A', 'C'}, 50, 200), 0);
    const std::string second = written();
    EXPECT_EQ(second.find("DefineNewFont"), std::string::npos);
    EXPECT_EQ(count(second, "] AddImg\r\n"), 1u) << "only C is new";
}

// Code 0x141 of a Type 3 font is code 0x41 of sub-font 001, with its own
// header, move and selection; the line renders where it stands.
TEST_F(Text, Type3Code0x141IsCode0x41OfSubFont001AndTheLineRenders) {
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    postscript::postScriptMembers(g).deviceFontsOnly = 1;
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    const GFontRequest font = requestFor(e.fo, 40);
    // The glyphs of "H", "x" (glyph 0x141 names some letter of the font)
    // and "H" again.
    const uint16_t h = 43;
    ASSERT_EQ(print(font, {h, 0x0141, h}, 50, 100, kGlyphIndices, 30), 0);
    const std::string out = written();
    EXPECT_NE(out.find("0 1 40 40 DefineNewFont /F000001 /DDL000001 t3mF"), std::string::npos);
    EXPECT_NE(out.find("[0 65 "), std::string::npos);
    const size_t sub0 = out.find("/F000000 DF"), sub1 = out.find("/F000001 DF");
    ASSERT_NE(sub0, std::string::npos);
    ASSERT_NE(sub1, std::string::npos);
    EXPECT_LT(sub0, sub1);
    EXPECT_NE(out.find("80 100 Q"), std::string::npos);
    EXPECT_NE(out.find("(++) [60 30 ] 0 XS"), std::string::npos);
    const qvtest::GhostscriptRun run = finish();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.clean()) << run.output;
    ASSERT_EQ(run.pages.size(), 1u);
    const qvtest::GrayPage& page = run.pages[0];
    // Each of the three characters has ink in its own cell, upright: the
    // H's crossbar sits in the middle of its cell, and nothing lies below
    // the baseline or right of the text.
    for (int cell = 0; cell < 3; ++cell) EXPECT_GT(inkIn(page, 50 + 30 * cell, 70, 80 + 30 * cell, 101), 40) << cell;
    EXPECT_EQ(inkIn(page, 0, 102, page.width, page.height), 0);
    EXPECT_EQ(inkIn(page, 150, 0, page.width, page.height), 0);
    EXPECT_GT(inkIn(page, 52, 84, 75, 88), 15) << "the crossbar of the first H";
}

// Evicting a Type 3 font writes one font-delete line per sub-font it used;
// printed again, it goes out anew.
TEST_F(Text, AnEvictedType3FontIsDeletedSubFontBySubFont) {
    postscript::postScriptMembers(g).deviceFontsOnly = 1;
    qvtest::RecordedFont sans("DejaVuSans.ttf", 40), mono("DejaVuSansMono.ttf", 40);
    const GFontRequest a = requestFor(sans.fo, 40), b = requestFor(mono.fo, 40, "DejaVu Sans Mono");
    ASSERT_EQ(print(a, {0x0041, 0x0241}, 50, 100, kGlyphIndices), 0);
    const uint32_t held = g.downloadList()->totalSize();
    EXPECT_GT(held, 0u);
    g.printerMemory().reset(held + 100);
    g.printerMemory().consume(held);
    written();
    ASSERT_EQ(print(b, {'x'}, 50, 200), 0);
    const std::string out = written();
    EXPECT_EQ(count(out, "%%Font Delete"), 2u);
    EXPECT_NE(out.find("/F000000 undefinefont /DDL000000 undefinefont %%Font Delete"), std::string::npos);
    EXPECT_NE(out.find("/F000002 undefinefont /DDL000002 undefinefont %%Font Delete"), std::string::npos);
    EXPECT_LT(out.find("%%Font Delete"), out.find("DefineNewFont /F001000"));
    ASSERT_EQ(print(a, {0x0041}, 50, 300, kGlyphIndices), 0);
    EXPECT_NE(written().find("DefineNewFont /F000000"), std::string::npos);
}

// A bitmap font as a page replayed from the spool has it: the glyphs
// rendered while the engine's font object was there (a letter and the
// space, in the font's glyph cache), and no font object. A glyph the cache
// lacks cannot be had: the text fails with the unreadable-store status
// instead of printing an empty box, and the glyph is not taken as sent.
// The space, which the cache holds (blank), still goes.
TEST_F(Text, AType3GlyphWhoseBitmapCannotBeHadFailsTheTextInsteadOfPrintingBlank) {
    postscript::postScriptMembers(g).deviceFontsOnly = 1;
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    constexpr uint16_t kSpace = 0x03, kH = 0x2B, kI = 0x4C;  // DejaVu Sans' glyph indices
    const std::unique_ptr<GBitmapFont> live(new GBitmapFont(requestFor(e.fo, 40)));
    ASSERT_NE(live->implementation(), nullptr);
    live->implementation()->ensureGlyph(kSpace, kGlyphIndices);
    live->implementation()->ensureGlyph(kI, kGlyphIndices);
    const std::unique_ptr<GBitmapFont> kept(new GBitmapFont(requestFor(nullptr, 40)));
    ASSERT_NE(kept->implementation(), nullptr);
    kept->implementation()->adoptGlyphStore(*live->implementation());
    auto show = [this](GBitmapFont* font, const std::vector<uint16_t>& codes, int16_t y) {
        std::vector<int16_t> widths(codes.size(), 20);
        GTextStringGraphic graphic(font, kGlyphIndices, codes.data(), widths.data(), 0,
                                   static_cast<uint32_t>(codes.size()), GPoint16{50, y}, nullptr, nullptr);
        return graphic.accept(g);
    };
    EXPECT_EQ(show(new GBitmapFont(*kept), {kSpace, kI}, 100), 0);
    const std::string first = written();
    EXPECT_NE(first.find("[0 3 "), std::string::npos) << "the space goes";
    const size_t i = first.find("[0 76 ");
    ASSERT_NE(i, std::string::npos);
    EXPECT_EQ(first.find(" 0 0 0] AddImg", i), std::string::npos) << "i goes with its bitmap";

    EXPECT_EQ(show(new GBitmapFont(*kept), {kI, kH, kSpace}, 200), pipeline::kStoreUnreadableStatus);
    EXPECT_EQ(written().find("[0 43 "), std::string::npos) << "no empty box stands in for H";
    EXPECT_EQ(show(new GBitmapFont(*kept), {kH}, 300), pipeline::kStoreUnreadableStatus) << "H was not taken as sent";
    written();
    // The face with its font object sends H then, with its bitmap.
    EXPECT_EQ(show(new GBitmapFont(requestFor(e.fo, 40)), {kH}, 400), 0);
    const std::string last = written();
    const size_t h = last.find("[0 43 ");
    ASSERT_NE(h, std::string::npos);
    EXPECT_EQ(last.find(" 0 0 0] AddImg", h), std::string::npos);
}

// A font numbered past the ids a fixed table would mark keeps its glyphs:
// its header goes out once, and the glyphs sent before stay.
TEST_F(Text, AFontId600KeepsTheGlyphsSentBefore) {
    postscript::postScriptMembers(g).deviceFontsOnly = 1;
    postscript::postScriptMembers(g).downloadCounter = 600;
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    const GFontRequest font = requestFor(e.fo, 40);
    ASSERT_EQ(print(font, {'A', 'B'}, 50, 100), 0);
    ASSERT_EQ(print(font, {'B', 'A'}, 50, 200), 0);
    const std::string out = written();
    EXPECT_EQ(count(out, "DefineNewFont /F600000"), 1u);
    EXPECT_EQ(count(out, "] AddImg\r\n"), 2u);
    EXPECT_EQ(count(out, "/F600000 DF"), 1u) << "the second string keeps the font selected";
}

// --- Printer fonts --------------------------------------------------------------------------

// The printer's fonts: DejaVu Sans stands for Helvetica, and a font whose
// name needs escaping.
void addPrinterFonts(GPostScript& g) {
    auto* list = new GDeviceFontList(424);
    const uint32_t latin[] = {4, 5, 6, 12};
    list->append(GDeviceFontDescription(RWCString("DejaVu Sans"), RWCString("Helvetica"), 4, latin, 4, 400, 0, 0, 0,
                                        1, 0, 0, fonts::kLocationRom));
    list->append(GDeviceFontDescription(RWCString("Odd Face"), RWCString("Odd(Name)\\"), 4, latin, 4, 400, 0, 0, 0,
                                        1, 0, 0, fonts::kLocationRom));
    ASSERT_NE(g.deviceFonts(), nullptr);
    g.deviceFonts()->addList(list);
}

// Latin-1 text in a printer font: the font re-encoded for Windows Latin 1
// (the table sent once), selected by its name and mappings entry; text of
// Central Europe the same font re-encoded with its own table. Nothing is
// downloaded, and Ghostscript prints the characters.
TEST_F(Text, PrinterFontsAreReencodedForTheTextsCharacterSet) {
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    addPrinterFonts(g);
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    const GFontRequest font = requestFor(e.fo, 40, "DejaVu Sans", fonts::kRenderPrinterFont);
    ASSERT_EQ(print(font, {'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x20AC}, 50, 100, kUnicode, 24), 0);
    ASSERT_EQ(print(font, {'A', 0xE9}, 50, 200, kUnicode, 24), 0);
    const std::string latin = written();
    EXPECT_EQ(latin.find("DefineNewFont"), std::string::npos);
    EXPECT_EQ(latin.find("fontstring"), std::string::npos);
    EXPECT_EQ(count(latin, "mappings 0 ["), 1u);
    EXPECT_NE(latin.find("/Euro"), std::string::npos);
    EXPECT_EQ(count(latin, " (Helvetica000) DF"), 1u) << "the second line keeps the font selected";
    EXPECT_NE(latin.find("<4772FCDF652080> [24 24 24 24 24 24 24 ] 0 XS"), std::string::npos);
    // Łódź: Latin 2.
    ASSERT_EQ(print(font, {0x141, 0xF3, 'd', 0x17A}, 50, 300, kUnicode, 24), 0);
    const std::string central = written();
    EXPECT_NE(central.find("mappings 1 ["), std::string::npos);
    EXPECT_NE(central.find(" (Helvetica001) DF"), std::string::npos);
    EXPECT_NE(central.find("<A3F3649F>"), std::string::npos);
    const qvtest::GhostscriptRun run = finish();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.clean()) << run.output;
    ASSERT_EQ(run.pages.size(), 1u);
    const qvtest::GrayPage& page = run.pages[0];
    // Each line in its box, the Euro sign and the L with stroke included.
    EXPECT_GT(inkIn(page, 50 + 24 * 6, 70, 50 + 24 * 7 + 6, 101), 30) << "the Euro sign";
    EXPECT_GT(inkIn(page, 50, 170, 50 + 48, 201), 60);
    EXPECT_GT(inkIn(page, 50, 270, 50 + 22, 301), 30) << "the L with stroke";
    EXPECT_EQ(inkIn(page, 0, 0, page.width, page.height),
              inkIn(page, 48, 60, 240, 112) + inkIn(page, 48, 160, 240, 212) + inkIn(page, 48, 260, 240, 312));
}

// A printer font's name is written as a PostScript string with its
// parentheses and backslashes escaped, so the job still runs.
TEST_F(Text, APrinterFontNameIsAnEscapedString) {
    addPrinterFonts(g);
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    const GFontRequest font = requestFor(e.fo, 40, "Odd Face", fonts::kRenderPrinterFont);
    ASSERT_EQ(print(font, {'A'}, 50, 100), 0);
    EXPECT_NE(written().find(" (Odd\\(Name\\)\\\\000) DF"), std::string::npos);
    EXPECT_EQ(postscript::stringLiteral(std::string("a\x01\xE9)", 4)), "(a\\001\\351\\))");
    if (qvtest::ghostscript().empty()) return;
    const qvtest::GhostscriptRun run = finish();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
}

// The device layer's questions: a printer font of the list answers 8 with
// its description; another face can be downloaded (16 or 48); double-byte
// character sets are refused.
TEST_F(Text, FontQuestionsFindThePrinterFonts) {
    addPrinterFonts(g);
    GTextMetrics m = qvtest::dejaVuMetrics(40, 400);
    m.faceName = RWCString("DejaVu Sans");
    m.charSet = 4;
    GDeviceFontDescription* found = nullptr;
    EXPECT_EQ(g.deviceFontHandling(m, 1, 0, nullptr, 0, 400, &found), 8);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found->selectionString().data()), "Helvetica");
    m.faceName = RWCString("DejaVu Serif");
    EXPECT_EQ(g.deviceFontHandling(m, 1, 0, nullptr, 0, 400, &found), 48);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(g.deviceFontHandling(m, 0, 0, nullptr, 0, 400, &found), 32);
    m.charSet = 18;
    EXPECT_EQ(g.deviceFontHandling(m, 1, 0, nullptr, 0, 400, &found), 128);
    EXPECT_EQ(postscript::postScriptMembers(g).doubleByte, 1);
    // Text download mode 2 looks in list 424 only.
    postscript::postScriptMembers(g).textDownloadMode = 0;
    m.charSet = 4;
    m.faceName = RWCString("DejaVu Sans");
    EXPECT_EQ(g.deviceFontHandling(m, 1, 0, nullptr, 0, 400, &found), 8);
}

// --- The application's downloads ------------------------------------------------------------

// The application names a font it had downloaded by the font's number
// (/Fnnn000). Text fonts take their ids from the same space, so a text font
// never takes a name an application font has: before, text fonts counted
// from 0 on their own and the second text font was named /F001000 like
// the application's font number 1, its header taken as sent and its text
// printed with the other font's glyphs.
TEST_F(Text, TextFontsNeverShareANameWithTheApplicationsFonts) {
    qvtest::RecordedFont sans("DejaVuSans.ttf", 40), mono("DejaVuSansMono.ttf", 40), serif("DejaVuSerif.ttf", 40);
    postscript::postScriptMembers(g).deviceFontsOnly = 1;
    ASSERT_EQ(downloadFace(requestFor(serif.fo, 40, "DejaVu Serif"), 1), 0);
    const std::string face = written();
    EXPECT_NE(face.find("1 0 40 40 DefineNewFont /F001000 /DDL001000 t3mF"), std::string::npos);
    EXPECT_EQ(count(face, "] AddImgStd\r\n"), 256u);
    ASSERT_EQ(print(requestFor(sans.fo, 40), {'A'}, 50, 100), 0);
    ASSERT_EQ(print(requestFor(mono.fo, 40, "DejaVu Sans Mono"), {'A'}, 50, 200), 0);
    const std::string text = written();
    EXPECT_NE(text.find("DefineNewFont /F000000"), std::string::npos);
    EXPECT_EQ(text.find("/F001000"), std::string::npos) << "a text font named like the application's";
    EXPECT_NE(text.find("DefineNewFont /F002000"), std::string::npos);
    // The application's font is not text's, even for its own face.
    ASSERT_EQ(print(requestFor(serif.fo, 40, "DejaVu Serif"), {'A'}, 50, 300), 0);
    EXPECT_NE(written().find("DefineNewFont /F003000"), std::string::npos);
}

// A downloaded face serves the application's own PostScript: as a Type 42
// font of the Windows Latin 1 codes (a TrueType font) and as a Type 3 font
// (bitmaps), each showing its text where the application puts it.
TEST_F(Text, TheApplicationShowsTextInTheFacesItDownloaded) {
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    qvtest::RecordedFont sans("DejaVuSans.ttf", 40), serif("DejaVuSerif.ttf", 40);
    ASSERT_EQ(downloadFace(requestFor(sans.fo, 40), 5), 0);
    postscript::postScriptMembers(g).deviceFontsOnly = 1;
    ASSERT_EQ(downloadFace(requestFor(serif.fo, 40, "DejaVu Serif"), 6), 0);
    const std::string out = written();
    EXPECT_NE(out.find("/fontstring005 ["), std::string::npos);
    EXPECT_NE(out.find("5 0 initFont"), std::string::npos);
    EXPECT_NE(out.find("/G233 "), std::string::npos) << "the code of e acute";
    EXPECT_NE(out.find("/F006000 /DDL006000 t3mF"), std::string::npos);
    // Both at 40 points, in the page's own space (points, y up, on a
    // Letter page).
    ASSERT_EQ(passThrough("/F005000 findfont 40 scalefont setfont 50 692 moveto (H\\351) show\n"
                          "/F006000 findfont 40 scalefont setfont 50 592 moveto (H\\351) show\n"),
              0);
    const qvtest::GhostscriptRun run = finish();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.clean()) << run.output;
    ASSERT_EQ(run.pages.size(), 1u);
    const qvtest::GrayPage& page = run.pages[0];
    // "Hé" on both lines, the accent above the e and nothing below the
    // baselines.
    for (int base : {100, 200}) {
        EXPECT_GT(inkIn(page, 50, base - 30, 80, base + 1), 100) << base;
        EXPECT_GT(inkIn(page, 80, base - 40, 110, base - 28), 5) << "the accent " << base;
        EXPECT_EQ(inkIn(page, 0, base + 2, page.width, base + 60), 0) << base;
    }
}

// A bold request on a regular face of em height 100 shows with pseudo-bold
// 3; a font of size 0 is selected at 0.01 rather than 0.
TEST_F(Text, PseudoBoldAndASizeOfZero) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 100);
    GFontRequest bold = requestFor(e.fo, 100);
    bold.params.effectiveWeight = 700;
    ASSERT_EQ(print(bold, {'A', 'B'}, 50, 100), 0);
    EXPECT_NE(written().find("($%) [20 20 ] 3 XS"), std::string::npos);
    GFontRequest none = requestFor(e.fo, 100);
    none.metrics.emHeight = 0;
    ASSERT_EQ(print(none, {'A'}, 50, 200), 0);
    const std::string out = written();
    EXPECT_NE(out.find("[  .0100  0  0 -.0100  0 0 ]"), std::string::npos) << out;
}

// The re-encoding of a printer font goes once per job: the next job on the
// same generator sends it again before its first string.
TEST_F(Text, EachJobSendsThePrinterFontsEncodingOnce) {
    addPrinterFonts(g);
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    const GFontRequest font = requestFor(e.fo, 40, "DejaVu Sans", fonts::kRenderPrinterFont);
    ASSERT_EQ(print(font, {'A', 0xE9}, 50, 100), 0);
    ASSERT_EQ(print(font, {'B'}, 50, 200), 0);
    EXPECT_EQ(count(written(), "mappings 0 ["), 1u);
    GPageEnd end;
    ASSERT_EQ(g.onPageEnd(end), 0);
    GDocumentEnd done;
    ASSERT_EQ(g.onDocumentEnd(done), 0);
    auto* begin = new GDocumentStart(RWWString(u"again"), RWWString(u"LPT1:"), nullptr);
    GCommandPtr hold(begin);
    begin->setOutputChannel(&channel);
    ASSERT_EQ(g.onDocumentStart(*begin), 0);
    GPageStart page;
    ASSERT_EQ(g.onPageStart(page), 0);
    written();
    ASSERT_EQ(print(font, {'A', 0xE9}, 50, 100), 0);
    const std::string again = written();
    EXPECT_EQ(count(again, "mappings 0 ["), 1u);
    EXPECT_LT(again.find("mappings 0 ["), again.find("(Helvetica000) DF"));
}

// Text in the symbol character set selects the printer's Symbol font with
// the symbol glyph names (mappings entry 4), and Ghostscript shows it.
TEST_F(Text, SymbolTextSelectsTheSymbolFontWithItsGlyphNames) {
    auto* list = new GDeviceFontList(424);
    const uint32_t symbol[] = {3};
    list->append(GDeviceFontDescription(RWCString("Symbol"), RWCString("Symbol"), 3, symbol, 1, 400, 0, 0, 0, 1, 0,
                                        0, fonts::kLocationRom));
    g.deviceFonts()->addList(list);
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    GFontRequest font = requestFor(e.fo, 40, "Symbol", fonts::kRenderPrinterFont);
    font.metrics.charSet = 3;
    // alpha beta, then the integral sign, as the bytes of the symbol set.
    const uint8_t codes[] = {0x61, 0x62, 0xF2};
    const int16_t widths[] = {30, 30, 30};
    GTextStringGraphic graphic(new GTTFont(font), 3, codes, widths, 0, 3, GPoint16{50, 100}, nullptr, nullptr);
    ASSERT_EQ(graphic.accept(g), 0);
    const std::string out = written();
    EXPECT_NE(out.find("mappings 4 ["), std::string::npos);
    EXPECT_NE(out.find("/bracerightbt"), std::string::npos);
    EXPECT_NE(out.find(" (Symbol004) DF"), std::string::npos);
    EXPECT_NE(out.find("<6162F2>"), std::string::npos);
    if (qvtest::ghostscript().empty()) return;
    const qvtest::GhostscriptRun run = finish();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.clean()) << run.output;
    ASSERT_EQ(run.pages.size(), 1u);
    for (int cell = 0; cell < 3; ++cell)
        EXPECT_GT(inkIn(run.pages[0], 50 + 30 * cell, 60, 80 + 30 * cell, 112), 30) << cell;
}

// Each re-encoding names the 256 codes in order: the Latin tables share
// their first half (control codes, ASCII, the Euro sign at 128), the Symbol
// table its control codes, and each ends with its own last glyph.
TEST(PostScriptEncodings, EachTableNamesTheTwoHundredFiftySixCodesInOrder) {
    struct Case {
        int entry;
        const char* at65;
        const char* at128;
        const char* at160;
        const char* at255;
    };
    const Case cases[] = {{0, "/A", "/Euro", "/space", "/ydieresis"},
                          {1, "/A", "/Euro", "/space", "/dotaccent"},
                          {2, "/A", "/Euro", "/space", "/ydieresis"},
                          {3, "/A", "/Euro", "/space", "/dotaccent"},
                          {4, "/Alpha", "/.notdef", "/Euro", "/.notdef"}};
    for (const Case& c : cases) {
        std::istringstream in(postscript::mappingsNames(c.entry));
        std::vector<std::string> names;
        for (std::string name; in >> name;) names.push_back(name);
        ASSERT_EQ(names.size(), 256u) << c.entry;
        for (int code = 0; code < 30; ++code) EXPECT_EQ(names[code], "/.notdef") << c.entry << " " << code;
        EXPECT_EQ(names[32], "/space") << c.entry;
        EXPECT_EQ(names[65], c.at65) << c.entry;
        EXPECT_EQ(names[128], c.at128) << c.entry;
        EXPECT_EQ(names[160], c.at160) << c.entry;
        EXPECT_EQ(names[255], c.at255) << c.entry;
    }
    // Lines end in CR LF, the text ends with its last line.
    const std::string latin = postscript::mappingsNames(0);
    EXPECT_EQ(latin.find('\n'), latin.find("\r\n") + 1);
    EXPECT_EQ(latin.substr(latin.size() - 2), "\r\n");
}

// Long text keeps its lines within 255 characters, and runs.
TEST_F(Text, LongTextKeepsItsLinesShort) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 10);
    std::vector<uint16_t> codes;
    for (int i = 0; i < 3000; ++i) codes.push_back(uint16_t('a' + i % 26));
    ASSERT_EQ(print(requestFor(e.fo, 10), codes, 10, 100, kUnicode, 1), 0);
    const std::string out = written();
    std::size_t longest = 0, start = 0;
    for (std::size_t at = out.find('\n'); at != std::string::npos; start = at + 1, at = out.find('\n', start))
        longest = std::max(longest, at - start);
    EXPECT_LE(longest, 255u);
    if (qvtest::ghostscript().empty()) return;
    const qvtest::GhostscriptRun run = finish();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.clean()) << run.output;
}

// A font whose units per em no outline form can carry goes as bitmaps,
// whichever outline form the job asks for, and the job runs.
TEST_F(Text, AFontNoOutlineFormCanCarryPrintsAsBitmaps) {
    fontfixture::Bytes bytes = fontfixture::readFile(qvtest::kDejaVuDir + "DejaVuSans.ttf");
    ASSERT_GT(bytes.size(), 100u);
    // The head table's units per em (offset 18): 8.
    const uint16_t tables = uint16_t(bytes[4] << 8 | bytes[5]);
    for (uint16_t i = 0; i < tables; ++i) {
        const uint8_t* entry = bytes.data() + 12 + 16 * i;
        if (std::memcmp(entry, "head", 4) != 0) continue;
        const uint32_t at = uint32_t(entry[8]) << 24 | uint32_t(entry[9]) << 16 | uint32_t(entry[10]) << 8 | entry[11];
        bytes[at + 18] = 0;
        bytes[at + 19] = 8;
    }
    qvtest::RecordedFont odd(bytes, 40);
    if (!odd.fo) GTEST_SKIP() << "the engine refuses the font";
    for (int16_t handling : {1, 8}) {
        postscript::postScriptMembers(g).trueTypeHandling = handling;
        ASSERT_EQ(print(requestFor(odd.fo, 40), {'H', 'i'}, 50, int16_t(handling == 1 ? 100 : 200)), 0);
        const std::string out = written();
        EXPECT_EQ(out.find("DefineNewType1Font"), std::string::npos);
        EXPECT_EQ(out.find("/fontstring"), std::string::npos);
        EXPECT_NE(out.find(handling == 1 ? "DefineNewFont" : "XS\r\n"), std::string::npos);
    }
    if (qvtest::ghostscript().empty()) return;
    const qvtest::GhostscriptRun run = finish();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.clean()) << run.output;
    // What the bitmaps show is the engine's rendering of the font: the
    // job selects only fonts it defined.
    EXPECT_EQ(run.pages.size(), 1u);
}

// A font larger than the printer's whole memory is sent once: the fonts
// printed after it do not evict it, so it never goes again.
TEST_F(Text, AFontLargerThanThePrintersMemoryIsSentOnce) {
    qvtest::RecordedFont sans("DejaVuSans.ttf", 40), mono("DejaVuSansMono.ttf", 40);
    const GFontRequest a = requestFor(sans.fo, 40), b = requestFor(mono.fo, 40, "DejaVu Sans Mono");
    g.printerMemory().reset(20000);
    for (int page = 0; page < 3; ++page) {
        ASSERT_EQ(print(a, {'A'}, 50, 100), 0);
        ASSERT_EQ(print(b, {'x'}, 50, 200), 0);
        ASSERT_EQ(print(a, {'B'}, 50, 300), 0);
    }
    const std::string out = written();
    EXPECT_EQ(count(out, "/fontstring000 ["), 1u);
    EXPECT_EQ(count(out, "/fontstring001 ["), 1u);
    EXPECT_EQ(count(out, "%%Font Delete"), 0u);
    if (qvtest::ghostscript().empty()) return;
    const qvtest::GhostscriptRun run = finish();
    EXPECT_TRUE(run.clean()) << run.output;
    ASSERT_EQ(run.pages.size(), 1u);
    EXPECT_GT(inkIn(run.pages[0], 40, 260, 100, 310), 20) << "the B printed after the other font";
}

// The font selected stays selected for the next string of the page, but
// not past application data, which may select any font.
TEST_F(Text, TheSelectedFontIsKeptUntilApplicationData) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    const GFontRequest font = requestFor(e.fo, 40);
    ASSERT_EQ(print(font, {'A'}, 50, 100), 0);
    ASSERT_EQ(print(font, {'B'}, 50, 150), 0);
    ASSERT_EQ(passThrough("/Courier findfont 12 scalefont setfont\n"), 0);
    ASSERT_EQ(print(font, {'C'}, 50, 200), 0);
    const std::string out = written();
    EXPECT_EQ(count(out, "/F000000 DF"), 2u);
    if (qvtest::ghostscript().empty()) return;
    const qvtest::GhostscriptRun run = finish();
    EXPECT_TRUE(run.clean()) << run.output;
    ASSERT_EQ(run.pages.size(), 1u);
    EXPECT_GT(inkIn(run.pages[0], 45, 165, 90, 202), 100) << "the C in the driver's font, at its place";
    EXPECT_EQ(inkIn(run.pages[0], 0, 202, run.pages[0].width, run.pages[0].height), 0);
}

// Text in a printer font goes without advances where the font's own
// widths (those of the face standing for it, which has the printer font's
// widths) put every character within a dot of where the engine placed it,
// and with them where they differ. A downloaded face always keeps its
// advances.
TEST_F(Text, AdvancesGoOnlyWhereTheyDifferFromThePrinterFontsOwnWidths) {
    addPrinterFonts(g);
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    const GFontRequest font = requestFor(e.fo, 40, "DejaVu Sans", fonts::kRenderPrinterFont);
    const GFontRequest download = requestFor(e.fo, 40);
    GTTFont probe(download);
    const std::vector<uint16_t> codes{'W', 'i', 'd', 't', 'h', 's'};
    std::vector<int16_t> own;
    double at = 0;
    int32_t placed = 0;
    for (uint16_t c : codes) {
        uint16_t advance = 0;
        int16_t bearing = 0;
        ASSERT_NE(probe.horizontalMetrics(probe.glyphIndex(c, kUnicode), &advance, &bearing), 0);
        at += advance * 40.0 / 2048;  // DejaVu Sans: 2048 units per em
        const int32_t next = int32_t(std::lround(at));
        own.push_back(int16_t(next - placed));
        placed = next;
    }
    std::vector<int16_t> spaced(own);
    for (int16_t& a : spaced) a = int16_t(a + 4);
    auto show = [&](const GFontRequest& request, const std::vector<int16_t>& widths, int16_t y) {
        GTextStringGraphic graphic(new GTTFont(request), kUnicode, codes.data(), widths.data(), 0,
                                   static_cast<uint32_t>(codes.size()), GPoint16{50, y}, nullptr, nullptr);
        return graphic.accept(g);
    };
    ASSERT_EQ(show(font, own, 100), 0);
    const std::string plain = written();
    EXPECT_NE(plain.find(")  0 SH\r\n"), std::string::npos) << plain.substr(plain.size() - 300);
    EXPECT_EQ(plain.find(" XS"), std::string::npos);
    ASSERT_EQ(show(font, spaced, 200), 0);
    const std::string spacedOut = written();
    EXPECT_NE(spacedOut.find(") [" + std::to_string(spaced[0]) + " "), std::string::npos) << spacedOut;
    EXPECT_NE(spacedOut.find("] 0 XS\r\n"), std::string::npos);
    ASSERT_EQ(show(download, own, 300), 0);
    const std::string downloaded = written();
    EXPECT_NE(downloaded.find(") [" + std::to_string(own[0]) + " "), std::string::npos) << downloaded;
    if (qvtest::ghostscript().empty()) return;
    // The printer's own Helvetica has other widths than the face standing
    // for it here: only the stream's clean run is checked.
    EXPECT_TRUE(finish().clean());
}

// An italic the font does not have is slanted once: outlines and printer
// fonts by the selection's skew, bitmaps by the engine that drew them
// slanted (the selection adds none), and the bitmap l leans by the
// engine's slant alone.
TEST_F(Text, ASimulatedItalicIsSlantedOnce) {
    addPrinterFonts(g);
    qvtest::RecordedFont slanted("DejaVuSans.ttf", 40, FO_SIM_ITALIC);
    struct Case {
        const char* kind;
        const char* face;
        int16_t handling;   // 8 Type 42, 1 Type 1
        bool bitmaps;       // deviceFontsOnly: Type 3
        uint32_t flags;     // render flags
        bool skew;
    };
    const Case cases[] = {
        {"Type 42", "Face One", 8, false, fonts::kRenderBitmapGlyphs, true},
        {"Type 1", "Face Two", 1, false, fonts::kRenderBitmapGlyphs, true},
        {"printer font", "DejaVu Sans", 8, false, fonts::kRenderPrinterFont, true},
        {"Type 3", "Face Three", 8, true, fonts::kRenderBitmapGlyphs, false},
    };
    int16_t y = 100;
    for (const Case& c : cases) {
        postscript::postScriptMembers(g).trueTypeHandling = c.handling;
        postscript::postScriptMembers(g).deviceFontsOnly = c.bitmaps ? 1 : 0;
        GFontRequest font = requestFor(slanted.fo, 40, c.face, c.flags);
        font.params.effectiveItalic = 1;
        // Windows Latin 1 TrueType fonts too: their outlines come from the
        // font file, upright.
        font.metrics.charSet = 4;
        ASSERT_EQ(print(font, {'l'}, 50, y), 0) << c.kind;
        const std::string out = written();
        const size_t df = out.rfind(" DF\r\n");
        ASSERT_NE(df, std::string::npos) << c.kind;
        const std::string line = out.substr(out.rfind('[', df), df - out.rfind('[', df));
        EXPECT_EQ(line.find("12.6492") != std::string::npos, c.skew) << c.kind << ": " << line;
        y = int16_t(y + 100);
    }
    if (qvtest::ghostscript().empty()) return;
    const qvtest::GhostscriptRun run = finish();
    EXPECT_TRUE(run.clean()) << run.output;
    ASSERT_EQ(run.pages.size(), 1u);
    const qvtest::GrayPage& page = run.pages[0];
    // The mean ink column of a band of rows of the bitmap l (baseline 400).
    auto column = [&](int top, int bottom) {
        double sum = 0;
        int n = 0;
        for (int yy = top; yy < bottom; ++yy)
            for (int x = 30; x < 120; ++x)
                if (page.at(x, yy) < 128) sum += x, ++n;
        return n ? sum / n : 0.0;
    };
    const double lean = column(373, 378) - column(393, 398);
    EXPECT_GT(lean, 2.0);
    EXPECT_LT(lean, 9.0) << "slanted twice";
}

// Rotated text in a Type 1 font built from the TrueType outlines, which
// are upright, is selected at the text's angle and prints turned.
TEST_F(Text, RotatedType1TextIsSelectedAtItsAngle) {
    postscript::postScriptMembers(g).trueTypeHandling = 1;
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    GFontRequest font = requestFor(e.fo, 40);
    font.params.renderAngle = font.params.escapementAngle = GReal(int32_t{90});
    ASSERT_EQ(print(font, {'l'}, 200, 200), 0);
    const std::string out = written();
    EXPECT_NE(out.find("DefineNewType1Font"), std::string::npos);
    EXPECT_NE(out.find("] -90  /F000000 DF"), std::string::npos) << out.substr(out.rfind('['));
    if (qvtest::ghostscript().empty()) return;
    const qvtest::GhostscriptRun run = finish();
    EXPECT_TRUE(run.clean()) << run.output;
    ASSERT_EQ(run.pages.size(), 1u);
    const qvtest::GrayPage& page = run.pages[0];
    int left = page.width, right = -1, top = page.height, bottom = -1;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            if (page.at(x, y) < 128) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left) << "no ink";
    EXPECT_GT(right - left, 3 * (bottom - top)) << "the l lies on its side";
}

// A glyph longer than a Type 42 string (65,535 bytes of instructions) no
// Type 42 font can carry: the font goes as Type 1, and its text prints.
TEST_F(Text, AFontWithAGlyphLongerThanAStringGoesAsType1) {
    fontfixture::FontBuilder builder = fontfixture::basicFont(true);
    fontfixture::Bytes big = fontfixture::simpleGlyph(10, 0, 500, 700);
    big[12] = big[13] = 0xFF;
    big.insert(big.begin() + 14, 0xFFFF, 0);
    while (big.size() % 4) big.push_back(0);
    std::vector<fontfixture::Bytes> glyphs = {fontfixture::simpleGlyph(10, 0, 500, 700), big};
    for (int i = 0; i < 6; ++i) glyphs.push_back(fontfixture::simpleGlyph(20, 0, 300, 300));
    auto [glyf, loca] = fontfixture::glyphTables(glyphs, true);
    builder.table("glyf", glyf);
    builder.table("loca", loca);
    qvtest::RecordedFont odd(builder.build(), 40);
    if (!odd.fo) GTEST_SKIP() << "the engine refuses the font";
    ASSERT_EQ(print(requestFor(odd.fo, 40, "Fixture Sans"), {'A', 'B'}, 50, 100), 0);
    const std::string out = written();
    EXPECT_EQ(out.find("/fontstring"), std::string::npos);
    EXPECT_NE(out.find("DefineNewType1Font"), std::string::npos);
    EXPECT_NE(out.find("/F000000 DF"), std::string::npos);
    if (qvtest::ghostscript().empty()) return;
    const qvtest::GhostscriptRun run = finish();
    EXPECT_TRUE(run.clean()) << run.output;
    ASSERT_EQ(run.pages.size(), 1u);
    EXPECT_GT(inkIn(run.pages[0], 40, 60, 110, 101), 20) << "the long glyph's triangle";
}

TEST_F(Text, AStringReportedAsPrintedWritesWhatItWouldHaveWrittenWhateverAllocationFails) {
    // Each allocation of a first string fails in turn, on a generator of its
    // own: the string fails (the output stops), or the two strings write
    // what they write when nothing fails (a glyph the font's record could
    // not note was sent again with the second string).
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    ASSERT_NE(e.fo, nullptr);
    const GFontRequest font = requestFor(e.fo, 40);
    auto twice = [&](uint32_t failAt, uint64_t* calls) {
        qvtest::CaptureChannel out;
        EXPECT_EQ(out.open(RWWString(u"doc")), 0);
        GPostScript ps;
        ps.setConfiguration(new GConfiguration(pipeline::kConfigurationId));
        auto* begin = new GDocumentStart(RWWString(u"text"), RWWString(u"LPT1:"), nullptr);
        GCommandPtr hold(begin);
        begin->setOutputChannel(&out);
        EXPECT_EQ(ps.onDocumentStart(*begin), 0);
        postscript::postScriptMembers(ps).trueTypeHandling = 8;
        postscript::postScriptMembers(ps).resolutionX = postscript::postScriptMembers(ps).resolutionY = 72;
        GPageStart page;
        EXPECT_EQ(ps.onPageStart(page), 0);
        const std::vector<uint16_t> codes{'A', 'B'};
        const std::vector<int16_t> widths(2, 20);
        // The nth allocation of the string's output fails (not of the
        // graphic's making).
        auto print = [&](int16_t y, uint32_t failing) {
            GTextStringGraphic graphic(new GTTFont(font), kUnicode, codes.data(), widths.data(), 0, 2,
                                       GPoint16{50, y}, nullptr, nullptr);
            const uint64_t before = QVEng_AllocationCalls();
            QVEng_FailAllocationAfter(failing, 0);
            const uint16_t status = graphic.accept(ps);
            QVEng_FailAllocationAfter(0, 0);
            if (calls && failing == 0) *calls = QVEng_AllocationCalls() - before;
            return status;
        };
        const uint16_t first = print(100, failAt);
        if (first != 0) {
            EXPECT_EQ(ps.outputUsable(), 0) << failAt << ": the output stops";
            return std::make_pair(first, std::string());
        }
        calls = nullptr;
        EXPECT_EQ(print(200, 0), 0);
        ps.flushStream();
        return std::make_pair(first, out.data);
    };
    uint64_t calls = 0;
    const auto whole = twice(0, &calls);
    ASSERT_EQ(whole.first, 0);
    const std::size_t glyphs = count(whole.second, " exch putinterval");
    ASSERT_GE(glyphs, 2u);
    ASSERT_GT(calls, 0u);
    for (uint32_t n = 1; n <= calls; ++n) {
        const auto run = twice(n, nullptr);
        if (run.first == 0) {
            EXPECT_EQ(count(run.second, " exch putinterval"), glyphs) << "allocation " << n << " of " << calls;
            EXPECT_TRUE(run.second == whole.second) << "allocation " << n << " of " << calls;
        }
    }
}

}  // namespace qvt_ps_text_test
