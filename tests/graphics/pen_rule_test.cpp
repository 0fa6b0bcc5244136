// The pen rule (graphics/pen.h): the widths PostScript (in fractions of a
// unit) and PCL XL (in whole units, 0 the printer's one-dot line) are sent
// for a pen, and the half-dot move of odd pens, over a table of pen widths,
// page scales and job resolutions: each row's numbers worked out by hand
// from the rule's steps, so that a change to the rule shows here first.
#include <cmath>
#include <cstdint>
#include <string>

#include "graphics/pen.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pen_rule_test {

namespace {

using graphics::kNarrowestOffDots;
using graphics::kNarrowestOnDots;
using graphics::kTouchedDiagonalExcess;
using graphics::kTouchedExcessOffDots;

struct Row {
    const char* why;
    int32_t width;        // the pen, in page units
    double scale;         // the page transform's
    double jobDpi;        // the job's resolution
    double dotsPerUnit;   // the printer's dots a page unit
    double postScript;    // the width sent, in page units
    int32_t pclXl;        // the whole units sent
    double halfDot;       // the odd pen's move, in page units
};

// Step 1 (whole dots): 2 dots and more go the square root of 2 narrower,
// at least 1.25; under 2 as they are (PCL XL: 0 for a unit of a dot).
// Step 2 (off them): 1.21 narrower, at least 1.05 (PCL XL: the nearest
// whole units, at least a dot), or the one-dot line (0) where that line
// inks nearer the engine's. Step 4: PCL XL narrows on whole dots by whole
// units.
const Row kRows[] = {
    {"the cosmetic pen", 0, 1, 600, 1, 0, 0, 0},
    {"a one-dot pen is the one-dot line", 1, 1, 600, 1, 1, 0, 0},
    {"two dots: the narrowest on whole dots", 2, 1, 600, 1, 1.25, 1, 0},
    {"three dots: narrowed, moved half a dot", 3, 1, 600, 1, 1.5858, 2, 0.5},
    {"four dots", 4, 1, 600, 1, 2.5858, 3, 0},
    {"five dots", 5, 1, 600, 1, 3.5858, 4, 0.5},
    {"seven dots: PCL XL a whole dot narrower", 7, 1, 600, 1, 5.5858, 6, 0.5},
    {"sixteen dots", 16, 1, 600, 1, 14.5858, 15, 0},
    {"a 300-dpi unit is two dots: the narrowest, PCL XL as it is", 1, 1, 300, 2, 0.625, 1, 0},
    {"two 300-dpi units", 2, 1, 300, 2, 1.2929, 2, 0},
    {"three 300-dpi units, moved half a unit", 3, 1, 300, 2, 2.2929, 3, 0.5},
    {"a 300-dpi page at half size is on whole dots", 2, 0.5, 300, 1, 1.25, 1, 0},
    {"a page printed twice as large, on whole dots", 3, 2, 600, 2, 2.2929, 3, 0},
    // A 1200-dpi job: its stream asks the printer for 1200 dots an inch and
    // the printer images at them, a unit a dot of its own (not half a dot
    // of 600). Each width by the stroke rule: every dot the outline
    // touches is inked, a diagonal 1.41 dots more, so PostScript sends D -
    // 1.41 (at least 1.25), PCL XL D - 1 whole units; a line of 6 dots
    // prints 6 of the printer's, 3 of 600 dpi, as a 3-dot pen at 600 does.
    {"1200 dpi: one unit is the printer's one-dot line", 1, 1, 1200, 1, 1, 0, 0},
    {"1200 dpi: 2 dots, the narrowest on whole dots (0.59 < 1.25)", 2, 1, 1200, 1, 1.25, 1, 0},
    {"1200 dpi: 3 dots, 1.59 sent, moved half a dot", 3, 1, 1200, 1, 1.5858, 2, 0.5},
    {"1200 dpi: 6 dots (3 of 600 dpi), 4.59 sent", 6, 1, 1200, 1, 4.5858, 5, 0},
    {"1200 dpi: 7 dots, 5.59 sent, moved half a dot", 7, 1, 1200, 1, 5.5858, 6, 0.5},
    {"1200 dpi printed twice as large: 6 dots, 4.59 sent (2.29 units), PCL XL 3 units", 3, 2, 1200, 2, 2.2929, 3, 0},
    {"1200 dpi at half size: 2 dots off whole dots, 1.05 sent (2.1 units), PCL XL 2 units", 4, 0.5, 1200, 0.5, 2.1, 2,
     0},
    {"1200 dpi, N-up's two to a sheet: 3.68 dots, 2.48 sent (4.03 units), PCL XL 4 units", 6, 0.6139, 1200, 0.6139,
     4.0337, 4, 0},
    {"half size: a dot and less as it is", 2, 0.5, 600, 0.5, 2, 0, 0},
    {"half size: 1.5 dots, the narrowest off dots", 3, 0.5, 600, 0.5, 2.1, 2, 0},
    {"half size: 2 dots", 4, 0.5, 600, 0.5, 2.1, 2, 0},
    {"half size: 4 dots, 1.21 narrower", 8, 0.5, 600, 0.5, 5.5858, 6, 0},
    {"N-up's two to a sheet: 1.2 dots, the one-dot line", 2, 0.6139, 600, 0.6139, 0, 0, 0},
    {"N-up's two to a sheet: 1.8 dots", 3, 0.6139, 600, 0.6139, 1.7104, 2, 0},
    {"N-up's two to a sheet: 2.5 dots", 4, 0.6139, 600, 0.6139, 2.0337, 2, 0},
    {"N-up's two to a sheet: 6.1 dots", 10, 0.6139, 600, 0.6139, 8.0337, 8, 0},
    {"scale 80: 1.6 dots, PCL XL the one-dot line", 2, 0.8, 600, 0.8, 1.3125, 0, 0},
    {"scale 80: 2.4 dots", 3, 0.8, 600, 0.8, 1.4911, 2, 0},
};

TEST(PenRule, EachLanguagesWidthAndTheHalfDotMoveFollowTheRule) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.why);
        const double dotsPerUnit = graphics::printerDotsPerUnit(row.scale, row.jobDpi);
        EXPECT_NEAR(dotsPerUnit, row.dotsPerUnit, 1e-9);
        EXPECT_NEAR(graphics::touchingPrinterPenWidth(row.width, dotsPerUnit), row.postScript, 1e-4);
        EXPECT_EQ(graphics::touchingPrinterWholePenWidth(row.width, dotsPerUnit), row.pclXl);
        EXPECT_NEAR(graphics::oddPenHalfDot(row.width, row.scale), row.halfDot, 1e-9);
    }
}

