// Printers that draw their graphics or their pages as raster (the models'
// job output mode changed: value 255 2 and 3), held to the vector pages of
// the same printers: grey and coloured text on a black-and-white printer
// drawing its graphics as raster, and a page whose band bitmap cannot be
// made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/print_bench.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_raster_output_test {

namespace {

namespace fs = std::filesystem;

constexpr int kAveraged = 6;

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

}  // namespace

}  // namespace qvt_raster_output_test
