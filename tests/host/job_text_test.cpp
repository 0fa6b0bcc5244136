// End to end: text statements printed through qvprint and the driver module,
// the print stream read back. The sample job's text goes as one TrueType
// soft font per typeface, selected on each page, with the characters at the
// statements' places (spaces left out where each character is placed on its
// own), and the soft font put back together gives the glyphs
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
#include "support/rebuilt_font.h"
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

// A text statement of a job, as the tests look for it.
struct Line {
    int page;  // from 0
    int x, y;
    std::u16string text;
    std::string face;  // file name in the DejaVu folder, or a full path
    int points;
};

// The faces the sample job's Helvetica and Courier stand for (the Debian
// package fonts-liberation2).
const std::string kSansFile = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const std::string kMonoFile = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";

// The sample job's text statements.
const std::vector<Line>& sampleLines() {
    static const std::vector<Line> lines = {
        {0, 600, 750, u"Quarterly report", kSansFile, 36},
        {0, 600, 1100, u"Third quarter", kSansFile, 18},
        {1, 300, 400, u"Sales by region", kSansFile, 18},
        {2, 300, 400, u"Notes", kSansFile, 18},
        {2, 300, 800, u"Figures are preliminary.", kMonoFile, 12},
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

// FreeType over one DejaVu file (or the file of a full path).
class Face {
public:
    explicit Face(const std::string& file) {
        const std::string path = file.rfind('/', 0) == 0 ? file : kFontDir + file;
        if (FT_Init_FreeType(&library_) == 0) FT_New_Face(library_, path.c_str(), 0, &face_);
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
    void createPrinter(const std::string& name, const qvtest::ModelEdit& edit) {
        ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), name, edit), "");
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

// The font objects given to DrvDestroyFont, by their iUniq (an address may
// come back for a later font object; the engine's iUniq does not).
std::map<ULONG, int>& destroyedFonts() {
    static std::map<ULONG, int> destroyed;
    return destroyed;
}

void countDestroy(FONTOBJ* pfo) { ++destroyedFonts()[pfo->iUniq]; }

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
        EXPECT_EQ(fonts.font("Liberation Sans", 12, 600, 600), sans12) << "the same face and size: the same object";
        EXPECT_EQ(fonts.font("Arial", 12, 600, 600), sans12) << "Arial and Helvetica: the same face";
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
                  u"Liberation Mono");
        EngSetLastError(0);
        EXPECT_EQ(fonts.font("Wingdings", 12, 600, 600), nullptr);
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
                                                  "page\n\ntext 100 100 \"b\" font \"Wingdings\" size 9\nendpage\n");
    const Outcome printed = run("print " + quoted(job) + " -o " + quoted(at("out.prn").string()));
    EXPECT_EQ(printed.status, 1);
    // One line: no near name for this one, and where the list is.
    EXPECT_EQ(printed.out, "qvprint: " + job +
                               ":7: text: the font \"Wingdings\" is not known; qvprint fonts lists the names a "
                               "text may use\n");
    // A slip is answered with the names it is nearest, nearest first; the
    // list is one name a line, the common names first.
    const struct {
        const char* family;
        const char* answer;
    } slips[] = {
        {"Helvetic", "(did you mean Helvetica?)"},
        {"Tims", "(did you mean Times?)"},
        {"Couirer New", "(did you mean Courier New"},
        {"DejaVu Sans Mon", "(did you mean DejaVu Sans Mono"},
    };
    for (const auto& slip : slips) {
        SCOPED_TRACE(slip.family);
        const Outcome near = run("print " + quoted(writeJob("slip.job", std::string("page\ntext 1 1 \"a\" font \"") +
                                                                             slip.family + "\"\nendpage\n")) +
                                 " -o " + quoted(at("out.prn").string()));
        EXPECT_EQ(near.status, 1);
        EXPECT_NE(near.out.find(std::string("is not known ") + slip.answer), std::string::npos) << near.out;
    }
    const Outcome list = run("fonts");
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out.rfind("Helvetica\nCourier\nTimes\n", 0), 0u) << list.out;
    for (const char* face : {"DejaVu Sans Mono", "DejaVu Serif Bold Italic", "DejaVu Sans Condensed"})
        EXPECT_NE(list.out.find(std::string("\n") + face + "\n"), std::string::npos) << face;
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
    EXPECT_EQ(report.messages[0].rfind(job + ":7: text: the font \"Wingdings\" is not known", 0), 0u) << report.messages[0];
    EXPECT_NE(report.messages[0].find("; nothing was sent"), std::string::npos);
    EXPECT_FALSE(fs::exists(at("in.prn")));
}

}  // namespace

