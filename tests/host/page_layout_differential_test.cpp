// Pages laid out by the layout filters (four to a sheet, at half size,
// fitted or centred on A4) printed with images: a one-bit checkerboard at its size and
// stretched, a grey PNG logo and a PNG photograph. The same job goes to the
// PCL 5e printer, to the same printer drawing its pages as raster (the
// engine's own rendering of the scaled page), to the PCL XL and to the
// PostScript printer; every rendering is held against the PCL 5e one region
// by region. At half size the pages are also held against the unscaled
// pages shrunk about the printable area's corner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver_ids.h"
#include "host_test_support.h"
#include "support/print_bench.h"

namespace {

namespace fs = std::filesystem;
using qvtest::shellQuoted;

// Rendered at the printers' 600 dpi, every 6 x 6 dots averaged into one
// pixel: 100 pixels an inch.
constexpr int kRenderDpi = 600;
constexpr int kAveraged = 6;
constexpr int kPixelsPerInch = kRenderDpi / kAveraged;
// The models' printable area starts a quarter inch in.
constexpr int kImageableCorner = kPixelsPerInch / 4;


// Greys average to tones a little apart where one halftone differs from
// another: ink is what is darker than light grey.
qvtest::Tolerance imageTolerance() { return qvtest::averagedTolerance(235, 2); }

// The images of examples/images.job, and a photograph on a page of its own.
const char* const kImagePages =
    "page\n"
    "rect 300 300 4200 300 gray 20\n"
    "image 600 1000 file checker.pbm\n"
    "image 3000 1000 file checker.pbm\n"
    "image 600 1600 file checker.pbm size 960 480\n"
    "image 600 3000 file logo.png size 1800 900\n"
    "endpage\n"
    "page\n"
    "image 600 600 file photo.png size 3600 2400\n"
    "rect 600 3300 3600 200\n"
    "endpage\n";

// The pages of `page` shrunk to `1 / factor` about the printable area's
// corner, on a page of the same size: what the pages printed at that
// scale should look like.
qvtest::GrayPicture shrunk(const qvtest::GrayPicture& page, int factor) {
    qvtest::GrayPicture out = page;
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x) {
            const int64_t sx = kImageableCorner + factor * (int64_t{x} - kImageableCorner);
            const int64_t sy = kImageableCorner + factor * (int64_t{y} - kImageableCorner);
            const bool inside = sx >= 0 && sy >= 0 && sx + factor <= page.width && sy + factor <= page.height;
            out.pixels[size_t{y} * page.width + x] =
                inside ? static_cast<uint8_t>(page.mean(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy),
                                                        static_cast<uint32_t>(sx + factor),
                                                        static_cast<uint32_t>(sy + factor)))
                       : 255;
        }
    return out;
}

// The printers: PCL 5e (the reference), the same drawing its pages or its
// graphics as raster, PCL XL and PostScript.
const qvtest::PrinterSpec kPcl = qvtest::stockPrinter("pcl5e-600", "pcl");
const qvtest::PrinterSpec kRaster = qvtest::rasterPrinter("pcl5e-600", "raster");
const qvtest::PrinterSpec kGraphics =
    qvtest::editedPrinter("graphics", "pcl5e-600", {qvtest::model::rasterGraphics});
const qvtest::PrinterSpec kXl = qvtest::stockPrinter("pclxl-600", "xl");
const qvtest::PrinterSpec kPs = qvtest::stockPrinter("ps-600", "ps");

class LayoutDifferential : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = bench.unavailable(); !why.empty()) GTEST_SKIP() << why;
        for (const char* file : {"logo.png", "checker.pbm"})
            fs::copy_file(qvtest::sourceDir() + "/examples/" + file, bench.scratch() / file);
        const std::string photo = shellQuoted(qvtest::binDir() + "/benchphoto") + " 600 400 " +
                                  shellQuoted((bench.scratch() / "photo.png").string()) + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(photo.c_str()), 0);
    }

    fs::path job(const std::string& name, const std::string& settings) {
        return bench.jobFile(name, "job \"" + name + "\"\n" + settings + kImagePages);
    }

    qvtest::RenderedJob print(const fs::path& file, const qvtest::PrinterSpec& printer) {
        return bench.print(file, printer);
    }

    // The job on each printer prints the PCL 5e printer's pages.
    // `pcl`, when given, gets the PCL 5e printer's pages.
    void expectAsThePclPages(const fs::path& file, const std::vector<qvtest::PrinterSpec>& printers,
                             const qvtest::Tolerance& tolerance = imageTolerance(),
                             qvtest::RenderedJob* pcl = nullptr) {
        const std::vector<std::string> found = qvtest::differencesFrom(
            bench, file, kPcl, printers, [&](const qvtest::PrinterSpec&, std::size_t) { return tolerance; }, nullptr,
            pcl);
        EXPECT_TRUE(found.empty()) << qvtest::differenceLines(found);
    }

    qvtest::PrintBench bench{kAveraged};
};

