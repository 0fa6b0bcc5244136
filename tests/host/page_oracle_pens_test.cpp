// The page oracle's pen rows: a page of lines and curves written by hand,
// printed under the layouts that put pens off the printer's dots (two up,
// four up, fit to A4), each line's and curve's width held on every
// printer to the width worked out by hand: what the pen rule sends (the
// figures below, reckoned from its steps in graphics/pen.h, not asked of
// the driver's pen functions) and what each interpreter inks of it. The
// random jobs' checks hold a width to a printer dot either way, which a
// fault of one unit in the rule (half a printer dot four up) passes; this
// holds it to a fifth of a dot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "page_oracle.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_page_oracle_pens_test {

using namespace pageoracle;
using qvtest::Point;
using randomjob::Stroke;

namespace {

// What the rule sends for a pen under a layout, worked out by hand: PCL
// XL's whole units (0: the printers' one-dot line) and PostScript's width
// in printer dots (0: the one-dot line, or a pen of a dot and less sent as
// it is, which the interpreter inks as that line).
struct Sent {
    double pen;  // page dots (the job's pixels at 600 dpi)
    int xlUnits;
    double postScript;
};

// A layout of a Letter page and its pens. D is a pen's width in printer
// dots (the pen times the scale). Off the printer's dots the rule sends a
// pen 1.2071 dots narrower (the mean of the dot the touching rule adds
// along the axes and the 1.41 across a diagonal), at least 1.05 dots on
// PostScript and, on PCL XL, the whole units nearest that but at least
// ceil(0.999 / scale) of them; either goes as the one-dot line where
// D * D < 0.95 (sent + 1.2071), and PostScript sends a pen of a dot and
// less as it is.
struct Layout {
    const char* configuration;
    double scale;  // printer dots a page dot: the cell's
    std::vector<Sent> pens;
    std::vector<double> curvePens;  // the curves' pens (of `pens`)
};

const Layout kLayouts[] = {
    // Two up on Letter: a unit is 0.6139 dots, (D - 1.2071) / 0.6139 is
    // the pen less 1.966 units (rounded down); the fewest units 2.
    {"nup 2", 0.6139,
     {{2, 0, 0},         // D 1.23: 1.51 < 0.95 x 2.41 (at the fewest, 2 units): the one-dot line; so PostScript
      {3, 2, 1.05},      // D 1.84: 1.03 units to 2 (the fewest); PostScript 0.63, at least 1.05
      {4, 2, 1.2485},    // D 2.46: 2.03 units to 2
      {5, 3, 1.8624},    // D 3.07: 3.03 units to 3
      {8, 6, 3.7041}},   // D 4.91: 6.03 units to 6
     {2, 5}},
    // Four up: a unit is 0.4669 dots, the pen less 2.585 units (0.415
    // over a whole: rounded down); the fewest units 3.
    {"nup 4 columns", 0.4669,
     {{2, 0, 0},         // D 0.93: under a dot, PCL XL's one-dot line; PostScript as it is
      {3, 0, 0},         // D 1.40: 1.96 < 0.95 x 2.61 (3 units): the one-dot line
      {4, 3, 1.05},      // D 1.87: 1.41 units, the fewest 3; PostScript 0.66, at least 1.05
      {5, 3, 1.1274},    // D 2.33: 2.41 units to 2, the fewest 3
      {8, 5, 2.5281}},   // D 3.74: 5.41 units to 5
     {3, 5}},
    // Fit to A4 of a Letter page: a unit is 0.971 dots, the pen less
    // 1.243 units (0.757 over a whole: rounded up); the fewest units 2.
    {"fit A4 scaled", 0.971,
     {{2, 2, 1.05},      // D 1.94: 0.76 units, the fewest 2 (3.77 >= 0.95 x 3.15); PostScript at least 1.05
      {3, 2, 1.7059},    // D 2.91: 1.76 units to 2
      {4, 3, 2.6769},    // D 3.88: 2.76 units to 3
      {5, 4, 3.6479},    // D 4.86: 3.76 units to 4
      {8, 7, 6.5609}},   // D 7.77: 6.76 units to 7
     {3, 5}},
};

// What a printer inks of a line running at `angle` (radians) that the rule
// sends `sent` printer dots wide (0: the one-dot line), across it, in
// printer dots. PCL XL and PostScript ink every dot a line's outline
// touches: averaged over where its edges fall (a line not along the dots'
// rows or diagonals passes them at every phase), the projection of a dot
// on the line's normal more than its width, |cos| + |sin|; the one-dot
// line a dot a step of its longer axis, max(|cos|, |sin|). The graphics
// engine (a raster page) and PCL 5e ink the dots whose centres the line
// covers: its width; a thinner pen the engine draws as the one-dot line,
// and PCL 5e sends as a pen a dot wide (GL/2's widths), a dot across at
// every angle.
double touched(double sent, double angle) {
    const double c = std::abs(std::cos(angle)), s = std::abs(std::sin(angle));
    return sent > 0 ? sent + c + s : std::max(c, s);
}
double covered(double dots, double angle, bool pcl5e) {
    return std::max(dots, pcl5e ? 1.0 : std::max(std::abs(std::cos(angle)), std::abs(std::sin(angle))));
}

// The page: lines of each pen and of the cosmetic pen (0) rising 1 in 20
// (nearly along the rows, past every phase of their edges), lines of
// three pens rising 0.69 in 1, and two Bezier curves (held to their ink
// over their length, run at every angle of a quarter turn and more).
constexpr double kShallow = 0.05, kSteep = 0.69;
const double kLinePens[] = {0, 2, 3, 4, 5, 8};
const double kSteepPens[] = {0, 3, 5};
const Point kCurves[2][4] = {{{300, 5000}, {1600, 4300}, {3000, 5300}, {4500, 4400}},
                             {{300, 6100}, {1600, 5500}, {3000, 6250}, {4500, 5500}}};

std::vector<Stroke> strokesOf(const Layout& layout) {
    std::vector<Stroke> out;
    const auto line = [&](Point a, Point b, double pen) {
        Stroke s;
        s.points = {a, b};
        s.pen = pen;
        out.push_back(s);
    };
    for (std::size_t k = 0; k < std::size(kLinePens); ++k)
        line({300, 300.0 + 400 * k}, {4300, 300.0 + 400 * k + 4000 * kShallow}, kLinePens[k]);
    for (std::size_t k = 0; k < std::size(kSteepPens); ++k)
        line({300.0 + 1400 * k, 2900}, {1500.0 + 1400 * k, 2900 + 1200 * kSteep}, kSteepPens[k]);
    for (std::size_t k = 0; k < 2; ++k) {
        Stroke s;
        s.points.assign(std::begin(kCurves[k]), std::end(kCurves[k]));
        s.pen = layout.curvePens[k];
        s.curve = s.bezier = true;
        out.push_back(s);
    }
    return out;
}

// A Bezier's points along it, finely.
std::vector<Point> alongBezier(const Point (&p)[4]) {
    std::vector<Point> out;
    for (int i = 0; i <= 4000; ++i) {
        const double t = i / 4000.0, u = 1 - t;
        out.push_back({u * u * u * p[0].x + 3 * u * u * t * p[1].x + 3 * u * t * t * p[2].x + t * t * t * p[3].x,
                       u * u * u * p[0].y + 3 * u * u * t * p[1].y + 3 * u * t * t * p[2].y + t * t * t * p[3].y});
    }
    return out;
}

// How far a printed width may lie from the reckoned one (printer dots):
// every line and curve measured within 0.06 of it; a unit more or less is
// 0.47 dots four up and more elsewhere.
constexpr double kWidthSlack = 0.2;

}  // namespace

