// Pattern brushes on a black-and-white PostScript printer keep the grey of
// their colours whatever the tile's size: held against PCL XL's print of
// the same tiles (sizes 1 to 16 each way, every depth a brush comes in),
// fill by fill, in the ink each fill averages to.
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

// One page per depth: each tile a fill of a blue (a 77 % grey) ramping to
// white (see the README's patterns).
std::string jobText() {
    std::string job;
    for (const int bits : {1, 4, 8, 24, 32}) {
        job += "page\n";
        const std::vector<Tile> all = tiles();
        for (std::size_t i = 0; i < all.size(); ++i) {
            const int x = 60 + static_cast<int>(i % kAcross) * kPitch, y = 60 + static_cast<int>(i / kAcross) * kPitch;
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
// inch (150 dots) into the sheet.
double darkness(const qvtest::GrayPicture& page, std::size_t i) {
    const int x = 150 + 60 + static_cast<int>(i % kAcross) * kPitch, y = 150 + 60 + static_cast<int>(i / kAcross) * kPitch;
    const int margin = 60;
    const double mean = page.mean(static_cast<uint32_t>((x + margin) / kAveraged),
                                  static_cast<uint32_t>((y + margin) / kAveraged),
                                  static_cast<uint32_t>((x + kSide - margin) / kAveraged),
                                  static_cast<uint32_t>((y + kSide - margin) / kAveraged));
    return 1.0 - mean / 255.0;
}

TEST(PatternGrey, APostScriptPatternKeepsItsGreyAtEveryTileSizeAndDepth) {
    qvtest::PrintBench bench(kAveraged);
    const qvtest::PrinterSpec xl = qvtest::stockPrinter("pclxl-600");
    const qvtest::PrinterSpec ps = qvtest::stockPrinter("ps-600");
    for (const qvtest::PrinterSpec* p : {&xl, &ps})
        if (const std::string why = bench.unavailable(*p); !why.empty()) GTEST_SKIP() << why;
    const std::filesystem::path job = bench.jobFile("patterns", jobText());
    const std::vector<qvtest::RenderedJob> printed =
        qvtest::printGroup(bench, {xl, ps}, [&](const qvtest::PrinterSpec&) { return job; }, 2);
    for (const qvtest::RenderedJob& r : printed) ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(printed[0].pages.size(), 5u);
    ASSERT_EQ(printed[1].pages.size(), 5u);
    const int depths[] = {1, 4, 8, 24, 32};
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

}  // namespace

}  // namespace qvt_pattern_grey_test
