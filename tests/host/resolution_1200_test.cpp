// Printers that offer 1200 dpi beside 600 (a stock model with `resolution
// 1200 1200` added, its dither matrices those of 600 and 300 dpi): a job
// at 1200 dpi prints what the same job at 600 dpi prints on the stock
// printer, in PCL 5e and PostScript. Images at their size and not striped,
// grey fills and hatches in their greys, clipped images cut at the clip.
// Both are printed whole through qvprint, rendered at 600 dpi by the
// language's interpreter and averaged, and held against each other region
// by region, their structure too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host_test_support.h"
#include "support/print_bench.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_resolution_1200_test {

namespace {

namespace fs = std::filesystem;

// Every 6 x 6 dots of 600 dpi averaged into one pixel: halftoned greys
// compare as greys, a hatch's lines still stand apart.
constexpr int kAveraged = 6;

// The drawing in dots of 600 dpi, each number of the job scaled to the
// job's resolution.
std::string jobAt(int dpi) {
    const auto at = [dpi](int dots) { return std::to_string(dots * dpi / 600); };
    const auto box = [&](int x, int y, int w, int h) { return at(x) + " " + at(y) + " " + at(w) + " " + at(h); };
    std::string job = "job \"dpi\"\n";
    if (dpi != 600) job += "resolution " + std::to_string(dpi) + "\n";
    job += "page\n";
    // A grey ramp crossed by black bands, stretched to three times its width.
    job += "image " + at(200) + " " + at(200) + " file ramp.pgm size " + at(1800) + " " + at(600) + "\n";
    // A one-bit picture stretched, and a grey one cut by a clip.
    job += "image " + at(2200) + " " + at(200) + " file checks.pbm size " + at(1200) + " " + at(600) + "\n";
    job += "clip rect " + box(3600, 200, 500, 400) + "\nimage " + at(3400) + " " + at(100) + " file ramp.pgm size " +
           at(900) + " " + at(600) + "\nclip page\n";
    // Grey fills, hatches of black, of grey and of a colour, a hatched path.
    const char* fills[] = {"gray 20", "gray 50", "gray 80", "hatch cross", "hatch fdiagonal gray 50",
                           "hatch horizontal rgb 200 30 30", "hatch bdiagonal gray 70"};
    int x = 200;
    for (const char* fill : fills) {
        job += "rect " + box(x, 1100, 560, 560) + " " + fill + "\n";
        x += 640;
    }
    job += "path move " + at(200) + " " + at(2000) + " line " + at(1400) + " " + at(2000) + " line " + at(800) + " " +
           at(3000) + " close fill hatch vertical\n";
    job += "path move " + at(1800) + " " + at(2000) + " line " + at(4400) + " " + at(2600) + " stroke width " + at(24) +
           "\n";
    job += "endpage\n";
    return job;
}

class Resolution1200 : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = bench.unavailable(); !why.empty()) GTEST_SKIP() << why;
        // 120 x 40 grey levels, white to black across, black bands down.
        std::ofstream ramp(bench.scratch() / "ramp.pgm", std::ios::binary);
        ramp << "P5 120 40 255\n";
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x) ramp.put(static_cast<char>(y / 5 % 2 ? 0 : 255 - x * 255 / 119));
        // 24 x 12 squares of 4 pixels, every other one black.
        std::ofstream checks(bench.scratch() / "checks.pbm", std::ios::binary);
        checks << "P1 24 12\n";
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 24; ++x) checks << ((x / 4 + y / 4) % 2 ? "1 " : "0 ");
            checks << "\n";
        }
    }

    qvtest::PrintBench bench{kAveraged};
};

