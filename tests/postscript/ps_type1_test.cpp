// TrueType fonts downloaded as Type 1 fonts: the charstring numbers and
// encryption against known vectors, charstrings of crafted outlines read
// back by a decoder of the test's own, glyf data (damaged, cyclic, deep)
// turned into outlines, the download's sections and sub-fonts, and whole
// fonts checked by independent readers: fontTools decrypts and draws every
// charstring, compared with FreeType's outline of the same glyph, and
// Ghostscript renders Type 1 text like the Type 42 download of the same
// text. t1disasm reads the charstrings too.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "classlib/wstring.h"
#include "fonts/bitmap_font.h"
#include "fonts/download_list.h"
#include "fonts/ttflplnt.h"
#include "framework/configuration.h"
#include "graphics/document_command.h"
#include "graphics/state_command.h"
#include "graphics/text_graphic.h"
#include "graphics/transform_attribute.h"
#include "pipeline/pipeline_ids.h"
#include "platform/code_page_converter.h"
#include "platform/output_channel.h"
#include "postscript/post_script.h"
#include "postscript/ps_members.h"
#include "postscript/ps_type1.h"
#include "runtime/byte_order.h"
#include "support/print_bench.h"
#include "support/engine_font.h"
#include "support/ghostscript_check.h"
#include "support/memory_channel.h"
#include "support/scratch_store.h"
#include "support/test_paths.h"
#include "winnt/os_factory_nt.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_ps_type1_test {

namespace {

namespace fs = std::filesystem;
namespace t1 = postscript::type1;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kUnicode = 16;
constexpr int32_t kGlyphIndices = 1;
const std::string kDejaVuSans = qvtest::kDejaVuDir + "DejaVuSans.ttf";
const std::string kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// --- The test's own reading of the format -------------------------------------------------

// Decryption as the Type 1 format gives it: p = c ^ (r >> 8), r advanced by
// the cipher byte.
Bytes decrypt(const Bytes& cipher, uint16_t r) {
    Bytes plain;
    for (uint8_t c : cipher) {
        plain.push_back(static_cast<uint8_t>(c ^ (r >> 8)));
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    }
    return plain;
}

// A charstring (lead bytes dropped) as text: numbers and command names.
std::string disassemble(const Bytes& plain) {
    static const std::map<int, std::string> names = {
        {4, "vmoveto"},  {5, "rlineto"},    {6, "hlineto"}, {7, "vlineto"},     {8, "rrcurveto"},
        {9, "closepath"}, {13, "hsbw"},     {14, "endchar"}, {21, "rmoveto"},   {22, "hmoveto"},
        {12 * 256 + 7, "sbw"}};
    std::string out;
    for (size_t i = 4; i < plain.size();) {
        const int v = plain[i];
        long number = 0;
        std::string word;
        if (v >= 32 && v <= 246) {
            number = v - 139;
            i += 1;
        } else if (v >= 247 && v <= 250 && i + 1 < plain.size()) {
            number = (v - 247) * 256 + plain[i + 1] + 108;
            i += 2;
        } else if (v >= 251 && v <= 254 && i + 1 < plain.size()) {
            number = -(v - 251) * 256 - plain[i + 1] - 108;
            i += 2;
        } else if (v == 255 && i + 4 < plain.size()) {
            number = static_cast<int32_t>(uint32_t(plain[i + 1]) << 24 | uint32_t(plain[i + 2]) << 16 |
                                          uint32_t(plain[i + 3]) << 8 | plain[i + 4]);
            i += 5;
        } else if (v == 12 && i + 1 < plain.size()) {
            word = names.count(12 * 256 + plain[i + 1]) ? names.at(12 * 256 + plain[i + 1]) : "?";
            i += 2;
        } else {
            word = names.count(v) ? names.at(v) : "?";
            i += 1;
        }
        if (!out.empty()) out += ' ';
        out += word.empty() ? std::to_string(number) : word;
    }
    return out;
}

// --- Outline records and glyf data --------------------------------------------------------

struct RecordWriter {
    Bytes bytes = Bytes(10, 0);
    size_t polygon = 0;
    void point(int32_t x, int32_t y) {
        for (int32_t v : {x, y}) {
            const uint32_t u = static_cast<uint32_t>(v) << 16;
            for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(u >> (8 * k)));
        }
    }
    void contour(int32_t x, int32_t y) {
        end();
        polygon = bytes.size();
        bytes.resize(bytes.size() + 8, 0);
        point(x, y);
    }
    void curve(uint16_t type, std::initializer_list<std::pair<int32_t, int32_t>> points) {
        bytes.push_back(static_cast<uint8_t>(type));
        bytes.push_back(static_cast<uint8_t>(type >> 8));
        bytes.push_back(static_cast<uint8_t>(points.size()));
        bytes.push_back(0);
        for (auto [x, y] : points) point(x, y);
    }
    void end() {
        if (polygon) runtime::putLittleEndian32(bytes.data() + polygon, static_cast<uint32_t>(bytes.size() - polygon));
        polygon = 0;
    }
};

std::string charStringText(RecordWriter& w, int32_t sb, int32_t advance) {
    w.end();
    Bytes out;
    if (!t1::charStringOf(w.bytes.data(), w.bytes.size(), sb, advance, out)) return "damaged";
    return disassemble(out);
}

// Glyphs served from memory, by index.
class MapSource : public t1::GlyphSource {
public:
    std::map<uint16_t, Bytes> glyphs;
    bool glyphData(uint16_t glyph, Bytes& out) override {
        const auto it = glyphs.find(glyph);
        if (it == glyphs.end()) return false;
        out = it->second;
        return true;
    }
};

void be16(Bytes& b, int v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// A simple glyph of one contour; every point as words.
Bytes simpleGlyph(const std::vector<std::tuple<int, int, bool>>& points) {
    Bytes b;
    be16(b, 1);
    for (int i = 0; i < 4; ++i) be16(b, 0);
    be16(b, static_cast<int>(points.size()) - 1);
    be16(b, 0);
    for (auto& [x, y, on] : points) b.push_back(on ? 1 : 0);
    int last = 0;
    for (auto& [x, y, on] : points) be16(b, x - last), last = x;
    last = 0;
    for (auto& [x, y, on] : points) be16(b, y - last), last = y;
    return b;
}

// A composite of components (glyph, dx, dy), offsets as words.
Bytes compositeGlyph(const std::vector<std::tuple<int, int, int>>& parts, int extraFlags = 0) {
    Bytes b;
    be16(b, -1);
    for (int i = 0; i < 4; ++i) be16(b, 0);
    for (size_t i = 0; i < parts.size(); ++i) {
        auto [glyph, dx, dy] = parts[i];
        be16(b, 0x0001 | 0x0002 | (i + 1 < parts.size() ? 0x0020 : 0) | extraFlags);
        be16(b, glyph);
        be16(b, dx);
        be16(b, dy);
        if (extraFlags & 0x0008) be16(b, 0x2000);  // half size
    }
    return b;
}

std::string outlineText(MapSource& source, uint16_t glyph, int32_t sb = 0, int32_t advance = 500) {
    Bytes record, cs;
    if (!t1::outlineOf(source, glyph, record)) return "fails";
    if (!t1::charStringOf(record.data(), record.size(), sb, advance, cs)) return "damaged";
    return disassemble(cs);
}

}  // namespace

