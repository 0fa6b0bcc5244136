// Printers that draw their graphics or their pages as raster (the models'
// job output mode changed: value 255 2 and 3), held to the vector pages of
// the same printers: grey and coloured text on a black-and-white printer
// drawing its graphics as raster, text over shapes on printers drawing
// their graphics as raster, a page whose band bitmap cannot be made,
// and thousand-point text on a page printed ten times its size.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/print_bench.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_raster_output_test {

namespace {

namespace fs = std::filesystem;

constexpr int kAveraged = 6;

// The share of a page's pixels darker than mid grey.
double inkShare(const qvtest::GrayPicture& page) {
    if (page.empty()) return 0;
    long ink = 0;
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x) ink += page.at(x, y) < 128;
    return double(ink) / (double(page.width) * page.height);
}

// The first column darker than mid grey on the page's middle row (-1 for
// none).
int stemStart(const qvtest::GrayPicture& page) {
    if (page.empty()) return -1;
    for (uint32_t x = 0; x < page.width; ++x)
        if (page.at(x, page.height / 2) < 128) return static_cast<int>(x);
    return -1;
}

class RasterOutput : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = bench.unavailable(); !why.empty()) GTEST_SKIP() << why;
    }
    qvtest::PrintBench bench{kAveraged};
};

// On a black-and-white printer drawing its graphics as raster, text in a
// grey or a colour prints in its grey, as on the same printer drawing
// vectors, in the three languages; black text as ever.
TEST_F(RasterOutput, GreyAndColouredTextPrintsOnABlackAndWhitePrinterDrawingGraphicsAsRaster) {
    const fs::path job = bench.jobFile("grey-text",
                                       "page\n"
                                       "text 300 400 \"Hello grey\" font \"DejaVu Sans\" size 36 rgb 128 128 128\n"
                                       "text 300 900 \"Hello red\" font \"DejaVu Sans\" size 36 rgb 220 20 20\n"
                                       "text 300 1400 \"Light\" font \"DejaVu Sans\" size 36 rgb 200 200 200\n"
                                       "text 300 1900 \"Black\" font \"DejaVu Sans\" size 36\n"
                                       "endpage\n");
    for (const char* model : {"pcl5e-600", "pclxl-600", "ps-600"}) {
        SCOPED_TRACE(model);
        const qvtest::PrinterSpec vector = qvtest::stockPrinter(model);
        const qvtest::PrinterSpec graphics =
            qvtest::editedPrinter(std::string(model) + "-graphics", model, {qvtest::model::rasterGraphics});
        ASSERT_FALSE(graphics.colour());
        if (!bench.unavailable(vector).empty()) continue;
        const std::vector<std::string> found = qvtest::differencesFrom(
            bench, job, vector, {graphics},
            [](const qvtest::PrinterSpec&, std::size_t) { return qvtest::averagedPageTolerance(); });
        EXPECT_TRUE(found.empty()) << qvtest::differenceLines(found);
    }
}

// On a printer drawing its graphics as raster, a text drawn over a filled
// shape prints over it, as on the same printer drawing vectors: white text
// on black, light text on a dark colour, black text on a light grey, and a
// shape drawn after a text beside it; on the black-and-white printers of
// the three languages and a colour one.
TEST_F(RasterOutput, TextOverShapesPrintsOverThemOnPrintersDrawingGraphicsAsRaster) {
    const fs::path job = bench.jobFile("text-over-shapes",
                                       "page\n"
                                       "rect 300 300 2400 500\n"
                                       "text 400 650 \"White on black\" font \"DejaVu Sans\" size 48 rgb 255 255 255\n"
                                       "rect 300 1000 2400 500 rgb 30 30 160\n"
                                       "text 400 1350 \"Light on blue\" font \"DejaVu Sans\" size 48 rgb 240 240 120\n"
                                       "rect 300 1700 2400 500 rgb 200 200 200\n"
                                       "text 400 2050 \"Black on grey\" font \"DejaVu Sans\" size 48\n"
                                       "rect 2900 1700 900 500\n"
                                       "endpage\n");
    for (const char* model : {"pcl5e-600", "pclxl-600", "ps-600", "pcl5e-color-600"}) {
        SCOPED_TRACE(model);
        const qvtest::PrinterSpec vector = qvtest::stockPrinter(model);
        const qvtest::PrinterSpec graphics =
            qvtest::editedPrinter(std::string(model) + "-graphics", model, {qvtest::model::rasterGraphics});
        if (!bench.unavailable(vector).empty()) continue;
        const std::vector<std::string> found = qvtest::differencesFrom(
            bench, job, vector, {graphics},
            [](const qvtest::PrinterSpec&, std::size_t) { return qvtest::averagedPageTolerance(); });
        EXPECT_TRUE(found.empty()) << qvtest::differenceLines(found);
    }
}

