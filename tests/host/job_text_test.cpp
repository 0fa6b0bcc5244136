// End to end: text statements printed through qvprint and the driver module,
// the print stream read back. The sample job's text goes as one TrueType
// soft font per typeface, selected on each page, with the characters at the
// statements' places, and the soft font put back together gives the glyphs
// of the DejaVu file; a printer whose resident fonts name the face prints
// it with the resident font's selection and no download; a printer that
// prints pages as raster gets the text as raster inked inside the text's
// box; a font the engine does not have stops the job before anything is
// sent; every font object the job made is gone at its end.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/testing.h"
#include "host_test_support.h"
#include "job_description.h"
#include "job_player.h"
#include "support/print_stream_reader.h"
#include "support/soft_font_reader.h"
#include "support/tt_fixture_font.h"

namespace {

using hosttest::Outcome;
using hosttest::quoted;
using qvtest::PrintItem;
using qvtest::PrintItemKind;
using qvtest::PrintStreamReader;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kFontDir = "/usr/share/fonts/truetype/dejavu/";
// The imageable area's top left in PCL dots of the 600-dpi page: the
// logical page starts at the imageable area's left edge, and its top lies a
// quarter inch above the imageable area's.
constexpr int kTopOffset = 150;
constexpr int kLeftOffset = 0;

uint32_t be16(const Bytes& b, std::size_t at) {
    return at + 2 <= b.size() ? (uint32_t(b[at]) << 8) | b[at + 1] : 0;
}

// A text statement of a job, as the tests look for it.
struct Line {
    int page;  // from 0
    int x, y;
    std::u16string text;
    std::string face;  // file name in the DejaVu folder
    int points;
};

// The sample job's text statements.
const std::vector<Line>& sampleLines() {
    static const std::vector<Line> lines = {
        {0, 600, 750, u"Quarterly report", "DejaVuSans.ttf", 36},
        {0, 600, 1100, u"Third quarter", "DejaVuSans.ttf", 18},
        {1, 300, 400, u"Sales by region", "DejaVuSans.ttf", 18},
        {2, 300, 400, u"Notes", "DejaVuSans.ttf", 18},
        {2, 300, 800, u"Figures are preliminary.", "DejaVuSansMono.ttf", 12},
    };
    return lines;
}

// The items of each page (split at form feeds).
std::vector<std::vector<const PrintItem*>> pagesOf(const PrintStreamReader& reader) {
    std::vector<std::vector<const PrintItem*>> pages(1);
    for (const PrintItem& item : reader.items()) {
        if (item.kind == PrintItemKind::Control && item.text == "\f") {
            pages.emplace_back();
            continue;
        }
        pages.back().push_back(&item);
    }
    pages.pop_back();  // after the last form feed: the job's end
    return pages;
}

// A font file from a download: the "GT" tables with "glyf"/"loca" made
// from the glyphs sent (every other glyph empty) and a name table.
Bytes rebuild(const qvtest::StreamSoftFont& f) {
    fontfixture::FontBuilder builder;
    for (const auto& t : f.header.tables)
        if (t.tag != "gdir") builder.table(t.tag.c_str(), t.data);
    Bytes* head = builder.find("head");
    Bytes* maxp = builder.find("maxp");
    if (!head || !maxp) return {};
    const uint32_t glyphs = be16(*maxp, 4);
    std::vector<Bytes> all(glyphs);
    for (const auto& [code, ch] : f.chars)
        if (ch.glyphIndex < glyphs) all[ch.glyphIndex] = ch.glyphData;
    for (Bytes& g : all)
        while (g.size() % 4) g.push_back(0);
    auto [glyf, loca] = fontfixture::glyphTables(all, true);
    fontfixture::set16(*head, 50, 1);
    builder.table("glyf", glyf);
    builder.table("loca", loca);
    builder.table("name", fontfixture::nameTable(u"Rebuilt", u"Regular", u"Rebuilt Regular"));
    return builder.build();
}

struct Rendered {
    int width = 0, rows = 0, left = 0, top = 0;
    long advance = 0;
    Bytes pixels;
    bool operator==(const Rendered&) const = default;
};

Rendered render(FT_Face face, uint32_t glyph) {
    Rendered r;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) return r;
    const FT_Bitmap& b = face->glyph->bitmap;
    r.width = static_cast<int>(b.width);
    r.rows = static_cast<int>(b.rows);
    r.left = face->glyph->bitmap_left;
    r.top = face->glyph->bitmap_top;
    r.advance = face->glyph->advance.x;
    for (unsigned y = 0; y < b.rows; ++y)
        r.pixels.insert(r.pixels.end(), b.buffer + y * b.pitch, b.buffer + y * b.pitch + b.width);
    return r;
}