TEST(Type1Numbers, EachValueTakesTheEncodingOfItsRange) {
    const std::vector<std::pair<int32_t, Bytes>> cases = {
        {0, {139}},          {107, {246}},         {-107, {32}},        {108, {247, 0}},
        {1131, {250, 255}},  {-108, {251, 0}},     {-1131, {254, 255}}, {364, {248, 0}},
        {1132, {255, 0, 0, 4, 108}}, {-1132, {255, 0xFF, 0xFF, 0xFB, 0x94}}, {100000, {255, 0, 1, 0x86, 0xA0}},
    };
    for (const auto& [value, bytes] : cases) {
        Bytes out;
        t1::appendNumber(out, value);
        EXPECT_EQ(out, bytes) << value;
        // The decoder of the test reads it back.
        Bytes plain(4 + out.size(), 0);
        std::copy(out.begin(), out.end(), plain.begin() + 4);
        EXPECT_EQ(disassemble(plain), std::to_string(value));
    }
}

TEST(Type1Encryption, MatchesKnownVectorsAndDecryptsBack) {
    // Vectors computed with fontTools' eexec encryption.
    Bytes text = {'T', 'y', 'p', 'e', ' ', '1', ' ', 'f', 'o', 'n', 't', 's'};
    Bytes cipher = text;
    t1::encrypt(cipher.data(), cipher.size(), t1::kEexecKey);
    EXPECT_EQ(cipher, (Bytes{0x8D, 0xF4, 0xB9, 0x44, 0x46, 0x2A, 0xC4, 0xA3, 0xCA, 0xF0, 0xA1, 0xDB}));
    Bytes empty = {0x51, 0x56, 0x31, 0x54, 139, 139, 13, 14};
    t1::encrypt(empty.data(), empty.size(), t1::kCharStringKey);
    EXPECT_EQ(empty, (Bytes{0x41, 0x14, 0xEC, 0xE0, 0x59, 0x37, 0xE8, 0xA7}));

    std::mt19937 random(49);
    for (uint16_t key : {t1::kEexecKey, t1::kCharStringKey}) {
        Bytes plain(1000);
        for (uint8_t& b : plain) b = static_cast<uint8_t>(random());
        Bytes c = plain;
        t1::encrypt(c.data(), c.size(), key);
        EXPECT_NE(c, plain);
        EXPECT_EQ(decrypt(c, key), plain) << key;
    }
}

TEST(Type1CharStrings, AContourAtTheSideBearingPointStartsWithZeroVMoveTo) {
    RecordWriter w;
    w.contour(50, 0);
    w.curve(1, {{50, 700}, {450, 700}, {450, 0}});
    EXPECT_EQ(charStringText(w, 50, 500),
              "50 0 500 0 sbw 0 vmoveto 700 vlineto 400 hlineto -700 vlineto closepath endchar");
}

TEST(Type1CharStrings, AnOutlineWithoutContoursIsSbwThenEndchar) {
    RecordWriter w;
    EXPECT_EQ(charStringText(w, 0, 651), "0 0 651 0 sbw endchar");
}

TEST(Type1CharStrings, MovesLinesCubicsAndQuadraticSplines) {
    RecordWriter w;
    // Start right of the side bearing (hmoveto), a diagonal line, a cubic,
    // then a second contour above (vmoveto after closepath keeps the last
    // point) and one diagonally away (rmoveto).
    w.contour(100, 0);
    w.curve(1, {{200, 100}});
    w.curve(0x82, {{210, 130}, {240, 160}, {300, 160}});
    w.contour(300, 400);
    w.curve(1, {{300, 500}});
    w.contour(0, 0);
    // A quadratic spline: controls (0, 300), (300, 300), end (300, 0). From
    // P = (0, 0): E1 = (150, 300), C1 = (0, 200), C2 = (50, 300); then from
    // E1: E2 = (300, 0), C1 = (250, 300), C2 = (300, 200).
    w.curve(2, {{0, 300}, {300, 300}, {300, 0}});
    EXPECT_EQ(charStringText(w, 40, 600),
              "40 0 600 0 sbw 60 hmoveto 100 100 rlineto 10 30 30 30 60 0 rrcurveto closepath "
              "240 vmoveto 100 vlineto closepath -300 -500 rmoveto "
              "0 200 50 100 100 0 rrcurveto 100 0 50 -100 0 -200 rrcurveto closepath endchar");
}

TEST(Type1CharStrings, QuadraticControlPointsDivideTowardsZero) {
    RecordWriter w;
    w.contour(0, 0);
    // P = (0, 0), B = (-1, 1), E = (1, 1): C1 = (-2 / 3, 2 / 3) = (0, 0),
    // C2 = (-1 / 3, 3 / 3) = (0, 1).
    w.curve(2, {{-1, 1}, {1, 1}});
    EXPECT_EQ(charStringText(w, 0, 10), "0 0 10 0 sbw 0 vmoveto 0 0 0 1 1 0 rrcurveto closepath endchar");
}

TEST(Type1CharStrings, DamagedRecordsGiveNoCharString) {
    const auto damaged = [](const Bytes& record) {
        Bytes out = {1, 2, 3};
        const bool ok = t1::charStringOf(record.data(), record.size(), 0, 0, out);
        return !ok && out.empty();
    };
    EXPECT_TRUE(damaged(Bytes(9, 0))) << "shorter than its header";
    RecordWriter w;
    w.contour(0, 0);
    w.curve(1, {{10, 10}});
    w.end();
    Bytes longer = w.bytes;
    runtime::putLittleEndian32(longer.data() + 10, static_cast<uint32_t>(longer.size()));  // past the end
    EXPECT_TRUE(damaged(longer));
    Bytes tooMany = w.bytes;
    tooMany[10 + 16 + 2] = 9;  // nine points where one is
    EXPECT_TRUE(damaged(tooMany));
    Bytes small = w.bytes;
    runtime::putLittleEndian32(small.data() + 10, 8);  // a polygon smaller than its header
    EXPECT_TRUE(damaged(small));
    Bytes cut = w.bytes;
    cut.pop_back();
    EXPECT_TRUE(damaged(cut));
    EXPECT_FALSE(damaged(w.bytes));
}

