/*
 * Compares two lists of grey pages and returns text lines for the places where they differ beyond
 * a Tolerance. comparePages pairs the pages by index and takes each pair of equal size through two
 * passes: square regions, where each page's ink is looked up in the other page's grown ink map,
 * and line boxes, where only the amounts of ink are compared. Regions can also be compared by the
 * mean grey of small squares, when the tolerance has a cell size. The passes put their findings
 * into one capped list and keep one running maximum of how much of an allowance was taken.
 */
#include "support/page_comparison.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qvtest {

namespace {

// A page as ink (1) and paper (0).
struct InkMap {
    int width = 0, height = 0;
    std::vector<uint8_t> ink;
    uint8_t at(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x]; }
};

// The test is strict, so at level 160 a pixel of 159 is ink and one of 160 is paper. The map is
// indexed by width alone, which needs a picture of one byte a pixel.
InkMap inkOf(const GrayPicture& page, int level) {
    InkMap map{static_cast<int>(page.width), static_cast<int>(page.height), {}};
    map.ink.resize(page.pixels.size());
    for (std::size_t i = 0; i < page.pixels.size(); ++i) map.ink[i] = page.pixels[i] < level ? 1 : 0;
    return map;
}

// The ink grown by `reach` pixels in every direction (a square).
InkMap grown(const InkMap& in, int reach) {
    // Growing across and then down gives the full square at a cost that rises with the reach, not
    // with its square. With reach 1 a dot at (5,5) first fills x 4 to 6 of row 5, then rows 4 to 6
    // of those columns: nine pixels.
    InkMap across = in;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            if (!in.at(x, y)) continue;
            for (int dx = std::max(0, x - reach); dx <= std::min(in.width - 1, x + reach); ++dx)
                across.ink[static_cast<std::size_t>(y) * in.width + dx] = 1;
        }
    // This pass reads `across` and writes `out`. Writing into the map it reads would let freshly
    // grown ink grow again, on down the page.
    InkMap out = across;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            if (!across.at(x, y)) continue;
            for (int dy = std::max(0, y - reach); dy <= std::min(in.height - 1, y + reach); ++dy)
                out.ink[static_cast<std::size_t>(dy) * in.width + x] = 1;
        }
    return out;
}

// The right and bottom printed are exclusive: a 16-pixel region at the page's corner reads
// (0,0)-(16,16).
std::string boxText(const PixelBox& box) {
    return "(" + std::to_string(box.left) + "," + std::to_string(box.top) + ")-(" + std::to_string(box.right) + "," +
           std::to_string(box.bottom) + ")";
}

// Runs of indices in [0, count) where `filled` holds, split at more than
// `gap` indices where it does not.
template <typename Filled>
std::vector<std::pair<int, int>> runsOf(int count, int gap, Filled filled) {
    // The runs are half open. With a gap of 3, the filled indices 2, 3 and 7 make one run [2,8),
    // as only three blanks lie between 3 and 7; 2, 3 and 8 make [2,4) and [8,9).
    std::vector<std::pair<int, int>> runs;
    int start = -1, last = -1;
    for (int i = 0; i < count; ++i) {
        if (!filled(i)) continue;
        if (start >= 0 && i - last - 1 > gap) {
            runs.emplace_back(start, last + 1);
            start = -1;
        }
        if (start < 0) start = i;
        last = i;
    }
    // A run is closed in the loop only when a later filled index shows the gap, so the last one is
    // still open here. With nothing filled, `start` is still -1 and the result is empty.
    if (start >= 0) runs.emplace_back(start, last + 1);
    return runs;
}

}  // namespace


// The fields not set here keep their defaults, so a 16-pixel region with 100 ink pixels may have 6
// + 0.12 x 100 = 18 of them unmatched.
Tolerance averagedTolerance(int inkLevel, int reach) {
    Tolerance t;
    t.inkLevel = inkLevel;
    t.region = 16;
    t.reach = reach;
    return t;
}

// The larger reach also widens the shifts structureOf tries when `cell` is set: at reach 4 there
// are 9 x 9 = 81 for a region.
Tolerance otherFaceTolerance(Tolerance base) {
    base.reach = 4;
    base.unmatchedShare = 0.5;
    base.inkShare = 0.45;
    return base;
}

Tolerance structuralTolerance(Tolerance base, int cell) {
    base.cell = cell;
    return base;
}

