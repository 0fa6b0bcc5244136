// Text of the PCL 5e generator: text string graphics made from the engine's
// font objects go through the generator into a recording channel and are
// read back with the print-stream reader. TrueType soft fonts selected by
// number and drawn as PCL text or rotated GL/2 labels; per-block bitmap
// soft fonts for what the printer cannot render itself.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/testing.h"
#include "fonts/bitmap_font.h"
#include "fonts/device_font_list.h"
#include "fonts/download_list.h"
#include "fonts/scaled_font.h"
#include "fonts/tt_font_file_nt.h"
#include "fonts/ttflplnt.h"
#include "framework/byte_buffer.h"
#include "framework/media.h"
#include "driver/driver_ids.h"
#include "graphics/text_graphic.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_frame.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl5e_text.h"
#include "pcl/pcl_ids.h"
#include "pcl/pcl_font_record.h"
#include "pcl/pcl_soft_font.h"
#include "pcl5e_test_support.h"
#include "pcl_font_generator_test.h"
#include "pipeline/pipeline_ids.h"
#include "platform/code_page_converter.h"
#include "runtime/heap.h"
#include "support/engine_font.h"
#include "support/print_stream_reader.h"
#include "support/png_gray.h"
#include "support/soft_font_reader.h"
#include "support/test_paths.h"
#include "winnt/os_factory_nt.h"

namespace {

using namespace std::string_literals;
using pcl5etest::RecordingChannel;
using qvtest::PrintItem;
using qvtest::PrintItemKind;

const std::string kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kUnicode = 16;

// DejaVu Sans at a size.
struct EngineFont : qvtest::RecordedFont {
    explicit EngineFont(ULONG ppem) : RecordedFont("DejaVuSans.ttf", ppem) {}
};

// A 600-dpi realisation of DejaVu Sans with an em height of `em` dots.
GFontRequest requestFor(FONTOBJ* fo, int16_t em, uint16_t effectiveWeight = 400, int32_t angle = 0) {
    GTextMetrics m = qvtest::dejaVuMetrics(em, 400);
    m.internalLeading = static_cast<int16_t>(em / 8);
    m.maxCharWidth = em;
    m.averageCharWidth = static_cast<int16_t>(em / 2);
    GFontParams p;
    p.effectiveWeight = effectiveWeight;
    p.renderFlags = fonts::kRenderBitmapGlyphs;
    p.renderAngle = GReal(angle);
    p.escapementAngle = GReal(angle);
    return GFontRequest{fo, m, p, nullptr};
}

// A bitmap font whose 'W' has a glyph of 40000 bytes.
class BigGlyphFont : public GBitmapFont {
public:
    using GBitmapFont::GBitmapFont;
    uint32_t glyph(uint16_t code, int32_t charSet, GGlyphMetrics& metrics, GByteBuffer*& bitmap) override {
        if (code != 'W') return GBitmapFont::glyph(code, charSet, metrics, bitmap);
        auto* data = static_cast<uint8_t*>(runtime::malloc(40000));
        if (!data) return 0;
        for (uint32_t i = 0; i < 40000; ++i) data[i] = static_cast<uint8_t>(i * 13);
        bitmap = new GByteBuffer(data, 40000, true);
        metrics = GGlyphMetrics{-2, 900, 320, 1000, 330};
        return 40000;
    }
};

class TextTest : public pcl5etest::FontGeneratorTest {
protected:
    void SetUp() override {
        FontGeneratorTest::SetUp();
        pcl::pcl5eMembers(*generator).resolutionX = pcl::pcl5eMembers(*generator).resolutionY = 600;
    }
    // Prints the codes (Unicode) in a handle on the font at (x, y), each
    // `advance` dots after the one before.
    // A last advance of 0 is what a run made from the engine's positions
    // has (nothing follows its last glyph).
    uint16_t print(const GFont& font, std::vector<uint16_t> codes, int16_t x, int16_t y, int16_t advance = 60,
                   int32_t encoding = kUnicode, bool lastAdvanceZero = false) {
        codes_.push_back(std::move(codes));
        const std::vector<uint16_t>& c = codes_.back();
        std::vector<int16_t> widths(c.size(), advance);
        if (lastAdvanceZero && !widths.empty()) widths.back() = 0;
        GFont* handle = dynamic_cast<const BigGlyphFont*>(&font)
                            ? static_cast<GFont*>(new BigGlyphFont(static_cast<const BigGlyphFont&>(font)))
                        : dynamic_cast<const GTTFont*>(&font)
                            ? static_cast<GFont*>(new GTTFont(static_cast<const GTTFont&>(font)))
                            : static_cast<GFont*>(new GBitmapFont(static_cast<const GBitmapFont&>(font)));
        // Single-byte encodings take the codes as bytes.
        bytes_.emplace_back(c.begin(), c.end());
        const bool wide = encoding == kUnicode || encoding == graphics::kEncodingGlyphIndices;
        GTextStringGraphic graphic(handle, encoding, wide ? static_cast<const void*>(c.data()) : bytes_.back().data(), widths.data(), 0, static_cast<uint32_t>(c.size()),
                                   GPoint16{x, y}, nullptr, nullptr);
        return graphic.accept(*generator);
    }
    static std::vector<const PrintItem*> all(const qvtest::PrintStreamReader& r, PrintItemKind kind,
                                             const std::string& text) {
        return r.find(kind, text);
    }