TEST(Type1Outlines, SimpleGlyphsBecomeLinesAndSplinesStartingOnTheCurve) {
    MapSource source;
    // A square.
    source.glyphs[1] = simpleGlyph({{100, 0, true}, {100, 700, true}, {600, 700, true}, {600, 0, true}});
    EXPECT_EQ(outlineText(source, 1, 100),
              "100 0 500 0 sbw 0 vmoveto 700 vlineto 500 hlineto -700 vlineto closepath endchar");
    // A diamond of off-curve points only: it starts at the midpoint of the
    // last and first, and every segment is a spline.
    source.glyphs[2] = simpleGlyph({{0, 100, false}, {100, 200, false}, {200, 100, false}, {100, 0, false}});
    const std::string diamond = outlineText(source, 2);
    EXPECT_EQ(diamond.rfind("0 0 500 0 sbw 50 50 rmoveto -34 33 0 33 ", 0), 0u) << diamond;
    EXPECT_EQ(count(diamond, "rrcurveto"), 4u) << diamond;
    // Starting off the curve with the last point on it: the last point starts.
    source.glyphs[3] = simpleGlyph({{0, 100, false}, {100, 100, true}, {100, 0, true}, {0, 0, true}});
    EXPECT_EQ(outlineText(source, 3),
              "0 0 500 0 sbw 0 vmoveto 0 66 33 34 67 0 rrcurveto -100 vlineto closepath endchar");
    // No outline at all.
    source.glyphs[4] = {};
    EXPECT_EQ(outlineText(source, 4), "0 0 500 0 sbw endchar");
}

TEST(Type1Outlines, CompositesPlaceTheirComponentsAndFailOnCyclesDepthAndDamage) {
    MapSource source;
    source.glyphs[1] = simpleGlyph({{0, 0, true}, {0, 10, true}, {10, 10, true}});
    // Two copies, one moved, one scaled by a half.
    source.glyphs[2] = compositeGlyph({{1, 0, 0}, {1, 100, 0}});
    EXPECT_EQ(outlineText(source, 2),
              "0 0 500 0 sbw 0 vmoveto 10 vlineto 10 hlineto closepath 90 -10 rmoveto 10 vlineto 10 hlineto "
              "closepath endchar");
    source.glyphs[3] = compositeGlyph({{1, 20, 0}}, 0x0008);
    EXPECT_EQ(outlineText(source, 3), "0 0 500 0 sbw 20 hmoveto 5 vlineto 5 hlineto closepath endchar");

    // A component that contains itself, directly or through another.
    source.glyphs[10] = compositeGlyph({{1, 0, 0}, {10, 5, 5}});
    EXPECT_EQ(outlineText(source, 10), "fails");
    source.glyphs[11] = compositeGlyph({{12, 0, 0}});
    source.glyphs[12] = compositeGlyph({{11, 0, 0}});
    EXPECT_EQ(outlineText(source, 11), "fails");
    // A component that is missing.
    source.glyphs[13] = compositeGlyph({{99, 0, 0}});
    EXPECT_EQ(outlineText(source, 13), "fails");
    // A chain of composites: 16 levels over the simple glyph resolve, 17 do
    // not.
    for (uint16_t level = 0; level < 17; ++level)
        source.glyphs[uint16_t(100 + level)] = compositeGlyph({{level == 0 ? 1 : 100 + level - 1, 0, 0}});
    EXPECT_NE(outlineText(source, 115), "fails");
    EXPECT_EQ(outlineText(source, 116), "fails");
    // A tree whose every level uses the one below twice visits too many
    // glyphs long before its depth matters.
    for (uint16_t level = 0; level < 16; ++level) {
        const int below = level == 0 ? 1 : 200 + level - 1;
        source.glyphs[uint16_t(200 + level)] = compositeGlyph({{below, 0, 0}, {below, 0, 0}});
    }
    EXPECT_EQ(outlineText(source, 215), "fails");

    // Damage: a component record cut short, a contour end before the one
    // before it, flags running past the data, a header too short.
    Bytes cut = compositeGlyph({{1, 0, 0}});
    cut.pop_back();
    source.glyphs[20] = cut;
    Bytes backwards;
    be16(backwards, 2);
    for (int i = 0; i < 4; ++i) be16(backwards, 0);
    be16(backwards, 3);
    be16(backwards, 1);
    be16(backwards, 0);
    source.glyphs[21] = backwards;
    Bytes shortFlags = simpleGlyph({{0, 0, true}, {0, 10, true}, {10, 10, true}});
    shortFlags.resize(10 + 2 + 2 + 2);
    source.glyphs[22] = shortFlags;
    source.glyphs[23] = Bytes(6, 0);
    for (uint16_t glyph : {20, 21, 22, 23}) EXPECT_EQ(outlineText(source, glyph), "fails") << glyph;
}

// --- The download in a generator ------------------------------------------------------------

namespace {


GFontRequest requestFor(FONTOBJ* fo, int16_t em, const char* face = "DejaVu Sans") {
    GTextMetrics m = qvtest::dejaVuMetrics(em, 400);
    m.faceName = RWCString(face);
    GFontParams p;
    p.effectiveWeight = 400;
    p.renderFlags = fonts::kRenderBitmapGlyphs;
    return GFontRequest{fo, m, p, nullptr};
}

// One PostScript job on a generator with a memory channel, at 72 dpi,
// downloading TrueType fonts as Type 1 (handling 1) or Type 42 (8).
class Job {
public:
    explicit Job(int16_t handling) {
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
        g.setConfiguration(new GConfiguration(pipeline::kConfigurationId));
        auto* begin = new GDocumentStart(RWWString(u"type 1"), RWWString(u"LPT1:"), nullptr);
        GCommandPtr hold(begin);
        begin->setOutputChannel(&channel);
        EXPECT_EQ(g.onDocumentStart(*begin), 0);
        postscript::postScriptMembers(g).trueTypeHandling = handling;
        postscript::postScriptMembers(g).resolutionX = postscript::postScriptMembers(g).resolutionY = 72;
        GPageStart page;
        EXPECT_EQ(g.onPageStart(page), 0);
        GTransformAttribute transform;
        EXPECT_EQ(g.onTransformAttribute(transform), 0);
        written();
    }
    uint16_t print(const GFontRequest& font, const std::vector<uint16_t>& codes, int16_t x, int16_t y,
                   int32_t encoding = kUnicode, int16_t advance = 0) {
        return print(new GTTFont(font), codes, x, y, encoding, advance);
    }
    // The same in a font of the caller's making (the graphic owns it).
    uint16_t print(GTTFont* font, const std::vector<uint16_t>& codes, int16_t x, int16_t y,
                   int32_t encoding = kUnicode, int16_t advance = 0) {
        std::vector<int16_t> widths(codes.size(), advance);
        GTextStringGraphic graphic(font, encoding, codes.data(), advance ? widths.data() : nullptr,
                                   0, static_cast<uint32_t>(codes.size()), GPoint16{x, y}, nullptr, nullptr);
        return graphic.accept(g);
    }
    // What the job wrote since the last call.
    std::string written() {
        g.flushStream();
        std::string out = channel.data.substr(mark_);
        mark_ = channel.data.size();
        return out;
    }
    // The whole job, ended.
    std::string finish() {
        GPageEnd end;
        EXPECT_EQ(g.onPageEnd(end), 0);
        GDocumentEnd done;
        EXPECT_EQ(g.onDocumentEnd(done), 0);
        g.flushStream();
        return qvtest::postscriptOfStream(channel.data);
    }

