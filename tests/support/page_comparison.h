// Two renderings of one job held against each other: region by region
// (the ink of each page that the other has not near it) and line box by
// line box (the ink of each), within a tolerance; a difference is a line
// that says where.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/png_gray.h"

namespace qvtest {

struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

struct Tolerance {
    int inkLevel = 160;  // a pixel darker than this is ink
    // Regions: squares of this side (pixels) tiling the page. A dot of ink
    // of one page is matched when the other page has ink within `reach`
    // pixels of it; a region differs when more of its ink than
    // `unmatchedFloor` + `unmatchedShare` x its ink is unmatched.
    int region = 48;
    int reach = 1;
    int unmatchedFloor = 6;
    double unmatchedShare = 0.12;
    // Line boxes: the ink of the two pages together cut into rows
    // (separated by more than `lineGap` blank pixel rows) and each row into
    // boxes (separated by more than `boxGap` blank columns). A box's ink
    // may differ by `inkFloor` + `inkShare` x the larger of the two.
    int lineGap = 3;
    int boxGap = 100;
    int inkFloor = 12;
    double inkShare = 0.12;
    // Structure (off while `cell` is 0): each region of one page is laid
    // on the other where they agree best, shifted at most `reach` pixels
    // either way, and cut into squares of `cell` pixels; a square differs
    // when its mean grey differs by more than `cellLevels`. A region
    // differs when more of its squares that hold ink (on either page) than
    // `unmatchedFloor` + `unmatchedShare` x their number differ. Averaged
    // ink cannot tell one hatch from another of the same darkness; the
    // squares, smaller than a hatch's pitch, can.
    int cell = 0;
    int cellLevels = 80;
};

// The tolerance of pages rendered at 600 dpi and averaged down: 16-pixel
// regions, ink what is darker than `inkLevel`, a dot matched within `reach`.
Tolerance averagedTolerance(int inkLevel, int reach);

// Pages rendered at the printers' 600 dpi with every 6 x 6 dots averaged
// into one pixel (100 an inch), so that halftoned greys compare as greys,
// and the tolerance they are compared with.
constexpr int kAveragedRenderDpi = 600;
constexpr int kAveragedDots = 6;
inline Tolerance averagedPageTolerance() { return averagedTolerance(235, 1); }
// Text set in another face of the same widths than `base`'s: ink in the same
// places as far as the glyphs of the two faces agree.
Tolerance otherFaceTolerance(Tolerance base);
// `base` that compares structure too, in squares of `cell` pixels (see
// Tolerance::cell): of pages averaged from 600 dpi by 6, 2 (12 dots).
Tolerance structuralTolerance(Tolerance base, int cell = 2);

// The number of ink pixels of `page` in `box`.
long inkIn(const GrayPicture& page, const PixelBox& box, int inkLevel);

// The line boxes of the ink of two pages of one size (see Tolerance).
std::vector<PixelBox> lineBoxes(const GrayPicture& a, const GrayPicture& b, const Tolerance& tolerance);

// Where two renderings of one job differ beyond the tolerance, one line a
// difference (at most `maxReports`, then a count); none when they print
// the same pages. `used`, when given, receives the largest share of its
// allowance that any region's unmatched ink or any line box's ink
// difference takes (above 1 beyond the tolerance).
std::vector<std::string> comparePages(const std::vector<GrayPicture>& a, const std::vector<GrayPicture>& b,
                                      const Tolerance& tolerance, std::size_t maxReports = 12,
                                      double* used = nullptr);

// The differences one a line, for a failure's message.
std::string differenceLines(const std::vector<std::string>& found);

}  // namespace qvtest
