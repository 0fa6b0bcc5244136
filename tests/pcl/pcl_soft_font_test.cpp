// Soft-font downloads of the PCL 5e generator: TrueType fonts as scalable
// soft fonts (header with the font's tables, glyphs, composites) and other
// fonts as bitmap soft fonts, read back with the test's own soft-font
// reader; the TrueType download rebuilt into a font file that FreeType
// renders like the original; memory charges and evictions.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/testing.h"
#include "fonts/bitmap_font.h"
#include "fonts/download_list.h"
#include "fonts/scaled_font.h"
#include "fonts/tt_font_file.h"
#include "fonts/tt_font_file_nt.h"
#include "fonts/ttflplnt.h"
#include "framework/byte_buffer.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl_font_record.h"
#include "pcl/pcl_soft_font.h"
#include "pcl5e_test_support.h"
#include "pcl_font_generator_test.h"
#include "platform/code_page_converter.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"
#include "support/engine_font.h"
#include "support/print_stream_reader.h"
#include "support/rebuilt_font.h"
#include "support/soft_font_reader.h"
#include "support/tt_fixture_font.h"
#include "winnt/os_factory_nt.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pcl_soft_font_test {

namespace {

using pcl5etest::RecordingChannel;
using Bytes = std::vector<uint8_t>;

// File names are appended to this string directly, as in kDir + "DejaVuSans.ttf", so the directory
// has to end with its separator.
const std::string& kDir = qvtest::kDejaVuDir;
// Unicode codes select the glyphs through the font's (3,1) subtable.
constexpr int32_t kUnicode = 16;

using EFont = qvtest::RecordedFont;

// Derives the leading and the maximum width from the em, so a test can work out its expected
// numbers by hand. An em of 40 gives an internal leading of 40 / 8 = 5 and a maximum width of 40,
// which is the cell width the bitmap header test expects.
GTextMetrics metricsFor(int16_t em, uint16_t weight) {
    GTextMetrics m = qvtest::dejaVuMetrics(em, weight);
    m.internalLeading = static_cast<int16_t>(em / 8);
    m.maxCharWidth = em;
    return m;
}

// The effective weight stays 400 even where a test asks metricsFor for 700, so in the header tests
// the two weights differ on purpose of the arguments, not through the font file.
GFontParams paramsFor() {
    GFontParams p;
    p.effectiveWeight = 400;
    p.renderFlags = fonts::kRenderBitmapGlyphs;
    return p;
}


// The tables of a font file by tag.
std::map<std::string, Bytes> fileTables(const Bytes& file) {
    // Walks the table directory at the start of the file and copies the tables out, so that a
    // downloaded table can be compared byte for byte with its source. It expects a complete font
    // file, since the counts and offsets are used as they are read.
    std::map<std::string, Bytes> out;
    for (uint32_t i = 0; i < runtime::getBigEndian16(file.data() + 4); ++i) {
        // The directory follows a 12-byte file header and has records of 16 bytes: tag, checksum,
        // offset, length. Record 2 starts at 12 + 32 = 44, with its offset field at 52 and its
        // length at 56. Offsets count from the start of the file.
        const std::size_t rec = 12 + 16 * i;
        const uint32_t offset = runtime::getBigEndian32(file.data() + rec + 8), length = runtime::getBigEndian32(file.data() + rec + 12);
        // The key is the full four-byte tag, so short names keep their trailing blank: the control
        // values are found under "cvt " and not under "cvt".
        out[std::string(reinterpret_cast<const char*>(&file[rec]), 4)] =
            Bytes(file.begin() + offset, file.begin() + offset + length);
    }
    return out;
}

// The tests create a download, drain the channel with sent(), parse the bytes with fontsIn and
// compare the result with the state of the font handle. Because sent() hands out just the bytes
// since its last call, a test that needs the header together with later characters has to parse
// the whole channel content instead.
class SoftFontTest : public pcl5etest::FontGeneratorTest {
protected:
    // Parses in two stages: the reader splits the stream into commands, then collectSoftFonts
    // gathers headers and characters by font number. The checks are EXPECT because an ASSERT
    // cannot be used in a function that returns a value. The message after << is evaluated on
    // failure alone, so front() is not called on an empty error list.
    qvtest::StreamSoftFonts fontsIn(const std::string& stream) {
        qvtest::PrintStreamReader reader(stream);
        EXPECT_TRUE(reader.errors().empty()) << reader.errors().front();
        qvtest::StreamSoftFonts fonts = qvtest::collectSoftFonts(reader);
        EXPECT_TRUE(fonts.errors.empty()) << fonts.errors.front();
        return fonts;
    }
    // Passes the same codes for both array arguments, as UTF-16 units with the Unicode code type.
    // A character outside the basic plane would arrive as two separate surrogate codes, so the
    // test strings stay inside it.
    void chars(GTTFont& font, const std::u16string& text) {
        std::vector<uint16_t> codes(text.begin(), text.end());
        pcl::pcl5eDownloadTrueTypeChars(*generator, font, codes.data(), codes.data(),
                                        static_cast<uint32_t>(codes.size()), kUnicode);
    }

};

TEST(SoftFontTables, SymbolSetsAndCodeTypes) {
    // Pairs of type and expected symbol set. Types 20 and 21 share one set, and the rows ending in
    // 0, among them the negative type, pin down the answer for types that have none.
    const std::pair<int32_t, int32_t> table[] = {
        {1, 1},     {2, 2},     {3, 621},   {4, 629},   {5, 293},       {6, 180},       {7, 295},  {8, 296},
        {9, 310},   {12, 620},  {14, 306},  {15, 628},  {16, 590},      {17, 619},      {18, 579}, {19, 643},
        {20, 616},  {21, 616},  {22, 584},  {23, 596},  {53, 18540},    {54, 18604},    {55, 460}, {0, 0},
        {10, 0},    {11, 0},    {13, 0},    {24, 0},    {56, 0},        {-1, 0}};
    for (const auto& [type, value] : table) EXPECT_EQ(pcl::symbolSetFor(type), value) << type;
    // Encodings 16 and 23 give code type 2 while their neighbours 15 and 24 keep their own value,
    // so the pairs fix both edges of that change.
    const std::pair<int32_t, int32_t> types[] = {{1, 2},  {2, 2},  {3, 3},   {15, 15},
                                                 {16, 2}, {23, 2}, {24, 24}, {53, 53}};
    for (const auto& [encoding, type] : types) EXPECT_EQ(pcl::codeTypeFor(encoding), type) << encoding;
}

TEST_F(SoftFontTest, TrueTypeHeadersCarryTheFontsTablesInBothFormats) {
    const Bytes file = fontfixture::readFile(kDir + "DejaVuSans.ttf");
    const auto original = fileTables(file);
    EFont e("DejaVuSans.ttf");
    ASSERT_NE(e.fo, nullptr);
    // Both passes use the same generator and counter, so the order matters: the pass with the flag
    // off takes number 1001 and the one with it on takes 1002, as checked below.
    for (int32_t cap : {0, 1}) {
        SCOPED_TRACE(cap ? "universal format" : "format 15");
        universal(cap);
        GTTFont font(GFontRequest{e.fo, metricsFor(40, 700), paramsFor(), nullptr});
        // Read before the download so that the check is on growth by one. The generator is shared
        // between the passes, and the list is not assumed to be empty on the second.
        const uint32_t entries = generator->downloadList()->entries();
        GPclFontHandle* handle = pcl::pcl5eCreateDownload(*generator, font, kUnicode);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(font.downloadRecord(), handle);
        EXPECT_EQ(generator->downloadList()->entries(), entries + 1);
        const uint32_t number = handle->pclRecord()->heldFontNumber();
        EXPECT_EQ(number, cap ? 1002u : 1001u) << "the first font number after loading is 1001";
        // The leading digit follows the universal flag, which gives the two formats of one face
        // different record names.
        EXPECT_EQ(std::string(handle->record()->name().data()), (cap ? "1TT" : "0TT") + std::string("DejaVu Sans"));
        EXPECT_EQ(handle->kind(), 3);
        EXPECT_EQ(handle->wordB(), kUnicode);
        EXPECT_EQ(handle->id(), -1) << "65535: no capacity limit";

        const std::string stream = sent();
        const auto fonts = fontsIn(stream);
        ASSERT_EQ(fonts.fonts.count(number), 1u);
        const qvtest::StreamSoftFont& f = fonts.fonts.at(number);
        ASSERT_TRUE(f.hasHeader);
        const qvtest::SoftFontHeader& h = f.header;
        EXPECT_EQ(h.format, cap ? 16 : 15);
        EXPECT_EQ(h.fontType, cap ? 3 : 2);
        EXPECT_EQ(h.symbolSet, 513);
        EXPECT_EQ(h.spacing, 1);
        EXPECT_EQ(h.style, 0x03E0);
        EXPECT_EQ(h.strokeWeight, 3);
        // The low byte of the font number goes into the typeface: 1001 is 0x3E9 and gives 0xF0E9,
        // 1002 gives 0xF0EA.
        EXPECT_EQ(h.typeface, 0xF000 | (number & 0xFF));
        EXPECT_EQ(h.quality, 2);
        EXPECT_EQ(h.lastCode, cap ? 65535 : 255);
        EXPECT_EQ(h.name, "DejaVu Sans");
        EXPECT_EQ(h.scaleFactor, 2048);
        EXPECT_EQ(h.scalingTechnology, 1);
        const Bytes& head = original.at("head");
        // The bounding box in "head" has xMin at byte 36, yMin at 38, xMax at 40 and yMax at 42,
        // all signed. The cast to uint16_t lets the subtraction wrap correctly for a negative
        // minimum: xMin -100 reads as 65436, and 200 - 65436 becomes 300 modulo 65536.
        EXPECT_EQ(h.cellWidth, uint16_t(runtime::getBigEndian16(head.data() + 40) - runtime::getBigEndian16(head.data() + 36)));
        EXPECT_EQ(h.cellHeight, uint16_t(runtime::getBigEndian16(head.data() + 42) - runtime::getBigEndian16(head.data() + 38)));
        EXPECT_EQ(h.pitch, 651) << "no PCLT table: the advance of the space";
        std::vector<std::string> ids;
        for (const auto& s : h.segments) ids.push_back(s.id);
        const std::vector<std::string> expectedIds =
            cap ? std::vector<std::string>{"CE", "CC", "GC", "PA", "GT"} : std::vector<std::string>{"PA", "GT"};
        // Comparing whole vectors checks the order of the segments as well as their presence.
        EXPECT_EQ(ids, expectedIds);
        // Bytes 32 to 41 of "OS/2" are the ten PANOSE bytes, which the "PA" segment has to repeat
        // unchanged.
        EXPECT_EQ(h.segment("PA")->data, Bytes(original.at("OS/2").begin() + 32, original.at("OS/2").begin() + 42));
        if (cap) {
            EXPECT_EQ(h.segment("CE")->data, (Bytes{0, 0, 0, 2, 0xFF, 0xFF, 0, 0}));
            EXPECT_EQ(h.segment("CC")->data, (Bytes{0, 0, 0xFF, 0xFE, 0, 0, 0xFF, 0xFE}));
            EXPECT_EQ(h.segment("GC")->data, (Bytes{0, 0, 0xFF, 0xFF, 0, 1, 0, 0, 0xFF, 0xFE, 0xFF, 0xFF}));
        }
        // cvt, fpgm, gdir, head, hhea, hmtx, maxp, prep: no vertical tables.
        EXPECT_EQ(h.numTables, 8);
        // The search fields follow from the 8 tables, as in a TrueType file: 8 is itself a power
        // of two, so the range is 8 x 16 = 128, the selector is log2(8) = 3, and the shift is 8 x
        // 16 - 128 = 0.
        EXPECT_EQ(h.searchRange, 128);
        EXPECT_EQ(h.entrySelector, 3);
        EXPECT_EQ(h.rangeShift, 0);
        std::vector<std::string> tags;
        for (const auto& t : h.tables) tags.push_back(t.tag);
        EXPECT_EQ(tags, (std::vector<std::string>{"cvt ", "fpgm", "gdir", "head", "hhea", "hmtx", "maxp", "prep"}));
        for (const auto& t : h.tables) {
            // The "gdir" entry is a placeholder with neither data nor position in the header. It
            // is skipped before the comparison below because at() throws for a tag that the
            // original file does not have.
            if (t.tag == "gdir") {
                EXPECT_EQ(t.length, 0u);
                EXPECT_EQ(t.offset, 0u);
                continue;
            }
            EXPECT_EQ(t.data, original.at(t.tag)) << t.tag;
        }
        // The header is charged twice.
        const uint32_t headerBytes = static_cast<uint32_t>(qvtest::PrintStreamReader(stream).find(
            qvtest::PrintItemKind::Pcl, ")sW")[0]->data.size());
        // A lower bound is all that holds for both formats, as the universal one also charges for
        // glyph 0. The exact sum for that case is checked further down.
        EXPECT_GE(handle->size(), 2 * headerBytes);
        // With the universal format glyph 0 goes along as character 65535.
        ASSERT_EQ(f.chars.size(), cap ? 1u : 0u);
        if (cap) {
            EXPECT_EQ(f.chars[0].first, 65535u);
            EXPECT_EQ(f.chars[0].second.glyphIndex, 0);
            // Glyph 0 is charged once, unlike the header: its data plus 10 bytes of framing around
            // it.
            EXPECT_EQ(handle->size(), 2 * headerBytes + 10 + f.chars[0].second.glyphData.size());
            EXPECT_EQ(handle->hasChar(65535), 1);
            // The handle answers for character codes and for glyphs through the same hasChar: a
            // glyph is looked up as kGlyphMark plus its index. Glyph 0 therefore shows up twice,
            // under its code 65535 and under its mark.
            EXPECT_EQ(handle->hasChar(pcl::kGlyphMark + 0), 1);
        }
    }
}

TEST_F(SoftFontTest, DownloadedGlyphsRebuildAFontThatRendersLikeTheOriginal) {
    EFont e("DejaVuSans.ttf");
    ASSERT_NE(e.fo, nullptr);
    universal(1);
    GTTFont font(GFontRequest{e.fo, metricsFor(40, 400), paramsFor(), nullptr});
    GPclFontHandle* handle = pcl::pcl5eCreateDownload(*generator, font, kUnicode);
    ASSERT_NE(handle, nullptr);
    // Drops the header from what the next sent() returns, so that the stream examined below holds
    // the characters alone.
    sent();
    // Text with composites (accented letters share their base letters'
    // glyphs and their accents).
    const std::u16string first = u"Hamburgefonts \u00E9\u00E8";
    chars(font, first);
    std::string stream = sent();
    const uint16_t e0 = font.glyphIndex(u'e', kUnicode);
    const uint16_t eAcute = font.glyphIndex(u'\u00E9', kUnicode);
    const uint16_t eGrave = font.glyphIndex(u'\u00E8', kUnicode);
    ASSERT_NE(eAcute, 0);
    GByteBuffer* data = nullptr;
    font.glyphData(0, eAcute, &data);
    ASSERT_NE(data, nullptr);
    // A glyph starts with its contour count as a signed big-endian word, and a negative count
    // marks a composite. The top bit of the first byte is that sign.
    const bool composite = data->length() >= 2 && (data->data()[0] & 0x80);
    // glyphData hands the buffer over to the caller. It is freed before the ASSERT, which would
    // leave the function on failure.
    delete data;
    ASSERT_TRUE(composite) << "the test needs an accented letter made of components";

    auto fonts = fontsIn(stream);
    const uint32_t number = handle->pclRecord()->heldFontNumber();
    EXPECT_EQ(number, 1001u);
    EXPECT_FALSE(fonts.fonts.at(number).hasHeader) << "characters select the font, the header went before";
    // Each glyph went exactly once: 'e' as itself, components not sent
    // before as 65535.
    std::multiset<uint32_t> glyphsSent;
    for (const auto& [code, ch] : fonts.fonts.at(number).chars) glyphsSent.insert(ch.glyphIndex);
    qvtest::PrintStreamReader reader(stream);
    std::multiset<uint32_t> blocks;
    // A TrueType character block has its glyph index in bytes 6 and 7. That holds for the first
    // block of a character; a continuation block has two bytes of its own and then plain data, so
    // this reading relies on the glyphs here being small.
    for (const auto* item : reader.find(qvtest::PrintItemKind::Pcl, "(sW")) blocks.insert(runtime::getBigEndian16((item->data).data() + 6));
    for (uint32_t g : blocks) EXPECT_EQ(blocks.count(g), 1u) << "glyph " << g << " sent more than once";
    EXPECT_EQ(blocks.count(e0), 1u);
    EXPECT_EQ(blocks.count(eAcute), 1u);
    EXPECT_EQ(reader.count(qvtest::PrintItemKind::Pcl, "*cD"), 1u) << "one font selection per string";

    // A later string with a new composite sends only what is new; a string
    // sent before sends nothing.
    chars(font, u"\u00EA");
    const std::string second = sent();
    qvtest::PrintStreamReader secondReader(second);
    // The letter "e" went with the first string, so the new accented letter may bring itself and
    // its accent but not its base letter again.
    for (const auto* item : secondReader.find(qvtest::PrintItemKind::Pcl, "(sW"))
        EXPECT_EQ(blocks.count(runtime::getBigEndian16((item->data).data() + 6)), 0u) << "glyph " << runtime::getBigEndian16((item->data).data() + 6) << " sent again";
    chars(font, first);
    EXPECT_EQ(sent(), "");

    // Reassemble header and glyphs, and render side by side.
    stream = channel.bytes().empty() ? "" : std::string(channel.bytes().begin(), channel.bytes().end());
    // This time the whole channel is parsed, because the header was taken out by the first sent()
    // and the rebuilt font needs it along with the glyphs of both strings.
    fonts = fontsIn(stream);
    const Bytes rebuilt = qvtest::rebuildSoftFont(fonts.fonts.at(number));
    ASSERT_FALSE(rebuilt.empty());
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face originalFace = nullptr, rebuiltFace = nullptr;
    ASSERT_EQ(FT_New_Face(library, (kDir + "DejaVuSans.ttf").c_str(), 0, &originalFace), 0);
    // FreeType does not copy a font opened from memory, so the rebuilt bytes must stay alive and
    // unmoved until the face is closed below.
    ASSERT_EQ(FT_New_Memory_Face(library, rebuilt.data(), static_cast<FT_Long>(rebuilt.size()), 0, &rebuiltFace), 0);
    FT_Set_Pixel_Sizes(originalFace, 0, 48);
    FT_Set_Pixel_Sizes(rebuiltFace, 0, 48);
    std::set<uint32_t> glyphs;
    for (const auto& [code, ch] : fonts.fonts.at(number).chars) glyphs.insert(ch.glyphIndex);
    // A loose lower bound against an empty or truncated download: the two strings alone name 17
    // different characters, the 13 letters, the space and three accented letters.
    EXPECT_GE(glyphs.size(), 14u);
    for (char16_t c : first + u"\u00EA") EXPECT_EQ(glyphs.count(font.glyphIndex(c, kUnicode)), 1u) << int(c);
    EXPECT_EQ(glyphs.count(eGrave), 1u);
    // Walks the glyphs that were sent and no others, since the rebuilt font has no outlines for
    // the rest.
    for (uint32_t g : glyphs) {
        const qvtest::RenderedGlyph want = qvtest::renderGlyph(originalFace, g);
        const qvtest::RenderedGlyph got = qvtest::renderGlyph(rebuiltFace, g);
        EXPECT_TRUE(want == got) << "glyph " << g;
        // Two blank images would compare equal, so the original has to have pixels too. The space
        // is blank by nature, and glyph 0 is left out of this demand.
        if (g != 0 && g != font.glyphIndex(u' ', kUnicode)) {
            EXPECT_FALSE(want.pixels.empty()) << g;
        }
    }
    // The faces are closed before the library, because FT_Done_FreeType also destroys the faces
    // that are still open and would leave these pointers dangling.
    FT_Done_Face(rebuiltFace);
    FT_Done_Face(originalFace);
    FT_Done_FreeType(library);
}

// A TrueType font whose glyph 36 is 40000 bytes of data.
class BigGlyphFont : public GTTFont {
public:
    using GTTFont::GTTFont;
    // Glyph 36 ('A') has 40000 bytes, glyph 37 ('B') more than a
    // character's size field can count.
    uint32_t glyphData(int32_t cache, uint16_t glyph, GByteBuffer** out) override {
        if (glyph != 36 && glyph != 37) return GTTFont::glyphData(cache, glyph, out);
        // The size field is 16 bits wide and also counts itself and the glyph index, 4 bytes in
        // all. The largest glyph it can describe therefore has 65531 bytes; 65532 + 4 = 65536 is
        // the first sum that no longer fits.
        const uint32_t n = glyph == 36 ? 40000 : 65532;
        auto* data = static_cast<uint8_t*>(runtime::malloc(n));
        // A pattern that depends on the position makes lost or shifted bytes visible. At 9999, the
        // place the test looks at, 9999 x 7 = 69993 leaves the byte 105.
        for (uint32_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7);
        data[0] = 0;  // one contour: a simple glyph
        data[1] = 1;
        *out = new GByteBuffer(data, n, true);
        // The length is returned beside the buffer, whose ownership passes to the caller as with
        // the base class.
        return n;
    }
};

TEST_F(SoftFontTest, ALargeGlyphGoesInContinuationBlocks) {
    EFont e("DejaVuSans.ttf");
    universal(1);
    BigGlyphFont font(GFontRequest{e.fo, metricsFor(40, 400), paramsFor(), nullptr});
    GPclFontHandle* handle = pcl::pcl5eCreateDownload(*generator, font, kUnicode);
    ASSERT_NE(handle, nullptr);
    sent();
    const uint16_t code = 0x41;
    ASSERT_EQ(font.glyphIndex(code, kUnicode), 36) << "DejaVu Sans maps 'A' to glyph 36";
    // Taken after the header and glyph 0 have been charged, so that the difference below is the
    // cost of "A" alone.
    const uint32_t before = handle->size();
    pcl::pcl5eDownloadTrueTypeChars(*generator, font, &code, &code, 1, kUnicode);
    const std::string stream = sent();
    qvtest::PrintStreamReader reader(stream);
    std::vector<std::size_t> sizes;
    for (const auto* item : reader.find(qvtest::PrintItemKind::Pcl, "(sW")) sizes.push_back(item->data.size());
    // 40010 bytes: 16400, then 16400 + 2 and 7210 + 2 with their "0F 01".
    EXPECT_EQ(sizes, (std::vector<std::size_t>{16400, 16402, 7212}));
    const auto fonts = fontsIn(stream);
    const auto& ch = fonts.fonts.at(handle->pclRecord()->heldFontNumber()).chars;
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(ch[0].second.glyphData.size(), 40000u);
    EXPECT_EQ(ch[0].second.glyphData[9999], static_cast<uint8_t>(9999 * 7));
    // The charge is the 40000 bytes of data plus 10 of framing. The two extra bytes at the head of
    // each continuation block are sent but not charged, although the blocks add up to 40014.
    EXPECT_EQ(handle->size() - before, 40010u);

    // A glyph whose data the size field cannot count, and the space, which
    // has no data: both go as empty characters of 10 bytes.
    const uint16_t more[] = {'B', ' '};
    pcl::pcl5eDownloadTrueTypeChars(*generator, font, more, more, 2, kUnicode);
    sent();
    // Parses everything sent so far, so the list starts with glyph 0 and "A" from the earlier
    // steps and the two new characters are at positions 2 and 3.
    const auto all = fontsIn(std::string(channel.bytes().begin(), channel.bytes().end()));
    const auto& sentChars = all.fonts.at(handle->pclRecord()->heldFontNumber()).chars;
    ASSERT_EQ(sentChars.size(), 4u);  // glyph 0 as 65535, 'A', 'B', ' '
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(sentChars[i].first, more[i - 2]);
        // The smallest possible size: the field itself and the glyph index, with no data behind
        // them.
        EXPECT_EQ(sentChars[i].second.dataSize, 4);
        EXPECT_TRUE(sentChars[i].second.glyphData.empty());
    }
    EXPECT_EQ(sentChars[2].second.glyphIndex, 37);
}

