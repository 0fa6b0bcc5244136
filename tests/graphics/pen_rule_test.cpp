// The pen rule (graphics/pen.h): the widths PostScript (in fractions of a
// unit) and PCL XL (in whole units, 0 the printer's one-dot line) are sent
// for a pen, and the half-dot move of odd pens, over a table of pen widths,
// page scales (those of pages at their own size, printed larger, and each
// layout's cells) and job resolutions: each row's numbers worked out by
// hand from the rule's steps, so that a change to the rule shows here
// first. The page oracle holds what the printers ink to its own reckoning
// of the rule, not to these functions.
#include <cmath>
#include <cstdint>
#include <string>

#include "graphics/pen.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pen_rule_test {

namespace {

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
    // The scales the layouts give (the sheet model's cells: six up on
    // Monarch and on Letter, four up, two up on Legal and A4, fit A4
    // scaled from Legal, Letter, Executive and Monarch), worked the same
    // way: D the pen's dots; off whole dots PostScript sends D - 1.2071, at
    // least 1.05 (the one-dot line where D * D < 0.95 (sent + 1.2071)),
    // PCL XL the nearest whole units to that (at least 0.999 dots: at
    // least ceil(0.999 / scale) units), the one-dot line alike.
    {"six up on Monarch: 0.84 dots as it is, PCL XL the one-dot line", 3, 0.28, 600, 0.28, 3, 0, 0},
    {"six up on Monarch: 1.4 dots, the one-dot line (1.96 < 0.95 x 2.2571)", 5, 0.28, 600, 0.28, 0, 0, 0},
    {"six up on Monarch: 1.68 dots, 1.05 sent (3.75 units), PCL XL at least 4 units", 6, 0.28, 600, 0.28, 3.75, 4, 0},
    {"six up on Monarch: 3.36 dots, 2.1529 sent, PCL XL 7.69 units to 8", 12, 0.28, 600, 0.28, 7.6889, 8, 0},
    {"six up on Letter: 1.44 dots, the one-dot line", 4, 0.3608, 600, 0.3608, 0, 0, 0},
    {"six up on Letter: 1.80 dots, 1.05 sent, PCL XL at least 3 units", 5, 0.3608, 600, 0.3608, 2.9102, 3, 0},
    {"six up on Letter: 2.89 dots, 1.6793 sent, PCL XL 4.65 units to 5", 8, 0.3608, 600, 0.3608, 4.6544, 5, 0},
    {"four up: 1.40 dots, the one-dot line", 3, 0.4669, 600, 0.4669, 0, 0, 0},
    {"four up: 1.87 dots, 1.05 sent, PCL XL at least 3 units", 4, 0.4669, 600, 0.4669, 2.2489, 3, 0},
    {"four up: 2.33 dots, 1.1274 sent (2.41 units), PCL XL at least 3", 5, 0.4669, 600, 0.4669, 2.4146, 3, 0},
    {"four up: 3.74 dots, 2.5281 sent, PCL XL 5.41 units to 5", 8, 0.4669, 600, 0.4669, 5.4146, 5, 0},
    {"two up on Legal: 1.14 dots, the one-dot line", 2, 0.571, 600, 0.571, 0, 0, 0},
    {"two up on Legal: 2.28 dots, 1.0769 sent, PCL XL 1.89 units to 2", 4, 0.571, 600, 0.571, 1.8860, 2, 0},
    {"two up on Legal: 2.86 dots, 1.6479 sent, PCL XL 2.89 units to 3", 5, 0.571, 600, 0.571, 2.8860, 3, 0},
    {"two up on Letter: 3.07 dots, 1.8624 sent, PCL XL 3.03 units to 3", 5, 0.6139, 600, 0.6139, 3.0337, 3, 0},
    {"two up on A4: 1.99 dots, 1.05 sent, PCL XL at least 2 units", 3, 0.6638, 600, 0.6638, 1.5818, 2, 0},
    {"two up on A4: 3.32 dots, 2.1119 sent, PCL XL 3.18 units to 3", 5, 0.6638, 600, 0.6638, 3.1815, 3, 0},
    {"fit A4 from Legal: 1.66 dots, 1.05 sent, PCL XL at least 2 units (2.75 >= 0.95 x 2.8653)", 2, 0.8291, 600,
     0.8291, 1.2664, 2, 0},
    {"fit A4 from Legal: 2.49 dots, 1.2802 sent, PCL XL 1.54 units to 2", 3, 0.8291, 600, 0.8291, 1.5441, 2, 0},
    {"fit A4 from Letter: 1.94 dots, 1.05 sent, PCL XL at least 2 units", 2, 0.971, 600, 0.971, 1.0814, 2, 0},
    {"fit A4 from Letter: 7.77 dots, 6.5609 sent, PCL XL 6.76 units to 7", 8, 0.971, 600, 0.971, 6.7568, 7, 0},
    {"fit A4 from Executive, printed larger: 1.12 dots, the one-dot line", 1, 1.1193, 600, 1.1193, 0, 0, 0},
    {"fit A4 from Executive: 2.24 dots, 1.05 sent, PCL XL 0.92 units to 1", 2, 1.1193, 600, 1.1193, 0.9381, 1, 0},
    {"fit A4 from Executive: 5.60 dots, 4.3894 sent, PCL XL 3.92 units to 4", 5, 1.1193, 600, 1.1193, 3.9216, 4, 0},
    {"fit A4 from Monarch: 1.60 dots, 1.05 sent; PCL XL's one unit (1.599) the one-dot line (2.557 < 0.95 x 2.8061)",
     1, 1.599, 600, 1.599, 0.6567, 0, 0},
    {"fit A4 from Monarch: 6.40 dots, 5.1889 sent, PCL XL 3.25 units to 3", 4, 1.599, 600, 1.599, 3.2451, 3, 0},
    // A page half as large again: a pen of 2 units lands on 3 whole dots,
    // an odd pen moved half a dot (a third of a unit).
    {"half as large again: 3 dots, 1.7929 sent, PCL XL 1.20 units to 1", 2, 1.5, 600, 1.5, 1.1953, 1, 0.3333},
    // Where the steps apply: a unit a hair from whole dots counts as whole
    // dots (2.005: PCL XL's narrowing by whole units is none; 0.9999999:
    // one unit less); no scale known, the pen as it is; a mirrored page
    // by the size of its scale, the half-dot move the other way; no
    // resolution known, the scale alone.
    {"a unit a hair over two dots: whole dots, 4.6008 sent", 3, 2.005, 600, 2.005, 2.2947, 3, 0},
    {"a unit a hair under a dot: whole dots", 4, 0.9999999, 600, 0.9999999, 2.5858, 3, 0},
    {"no scale known: the pen as it is", 5, 0, 600, 0, 5, 5, 0},
    {"a mirrored page: whole dots, moved the other way", 3, -1, 600, 1, 1.5858, 2, -0.5},
    {"no resolution known: the scale alone (one dot, the one-dot line on PCL XL)", 2, -0.5, 0, 0.5, 2, 0, 0},
};

