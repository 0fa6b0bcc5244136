// The cosmetic pen (width 0) under the pen rule (graphics/pen.h, step 5):
// the engine's one-pixel line, a dot of the job's resolution whatever a
// layout scales the page by. Each row worked out by hand: at 600 and 1200
// dpi the printers' one-dot line (0) on a page at its own size, printed
// larger (fit) and smaller (N-up); at 300 dpi a line of two of the
// printer's dots, sent as a pen of two dots would be on the same page.
#include <cstdint>

#include "graphics/pen.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_cosmetic_pen_test {

namespace {

struct Row {
    const char* why;
    double scale;       // the page transform's
    double jobDpi;      // the job's resolution (0: not known)
    double dots;        // the printer's dots of the line
    double postScript;  // the width sent, in page units
    int32_t pclXl;      // the whole units sent
};

const Row kRows[] = {
    {"600 dpi at its own size", 1, 600, 1, 0, 0},
    {"600 dpi printed larger (Monarch fitted to A4)", 1.5988, 600, 1, 0, 0},
    {"600 dpi printed twice as large, on whole dots", 2, 600, 1, 0, 0},
    {"600 dpi printed smaller (4-up)", 0.4786, 600, 1, 0, 0},
    {"1200 dpi printed larger", 1.5988, 1200, 1, 0, 0},
    {"a resolution not known", 1.5988, 0, 1, 0, 0},
    // Two dots on whole dots: 2 - 1.41 is under 1.25, so 1.25 dots, 0.625
    // of a unit of two dots; PCL XL's unit of two dots goes as it is.
    {"300 dpi at its own size", 1, 300, 2, 0.625, 1},
    // Off whole dots (3.2 a unit): 2 - 1.21 is under 1.05, so 1.05 dots,
    // and 2 x 2 >= 0.95 x (1.05 + 1.21): not the one-dot line. PCL XL: the
    // whole units nearest 2 - 1.21 dots, at least a dot, are one (3.2
    // dots), and 2 x 2 < 0.95 x (3.2 + 1.21): the one-dot line.
    {"300 dpi printed larger", 1.6, 300, 2, 1.05 / 3.2, 0},
    // Off whole dots (0.8 a unit): 1.05 dots as above, 1.3125 units. PCL
    // XL: at least a dot is 2 units (1.6 dots), and 2 x 2 >= 0.95 x (1.6 +
    // 1.21).
    {"300 dpi printed smaller", 0.4, 300, 2, 1.05 / 0.8, 2},
};

TEST(CosmeticPen, IsOneDotOfTheJobWhateverThePageScale) {
    for (const Row& r : kRows) {
        const double perUnit = graphics::printerDotsPerUnit(r.scale, r.jobDpi);
        EXPECT_DOUBLE_EQ(graphics::cosmeticPenDots(r.jobDpi), r.dots) << r.why;
        EXPECT_NEAR(graphics::touchingPrinterCosmeticPenWidth(perUnit, r.jobDpi), r.postScript, 1e-9) << r.why;
        EXPECT_EQ(graphics::touchingPrinterCosmeticWholePenWidth(perUnit, r.jobDpi), r.pclXl) << r.why;
    }
}

// A pen of a unit is not the cosmetic pen: it scales with the page (the
// page printed 1.6 times larger: 1.6 dots, sent 1.05 wide on PostScript).
TEST(CosmeticPen, APenOfAUnitScalesWithThePage) {
    EXPECT_NEAR(graphics::touchingPrinterPenWidth(1, 1.6), 1.05 / 1.6, 1e-9);
    EXPECT_GT(graphics::touchingPrinterPenWidth(1, 1.6), graphics::touchingPrinterCosmeticPenWidth(1.6, 600));
}

}  // namespace

}  // namespace qvt_cosmetic_pen_test