// FreeType over one DejaVu file.
class Face {
public:
    explicit Face(const std::string& file) {
        if (FT_Init_FreeType(&library_) == 0) FT_New_Face(library_, (kFontDir + file).c_str(), 0, &face_);
    }
    explicit Face(const Bytes& data) : data_(data) {
        if (FT_Init_FreeType(&library_) == 0)
            FT_New_Memory_Face(library_, data_.data(), static_cast<FT_Long>(data_.size()), 0, &face_);
    }
    ~Face() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    FT_Face get() const { return face_; }
    uint32_t glyph(char16_t c) const { return face_ ? FT_Get_Char_Index(face_, c) : 0; }

    // The ink box of `text` set at `ppem` with its origin at (x, y), y down,
    // from the unhinted outlines and advances: left, top, right, bottom.
    std::array<double, 4> inkBox(const std::u16string& text, int ppem, int x, int y) const {
        std::array<double, 4> box{1e9, 1e9, -1e9, -1e9};
        if (!face_) return box;
        const double scale = double(ppem) / face_->units_per_EM;
        double pen = 0;
        for (char16_t c : text) {
            if (FT_Load_Glyph(face_, glyph(c), FT_LOAD_NO_SCALE) != 0) continue;
            const FT_Glyph_Metrics& m = face_->glyph->metrics;
            if (m.width > 0 && m.height > 0) {
                box[0] = std::min(box[0], x + (pen + m.horiBearingX) * scale);
                box[1] = std::min(box[1], y - m.horiBearingY * scale);
                box[2] = std::max(box[2], x + (pen + m.horiBearingX + m.width) * scale);
                box[3] = std::max(box[3], y + (m.height - m.horiBearingY) * scale);
            }
            pen += m.horiAdvance;
        }
        return box;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    Bytes data_;
};

// The inked dots of each page of a stream's PCL raster graphics (methods 0,
// 2 and 3), in PCL dots from the logical page's top left.
struct InkedPage {
    std::vector<std::pair<int, int>> dots;  // x, y
    std::vector<std::string> errors;
};

std::vector<InkedPage> rasterPages(const PrintStreamReader& reader) {
    std::vector<InkedPage> pages;
    for (const auto& items : pagesOf(reader)) {
        InkedPage page;
        int x = 0, y = 0, row = 0, method = 0;
        int widthDots = 0;
        bool open = false;
        Bytes seed;
        for (const PrintItem* item : items) {
            if (item->kind != PrintItemKind::Pcl) continue;
            const int v = item->values.empty() ? 0 : static_cast<int>(item->values[0]);
            if (item->text == "*pX") x = item->param[0] == '+' || item->param[0] == '-' ? x + v : v;
            if (item->text == "*pY") y = item->param[0] == '+' || item->param[0] == '-' ? y + v : v;
            if (item->text == "*rS") widthDots = v;
            if (item->text == "*bM") method = v;
            if (item->text == "*rA") {
                open = true;
                row = y;
                seed.assign((widthDots + 7) / 8, 0);
            }
            if (item->text == "*rC" || item->text == "*rB") open = false;
            if (!open) continue;
            if (item->text == "*bY") {
                row += v;
                std::fill(seed.begin(), seed.end(), 0);
            }
            if (item->text != "*bW") continue;
            const Bytes& d = item->data;
            Bytes out = method == 3 ? seed : Bytes();
            if (method == 0) {
                out = d;
            } else if (method == 2) {
                for (std::size_t i = 0; i < d.size();) {
                    const int n = static_cast<int8_t>(d[i++]);
                    if (n >= 0) {
                        for (int k = 0; k <= n && i < d.size(); ++k) out.push_back(d[i++]);
                    } else if (n != -128 && i < d.size()) {
                        out.insert(out.end(), 1 - n, d[i++]);
                    }
                }
            } else if (method == 3) {
                std::size_t at = 0;
                for (std::size_t i = 0; i < d.size();) {
                    const int count = (d[i] >> 5) + 1;
                    std::size_t offset = d[i++] & 0x1F;
                    if (offset == 31) {
                        while (i < d.size() && d[i] == 255) offset += d[i++];
                        if (i < d.size()) offset += d[i++];
                    }
                    at += offset;
                    for (int k = 0; k < count && i < d.size(); ++k, ++at)
                        if (at < out.size()) out[at] = d[i++];
                        else ++i;
                }
            } else {
                page.errors.push_back("compression method " + std::to_string(method));
            }
            out.resize(seed.size(), 0);
            seed = out;
            for (std::size_t b = 0; b < out.size(); ++b)
                for (int bit = 0; bit < 8; ++bit)
                    if (out[b] & (0x80 >> bit)) page.dots.emplace_back(x + int(b) * 8 + bit, row);
            ++row;
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

class JobText : public ::testing::Test {
protected:
    Outcome run(const std::string& args, const std::string& environment = "") {
        return hosttest::qvprint(store.storeOption() + " " + args, environment);
    }
    fs::path at(const std::string& name) const { return store.path() / name; }
    std::string writeJob(const std::string& name, const std::string& text) const {
        std::ofstream(at(name)) << text;
        return at(name).string();
    }

    // A printer `name` of the monochrome 600-dpi model changed by `edit`.
    void createPrinter(const std::string& name, const std::function<void(std::string&)>& edit) {
        std::string model = hosttest::readFile(hosttest::sourceDir() + "/tools/models/pcl5e-600.model");
        edit(model);
        std::ofstream(at(name + ".model")) << model;
        fs::create_directories(at("models"));
        ASSERT_EQ(std::system((quoted(hosttest::binDir() + "/qvmodel") + " " + quoted(at(name + ".model").string()) +
                               " " + quoted(at("models").string()) + " " + name)
                                  .c_str()),
                  0);
        const Outcome created =
            run("printer create " + name + " --model " + name, "QV_MODELS_DIR=" + quoted(at("models").string()));
        ASSERT_EQ(created.status, 0) << created.out;
    }

    // Prints `job` on `printer` to `output`, which is read back.
    std::string print(const std::string& job, const std::string& printer, const std::string& output) {
        const Outcome printed =
            run("print " + quoted(job) + " -o " + quoted(at(output).string()) + " --printer " + printer);
        EXPECT_EQ(printed.status, 0) << printed.out;
        EXPECT_EQ(printed.out, "") << "nothing is said of a job that printed whole";
        return hosttest::readFile(at(output));
    }

    hosttest::Store store;
};

}  // namespace

namespace {

std::map<FONTOBJ*, int>& destroyedFonts() {
    static std::map<FONTOBJ*, int> destroyed;
    return destroyed;
}

void countDestroy(FONTOBJ* pfo) { ++destroyedFonts()[pfo]; }

// The em of a font object in device pixels (the length its transform gives
// the em in font units).
LONG emPixels(FONTOBJ* pfo) {
    const IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
    XFORMOBJ* xform = FONTOBJ_pxoGetXform(pfo);
    if (!ifi || !xform) return 0;
    POINTL in{0, ifi->fwdUnitsPerEm}, out{0, 0};
    return XFORMOBJ_bApplyXform(xform, XF_LTOL, 1, &in, &out) ? out.y : 0;
}

TEST(JobFonts, OneFontObjectPerFaceAndSizeAtTheDevicesResolutionEachGivenToDestroyFontOnce) {
    destroyedFonts().clear();
    const int32_t live = QVEng_LiveFonts();
    {
        jobfont::JobFonts fonts(&countDestroy);
        FONTOBJ* sans12 = fonts.font("Helvetica", 12, 600, 600);
        ASSERT_NE(sans12, nullptr);
        EXPECT_EQ(fonts.font("DejaVu Sans", 12, 600, 600), sans12) << "the same face and size: the same object";
        EXPECT_EQ(fonts.font("", 12, 600, 600), sans12) << "no font is DejaVu Sans";
        FONTOBJ* sans36 = fonts.font("helvetica", 36, 600, 600);
        FONTOBJ* mono12 = fonts.font("Courier", 12, 600, 600);
        FONTOBJ* sans12at300 = fonts.font("Helvetica", 12, 300, 300);
        for (FONTOBJ* f : {sans36, mono12, sans12at300}) ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::set<FONTOBJ*>({sans12, sans36, mono12, sans12at300}).size(), 4u);
        // Points at the device's resolution: 12 points are 100 pixels at
        // 600 dpi, 50 at 300 dpi.
        EXPECT_EQ(emPixels(sans12), 100);
        EXPECT_EQ(emPixels(sans36), 300);
        EXPECT_EQ(emPixels(sans12at300), 50);
        EXPECT_EQ(sans12at300->sizLogResPpi.cx, 300);
        const IFIMETRICS* mono = FONTOBJ_pifi(mono12);
        ASSERT_NE(mono, nullptr);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(mono) +
                                                                   mono->dpwszFaceName)),
                  u"DejaVu Sans Mono");
        EngSetLastError(0);
        EXPECT_EQ(fonts.font("Arial", 12, 600, 600), nullptr);
        EXPECT_EQ(EngGetLastError(), static_cast<ULONG>(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(fonts.count(), 4u);
        EXPECT_EQ(QVEng_LiveFonts(), live + 4);
        EXPECT_TRUE(destroyedFonts().empty()) << "nothing is destroyed while the job uses its fonts";

        fonts.release();
        EXPECT_EQ(QVEng_LiveFonts(), live);
        EXPECT_EQ(destroyedFonts().size(), 4u);
        for (const auto& [pfo, times] : destroyedFonts()) EXPECT_EQ(times, 1) << "each font object once";
        // A font asked for after the release is a new one, released with
        // the list.
        ASSERT_NE(fonts.font("Times", 10, 600, 600), nullptr);
        EXPECT_EQ(QVEng_LiveFonts(), live + 1);
    }
    EXPECT_EQ(QVEng_LiveFonts(), live);
    EXPECT_EQ(destroyedFonts().size(), 5u);
}

TEST_F(JobText, AnUnknownFamilyStopsTheJobBeforeAnythingIsSent) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string job = writeJob("fonts.job", "job \"x\"\npage\ntext 100 100 \"a\" font \"Courier\"\nendpage\n"
                                                  "page\n\ntext 100 100 \"b\" font \"Arial\" size 9\nendpage\n");
    const Outcome printed = run("print " + quoted(job) + " -o " + quoted(at("out.prn").string()));
    EXPECT_EQ(printed.status, 1);
    const std::string expected = "qvprint: " + job +
                                 ":7: text: the font \"Arial\" is not known; the fonts are: Helvetica, Courier, "
                                 "Times, ";
    EXPECT_EQ(printed.out.rfind(expected, 0), 0u) << printed.out;
    for (const char* face : {"DejaVu Sans Mono", "DejaVu Serif Bold Italic", "DejaVu Sans Condensed"})
        EXPECT_NE(printed.out.find(face), std::string::npos) << face;
    EXPECT_EQ(std::count(printed.out.begin(), printed.out.end(), '\n'), 1) << printed.out;
    EXPECT_FALSE(fs::exists(at("out.prn"))) << "nothing is sent";

    // Played in-process from a description read whole: the same check
    // before the printer is opened.
    job::JobDescription description;
    std::string error;
    ASSERT_TRUE(job::readJobFile(job, description, error)) << error;
    JobPlayer player;
    ASSERT_TRUE(player.open(hosttest::binDir() + "/qvdrv.so", error)) << error;
    const JobReport report = player.play(description, "office", at("in.prn").string());
    player.close();
    EXPECT_FALSE(report.ok);
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_EQ(report.messages[0].rfind(job + ":7: text: the font \"Arial\" is not known", 0), 0u) << report.messages[0];
    EXPECT_NE(report.messages[0].find("; nothing was sent"), std::string::npos);
    EXPECT_FALSE(fs::exists(at("in.prn")));
}

}  // namespace
