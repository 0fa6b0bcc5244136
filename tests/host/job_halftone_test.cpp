// End to end: on a printer that prints whole pages as raster in black and
// white, the sample job's greys (the banner, the bars of the chart, the
// grey logo and the filled triangle) print halftoned in their tones, and
// black stays black. Printed by the PCL interpreter at the printer's own
// 600 dpi, dot for dot (at lower resolutions the interpreter's scaling
// darkens a dither); skipped where there is no interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/png_gray.h"

namespace {

using hosttest::Outcome;
using hosttest::quoted;
namespace fs = std::filesystem;

// The grey of a gray level (percent of black) from white 255 to black 0.
double toneOf(int percent) { return 255.0 * (100 - percent) / 100.0; }

class RasterHalftone : public ::testing::Test {
protected:
    Outcome run(const std::string& args, const std::string& environment = "") {
        return hosttest::qvprint(store.storeOption() + " " + args, environment);
    }
    fs::path at(const char* name) const { return store.path() / name; }

    hosttest::Store store;
};

TEST_F(RasterHalftone, TheSampleJobsGreysPrintInTheirTonesAsRaster) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    ASSERT_NO_FATAL_FAILURE(hosttest::createRasterPrinter(store));
    const std::string sample = hosttest::sourceDir() + "/examples/quarterly-report.job";
    const Outcome printed = run("print " + quoted(sample) + " -o " + quoted(at("r.prn").string()) + " --printer r");
    ASSERT_EQ(printed.status, 0) << printed.out;
    const std::vector<qvtest::GrayPicture> pages = hosttest::printedPages(pcl6, at("r.prn"), 600);
    ASSERT_EQ(pages.size(), 3u);
    const qvtest::GrayPicture logo = qvtest::readGrayPng(hosttest::sourceDir() + "/examples/logo.png");
    ASSERT_FALSE(logo.empty());
    const double logoTone = logo.mean(0, 0, logo.width, logo.height);

    // The job's pixels count from the imageable corner, 150 dots in from
    // the sheet's on both sides; each area is measured 40 dots in from its
    // edges (several whole cells of the dither).
    constexpr uint32_t kCorner = 150, kInset = 40;
    const struct {
        const char* what;
        std::size_t page;
        uint32_t x, y, width, height;  // in the job's pixels
        double tone;
    } areas[] = {
        // Right of the title printed on it.
        {"banner, gray 20", 0, 3300, 300, 1200, 600, toneOf(20)},
        {"grey logo", 0, 300, 1700, 600, 300, logoTone},
        {"north bar, black", 1, 800, 2500, 600, 2000, 0},
        {"east bar, gray 60", 1, 1700, 3000, 600, 1500, toneOf(60)},
        {"south bar, gray 30", 1, 2600, 2000, 600, 2500, toneOf(30)},
        {"west bar, gray 80", 1, 3500, 3500, 600, 1000, toneOf(80)},
        {"inside the triangle, gray 50", 2, 2300, 2100, 200, 200, toneOf(50)},
        {"white between the bars", 1, 1450, 2600, 200, 1800, 255},
    };
    for (const auto& a : areas) {
        const qvtest::GrayPicture& page = pages[a.page];
        ASSERT_FALSE(page.empty());
        // The logo's edges are its own tones: it is measured whole.
        const uint32_t inset = a.tone == logoTone ? 0 : kInset;
        const double mean = page.mean(kCorner + a.x + inset, kCorner + a.y + inset,
                                      kCorner + a.x + a.width - inset, kCorner + a.y + a.height - inset);
        const double tolerance = a.tone == 0 || a.tone == 255 ? 0.5 : 5.0;
        EXPECT_NEAR(mean, a.tone, tolerance) << a.what << " on page " << a.page + 1;
    }
}

// Images on the raster printer: an 8-bit grey image copied as it is and
// stretched (across the first band's end, 2096 rows down the imageable
// area), a black and white bitmap, and a gray rectangle across the same
// band end: the greys print in their tones, the bitmap stays black and
// white, and the dither runs on from one band into the next.
TEST_F(RasterHalftone, ImagesAndFillsAcrossBandsKeepTheirTones) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    ASSERT_NO_FATAL_FAILURE(hosttest::createRasterPrinter(store));
    constexpr int kGrey = 100;
    std::ofstream(at("grey.pgm"), std::ios::binary) << "P5\n200 100\n255\n" << std::string(200 * 100, char(kGrey));
    // 64 by 32: the left half black, the right half white.
    std::string bits;
    for (int y = 0; y < 32; ++y) bits += std::string{'\xFF', '\xFF', '\xFF', '\xFF', '\0', '\0', '\0', '\0'};
    std::ofstream(at("halves.pbm"), std::ios::binary) << "P4\n64 32\n" << bits;
    std::ofstream(at("job.job")) << "page\n"
                                    "image 300 1900 file grey.pgm size 1200 600\n"
                                    "image 1800 1000 file grey.pgm\n"
                                    "image 1800 1900 file halves.pbm size 640 320\n"
                                    "rect 2700 1900 1200 600 gray 50\n"
                                    "endpage\n";
    const Outcome printed = run("print " + quoted(at("job.job").string()) + " -o " + quoted(at("r.prn").string()) +
                                " --printer r");
    ASSERT_EQ(printed.status, 0) << printed.out;
    const std::vector<qvtest::GrayPicture> pages = hosttest::printedPages(pcl6, at("r.prn"), 600);
    ASSERT_EQ(pages.size(), 1u);
    const qvtest::GrayPicture& page = pages[0];
    ASSERT_FALSE(page.empty());
    constexpr uint32_t kCorner = 150, kBandEnd = 2096;
    auto mean = [&](uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
        return page.mean(kCorner + x, kCorner + y, kCorner + x + width, kCorner + y + height);
    };
    const struct {
        const char* what;
        uint32_t x, y, width, height;
        double tone, tolerance;
    } areas[] = {
        {"stretched grey image", 340, 1940, 1120, 520, kGrey, 5},
        {"grey image as it is", 1816, 1016, 168, 64, kGrey, 5},
        {"black half of the bitmap", 1820, 1920, 280, 280, 0, 0.5},
        {"white half of the bitmap", 2140, 1920, 280, 280, 255, 0.5},
        {"gray 50 rectangle", 2740, 1940, 1120, 520, toneOf(50), 5},
        // Eight rows either side of the band end: a whole cell in each band.
        {"stretched image at the band end", 340, kBandEnd - 8, 1120, 16, kGrey, 5},
        {"rectangle at the band end", 2740, kBandEnd - 8, 1120, 16, toneOf(50), 5},
    };
    for (const auto& a : areas) EXPECT_NEAR(mean(a.x, a.y, a.width, a.height), a.tone, a.tolerance) << a.what;
    // Across the band end the half-grey rectangle stays a checkerboard:
    // each dot differs from the one above it.
    for (uint32_t x = kCorner + 2740; x < kCorner + 2760; ++x)
        for (uint32_t y = kCorner + kBandEnd - 4; y < kCorner + kBandEnd + 4; ++y)
            ASSERT_NE(page.at(x, y) < 128, page.at(x, y - 1) < 128) << x << "," << y;
}