TEST_F(LayoutDifferential, ImagesOnLaidOutPagesPrintAlikeInEveryLanguageAndAsRaster) {
    struct Layout {
        const char* name;
        const char* settings;
        size_t sheets;
    };
    for (const Layout& layout : {Layout{"four-up", "nup 4\n", 1}, Layout{"half", "scale 50\n", 2},
                                 Layout{"fitted", "fit A4 scaled\n", 2}, Layout{"centred", "fit A4\n", 2}}) {
        SCOPED_TRACE(layout.name);
        qvtest::RenderedJob pcl;
        expectAsThePclPages(job(layout.name, layout.settings), {kRaster, kXl, kPs}, imageTolerance(), &pcl);
        EXPECT_EQ(pcl.pages.size(), layout.sheets);
    }
}

// The sample job four to a sheet: every page's marks, text and image in
// its cell, in every language and as raster.
TEST_F(LayoutDifferential, TheSampleJobFourUpPrintsAlikeInEveryLanguageAndAsRaster) {
    const std::string sample = qvtest::readWholeFile(qvtest::sourceDir() + "/examples/quarterly-report.job");
    ASSERT_FALSE(sample.empty());
    // A hairline is two dots wide in GL/2 and one elsewhere: where it
    // straddles two pixel rows its line box holds twice the ink. Every
    // mark must still lie where the other printer has ink.
    qvtest::Tolerance tolerance = imageTolerance();
    tolerance.inkShare = 0.55;
    qvtest::RenderedJob pcl;
    expectAsThePclPages(bench.jobFile("sample-four-up", "nup 4\n" + sample), {kRaster, kXl, kPs}, tolerance, &pcl);
    EXPECT_EQ(pcl.pages.size(), 1u);
}

TEST_F(LayoutDifferential, ImagesAtHalfSizePrintAsTheUnscaledPagesShrunk) {
    const qvtest::RenderedJob full = print(job("full", ""), kPcl);
    const qvtest::RenderedJob half = print(job("half", "scale 50\n"), kPcl);
    ASSERT_EQ(full.error, "");
    ASSERT_EQ(half.error, "");
    ASSERT_EQ(full.pages.size(), 2u);
    ASSERT_EQ(half.pages.size(), 2u);
    std::vector<qvtest::GrayPicture> expected;
    for (const qvtest::GrayPicture& page : full.pages) expected.push_back(shrunk(page, 2));
    const std::vector<std::string> found = qvtest::comparePages(expected, half.pages, imageTolerance());
    EXPECT_TRUE(found.empty()) << qvtest::differenceLines(found);
}