    qvtest::CaptureChannel channel;
    GPostScript g;

private:
    size_t mark_ = 0;
};

class Type1 : public ::testing::Test {
protected:
    void SetUp() override {
        GTTFontPool::destroySingleton();
        GTTFontPoolNT::createSingleton();
    }
    void TearDown() override {
        GTTFontPool::destroySingleton();
        GCodePageConverter::destroyInstance();
    }
    GOSFactoryNT factory;
};

std::string python3() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Why fontTools cannot read here, or "".
std::string fontToolsMissing() {
    if (std::system((python3() + " -c 'import fontTools.misc.eexec' >/dev/null 2>&1").c_str()) != 0)
        return "python3 with fontTools is not installed (python3-fonttools)";
    return "";
}

// A contour: its start and its segments ('L' one point, 'C' three).
struct Segment {
    char type = 'L';
    std::vector<std::pair<double, double>> points;
};
struct Contour {
    std::pair<double, double> start;
    std::vector<Segment> segments;
};
struct Glyph {
    double width = 0;
    std::vector<Contour> contours;
};

// Without lines of no length, without the line back to the start that
// closing the contour draws anyway.
void normalise(std::vector<Contour>& contours) {
    for (Contour& c : contours) {
        std::vector<Segment> kept;
        std::pair<double, double> at = c.start;
        for (const Segment& s : c.segments) {
            if (s.type == 'L' && s.points[0] == at) continue;
            kept.push_back(s);
            at = s.points.back();
        }
        if (!kept.empty() && kept.back().type == 'L' && kept.back().points[0] == c.start) kept.pop_back();
        c.segments = kept;
    }
    // A contour of one point draws nothing.
    std::erase_if(contours, [](const Contour& c) { return c.segments.empty(); });
}

// The glyphs of a job as fontTools reads them, by glyph index (sub-font x
// 256 + code), and the number of eexec sections.
std::map<uint32_t, Glyph> readWithFontTools(const std::string& postscript, int& sections, std::string& error) {
    std::map<uint32_t, Glyph> glyphs;
    const fs::path dir = fs::temp_directory_path() / ("qv-type1-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path job = dir / "job.ps", out = dir / "glyphs.txt";
    std::ofstream(job, std::ios::binary) << postscript;
    const std::string command = qvtest::shellQuoted(python3()) + " " +
                                qvtest::shellQuoted(qvtest::sourceDir() + "/tests/postscript/type1_charstrings.py") +
                                " " + qvtest::shellQuoted(job.string()) + " >" + qvtest::shellQuoted(out.string()) +
                                " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(out);
    std::string line;
    sections = -1;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "SECTION") words >> sections;
        if (kind != "GLYPH") continue;
        int font = 0, sub = 0;
        std::string name, colon, word;
        Glyph glyph;
        words >> font >> sub >> name >> glyph.width >> colon;
        if (name.size() != 3 || name[0] != 'G') continue;
        const uint32_t index = uint32_t(sub) * 256 + uint32_t(std::stoul(name.substr(1), nullptr, 16));
        while (words >> word) {
            if (word == "M") {
                glyph.contours.emplace_back();
                words >> glyph.contours.back().start.first >> glyph.contours.back().start.second;
            } else if ((word == "L" || word == "C") && !glyph.contours.empty()) {
                Segment s;
                s.type = word[0];
                for (int k = 0; k < (word == "L" ? 1 : 3); ++k) {
                    std::pair<double, double> p;
                    words >> p.first >> p.second;
                    s.points.push_back(p);
                }
                glyph.contours.back().segments.push_back(s);
            }
        }
        normalise(glyph.contours);
        glyphs[index] = glyph;
    }
    if (status != 0) error = "fontTools: " + qvtest::readWholeFile(out).substr(0, 2000);
    fs::remove_all(dir);
    return glyphs;
}

// The eexec sections of a job (hex lines ended by a line of 64 zeros),
// decrypted by the test, without their lead bytes.
std::vector<std::string> eexecSections(const std::string& postscript) {
    std::vector<std::string> sections;
    std::istringstream in(postscript);
    std::string line, hex;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool isHex = !line.empty() && line.find_first_not_of("0123456789ABCDEF") == std::string::npos;
        if (isHex && line == std::string(64, '0')) {
            if (!hex.empty()) {
                Bytes cipher;
                for (size_t k = 0; k + 1 < hex.size(); k += 2) cipher.push_back(uint8_t(std::stoi(hex.substr(k, 2), nullptr, 16)));
                const Bytes plain = decrypt(cipher, t1::kEexecKey);
                sections.emplace_back(plain.begin() + std::min<size_t>(4, plain.size()), plain.end());
            }
            hex.clear();
        } else if (isHex) {
            hex += line;
        } else {
            hex.clear();
        }
    }
    return sections;
}

// Why t1disasm cannot run here, or "".
std::string t1disasmMissing() {
    return std::system("t1disasm --version >/dev/null 2>&1") == 0 ? "" : "t1disasm is not installed (t1utils)";
}

// FreeType's outline of a glyph in font units, quadratic arcs raised to
// cubics exactly.
class FreeTypeFace {
public:
    explicit FreeTypeFace(const std::string& path) {
        if (FT_Init_FreeType(&library_) == 0 && FT_New_Face(library_, path.c_str(), 0, &face_) != 0) face_ = nullptr;
    }
    ~FreeTypeFace() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
    bool ok() const { return face_ != nullptr; }
    uint32_t glyphs() const { return face_ ? uint32_t(face_->num_glyphs) : 0; }
    uint32_t glyphOf(uint32_t code) const { return FT_Get_Char_Index(face_, code); }

