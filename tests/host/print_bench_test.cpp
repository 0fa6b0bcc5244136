// The print-and-render harness (support/print_bench.h). Its comparison:
// pages that differ by a dot's shift are alike; a missing word, a wrong
// glyph of the same ink and a line moved are found, region by region and by
// the ink of the line boxes. Its printers: what each is comes from the model
// its edits make, not from its name. And a whole job printed on printers
// that differ in how they print text renders alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/print_bench.h"

namespace {

using qvtest::GrayPicture;
using qvtest::PixelBox;

GrayPicture blank(uint32_t width = 200, uint32_t height = 120) {
    GrayPicture page;
    page.width = width;
    page.height = height;
    page.pixels.assign(static_cast<std::size_t>(width) * height, 255);
    return page;
}

void fill(GrayPicture& page, int left, int top, int right, int bottom, uint8_t level = 0) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) page.pixels[static_cast<std::size_t>(y) * page.width + x] = level;
}

// A "glyph": a ring (o) or a cross (x) of about the same ink in a 12-pixel
// square.
void ring(GrayPicture& page, int x, int y) {
    fill(page, x, y, x + 12, y + 2);
    fill(page, x, y + 10, x + 12, y + 12);
    fill(page, x, y + 2, x + 2, y + 10);
    fill(page, x + 10, y + 2, x + 12, y + 10);
}
void cross(GrayPicture& page, int x, int y) {
    fill(page, x + 5, y, x + 7, y + 12);
    fill(page, x, y + 5, x + 12, y + 7);
    fill(page, x, y, x + 3, y + 3);
    fill(page, x + 9, y, x + 12, y + 3);
    fill(page, x, y + 9, x + 3, y + 12);
    fill(page, x + 9, y + 9, x + 12, y + 12);
}

// A line of `count` rings at (x, y), the glyph at `odd` a cross.
GrayPicture line(int x, int y, int count = 8, int odd = -1) {
    GrayPicture page = blank();
    for (int i = 0; i < count; ++i) (i == odd ? cross : ring)(page, x + i * 15, y);
    return page;
}