    std::vector<std::vector<uint16_t>> codes_;
    std::vector<std::vector<uint8_t>> bytes_;
};

// The items of a stream in short form, without the data of soft-font
// headers and characters: "(A=16", "(sV=12", "TEXT:AB", "DI=0,8192".
std::vector<std::string> outline(const std::string& stream) {
    qvtest::PrintStreamReader reader(stream);
    EXPECT_TRUE(reader.errors().empty()) << reader.errors().front();
    std::vector<std::string> out;
    for (const PrintItem& item : reader.items()) {
        std::string line;
        switch (item.kind) {
            case PrintItemKind::Pcl: line = item.text; break;
            case PrintItemKind::Gl2: line = "GL:" + item.text; break;
            case PrintItemKind::Text: line = "TEXT:" + item.text; break;
            case PrintItemKind::Control: line = "CTRL:" + qvtest::printable(item.text); break;
            default: line = "OTHER"; break;
        }
        if (!item.values.empty()) {
            line += "=";
            for (std::size_t i = 0; i < item.values.size(); ++i) {
                char number[32];
                std::snprintf(number, sizeof number, "%s%g", i ? "," : "", item.values[i]);
                line += number;
            }
        }
        if (item.kind == PrintItemKind::Gl2 && item.text == "LB") line += ":" + qvtest::printable(item.dataText());
        if (item.kind == PrintItemKind::Pcl && item.text == "&pX") line += ":" + qvtest::printable(item.dataText());
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> only(const std::vector<std::string>& items, const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const std::string& item : items)
        for (const std::string& p : prefixes)
            if (item.rfind(p, 0) == 0) {
                out.push_back(item);
                break;
            }
    return out;
}

bool hasAny(const std::vector<std::string>& items, const std::vector<std::string>& prefixes) {
    return !only(items, prefixes).empty();
}

TEST_F(TextTest, ATrueTypeFontIsDownloadedSelectedOnceAndPrintedAsPclText) {
    EngineFont e(100);
    ASSERT_NE(e.fo, nullptr);
    // 12 points at 600 dpi: an em of 100 dots.
    GTTFont font(requestFor(e.fo, 100));
    EXPECT_EQ(print(font, {'A', 'B'}, 300, 400), 0);
    const std::vector<std::string> first = outline(sent());
    EXPECT_EQ(only(first, {")sW", "(A", "(sP", "(sV", "(X", "*pX", "*pY", "TEXT"}),
              (std::vector<std::string>{")sW=27412", "(A=16", "(sP=1", "(sV=12", "(X=1001", "*pX=300", "*pY=400",
                                        "TEXT:A", "*pX=360", "TEXT:B"}));
    EXPECT_EQ(only(first, {"*cE"}), (std::vector<std::string>{"*cE=65", "*cE=66"}));
    EXPECT_FALSE(hasAny(first, {"GL:"})) << "no GL/2 for unrotated, fully visible text";

    // The same font again: no download, no selection; only moves and bytes.
    EXPECT_EQ(print(font, {'B', 'A'}, 300, 500), 0);
    const std::vector<std::string> second = outline(sent());
    EXPECT_EQ(second, (std::vector<std::string>{"*pX=300", "*pY=500", "TEXT:B", "*pX=360", "TEXT:A"}));
    // A new character is downloaded, but the selection stays.
    EXPECT_EQ(print(font, {'C'}, 300, 600), 0);
    const std::vector<std::string> third = outline(sent());
    EXPECT_EQ(only(third, {"*cE", "(A", "(sV", "(X"}), (std::vector<std::string>{"*cE=67"}));

    // Another size of the same face shares the download and selects again,
    // number included (the height command makes the printer choose anew).
    GTTFont smaller(requestFor(e.fo, 50));
    EXPECT_EQ(print(smaller, {'A'}, 300, 700), 0);
    EXPECT_EQ(only(outline(sent()), {")sW", "(A", "(sV", "(X"}),
              (std::vector<std::string>{"(A=16", "(sV=6", "(X=1001"}));
}

TEST_F(TextTest, ControlCodesArePrintedTransparentlyAndLongRunsArriveWhole) {
    EngineFont e(100);
    GTTFont font(requestFor(e.fo, 100));
    EXPECT_EQ(print(font, {'A', 7, 'B'}, 300, 400), 0);
    const std::vector<std::string> items = outline(sent());
    EXPECT_EQ(only(items, {"&pX", "TEXT"}), (std::vector<std::string>{"TEXT:A", "&pX=1:\\x07", "TEXT:B"}));

    // 300 characters, each with its cursor move: the gathering buffer is
    // written as it fills, and nothing is lost or cut.
    std::vector<uint16_t> codes;
    for (int i = 0; i < 300; ++i) codes.push_back(static_cast<uint16_t>('a' + i % 26));
    EXPECT_EQ(print(font, codes, 0, 800, 10), 0);
    std::string text;
    for (const std::string& item : only(outline(sent()), {"TEXT:"})) text += item.substr(5);
    EXPECT_EQ(text, std::string(codes.begin(), codes.end()));
}

TEST_F(TextTest, RotatedTextIsDrawnAsLabels) {
    EngineFont e(100);
    GTTFont font(requestFor(e.fo, 100, 400, 90));
    // A terminator byte cannot stand inside a label: it goes as PCL text.
    EXPECT_EQ(print(font, {'A', 'B', 3}, 300, 400), 0);
    const std::vector<std::string> items = outline(sent());
    EXPECT_EQ(only(items, {"GL:SD", "GL:FI", "GL:SB", "GL:DI", "GL:PU", "GL:LB", "&pX", "(A"}),
              (std::vector<std::string>{"GL:SD=4,12", "GL:FI=1001", "GL:SB=0", "GL:DI=0,8192", "GL:PU=300,400",
                                        "GL:FI=1001", "GL:LB:A", "GL:PU=300,340", "GL:FI=1001", "GL:LB:B",
                                        "&pX=1:\\x03"}));
    // Back at angle 0 the direction goes back with a plain "DI".
    GTTFont upright(requestFor(e.fo, 100));
    EXPECT_EQ(print(upright, {'A'}, 300, 400), 0);
    const std::vector<std::string> back = outline(sent());
    EXPECT_EQ(only(back, {"GL:DI", "(A", "(X", "TEXT"}),
              (std::vector<std::string>{"(A=16", "(X=1001", "GL:DI", "TEXT:A"}));
}

TEST_F(TextTest, APartlyVisibleCharacterIsALabelBetweenPclText) {
    EngineFont e(100);
    GTTFont font(requestFor(e.fo, 100));
    // At y = 40 the ascent of 75 reaches above the page: 'B' only is
    // placed lower, so it is the one printed as PCL text.
    print(font, {'A'}, 300, 40);
    const std::vector<std::string> items = outline(sent());
    EXPECT_EQ(only(items, {"GL:LO", "GL:FI", "GL:SS", "GL:PU", "GL:LB", "TEXT"}),
              (std::vector<std::string>{"GL:LO=21", "GL:FI=1001", "GL:SS", "GL:PU=300,40", "GL:LB:A"}));
    print(font, {'B'}, 300, 400);
    EXPECT_EQ(only(outline(sent()), {"GL:LB", "TEXT"}), (std::vector<std::string>{"TEXT:B"}));
    // In one string: 'A' crosses the right edge of the coordinate space (a
    // label), 'B', placed further left, does not: back to PCL for it.
    print(font, {'A', 'B'}, 32740, 400, -1000);
    EXPECT_EQ(only(outline(sent()), {"GL:LB", "%A", "*pX", "TEXT"}),
              (std::vector<std::string>{"GL:LB:A", "%A=0", "*pX=31740", "TEXT:B"}));
}

TEST_F(TextTest, BlockFontsGoldenAB) {
    EngineFont e(100);
    // Synthetic bold on a printer without its own font formats: the driver
    // renders the glyphs.
    GTTFont font(requestFor(e.fo, 100, 700));
    EXPECT_EQ(generator->fontHandling(&font), 128);
    EXPECT_EQ(print(font, {'A', 'B'}, 300, 400), 0);
    const std::string stream = sent();
    const std::vector<std::string> items = outline(stream);
    const std::vector<std::string> expected = {"*cD=1001", ")sW=68",   "*cD=1001", "*cE=65",   "(sW",
                                               "*pX=300",  "*pY=400",  "(X=1001",  "TEXT:A",   "*cD=1001",
                                               "*cE=66",   "(sW",      "*pX=360",  "*pY=400",  "TEXT:B"};
    std::vector<std::string> got;
    for (const std::string& item : items) got.push_back(item.rfind("(sW=", 0) == 0 ? "(sW" : item);
    EXPECT_EQ(got, expected);
    // The header: 68 bytes of format 20, symbol set 9U, 600 dpi.
    qvtest::PrintStreamReader reader(stream);
    const auto headers = reader.find(PrintItemKind::Pcl, ")sW");
    ASSERT_EQ(headers.size(), 1u);
    const std::vector<uint8_t>& h = headers[0]->data;
    ASSERT_EQ(h.size(), 68u);
    EXPECT_EQ(h[2], 20);
    EXPECT_EQ(h[3], 2);
    EXPECT_EQ(h[14] << 8 | h[15], 309);
    EXPECT_EQ(h[18] << 8 | h[19], (100 * 72 + 72) / 600 * 1200 / 72);
    EXPECT_EQ(static_cast<int8_t>(h[24]), 0) << "the face's own weight 400";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[48]), 11), "DejaVu Sans");
    EXPECT_EQ(h[64] << 8 | h[65], 600);
    EXPECT_EQ(h[66] << 8 | h[67], 600);
    auto* handle = dynamic_cast<GPclFontHandle*>(font.downloadRecord());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->pclRecord()->blockFont(), 1u);
    EXPECT_EQ(handle->kind(), 2);
    EXPECT_EQ(handle->counter(), 2);

    // Again: no header, no character, only the moves and the bytes.
    EXPECT_EQ(print(font, {'B', 'A'}, 300, 500), 0);
    EXPECT_EQ(outline(sent()),
              (std::vector<std::string>{"*pX=300", "*pY=500", "TEXT:B", "*pX=360", "*pY=500", "TEXT:A"}));
}