// A font file whose glyph 5 names itself and glyph 6, which names 5.
TEST_F(SoftFontTest, CompositeCyclesEndAndDamagedRecordsStopTheWalk) {
    fontfixture::FontBuilder builder = fontfixture::basicFont();
    // Glyph 5 is a composite of 1 and 2 in the fixture; make it name 5 and 6,
    // and 6 name 5, then cut glyph 6's second record short.
    std::vector<Bytes> glyphs;
    glyphs.push_back({});
    for (int i = 1; i <= 4; ++i) glyphs.push_back(fontfixture::simpleGlyph(0, 0, 100, 100 + int16_t(i)));
    glyphs.push_back(fontfixture::compositeGlyph({5, 6}));
    Bytes six = fontfixture::compositeGlyph({5, 3});
    // Takes bytes off the end, where the record naming glyph 3 is. The first record, which names
    // glyph 5, stays whole, so the walk has one good component to read before it meets the damage.
    six.resize(six.size() - 6);
    glyphs.push_back(six);
    glyphs.push_back({});
    // The short form of "loca" stores offsets divided by two, so a glyph has to start at an even
    // position; padding each one to an even length ensures it.
    for (Bytes& g : glyphs)
        while (g.size() % 2) g.push_back(0);
    // "loca" holds the offsets into this very "glyf", so the two tables are built and replaced
    // together.
    auto [glyf, loca] = fontfixture::glyphTables(glyphs, false);
    builder.table("glyf", glyf);
    builder.table("loca", loca);
    const Bytes file = builder.build();
    EFont e(file);
    ASSERT_NE(e.fo, nullptr);
    {
        GTTFont font(GFontRequest{e.fo, metricsFor(40, 400), paramsFor(), nullptr});
        GPclFontHandle* handle = pcl::pcl5eCreateDownload(*generator, font, kUnicode);
        ASSERT_NE(handle, nullptr);
        // An id of 0 is how a handle reports that its header could not be sent, as the tests of
        // missing and oversized tables below show.
        ASSERT_NE(handle->id(), 0) << "the fixture font has every required table";
        sent();
        // Asks for glyph 5 by index, without going through the font's character map. For the cycle
        // to end, glyph 5 must already count as sent when the components of 6 are walked and name
        // it again.
        pcl::pcl5eDownloadTrueTypeChar(*generator, font, *handle, 5, 0x41);
        sent();
        // The whole stream: the character follows the header's font id.
        const auto fonts = fontsIn(std::string(channel.bytes().begin(), channel.bytes().end()));
        std::vector<uint32_t> order;
        for (const auto& [code, ch] : fonts.fonts.begin()->second.chars) order.push_back(ch.glyphIndex);
        // 5 as 'A', then 6 as 65535; 6's own components: 5 was sent, the
        // record after it is cut, so 3 never comes.
        EXPECT_EQ(order, (std::vector<uint32_t>{5, 6}));
        // The marks agree with the stream: 5 and 6 were sent, and 3, named by the cut record
        // alone, was not recorded either.
        EXPECT_EQ(handle->hasChar(pcl::kGlyphMark + 5), 1);
        EXPECT_EQ(handle->hasChar(pcl::kGlyphMark + 6), 1);
        EXPECT_EQ(handle->hasChar(pcl::kGlyphMark + 3), 0);
    }
}