namespace {

// The left, top, right and bottom of a set of dots (right and bottom
// inclusive).
std::array<int, 4> boxOf(const std::vector<std::pair<int, int>>& dots) {
    std::array<int, 4> box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const auto& [x, y] : dots) {
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
    }
    return box;
}

TEST_F(JobText, OnARasterPrinterTextArrivesAsRasterInkedInsideItsBox) {
    createPrinter("raster", qvtest::model::rasterPages);
    // Two lines, one across the first band's end (2096 rows: y 1946 to
    // 2246 in the page), in two faces and sizes.
    const std::string job = writeJob("raster.job", "page\ntext 600 1000 \"Raster text\" font \"DejaVu Sans\" size 36\n"
                                                   "text 300 2150 \"Mono 123\" font \"DejaVu Sans Mono\" size 24\nendpage\n");
    const std::string bytes = print(job, "raster", "raster.prn");
    const PrintStreamReader reader(bytes);
    EXPECT_TRUE(reader.errors().empty()) << reader.errors().front();
    EXPECT_TRUE(qvtest::collectSoftFonts(reader).sent.empty()) << "no font goes to a raster printer";
    const std::vector<InkedPage> pages = rasterPages(reader);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].errors.empty()) << pages[0].errors.front();

    struct Expected {
        std::array<double, 4> box;
        std::vector<std::pair<int, int>> dots;
    };
    const Face sans("DejaVuSans.ttf"), mono("DejaVuSansMono.ttf");
    Expected lines[] = {
        {sans.inkBox(u"Raster text", 300, 600 + kLeftOffset, 1000 + kTopOffset), {}},
        {mono.inkBox(u"Mono 123", 200, 300 + kLeftOffset, 2150 + kTopOffset), {}},
    };
    // Every inked dot lies in one line's box (a dot of slack for the
    // rounding of glyph bitmaps).
    constexpr double kSlack = 2;
    std::size_t stray = 0;
    for (const auto& dot : pages[0].dots) {
        bool placed = false;
        for (Expected& line : lines) {
            if (dot.first >= line.box[0] - kSlack && dot.first <= line.box[2] + kSlack &&
                dot.second >= line.box[1] - kSlack && dot.second <= line.box[3] + kSlack) {
                line.dots.push_back(dot);
                placed = true;
                break;
            }
        }
        if (!placed) ++stray;
    }
    EXPECT_EQ(stray, 0u) << "ink outside the texts' boxes";
    // And each text fills its box: its ink reaches the box's edges.
    for (const Expected& line : lines) {
        ASSERT_FALSE(line.dots.empty());
        const std::array<int, 4> ink = boxOf(line.dots);
        for (int side = 0; side < 4; ++side)
            EXPECT_NEAR(ink[side], line.box[side], kSlack + 1) << "side " << side;
        // Text strokes cover a good share of the box, not a few dots.
        const double area = (line.box[2] - line.box[0]) * (line.box[3] - line.box[1]);
        EXPECT_GT(line.dots.size(), area / 10);
    }
}

TEST_F(JobText, APrinterWithTheFaceAmongItsResidentFontsSelectsItAndDownloadsNothing) {
    createPrinter("resident", [](std::string& model) {
        const std::string list = "fonts 415 {\n";
        const std::size_t where = model.find(list);
        if (where == std::string::npos) return false;
        model.insert(where + list.size(),
                     "            font \"DejaVu Sans\" \"#1B(s1p#HEIGHTv0s0b4148T\" 400 0 1 0 4148 4 4 5 6 12\n");
        return true;
    });
    const std::string job =
        writeJob("resident.job", "page\ntext 300 400 \"Resident\" font \"DejaVu Sans\" size 18\nendpage\n");
    const std::string bytes = print(job, "resident", "resident.prn");
    const PrintStreamReader reader(bytes);
    EXPECT_TRUE(reader.errors().empty()) << reader.errors().front();
    EXPECT_EQ(reader.count(PrintItemKind::Pcl, ")sW"), 0u) << "no font header";
    EXPECT_EQ(reader.count(PrintItemKind::Pcl, "(sW"), 0u) << "no characters";
    EXPECT_TRUE(qvtest::collectSoftFonts(reader).sent.empty());
    // The resident font's selection: proportional, 18 points, upright,
    // medium, typeface 4148, then the characters.
    std::vector<std::pair<std::string, double>> selection;
    std::string text;
    for (const PrintItem& item : reader.items()) {
        if (item.kind == PrintItemKind::Pcl && item.text.rfind("(s", 0) == 0)
            selection.emplace_back(item.text, item.values.empty() ? -1 : item.values[0]);
        if (item.kind == PrintItemKind::Text) text += item.text;
    }
    EXPECT_EQ(selection, (std::vector<std::pair<std::string, double>>{
                             {"(sP", 1}, {"(sV", 18}, {"(sS", 0}, {"(sB", 0}, {"(sT", 4148}}));
    EXPECT_NE(text.find("Resident"), std::string::npos) << qvtest::printable(text);
}

}  // namespace