TEST_F(TextTest, BlockFontsASixteenBitCodeOpensBlockOne) {
    EngineFont e(100);
    GFontRequest request = requestFor(e.fo, 100);
    request.metrics.lastChar = 0xFFFD;
    GTTFont font(request);
    EXPECT_EQ(print(font, {'A', 0x4E00}, 300, 400), 0);
    const std::vector<std::string> items = outline(sent());
    EXPECT_EQ(only(items, {")sW", "(X", "&pX", "TEXT"}),
              (std::vector<std::string>{")sW=68", "(X=1001", "TEXT:A", ")sW=68", "(X=1002", "&pX=1:\\x00"}));
    auto* handle = dynamic_cast<GPclFontHandle*>(font.downloadRecord());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->pclRecord()->block(0).fontNumber, 1001u);
    EXPECT_EQ(handle->pclRecord()->block(1).fontNumber, 1002u);
}

// A label prints in the rotation the page's transform put in force (a page
// turned in its cell), where its position and its window stand.
TEST_F(TextTest, BlockFontLabelsKeepTheRotationInForce) {
    EngineFont e(100);
    GTTFont font(requestFor(e.fo, 100, 700));
    // GL/2 set up, then turned by 270 degrees.
    pcl::pcl5eEnterHpgl(*generator, 0);
    pcl::pcl5eSetRotation(*generator, 270);
    pcl::pcl5eLeaveHpgl(*generator, 0, false);
    sent();
    // At y = 40 the character reaches above the page: a label.
    EXPECT_EQ(print(font, {'A'}, 300, 40), 0);
    const std::vector<std::string> items = outline(sent());
    EXPECT_EQ(only(items, {"GL:DI", "GL:PU", "GL:LO", "GL:RO", "GL:SB", "GL:FI", "GL:LB", "TEXT"}),
              (std::vector<std::string>{"GL:DI", "GL:PU=300,40", "GL:LO=21", "GL:SB=1", "GL:FI=1001", "GL:LB:A",
                                        "GL:SB"}));
    EXPECT_EQ(pcl::pcl5eMembers(*generator).rotationSent, 270);
}

// The fourth new character of a block has the label terminator as its
// byte: its label ends with another byte, the usual one restored after it.
// Every label reads back whole, each with its own character.
TEST_F(TextTest, ABlockFontLabelIsNeverEndedByItsOwnCharacter) {
    EngineFont e(100);
    GFontRequest request = requestFor(e.fo, 100);
    request.metrics.lastChar = 0xFFFD;
    GTTFont font(request);
    // At y = 40 the characters reach above the page: labels, ids 0x100 to
    // 0x104 in block 1.
    EXPECT_EQ(print(font, {0x410, 0x411, 0x412, 0x413, 0x414}, 300, 40), 0);
    const std::string stream = sent();
    const std::vector<std::string> items = outline(stream);
    EXPECT_EQ(only(items, {"GL:LB", "GL:DT"}),
              (std::vector<std::string>{"GL:LB:\\x00", "GL:LB:\\x01", "GL:LB:\\x02", "GL:DT=1", "GL:LB:\\x03",
                                        "GL:DT=1", "GL:LB:\\x04"}));
    EXPECT_NE(stream.find("DT\x04,1;LB\x03\x04;DT\x03,1;"), std::string::npos);
}

TEST_F(TextTest, BlockFontsSplitALargeGlyph) {
    EngineFont e(100);
    BigGlyphFont font(requestFor(e.fo, 100, 700));
    EXPECT_EQ(print(font, {'W'}, 300, 1200), 0);
    EXPECT_EQ(only(outline(sent()), {"(sW"}), (std::vector<std::string>{"(sW=16400", "(sW=16402", "(sW=7218"}));
}