    bool outline(uint32_t index, Glyph& glyph) {
        glyph = Glyph();
        if (FT_Load_Glyph(face_, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
        glyph.width = double(face_->glyph->metrics.horiAdvance);
        FT_Outline_Funcs funcs = {};
        funcs.move_to = [](const FT_Vector* to, void* user) {
            auto* g = static_cast<Walk*>(user);
            g->glyph->contours.emplace_back();
            g->glyph->contours.back().start = {double(to->x), double(to->y)};
            g->at = g->glyph->contours.back().start;
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* user) {
            auto* g = static_cast<Walk*>(user);
            g->add('L', {{double(to->x), double(to->y)}});
            return 0;
        };
        funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
            auto* g = static_cast<Walk*>(user);
            const double x0 = g->at.first, y0 = g->at.second, x3 = double(to->x), y3 = double(to->y);
            g->add('C', {{x0 + 2.0 / 3 * (double(c->x) - x0), y0 + 2.0 / 3 * (double(c->y) - y0)},
                         {x3 + 2.0 / 3 * (double(c->x) - x3), y3 + 2.0 / 3 * (double(c->y) - y3)},
                         {x3, y3}});
            return 0;
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
            auto* g = static_cast<Walk*>(user);
            g->add('C', {{double(c1->x), double(c1->y)}, {double(c2->x), double(c2->y)}, {double(to->x), double(to->y)}});
            return 0;
        };
        Walk walk{&glyph, {}};
        if (FT_Outline_Decompose(&face_->glyph->outline, &funcs, &walk) != 0) return false;
        normalise(glyph.contours);
        return true;
    }

private:
    struct Walk {
        Glyph* glyph;
        std::pair<double, double> at;
        void add(char type, std::vector<std::pair<double, double>> points) {
            if (glyph->contours.empty()) return;
            glyph->contours.back().segments.push_back({type, points});
            at = points.back();
        }
    };
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// The largest distance, in either axis, between two outlines of one shape;
// -1 when their contours or segments do not pair up.
double distance(const Glyph& a, const Glyph& b, std::string& why) {
    if (a.contours.size() != b.contours.size()) {
        why = std::to_string(a.contours.size()) + " contours against " + std::to_string(b.contours.size());
        return -1;
    }
    double worst = 0;
    auto apart = [&](std::pair<double, double> p, std::pair<double, double> q) {
        worst = std::max({worst, std::fabs(p.first - q.first), std::fabs(p.second - q.second)});
    };
    for (size_t c = 0; c < a.contours.size(); ++c) {
        const Contour &x = a.contours[c], &y = b.contours[c];
        apart(x.start, y.start);
        if (x.segments.size() != y.segments.size()) {
            why = "contour " + std::to_string(c) + ": " + std::to_string(x.segments.size()) + " segments against " +
                  std::to_string(y.segments.size());
            return -1;
        }
        for (size_t s = 0; s < x.segments.size(); ++s) {
            if (x.segments[s].type != y.segments[s].type) {
                why = "contour " + std::to_string(c) + " segment " + std::to_string(s) + " differs in kind";
                return -1;
            }
            for (size_t k = 0; k < x.segments[s].points.size(); ++k) apart(x.segments[s].points[k], y.segments[s].points[k]);
        }
    }
    return worst;
}

// Prints the glyphs through a Type 1 download and holds what fontTools
// reads of every charstring against FreeType's outline and advance.
void expectOutlinesOfFreeType(const std::string& path, const char* face, const std::vector<uint16_t>& glyphs) {
    if (const std::string why = fontToolsMissing(); !why.empty()) GTEST_SKIP() << why;
    if (!fs::exists(path)) GTEST_SKIP() << path << " is not installed";
    qvtest::RecordedFont e(path, 40);
    ASSERT_NE(e.fo, nullptr);
    Job job(1);
    for (size_t at = 0; at < glyphs.size(); at += 64) {
        const std::vector<uint16_t> run(glyphs.begin() + long(at), glyphs.begin() + long(std::min(at + 64, glyphs.size())));
        ASSERT_EQ(job.print(requestFor(e.fo, 40, face), run, 50, 100, kGlyphIndices, 20), 0);
    }
    int sections = 0;
    std::string error;
    const std::map<uint32_t, Glyph> read = readWithFontTools(job.finish(), sections, error);
    ASSERT_TRUE(error.empty()) << error;
    FreeTypeFace ft(path);
    ASSERT_TRUE(ft.ok());
    double worst = 0;
    size_t compared = 0, curves = 0;
    for (uint16_t index : glyphs) {
        Glyph expected;
        ASSERT_TRUE(ft.outline(index, expected)) << index;
        const auto it = read.find(index);
        ASSERT_NE(it, read.end()) << "glyph " << index << " was not sent";
        EXPECT_EQ(it->second.width, expected.width) << "advance of glyph " << index;
        std::string why;
        const double d = distance(it->second, expected, why);
        EXPECT_GE(d, 0) << "glyph " << index << ": " << why;
        EXPECT_LE(d, 1.0) << "glyph " << index;
        worst = std::max(worst, d);
        ++compared;
        for (const Contour& c : expected.contours)
            for (const Segment& s : c.segments) curves += s.type == 'C';
    }
    EXPECT_GT(curves, glyphs.size());
    std::printf("%zu glyphs of %s compared, %zu curves, largest difference %.3f units\n", compared, face, curves, worst);
}

}  // namespace

TEST_F(Type1, TwoGlyphsOfSubFontZeroGoOutInOneSectionAfterTheHeaderAndOnlyOnce) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    ASSERT_NE(e.fo, nullptr);
    Job job(1);
    const GFontRequest font = requestFor(e.fo, 40);
    ASSERT_EQ(job.print(font, {'H', 'i', 'H'}, 50, 100), 0);
    const std::string first = job.written();
    EXPECT_EQ(count(first, "DefineNewType1Font {"), 1u) << "the procedures";
    EXPECT_EQ(count(first, "2048 0 0 DefineNewType1Font\r\n"), 1u);
    EXPECT_EQ(count(first, "/F000000 /DDL000000 t1mF \r\n"), 1u);
    EXPECT_EQ(count(first, "currentfile eexec\r\n"), 1u) << "one section for H and i";
    EXPECT_EQ(count(first, "cleartomark\r\n"), 2u);
    EXPECT_LT(first.find("t1mF \r\n"), first.find("currentfile eexec\r\n"));
    EXPECT_LT(first.find("currentfile eexec\r\n"), first.find("/F000000 DF"));
    EXPECT_EQ(count(first, std::string(64, '0') + "\r\n"), 16u);
    // Read back: the section holds the two entries.
    int sections = 0;
    std::string error;
    if (fontToolsMissing().empty()) {
        const auto glyphs = readWithFontTools(first, sections, error);
        EXPECT_EQ(sections, 2);
        EXPECT_EQ(glyphs.size(), 2u);
    }