TEST_F(SoftFontTest, AFontWithoutARequiredTableIsNeverSent) {
    for (const char* missing : {"head", "hhea", "hmtx", "maxp"}) {
        SCOPED_TRACE(missing);
        fontfixture::FontBuilder builder = fontfixture::basicFont();
        builder.remove(missing);
        const Bytes file = builder.build();
        EFont e(file);
        if (!e.fo) continue;  // the engine refuses the face itself
        {
            GTTFont font(GFontRequest{e.fo, metricsFor(40, 400), paramsFor(), nullptr});
            GPclFontHandle* handle = pcl::pcl5eCreateDownload(*generator, font, kUnicode);
            // A failed header still yields a handle, with id 0 and no bytes charged. Keeping it on
            // the font is what lets later calls see the failure.
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(handle->id(), 0);
            EXPECT_TRUE(pcl::headerFailed(font));
            EXPECT_EQ(handle->size(), 0u);
            // Characters for a font whose header failed must be dropped, since the printer would
            // have no font to attach them to.
            chars(font, u"ABC");
            EXPECT_EQ(sent(), "") << "neither header nor characters";
        }
    }
}

TEST_F(SoftFontTest, Format15RefusesASegmentItsSizeFieldCannotHold) {
    // DejaVu Sans Mono Bold... any face whose tables exceed 65535 bytes in
    // "GT": DejaVu Sans's hmtx and fpgm together stay below, so grow hmtx.
    fontfixture::FontBuilder builder = fontfixture::basicFont();
    // 70000 bytes are more than the 65535 a 16-bit size can hold, and the contents do not matter
    // here.
    Bytes hmtx(70000, 0);
    builder.table("hmtx", hmtx);
    const Bytes file = builder.build();
    EFont e(file);
    ASSERT_NE(e.fo, nullptr);
    for (int32_t cap : {0, 1}) {
        universal(cap);
        // A font keeps its download record, so each pass builds a new one; the refusal from the
        // first pass would otherwise belong to the font used in the second.
        GTTFont font(GFontRequest{e.fo, metricsFor(40, 400), paramsFor(), nullptr});
        GPclFontHandle* handle = pcl::pcl5eCreateDownload(*generator, font, kUnicode);
        ASSERT_NE(handle, nullptr);
        const std::string stream = sent();
        if (cap == 0) {
            EXPECT_EQ(handle->id(), 0);
            EXPECT_TRUE(pcl::headerFailed(font)) << "its text goes the bitmap way";
            EXPECT_EQ(stream, "");
        } else {
            EXPECT_NE(handle->id(), 0);
            const auto fonts = fontsIn(stream);
            // The same table goes through at full length in the universal format, which shows that
            // the refusal above comes from the size field and not from the font.
            EXPECT_EQ(fonts.fonts.begin()->second.header.table("hmtx")->length, 70000u);
        }
    }
}

}  // namespace