TEST_F(TextTest, AFontWhoseHeaderFailedPrintsInBlockFonts) {
    EngineFont e(100);
    GTTFont font(requestFor(e.fo, 100));
    GPclFontHandle* handle = pcl::pcl5eCreateDownload(*generator, font, 2);
    ASSERT_NE(handle, nullptr);
    handle->setId(0);
    ASSERT_TRUE(pcl::headerFailed(font));
    sent();
    EXPECT_EQ(print(font, {'A'}, 300, 400), 0);
    const std::vector<std::string> items = outline(sent());
    EXPECT_EQ(only(items, {")sW", "(A", "(X", "TEXT"}),
              (std::vector<std::string>{")sW=68", "(X=1002", "TEXT:A"}));
}

TEST_F(TextTest, FontHandlingAnswers) {
    EngineFont e(100);
    struct Case {
        uint16_t effectiveWeight;
        int32_t angle;
        int32_t universal;
        uint16_t lastChar;
        int answer;
    };
    const Case cases[] = {
        {400, 0, 0, 255, 48},   {400, 0, 1, 255, 48},  {700, 0, 0, 255, 128}, {700, 0, 1, 255, 48},
        {700, 90, 1, 255, 128}, {400, 90, 1, 255, 48}, {400, 0, 0, 0xFFFD, 128}, {400, 0, 1, 0xFFFD, 48},
    };
    EXPECT_EQ(generator->usesDeviceFonts(), 0);
    for (const Case& c : cases) {
        universal(c.universal);
        GFontRequest request = requestFor(e.fo, 100, c.effectiveWeight, c.angle);
        request.metrics.lastChar = c.lastChar;
        GTTFont tt(request);
        EXPECT_EQ(generator->fontHandling(&tt), c.answer) << c.effectiveWeight << " " << c.angle << " " << c.universal;
    }
    GBitmapFont bitmap(requestFor(e.fo, 100));
    universal(0);
    EXPECT_EQ(generator->fontHandling(&bitmap), 32);
    EXPECT_EQ(generator->usesDeviceFonts(), 1) << "the device-font lists were searched";
    EXPECT_EQ(generator->fontHandling(nullptr), 128);
}

// A character's ink box as FreeType renders it in one bit per pixel at
// 100 pixels to the em with its origin at (x, y): left, top, bottom.
struct InkRows {
    int left = 0, top = 0, bottom = 0;
};
InkRows freeTypeBox(char16_t c, int32_t x, int32_t y) {
    InkRows box;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, kFontFile.c_str(), 0, &face) == 0 &&
        FT_Set_Pixel_Sizes(face, 0, 100) == 0 && FT_Load_Char(face, c, FT_LOAD_TARGET_MONO | FT_LOAD_RENDER) == 0) {
        box.left = x + face->glyph->bitmap_left;
        box.top = y - face->glyph->bitmap_top;
        box.bottom = box.top + static_cast<int>(face->glyph->bitmap.rows) - 1;
    }
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
    return box;
}

TEST_F(TextTest, CharVisibilityMeasuresTheCharactersOwnGlyph) {
    EngineFont e(100);
    GTTFont font(requestFor(e.fo, 100));
    const GTextMetrics metrics = *font.textMetrics();
    GPcl5eRect r;
    r.left = 100;
    r.top = 100;
    r.right = 1000;
    r.bottom = 1000;
    // Each character with its baseline placed by its own ink box (from
    // FreeType, at x 500): the top on the edge and a row above it, the
    // bottom a row inside and on the edge, the whole box just above the
    // top, and a baseline just above the top with a descender reaching in.
    enum Place { TopOnEdge, TopAbove, BottomInside, BottomOnEdge, BoxAbove, BaselineAboveTop };
    struct Case {
        char16_t c;
        Place place;
        int visibility;
    };
    const Case cases[] = {
        {u'A', TopOnEdge, 0},    {u'A', TopAbove, 1},     {u'A', BottomInside, 0}, {u'A', BottomOnEdge, 1},
        {u'g', TopOnEdge, 0},    {u'g', BottomInside, 0}, {u'g', BottomOnEdge, 1}, {u'g', BaselineAboveTop, 1},
        {u'.', TopOnEdge, 0},    {u'.', TopAbove, 1},     {u'.', BottomInside, 0}, {u'\'', BoxAbove, 1},
        {u'y', BaselineAboveTop, 1}, {u'p', BaselineAboveTop, 1}, {u'\'', TopOnEdge, 0}, {u'\'', TopAbove, 1},
    };
    for (const Case& c : cases) {
        const InkRows atZero = freeTypeBox(c.c, 0, 0);
        ASSERT_LT(atZero.top, atZero.bottom) << char(c.c);
        int32_t y = 0;
        switch (c.place) {
        case TopOnEdge: y = r.top - atZero.top; break;
        case TopAbove: y = r.top - 1 - atZero.top; break;
        case BottomInside: y = r.bottom - 1 - atZero.bottom; break;
        case BottomOnEdge: y = r.bottom - atZero.bottom; break;
        case BoxAbove: y = r.top - atZero.bottom; break;
        case BaselineAboveTop: y = r.top - 3; break;
        }
        const InkRows box = freeTypeBox(c.c, 500, y);
        if (c.place == BaselineAboveTop) {
            ASSERT_GT(box.bottom, r.top) << "the descender reaches in";
        }
        if (c.place == BoxAbove) {
            ASSERT_LE(box.bottom, r.top);
        }
        EXPECT_EQ(pcl::pcl5eCharVisibility(c.c, font, metrics, r, 500, y, kUnicode), c.visibility)
            << "'" << char(c.c) << "' at y " << y << ": ink rows " << box.top << " to " << box.bottom;
    }
    // A glyph-index string holds the glyphs themselves.
    const uint16_t g = font.glyphIndex(u'g', kUnicode);
    EXPECT_EQ(pcl::pcl5eCharVisibility(g, font, metrics, r, 500, r.top - 3, graphics::kEncodingGlyphIndices), 1);
}

}  // namespace