    ASSERT_EQ(job.print(font, {'i', 'H'}, 50, 200), 0);
    const std::string second = job.written();
    EXPECT_EQ(second.find("DefineNewType1Font"), std::string::npos);
    EXPECT_EQ(second.find("eexec"), std::string::npos);
    EXPECT_EQ(second.find(" DF\r\n"), std::string::npos) << "the font of the first string is still selected";
}

// A face whose data for one glyph cannot be had at all, its metrics still
// there, with the engine's font object: a damaged font file.
class GlyphDataLost : public GTTFont {
public:
    GlyphDataLost(const GFontRequest& request, uint16_t lost) : GTTFont(request), lost_(lost) {}
    uint32_t glyphData(int32_t cache, uint16_t glyph, GByteBuffer** out) override {
        if (glyph != lost_) return GTTFont::glyphData(cache, glyph, out);
        *out = nullptr;
        return 0;
    }

private:
    uint16_t lost_;
};

// A page replayed from the spool has its face without the engine's font
// object, with the glyphs prepared when it was spooled. A glyph with ink
// whose data it did not keep fails the text with the unreadable-store
// status: it is neither written as an empty charstring nor marked sent (so
// a later string does not show it blank either). An empty glyph that is had
// (the space) still goes as an empty glyph.
TEST_F(Type1, AGlyphAReplayedFaceDidNotKeepFailsTheTextInsteadOfPrintingBlank) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    ASSERT_NE(e.fo, nullptr);
    Job job(1);
    // The charstrings the job wrote since the last call, in plain text.
    auto sent = [&job] {
        std::string all;
        for (const std::string& section : eexecSections(job.written())) all += section;
        return all;
    };
    const GFontRequest font = requestFor(e.fo, 40);
    constexpr uint16_t kSpace = 0x03, kH = 0x2B, kI = 0x4C;  // DejaVu Sans' glyph indices
    GTTFont tt(font);
    EXPECT_EQ(job.print(new GTTFont(tt), {kSpace, kI}, 50, 100, kGlyphIndices), 0);
    const std::string first = sent();
    EXPECT_NE(first.find("/G03 "), std::string::npos) << "the space goes as an empty glyph";
    EXPECT_NE(first.find("/G4C "), std::string::npos);
    // The font object gone: the glyphs prepared are what the face has.
    tt.implementation()->ensureGlyph(kSpace, kGlyphIndices);
    tt.implementation()->ensureGlyph(kI, kGlyphIndices);
    tt.implementation()->setSystemFont(nullptr);

    EXPECT_EQ(job.print(new GTTFont(tt), {kI, kH, kSpace}, 50, 200, kGlyphIndices), pipeline::kStoreUnreadableStatus);
    EXPECT_EQ(sent().find("/G2B "), std::string::npos) << "no glyph stands in for H";
    EXPECT_EQ(job.print(new GTTFont(tt), {kH}, 50, 300, kGlyphIndices), pipeline::kStoreUnreadableStatus)
        << "H was not taken as sent";
    job.written();
    // The same face with the data whole sends H then.
    EXPECT_EQ(job.print(font, {kH}, 50, 400, kGlyphIndices), 0);
    EXPECT_NE(sent().find("/G2B "), std::string::npos);
}

// A damaged font file (its engine font object there, a glyph's data not to
// be had) prints that glyph blank and the rest of the text, as PCL 5e and
// PCL XL do: the glyph goes as an empty one with its width (so the glyphs
// after it keep their places), and is taken as sent.
TEST_F(Type1, AGlyphADamagedFontFileCannotGivePrintsBlank) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    ASSERT_NE(e.fo, nullptr);
    Job job(1);
    const GFontRequest font = requestFor(e.fo, 40);
    constexpr uint16_t kSpace = 0x03, kH = 0x2B, kI = 0x4C;  // DejaVu Sans' glyph indices
    // The charstrings of the sections written, by glyph name, and their
    // lengths.
    auto lengths = [](const std::string& out) {
        std::map<std::string, int> found;
        for (const std::string& section : eexecSections(out)) {
            for (std::size_t at = section.find("/G"); at != std::string::npos; at = section.find("/G", at + 1)) {
                const std::size_t blank = section.find(' ', at);
                if (blank == std::string::npos) break;
                found[section.substr(at + 1, blank - at - 1)] = std::atoi(section.c_str() + blank + 1);
            }
        }
        return found;
    };
    EXPECT_EQ(job.print(new GlyphDataLost(font, kH), {kI, kH, kSpace}, 50, 100, kGlyphIndices), 0);
    const std::string out = job.written();
    std::map<std::string, int> sent = lengths(out);
    ASSERT_EQ(sent.count("G4C"), 1u);
    ASSERT_EQ(sent.count("G03"), 1u);
    ASSERT_EQ(sent.count("G2B"), 1u) << "H goes, as an empty glyph";
    // An empty charstring: four lead bytes, the side bearing and width
    // (two numbers of up to two bytes, a zero and the escape), the end.
    EXPECT_LE(sent["G2B"], 16) << "H's charstring is its width and end alone, as the space's";
    EXPECT_GT(sent["G4C"], 24) << "I has its outline";
    EXPECT_NE(out.find("<4C2B03>"), std::string::npos) << "the text is shown, H among it";
    EXPECT_EQ(job.print(new GlyphDataLost(font, kH), {kH}, 50, 200, kGlyphIndices), 0);
    EXPECT_EQ(lengths(job.written()).count("G2B"), 0u) << "H was taken as sent";
}

TEST_F(Type1, GlyphsPastTheFirst256GoToTheirSubFontsWithTheirOwnHeaders) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    Job job(1);
    ASSERT_EQ(job.print(requestFor(e.fo, 40), {0x0041, 0x0141, 0x0042}, 50, 100, kGlyphIndices), 0);
    const std::string out = job.written();
    EXPECT_NE(out.find("2048 0 0 DefineNewType1Font"), std::string::npos);
    EXPECT_NE(out.find("2048 1 0 DefineNewType1Font"), std::string::npos);
    EXPECT_NE(out.find("/F000001 /DDL000001 t1mF"), std::string::npos);
    EXPECT_EQ(count(out, "currentfile eexec\r\n"), 2u);
    EXPECT_LT(out.find("/F000000 DF"), out.find("/F000001 DF"));
    EXPECT_NE(out.find("(A)  0 SH"), std::string::npos);
}