TEST_F(Resolution1200, AJobAt1200DpiPrintsAsAt600Dpi) {
    const fs::path at600 = bench.jobFile("at600", jobAt(600));
    const fs::path at1200 = bench.jobFile("at1200", jobAt(1200));
    // Greys average to tones a little darker or lighter where one dither
    // differs from the other; the structure is held in squares of 12 dots.
    // (PCL XL is not held here: at 1200 dpi it sends grey levels for the
    // printer's own halftone where at 600 the driver dithers, by design;
    // the page oracle holds its 1200-dpi printer to what each region
    // should hold.)
    const qvtest::Tolerance tolerance = qvtest::structuralTolerance(qvtest::averagedTolerance(200, 1));
    for (const char* model : {"pcl5e-600", "ps-600"}) {
        SCOPED_TRACE(model);
        const qvtest::PrinterSpec stock = qvtest::stockPrinter(model);
        const qvtest::PrinterSpec fine =
            qvtest::editedPrinter(std::string(model) + "-1200", model, {qvtest::model::resolution1200});
        if (const std::string why = bench.unavailable(stock); !why.empty()) {
            std::printf("[ skipped  ] %s: %s\n", model, why.c_str());
            continue;
        }
        const qvtest::RenderedJob coarse = bench.print(at600, stock);
        ASSERT_TRUE(coarse.error.empty()) << coarse.error;
        const qvtest::RenderedJob sharp = bench.print(at1200, fine);
        ASSERT_TRUE(sharp.error.empty()) << sharp.error;
        ASSERT_EQ(sharp.pages.size(), 1u);
        double used = 0;
        const std::vector<std::string> found = qvtest::comparePages(coarse.pages, sharp.pages, tolerance, 12, &used);
        std::printf("[ measured ] %s at 1200 dpi against 600: %.2f of the tolerance\n", model, used);
        EXPECT_TRUE(found.empty()) << qvtest::differenceLines(found);
    }
}

// A page printed as raster at 1200 dpi goes in the 600-dpi dots PCL 5e
// takes: the engine's 1200-dpi halftones, reduced, print every grey at its
// level (within a few percent: the engine's 8 x 8 halftone cell has 64
// levels), as the same printer prints them on vector pages. Grey fills of
// 5 to 95 %, a smooth ramp from white to black, and a 1-bit pattern brush
// of half its dots.
TEST_F(Resolution1200, GreysOnPagesPrintedAsRasterKeepTheirLevels) {
    std::ofstream ramp(bench.scratch() / "gradient.pgm", std::ios::binary);
    ramp << "P5 256 1 255\n";
    for (int v = 255; v >= 0; --v) ramp.put(static_cast<char>(v));
    ramp.close();
    // On A5 (the less page to print as raster, the cheaper), in dots of
    // 1200 dpi: the fills in four rows of 700-dot squares, the ramp 5500
    // dots across, the pattern a 1400-dot square.
    std::string job = "resolution 1200\npaper A5\npage\n";
    const auto square = [](int i) { return std::pair{200 + i % 5 * 1100, 200 + i / 5 * 1100}; };
    for (int i = 0; i < 19; ++i)
        job += "rect " + std::to_string(square(i).first) + " " + std::to_string(square(i).second) + " 700 700 gray " +
               std::to_string(5 + 5 * i) + "\n";
    job += "image 200 4700 file gradient.pgm size 5500 600\nrect 200 5600 1400 1400 pattern 16 16 1\nendpage\n";
    const qvtest::PrinterSpec printer = qvtest::editedPrinter(
        "pcl5e-600-1200-raster", "pcl5e-600", {qvtest::model::resolution1200, qvtest::model::rasterPages});
    if (const std::string why = bench.unavailable(printer); !why.empty()) GTEST_SKIP() << why;
    const qvtest::RenderedJob printed = bench.print(bench.jobFile("greys", job), printer);
    ASSERT_TRUE(printed.error.empty()) << printed.error;
    ASSERT_EQ(printed.pages.size(), 1u);
    const qvtest::GrayPicture& page = printed.pages[0];
    // The ink in percent of a box of 1200-dpi dots from the imageable
    // area's corner (a quarter inch into the sheet), on the averaged page.
    const auto inkIn = [&](int x0, int y0, int x1, int y1) {
        const auto at = [](int v) { return static_cast<uint32_t>((v / 2 + 150) / kAveraged); };
        return 100 * (1 - page.mean(at(x0), at(y0), at(x1), at(y1)) / 255);
    };
    for (int i = 0; i < 19; ++i) {
        const auto [x, y] = square(i);
        EXPECT_NEAR(inkIn(x + 100, y + 100, x + 600, y + 600), 5 + 5 * i, 3) << "gray " << 5 + 5 * i;
    }
    // The ramp in 10 parts, each held to the level of its middle.
    for (int k = 0; k < 10; ++k) {
        const int x = 200 + k * 550;
        const double level = 100.0 * ((x + 275 - 200) * 256 / 5500) / 255;
        EXPECT_NEAR(inkIn(x + 50, 4800, x + 500, 5200), level, 3) << "the ramp's part " << k;
    }
    EXPECT_NEAR(inkIn(300, 5700, 1500, 6900), 50, 3) << "the pattern";
}