namespace {

// An older download the budget can take back: kind 2, `bytes` charged,
// stamp 0, added to the generator's list.
GPclFontHandle* addVictim(GPcl5e& g, uint32_t bytes) {
    auto* victim = new GPclFontHandle(&g);
    victim->setKind(fonts::kDownloadBitmap);
    victim->addBytes(bytes);
    victim->setStamp(0);
    // The list gets the original and the caller gets the clone, which it has to delete. The clone
    // sees changes made through the list: after an eviction the tests read a size of 0 from it.
    GPclFontHandle* kept = static_cast<GPclFontHandle*>(victim->clone());
    g.downloadList()->add(GTextMetrics(), GFontParams(), victim);
    return kept;
}

TEST_F(SoftFontTest, TrueTypeHeadersAndCharactersMakeRoomInThePrinterMemory) {
    EFont e("DejaVuSans.ttf");
    // The header's size, from a first download.
    uint32_t headerBytes = 0;
    {
        // Measures the header with the generator's default settings, so that the memory limits
        // below can be set to the byte around the real size.
        GTTFont font(GFontRequest{e.fo, metricsFor(40, 400), paramsFor(), nullptr});
        pcl::pcl5eCreateDownload(*generator, font, kUnicode);
        qvtest::PrintStreamReader reader(sent());
        headerBytes = static_cast<uint32_t>(reader.find(qvtest::PrintItemKind::Pcl, ")sW").at(0)->data.size());
    }
    const struct {
        const char* what;
        uint32_t spare;  // free memory beyond the victim's when the header comes
        // The header needs 2 x its size + 6 bytes free. With 5 in place of 6 the older download
        // has to go; with exactly 6 it may stay.
        bool evicted;
    } cases[] = {{"one byte short of twice the header and 6", 2 * headerBytes + 5, true},
                 {"exactly enough", 2 * headerBytes + 6, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new generator gives each case an empty download list. The channel is shared, and
        // sent() goes on from the position it had reached.
        generator = std::make_unique<GPcl5e>(RWCString("PCL"), nullptr, nullptr, 101);
        generator->setOutputChannel(&channel, 0);
        sent();
        pcl::fontNumberCounter.store(pcl::kFontNumberStart);
        std::unique_ptr<GPclFontHandle> victim(addVictim(*generator, 1000));
        // Read before the download, because the deletion command is searched for after the victim
        // may already have been removed.
        const uint32_t victimNumber = victim->pclFontNumber();
        generator->nextFontUseSerial();
        generator->printerMemory().reset(1000 + c.spare);
        // addVictim charges the handle but not the printer memory, so the same 1000 bytes are
        // consumed here. That leaves exactly c.spare bytes free.
        generator->printerMemory().consume(1000);
        GTTFont font(GFontRequest{e.fo, metricsFor(40, 400), paramsFor(), nullptr});
        GPclFontHandle* handle = pcl::pcl5eCreateDownload(*generator, font, kUnicode);
        const std::string stream = sent();
        // In PCL this command names a font number and then deletes that font, both in one combined
        // escape sequence.
        const std::string deletion = "\x1B*c" + std::to_string(victimNumber) + "d2F";
        EXPECT_EQ(stream.find(deletion) != std::string::npos, c.evicted);
        EXPECT_EQ(victim->size(), c.evicted ? 0u : 1000u);
        // The 6 extra bytes are a margin that has to be free; they are not charged to the font.
        EXPECT_EQ(handle->size(), 2 * headerBytes);
        // An eviction gives the victim's 1000 bytes back, so the header's charge is all that
        // remains. Without one both stay charged, and 6 bytes of the limit are left.
        EXPECT_EQ(generator->printerMemory().used(), std::min<uint32_t>(2 * headerBytes + (c.evicted ? 0 : 1000),
                                                                          generator->printerMemory().limit()));

        // Characters: 250 bytes each are wanted before they go.
        // The oldest download left goes.
        std::unique_ptr<GPclFontHandle> second(addVictim(*generator, 10));
        // Both victims have stamp 0. If the first is still there it is expected to go before the
        // second, which was added later; if it has already been evicted, the second is the one
        // left to take.
        GPclFontHandle* oldest = c.evicted ? second.get() : victim.get();
        const uint32_t oldestNumber = oldest->pclFontNumber();
        const uint32_t left = generator->printerMemory().remaining();
        generator->printerMemory().consume(left - (3 * 250 - 1));
        chars(font, u"abc");
        const std::string charStream = sent();
        EXPECT_NE(charStream.find("\x1B*c" + std::to_string(oldestNumber) + "d2F"), std::string::npos);
        EXPECT_EQ(oldest->size(), 0u);
        EXPECT_EQ(handle->counter(), 3);
    }
}

TEST_F(SoftFontTest, BitmapFontsInBothFormats) {
    EFont e("DejaVuSans.ttf", 40);
    ASSERT_NE(e.fo, nullptr);
    for (int32_t cap : {0, 1}) {
        SCOPED_TRACE(cap ? "format 16" : "format 20");
        universal(cap);
        GBitmapFont font(GFontRequest{e.fo, metricsFor(40, 700), paramsFor(), nullptr});
        const uint32_t usedBefore = generator->printerMemory().used();
        GPclFontHandle* handle = pcl::pcl5eCreateDownload(*generator, font, 2);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->kind(), 2);
        // The capacity is the size of the code range: 255 - 32 + 1 = 224.
        EXPECT_EQ(handle->id(), 224) << "codes 32 to 255";
        EXPECT_EQ(std::string(handle->record()->name().data()), (cap ? "1BM" : "0BM") + std::string("DejaVu Sans"));
        const uint32_t number = handle->pclRecord()->heldFontNumber();
        // The format 20 header is the 68-byte descriptor alone. The universal one has 72 bytes of
        // descriptor, 10 for the "BR" segment, 6 for the closing segment and 2 for the reserved
        // byte and the checksum, 90 in all.
        const uint32_t headerBytes = cap ? 90 : 68;
        // (1 block + 1 KB reserve + 0) x 1024 + 650.
        EXPECT_EQ(handle->size(), headerBytes + 2698);
        EXPECT_EQ(generator->printerMemory().used() - usedBefore, headerBytes + 2698);

        // A scale of 1 in both directions leaves the glyphs as the font renders them, so they can
        // be compared directly below.
        GScaledFont scaled(&font, GReal(int32_t{1}), GReal(int32_t{1}));
        const uint16_t codes[] = {'A', 'g', ' '};
        pcl::pcl5eDownloadBitmapChars(*generator, scaled, codes, codes, 3);
        const std::string stream = sent();
        const auto fonts = fontsIn(stream);
        const qvtest::StreamSoftFont& f = fonts.fonts.at(number);
        const qvtest::SoftFontHeader& h = f.header;
        EXPECT_EQ(h.descriptorSize, cap ? 72 : 68);
        EXPECT_EQ(h.format, cap ? 16 : 20);
        EXPECT_EQ(h.fontType, cap ? 3 : 2);
        EXPECT_EQ(h.baseline, 30);
        EXPECT_EQ(h.cellWidth, 40);
        EXPECT_EQ(h.cellHeight, 45);
        EXPECT_EQ(h.symbolSet, 21);
        EXPECT_EQ(h.pitch, 108);
        EXPECT_EQ(h.height, 66) << "(40 x 72 + 72) / 600 points";
        EXPECT_EQ(h.strokeWeight, 3);
        EXPECT_EQ(h.typeface, 0xF000 | (number & 0xFF));
        EXPECT_EQ(h.quality, 2);
        EXPECT_EQ(h.underlinePosition, -7);
        EXPECT_EQ(h.lastCode, cap ? 65535 : 255);
        EXPECT_EQ(h.name, "DejaVu Sans");
        if (cap) {
            EXPECT_EQ(h.scalingTechnology, 0xFE);
            ASSERT_EQ(h.segments.size(), 1u);
            EXPECT_EQ(h.segments[0].id, "BR");
            // 0x0258 is 600, so the segment carries the same two values that format 20 has in its
            // resolution fields.
            EXPECT_EQ(h.segments[0].data, (Bytes{0x02, 0x58, 0x02, 0x58}));
            EXPECT_TRUE(h.checksumOk);
        } else {
            EXPECT_EQ(h.resolutionX, 600);
            EXPECT_EQ(h.resolutionY, 600);
        }
        uint32_t charged = 0;
        std::vector<uint32_t> codesSent;
        for (const auto& [code, ch] : f.chars) {
            codesSent.push_back(code);
            GGlyphMetrics m;
            GByteBuffer* bitmap = nullptr;
            // Renders the character again with the code type the download was created for, as the
            // reference for the offsets, sizes and pixels that were sent.
            scaled.glyph(static_cast<uint16_t>(code), 2, m, bitmap);
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(ch.leftOffset, m.originX);
            EXPECT_EQ(ch.topOffset, m.originY);
            EXPECT_EQ(ch.width, m.width);
            // Rows are whole 32-bit units, so the width sent is the padded one.
            EXPECT_EQ(ch.width % 32, 0);
            EXPECT_EQ(ch.height, m.height);
            // The advance is counted in quarter dots, hence the factor 4.
            EXPECT_EQ(ch.deltaX, 4 * m.width);
            // Compares as many bytes as were sent, as the rendered buffer may be longer than the
            // bitmap in it.
            EXPECT_EQ(ch.bitmap, Bytes(bitmap->data(), bitmap->data() + ch.bitmap.size()));
            // A bitmap character costs 16 bytes of framing on top of its pixels.
            charged += 16 + static_cast<uint32_t>(ch.bitmap.size());
            delete bitmap;
        }
        EXPECT_EQ(codesSent, (std::vector<uint32_t>{'A', 'g', ' '}));
        EXPECT_EQ(handle->size(), headerBytes + 2698 + charged);
        EXPECT_EQ(handle->counter(), 3);
        EXPECT_EQ(handle->hasChar(' '), 1);
        // Asks for two characters that the handle already holds, so nothing may go out.
        pcl::pcl5eDownloadBitmapChars(*generator, scaled, codes, codes, 2);
        EXPECT_EQ(sent(), "") << "sent before";
    }
}

// A bitmap font with a glyph of 40000 bytes (320 pixels by 1000 rows).
class BigBitmapFont : public GBitmapFont {
public:
    using GBitmapFont::GBitmapFont;
    uint32_t glyph(uint16_t code, int32_t charSet, GGlyphMetrics& metrics, GByteBuffer*& bitmap) override {
        if (code != 'W') return GBitmapFont::glyph(code, charSet, metrics, bitmap);
        auto* data = static_cast<uint8_t*>(runtime::malloc(40000));
        // 320 pixels are 40 bytes a row, and 1000 rows make the 40000 bytes. The pattern depends
        // on the position, so the last byte can tell whether the blocks were joined correctly:
        // 39999 x 13 = 519987 leaves 51.
        for (uint32_t i = 0; i < 40000; ++i) data[i] = static_cast<uint8_t>(i * 13);
        bitmap = new GByteBuffer(data, 40000, true);
        metrics = GGlyphMetrics{-2, 900, 320, 1000, 330};
        return 40000;
    }
};

TEST_F(SoftFontTest, BitmapCharactersAndCapacityAndMemory) {
    EFont e("DejaVuSans.ttf", 40);
    GTextMetrics m = metricsFor(40, 400);
    m.firstChar = 'V';
    m.lastChar = 'W';  // room for two characters
    BigBitmapFont font(GFontRequest{e.fo, m, paramsFor(), nullptr});
    GPclFontHandle* handle = pcl::pcl5eCreateDownload(*generator, font, 2);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->id(), 2);
    const uint32_t first = handle->pclRecord()->heldFontNumber();
    GScaledFont scaled(&font, GReal(int32_t{1}), GReal(int32_t{1}));
    const uint16_t w = 'W';
    pcl::pcl5eDownloadBitmapChars(*generator, scaled, &w, &w, 1);
    std::string stream = sent();
    qvtest::PrintStreamReader reader(stream);
    std::vector<std::size_t> sizes;
    for (const auto* item : reader.find(qvtest::PrintItemKind::Pcl, "(sW")) sizes.push_back(item->data.size());
    // 40000 bytes of pixels and 16 of framing make 40016: 16400, then 16400 and 7216, the last two
    // with 2 continuation bytes each.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{16400, 16402, 7218}));
    const auto fonts = fontsIn(stream);
    const auto& ch = fonts.fonts.at(first).chars.at(0).second;
    EXPECT_EQ(ch.bitmap.size(), 40000u);
    EXPECT_EQ(ch.bitmap[39999], static_cast<uint8_t>(39999 * 13));