TEST_F(Type1, AFontWithAnIdOf600KeepsTheGlyphsSentBefore) {
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    Job job(1);
    postscript::postScriptMembers(job.g).downloadCounter = 600;
    const GFontRequest font = requestFor(e.fo, 40);
    ASSERT_EQ(job.print(font, {'A'}, 50, 100), 0);
    EXPECT_NE(job.written().find("2048 0 600 DefineNewType1Font"), std::string::npos);
    ASSERT_EQ(job.print(font, {'A', 'B'}, 50, 200), 0);
    const std::string second = job.written();
    EXPECT_EQ(second.find("DefineNewType1Font"), std::string::npos) << "the header would drop A";
    EXPECT_EQ(count(second, "currentfile eexec"), 1u);
    EXPECT_EQ(second.find(" DF\r\n"), std::string::npos) << "the font of the first string is still selected";
}

TEST_F(Type1, AnEvictedType1FontIsDeletedSubFontBySubFontAndSentAgain) {
    qvtest::RecordedFont sans("DejaVuSans.ttf", 40), mono("DejaVuSansMono.ttf", 40);
    Job job(1);
    const GFontRequest a = requestFor(sans.fo, 40), b = requestFor(mono.fo, 40, "DejaVu Sans Mono");
    ASSERT_EQ(job.print(a, {0x0041, 0x0241}, 50, 100, kGlyphIndices), 0);
    const uint32_t held = job.g.downloadList()->totalSize();
    EXPECT_GT(held, 0u);
    job.g.printerMemory().reset(held + 1000);
    job.g.printerMemory().consume(held);
    job.written();
    ASSERT_EQ(job.print(b, {'x'}, 50, 200), 0);
    const std::string out = job.written();
    EXPECT_EQ(count(out, "%%Font Delete"), 2u) << out.substr(0, 400);
    EXPECT_NE(out.find("/F000000 "), std::string::npos);
    EXPECT_NE(out.find("/F000002 "), std::string::npos);
    EXPECT_LT(out.find("%%Font Delete"), out.find("2048 0 1 DefineNewType1Font"));
    ASSERT_EQ(job.print(a, {0x0041}, 50, 300, kGlyphIndices), 0);
    const std::string again = job.written();
    EXPECT_NE(again.find("2048 0 0 DefineNewType1Font"), std::string::npos);
    EXPECT_NE(again.find("currentfile eexec"), std::string::npos);
}

// t1disasm reads the charstrings of the job: the glyph sections' entries
// are put into the header's CharStrings (decrypted and encrypted again by
// the test, the charstrings left as the job has them) to make one font
// file, which t1disasm decrypts and disassembles; each charstring reads as
// the test's own decoder reads it.
TEST_F(Type1, T1disasmReadsTheCharStringsAsTheTestDoes) {
    if (const std::string why = t1disasmMissing(); !why.empty()) GTEST_SKIP() << why;
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    Job job(1);
    ASSERT_EQ(job.print(requestFor(e.fo, 40), {'Q', 'u', 0xE9, 'b', 'e', 'c', ' ', '1', '0', '8', 0x20AC}, 50, 100), 0);
    const std::vector<std::string> sections = eexecSections(job.finish());
    ASSERT_GE(sections.size(), 3u);
    std::string font = sections[0];
    const size_t notdef = font.find(" ND end end");
    ASSERT_NE(notdef, std::string::npos) << font;
    std::map<std::string, std::string> expected;
    std::string entries;
    for (size_t k = 1; k < sections.size(); ++k) {
        const std::string& section = sections[k];
        if (section.find("/DDL000000 findfont") == std::string::npos) continue;
        for (size_t at = section.find("/G"); at != std::string::npos; at = section.find("/G", at)) {
            const std::string name = section.substr(at + 1, 3);
            const size_t length = std::stoul(section.substr(at + 5));
            const size_t data = section.find(" RD ", at) + 4;
            ASSERT_LE(data + length, section.size());
            const Bytes cipher(section.begin() + long(data), section.begin() + long(data + length));
            expected[name] = disassemble(decrypt(cipher, t1::kCharStringKey));
            entries += section.substr(at, data + length - at) + " ND\r\n";
            at = data + length;
        }
    }
    ASSERT_GE(expected.size(), 8u);
    font.insert(notdef + 3, "\r\n" + entries);
    Bytes plain = {0, 0, 0, 0};
    plain.insert(plain.end(), font.begin(), font.end());
    t1::encrypt(plain.data(), plain.size(), t1::kEexecKey);
    std::string pfa =
        "%!PS-AdobeFont-1.0: DDL000000\n10 dict begin\n/FontName /DDL000000 def\n/FontType 1 def\n"
        "/FontMatrix [0.00048828125 0 0 0.00048828125 0 0] readonly def\n/Encoding StandardEncoding def\n"
        "currentdict end\ncurrentfile eexec\n";
    for (size_t k = 0; k < plain.size(); ++k) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", plain[k]);
        pfa += hex;
        if (k % 32 == 31) pfa += '\n';
    }
    pfa += "\n";
    for (int k = 0; k < 8; ++k) pfa += std::string(64, '0') + "\n";
    pfa += "cleartomark\n";
    const fs::path dir = fs::temp_directory_path() / ("qv-t1disasm-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "font.pfa", std::ios::binary) << pfa;
    const std::string command = "t1disasm " + qvtest::shellQuoted((dir / "font.pfa").string()) + " >" +
                                qvtest::shellQuoted((dir / "font.txt").string()) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::istringstream in(qvtest::readWholeFile(dir / "font.txt"));
    fs::remove_all(dir);
    std::map<std::string, std::string> read;
    std::string line, name, program;
    while (std::getline(in, line)) {
        if (line.size() > 4 && line.compare(0, 2, "/G") == 0 && line.find(" {") == 4) {
            name = line.substr(1, 3);
            program.clear();
        } else if (!name.empty() && line.find("} ND") != std::string::npos) {
            read[name] = program;
            name.clear();
        } else if (!name.empty()) {
            std::istringstream words(line);
            for (std::string w; words >> w;) program += (program.empty() ? "" : " ") + w;
        }
    }
    EXPECT_EQ(read, expected);
}