// Each layout's page printed on its printers (PCL 5e, PCL XL, PostScript
// and the raster page): the oracle finds no fault, and every line and
// curve prints the width worked out by hand on each. A fault in the rule
// of a unit under a layout (PCL XL's or PostScript's width a unit wider,
// their rounding the other way) fails here; the random jobs' bounds pass
// it.
TEST_F(PageOracle, PensUnderLayoutsPrintTheWidthsWorkedOutByHand) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.configuration);
        const Configuration* c = configurationNamed(layout.configuration);
        ASSERT_NE(c, nullptr);
        const randomjob::Job job = handMadeJob(*c, "Letter", strokesOf(layout));
        std::vector<PrinterResult> results;
        const Judged judged = printAndJudge(*c, job, bench_.scratch() / ("pens-" + fileName(c->name)), &results);
        EXPECT_FALSE(judged.failed()) << report(judged.failures);
        const randomjob::Page& page = job.pages[0];
        const auto sentFor = [&](double pen) {
            for (const Sent& s : layout.pens)
                if (s.pen == pen) return s;
            return Sent{pen, 0, 0};  // the cosmetic pen: the one-dot line
        };
        for (std::size_t i = 0; i < results.size(); ++i) {
            const PrinterResult& result = results[i];
            const PrinterSpec& printer = c->printers[i];
            ASSERT_FALSE(result.read.empty()) << printer.name;
            ASSERT_TRUE(result.read[0]) << printer.name << ": the page was not read";
            const randomjob::Traits& traits = result.traits[0];
            ASSERT_NEAR(traits.deviceDots, layout.scale, 0.001) << printer.name << ": the layout's scale moved";
            const bool touching = !traits.raster && (printer.pclXl() || printer.postScript());
            std::string widths;
            std::size_t curve = 0;
            for (std::size_t r = 0; r < page.regions.size(); ++r) {
                const Region& region = page.regions[r];
                const Sent sent = sentFor(region.pen);
                const double sentDots = printer.pclXl() ? sent.xlUnits * layout.scale : sent.postScript;
                const auto expected = [&](double angle) {
                    return touching ? touched(sentDots, angle)
                                    : covered(region.pen * layout.scale, angle, printer.pcl5e() && !traits.raster);
                };
                // Its ink over its length, and what it should be there.
                double length = region.length, want = 0;
                if (region.kind == Kind::Line) {
                    want = expected(std::atan2(region.to.y - region.from.y, region.to.x - region.from.x));
                } else {
                    const std::vector<Point> along = alongBezier(kCurves[curve++]);
                    length = 0;
                    for (std::size_t k = 1; k < along.size(); ++k) {
                        const double step = std::hypot(along[k].x - along[k - 1].x, along[k].y - along[k - 1].y);
                        length += step;
                        want += step * expected(std::atan2(along[k].y - along[k - 1].y, along[k].x - along[k - 1].x));
                    }
                    want /= length;
                }
                const double printed = result.readings[0][r].area.ink / length * traits.deviceDots;
                char said[96];
                std::snprintf(said, sizeof said, " %s%g %.2f/%.2f", region.kind == Kind::Curve ? "curve" : "", region.pen,
                              printed, want);
                widths += said;
                EXPECT_NEAR(printed, want, kWidthSlack)
                    << printer.name << ": " << page.statements[region.statement].text << " printed " << printed
                    << " printer dots wide, not " << want;
            }
            std::printf("%s / %s (printed/reckoned):%s\n", c->name.c_str(), printer.name.c_str(), widths.c_str());
        }
    }
}

}  // namespace qvt_page_oracle_pens_test