// Hatches and pattern brushes on pages printed as raster at 1200 dpi, on a
// monochrome and a colour printer, graphics or whole pages drawn by the
// engine: each prints its share of ink in the 600-dpi dots PCL 5e takes,
// as on vector pages (a hatch's one-dot lines eight dots apart an eighth,
// crossed ones 15/64; the brush half its dots). The colour bands were
// reduced by taking one dot of each block, which kept a hatch's line in
// full or lost it by where it fell: hatches at twice their ink or none.
TEST_F(Resolution1200, HatchesAndPatternsOnRasterPagesKeepTheirShareOfInk) {
    // On A5, in dots of 1200 dpi: six 900-dot squares in two rows.
    struct Fill {
        const char* fill;
        double ink;  // percent
    };
    const Fill fills[] = {{"hatch horizontal", 12.5}, {"hatch vertical", 12.5},     {"hatch fdiagonal", 12.5},
                          {"hatch bdiagonal", 12.5},  {"hatch cross", 100 * 15.0 / 64}, {"pattern 16 16 1", 50}};
    const auto square = [](int i) { return std::pair{300 + i % 3 * 1600, 300 + i / 3 * 1600}; };
    std::string job = "resolution 1200\npaper A5\npage\n";
    for (int i = 0; i < 6; ++i)
        job += "rect " + std::to_string(square(i).first) + " " + std::to_string(square(i).second) + " 900 900 " +
               fills[i].fill + "\n";
    job += "endpage\n";
    const fs::path file = bench.jobFile("hatches", job);
    struct Printer {
        const char* name;
        const char* base;
        qvtest::ModelEdit drawing;
    };
    const Printer printers[] = {{"pcl5e-600-1200-raster", "pcl5e-600", qvtest::model::rasterPages},
                                {"pcl5e-color-600-1200-raster", "pcl5e-color-600", qvtest::model::rasterPages},
                                {"pcl5e-color-600-1200-graphics", "pcl5e-color-600", qvtest::model::rasterGraphics}};
    for (const Printer& p : printers) {
        SCOPED_TRACE(p.name);
        const qvtest::PrinterSpec printer = qvtest::editedPrinter(p.name, p.base, {qvtest::model::resolution1200, p.drawing});
        if (const std::string why = bench.unavailable(printer); !why.empty()) GTEST_SKIP() << why;
        const qvtest::RenderedJob printed = bench.print(file, printer);
        ASSERT_TRUE(printed.error.empty()) << printed.error;
        ASSERT_EQ(printed.pages.size(), 1u);
        const qvtest::GrayPicture& page = printed.pages[0];
        // As in the test above: a box of 1200-dpi dots from the imageable
        // area's corner, on the averaged page.
        const auto at = [](int v) { return static_cast<uint32_t>((v / 2 + 150) / kAveraged); };
        for (int i = 0; i < 6; ++i) {
            const auto [x, y] = square(i);
            const double ink = 100 * (1 - page.mean(at(x + 100), at(y + 100), at(x + 800), at(y + 800)) / 255);
            EXPECT_NEAR(ink, fills[i].ink, 3) << fills[i].fill;
        }
    }
}