    // A third character passes the capacity: the font is deleted (and with
    // it the selection of it) and sent again under a new number.
    const uint16_t vx[] = {'V', 'X'};
    // Sets the selection by hand as if text had just been printed with this font, so that the
    // checks below can show the deletion clearing it.
    pcl::pcl5eMembers(*generator).fontState.number = first;
    pcl::pcl5eMembers(*generator).fontState.name = RWCString("0BMDejaVu Sans");
    pcl::pcl5eDownloadBitmapChars(*generator, scaled, vx, vx, 2);
    stream = sent();
    // rfind with position 0 tests for a prefix: the deletion has to come before anything else,
    // above all before the new header.
    EXPECT_EQ(stream.rfind("\x1B*c" + std::to_string(first) + "d2F", 0), 0u) << qvtest::printable(stream.substr(0, 20));
    EXPECT_EQ(pcl::pcl5eMembers(*generator).fontState.number, 0);
    EXPECT_TRUE(pcl::pcl5eMembers(*generator).fontState.name == RWCString("No Font"));
    const uint32_t second = handle->pclRecord()->heldFontNumber();
    EXPECT_NE(second, first);
    const auto again = fontsIn(stream);
    EXPECT_TRUE(again.fonts.at(second).hasHeader);
    // The new download holds "V" and "X" alone. "W" went with the deleted font and is not sent
    // again on its own.
    EXPECT_EQ(handle->counter(), 2);