TEST(PageComparison, PagesAShiftedDotApartAreAlikeAndMissingMovedOrWrongInkIsFound) {
    qvtest::Tolerance tolerance;
    tolerance.region = 16;
    const GrayPicture reference = line(20, 40);
    struct Case {
        const char* what;
        GrayPicture other;
        bool alike;
    };
    GrayPicture grey = reference;
    for (uint8_t& pixel : grey.pixels)
        if (pixel == 0) pixel = 100;  // darker than the ink level: still ink
    const Case cases[] = {
        {"the same page", reference, true},
        {"shifted a dot right", line(21, 40), true},
        {"shifted a dot down", line(20, 41), true},
        {"grey ink", grey, true},
        {"a glyph missing", line(20, 40, 7), false},
        {"a glyph of as much ink but another shape", line(20, 40, 8, 3), false},
        {"the line moved by 4 dots", line(24, 40), false},
        {"the line gone", blank(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto differences = qvtest::comparePages({reference}, {c.other}, tolerance);
        EXPECT_EQ(differences.empty(), c.alike) << (differences.empty() ? "" : differences.front());
    }
    // Another page count or page size is a difference.
    EXPECT_FALSE(qvtest::comparePages({reference}, {reference, reference}, tolerance).empty());
    EXPECT_FALSE(qvtest::comparePages({reference}, {blank(200, 121)}, tolerance).empty());
}

// The tests key what they expect of a printer to what its model says it
// is, read from the model's description as its edits leave it, never to
// its name.
TEST(PrinterSpecs, TakeTheirLanguageColourAndManualDuplexFromTheirModel) {
    struct Row {
        const char* model;
        const char* language;
        bool colour, manualDuplex;
    };
    const Row rows[] = {{"pcl5e-600", "pcl5e", false, false},          {"pcl5e-color-600", "pcl5e", true, false},
                        {"pcl5e-manual-duplex-600", "pcl5e", false, true}, {"pclxl-600", "pclxl", false, false},
                        {"pclxl-color-600", "pclxl", true, false},      {"ps-600", "postscript", false, false},
                        {"ps-color-600", "postscript", true, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.model);
        const qvtest::PrinterSpec p = qvtest::stockPrinter(r.model, "any name");
        EXPECT_EQ(qvtest::model::traitsOf(r.model).language, r.language);
        EXPECT_EQ(p.pcl5e(), std::string(r.language) == "pcl5e");
        EXPECT_EQ(p.pclXl(), std::string(r.language) == "pclxl");
        EXPECT_EQ(p.postScript(), std::string(r.language) == "postscript");
        EXPECT_EQ(p.colour(), r.colour);
        EXPECT_EQ(p.manualDuplex(), r.manualDuplex);
        // The stock models: vector pages, a quarter inch on every side,
        // 600 dpi at most, no plug-in modules.
        EXPECT_FALSE(p.raster());
        EXPECT_EQ(p.margins(), qvtest::model::kStockMargins);
        EXPECT_EQ(p.traits().finestDpi, 600);
        EXPECT_TRUE(p.traits().modules.empty());
    }
    EXPECT_EQ(qvtest::model::traitsOf("no-such-model").language, "");
    const qvtest::model::Traits& path = qvtest::model::traitsOf("../models/pcl5e-manual-duplex-600");
    EXPECT_EQ(path.language, "");
    EXPECT_FALSE(path.manualDuplex);
}

// A printer's raster pages, margins, resolutions and modules are what the
// model edits that make it leave in its model, whatever it is called: one
// source, so a spec cannot say raster where its model prints vectors.
TEST(PrinterSpecs, TakeRasterPagesMarginsResolutionAndModulesFromTheirModelEdits) {
    namespace model = qvtest::model;
    struct Row {
        qvtest::PrinterSpec printer;
        const char* language;
        bool raster;
        qvtest::PrinterMargins margins;
        int finestDpi;
        std::size_t modules;
    };
    constexpr qvtest::PrinterMargins kOdd{1000, 2500, 5000, 2500};
    const Row rows[] = {
        {qvtest::rasterPrinter("pclxl-600", "plain"), "pclxl", true, model::kStockMargins, 600, 0},
        {qvtest::editedPrinter("plain", "ps-600", {model::unevenMargins, model::rasterPages}), "postscript", true,
         model::kUnevenMargins, 600, 0},
        {qvtest::editedPrinter("raster", "pcl5e-600", {model::narrowMargins}), "pcl5e", false, model::kNarrowMargins,
         600, 0},
        {qvtest::editedPrinter("x", "pcl5e-600", {model::marginsEdit(kOdd)}), "pcl5e", false, kOdd, 600, 0},
        {qvtest::editedPrinter("x", "pclxl-600", {model::rasterGraphics}), "pclxl", false, model::kStockMargins, 600,
         0},
        {qvtest::editedPrinter("ps-600", "ps-600", {model::resolution1200}), "postscript", false,
         model::kStockMargins, 1200, 0},
        {qvtest::editedPrinter("y", "pcl5e-600", {model::twoTestModules}), "pcl5e", false, model::kStockMargins, 600,
         2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.printer.name + " of " + r.printer.base());
        EXPECT_EQ(r.printer.traits().language, r.language);
        EXPECT_EQ(r.printer.raster(), r.raster);
        EXPECT_EQ(r.printer.margins(), r.margins);
        EXPECT_EQ(r.printer.traits().finestDpi, r.finestDpi);
        EXPECT_EQ(r.printer.traits().modules.size(), r.modules);
    }
    EXPECT_EQ(qvtest::editedPrinter("y", "pcl5e-600", {model::twoTestModules}).traits().modules,
              (std::vector<std::string>{model::kTestModuleFiles[0], model::kTestModuleFiles[1]}));
    // An edit that finds nothing to change leaves the stock model's traits
    // (the printer is not made: PrintBench::make says why).
    const qvtest::PrinterSpec twice = qvtest::editedPrinter("z", "pcl5e-600", {model::rasterPages, model::rasterPages});
    EXPECT_FALSE(twice.raster());
    std::string why;
    EXPECT_EQ(model::editedModel("pcl5e-600", {model::rasterPages, model::rasterPages}, why), "");
    EXPECT_NE(why, "");
}

TEST(PageComparison, LineBoxesSplitAtBlankRowsAndWideGapsAndCountTheInkOfBothPages) {
    qvtest::Tolerance tolerance;
    tolerance.lineGap = 2;
    tolerance.boxGap = 20;
    GrayPicture a = blank(), b = blank();
    fill(a, 10, 10, 40, 20);   // a word
    fill(a, 45, 10, 60, 20);   // the next word, 4 blank columns on: the same box
    fill(b, 100, 12, 120, 22); // a word far to the right on the other page
    fill(a, 10, 25, 30, 30);   // three blank rows lower: another line
    const std::vector<PixelBox> boxes = qvtest::lineBoxes(a, b, tolerance);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ((std::vector<int>{boxes[0].left, boxes[0].top, boxes[0].right, boxes[0].bottom}),
              (std::vector<int>{10, 10, 60, 22}));
    EXPECT_EQ((std::vector<int>{boxes[1].left, boxes[1].right}), (std::vector<int>{100, 120}));
    EXPECT_EQ((std::vector<int>{boxes[2].left, boxes[2].top, boxes[2].right, boxes[2].bottom}),
              (std::vector<int>{10, 25, 30, 30}));
    EXPECT_EQ(qvtest::inkIn(a, boxes[0], tolerance.inkLevel), 30 * 10 + 15 * 10);
    EXPECT_EQ(qvtest::inkIn(b, boxes[1], tolerance.inkLevel), 20 * 10);
}

// The three ways the default printer's model prints text.
class TextPrinters : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = qvtest::pclRenderer();
        if (const std::string why = renderer->unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), "soft", nullptr), "");
        ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), "block", qvtest::model::noFontDownload),
                  "");
        ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), "raster", qvtest::model::rasterPages),
                  "");
    }
    std::string writeJob(const std::string& name, const std::string& text) const {
        std::ofstream(store.path() / name) << text;
        return (store.path() / name).string();
    }

    hosttest::Store store;
    std::unique_ptr<qvtest::PageRenderer> renderer;
};