namespace {

// A character the stream prints: the font selected, the cursor, the code.
struct Printed {
    uint32_t font = 0;
    int x = 0, y = 0;
    uint8_t code = 0;
};

// The characters each page prints, the cursor followed through the
// absolute and relative moves; the characters of a run after its first
// have no position of their own (x and y -1).
std::vector<std::vector<Printed>> printedChars(const PrintStreamReader& reader) {
    std::vector<std::vector<Printed>> pages;
    for (const auto& items : pagesOf(reader)) {
        std::vector<Printed> chars;
        uint32_t font = 0;
        int x = 0, y = 0;
        bool placed = false;
        for (const PrintItem* item : items) {
            const int v = item->values.empty() ? 0 : static_cast<int>(item->values[0]);
            const bool relative = !item->param.empty() && (item->param[0] == '+' || item->param[0] == '-');
            if (item->kind == PrintItemKind::Pcl && item->text == "(X") font = static_cast<uint32_t>(v);
            if (item->kind == PrintItemKind::Pcl && item->text == "*pX") {
                x = relative ? x + v : v;
                placed = true;
            }
            if (item->kind == PrintItemKind::Pcl && item->text == "*pY") {
                y = relative ? y + v : v;
                placed = true;
            }
            if (item->kind != PrintItemKind::Text) continue;
            for (unsigned char c : item->text) {
                chars.push_back(Printed{font, placed ? x : -1, placed ? y : -1, c});
                placed = false;
            }
        }
        pages.push_back(std::move(chars));
    }
    return pages;
}

// Where the engine puts the characters of a string in a face and size at
// 600 dpi, as DrvTextOut is given them: a string of a fixed-pitch face
// steps by its character increment from the first position.
std::vector<POINTL> enginePositions(const std::string& family, int points, const std::u16string& text, POINTL origin) {
    std::vector<POINTL> out;
    jobfont::JobFonts fonts(nullptr);
    FONTOBJ* pfo = fonts.font(family, points, 600, 600);
    STROBJ* string = pfo ? QVEng_CreateString(pfo, reinterpret_cast<const WCHAR*>(text.data()),
                                              static_cast<ULONG>(text.size()), origin, 0, 0)
                         : nullptr;
    if (!string) return out;
    for (ULONG i = 0; i < string->cGlyphs; ++i)
        out.push_back(string->ulCharInc ? POINTL{origin.x + LONG(i * string->ulCharInc), origin.y} : string->pgp[i].ptl);
    QVEng_DeleteString(string);
    return out;
}

TEST_F(JobText, TheSampleJobsTextGoesAsOneTrueTypeSoftFontPerTypefaceWithItsCharactersInPlace) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string bytes = print(hosttest::sourceDir() + "/examples/quarterly-report.job", "office", "sample.prn");
    const PrintStreamReader reader(bytes);
    ASSERT_TRUE(reader.errors().empty()) << reader.errors().front();
    const qvtest::StreamSoftFonts fonts = qvtest::collectSoftFonts(reader);
    EXPECT_TRUE(fonts.errors.empty()) << fonts.errors.front();
    // Every font leaves the printer as the job ends, none before.
    EXPECT_TRUE(fonts.fonts.empty());
    EXPECT_EQ(fonts.deleted.size(), fonts.sent.size());
    // One header a typeface (Liberation Sans for "Helvetica", Liberation
    // Mono for "Courier"), each a TrueType soft font with its tables.
    EXPECT_EQ(reader.count(PrintItemKind::Pcl, ")sW"), 2u);
    std::set<uint32_t> withHeader;
    for (const auto& [id, font] : fonts.sent) {
        if (!font.hasHeader) continue;
        withHeader.insert(id);
        EXPECT_TRUE(font.header.errors.empty()) << id << ": " << font.header.errors.front();
        EXPECT_EQ(font.header.fontType == 0 || font.header.format == 15 || font.header.format == 16, true);
        EXPECT_EQ(font.header.scalingTechnology, 1) << "TrueType";
        EXPECT_TRUE(font.header.hasGt);
        for (const auto& [code, ch] : font.chars) EXPECT_TRUE(ch.errors.empty()) << code;
    }
    ASSERT_EQ(withHeader.size(), 2u);