TEST_F(Type1, DejaVuSansCharStringsReadByFontToolsAreFreeTypesOutlines) {
    std::vector<uint16_t> glyphs;
    for (uint16_t g = 1; g < 768; ++g) glyphs.push_back(g);
    expectOutlinesOfFreeType(kDejaVuSans, "DejaVu Sans", glyphs);
}

TEST_F(Type1, CjkCharStringsReadByFontToolsAreFreeTypesOutlines) {
    FreeTypeFace ft(kDroid);
    if (!ft.ok()) GTEST_SKIP() << kDroid << " is not installed (fonts-droid-fallback)";
    std::vector<uint16_t> glyphs;
    for (char16_t c : std::u16string(u"中文字体漢字日本語한국어の印刷にテキスト")) glyphs.push_back(uint16_t(ft.glyphOf(c)));
    for (uint32_t g = 30000; g < 30100; ++g) glyphs.push_back(uint16_t(g));
    expectOutlinesOfFreeType(kDroid, "Droid Sans Fallback", glyphs);
}

// The same text downloaded as Type 1 and as Type 42 prints the same page.
TEST_F(Type1, Type1TextRendersInGhostscriptLikeType42Text) {
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    qvtest::RecordedFont e("DejaVuSans.ttf", 40);
    std::vector<qvtest::GrayPicture> pages[2];
    const int16_t handling[2] = {1, 8};
    const std::vector<uint16_t> latin{'H', 'a', 'm', 'b', 'u', 'r', 'g', ' ', 0xC5, 0xE9, 0xF6, 0xDF, ' ', 0x20AC, '@'};
    for (int k = 0; k < 2; ++k) {
        Job job(handling[k]);
        ASSERT_EQ(job.print(requestFor(e.fo, 40), latin, 40, 80), 0);
        ASSERT_EQ(job.print(requestFor(e.fo, 40), {'H', 'H'}, 40, 160, kUnicode, 60), 0);
        std::vector<uint16_t> many;
        for (uint16_t g = 36; g < 36 + 20; ++g) many.push_back(g);
        ASSERT_EQ(job.print(requestFor(e.fo, 40), many, 40, 240, kGlyphIndices), 0);
        const qvtest::GhostscriptRun run = qvtest::runGhostscript(job.finish(), 144);
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_TRUE(run.clean()) << run.output;
        ASSERT_EQ(run.pages.size(), 1u);
        qvtest::GrayPicture picture;
        picture.width = uint32_t(run.pages[0].width);
        picture.height = uint32_t(run.pages[0].height);
        picture.pixels = run.pages[0].pixels;
        pages[k].push_back(picture);
    }
    // The H stands upright on its baseline: ink above y = 160 (at 144 dpi,
    // twice that), none a dot below it.
    const qvtest::GrayPicture& p = pages[0][0];
    long above = 0, below = 0;
    for (uint32_t y = 2 * 120; y < 2 * 170; ++y)
        for (uint32_t x = 2 * 40; x < 2 * 100; ++x) {
            if (y < 2 * 160) above += p.at(x, y) < 128;
            if (y > 2 * 161) below += p.at(x, y) < 128;
        }
    EXPECT_GT(above, 1000);
    EXPECT_EQ(below, 0);
    qvtest::Tolerance tolerance;
    tolerance.reach = 1;
    std::string all;
    for (const std::string& d : qvtest::comparePages(pages[0], pages[1], tolerance)) all += d + "\n";
    EXPECT_TRUE(all.empty()) << all;
}

// Through qvprint on the PostScript printer: its TrueType text goes out as
// Type 1 fonts; the printer made to download Type 42 prints the same page.
// Neither has resident fonts to stand in for the faces.
TEST(Type1Job, APostScriptPrinterPrintsType1TextLikeType42Text) {
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    qvtest::ScratchStore store("printers");
    const auto printer = [&](const std::string& name, bool type42) {
        return qvtest::createModelPrinter(
            store.path(), store.store(), name,
            [type42](std::string& model) {
                if (const size_t at = model.find("fonts 424 {"); at != std::string::npos)
                    model.replace(at, 11, "fonts 425 {");
                if (!type42) return true;
                const size_t at = model.find("value 570 1");
                if (at == std::string::npos) return false;
                model.replace(at, 11, "value 570 0");
                return true;
            },
            "ps-600");
    };
    for (const auto& [name, type42] : {std::pair{"t1", false}, std::pair{"t42", true}}) {
        const std::string why = printer(name, type42);
        ASSERT_TRUE(why.empty()) << why;
    }
    const fs::path job = fs::path(store.path()) / "text.job";
    std::ofstream(job) << "job \"Type 1\"\npage\n"
                          "text 300 400 \"Grüße, Señor: 12,50 \u20ac\" font \"Helvetica\" size 24\n"
                          "text 300 900 \"Courier at ten points\" font \"Courier\" size 10\n"
                          "text 300 1400 \"HÀÉÎÕÜ àéîõü ÿ ß\" font \"Times\" size 48\n"
                          "endpage\n";
    std::vector<qvtest::GrayPicture> pages[2];
    const char* printers[2] = {"t1", "t42"};
    for (int k = 0; k < 2; ++k) {
        const fs::path out = fs::path(store.path()) / (std::string(printers[k]) + ".prn");
        const qvtest::ProgramRun printed =
            qvtest::runQvprint("--store " + qvtest::shellQuoted(store.store().string()) + " print " +
                               qvtest::shellQuoted(job.string()) + " -o " + qvtest::shellQuoted(out.string()) +
                               " --printer " + printers[k]);
        ASSERT_EQ(printed.status, 0) << printed.out;
        const std::string postscript = qvtest::postscriptOfStream(qvtest::readWholeFile(out));
        EXPECT_EQ(postscript.find("DefineNewType1Font\r\n") != std::string::npos, k == 0) << printers[k];
        EXPECT_EQ(postscript.find("/fontstring") != std::string::npos, k == 1) << printers[k];
        const qvtest::GhostscriptRun run = qvtest::runGhostscript(postscript, 150);
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_TRUE(run.clean()) << run.output;
        ASSERT_EQ(run.pages.size(), 1u);
        qvtest::GrayPicture picture;
        picture.width = uint32_t(run.pages[0].width);
        picture.height = uint32_t(run.pages[0].height);
        picture.pixels = run.pages[0].pixels;
        pages[k].push_back(picture);
    }
    std::string all;
    for (const std::string& d : qvtest::comparePages(pages[0], pages[1], qvtest::Tolerance())) all += d + "\n";
    EXPECT_TRUE(all.empty()) << all;
}

}  // namespace qvt_ps_type1_test
