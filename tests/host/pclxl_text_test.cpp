// Text printed through qvprint on printers of the PCL XL model: in a
// resident font, in a downloaded TrueType font, as a bitmap soft font and in
// a face with Chinese characters. The streams are read back whole by the
// test-side reader, every Text follows a SetFont naming a font the job
// defined (or the printer holds) and did not remove; the font headers and
// characters are parsed from the public format; then the interpreter prints
// them (where there is one) like the PCL 5e printer's pages of the same job.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/print_bench.h"
#include "support/pclxl_reader.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pclxl_text_test {

namespace {

using namespace hosttest;
using qvtest::PclXlReader;
using qvtest::XlOperator;

constexpr int kFontNameAttribute = 168;

std::string errorsOf(const PclXlReader& r) {
    std::string out;
    for (const std::string& e : r.errors()) out += e + "\n";
    return out;
}

const char kTextJob[] =
    "job \"Text in PCL XL\"\n"
    "page\n"
    "text 300 400 \"Resident Helvetica\" font \"Helvetica\" size 18\n"
    "text 300 800 \"Twice the same font\" font \"Helvetica\" size 18\n"
    "text 300 1300 \"Another size\" font \"Helvetica\" size 30\n"
    "text 300 1900 \"Downloaded serif \xc3\xa9\xc3\xa0\" font \"Times\" size 24\n"
    "text 300 2500 \"Mono 0123456789\" font \"Courier\" size 14\n"
    "text 300 3100 \"\xe4\xb8\xad\xe6\x96\x87\xe6\x96\x87\xe5\xad\x97\" font \"Droid Sans Fallback\" size 28\n"
    "endpage\n"
    "page\n"
    "text 300 400 \"Second page\" font \"Times\" size 24\n"
    "endpage\n";

// The model with Liberation Sans (the job's Helvetica) as one of the
// printer's own fonts.
bool sansResident(std::string& model) {
    const std::string list = "fonts 415 {\n";
    const std::size_t where = model.find(list);
    if (where == std::string::npos) return false;
    model.insert(where + list.size(), "            font \"Liberation Sans\" \"Arial           \" 400 0 1 0 0 4 4 5 6 12\n");
    return true;
}

// Text as bitmaps: the job's text setting.
bool textAsBitmaps(std::string& model) {
    const std::string from = "value 293 0 ";
    const std::size_t at = model.find(from);
    if (at == std::string::npos) return false;
    model.replace(at, from.size(), "value 293 1 ");
    return true;
}

class PclXlText : public ::testing::Test {
protected:
    void SetUp() override {
        const Outcome made = qvprint(store.storeOption() + " printer create p5 --model pcl5e-600");
        ASSERT_EQ(made.status, 0) << made.out;
        for (const auto& [name, edit] :
             {std::pair<const char*, qvtest::ModelEdit>{"xl", sansResident},
              {"xlbitmap", textAsBitmaps},
              {"xltt", [](std::string&) { return true; }}}) {
            const std::string why = qvtest::createModelPrinter(store.path(), store.printers(), name, edit, "pclxl-600");
            ASSERT_EQ(why, "") << why;
        }
    }