    // Each line: its page selects the typeface's font, and prints the
    // line's characters in it, the first at the statement's place (the
    // logical page's top lies 150 dots above the imageable area's) and
    // each where the engine put it.
    const std::vector<std::vector<Printed>> pages = printedChars(reader);
    ASSERT_EQ(pages.size(), 3u);
    std::map<std::string, uint32_t> fontOfFace;
    std::map<std::string, std::set<uint32_t>> glyphsOfFace;
    std::vector<std::size_t> next(pages.size(), 0);
    const std::map<std::string, std::string> families = {{kSansFile, "Helvetica"}, {kMonoFile, "Courier"}};
    for (const Line& line : sampleLines()) {
        SCOPED_TRACE(std::string(line.text.begin(), line.text.end()));
        const Face face(line.face);
        ASSERT_NE(face.get(), nullptr);
        const std::vector<POINTL> places = enginePositions(families.at(line.face), line.points, line.text,
                                                           POINTL{line.x + kLeftOffset, line.y + kTopOffset});
        ASSERT_EQ(places.size(), line.text.size());
        const std::vector<Printed>& chars = pages[line.page];
        std::size_t& at = next[line.page];
        // A fixed-pitch line goes as one run, spaces and all; characters
        // placed one by one leave their spaces out (they mark nothing).
        const bool run = line.face == kMonoFile;
        const auto spaces = static_cast<std::size_t>(std::count(line.text.begin(), line.text.end(), u' '));
        ASSERT_LE(at + line.text.size() - (run ? 0 : spaces), chars.size());
        const uint32_t id = chars[at].font;
        if (!fontOfFace.count(line.face)) fontOfFace[line.face] = id;
        EXPECT_EQ(id, fontOfFace[line.face]) << "one font a typeface, whatever the size";
        ASSERT_TRUE(fonts.sent.count(id)) << id;
        std::map<uint32_t, uint32_t> glyphOfCode;
        for (const auto& [code, ch] : fonts.sent.at(id).chars) glyphOfCode[code] = ch.glyphIndex;
        for (std::size_t i = 0; i < line.text.size(); ++i, ++at) {
            if (!run && line.text[i] == u' ') {
                --at;
                continue;
            }
            const Printed& p = chars[at];
            EXPECT_EQ(p.font, id) << i;
            const uint32_t glyph = face.glyph(line.text[i]);
            ASSERT_TRUE(glyphOfCode.count(p.code)) << "code " << int(p.code) << " was never downloaded";
            EXPECT_EQ(glyphOfCode[p.code], glyph) << "character " << i;
            glyphsOfFace[line.face].insert(glyph);
            if (i == 0 || p.x >= 0) {
                EXPECT_EQ(p.x, places[i].x) << "character " << i;
                EXPECT_EQ(p.y, places[i].y) << "character " << i;
            }
        }
    }
    for (std::size_t page = 0; page < pages.size(); ++page) EXPECT_EQ(next[page], pages[page].size()) << page;
    EXPECT_NE(fontOfFace[kSansFile], fontOfFace[kMonoFile]);

    // Each soft font put back together gives its face's glyphs.
    for (const auto& [file, id] : fontOfFace) {
        SCOPED_TRACE(file);
        const Face original(file);
        const Face rebuilt(qvtest::rebuildSoftFont(fonts.sent.at(id)));
        ASSERT_NE(rebuilt.get(), nullptr);
        FT_Set_Pixel_Sizes(original.get(), 0, 48);
        FT_Set_Pixel_Sizes(rebuilt.get(), 0, 48);
        for (uint32_t glyph : glyphsOfFace[file]) {
            const qvtest::RenderedGlyph want = qvtest::renderGlyph(original.get(), glyph);
            EXPECT_TRUE(want == qvtest::renderGlyph(rebuilt.get(), glyph)) << "glyph " << glyph;
            if (glyph != original.glyph(u' ')) {
                EXPECT_FALSE(want.pixels.empty()) << glyph;
            }
        }
    }
}

}  // namespace