// The rows of a picture's box that do not repeat the row a period above
// them, where the period is the dither's (found from the box's first rows,
// up to 64). A dither anchored at the page's origin repeats down the whole
// box; one anchored anew at each band's top breaks at every band edge.
struct Seams {
    uint32_t period = 0;  // 0: the first rows repeat at no period
    std::vector<uint32_t> rows;
};
Seams seamsIn(const qvtest::GrayPicture& page, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    auto sameRow = [&](uint32_t a, uint32_t b) {
        for (uint32_t x = x0; x < x1; ++x)
            if ((page.at(x, a) < 128) != (page.at(x, b) < 128)) return false;
        return true;
    };
    Seams seams;
    for (uint32_t p = 1; p <= 64 && !seams.period; ++p) {
        bool repeats = y0 + 2 * p + 64 <= y1;
        for (uint32_t y = y0 + p; repeats && y < y0 + p + 64; ++y) repeats = sameRow(y, y - p);
        if (repeats) seams.period = p;
    }
    if (!seams.period) return seams;
    for (uint32_t y = y0 + seams.period; y < y1; ++y)
        if (!sameRow(y, y - seams.period)) seams.rows.push_back(y);
    return seams;
}

// The box of a page's ink (dots under mid-grey), inset by an eighth of its
// size each way; empty when the page is blank.
struct Box {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Box inkBox(const qvtest::GrayPicture& page) {
    Box b{page.width, page.height, 0, 0};
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x)
            if (page.at(x, y) < 128) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
            }
    if (b.x1 <= b.x0) return {};
    const uint32_t dx = (b.x1 - b.x0) / 8, dy = (b.y1 - b.y0) / 8;
    return {b.x0 + dx, b.y0 + dy, b.x1 - dx, b.y1 - dy};
}

// A raster page printed smaller is drawn band by band at its printed size:
// a stretched grey image's halftone, a grey fill's and a grey text's all
// keep one phase from band to band (each is anchored at the page's origin
// as the band is scaled), down boxes taller than several bands.
TEST_F(RasterHalftone, GreysOfAPagePrintedSmallerKeepTheirDitherAcrossBands) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    ASSERT_NO_FATAL_FAILURE(hosttest::createRasterPrinter(store));
    std::ofstream(at("grey.pgm"), std::ios::binary) << "P5\n20 20\n255\n" << std::string(20 * 20, char(100));
    const struct {
        const char* what;
        const char* statement;
    } cases[] = {
        {"stretched grey image", "image 300 300 file grey.pgm size 3000 6000"},
        {"gray 40 rectangle", "rect 300 300 3000 6000 gray 40"},
        // Full blocks: one box of grey glyph ink across several bands.
        {"grey text", "text 300 5000 \"\u2588\u2588\" font \"DejaVu Sans\" size 400 rgb 110 110 110"},
    };
    for (const char* layout : {"scale 80\n", "scale 55\n", ""}) {
        std::string job = layout;
        for (const auto& c : cases) job += std::string("page\n") + c.statement + "\nendpage\n";
        std::ofstream(at("job.job")) << job;
        const Outcome printed = run("print " + quoted(at("job.job").string()) + " -o " +
                                    quoted(at("r.prn").string()) + " --printer r");
        ASSERT_EQ(printed.status, 0) << printed.out;
        const std::vector<qvtest::GrayPicture> pages = hosttest::printedPages(pcl6, at("r.prn"), 600);
        ASSERT_EQ(pages.size(), std::size(cases));
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Box box = inkBox(pages[i]);
            ASSERT_GT(box.y1, box.y0) << layout << cases[i].what;
            const Seams seams = seamsIn(pages[i], box.x0, box.y0, box.x1, box.y1);
            // A grey's rows differ: a period of one row is no dither.
            EXPECT_GT(seams.period, 1u) << layout << cases[i].what;
            EXPECT_TRUE(seams.rows.empty()) << layout << cases[i].what << ": " << seams.rows.size()
                                            << " rows break the dither's period " << seams.period << ", the first "
                                            << (seams.rows.empty() ? 0 : seams.rows[0]) << " of " << box.y0 << "-"
                                            << box.y1;
        }
    }
}

}  // namespace