// The rule's own numbers: what a touched dot adds across a diagonal, the
// halfway excess off the printer's dots and the narrowest lines; which
// pages are on whole dots; and the width left unknown without a scale.
TEST(PenRule, ItsNumbersAndWhereItsStepsApply) {
    EXPECT_NEAR(kTouchedDiagonalExcess, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(kTouchedExcessOffDots, 1.2071, 1e-4);
    EXPECT_LT(kNarrowestOffDots, kNarrowestOnDots);
    EXPECT_EQ(graphics::kPrinterDotsPerInch, 600);
    // The resolution the printer images at: a finer job's own, else 600
    // (a 300-dpi job's, and one not known).
    const struct {
        double job, printer;
    } resolutions[] = {{1200, 1200}, {600, 600}, {300, 600}, {0, 600}, {2400, 2400}};
    for (const auto& r : resolutions) EXPECT_EQ(graphics::printerDotsPerInch(r.job), r.printer) << r.job;
    const struct {
        double dotsPerUnit;
        bool onDots;
    } pages[] = {{1, true}, {2, true}, {2.005, true}, {1.5, false}, {0.5, false}, {0.6139, false}, {0.9999999, true}};
    for (const auto& page : pages) EXPECT_EQ(graphics::onPrinterDots(page.dotsPerUnit), page.onDots) << page.dotsPerUnit;
    // No scale known: the pen as it is.
    EXPECT_EQ(graphics::touchingPrinterPenWidth(5, 0), 5);
    EXPECT_EQ(graphics::touchingPrinterWholePenWidth(5, 0), 5);
    // A resolution not known: the scale alone.
    EXPECT_NEAR(graphics::printerDotsPerUnit(-0.5, 0), 0.5, 1e-12);
    // A turned or mirrored transform's scale counts by its size.
    EXPECT_NEAR(graphics::oddPenHalfDot(3, -1), -0.5, 1e-12);
    EXPECT_EQ(graphics::oddPenHalfDot(3, 0), 0);
}

// Steps 1 and 2 as sums: the width sent and what a touched dot adds make
// the engine's width again wherever the pen is not held at a narrowest
// line, sent as the one-dot line or (a dot and less) as it is.
TEST(PenRule, TheWidthSentAndWhatATouchedDotAddsMakeTheEnginesWidth) {
    for (int width = 2; width <= 40; ++width) {
        SCOPED_TRACE(width);
        const double onDots = graphics::touchingPrinterPenWidth(width, 1);
        if (width - kTouchedDiagonalExcess >= kNarrowestOnDots) {
            EXPECT_NEAR(onDots + kTouchedDiagonalExcess, width, 1e-9);
        } else {
            EXPECT_NEAR(onDots, kNarrowestOnDots, 1e-9);
        }
        for (const double dotsPerUnit : {0.5, 0.6139, 0.8}) {
            const double dots = width * dotsPerUnit;
            const double sent = graphics::touchingPrinterPenWidth(width, dotsPerUnit) * dotsPerUnit;
            if (sent == 0) continue;
            if (dots - kTouchedExcessOffDots >= kNarrowestOffDots) {
                EXPECT_NEAR(sent + kTouchedExcessOffDots, dots, 1e-9) << dotsPerUnit;
            } else if (dots > 1) {
                EXPECT_NEAR(sent, kNarrowestOffDots, 1e-9) << dotsPerUnit;
            } else {
                EXPECT_NEAR(sent, dots, 1e-9) << "a dot and less goes as it is, " << dotsPerUnit;
            }
            // PCL XL's whole units: the nearest to PostScript's width, or
            // the fewest that reach a dot.
            const int32_t units = graphics::touchingPrinterWholePenWidth(width, dotsPerUnit);
            const auto fewest = static_cast<int32_t>(std::ceil(graphics::kNarrowestWholeOffDots / dotsPerUnit));
            if (units > 0 && units != fewest) {
                EXPECT_LE(std::abs(units - sent / dotsPerUnit), 0.5 + 1e-9) << dotsPerUnit;
            }
        }
    }
}

}  // namespace
}  // namespace qvt_pen_rule_test