// A Letter page fitted to A4 without scaling: its middle is the A4 sheet's.
TEST_F(LayoutDifferential, LetterPagesFittedToA4AreCentredOnTheSheet) {
    // A square around the middle of the Letter sheet (5100 x 6600 dots; the
    // drawing counts from the printable area's corner, 150 dots in).
    const fs::path file =
        bench.jobFile("centred", "job \"Centred\"\nfit A4\npage\nrect 1400 2150 2000 2000\nendpage\n");
    for (const qvtest::PrinterSpec& printer : {kPcl, kXl, kPs}) {
        SCOPED_TRACE(printer.name);
        if (!bench.unavailable(printer).empty()) continue;
        const qvtest::RenderedJob run = print(file, printer);
        ASSERT_EQ(run.error, "");
        ASSERT_EQ(run.pages.size(), 1u);
        const qvtest::GrayPicture& sheet = run.pages[0];
        // A4 is 8.27 x 11.69 inches.
        EXPECT_NEAR(sheet.width, 827, 2);
        EXPECT_NEAR(sheet.height, 1169, 2);
        uint32_t left = sheet.width, right = 0, top = sheet.height, bottom = 0;
        for (uint32_t y = 0; y < sheet.height; ++y)
            for (uint32_t x = 0; x < sheet.width; ++x)
                if (sheet.at(x, y) < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_LT(left, right);
        EXPECT_NEAR((left + right) / 2.0, sheet.width / 2.0, 2.0);
        EXPECT_NEAR((top + bottom) / 2.0, sheet.height / 2.0, 2.0);
        // Not scaled: the square keeps its 2000 dots.
        EXPECT_NEAR(right - left + 1, 2000 / kAveraged, 2);
    }
}

// Pages of a smaller paper printed larger: drawn by the engine (the whole
// page in bands, or graphics in one band) they print to their far edges as
// the vector page does, an italic's last letter whole. Before, each band
// kept to the page's own size on the sheet and dropped the rest, the clip
// to the page cut a band at the page's unscaled size, and a letter's
// overhang past the string's box was cut.
TEST_F(LayoutDifferential, PagesPrintedLargerAsRasterReachTheirFarEdges) {
    // A5's printable area is 3198 x 4660 dots: bars down both sides and
    // across the bottom, a block at the far corner.
    const fs::path file = bench.jobFile("larger", "job \"Larger\"\n"
                           "fit A4 scaled\n"
                           "page\npaper A5\n"
                           "rect 40 40 200 4580\nrect 2958 40 200 4580\nrect 40 4420 3118 200\n"
                           "rect 2400 3800 500 400 gray 50\n"
                           "text 300 3000 \"Съешь ж\" font \"DejaVu Serif Bold Italic\" size 36\n"
                           "endpage\n");
    expectAsThePclPages(file, {kRaster, kGraphics});
}

// A booklet's pages on the printer that prints pages as raster are drawn
// at their printed size, as on an N-up sheet: the filters after the
// booklet that lay nothing out tell their scale. Before, they left it
// untold, every page was drawn at its own size and shrunk as a bitmap, and
// its thin lines dropped out.
TEST_F(LayoutDifferential, ThinLinesOnBookletPagesPrintAsRaster) {
    const fs::path file = bench.jobFile("booklet", "job \"Booklet\"\nbooklet on\n"
                           "page\npath move 600 1000 line 600 5000 stroke\n"
                           "path move 1200 1000 line 3600 1000 stroke width 1\n"
                           "path move 1200 2000 line 3600 4400 stroke\nendpage\n"
                           "page\npath move 2000 1000 line 2000 5000 stroke width 2\nendpage\n");
    expectAsThePclPages(file, {kRaster});
}

// Pages on N-up and booklet sheets of the fit paper, one of them of
// another paper, printed as raster: each page at its size on the sheet,
// as the vector printer prints it. Before, the fit filter told its own
// factor again for the sheets the layout had already put on its paper,
// and every page of an N-up sheet printed smaller (a Letter page 3 %, a
// Legal page 17 %) and away from its place.
TEST_F(LayoutDifferential, PagesOnSheetsOfTheFitPaperPrintAsRasterAtTheirSize) {
    // A frame round each page's printable area and a square inside it.
    const std::string pages = "page\npath move 40 40 line 4760 40 line 4760 6260 line 40 6260 close stroke width 24\n"
                              "rect 1000 1000 600 600\nendpage\n"
                              "page\npaper Legal\n"
                              "path move 40 40 line 4760 40 line 4760 8060 line 40 8060 close stroke width 24\n"
                              "rect 1000 6000 600 600\nendpage\n";
    for (const char* settings : {"nup 2\nfit A4 scaled\n", "nup 2\nfit A4\n", "booklet on\nfit A4 scaled\n"}) {
        SCOPED_TRACE(settings);
        expectAsThePclPages(bench.jobFile("fitted-sheets", std::string("job \"Sheets\"\n") + settings + pages),
                            {kRaster});
    }
}

// A printer of uneven margins (wider on the right and at the bottom)
// printing pages as raster, with the margins emulated and N-up sheets
// turned against the pages: the document's first page prints as the
// printer of the same language drawing vectors prints it, as the other
// pages do. Before, the first page was fitted to the printer's margins
// as a page of its own orientation, not as the turned sheet it lies on,
// and printed smaller and off its place.
TEST_F(LayoutDifferential, TheFirstPageOfTurnedSheetsWithEmulatedMarginsPrintsAsRaster) {
    struct Row {
        const char* model;
        int perSheet;
    };
    for (const Row& row : {Row{"pcl5e-600", 2}, Row{"pclxl-600", 3}, Row{"ps-600", 8}, Row{"pcl5e-600", 6}}) {
        const std::string name = std::string(row.model) + " nup " + std::to_string(row.perSheet);
        SCOPED_TRACE(name);
        const qvtest::PrinterSpec vector =
            qvtest::editedPrinter(std::string(row.model) + "-uneven", row.model, {qvtest::model::unevenMargins});
        const qvtest::PrinterSpec raster = qvtest::editedPrinter(
            std::string(row.model) + "-uneven-raster", row.model,
            {qvtest::model::unevenMargins, qvtest::model::rasterPages});
        if (!bench.unavailable(vector).empty()) continue;
        std::string job = "job \"Emulated\"\nemulatemargins scaled\nnup " + std::to_string(row.perSheet) + "\n";
        for (int page = 0; page < row.perSheet; ++page)
            job += "page\npath move 40 40 line 4760 40 line 4760 6260 line 40 6260 close stroke width 24\n"
                   "rect 1000 1000 2400 2400\nendpage\n";
        const std::vector<std::string> found = qvtest::differencesFrom(
            bench, bench.jobFile("emulated", job), vector, {raster},
            [](const qvtest::PrinterSpec&, std::size_t) { return imageTolerance(); });
        EXPECT_TRUE(found.empty()) << qvtest::differenceLines(found);
    }
}

// A PostScript printer that lays pages out on its sheets itself (the
// DEVMODE's option flag, under which no filter of the driver lays them
// out): a job asking `nup` and `scale` gets every page larger and cut at
// its printable area, as the job without `nup` does. Before, the scale
// filter left the cut to an N-up stage that stood aside for the printer,
// and the page's drawing ran on into the margins.
TEST_F(LayoutDifferential, PagesPrintedLargerOnAPrinterThatLaysThemOutAreCutAsAlone) {
    const qvtest::PrinterSpec printer =
        qvtest::editedPrinter("ps-printer-layout", "ps-600", {}, driver::kFlagPrinterLayout);
    if (const std::string why = bench.unavailable(printer); !why.empty()) GTEST_SKIP() << why;
    const std::string page = "page\nrect 600 600 3600 5100 gray 30\nrect 3000 4200 1800 2100\nendpage\n";
    const qvtest::RenderedJob alone = bench.print(bench.jobFile("alone", "job \"Alone\"\nscale 150\n" + page), printer);
    const qvtest::RenderedJob laidOut =
        bench.print(bench.jobFile("laid-out", "job \"Laid out\"\nscale 150\nnup 2\n" + page), printer);
    ASSERT_EQ(alone.error, "");
    ASSERT_EQ(laidOut.error, "");
    ASSERT_EQ(alone.pages.size(), 1u);
    const std::vector<std::string> found = qvtest::comparePages(alone.pages, laidOut.pages, imageTolerance());
    EXPECT_TRUE(found.empty()) << qvtest::differenceLines(found);
}

// Text and an image under a clip path of two curved figures on an N-up
// sheet: printed as raster (the clip cut into a piece for each row its
// curves cross) as the vector printer prints them. The clip's cost is the
// rows its edges cross (bench_clip, BM_ClipTextJob): each blit's source
// converted once for all the pieces, the engine walking only what a piece
// lets through.
TEST_F(LayoutDifferential, TextAndImagesUnderACurvedClipOnAnNupSheetPrintAsRaster) {
    const fs::path file = bench.jobFile(
        "clipped", "job \"Clipped\"\nnup 2\npage\n"
                   "clip path move 300 300 bezier 1300 -200 2300 800 3000 300 line 3000 3300 line 300 3300 close "
                   "move 3200 300 bezier 3800 100 4200 600 4500 300 line 4500 3300 line 3200 3300 close\n"
                   "text 400 900 \"The quick brown fox jumps over\" size 36\n"
                   "text 400 1500 \"the lazy dog, twice over\" size 36\n"
                   "image 600 2000 file logo.png size 3600 1200\nendpage\n");
    expectAsThePclPages(file, {kRaster});
}

}  // namespace