TEST(PenRule, EachLanguagesWidthAndTheHalfDotMoveFollowTheRule) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.why);
        const double dotsPerUnit = graphics::printerDotsPerUnit(row.scale, row.jobDpi);
        EXPECT_NEAR(dotsPerUnit, row.dotsPerUnit, 1e-9);
        EXPECT_NEAR(graphics::touchingPrinterPenWidth(row.width, dotsPerUnit), row.postScript, 1e-4);
        EXPECT_EQ(graphics::touchingPrinterWholePenWidth(row.width, dotsPerUnit), row.pclXl);
        EXPECT_NEAR(graphics::oddPenHalfDot(row.width, row.scale), row.halfDot, 1e-4);
    }
}

}  // namespace
}  // namespace qvt_pen_rule_test

// The resolution the printer images a job at: the job's own where it is
// finer than 600 dpi, else 600 (a 300-dpi job's, and one not known).
TEST(PenRule, ThePrinterImagesAFinerJobAtItsOwnResolution) {
    const struct {
        double job, printer;
    } resolutions[] = {{1200, 1200}, {600, 600}, {300, 600}, {0, 600}, {2400, 2400}};
    for (const auto& r : resolutions) EXPECT_EQ(graphics::printerDotsPerInch(r.job), r.printer) << r.job;
}