// A page printed as raster at 1200 dpi goes in pairs of its dots, each
// pair a dot of the 600-dpi raster: a black square whose edges fall on
// even dots prints whole dots of ink and no grey fringe, in a band of an
// odd number of dots too (A4's imageable width, 9321 dots here). Such a
// band was once reduced by its own width's ratio, which paired each odd
// dot with the even one after it: the page moved by a 1200-dpi dot and
// every edge on an even dot printed a dithered half dot beside it.
TEST(Resolution1200RasterPages, EdgesOnEvenDotsPrintWholeDotsOnAnyPaper) {
    qvtest::PrintBench bench(1);
    if (const std::string why = bench.unavailable(); !why.empty()) GTEST_SKIP() << why;
    const qvtest::PrinterSpec printer = qvtest::editedPrinter(
        "pcl5e-600-1200-raster", "pcl5e-600", {qvtest::model::resolution1200, qvtest::model::rasterPages});
    if (const std::string why = bench.unavailable(printer); !why.empty()) GTEST_SKIP() << why;
    const int margin = 150;  // a quarter inch of 600-dpi dots
    for (const char* paper : {"Letter", "A4"}) {
        SCOPED_TRACE(paper);
        const qvtest::RenderedJob printed = bench.print(
            bench.jobFile(std::string("square-") + paper,
                          std::string("resolution 1200\npaper ") + paper + "\npage\nrect 400 400 800 800\nendpage\n"),
            printer);
        ASSERT_TRUE(printed.error.empty()) << printed.error;
        ASSERT_EQ(printed.pages.size(), 1u);
        const qvtest::GrayPicture& page = printed.pages[0];
        int ink = 0, left = -1, right = -1, top = -1, bottom = -1;
        for (uint32_t y = 0; y < page.height; ++y)
            for (uint32_t x = 0; x < page.width; ++x) {
                if (page.at(x, y) >= 128) continue;
                ++ink;
                if (left < 0 || static_cast<int>(x) < left) left = static_cast<int>(x);
                right = std::max(right, static_cast<int>(x));
                if (top < 0) top = static_cast<int>(y);
                bottom = static_cast<int>(y);
            }
        EXPECT_EQ(ink, 400 * 400);
        // Its first column whole, not a dithered half of one.
        int column = 0;
        for (uint32_t y = 0; y < page.height; ++y) column += page.at(margin + 200, y) < 128;
        EXPECT_EQ(column, 400);
        EXPECT_EQ(left, margin + 200);
        EXPECT_EQ(right, margin + 599);
        EXPECT_EQ(top, margin + 200);
        EXPECT_EQ(bottom, margin + 599);
    }
}

// A grey line one dot of 1200 dpi wide, on a page printed as raster: each
// 600-dpi dot along it holds a quarter of the dots of the engine's
// halftone on it (two of its dots, each inked or not), and it prints that
// share of ink whichever way it runs and wherever it falls. Spread from
// dot to dot by error diffusion, the share of a line running along the
// raster's rows went into the paper below it, where it never added up to
// a dot (a rectangle's outline printed two of its sides), or the line
// printed twice its ink where the halftone inked both dots of every other
// pair of it.
TEST(Resolution1200RasterPages, AThinGreyLinePrintsItsShareOfInkEitherWay) {
    qvtest::PrintBench bench(1);
    if (const std::string why = bench.unavailable(); !why.empty()) GTEST_SKIP() << why;
    const qvtest::PrinterSpec printer = qvtest::editedPrinter(
        "pcl5e-600-1200-raster", "pcl5e-600", {qvtest::model::resolution1200, qvtest::model::rasterPages});
    if (const std::string why = bench.unavailable(printer); !why.empty()) GTEST_SKIP() << why;
    // Two lines 2000 dots long, across and down, each at an even and at an
    // odd dot, in dots of 1200 dpi.
    const std::string job = "resolution 1200\npaper A5\npage\n"
                            "path move 400 400 line 2400 400 stroke gray 55\n"
                            "path move 400 801 line 2400 801 stroke gray 55\n"
                            "path move 3000 400 line 3000 2400 stroke gray 55\n"
                            "path move 3401 400 line 3401 2400 stroke gray 55\n"
                            "endpage\n";
    const qvtest::RenderedJob printed = bench.print(bench.jobFile("thin-grey", job), printer);
    ASSERT_TRUE(printed.error.empty()) << printed.error;
    ASSERT_EQ(printed.pages.size(), 1u);
    const qvtest::GrayPicture& page = printed.pages[0];
    const int margin = 150;  // a quarter inch of 600-dpi dots
    // The dots of ink within four dots of 600 dpi of a line, along 800 of
    // them from 200 dots of 1200 dpi past its start (its ends left out).
    const auto inkNear = [&](int x, int y, bool across) {
        int ink = 0;
        for (int along = 0; along < 800; ++along)
            for (int off = -4; off <= 4; ++off) {
                const int px = margin + (across ? (x + 200) / 2 + along : x / 2 + off);
                const int py = margin + (across ? y / 2 + off : (y + 200) / 2 + along);
                if (page.at(static_cast<uint32_t>(px), static_cast<uint32_t>(py)) < 128) ++ink;
            }
        return ink;
    };
    struct Line {
        const char* name;
        int x, y;
        bool across;
    };
    const Line lines[] = {{"across at an even dot", 400, 400, true},
                          {"across at an odd dot", 400, 801, true},
                          {"down at an even dot", 3000, 400, false},
                          {"down at an odd dot", 3401, 400, false}};
    for (const Line& line : lines) {
        // A quarter of 800 dots at the engine's halftone of the grey on a
        // line of single dots: half to five eighths of them (as the vector
        // page prints it), 200 to 250.
        const int ink = inkNear(line.x, line.y, line.across);
        std::printf("[ measured ] a grey line %s: %d dots of ink along 800\n", line.name, ink);
        EXPECT_GE(ink, 170) << line.name;
        EXPECT_LE(ink, 280) << line.name;
    }
}