namespace {

TEST_F(TextTest, AFixedPitchRunGoesAtOnceAndLongTransparentRunsInBlocks) {
    EngineFont e(100);
    GFontRequest request = requestFor(e.fo, 100);
    request.metrics.fixedPitch = 1;
    GTTFont font(request);
    // Advances of the font's own width (50 dots): one move, one run.
    EXPECT_EQ(print(font, {'A', 'B', 7, 'C'}, 300, 400, 50), 0);
    const std::vector<std::string> items = outline(sent());
    EXPECT_EQ(only(items, {"(sP", "(sH", "(sV", "*pX", "*pY", "&pX", "TEXT"}),
              (std::vector<std::string>{"(sP=0", "(sH=12", "(sV=12", "*pX=300", "*pY=400", "&pX=4:AB\\x07C"}));
    // 200 characters with a control code: blocks of 88, 88 and 24.
    std::vector<uint16_t> codes(200, 'x');
    codes[0] = 9;
    EXPECT_EQ(print(font, codes, 0, 600, 50), 0);
    std::vector<std::string> lengths;
    qvtest::PrintStreamReader reader(sent());
    for (const PrintItem* item : reader.find(PrintItemKind::Pcl, "&pX"))
        lengths.push_back(std::to_string(item->data.size()));
    EXPECT_EQ(lengths, (std::vector<std::string>{"88", "88", "24"}));
    // A run made from positions ends with an advance of 0: still one run.
    EXPECT_EQ(print(font, {'A', 'B', 'C'}, 300, 700, 50, kUnicode, true), 0);
    EXPECT_EQ(only(outline(sent()), {"*pX", "*pY", "TEXT"}),
              (std::vector<std::string>{"*pX=300", "*pY=700", "TEXT:ABC"}));
    // Other advances than the font's width: placed one by one.
    EXPECT_EQ(print(font, {'A', 'B'}, 300, 800, 70), 0);
    EXPECT_EQ(only(outline(sent()), {"*pX", "TEXT"}),
              (std::vector<std::string>{"*pX=300", "TEXT:A", "*pX=370", "TEXT:B"}));
}

// Latin Extended, Greek, Cyrillic, the euro sign, the ellipsis and a
// ligature printed in a fresh soft font: each character's glyph in the
// download is the one FreeType finds for it in the face.
class SoftFontGlyphs : public TextTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SoftFontGlyphs, EachGlyphIsTakenByTheStringsOwnEncoding) {
    const std::u16string text = u"A\u0141\u00F3\u03BE\u0416\u20AC\u2026\u0153";
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, kFontFile.c_str(), 0, &face), 0);
    std::set<uint32_t> expected;
    for (char16_t c : text) expected.insert(FT_Get_Char_Index(face, c));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    ASSERT_EQ(expected.size(), text.size());
    ASSERT_EQ(expected.count(0), 0u);
    const int32_t wide = GetParam();
    universal(wide);
    EngineFont e(100);
    GFontRequest request = requestFor(e.fo, 100);
    request.metrics.lastChar = wide ? 0xFFFD : 0xFF;
    GTTFont font(request);
    EXPECT_EQ(print(font, std::vector<uint16_t>(text.begin(), text.end()), 300, 400), 0);
    qvtest::PrintStreamReader reader(sent());
    const qvtest::StreamSoftFonts fonts = qvtest::collectSoftFonts(reader);
    std::set<uint32_t> glyphs;
    for (const auto& [id, f] : fonts.fonts)
        for (const auto& [code, ch] : f.chars)
            if (code != 0xFFFF) glyphs.insert(ch.glyphIndex);
    EXPECT_EQ(glyphs, expected);
}

INSTANTIATE_TEST_SUITE_P(Downloads, SoftFontGlyphs, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return info.param ? "Universal" : "Narrow";
                         });

TEST_F(TextTest, TextInTheLastRowsOfTheImageableAreaIsPrintedAndBelowItIsNot) {
    // Letter: the imageable area's rows are 150 to 6449 in the page.
    GMedia letter("Letter", GShortPair(5100, 6600), GShortPair(4800, 6300), GShortPair(150, 150), 0, 2, 600, 600,
                  driver::kAttrPageMedia);
    pcl::pcl5eMembers(*generator).media = &letter;
    EngineFont e(100);
    GTTFont font(requestFor(e.fo, 100));
    EXPECT_EQ(print(font, {'a'}, 300, 6440), 0);
    EXPECT_EQ(only(outline(sent()), {"*pY", "TEXT"}), (std::vector<std::string>{"*pY=6440", "TEXT:a"}));
    EXPECT_EQ(print(font, {'a'}, 300, 6600), 0);
    EXPECT_EQ(only(outline(sent()), {"*pY", "TEXT"}), (std::vector<std::string>{}));
    pcl::pcl5eMembers(*generator).media = nullptr;
}

TEST_F(TextTest, SpacesBetweenCharactersPlacedOneByOneAreNotSent) {
    EngineFont e(100);
    GTTFont font(requestFor(e.fo, 100));
    EXPECT_EQ(print(font, {'A', ' ', 'B', ' ', ' '}, 300, 400), 0);
    EXPECT_EQ(only(outline(sent()), {"*pX", "*pY", "TEXT"}),
              (std::vector<std::string>{"*pX=300", "*pY=400", "TEXT:A", "*pX=420", "TEXT:B"}));
    // A glyph-index string's 32 is a glyph like any other.
    EXPECT_EQ(print(font, {36, 32, 37}, 300, 500, 60, graphics::kEncodingGlyphIndices), 0);
    const std::vector<std::string> glyphs = only(outline(sent()), {"*pX", "TEXT"});
    EXPECT_EQ(glyphs.size(), 6u) << ::testing::PrintToString(glyphs);
}

TEST_F(TextTest, SixteenBitCharacterCodesOnAPrinterWithUniversalFonts) {
    EngineFont e(100);
    universal(1);
    GFontRequest request = requestFor(e.fo, 100);
    request.metrics.lastChar = 0xFFFD;
    GTTFont font(request);
    EXPECT_EQ(generator->fontHandling(&font), 48);
    // U+263A gets the first allocated id, 0x8000, sent as two bytes.
    EXPECT_EQ(print(font, {'A', 0x263A}, 300, 400), 0);
    const std::string stream = sent();
    EXPECT_NE(stream.find("\033&t38P"), std::string::npos);
    EXPECT_NE(stream.find("\033*p360X\x80\x00"s), std::string::npos);
    EXPECT_EQ(only(outline(stream), {"*cE"}), (std::vector<std::string>{"*cE=65535", "*cE=65", "*cE=32768"}));
}

TEST_F(TextTest, BlockCharactersNeverMoveTheCursorBySignedValues) {
    // Below the page's corner: an absolute zero and a relative step back,
    // never a signed absolute position.
    pcl::pcl5eMoveToCharPosition(*generator, -40, 100);
    pcl::pcl5ePrintBlockChar(*generator, 'A');
    const std::vector<std::string> items = outline(sent());
    qvtest::PrintStreamReader reader(channel.bytes());
    std::vector<std::string> params;
    for (const PrintItem* item : reader.find(PrintItemKind::Pcl, "*pX")) params.push_back(item->param);
    EXPECT_EQ(params, (std::vector<std::string>{"0", "-40"}));
    EXPECT_EQ(only(items, {"TEXT"}), (std::vector<std::string>{"TEXT:A"}));
}