// Text in Latin, Latin Extended, Greek, Cyrillic, symbols and characters
// beyond 16 bits, in three faces from 4 to 72 points, inside the imageable
// area and across all four of its edges, on a portrait and a landscape
// page (the imageable area: 4800 by 6300 dots, and 6300 by 4800).
TEST_F(TextPrinters, TextInEveryScriptSizeAndPlacePrintsAlikeAsSoftFontsBlockFontsAndRaster) {
    const std::string job = writeJob("text.job",
        "page\n"
        // The top edge: a line whose ascenders touch it, one whose accents
        // cross it, one whose baseline stands above the area with its
        // descenders reaching in; the left edge: lines starting on it and
        // one starting before it.
        "text 0 180 \"Łódź Ξενία Привет € … œ 𝔸\" font \"Helvetica\" size 24\n"
        "text 3400 140 \"ŁÓDŹ Ξ\" font \"Times\" size 24\n"
        "text 3400 -6 \"gjpqy\" font \"Helvetica\" size 24\n"
        "text 0 500 \"Latin: The quick brown fox jumps over the lazy dog\" font \"Helvetica\" size 4\n"
        "text 0 600 \"Latin Extended: Łódź Čeština Ærøskøbing ŞĞİ ő ű\" font \"Times\" size 8\n"
        "text 0 750 \"Ελληνικά: Ξενία καλημέρα ΑΒΓΔ\" font \"Courier\" size 12\n"
        "text 0 950 \"Кириллица: Привет, мир ЖЩЯ\" font \"Helvetica\" size 18\n"
        "text 0 1300 \"Symbols: € … œ © ± → ∑ ∞ ♥ ‰\" font \"Times\" size 36\n"
        "text 0 2000 \"Ab Ξξ Жж 𝔸\" font \"Helvetica\" size 72\n"
        "text 0 2500 \"Courier 34 pt: 0123456789 𝙰\" font \"Courier\" size 34\n"
        "text -30 3000 \"Off the left edge\" font \"Helvetica\" size 24\n"
        "text 300 3400 \"Ten points in a fixed-pitch face, a line of it\" font \"Courier\" size 10\n"
        // The right edge: a line crossing it, one ending just inside.
        "text 3700 3800 \"Past the right edge\" font \"Courier\" size 18\n"
        "text 3900 4200 \"Inside ő\" font \"Times\" size 18\n"
        // The bottom edge: a line inside the last 150 dots, one whose
        // descenders cross it.
        "text 0 6240 \"Bottom line Łódź Ξενία Привет\" font \"Helvetica\" size 24\n"
        "text 2900 6290 \"Cut gjpq\" font \"Times\" size 24\n"
        "endpage\n"
        "page\n"
        "orientation landscape\n"
        "text 0 180 \"Landscape top-left Łódź Ξενία Привет 𝔸\" font \"Helvetica\" size 24\n"
        "text 4900 140 \"Top right ÉÈ\" font \"Times\" size 24\n"
        "text 5200 -6 \"gjpqy\" font \"Helvetica\" size 24\n"
        "text 0 2400 \"Middle: € … œ 𝔸 Ξ Ж\" font \"Courier\" size 18\n"
        "text -40 3000 \"Off the left edge\" font \"Times\" size 24\n"
        "text 5400 3500 \"Past the right edge\" font \"Helvetica\" size 18\n"
        "text 0 4740 \"Landscape bottom Łódź Ξενία Привет\" font \"Helvetica\" size 24\n"
        "text 4200 4790 \"Cut gjpq\" font \"Times\" size 18\n"
        "endpage\n");
    qvtest::PrintBench check(store, 1);
    const std::vector<std::string> differences = check.differences(job, {"raster", "soft", "block"}, qvtest::Tolerance(),
                                                                   qvtest::PrintBench::renderedBy(*renderer, 600));
    for (const std::string& line : differences) ADD_FAILURE() << line;
}

}  // namespace
