// The cosmetic pen (a stroke without a width) printed through qvprint on
// a page a layout prints larger: the printer's thinnest line, one dot
// wide, in every language as on the raster page, where a pen of a pixel
// scales with the page.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/print_bench.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_cosmetic_pen_pages_test {

namespace {

using namespace hosttest;

// The dots of a page darker than half.
std::size_t inkedDots(const qvtest::GrayPicture& page) {
    std::size_t n = 0;
    for (const uint8_t v : page.pixels) n += v < 128;
    return n;
}

class CosmeticPenPages : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = bench.unavailable(); !why.empty()) GTEST_SKIP() << why;
    }

    // Dots as the printers print them: 600 dpi, none averaged.
    qvtest::PrintBench bench{1};
};

}  // namespace

TEST_F(CosmeticPenPages, PrintOneDotWideOnAPagePrintedLarger) {
    // Landscape Monarch pages fitted to A4, 1.6 times larger, a drawing of
    // the cosmetic pen each: a rectangle, a line at 45 degrees, a dashed
    // line. The raster page draws them a dot wide (a dot a step of the
    // longer axis); a pen of 1 scaled with the page printed the rectangle
    // two dots wide on PCL 5e and PostScript, and PCL 5e's dot in
    // millimetres, off the printer's dots, the slanted line two dots a step.
    const char* const drawings[] = {
        "path move 2292 732 line 2292 278 line 3440 278 line 3440 732 close stroke",
        "path move 1000 300 line 2200 1500 stroke",
        "path move 300 300 line 1500 900 stroke dash 6 2",
    };
    std::string job = "fit A4 scaled\norientation landscape\n";
    for (const char* drawing : drawings) job += "page\npaper Monarch\n" + std::string(drawing) + "\nendpage\n";
    const std::vector<qvtest::PrinterSpec> printers = {
        qvtest::rasterPrinter("pclxl-600", "r"), qvtest::stockPrinter("pcl5e-600"), qvtest::stockPrinter("pclxl-600"),
        qvtest::stockPrinter("ps-600")};
    const fs::path file = bench.jobFile("cosmetic", job);
    const std::vector<qvtest::RenderedJob> printed =
        qvtest::printGroup(bench, printers, [&](const qvtest::PrinterSpec&) { return file; }, 2);
    for (const qvtest::RenderedJob& run : printed) {
        ASSERT_EQ(run.error, "") << run.printer;
        ASSERT_EQ(run.pages.size(), std::size(drawings)) << run.printer;
    }
    // The raster page's lines, a dot wide: the rectangle's 3,204 units
    // round, the slanted line's 1,200 steps and the dashes' three quarters
    // of 1,200 steps, 1.6 dots each.
    const double drawn[] = {5126, 1920, 1440};
    for (std::size_t page = 0; page < std::size(drawings); ++page) {
        SCOPED_TRACE(drawings[page]);
        const double raster = static_cast<double>(inkedDots(printed[0].pages[page]));
        EXPECT_NEAR(raster, drawn[page], 0.1 * drawn[page]);
        for (std::size_t i = 1; i < printed.size(); ++i) {
            const double inked = static_cast<double>(inkedDots(printed[i].pages[page]));
            EXPECT_GT(inked, 0.85 * raster) << printed[i].printer << ": " << inked << " dots against " << raster;
            EXPECT_LT(inked, 1.15 * raster) << printed[i].printer << ": " << inked << " dots against " << raster;
        }
    }
}

}  // namespace qvt_cosmetic_pen_pages_test