namespace {

// The squares of the region `box` that hold ink and those that differ, with
// `b` laid on `a` shifted by the best of the shifts within `reach` (the one
// with the fewest differing squares). See Tolerance::cell.
struct RegionStructure {
    long inked = 0, differing = 0;
};

// Every shift of `b` is scored by its differing squares. The cell must be above 0, or the loops
// over squares would not advance, and the pages must be of one size, since the width and height of
// `a` bound the reads of both.
RegionStructure structureOf(const GrayPicture& a, const GrayPicture& b, const PixelBox& box,
                            const Tolerance& tolerance) {
    const int cell = tolerance.cell, width = static_cast<int>(a.width), height = static_cast<int>(a.height);
    // Only the pixels on the page enter the mean, so a square cut by the page's edge is not
    // lightened by it. A square wholly off the page, as a shift can make it, counts as paper
    // (255).
    auto meanOf = [cell, width, height](const GrayPicture& page, int left, int top) {
        long sum = 0, count = 0;
        for (int y = std::max(0, top); y < std::min(top + cell, height); ++y)
            for (int x = std::max(0, left); x < std::min(left + cell, width); ++x, ++count) sum += page.at(x, y);
        return count ? static_cast<int>(sum / count) : 255;
    };
    // A differing count of -1 marks that no shift has been scored yet, so the first one is taken
    // whatever its count.
    RegionStructure best{0, -1};
    for (int dy = -tolerance.reach; dy <= tolerance.reach; ++dy)
        for (int dx = -tolerance.reach; dx <= tolerance.reach; ++dx) {
            RegionStructure here;
            for (int top = box.top; top < box.bottom; top += cell)
                for (int left = box.left; left < box.right; left += cell) {
                    const int meanA = meanOf(a, left, top), meanB = meanOf(b, left + dx, top + dy);
                    // Squares that are paper on both pages are left out, so the count of inked
                    // squares belongs to one shift and must be kept together with its differing
                    // count.
                    if (meanA >= tolerance.inkLevel && meanB >= tolerance.inkLevel) continue;
                    ++here.inked;
                    if (std::abs(meanA - meanB) > tolerance.cellLevels) ++here.differing;
                }
            if (best.differing < 0 || here.differing < best.differing) best = here;
            if (best.differing == 0) return best;
        }
    return best;
}

}  // namespace

// The box is clipped to the page, so a box that lies outside it, or is inverted, holds no ink.
long inkIn(const GrayPicture& page, const PixelBox& box, int inkLevel) {
    long count = 0;
    for (int y = std::max(0, box.top); y < std::min<int>(box.bottom, page.height); ++y)
        for (int x = std::max(0, box.left); x < std::min<int>(box.right, page.width); ++x)
            if (page.at(x, y) < inkLevel) ++count;
    return count;
}

// The boxes are cut from the ink of both pages together, so the same box measures both, and ink on
// one page alone still gets a box. Pages of unequal size give no boxes.
std::vector<PixelBox> lineBoxes(const GrayPicture& a, const GrayPicture& b, const Tolerance& tolerance) {
    std::vector<PixelBox> boxes;
    if (a.width != b.width || a.height != b.height) return boxes;
    const int width = static_cast<int>(a.width), height = static_cast<int>(a.height);
    auto inked = [&](int x, int y) { return a.at(x, y) < tolerance.inkLevel || b.at(x, y) < tolerance.inkLevel; };
    const auto rows = runsOf(height, tolerance.lineGap, [&](int y) {
        for (int x = 0; x < width; ++x)
            if (inked(x, y)) return true;
        return false;
    });
    for (const auto& [top, bottom] : rows) {
        // Columns are searched only within this row's height, and each box keeps the full height
        // of the row. The bounds are captured by name because C++17 lambdas cannot capture
        // structured bindings directly.
        const auto columns = runsOf(width, tolerance.boxGap, [&, top = top, bottom = bottom](int x) {
            for (int y = top; y < bottom; ++y)
                if (inked(x, y)) return true;
            return false;
        });
        for (const auto& [left, right] : columns) boxes.push_back(PixelBox{left, top, right, bottom});
    }
    return boxes;
}

std::string differenceLines(const std::vector<std::string>& found) {
    std::string all;
    for (const std::string& line : found) all += line + "\n";
    return all;
}

