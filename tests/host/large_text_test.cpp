// Text beyond the size up to which glyphs are made as bitmaps
// (fonts::kMostBitmapEmPixels) prints from the glyphs' outlines where it
// would go as bitmaps: a style the family lacks on the PCL 5e printers (as
// bitmap soft fonts), any downloaded face on a PostScript printer taking
// its own fonts only (as Type 3 fonts). A small stream made at once, the
// same lines as the other languages print.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ddi.h"
#include "host_test_support.h"
#include "job_fonts.h"
#include "support/print_bench.h"
#include "support/ghostscript_renderer.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_large_text_test {

namespace {

constexpr int kDpi = 100;

// What a band of rows of a rendered page holds: its ink, the box of it, and
// how far the upper half's ink lies right of the lower half's.
struct Measure {
    long ink = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    double lean = 0;
};

Measure measure(const qvtest::GrayPicture& page, uint32_t from, uint32_t to) {
    Measure m;
    std::vector<long> rowInk;
    std::vector<double> rowSum;
    bool any = false;
    for (uint32_t y = from; y < to && y < page.height; ++y) {
        long n = 0;
        double sum = 0;
        for (uint32_t x = 0; x < page.width; ++x) {
            if (page.at(x, y) >= 160) continue;
            ++n;
            sum += x;
            if (!any) m.left = m.right = int(x), m.top = int(y);
            m.left = std::min(m.left, int(x));
            m.right = std::max(m.right, int(x));
            m.bottom = int(y);
            any = true;
        }
        rowInk.push_back(n);
        rowSum.push_back(sum);
        m.ink += n;
    }
    if (!any) return m;
    const uint32_t middle = uint32_t(m.top + m.bottom) / 2 - from;
    long upperInk = 0, lowerInk = 0;
    double upper = 0, lower = 0;
    for (uint32_t r = uint32_t(m.top) - from; r <= uint32_t(m.bottom) - from; ++r) {
        (r < middle ? upperInk : lowerInk) += rowInk[r];
        (r < middle ? upper : lower) += rowSum[r];
    }
    if (upperInk && lowerInk) m.lean = upper / upperInk - lower / lowerInk;
    return m;
}

std::string describe(const Measure& m) {
    return "ink " + std::to_string(m.ink) + " box " + std::to_string(m.left) + "," + std::to_string(m.top) + " " +
           std::to_string(m.right) + "," + std::to_string(m.bottom) + " lean " + std::to_string(m.lean);
}

// Simulated bold and italic of Noto Mono (its regular face only) at 150
// points, an em of 1,250 dots, beside the regular face: baselines two
// inches apart, each line measured in the band of rows above its baseline
// (and a little below it).
TEST(LargeText, SimulatedStylesBeyondTheBitmapBoundPrintFromTheOutlines) {
    FLONG simulations = 0;
    if (jobfont::faceFor("Noto Mono Bold", &simulations).empty() || simulations != FO_SIM_BOLD)
        GTEST_SKIP() << "no family with a regular face only (Noto Mono) is installed";
    const std::unique_ptr<qvtest::PageRenderer> pcl = qvtest::pclRenderer();
    if (const std::string why = pcl->unavailable(); !why.empty()) GTEST_SKIP() << why;
    hosttest::Store store;
    for (const char* model : {"pcl5e-600", "pclxl-600"}) {
        const qvtest::ProgramRun made =
            qvtest::runQvprint(store.storeOption() + " printer create " + model + " --model " + model);
        ASSERT_EQ(made.status, 0) << made.out;
    }
    const std::string job = (store.path() / "large.job").string();
    std::ofstream(job) << "page\n"
                          "text 100 1200 \"HIl\" font \"Noto Mono\" size 150\n"
                          "text 100 2400 \"HIl\" font \"Noto Mono Bold\" size 150\n"
                          "text 100 3600 \"HIl\" font \"Noto Mono Italic\" size 150\nendpage\n";
    qvtest::PrintBench check(store, 1);
    const qvtest::PrintBench::Options by = qvtest::PrintBench::renderedBy(*pcl, kDpi);
    const qvtest::RenderedJob pcl5e = check.print(job, "pcl5e-600", by), xl = check.print(job, "pclxl-600", by);
    ASSERT_EQ(pcl5e.error, "");
    ASSERT_EQ(xl.error, "");
    ASSERT_EQ(pcl5e.pages.size(), 1u);
    ASSERT_EQ(xl.pages.size(), 1u);
    // Bitmap soft fonts of the seven glyphs of each styled line would take
    // over a megabyte.
    EXPECT_LT(hosttest::readFile(pcl5e.stream).size(), 64u * 1024) << "the styled lines go as outlines";

    // The job's pixels count from the printable area's corner, a quarter
    // inch in: the baselines fall on rows 225, 425 and 625.
    const uint32_t bands[4] = {0, 245, 445, 645};
    Measure mine[3], theirs[3];
    for (int i = 0; i < 3; ++i) {
        mine[i] = measure(pcl5e.pages[0], bands[i], bands[i + 1]);
        theirs[i] = measure(xl.pages[0], bands[i], bands[i + 1]);
        SCOPED_TRACE("line " + std::to_string(i) + ": PCL 5e " + describe(mine[i]) + ", PCL XL " + describe(theirs[i]));
        ASSERT_GT(theirs[i].ink, 1000);
        // The same line where PCL XL prints it: its box within a few pixels
        // (a style is simulated its own way in each language: the engine's
        // outline of a bold glyph grows by a twenty-fourth of the em, PCL
        // XL's printer by less; the engine slants by 12 degrees, PCL XL's
        // printer by more, which takes the top of the last stem 11 pixels
        // further right), in as much ink or more.
        EXPECT_NEAR(mine[i].left, theirs[i].left, 5);
        EXPECT_NEAR(mine[i].top, theirs[i].top, 5);
        EXPECT_NEAR(mine[i].right, theirs[i].right, i == 2 ? 14 : 5);
        EXPECT_NEAR(mine[i].bottom, theirs[i].bottom, 5);
        EXPECT_GT(double(mine[i].ink), 0.9 * double(theirs[i].ink));
        EXPECT_LT(double(mine[i].ink), 1.6 * double(theirs[i].ink));
    }
    EXPECT_GT(double(mine[1].ink), 1.15 * double(mine[0].ink)) << "bold is simulated";
    EXPECT_GT(mine[2].lean - mine[0].lean, 6.0) << "italic is slanted";
    EXPECT_GT(theirs[2].lean - theirs[0].lean, 6.0) << "as PCL XL slants it";
}

// Just below that size a style the family lacks still goes as bitmaps on
// PCL 5e, each glyph of a CJK face at 122 points (an em of 1,016 dots) a
// bitmap of 129 KB made bold: a line of 1,365 distinct characters was 167
// MB and most of a minute. The document's emboldened bitmaps are bounded,
// and text past the bound goes as its outlines: the stream stays within a
// few times PCL XL's, which sends the face's outlines once.
TEST(LargeText, ManyBoldGlyphsJustBelowTheOutlineSizeStayWithinAFewTimesPclXlsStream) {
    FLONG simulations = 0;
    if (jobfont::faceFor("Droid Sans Fallback Bold", &simulations).empty() || simulations != FO_SIM_BOLD)
        GTEST_SKIP() << "Droid Sans Fallback (a face without a bold) is not installed";
    hosttest::Store store;
    std::string line;
    for (uint32_t i = 0; i < 1365; ++i) {
        const uint32_t c = 0x4E00 + 3 * i;
        line += char(0xE0 | (c >> 12));
        line += char(0x80 | ((c >> 6) & 0x3F));
        line += char(0x80 | (c & 0x3F));
    }
    const std::filesystem::path job = store.path() / "bold.job";
    std::ofstream(job) << "page\ntext 0 1000 \"" << line << "\" font \"Droid Sans Fallback Bold\" size 122\nendpage\n";
    std::map<std::string, uintmax_t> sizes;
    for (const char* model : {"pcl5e-600", "pclxl-600"}) {
        const qvtest::ProgramRun made =
            qvtest::runQvprint(store.storeOption() + " printer create " + model + " --model " + model);
        ASSERT_EQ(made.status, 0) << made.out;
        const std::filesystem::path stream = store.path() / (std::string(model) + ".prn");
        const qvtest::ProgramRun printed = qvtest::runQvprint(store.storeOption() + " print " +
                                                              hosttest::quoted(job.string()) + " -o " +
                                                              hosttest::quoted(stream.string()) + " --printer " + model);
        ASSERT_EQ(printed.status, 0) << printed.out;
        sizes[model] = std::filesystem::file_size(stream);
    }
    std::printf("[ measured ] PCL 5e %ju bytes, PCL XL %ju\n", sizes["pcl5e-600"], sizes["pclxl-600"]);
    EXPECT_LT(sizes["pcl5e-600"], 4 * sizes["pclxl-600"]);
}

// A PostScript printer told to take its own fonts only sends a downloaded
// face as a Type 3 font of bitmaps: at 200 points (an em of 1,667 dots)
// three quarters of a megabyte for three glyphs. The line prints from its
// outlines as the printer's stock configuration prints it, while a face
// standing for one of the printer's own fonts still prints in that font.
TEST(LargeText, APostScriptPrinterTakingItsOwnFontsOnlyPrintsLargeTextFromTheOutlines) {
    const qvtest::GhostscriptRenderer gs(6);
    if (const std::string why = gs.unavailable(); !why.empty()) GTEST_SKIP() << why;
    hosttest::Store store;
    for (const char* name : {"ps", "own-fonts"}) {
        const qvtest::ProgramRun made =
            qvtest::runQvprint(store.storeOption() + " printer create " + name + " --model ps-600");
        ASSERT_EQ(made.status, 0) << made.out;
    }
    // The DEVMODE's "printer fonts only" flag.
    ASSERT_TRUE(qvtest::addDevModeOptionFlags(store.printers() / "own-fonts", 0x40000000));
    const std::string job = (store.path() / "large.job").string();
    std::ofstream(job) << "page\ntext 100 1500 \"Hag\" font \"DejaVu Sans\" size 200\n"
                          "text 100 3500 \"Hag\" font \"Helvetica\" size 200\nendpage\n";
    qvtest::PrintBench check(store, 1);
    const qvtest::PrintBench::Options by = qvtest::PrintBench::renderedBy(gs, 600);
    const qvtest::RenderedJob own = check.print(job, "own-fonts", by), stock = check.print(job, "ps", by);
    ASSERT_EQ(own.error, "");
    ASSERT_EQ(stock.error, "");
    const std::string stream = hosttest::readFile(own.stream);
    EXPECT_LT(stream.size(), 256u * 1024) << "no Type 3 font of bitmaps";
    EXPECT_NE(stream.find("Helvetica"), std::string::npos) << "the printer's own font";
    const std::vector<std::string> found = qvtest::comparePages(own.pages, stock.pages, qvtest::averagedPageTolerance());
    EXPECT_TRUE(found.empty()) << qvtest::differenceLines(found);
}

}  // namespace

}  // namespace qvt_large_text_test