TEST_F(TextTest, NoResolutionGivesNoHeightRatherThanADivisionByZero) {
    EngineFont e(100);
    pcl::pcl5eMembers(*generator).resolutionY = 0;
    GTTFont font(requestFor(e.fo, 100));
    EXPECT_EQ(print(font, {'A'}, 300, 400), 0);
    EXPECT_EQ(only(outline(sent()), {"(sV"}), (std::vector<std::string>{"(sV=0"}));
    GFontRequest request = requestFor(e.fo, 100, 700);
    request.metrics.resolutionY = 0;
    GTTFont bold(request);
    EXPECT_EQ(print(bold, {'A'}, 300, 400), 0);
    qvtest::PrintStreamReader reader(sent());
    const auto headers = reader.find(PrintItemKind::Pcl, ")sW");
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0]->data[18] << 8 | headers[0]->data[19], 0);
}

// A printer with one resident font, "Courier" (scalable, Latin-1 and
// Unicode), selected by a description's selection string.
class PrinterFontTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        auto* list = new GDeviceFontList(1);
        const uint32_t symbolSets[] = {3, 16};
        list->append(GDeviceFontDescription(RWCString("Courier"), RWCString("#1B(s0p#PITCHh#HEIGHTv0s0b4099T"), 3,
                                            symbolSets, 2, 400, 0, 0, 0, 1, 0, 7, 1));
        // Codes 32 to 126 and 160 to 255.
        const uint16_t table[] = {12, 0, 4, 0, 0, 0, 126, 255, 0, 32, 160, 0};
        list->mapFontCodeTo(7, RWCString(reinterpret_cast<const char*>(table), sizeof table));
        ASSERT_NE(generator->deviceFonts(), nullptr);
        generator->deviceFonts()->addList(list);
    }
    GFontRequest courier(FONTOBJ* fo, int32_t angle = 0) {
        GFontRequest r = requestFor(fo, 100, 400, angle);
        r.metrics.faceName = RWCString("Courier");
        r.metrics.charSet = 3;
        r.params.renderFlags = fonts::kRenderPrinterFont;
        return r;
    }
};

TEST_F(PrinterFontTest, APrinterFontIsSelectedByItsAttributesOnce) {
    EngineFont e(100);
    GBitmapFont font(courier(e.fo));
    EXPECT_EQ(generator->fontHandling(&font), 8);
    EXPECT_EQ(print(font, {'A', 'B'}, 300, 400, 60, 3), 0);
    const std::vector<std::string> first = outline(sent());
    EXPECT_EQ(only(first, {")sW", "*cE", "(M", "(s", "(X", "TEXT"}),
              (std::vector<std::string>{"(M=19", "(sP=0", "(sH=10", "(sV=12", "(sS=0", "(sB=0", "(sT=4099",
                                        "TEXT:A", "TEXT:B"}));
    auto* handle = dynamic_cast<GPclFontHandle*>(font.downloadRecord());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->kind(), 1);
    EXPECT_EQ(handle->size(), (uint32_t{generator->printerMemory().reserveKilobytes()} + 1) * 1024);
    EXPECT_EQ(print(font, {'B'}, 300, 500, 60, 3), 0);
    EXPECT_EQ(outline(sent()), (std::vector<std::string>{"*pX=300", "*pY=500", "TEXT:B"}));
    // Partly visible: a label with the selection in "SD" form.
    EXPECT_EQ(print(font, {'C'}, 300, 40, 60, 3), 0);
    EXPECT_EQ(only(outline(sent()), {"GL:SD", "GL:LB", "GL:FI"}),
              (std::vector<std::string>{"GL:SD=1,621,2,0,3,10,4,12,5,0,6,0,7,4099", "GL:LB:C"}));
}

TEST_F(PrinterFontTest, TurnedPrinterFontsAndDiskFonts) {
    EngineFont e(100);
    GBitmapFont turned(courier(e.fo, 90));
    EXPECT_EQ(print(turned, {'A'}, 300, 400, 60, 3), 0);
    EXPECT_EQ(only(outline(sent()), {"GL:SD", "GL:SB", "GL:DI", "GL:PU", "GL:LB", "TEXT"}),
              (std::vector<std::string>{"GL:SD=1,621", "GL:SB=0", "GL:DI=0,8192", "GL:PU=300,400",
                                        "GL:SD=1,621,2,0,3,10,4,12,5,0,6,0,7,4099", "GL:LB:A"}));

    // A font on the printer's disk is named by the font-name commands.
    auto* list = new GDeviceFontList(2);
    const uint32_t symbolSets[] = {3};
    list->append(GDeviceFontDescription(RWCString("Disky"), RWCString("unused"), 3, symbolSets, 1, 400, 0, 0, 0, 1,
                                        0, 0, 2));
    generator->deviceFonts()->addList(list);
    GFontRequest request = courier(e.fo);
    request.metrics.faceName = RWCString("Disky");
    GBitmapFont disk(request);
    EXPECT_EQ(print(disk, {'A'}, 300, 400, 60, 3), 0);
    const std::string stream = sent();
    EXPECT_EQ(only(outline(stream), {"(M", "(sH", "(sV", "&nW", "TEXT"}),
              (std::vector<std::string>{"(M=19", "(sH=10", "(sV=12", "&nW=6", "&nW=6", "&nW=6", "TEXT:A"}));
    qvtest::PrintStreamReader reader(stream);
    std::vector<std::string> names;
    for (const PrintItem* item : reader.find(PrintItemKind::Pcl, "&nW")) names.push_back(item->dataText());
    EXPECT_EQ(names, (std::vector<std::string>{"\0Disky"s, "\1Disky", "\2Disky"}));
}