std::vector<std::string> comparePages(const std::vector<GrayPicture>& a, const std::vector<GrayPicture>& b,
                                      const Tolerance& tolerance, std::size_t maxReports, double* used) {
    std::vector<std::string> differences;
    // `used` covers ink and structure only. A differing page count or page size leaves it as it
    // is, so a caller must look at the returned lines as well.
    if (used) *used = 0;
    // An allowance of zero is passed over to avoid dividing by it; the tests that report a
    // difference do not go through here.
    auto share = [used](double amount, double allowed) {
        if (used && allowed > 0) *used = std::max(*used, amount / allowed);
    };
    std::size_t more = 0;
    auto report = [&](std::string line) {
        if (differences.size() < maxReports) differences.push_back(std::move(line));
        else ++more;
    };
    if (a.size() != b.size())
        report(std::to_string(a.size()) + " pages against " + std::to_string(b.size()));
    // Pages past the end of the shorter list are not compared; the line about the page counts
    // stands for them.
    for (std::size_t p = 0; p < std::min(a.size(), b.size()); ++p) {
        const std::string page = "page " + std::to_string(p + 1) + ": ";
        if (a[p].width != b[p].width || a[p].height != b[p].height) {
            report(page + "size " + std::to_string(a[p].width) + "x" + std::to_string(a[p].height) + " against " +
                   std::to_string(b[p].width) + "x" + std::to_string(b[p].height));
            continue;
        }
        // Region by region: the ink of each page that the other has not
        // near it.
        const InkMap inkA = inkOf(a[p], tolerance.inkLevel), inkB = inkOf(b[p], tolerance.inkLevel);
        // Looking a dot up in the other page's grown map is the same as searching `reach` pixels
        // around it. The whole page is grown at once, so a match may lie across a region's border.
        const InkMap nearA = grown(inkA, tolerance.reach), nearB = grown(inkB, tolerance.reach);
        // A side of at least 1 keeps the loops below advancing.
        const int side = std::max(1, tolerance.region);
        for (int top = 0; top < inkA.height; top += side)
            for (int left = 0; left < inkA.width; left += side) {
                long inA = 0, inB = 0, onlyA = 0, onlyB = 0;
                for (int y = top; y < std::min(top + side, inkA.height); ++y)
                    for (int x = left; x < std::min(left + side, inkA.width); ++x) {
                        if (inkA.at(x, y)) {
                            ++inA;
                            if (!nearB.at(x, y)) ++onlyA;
                        }
                        if (inkB.at(x, y)) {
                            ++inB;
                            if (!nearA.at(x, y)) ++onlyB;
                        }
                    }
                // Each page's unmatched ink is held against its own ink. With the default floor
                // and share, 100 ink pixels allow 18 unmatched: 9 give a share of 0.5, 18 still
                // pass and 19 are reported.
                share(static_cast<double>(onlyA),
                      tolerance.unmatchedFloor + tolerance.unmatchedShare * static_cast<double>(inA));
                share(static_cast<double>(onlyB),
                      tolerance.unmatchedFloor + tolerance.unmatchedShare * static_cast<double>(inB));
                const bool differs =
                    onlyA > tolerance.unmatchedFloor + tolerance.unmatchedShare * static_cast<double>(inA) ||
                    onlyB > tolerance.unmatchedFloor + tolerance.unmatchedShare * static_cast<double>(inB);
                const PixelBox region{left, top, std::min(left + side, inkA.width), std::min(top + side, inkA.height)};
                if (differs)
                    report(page + "region " + boxText(region) + ": ink " + std::to_string(inA) + " (" +
                           std::to_string(onlyA) + " unmatched) against " + std::to_string(inB) + " (" +
                           std::to_string(onlyB) + " unmatched)");
                if (tolerance.cell <= 0 || (inA == 0 && inB == 0)) continue;
                // This runs even when the region has already been reported for unmatched ink, so
                // one region can give two lines.
                const RegionStructure structure = structureOf(a[p], b[p], region, tolerance);
                const double allowed =
                    tolerance.unmatchedFloor + tolerance.unmatchedShare * static_cast<double>(structure.inked);
                share(static_cast<double>(structure.differing), allowed);
                if (structure.differing > allowed)
                    report(page + "region " + boxText(region) + ": " + std::to_string(structure.differing) + " of " +
                           std::to_string(structure.inked) + " squares differ in grey");
            }
        // Line by line: the ink of each line box.
        for (const PixelBox& box : lineBoxes(a[p], b[p], tolerance)) {
            // Losses too small for any single region can add up over a box. At the defaults 1000
            // ink pixels against 900 pass, as 100 is within 12 + 0.12 x 1000 = 132, while 1000
            // against 860 are reported.
            const long inA = inkIn(a[p], box, tolerance.inkLevel), inB = inkIn(b[p], box, tolerance.inkLevel);
            share(static_cast<double>(std::abs(inA - inB)),
                  tolerance.inkFloor + tolerance.inkShare * static_cast<double>(std::max(inA, inB)));
            if (std::abs(inA - inB) >
                tolerance.inkFloor + tolerance.inkShare * static_cast<double>(std::max(inA, inB)))
                report(page + "line box " + boxText(box) + ": ink " + std::to_string(inA) + " against " +
                       std::to_string(inB));
        }
    }
    // This line comes on top of `maxReports`, so the list may be one longer than the cap.
    if (more) differences.push_back("and " + std::to_string(more) + " more");
    return differences;
}

}  // namespace qvtest