    fs::path write(const std::string& name, const std::string& text) {
        const fs::path file = store.path() / name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    PclXlReader print(const fs::path& job, const std::string& printer, fs::path* out = nullptr) {
        const fs::path stream = store.path() / (job.stem().string() + "-" + printer + ".prn");
        const Outcome run = qvprint(store.storeOption() + " print " + quoted(job.string()) + " -o " +
                                    quoted(stream.string()) + " --printer " + printer);
        EXPECT_EQ(run.status, 0) << run.out;
        if (out) *out = stream;
        const std::string bytes = readFile(stream);
        PclXlReader reader(qvtest::pclXlPart(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        EXPECT_TRUE(reader.errors().empty()) << errorsOf(reader);
        return reader;
    }

    Store store;
};

std::string nameOf(const XlOperator& op) {
    const qvtest::XlValue* v = op.attribute(kFontNameAttribute);
    return v ? v->text() : std::string();
}

// Every Text follows a SetFont naming a font the stream defined and did
// not remove since, or one of `resident`.
void expectTextInDefinedFonts(const PclXlReader& r, const std::set<std::string>& resident) {
    std::set<std::string> defined;
    std::string current;
    int texts = 0;
    for (const XlOperator& op : r.operators()) {
        if (op.name == "BeginFontHeader") defined.insert(nameOf(op));
        if (op.name == "RemoveFont") {
            defined.erase(nameOf(op));
            if (nameOf(op) == current) current.clear();
        }
        if (op.name == "SetFont") {
            current = nameOf(op);
            EXPECT_TRUE(defined.count(current) || resident.count(current)) << "undefined font " << current;
        }
        if (op.name == "Text") {
            ++texts;
            EXPECT_FALSE(current.empty()) << "Text at " << op.offset << " without a font";
        }
    }
    EXPECT_GT(texts, 0);
}

}  // namespace

TEST_F(PclXlText, FontsAreDefinedBeforeTheTextThatUsesThem) {
    const PclXlReader xl = print(write("text.job", kTextJob), "xl");
    EXPECT_EQ(xl.pages(), 2);
    expectTextInDefinedFonts(xl, {"Arial           "});
    // Helvetica is the printer's: selected twice (two sizes), never sent.
    std::vector<std::string> selected;
    for (const XlOperator* op : xl.find("SetFont")) selected.push_back(nameOf(*op));
    EXPECT_EQ(std::count(selected.begin(), selected.end(), "Arial           "), 2);
    std::set<std::string> headers;
    for (const XlOperator* op : xl.find("BeginFontHeader")) headers.insert(nameOf(*op));
    EXPECT_EQ(headers.count("Arial           "), 0u);
    // Serif, mono and the Chinese face are downloaded as TrueType, once each.
    EXPECT_EQ(headers.size(), 3u);
    for (const std::string& h : headers) EXPECT_NE(h.find("TT"), std::string::npos) << h;
    // The second page selects its font again: the printer forgot it.
    EXPECT_EQ(xl.count("Text"), 7u);
}

TEST_F(PclXlText, TextAsBitmapsGoesAsBitmapSoftFonts) {
    const PclXlReader xl = print(write("text.job", kTextJob), "xlbitmap");
    expectTextInDefinedFonts(xl, {});
    std::set<std::string> headers;
    for (const XlOperator* op : xl.find("BeginFontHeader")) headers.insert(nameOf(*op));
    EXPECT_FALSE(headers.empty());
    for (const std::string& h : headers) EXPECT_NE(h.find("BM"), std::string::npos) << h;
    const std::vector<qvtest::XlFont> fonts = qvtest::collectFonts(xl);
    ASSERT_FALSE(fonts.empty());
    for (const qvtest::XlFont& f : fonts) {
        EXPECT_TRUE(f.errors.empty()) << f.name << ": " << f.errors.front();
        EXPECT_EQ(f.scaling, 254);
        for (const auto& [code, c] : f.chars) EXPECT_EQ(c.charClass, 0) << code;
    }
}

TEST_F(PclXlText, TrueTypeFontsAgreeWithFreeType) {
    const std::string file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const PclXlReader xl = print(write("sans.job", "page\ntext 300 400 \"Sans: AVWgjq \xc3\xa9\xc3\xa0\xc3\xbc \xc5\x81 \xc3\x85\" "
                                                   "font \"DejaVu Sans\" size 20\nendpage\n"),
                                 "xltt");
    const std::vector<qvtest::XlFont> fonts = qvtest::collectFonts(xl);
    ASSERT_EQ(fonts.size(), 1u);
    const qvtest::XlFont& f = fonts[0];
    EXPECT_TRUE(f.errors.empty()) << f.errors.front();
    EXPECT_EQ(f.scaling, 1);
    EXPECT_EQ(f.declared, 1024);
    EXPECT_EQ(f.name, "0TTDejaVu Sans");

    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, file.c_str(), 0, &face), 0);
    auto table = [&](const char* tag) {
        const FT_ULong t = FT_MAKE_TAG(tag[0], tag[1], tag[2], tag[3]);
        FT_ULong length = 0;
        std::vector<uint8_t> out;
        if (FT_Load_Sfnt_Table(face, t, 0, nullptr, &length) != 0) return out;
        out.resize(length);
        FT_Load_Sfnt_Table(face, t, 0, out.data(), &length);
        return out;
    };
    auto be16 = [](const std::vector<uint8_t>& b, std::size_t at) { return at + 2 <= b.size() ? (b[at] << 8) | b[at + 1] : 0; };
    auto be32 = [&](const std::vector<uint8_t>& b, std::size_t at) {
        return (uint32_t(be16(b, at)) << 16) | uint32_t(be16(b, at + 2));
    };
    // The glyph count of the header's "maxp" is the font's.
    ASSERT_TRUE(f.tables.count("maxp"));
    EXPECT_EQ(be16(f.tables.at("maxp"), 4), face->num_glyphs);
    EXPECT_EQ(f.tables.at("head"), table("head"));
    const std::vector<uint8_t> head = table("head"), loca = table("loca"), glyf = table("glyf");
    const std::vector<uint8_t> hhea = table("hhea"), hmtx = table("hmtx");
    const bool longLoca = be16(head, 50) != 0;
    const int longMetrics = be16(hhea, 34);
    int compared = 0, composites = 0, lent = 0;
    for (const qvtest::XlChar& c : f.all) {
        ASSERT_EQ(c.charClass, 1);
        const int g = c.glyphId;
        ASSERT_LT(g, face->num_glyphs);
        const uint32_t from = longLoca ? be32(loca, 4 * g) : 2 * be16(loca, 2 * g);
        const uint32_t to = longLoca ? be32(loca, 4 * g + 4) : 2 * be16(loca, 2 * g + 2);
        ASSERT_LE(to, glyf.size());
        std::vector<uint8_t> expected(glyf.begin() + from, glyf.begin() + to);
        // A composite goes without the component flag that lends the
        // composite that component's metrics: the printer has no "hmtx" to
        // find them in; the composite's own metrics in the header place it.
        if (expected.size() >= 10 && (expected[0] & 0x80)) {
            ++composites;
            for (std::size_t at = 10; at + 4 <= expected.size();) {
                const int flags = be16(expected, at);
                if (flags & 0x0200) ++lent;
                expected[at] = static_cast<uint8_t>(expected[at] & ~0x02);
                at += 4 + ((flags & 0x0001) ? 4 : 2) + ((flags & 0x0080) ? 8 : (flags & 0x0040) ? 4 : (flags & 0x0008) ? 2 : 0);
                if (!(flags & 0x0020)) break;
            }
        }
        EXPECT_EQ(c.glyph, expected) << "glyph " << g;
        const int m = g < longMetrics ? g : longMetrics - 1;
        EXPECT_EQ(c.advance, be16(hmtx, 4 * m)) << "glyph " << g;
        FT_Fixed advance = 0;
        FT_Get_Advance(face, g, FT_LOAD_NO_SCALE, &advance);
        EXPECT_EQ(c.advance, advance) << "glyph " << g;
        ++compared;
    }
    // The characters of the text and glyph 0; the accented letters are
    // composites, one of whose components lends its metrics.
    EXPECT_GE(compared, 12);
    EXPECT_GE(composites, 3);
    EXPECT_GE(lent, 3);
    EXPECT_TRUE(f.chars.count(0xFFFF));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST_F(PclXlText, TheInterpreterPrintsTextAsThePcl5ePrinterDoes) {
    const std::unique_ptr<qvtest::PageRenderer> renderer = qvtest::pclRenderer();
    if (const std::string why = renderer->unavailable(); !why.empty()) GTEST_SKIP() << why;
    qvtest::PrintBench check(store, 1);
    const qvtest::PrintBench::Options by = qvtest::PrintBench::renderedBy(*renderer, 600);
    const fs::path job = write("text.job", kTextJob);
    // Composite glyphs among them: accented letters and a Chinese character
    // made of two components.
    const fs::path lines = write("lines.job", "page\n"
                                              "text 300 400 \"Sans AVWgjq 0123 \xc3\xa9\xc3\xa0\" font \"Helvetica\" size 18\n"
                                              "text 300 900 \"Serif text \xc3\xa9t\xc3\xa9 \xc3\xa0 \xc3\x85\" font \"Times\" size 24\n"
                                              "text 300 1500 \"\xe4\xb8\xad\xe6\x96\x87\xe6\x96\x87\xe5\xad\x97\" "
                                              "font \"Droid Sans Fallback\" size 28\nendpage\n");
    const fs::path mono = write("mono.job", "page\ntext 300 400 \"Mono 0123456789 \xc3\xa9\" font \"Courier\" size 14\n"
                                            "endpage\n");
    for (const char* printer : {"xl", "xlbitmap", "xltt"}) {
        SCOPED_TRACE(printer);
        const qvtest::RenderedJob xl = check.print(job, printer, by);
        ASSERT_EQ(xl.error, "");
        ASSERT_EQ(xl.pages.size(), 2u);
    }
    // Ink in each line's box like the PCL 5e printer's (the printer whose
    // resident font stands in for Liberation Sans prints a face of its own: it
    // is left out).
    std::string all;
    for (const std::string& d : check.differences(lines, {"p5", "xltt", "xlbitmap"}, qvtest::Tolerance(), by)) all += d + "\n";
    // The interpreter grid-fits some glyphs of the monospaced face (the
    // digits 2, 6, 7, 9) a few dots narrower from a PCL XL font than from
    // the PCL 5e soft font of the same glyph data: a region of ink there may
    // differ by a fifth.
    qvtest::Tolerance monoTolerance;
    monoTolerance.unmatchedShare = 0.2;
    for (const std::string& d : check.differences(mono, {"p5", "xltt", "xlbitmap"}, monoTolerance, by)) all += d + "\n";
    EXPECT_EQ(all, "");
}

// Text goes under the ternary operation of its mix, copy pen: 252 (the
// pen's colour where the glyph is), while fills keep 240; over a grey and a
// colour fill it prints as on the PCL 5e printer.
TEST_F(PclXlText, TextGoesUnderTheOperationOfItsMixAndPrintsOverFillsAsOnPcl5e) {
    const fs::path job = write("over.job", "page\n"
                                           "rect 200 200 3000 700 gray 50\n"
                                           "text 300 700 \"Over a grey fill gjpqy\" font \"Times\" size 36\n"
                                           "rect 200 1100 3000 700 rgb 200 60 60\n"
                                           "text 300 1600 \"Over a colour\" font \"Times\" size 36 rgb 30 30 200\n"
                                           "text 300 2300 \"On white after the fills\" font \"Times\" size 36\n"
                                           "endpage\n");
    const PclXlReader xl = print(job, "xltt");
    constexpr int kROP3 = 44;
    int rop = -1, texts = 0, fills = 0;
    for (const XlOperator& op : xl.operators()) {
        if (op.name == "SetROP" && op.has(kROP3)) rop = static_cast<int>(op.attribute(kROP3)->number());
        if (op.name == "Text") {
            ++texts;
            EXPECT_EQ(rop, 0xFC) << "Text at " << op.offset;
        }
        if (op.name == "PaintPath") {
            ++fills;
            EXPECT_EQ(rop, 0xF0) << "PaintPath at " << op.offset;
        }
    }
    EXPECT_EQ(texts, 3);
    EXPECT_EQ(fills, 2);

    const std::unique_ptr<qvtest::PageRenderer> renderer = qvtest::averagedPclRenderer(qvtest::kAveragedDots);
    if (const std::string why = renderer->unavailable(); !why.empty()) GTEST_SKIP() << why;
    qvtest::PrintBench check(store, 1);
    std::string all;
    for (const std::string& d : check.differences(job, {"p5", "xltt"}, qvtest::averagedPageTolerance(),
                                                  qvtest::PrintBench::renderedBy(*renderer, qvtest::kAveragedRenderDpi)))
        all += d + "\n";
    EXPECT_EQ(all, "");
}

}  // namespace qvt_pclxl_text_test
