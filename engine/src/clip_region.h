// Clip regions of the engine stand-in: the pixels inside a path, as the
// engine's fills decide them, and the outline of such a region.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/ddi.h"

namespace engine {

// The most a path's points may reach from the origin, in 28.4 either way
// (2,097,152 pixels): twice what a job may draw at, and small enough that
// the region's arithmetic stays within 64 bits.
constexpr int32_t kMaxRegionCoordinate = int32_t{1} << 25;

enum class RegionStatus { Made, TooComplex, OutOfRange };

// The pixels of `window` that the closed figures (points in 28.4, each
// figure closed by a line back to its first point) cover at least half,
// under the even-odd or the winding rule: the pixels the engine's outline
// rasterizer draws for a fill of the figures, decided with its own
// arithmetic. Appended to `out` as rectangles in bands: rows of the same
// runs joined into one band, bands top to bottom, a band's rectangles left
// to right. The work grows with the rows each edge crosses, the memory
// with a row's edges and the rectangles made.
//
// TooComplex when the region would take more than `limit` rectangles (0:
// no limit; `out` then holds a part of it); OutOfRange for a point beyond
// kMaxRegionCoordinate. Throws std::bad_alloc when memory runs out.
RegionStatus pathRegion(const std::vector<std::vector<POINTFIX>>& figures, bool evenOdd, const RECTL& window,
                        std::size_t limit, std::vector<RECTL>& out);

// The same pixels row by row: `row(y, runs)` for each row of the window
// holding any, top to bottom, the runs [x0, x1) left to right and apart.
// When `row` answers false the rows stop there (TooComplex).
using RowRuns = std::function<bool(LONG y, const std::vector<std::pair<LONG, LONG>>& runs)>;
RegionStatus pathRuns(const std::vector<std::vector<POINTFIX>>& figures, bool evenOdd, const RECTL& window,
                      const RowRuns& row);

// Whether the rectangles lie in bands as pathRegion makes them: bands top
// to bottom that do not overlap, each band's rectangles of one height,
// left to right, apart from each other.
bool isBanded(const std::vector<RECTL>& rects);

// The outline of a region in bands (isBanded): its boundary as closed
// figures of pixel corners (28.4 points), the region on the same side of
// every edge, so that the figures filled by either rule give the region
// back. Far fewer points than a figure per rectangle: the boundary between
// two rectangles above each other is left out, and a figure goes round a
// whole piece of the region.
//
// A region of more than `maxFigures` pieces and holes (a clip path whose
// spikes end in pixels of their own) comes as one figure: each piece is
// reached from the one before along pixel edges and left back the same
// way at the end, lines there and back that enclose nothing. `figures`
// then holds that figure's points in parts of at most kOutlinePart points.
// Empty when the rectangles are not in bands. Throws std::bad_alloc.
struct RegionOutline {
    std::vector<std::vector<POINTFIX>> figures;
    bool joined = false;
};
constexpr std::size_t kOutlinePart = 65536;
RegionOutline regionOutline(const std::vector<RECTL>& bands, std::size_t maxFigures);

// A clip's rectangles found by row: a region in bands (isBanded) finds a
// row's rectangles by halving, any other list (a few rectangles an
// application gave, which may overlap) is walked whole, as it comes.
class RegionIndex {
public:
    explicit RegionIndex(std::vector<RECTL> rects);
    const std::vector<RECTL>& rectangles() const { return rects_; }
    bool empty() const { return rects_.empty(); }
    // The smallest rectangle holding them all (all 0 when there are none).
    const RECTL& bounds() const { return bounds_; }
    bool contains(LONG x, LONG y) const;
    // Calls `piece(from, to)` for each part of row y between x0 and x1 that
    // a rectangle holds (overlapping rectangles each give theirs).
    template <class Piece>
    void row(LONG y, LONG x0, LONG x1, Piece&& piece) const {
        std::size_t from = 0, to = rects_.size();
        if (banded_) {
            band(y, from, to);
            from = firstReaching(from, to, x0);
        }
        for (std::size_t i = from; i < to; ++i) {
            const RECTL& r = rects_[i];
            if (banded_ && r.left >= x1) break;
            if (y < r.top || y >= r.bottom) continue;
            const LONG a = std::max(x0, r.left), b = std::min(x1, r.right);
            if (a < b) piece(a, b);
        }
    }

    // Calls `span(from, to)` for each run of row y between x0 and x1 that
    // the region holds, left to right, each pixel once (rectangles that
    // overlap or touch give one run).
    template <class Span>
    void spans(LONG y, LONG x0, LONG x1, Span&& span) const {
        if (x0 >= x1 || y < bounds_.top || y >= bounds_.bottom) return;
        if (banded_) {
            // A band's rectangles lie apart, left to right.
            row(y, x0, x1, span);
            return;
        }
        std::vector<std::pair<LONG, LONG>> runs;
        row(y, x0, x1, [&](LONG a, LONG b) { runs.emplace_back(a, b); });
        std::sort(runs.begin(), runs.end());
        for (std::size_t i = 0; i < runs.size();) {
            LONG a = runs[i].first, b = runs[i].second;
            for (++i; i < runs.size() && runs[i].first <= b; ++i) b = std::max(b, runs[i].second);
            span(a, b);
        }
    }

private:
    // The rectangles [from, to) of the band holding row y (none: from == to).
    void band(LONG y, std::size_t& from, std::size_t& to) const;
    // The first of [from, to) (one band) whose right edge lies past x.
    std::size_t firstReaching(std::size_t from, std::size_t to, LONG x) const;

    std::vector<RECTL> rects_;
    bool banded_ = false;
    RECTL bounds_{0, 0, 0, 0};
};

}  // namespace engine