// An image one dot of 1200 dpi wide (or high) covers part of a dot of the
// 600-dpi raster it goes in: it keeps that dot wherever its edges fall (at
// an odd place both edges round to one), as it prints at an even place.
TEST(Resolution1200Images, AnImageOneDotWidePrintsAtOddPlacesToo) {
    qvtest::PrintBench bench(1);
    if (const std::string why = bench.unavailable(); !why.empty()) GTEST_SKIP() << why;
    const qvtest::PrinterSpec fine =
        qvtest::editedPrinter("pcl5e-600-1200", "pcl5e-600", {qvtest::model::resolution1200});
    std::ofstream column(bench.scratch() / "column.pbm", std::ios::binary);
    column << "P4 1 400\n" << std::string(400, '\x80');
    column.close();
    std::ofstream row(bench.scratch() / "row.pbm", std::ios::binary);
    row << "P4 400 1\n" << std::string(50, '\xFF');
    row.close();
    const int margin = 150;  // a quarter inch of 600-dpi dots
    for (const int at : {400, 401}) {
        for (const bool across : {false, true}) {
            SCOPED_TRACE(std::string(across ? "a row" : "a column") + " at " + std::to_string(at));
            const std::string image = across ? "image 400 " + std::to_string(at) + " file row.pbm"
                                             : "image " + std::to_string(at) + " 400 file column.pbm";
            const qvtest::RenderedJob printed = bench.print(
                bench.jobFile("one-dot-" + std::to_string(at) + (across ? "-row" : "-column"),
                              "resolution 1200\npage\n" + image + "\nendpage\n"),
                fine);
            ASSERT_TRUE(printed.error.empty()) << printed.error;
            ASSERT_EQ(printed.pages.size(), 1u);
            const qvtest::GrayPicture& page = printed.pages[0];
            // The dots of ink, and the column (or row) they stand in: the
            // 600-dpi dot holding the image.
            int ink = 0, first = -1, last = -1;
            for (uint32_t y = 0; y < page.height; ++y)
                for (uint32_t x = 0; x < page.width; ++x) {
                    if (page.at(x, y) >= 128) continue;
                    ++ink;
                    const int v = static_cast<int>(across ? y : x);
                    if (first < 0 || v < first) first = v;
                    last = std::max(last, v);
                }
            EXPECT_EQ(ink, 200);
            EXPECT_EQ(first, margin + at / 2);
            EXPECT_EQ(last, margin + at / 2);
        }
    }
}

}  // namespace

}  // namespace qvt_resolution_1200_test