    // The memory wanted for new characters: n x (em / 8) x em = 400 for
    // two; one byte less takes the oldest download back.
    m.lastChar = 'Z';
    // The range "V" to "Z" has room for five characters and the loop below sends four, so capacity
    // plays no part and an eviction can come from memory alone.
    BigBitmapFont roomy(GFontRequest{e.fo, m, paramsFor(), nullptr});
    GPclFontHandle* roomyHandle = pcl::pcl5eCreateDownload(*generator, roomy, 2);
    ASSERT_NE(roomyHandle, nullptr);
    std::unique_ptr<GPclFontHandle> victim(addVictim(*generator, 10));
    const uint32_t victimNumber = victim->pclFontNumber();
    sent();
    for (uint32_t spare : {400u, 399u}) {
        generator->printerMemory().consume(generator->printerMemory().remaining() - spare);
        // The second pass asks for different characters than the first, because those already sent
        // would need no memory and could not force an eviction.
        const uint16_t xy[] = {static_cast<uint16_t>(spare == 400 ? 'X' : 'Y'),
                               static_cast<uint16_t>(spare == 400 ? 'Z' : 'V')};
        GScaledFont view(&roomy, GReal(int32_t{1}), GReal(int32_t{1}));
        pcl::pcl5eDownloadBitmapChars(*generator, view, xy, xy, 2);
        stream = sent();
        EXPECT_EQ(stream.find("\x1B*c" + std::to_string(victimNumber) + "d2F") != std::string::npos, spare == 399);
        EXPECT_EQ(fontsIn(stream).fonts.at(roomyHandle->pclRecord()->heldFontNumber()).chars.size(), 2u);
    }
}