TEST_F(PrinterFontTest, TheDeviceFontAnswerHandsOutTheCoverageTable) {
    GTextMetrics m = *GTTFont(courier(nullptr)).textMetrics();
    const uint16_t* coverage = nullptr;
    GDeviceFontDescription* description = nullptr;
    EXPECT_EQ(generator->deviceFontHandling(m, 0, 0, &coverage, 0, 400, &description), 8);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(std::string(description->faceName().data()), "Courier");
    ASSERT_NE(coverage, nullptr);
    EXPECT_EQ(coverage[0], 12);
    EXPECT_EQ(coverage[6], 126);
    // Asked bolder or italic than the face: refused; another face: no match.
    EXPECT_EQ(generator->deviceFontHandling(m, 0, 0, &coverage, 0, 700, &description), 128);
    EXPECT_EQ(generator->deviceFontHandling(m, 0, 0, &coverage, 1, 400, &description), 128);
    m.faceName = RWCString("Courier New");
    EXPECT_EQ(generator->deviceFontHandling(m, 0, 0, &coverage, 0, 400, &description), 32);
    EXPECT_EQ(coverage, nullptr);
    EXPECT_EQ(description, nullptr);
    m.faceName = RWCString("Courier");
    EXPECT_EQ(generator->deviceFontHandling(m, 1, 0, &coverage, 0, 400, &description), 8);
    EXPECT_EQ(generator->deviceFontHandling(m, 5, 0, &coverage, 0, 400, &description), 4);
    m.charSet = 16;
    EXPECT_EQ(generator->deviceFontHandling(m, 0, 0, &coverage, 0, 400, &description), 32) << "never for Unicode";
}

TEST_F(PrinterFontTest, ACoverageTableLongerThanItsTextIsNotHandedOut) {
    auto* list = generator->deviceFonts()->fontListAt(0);
    ASSERT_NE(list, nullptr);
    // The table claims 40 words but the text holds 4.
    const uint16_t table[] = {40, 0, 4, 0};
    list->setFontCodeMap(nullptr);
    list->mapFontCodeTo(7, RWCString(reinterpret_cast<const char*>(table), sizeof table));
    GTextMetrics m = *GTTFont(courier(nullptr)).textMetrics();
    const uint16_t* coverage = table;
    GDeviceFontDescription* description = nullptr;
    EXPECT_EQ(generator->deviceFontHandling(m, 0, 0, &coverage, 0, 400, &description), 8);
    EXPECT_EQ(coverage, nullptr);
}

// Upright text, text turned by 90 degrees (GL/2 labels) and synthetic bold
// (block fonts) rendered by the PCL interpreter: ink where each run was
// placed, none elsewhere.
TEST_F(TextTest, RenderedTextHasInkWhereItWasPlaced) {
    const std::string tool = qvtest::pclInterpreter();
    if (tool.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    EngineFont e(100);
    GTTFont upright(requestFor(e.fo, 100));
    GTTFont rotated(requestFor(e.fo, 100, 400, 90));
    GTTFont bold(requestFor(e.fo, 100, 700));
    std::string stream = "\033E\033&u600D\033*t600R";
    sent();
    print(upright, {'H', 'e', 'l', 'l', 'o'}, 600, 600);
    print(rotated, {'U', 'p'}, 600, 2400);
    // The engine hands the driver's own glyphs over as glyph indices.
    std::vector<uint16_t> glyphs;
    for (uint16_t c : {'B', 'o', 'l', 'd'}) glyphs.push_back(bold.glyphIndex(c, kUnicode));
    print(bold, glyphs, 1800, 600, 60, graphics::kEncodingGlyphIndices);
    stream += sent();
    stream += "\033%0A\014\033E";
    const std::string dir = testing::TempDir();
    const std::string in = dir + "/pcl5e_text.prn", out = dir + "/pcl5e_text.png";
    FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(stream.data(), 1, stream.size(), f);
    std::fclose(f);
    const std::string command = tool + " -q -dNOPAUSE -sDEVICE=pnggray -r100 -o " + out + " " + in + " 2>&1";
    FILE* run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string said;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, run)) said += buffer;
    ASSERT_EQ(pclose(run), 0) << said;
    EXPECT_EQ(said.find("rror"), std::string::npos) << said;
    const qvtest::GrayPicture page = qvtest::readGrayPng(out);
    ASSERT_FALSE(page.empty());
    // At 100 dpi a pixel is 6 dots; the cursor's origin lies 1/4 inch in
    // from the sheet's left edge and 1/2 inch below its top.
    auto inked = [&](int x0, int y0, int x1, int y1) { return page.mean(x0, y0, x1, y1) < 250; };
    auto at = [](int dots, int margin) { return dots / 6 + margin; };
    EXPECT_TRUE(inked(at(600, 25), at(600, 50) - 20, at(600, 25) + 55, at(600, 50) + 3)) << "Hello";
    EXPECT_TRUE(inked(at(1800, 25), at(600, 50) - 20, at(1800, 25) + 45, at(600, 50) + 3)) << "Bold";
    // Turned: the letters stand left of the point and run upwards.
    EXPECT_TRUE(inked(at(600, 25) - 20, at(2400, 50) - 25, at(600, 25) + 3, at(2400, 50) + 3)) << "Up";
    EXPECT_FALSE(inked(at(600, 25) + 10, at(2400, 50) - 25, at(600, 25) + 60, at(2400, 50) + 3)) << "upright Up";
    EXPECT_FALSE(inked(100, 700, 800, 1000)) << "nothing lower down";
}

}  // namespace

