// Pattern brushes on a black-and-white PostScript printer keep the grey of
// their colours whatever the tile's size: held against PCL XL's print of
// the same tiles (sizes 1 to 16 each way, every depth a brush comes in),
// fill by fill, in the ink each fill averages to, on pages at their size
// and printed smaller and larger.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/print_bench.h"

#include <gtest/gtest.h>

namespace qvt_pattern_grey_test {

namespace {

// 600-dpi pages averaged over squares of this many dots.
constexpr int kAveraged = 6;
// Fills of kSide dots, kPitch apart, kAcross to a row.
constexpr int kSide = 420, kPitch = 540, kAcross = 8;

struct Tile {
    int width, height;
};

std::vector<Tile> tiles() {
    std::vector<Tile> out;
    for (int s = 1; s <= 16; ++s) out.push_back({s, s});
    for (int s = 1; s <= 16; ++s) out.push_back({s, 17 - s});
    return out;
}

// The fills' layout in the job's units: kAcross to a row, or half as many
// on a page printed larger (which would reach past the sheet).
int acrossAt(int percent) { return percent > 100 ? kAcross / 2 : kAcross; }

// One page per depth: each tile a fill of a blue (a 77 % grey) ramping to
// white (see the README's patterns); the page at `percent` of its size.
std::string jobText(const std::vector<int>& depths, int percent = 100) {
    std::string job = percent == 100 ? "" : "scale " + std::to_string(percent) + "\n";
    const int across = acrossAt(percent);
    for (const int bits : depths) {
        job += "page\n";
        const std::vector<Tile> all = tiles();
        for (std::size_t i = 0; i < all.size(); ++i) {
            const int x = 60 + static_cast<int>(i % across) * kPitch, y = 60 + static_cast<int>(i / across) * kPitch;
            job += "rect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(kSide) + " " +
                   std::to_string(kSide) + " rgb 40 40 200 pattern " + std::to_string(all[i].width) + " " +
                   std::to_string(all[i].height) + " " + std::to_string(bits) + "\n";
        }
        job += "endpage\n";
    }
    return job;
}

// The darkness (0 white, 1 black) inside fill i, a margin off its edges,
// in the picture's averaged pixels; the job's coordinates start a quarter
// inch (150 dots) into the sheet, and the page is printed at `percent`.
double darkness(const qvtest::GrayPicture& page, std::size_t i, int percent = 100) {
    const double s = percent / 100.0;
    const int across = acrossAt(percent);
    const double x = 150 + s * (60 + static_cast<int>(i % across) * kPitch),
                 y = 150 + s * (60 + static_cast<int>(i / across) * kPitch);
    const double margin = 60 * s, side = kSide * s;
    const double mean = page.mean(static_cast<uint32_t>((x + margin) / kAveraged),
                                  static_cast<uint32_t>((y + margin) / kAveraged),
                                  static_cast<uint32_t>((x + side - margin) / kAveraged),
                                  static_cast<uint32_t>((y + side - margin) / kAveraged));
    return 1.0 - mean / 255.0;
}

TEST(PatternGrey, APostScriptPatternKeepsItsGreyAtEveryTileSizeAndDepth) {
    qvtest::PrintBench bench(kAveraged);
    const qvtest::PrinterSpec xl = qvtest::stockPrinter("pclxl-600");
    const qvtest::PrinterSpec ps = qvtest::stockPrinter("ps-600");
    for (const qvtest::PrinterSpec* p : {&xl, &ps})
        if (const std::string why = bench.unavailable(*p); !why.empty()) GTEST_SKIP() << why;
    const int depths[] = {1, 4, 8, 24, 32};
    const std::filesystem::path job = bench.jobFile("patterns", jobText({std::begin(depths), std::end(depths)}));
    const std::vector<qvtest::RenderedJob> printed =
        qvtest::printGroup(bench, {xl, ps}, [&](const qvtest::PrinterSpec&) { return job; }, 2);
    for (const qvtest::RenderedJob& r : printed) ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(printed[0].pages.size(), 5u);
    ASSERT_EQ(printed[1].pages.size(), 5u);
    const std::vector<Tile> all = tiles();
    double most = 0;
    for (std::size_t page = 0; page < 5; ++page)
        for (std::size_t i = 0; i < all.size(); ++i) {
            const double want = darkness(printed[0].pages[page], i), got = darkness(printed[1].pages[page], i);
            most = std::max(most, std::abs(want - got));
            // PCL XL dithers each tile four times its size: its own grey
            // is a few hundredths off the colour's, and so is a dither of
            // the whole fill.
            EXPECT_NEAR(got, want, 0.05) << all[i].width << " x " << all[i].height << " at " << depths[page]
                                         << " bits a pixel";
        }
    std::printf("[ measured ] the largest difference from PCL XL's darkness: %.3f\n", most);
}

// The same on pages printed smaller and larger (at half size, as two
// pages a sheet print, and at 141 %, as A5 fitted to A4): a tile keeps the
// grey PCL XL prints it in at its size, whatever the size of its page (at
// half size an 8 x 8 ramp printed 0.23 dark against 0.38, a 32 x 8 one of
// 4 bits nothing at all, when the tiles were dithered for the page's units
// and the printer sampled that dither down). Held for the tiles whose
// pixels each have a dot of their printed cell (a square of four times the
// tile's shorter side, in the page's units): a cell of fewer dots prints
// some of the tile's rows or columns only, which ones each printer's
// sampling picks (no two languages agree on those, at any size).
TEST(PatternGrey, APostScriptPatternKeepsItsGreyOnPagesPrintedSmallerAndLarger) {
    qvtest::PrintBench bench(kAveraged);
    const qvtest::PrinterSpec xl = qvtest::stockPrinter("pclxl-600");
    const qvtest::PrinterSpec ps = qvtest::stockPrinter("ps-600");
    for (const qvtest::PrinterSpec* p : {&xl, &ps})
        if (const std::string why = bench.unavailable(*p); !why.empty()) GTEST_SKIP() << why;
    const std::vector<int> depths = {1, 4, 8, 24};
    const std::vector<Tile> all = tiles();
    const qvtest::RenderedJob reference = bench.print(bench.jobFile("patterns", jobText(depths)), xl);
    ASSERT_TRUE(reference.error.empty()) << reference.error;
    ASSERT_EQ(reference.pages.size(), depths.size());
    for (const int percent : {50, 141}) {
        SCOPED_TRACE(std::to_string(percent) + " %");
        const qvtest::RenderedJob printed =
            bench.print(bench.jobFile("patterns-" + std::to_string(percent), jobText(depths, percent)), ps);
        ASSERT_TRUE(printed.error.empty()) << printed.error;
        ASSERT_EQ(printed.pages.size(), depths.size());
        double most = 0;
        for (std::size_t page = 0; page < depths.size(); ++page)
            for (std::size_t i = 0; i < all.size(); ++i) {
                const int shorter = std::min(all[i].width, all[i].height), longer = std::max(all[i].width, all[i].height);
                if (4 * shorter * percent < longer * 100) continue;
                const double want = darkness(reference.pages[page], i),
                             got = darkness(printed.pages[page], i, percent);
                most = std::max(most, std::abs(want - got));
                EXPECT_NEAR(got, want, 0.05) << all[i].width << " x " << all[i].height << " at " << depths[page]
                                             << " bits a pixel";
            }
        std::printf("[ measured ] at %d %%, the largest difference from PCL XL's darkness: %.3f\n", percent, most);
    }
}

}  // namespace

}  // namespace qvt_pattern_grey_test