// A colour printer drawing its graphics as raster draws a page as one band
// bitmap of the page at its printed size: at four times its size 1.45 GB,
// more than a band bitmap may take. The page fails with the memory error
// and says so; nothing is printed as though it had.
TEST_F(RasterOutput, APageWhoseBandBitmapCannotBeMadeFailsWithTheMemoryError) {
    const fs::path job = bench.jobFile("large-page", "scale 400\npage\nrect 300 300 1200 800 rgb 220 20 20\nendpage\n");
    for (const char* model : {"pcl5e-color-600", "pclxl-color-600", "ps-color-600"}) {
        SCOPED_TRACE(model);
        const qvtest::PrinterSpec graphics =
            qvtest::editedPrinter(std::string(model) + "-graphics", model, {qvtest::model::rasterGraphics});
        ASSERT_EQ(bench.make(graphics), "");
        const fs::path out = bench.scratch() / (graphics.name + ".prn");
        const qvtest::ProgramRun run =
            qvtest::runQvprint(bench.storeOption() + " print " + hosttest::quoted(job.string()) + " -o " +
                               hosttest::quoted(out.string()) + " --printer " + graphics.name);
        EXPECT_NE(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("the driver ran out of memory"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("(error 8)"), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(out)) << "nothing was printed";
    }
}

// A thousand-point H on a page printed ten times its size (the H's stem
// then covers most of the sheet) prints on a printer printing its pages as
// raster as on the same printer printing vectors, within the memory a
// vector page takes: its glyph is filled from its outline, not made as a
// bitmap of the scaled em, and the band page stops where the blits that
// carry it to the printer stop. The colour printer (three bytes a dot)
// prints it in the same small address space.
TEST_F(RasterOutput, ThousandPointTextOnAPageTenTimesItsSizePrintsAsRasterInLittleMemory) {
    const fs::path job =
        bench.jobFile("huge-text", "scale 1000\npage\ntext -700 600 \"H\" font \"DejaVu Sans\" size 1000\nendpage\n");
    const qvtest::PrinterSpec vector = qvtest::stockPrinter("pcl5e-600");
    const qvtest::RenderedJob drawn = bench.print(job, vector);
    ASSERT_EQ(drawn.error, "");
    ASSERT_EQ(drawn.pages.size(), 1u);
    const double want = inkShare(drawn.pages[0]);
    EXPECT_GT(want, 0.5) << "the stem and bar of the H cover most of the sheet";

    // Well above what the page takes now (some 150 MB of address space),
    // well below what its glyph bitmaps took (768 MB on the black-and-white
    // printer, 1.96 GB on the colour one).
    constexpr rlim_t kAddressSpace = rlim_t{384} << 20;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool limited = false;  // the sanitizers reserve their shadow memory up front
#else
    const bool limited = true;
#endif
    for (const char* model : {"pcl5e-600", "pcl5e-color-600"}) {
        SCOPED_TRACE(model);
        const qvtest::PrinterSpec raster = qvtest::rasterPrinter(model);
        ASSERT_EQ(bench.make(raster), "");
        const fs::path out = bench.scratch() / (raster.name + ".prn"), errors = bench.scratch() / "errors.txt";
        const pid_t child = hosttest::startQvprintChild(
            {"--store", bench.store().string(), "print", job.string(), "-o", out.string(), "--printer", raster.name},
            errors, [&] {
                if (!limited) return;
                const rlimit limit{kAddressSpace, kAddressSpace};
                setrlimit(RLIMIT_AS, &limit);
            });
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << hosttest::readFile(errors);
        std::string error;
        const std::vector<qvtest::GrayPicture> pages = bench.rendererOf(raster).render(out, bench.dpi(), error);
        ASSERT_EQ(error, "");
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_NEAR(inkShare(pages[0]), want, 0.05);
        // The H's stem starts where the vector page starts it, where its
        // outline puts it (within two averaged pixels, 12 dots).
        EXPECT_NEAR(stemStart(pages[0]), stemStart(drawn.pages[0]), 2);
    }
}

// A grey or coloured pattern brush on a printer printing its pages as
// raster prints the grey its pixels average to, as on the same printer
// printing vectors: patterns of every depth, tiles smaller than the
// engine's 8 x 8 dither cell, its size, larger and of odd sizes, on the
// black-and-white printers of the three languages and a colour one. The
// job's patterns ramp from the colour to white along their diagonals, a
// period of eight dots: dithered dot by dot through the cell, the ramp's
// dark steps fell on the cell's high thresholds and the pattern printed a
// third lighter (0.14 for 0.23).
TEST_F(RasterOutput, GreyAndColouredPatternsPrintTheirMeanGreyOnRasterPages) {
    const std::vector<std::pair<int, int>> tiles = {{4, 4}, {5, 3}, {8, 8}, {16, 16}, {48, 20}, {64, 64}, {100, 37}};
    const int depths[] = {1, 4, 8, 24, 32};
    constexpr int kSide = 360, kGap = 60, kLeft = 300, kTop = 300;  // dots
    std::string text = "page\n";
    struct Place {
        int x, y;
        std::string what;
    };
    std::vector<Place> places;
    for (std::size_t row = 0; row < tiles.size(); ++row)
        for (std::size_t column = 0; column < 2 * std::size(depths); ++column) {
            const int bits = depths[column % std::size(depths)];
            const bool grey = column < std::size(depths);
            const int x = kLeft + static_cast<int>(column) * (kSide + kGap);
            const int y = kTop + static_cast<int>(row) * (kSide + kGap);
            const std::string what = "pattern " + std::to_string(tiles[row].first) + " " +
                                     std::to_string(tiles[row].second) + " " + std::to_string(bits) +
                                     (grey ? " gray 45" : " rgb 200 60 30");
            text += "rect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(kSide) + " " +
                    std::to_string(kSide) + " " + what + "\n";
            places.push_back({x, y, what});
        }
    text += "endpage\n";
    const fs::path job = bench.jobFile("raster-patterns", text);
    for (const char* model : {"pcl5e-600", "pclxl-600", "ps-600", "pcl5e-color-600"}) {
        SCOPED_TRACE(model);
        const qvtest::PrinterSpec vector = qvtest::stockPrinter(model);
        if (!bench.unavailable(vector).empty()) continue;
        const qvtest::RenderedJob drawn = bench.print(job, vector);
        const qvtest::RenderedJob banded = bench.print(job, qvtest::rasterPrinter(model));
        ASSERT_EQ(drawn.error, "");
        ASSERT_EQ(banded.error, "");
        ASSERT_EQ(drawn.pages.size(), 1u);
        ASSERT_EQ(banded.pages.size(), 1u);
        for (const Place& p : places) {
            // Read inside the square's edges (pixels of six dots).
            const auto at = [](int dots) { return static_cast<uint32_t>(dots / kAveraged); };
            const uint32_t x0 = at(p.x + 60), y0 = at(p.y + 60), x1 = at(p.x + kSide - 60), y1 = at(p.y + kSide - 60);
            const double want = 1 - drawn.pages[0].mean(x0, y0, x1, y1) / 255;
            const double got = 1 - banded.pages[0].mean(x0, y0, x1, y1) / 255;
            EXPECT_GT(want, 0.05) << p.what;
            EXPECT_NEAR(got, want, 0.03) << p.what;
        }
    }
}

// A red cross hatch that a clip cuts to a strip of six of its rows of lines
// on a JIS B5 page: on the colour PCL XL printer printing its pages as
// raster (its photographs as JPEG), of narrow and uneven margins that put
// the strip between the rows a photo test samples in its band of 1888, it
// prints in its red, as the printer drawing vectors prints it: its ink in
// red a quarter of its ink in green (55 and 225 of 255), not half (the band
// taken for a photograph and sent as JPEG, whose colour at half resolution
// printed the one-dot lines dark brown). The ink of the whole page, the
// hatch all there is on it.
TEST_F(RasterOutput, AHatchCutToAStripPrintsItsColourOnAColourRasterPage) {
    qvtest::PrintBench colour{kAveraged, true};
    const fs::path job = colour.jobFile("hatch-strip",
                                        "page\n"
                                        "paper B5\n"
                                        "clip rect -52 1432 3368 3600\n"
                                        "rect 2396 936 758 544 hatch cross rgb 200 30 30\n"
                                        "endpage\n");
    const qvtest::PrinterSpec vector = qvtest::stockPrinter("pclxl-color-600");
    if (const std::string why = colour.unavailable(vector); !why.empty()) GTEST_SKIP() << why;
    // The ink of each channel over the page, and red's share of green's.
    const auto redOfGreen = [](const qvtest::GrayPicture& page) {
        double ink[3] = {};
        for (uint32_t y = 0; y < page.height; ++y)
            for (uint32_t x = 0; x < page.width; ++x)
                for (uint32_t c = 0; c < 3; ++c) ink[c] += 255 - page.at(x, y, c);
        return ink[1] > 0 ? ink[0] / ink[1] : -1;
    };
    const qvtest::PrinterSpec raster = qvtest::editedPrinter(
        "pclxl-color-600-raster-narrow", "pclxl-color-600",
        {qvtest::model::rasterPages, qvtest::model::marginsEdit({1000, 1000, 7500, 5000})});
    for (const qvtest::PrinterSpec& printer : {vector, raster}) {
        SCOPED_TRACE(printer.name);
        const qvtest::RenderedJob printed = colour.print(job, printer);
        ASSERT_EQ(printed.error, "");
        ASSERT_EQ(printed.pages.size(), 1u);
        ASSERT_EQ(printed.pages[0].channels, 3u);
        EXPECT_NEAR(redOfGreen(printed.pages[0]), 55.0 / 225, 0.04);
    }
}

}  // namespace

}  // namespace qvt_raster_output_test
