// Clip paths of many edges, printed whole through qvprint: every page
// language prints exactly the pixels of the engine's region of the path
// (PCL 5e as its rectangles, PCL XL and PostScript as its outline, the
// printer that prints pages as raster as the engine draws), and a clip too
// complex for a printer stops the job at its line, the output as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/print_bench.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_clip_region_pages_test {

namespace {

using namespace hosttest;

// Drawing's x = 0 and y = 0 lie a quarter inch into the sheet.
constexpr int kMargin = 600 / 4;

struct Point {
    int x, y;
};

// A star of `n` points around (cx, cy): spikes between two radii, thinner
// than a pixel at their tips when there are many.
std::vector<Point> star(int n, int cx, int cy, double outer, double inner) {
    std::vector<Point> points;
    for (int i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * i / n, r = i % 2 ? inner : outer;
        points.push_back(Point{static_cast<int>(std::lround(cx + r * std::cos(a))),
                               static_cast<int>(std::lround(cy + r * std::sin(a)))});
    }
    return points;
}

// A path crossing itself at every turn: a walk of long steps inside a box.
std::vector<Point> scribble(int n, int step, int left, int top, int right, int bottom, uint32_t seed) {
    std::vector<Point> points;
    int x = (left + right) / 2, y = (top + bottom) / 2;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x = std::clamp(x + static_cast<int>(seed >> 8) % (2 * step + 1) - step, left, right);
        seed = seed * 1664525u + 1013904223u;
        y = std::clamp(y + static_cast<int>(seed >> 8) % (2 * step + 1) - step, top, bottom);
        points.push_back(Point{x, y});
    }
    return points;
}

std::string clipPath(const std::vector<Point>& points, bool winding) {
    std::string s = "clip path move " + std::to_string(points[0].x) + " " + std::to_string(points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i)
        s += " line " + std::to_string(points[i].x) + " " + std::to_string(points[i].y);
    return s + " close" + (winding ? " winding" : "") + "\n";
}

// The engine's region of the path on a page of the size given, one byte a
// pixel (1 inside).
std::vector<uint8_t> regionOf(const std::vector<Point>& points, bool winding, int width, int height) {
    std::vector<uint8_t> inside(static_cast<std::size_t>(width) * height, 0);
    PATHOBJ* ppo = EngCreatePath();
    PATHOBJ_bMoveTo(ppo, POINTFIX{points[0].x * 16, points[0].y * 16});
    for (std::size_t i = 1; i < points.size(); ++i) {
        POINTFIX p{points[i].x * 16, points[i].y * 16};
        PATHOBJ_bPolyLineTo(ppo, &p, 1);
    }
    PATHOBJ_bCloseFigure(ppo);
    CLIPOBJ* pco = EngCreateClip();
    const RECTL page{0, 0, width, height};
    EXPECT_EQ(QVEng_SetClipPathWithin(pco, ppo, winding ? TRUE : FALSE, &page, 0), 1);
    CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 0);
    struct {
        ULONG c;
        RECTL arcl[16];
    } batch{};
    BOOL more;
    do {
        more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
        for (ULONG k = 0; k < batch.c; ++k)
            for (LONG y = batch.arcl[k].top; y < batch.arcl[k].bottom; ++y)
                for (LONG x = batch.arcl[k].left; x < batch.arcl[k].right; ++x)
                    inside[static_cast<std::size_t>(y) * width + x] = 1;
    } while (more);
    EngDeleteClip(pco);
    EngDeletePath(ppo);
    return inside;
}

class ClipRegionPages : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = bench.unavailable(); !why.empty()) GTEST_SKIP() << why;
    }

    // Dots as the printers print them: 600 dpi, none averaged.
    qvtest::PrintBench bench{1};
};

}  // namespace

TEST_F(ClipRegionPages, ClipPathsOfManyEdgesPrintTheEnginesRegionInEveryLanguage) {
    // A star whose spikes end in pixels of their own (its outline goes to
    // PCL XL and PostScript as one figure joining hundreds of pieces) and
    // a path crossing itself hundreds of times, under both rules; each
    // clips a black fill of the page's top.
    const std::vector<qvtest::PrinterSpec> printers = {
        qvtest::stockPrinter("pcl5e-600"), qvtest::stockPrinter("pclxl-600"), qvtest::stockPrinter("ps-600"),
        qvtest::rasterPrinter("pcl5e-600", "r")};
    struct Case {
        std::vector<Point> points;
        bool winding;
    };
    const Case cases[] = {{star(1200, 1200, 1000, 900, 620), false},
                          {scribble(400, 300, 200, 100, 4000, 1900, 94), false},
                          {scribble(400, 300, 200, 100, 4000, 1900, 94), true}};
    constexpr int kWidth = 4400, kHeight = 2000;
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        const std::vector<uint8_t> want = regionOf(cases[c].points, cases[c].winding, kWidth, kHeight);
        const std::string job = "page\n" + clipPath(cases[c].points, cases[c].winding) + "rect 0 0 " +
                                std::to_string(kWidth) + " " + std::to_string(kHeight) + " gray 100\nendpage\n";
        const fs::path file = bench.jobFile("clip-" + std::to_string(c), job);
        const std::vector<qvtest::RenderedJob> printed =
            qvtest::printGroup(bench, printers, [&](const qvtest::PrinterSpec&) { return file; }, 2);
        for (const qvtest::RenderedJob& run : printed) {
            SCOPED_TRACE(run.printer);
            ASSERT_EQ(run.error, "");
            ASSERT_EQ(run.pages.size(), 1u);
            const qvtest::GrayPicture& got = run.pages[0];
            ASSERT_GE(got.width, static_cast<uint32_t>(kWidth + kMargin));
            ASSERT_GE(got.height, static_cast<uint32_t>(kHeight + kMargin));
            std::size_t wrong = 0;
            std::string first;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const bool ink = got.at(x + kMargin, y + kMargin) < 128;
                    if (ink == (want[static_cast<std::size_t>(y) * kWidth + x] != 0)) continue;
                    if (!wrong++) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
                }
            EXPECT_EQ(wrong, 0u) << "dots not as the region has them, the first at " << first;
        }
    }
}

TEST_F(ClipRegionPages, AClipTooComplexForThePrinterStopsTheJobAtItsLine) {
    // Long steps across the page: every row crosses thousands of edges,
    // and the region would take millions of rectangles.
    ASSERT_EQ(bench.make(qvtest::stockPrinter("pclxl-600", "p")), "");
    const fs::path job = bench.jobFile("complex", "page\nrect 100 100 300 300\nendpage\npage\n" +
                                                      clipPath(scribble(16000, 2500, 0, 0, 4800, 6200, 7), false) +
                                                      "rect 0 0 4800 6200 gray 50\nendpage\n");
    const fs::path out = bench.scratch() / "out.prn";
    std::ofstream(out) << "as it was";
    const Outcome run = qvprint(bench.storeOption() + " print " + quoted(job.string()) + " -o " +
                                quoted(out.string()) + " --printer p");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(":5: clip path: too complex for the printer: the region inside the path takes more "
                           "than 2000000 rectangles of pixels on the page; the job stopped at page 2: nothing was "
                           "printed, " + out.string() + " was left as it was"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(readFile(out), "as it was");
}

}  // namespace qvt_clip_region_pages_test