TEST_F(SoftFontTest, AFontOfCharacterSet17PreparesItsYenSign) {
    EFont e("DejaVuSans.ttf");
    GTextMetrics m = metricsFor(40, 400);
    m.charSet = 17;
    for (int32_t codeType : {17, 2, 16, 3}) {
        SCOPED_TRACE(codeType);
        GTTFont font(GFontRequest{e.fo, m, paramsFor(), nullptr});
        GPclFontHandle* handle = pcl::pcl5eCreateDownload(*generator, font, codeType);
        ASSERT_NE(handle, nullptr);
        // The code expected to be prepared for each code type; 0 is used here to say that none is.
        const uint32_t code = codeType == 16 ? 65381 : codeType == 3 ? 0 : 165;
        sent();
        // The channel also holds the fonts of the earlier passes, so the font is picked by its
        // number below.
        const auto fonts = fontsIn(std::string(channel.bytes().begin(), channel.bytes().end()));
        if (code == 0) {
            EXPECT_EQ(handle->counter(), 0);
            continue;
        }
        EXPECT_EQ(handle->hasChar(code), 1);
        const auto& chars = fonts.fonts.at(handle->pclRecord()->heldFontNumber()).chars;
        // The code has to be recorded in the handle in any case, but the counter follows what was
        // sent: it stays 0 when no character block went out.
        EXPECT_EQ(handle->counter(), chars.empty() ? 0 : 1);
        for (const auto& [c, ch] : chars) EXPECT_EQ(c, code);
    }
}

}  // namespace

namespace {

TEST_F(SoftFontTest, OnlyTrueTypeAndBitmapFontsAreDownloaded) {
    // A font of neither kind (no implementation: type 0) gets nothing.
    GBitmapFont none;
    // The answer is a null pointer here, unlike a TrueType font with a missing table, which gets a
    // handle that reports failure. With no record on the font, headerFailed has to stay false.
    EXPECT_EQ(pcl::pcl5eCreateDownload(*generator, none, 2), nullptr);
    EXPECT_EQ(generator->downloadList()->entries(), 0u);
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(pcl::headerFailed(none));
}

}  // namespace

}  // namespace qvt_pcl_soft_font_test