namespace {

// Text whose download fails partway (the header's tables or block, a
// glyph's data or block, the codes' conversion) must not print: the string
// fails with the out-of-memory status, its output ending where it was still
// right; a string that succeeds sent all of it.
TEST_F(TextTest, AnAllocationFailingAnywhereFailsTheStringOrLeavesItWhole) {
    EngineFont e(100);
    ASSERT_NE(e.fo, nullptr);
    // A generator, a TrueType pool and font numbers as a fresh process has
    // them, so that every run allocates the same way.
    auto fresh = [&] {
        generator->setOutputChannel(nullptr, 0);
        generator.reset();
        GTTFontPool::destroySingleton();
        GCodePageConverter::destroyInstance();
        pcl::fontNumberCounter.store(pcl::kFontNumberStart);
        GTTFontPoolNT::createSingleton();
        generator = std::make_unique<GPcl5e>(RWCString("PCL"), nullptr, nullptr, 101);
        generator->setOutputChannel(&channel, 0);
        pcl::pcl5eMembers(*generator).resolutionX = pcl::pcl5eMembers(*generator).resolutionY = 600;
        sent();
    };
    const std::vector<uint16_t> codes{'A', 'B', 'A'};
    const std::vector<int16_t> widths(codes.size(), 60);
    struct Case {
        const char* what;
        uint16_t weight;
        const char* download;  // the command that carries the header
    };
    // The face's own weight goes out as a TrueType soft font; a synthetic
    // bold, which this printer cannot make, in per-block bitmap fonts.
    const Case cases[] = {{"TrueType soft font", 400, ")sW=27412"}, {"block fonts", 700, ")sW=68"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Plays the string with the allocation failing at `failAt` (0:
        // none); the font and the graphic are made before.
        auto play = [&](uint64_t failAt, uint16_t& status, uint64_t& allocations) {
            fresh();
            GTTFont font(requestFor(e.fo, 100, c.weight));
            GTextStringGraphic graphic(new GTTFont(font), kUnicode, codes.data(), widths.data(), 0,
                                       static_cast<uint32_t>(codes.size()), GPoint16{300, 400}, nullptr, nullptr);
            const uint64_t before = QVEng_AllocationCalls();
            QVEng_FailAllocationAfter(static_cast<uint32_t>(failAt), 0);
            status = graphic.accept(*generator);
            QVEng_FailAllocationAfter(0, 0);
            allocations = QVEng_AllocationCalls() - before;
            generator->flushStream();
            return sent();
        };
        uint16_t status = 0;
        uint64_t count = 0;
        const std::string whole = play(0, status, count);
        ASSERT_EQ(status, 0);
        ASSERT_GT(count, 0u);
        const std::vector<std::string> items = outline(whole);
        ASSERT_EQ(only(items, {")sW="}), std::vector<std::string>{c.download});
        ASSERT_EQ(only(items, {"TEXT"}), (std::vector<std::string>{"TEXT:A", "TEXT:B", "TEXT:A"}));
        int failed = 0;
        for (uint64_t n = 1; n <= count; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count));
            uint64_t ignored = 0;
            const std::string out = play(n, status, ignored);
            if (status == 0) {
                EXPECT_TRUE(out == whole) << "a string that printed sent all of it: " << out.size()
                                          << " bytes against " << whole.size();
                continue;
            }
            ++failed;
            EXPECT_EQ(status, pcl::kStatusNoMemory);
            EXPECT_LT(out.size(), whole.size());
            EXPECT_TRUE(out == whole.substr(0, out.size())) << "what was sent is a beginning of the string's output";
        }
        EXPECT_GT(failed, 0);
    }
    fresh();
}

// A TrueType handle whose characters map to glyphs through a table kept
// beside it (a replayed face keeps its map; the test's font file does not).
class MappedTrueType : public GTTFont {
public:
    MappedTrueType(const GTTFont& font, const std::map<uint16_t, uint16_t>& glyphs) : GTTFont(font), glyphs_(glyphs) {}
    uint16_t glyphIndex(uint16_t code, int32_t) override {
        const auto found = glyphs_.find(code);
        return found == glyphs_.end() ? 0 : found->second;
    }

private:
    std::map<uint16_t, uint16_t> glyphs_;
};

// A page replayed from the spool has its fonts without the engine's font
// object: a bitmap font with the glyphs its cache kept, a TrueType font
// with the glyph data its file kept. A character with ink whose bitmap or
// data cannot be had fails the text with the unreadable-store status, in
// bitmap soft fonts, block fonts and TrueType soft fonts alike: it is not
// downloaded empty nor taken as sent (the next string fails too), and the
// text goes no further. The space, which the font holds, still goes.
TEST_F(TextTest, ACharacterWhoseGlyphCannotBeHadFailsTheTextInsteadOfPrintingBlank) {
    EngineFont e(100);
    auto has = [](const std::string& stream, const std::string& item) {
        const std::vector<std::string> items = outline(stream);
        return std::find(items.begin(), items.end(), item) != items.end();
    };
    // No character H downloaded, and no H shown, in the stream.
    auto noH = [](const std::string& stream) {
        for (const std::string& item : outline(stream))
            if (item == "*cE=72" || (item.rfind("TEXT:", 0) == 0 && item.find('H') != std::string::npos)) return false;
        return true;
    };
    for (const int32_t cap : {1, 0}) {
        SCOPED_TRACE(cap ? "bitmap soft font" : "block font");
        universal(cap);
        // A size of its own: a font found in the download list keeps its way.
        const int16_t em = cap ? 100 : 80;
        const std::unique_ptr<GBitmapFont> live(new GBitmapFont(requestFor(e.fo, em)));
        live->implementation()->ensureGlyph('A', kUnicode);
        live->implementation()->ensureGlyph(' ', kUnicode);
        const std::unique_ptr<GBitmapFont> kept(new GBitmapFont(requestFor(nullptr, em)));
        kept->implementation()->adoptGlyphStore(*live->implementation());
        EXPECT_EQ(print(*kept, {'A', ' '}, 300, 400), 0);
        EXPECT_TRUE(has(sent(), "*cE=65")) << "A goes";
        EXPECT_EQ(print(*kept, {'A', 'H'}, 300, 500), pipeline::kStoreUnreadableStatus);
        EXPECT_EQ(print(*kept, {'H'}, 300, 600), pipeline::kStoreUnreadableStatus) << "H was not taken as sent";
        EXPECT_TRUE(noH(sent()));
        // The face with its font object sends H then.
        EXPECT_EQ(print(GBitmapFont(requestFor(e.fo, em)), {'H'}, 300, 700), 0);
        EXPECT_TRUE(has(sent(), "*cE=72"));
    }

    // TrueType: the face downloaded with its font object, then the space
    // and A prepared, and the font object gone.
    universal(1);
    GTTFont tt(requestFor(e.fo, 120));
    EXPECT_EQ(print(tt, {'I'}, 300, 1000), 0);
    tt.implementation()->ensureGlyph(' ', kUnicode);
    tt.implementation()->ensureGlyph('A', kUnicode);
    std::map<uint16_t, uint16_t> glyphs;
    for (uint16_t c : {' ', 'A', 'H', 'I'}) glyphs[c] = tt.glyphIndex(c, kUnicode);
    tt.implementation()->setSystemFont(nullptr);
    auto show = [&](std::vector<uint16_t> codes, int16_t y) {
        codes_.push_back(std::move(codes));
        std::vector<int16_t> widths(codes_.back().size(), 60);
        GTextStringGraphic graphic(new MappedTrueType(tt, glyphs), kUnicode, codes_.back().data(), widths.data(), 0,
                                   static_cast<uint32_t>(codes_.back().size()), GPoint16{300, y}, nullptr, nullptr);
        return graphic.accept(*generator);
    };
    sent();
    EXPECT_EQ(show({' ', 'A'}, 1100), 0);
    const std::string had = sent();
    EXPECT_TRUE(has(had, "*cE=65"));
    EXPECT_TRUE(has(had, "*cE=32"));
    EXPECT_EQ(show({'A', 'H'}, 1200), pipeline::kStoreUnreadableStatus);
    EXPECT_EQ(show({'H'}, 1300), pipeline::kStoreUnreadableStatus) << "H was not taken as sent";
    EXPECT_TRUE(noH(sent()));
}

}  // namespace
