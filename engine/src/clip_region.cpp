// The pixels inside a path, row by row, and the outline of a region.
//
// The engine's fills go through FreeType's outline rasterizer, which takes
// a pixel at least half covered. Its cells hold what each edge adds to the
// area and the covering of a pixel; it keeps them in a pool of a few
// hundred, and when they do not fit it parts the rows into bands, walking
// every edge of the whole outline again for each band: a path of a few
// thousand edges was walked thousands of times, the cost growing with the
// square of its size. Here each row takes only the edges that cross it,
// and each edge starts its walk across the row from where it enters it,
// found directly, so the cost grows with the rows the edges cross.
//
// The pixels must be the ones the rasterizer takes, to the last pixel at
// half coverage: the cells are those it makes, with its arithmetic. An
// edge runs from (x1, y1) to (x2, y2) in 24.8 pixels, y upwards (the
// device's rows turned over: device row d is the rasterizer's row -d-1).
// It walks cell by cell; in cell (ex, ey) the value
//     prod = dx * (y1 - 256 * ey) - dy * (x1 - 256 * ex)
// says through which side the edge leaves it, and where, by a division
// done as a multiplication by a 32-bit reciprocal. Each cell gets the
// change in y across it (its cover) and that times the sum of the x
// offsets where the edge enters and leaves it (its area). A row's pixels
// are then swept from the left: the covers of the cells passed make the
// winding, a cell's own area the part of its pixel covered.
#include "clip_region.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <utility>

namespace engine {

namespace {

constexpr int64_t kOnePixel = 256;   // 24.8
constexpr int64_t kFixToCell = 16;   // 28.4 to 24.8
constexpr int kCoverShift = 9;       // a pixel's full area, 2 * 256 * 256, to 0..256
constexpr int kHalfCoverage = 128;   // a pixel at least half covered is inside

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

// The rasterizer divides by an edge's dx or dy through this reciprocal.
uint64_t reciprocal(int64_t d) { return d ? 0xFFFFFFFFull / static_cast<uint64_t>(d < 0 ? -d : d) : 0; }

int64_t divide(int64_t a, uint64_t r) { return static_cast<int64_t>((static_cast<uint64_t>(a) * r) >> 32); }

struct Edge {
    int64_t x1, y1, x2, y2, dx, dy;
    int64_t ex1, ey1, ex2, ey2;
    uint64_t rdx, rdy;  // reciprocals of |dx| and |dy|, 0 where the walk never divides by them
    LONG top, bottom;   // the device rows it crosses, both included
};

struct Cell {
    int32_t x;
    int32_t cover;
    int64_t area;
};

int64_t prodAt(const Edge& e, int64_t ex, int64_t ey) {
    return e.dx * (e.y1 - ey * kOnePixel) - e.dy * (e.x1 - ex * kOnePixel);
}

// The cell of row r through which the walk leaves it for the next row it
// crosses (r + 1 going up, r - 1 going down). Where the edge meets the
// row's boundary at a pixel corner, the rasterizer's order of tests
// decides: going up it leaves from the cell right of the corner; going
// down, from the cell on the side it comes from.
int64_t exitCell(const Edge& e, int64_t r) {
    if (e.dx == 0) return e.ex1;
    if (e.dy > 0) {
        const int64_t yb = (r + 1) * kOnePixel;
        return floorDiv(e.x1 * e.dy + e.dx * (yb - e.y1), e.dy * kOnePixel);
    }
    const int64_t yb = r * kOnePixel;
    const int64_t num = e.x1 * e.dy + e.dx * (yb - e.y1), den = e.dy * kOnePixel;
    return e.dx > 0 ? floorDiv(num, den) : ceilDiv(num, den) - 1;
}

// The cells edge e makes in row r, columns from minEx to maxEx - 1: the
// cells left of them are one cell at minEx - 1 (only their covers count),
// those right of them are left out.
void rowCells(const Edge& e, int64_t r, int64_t minEx, int64_t maxEx, std::vector<Cell>& out) {
    const int64_t dx = e.dx, dy = e.dy;
    int64_t ex, fx, fy, prod = 0;
    if (r == e.ey1) {
        ex = e.ex1;
        fx = e.x1 & (kOnePixel - 1);
        fy = e.y1 & (kOnePixel - 1);
        prod = dx * fy - dy * fx;
    } else if (dy > 0) {
        ex = exitCell(e, r - 1);
        fy = 0;
        prod = prodAt(e, ex, r);
        fx = dx == 0 ? (e.x1 & (kOnePixel - 1)) : divide(-prod, e.rdy);
    } else {
        ex = exitCell(e, r + 1);
        fy = kOnePixel;
        const int64_t above = prodAt(e, ex, r + 1);
        fx = dx == 0 ? (e.x1 & (kOnePixel - 1)) : divide(above, e.rdy);
        prod = above + dx * kOnePixel;
    }
    const bool ends = r == e.ey2;
    const int64_t lastFy = ends ? (e.y2 & (kOnePixel - 1)) : (dy > 0 ? kOnePixel : 0);
    auto add = [&](int64_t x, int64_t cover, int64_t area) {
        if (x >= maxEx) return;
        if (x < minEx) {
            x = minEx - 1;
            area = 0;
        }
        out.push_back(Cell{static_cast<int32_t>(x), static_cast<int32_t>(cover), area});
    };
    if (dx == 0) {
        add(ex, lastFy - fy, (lastFy - fy) * fx * 2);
        return;
    }
    const int64_t last = ends ? e.ex2 : exitCell(e, r);
    if (dx > 0) {
        if (last < minEx) {
            add(minEx - 1, lastFy - fy, 0);
            return;
        }
        if (ex >= maxEx) return;
        if (ex < minEx) {
            // Straight to the first column that counts.
            prod = prodAt(e, minEx, r);
            const int64_t fy2 = divide(prod, e.rdx);
            add(minEx - 1, fy2 - fy, 0);
            ex = minEx;
            fx = 0;
            fy = fy2;
        }
    } else {
        if (ex < minEx) {
            add(minEx - 1, lastFy - fy, 0);
            return;
        }
        if (last >= maxEx) return;
        if (ex >= maxEx) {
            const int64_t right = prodAt(e, maxEx, r);
            const int64_t fy2 = divide(-right, e.rdx);
            prod = right - dy * kOnePixel;
            ex = maxEx - 1;
            fx = kOnePixel;
            fy = fy2;
        }
    }
    for (;;) {
        if (ends && ex == e.ex2) {
            const int64_t fx2 = e.x2 & (kOnePixel - 1);
            add(ex, lastFy - fy, (lastFy - fy) * (fx + fx2));
            return;
        }
        const int64_t topLeft = prod - dx * kOnePixel, topRight = topLeft + dy * kOnePixel;
        if (topLeft > 0 && prod <= 0) {  // out through the left side
            const int64_t fy2 = divide(-prod, e.rdx);
            prod -= dy * kOnePixel;
            add(ex, fy2 - fy, (fy2 - fy) * fx);
            fx = kOnePixel;
            fy = fy2;
            if (--ex < minEx) {
                add(minEx - 1, lastFy - fy, 0);
                return;
            }
        } else if (topRight > 0 && topLeft <= 0) {  // through the top: into the row above
            const int64_t fx2 = divide(-(prod - dx * kOnePixel), e.rdy);
            add(ex, kOnePixel - fy, (kOnePixel - fy) * (fx + fx2));
            return;
        } else if (prod + dy * kOnePixel >= 0 && topRight <= 0) {  // through the right side
            prod += dy * kOnePixel;
            const int64_t fy2 = divide(prod, e.rdx);
            add(ex, fy2 - fy, (fy2 - fy) * (fx + kOnePixel));
            fx = 0;
            fy = fy2;
            if (++ex >= maxEx) return;
        } else {  // through the bottom: into the row below
            const int64_t fx2 = divide(prod, e.rdy);
            add(ex, -fy, -fy * (fx + fx2));
            return;
        }
    }
}

// Whether a pixel of this area (the winding's cover times two pixels, less
// the cell's own area) is drawn: the rasterizer's coverage of it, folded
// by the fill rule, at least half.
bool inside(int64_t area, bool evenOdd) {
    int coverage = static_cast<int>(area >> kCoverShift);
    if (evenOdd) {
        if (coverage & 0x100) coverage = ~coverage;
        return (coverage & 0xFF) >= kHalfCoverage;
    }
    if (coverage < 0) coverage = ~coverage;
    return std::min(coverage, 255) >= kHalfCoverage;
}

using Runs = std::vector<std::pair<LONG, LONG>>;

// A row's runs of pixels inside, from its cells (sorted here).
void sweep(std::vector<Cell>& cells, int64_t minEx, int64_t maxEx, bool evenOdd, Runs& runs) {
    runs.clear();
    std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.x < b.x; });
    auto put = [&](int64_t from, int64_t to) {
        if (!runs.empty() && runs.back().second == from) runs.back().second = static_cast<LONG>(to);
        else runs.emplace_back(static_cast<LONG>(from), static_cast<LONG>(to));
    };
    const int64_t full = 2 * kOnePixel;
    int64_t cover = 0, x = minEx;
    for (std::size_t i = 0; i < cells.size();) {
        const int64_t cx = cells[i].x;
        int64_t c = 0, a = 0;
        for (; i < cells.size() && cells[i].x == cx; ++i) {
            c += cells[i].cover;
            a += cells[i].area;
        }
        if (cover != 0 && cx > x && inside(cover * full, evenOdd)) put(x, cx);
        cover += c;
        if (cx >= minEx) {
            const int64_t area = cover * full - a;
            if (area != 0 && inside(area, evenOdd)) put(cx, cx + 1);
        }
        x = cx + 1;
    }
    if (cover != 0 && x < maxEx && inside(cover * full, evenOdd)) put(x, maxEx);
}

}  // namespace

RegionStatus pathRuns(const std::vector<std::vector<POINTFIX>>& figures, bool evenOdd, const RECTL& window,
                      const RowRuns& row) {
    std::vector<Edge> edges;
    // The figures' bounds in pixels: no pixel outside them is covered.
    int64_t boxLeft = std::numeric_limits<int64_t>::max(), boxTop = boxLeft;
    int64_t boxRight = std::numeric_limits<int64_t>::min(), boxBottom = boxRight;
    for (const std::vector<POINTFIX>& f : figures) {
        for (const POINTFIX& p : f) {
            if (std::llabs(p.x) > kMaxRegionCoordinate || std::llabs(p.y) > kMaxRegionCoordinate)
                return RegionStatus::OutOfRange;
            boxLeft = std::min<int64_t>(boxLeft, p.x >> 4);
            boxTop = std::min<int64_t>(boxTop, p.y >> 4);
            boxRight = std::max<int64_t>(boxRight, (p.x >> 4) + 2);
            boxBottom = std::max<int64_t>(boxBottom, (p.y >> 4) + 2);
        }
        for (std::size_t i = 0; i < f.size(); ++i) {
            const POINTFIX a = f[i], b = f[i + 1 < f.size() ? i + 1 : 0];
            Edge e{};
            e.x1 = int64_t{a.x} * kFixToCell;
            e.y1 = -int64_t{a.y} * kFixToCell;
            e.x2 = int64_t{b.x} * kFixToCell;
            e.y2 = -int64_t{b.y} * kFixToCell;
            e.dx = e.x2 - e.x1;
            e.dy = e.y2 - e.y1;
            // A level edge adds nothing to any cell.
            if (e.dy == 0) continue;
            e.ex1 = e.x1 >> 8;
            e.ey1 = e.y1 >> 8;
            e.ex2 = e.x2 >> 8;
            e.ey2 = e.y2 >> 8;
            e.rdx = e.ex1 != e.ex2 ? reciprocal(e.dx) : 0;
            e.rdy = e.ey1 != e.ey2 ? reciprocal(e.dy) : 0;
            e.top = static_cast<LONG>(-std::max(e.ey1, e.ey2) - 1);
            e.bottom = static_cast<LONG>(-std::min(e.ey1, e.ey2) - 1);
            edges.push_back(e);
        }
    }
    const int64_t left = std::max<int64_t>(window.left, boxLeft), right = std::min<int64_t>(window.right, boxRight);
    const int64_t top = std::max<int64_t>(window.top, boxTop), bottom = std::min<int64_t>(window.bottom, boxBottom);
    if (edges.empty() || left >= right || top >= bottom) return RegionStatus::Made;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });

    std::vector<uint32_t> active;
    std::vector<Cell> cells;
    std::vector<std::pair<LONG, LONG>> runs;
    std::size_t next = 0;
    for (int64_t d = std::max<int64_t>(top, edges.front().top); d < bottom; ++d) {
        if (active.empty()) {
            while (next < edges.size() && edges[next].bottom < d) ++next;
            if (next == edges.size()) break;
            d = std::max<int64_t>(d, edges[next].top);
            if (d >= bottom) break;
        }
        for (; next < edges.size() && edges[next].top <= d; ++next)
            if (edges[next].bottom >= d) active.push_back(static_cast<uint32_t>(next));
        cells.clear();
        const int64_t r = -d - 1;
        for (std::size_t k = 0; k < active.size();) {
            const Edge& e = edges[active[k]];
            if (e.bottom < d) {
                active[k] = active.back();
                active.pop_back();
                continue;
            }
            rowCells(e, r, left, right, cells);
            ++k;
        }
        sweep(cells, left, right, evenOdd, runs);
        if (!runs.empty() && !row(static_cast<LONG>(d), runs)) return RegionStatus::TooComplex;
    }
    return RegionStatus::Made;
}

RegionStatus pathRegion(const std::vector<std::vector<POINTFIX>>& figures, bool evenOdd, const RECTL& window,
                        std::size_t limit, std::vector<RECTL>& out) {
    std::vector<std::pair<LONG, LONG>> band;
    LONG bandTop = 0, lastRow = 0;
    std::size_t made = 0;
    // The band above ends: its rectangles go out.
    auto flush = [&] {
        if (band.empty()) return true;
        if (limit && made + band.size() > limit) return false;
        for (const auto& [x0, x1] : band) out.push_back(RECTL{x0, bandTop, x1, lastRow + 1});
        made += band.size();
        band.clear();
        return true;
    };
    const RegionStatus status = pathRuns(figures, evenOdd, window, [&](LONG y, const std::vector<std::pair<LONG, LONG>>& runs) {
        if (!band.empty() && y == lastRow + 1 && runs == band) {
            lastRow = y;
            return true;
        }
        if (!flush()) return false;
        band = runs;
        bandTop = lastRow = y;
        return true;
    });
    if (status != RegionStatus::Made) return status;
    return flush() ? RegionStatus::Made : RegionStatus::TooComplex;
}

bool isBanded(const std::vector<RECTL>& rects) {
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const RECTL& r = rects[i];
        if (r.left >= r.right || r.top >= r.bottom) return false;
        if (i == 0) continue;
        const RECTL& p = rects[i - 1];
        const bool sameBand = r.top == p.top;
        if (sameBand ? (r.bottom != p.bottom || r.left <= p.right) : r.top < p.bottom) return false;
    }
    return true;
}

namespace {

// A piece of the outline being traced: a list of points, from its head to
// its tail, in a pool whose points are taken back when a figure closes (so
// the pool holds the pieces open at the sweep, not the whole outline).
struct Chain {
    uint32_t head, tail;
};

class Tracer {
public:
    using Sink = std::function<void(std::vector<POINTFIX>&&)>;
    explicit Tracer(Sink sink) : sink_(std::move(sink)) {}

    // An end of a chain where the sweep stands: an edge of the outline not
    // yet joined at its other end.
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    // An edge at the point being joined: a known one (slot -1) with its
    // chain, or a new one that takes its chain here, for the side below
    // (slot 0) or the level edge going on to the right (slot 1).
    struct End {
        uint32_t chain;
        int slot;
    };

    // One line between two bands: the runs above (with the chains their
    // left and right sides belong to, two a run) and the runs below; the
    // chains of the sides below come back in `sidesBelow`.
    void line(LONG y, const std::vector<RECTL>& rects, std::size_t aFrom, std::size_t aTo, std::size_t bFrom,
              std::size_t bTo, const std::vector<uint32_t>& sidesAbove, std::vector<uint32_t>& sidesBelow) {
        sidesBelow.clear();
        std::size_t i = 0, j = 0;  // sides of the runs above and below passed
        const std::size_t aSides = 2 * (aTo - aFrom), bSides = 2 * (bTo - bFrom);
        auto side = [&rects](std::size_t from, std::size_t k) {
            const RECTL& r = rects[from + k / 2];
            return k % 2 ? r.right : r.left;
        };
        uint32_t level = kNone;  // the chain of the level edge reaching here from the left
        while (i < aSides || j < bSides) {
            const LONG x = std::min(i < aSides ? side(aFrom, i) : std::numeric_limits<LONG>::max(),
                                    j < bSides ? side(bFrom, j) : std::numeric_limits<LONG>::max());
            const bool aLeft = i % 2 == 1, bLeft = j % 2 == 1;  // inside just left of x, above and below
            const bool aSide = i < aSides && side(aFrom, i) == x, bSide = j < bSides && side(bFrom, j) == x;
            const uint32_t above = aSide ? sidesAbove[i] : kNone;
            if (aSide) ++i;
            if (bSide) ++j;
            const bool aRight = i % 2 == 1, bRight = j % 2 == 1;
            const POINTFIX p{static_cast<FIX>(x * 16), static_cast<FIX>(y * 16)};
            if (aLeft == bLeft && aRight == bRight) {
                // A side going straight on through the line.
                if (above == kNone) throw Broken();
                sidesBelow.push_back(above);
                continue;
            }
            // The edges meeting at p. Sides run down on a run's left and up
            // on its right; level edges right to left above the inside and
            // left to right below it: the inside is always on one hand.
            // Each comes in (ends at p) or goes out; a known end carries
            // its chain, a new one gets it here.
            End ins[2], outs[2];
            int nIn = 0, nOut = 0;
            if (aSide) {
                if (aRight) ins[nIn++] = End{above, -1};  // down the left side of a run above
                else outs[nOut++] = End{above, -1};       // up its right side
            }
            if (aLeft != bLeft) {
                if (aLeft) ins[nIn++] = End{level, -1};  // below the inside above, left to right
                else outs[nOut++] = End{level, -1};      // above the inside below, right to left
            }
            if (aRight != bRight) {
                if (bRight) ins[nIn++] = End{kNone, 1};
                else outs[nOut++] = End{kNone, 1};
            }
            if (bSide) {
                if (bRight) outs[nOut++] = End{kNone, 0};
                else ins[nIn++] = End{kNone, 0};
            }
            if (nIn != nOut || nIn == 0) throw Broken();
            // Two pieces touching at a corner: each keeps its own corner.
            // Inside above left and below right, the level edge from the
            // left turns up and the one from the right turns down (as the
            // ends come); inside above right and below left, the side
            // coming down turns right and the one coming up turns left.
            if (nIn == 2 && !aLeft) std::swap(outs[0], outs[1]);
            uint32_t belowChain = kNone, levelChain = kNone;
            for (int k = 0; k < nIn; ++k) {
                for (const End* e : {&ins[k], &outs[k]})
                    if (e->slot < 0 && e->chain == kNone) throw Broken();
                const uint32_t joined = join(ins[k], outs[k], p);
                for (const End* e : {&ins[k], &outs[k]}) {
                    if (e->slot == 0) belowChain = joined;
                    else if (e->slot == 1) levelChain = joined;
                }
            }
            level = levelChain;
            if (bSide) sidesBelow.push_back(belowChain);
        }
    }

    bool allClosed() const { return open_ == 0; }

    struct Broken {};

private:
    uint32_t find(uint32_t c) {
        uint32_t root = c;
        while (parent_[root] != root) root = parent_[root];
        while (parent_[c] != root) {
            const uint32_t up = parent_[c];
            parent_[c] = root;
            c = up;
        }
        return root;
    }

    uint32_t node(POINTFIX p) {
        if (freeNodes_ != kNone) {
            const uint32_t n = freeNodes_;
            freeNodes_ = nodes_[n].next;
            nodes_[n] = Node{p, kNone};
            return n;
        }
        nodes_.push_back(Node{p, kNone});
        return static_cast<uint32_t>(nodes_.size() - 1);
    }

    uint32_t make(POINTFIX p) {
        const uint32_t n = node(p);
        uint32_t id;
        if (!freeChains_.empty()) {
            id = freeChains_.back();
            freeChains_.pop_back();
            chains_[id] = Chain{n, n};
            parent_[id] = id;
        } else {
            id = static_cast<uint32_t>(chains_.size());
            chains_.push_back(Chain{n, n});
            parent_.push_back(id);
        }
        ++open_;
        return id;
    }

    void append(uint32_t c, POINTFIX p) {
        const uint32_t n = node(p);
        nodes_[chains_[c].tail].next = n;
        chains_[c].tail = n;
    }

    // Joins the edge coming in to the one going out at p; answers the chain
    // they now belong to (kNone when it closed into a figure).
    uint32_t join(const End& in, const End& out, POINTFIX p) {
        const uint32_t x = in.chain == kNone ? kNone : find(in.chain);
        const uint32_t y = out.chain == kNone ? kNone : find(out.chain);
        if (x == kNone && y == kNone) return make(p);
        if (y == kNone) {
            append(x, p);
            return x;
        }
        if (x == kNone) {
            const uint32_t n = node(p);
            nodes_[n].next = chains_[y].head;
            chains_[y].head = n;
            return y;
        }
        append(x, p);
        if (x == y) {
            // Closed: its points go out, its nodes and its name are free
            // again (nothing at the sweep refers to a closed figure).
            std::vector<POINTFIX> figure;
            for (uint32_t n = chains_[x].head; n != kNone; n = nodes_[n].next) figure.push_back(nodes_[n].point);
            nodes_[chains_[x].tail].next = freeNodes_;
            freeNodes_ = chains_[x].head;
            freeChains_.push_back(x);
            --open_;
            sink_(std::move(figure));
            return kNone;
        }
        // x, then p, then y.
        nodes_[chains_[x].tail].next = chains_[y].head;
        chains_[x].tail = chains_[y].tail;
        parent_[y] = x;
        --open_;
        return x;
    }

    struct Node {
        POINTFIX point;
        uint32_t next;
    };

    Sink sink_;
    std::vector<Node> nodes_;
    uint32_t freeNodes_ = kNone;
    std::vector<Chain> chains_;
    std::vector<uint32_t> parent_;
    std::vector<uint32_t> freeChains_;
    std::size_t open_ = 0;
};


// Closed figures made one: each reached from the start of the one before
// by a level and an upright line along pixel edges, gone round back to its
// start, and at the end all the lines between them gone back. The lines
// there and back enclose nothing under either rule, and lie on pixel
// edges, where no pixel's middle is.
class FigureJoiner {
public:
    void add(std::vector<POINTFIX>&& figure) {
        if (figure.empty()) return;
        const POINTFIX start = figure.front();
        if (!starts_.empty()) {
            const POINTFIX last = starts_.back();
            put(POINTFIX{start.x, last.y});
        }
        for (const POINTFIX& p : figure) put(p);
        put(start);
        starts_.push_back(start);
        figure = std::vector<POINTFIX>();
    }

    std::vector<std::vector<POINTFIX>> finish() {
        for (std::size_t i = starts_.size(); i-- > 1;) {
            put(POINTFIX{starts_[i].x, starts_[i - 1].y});
            put(starts_[i - 1]);
        }
        if (!part_.empty()) parts_.push_back(std::move(part_));
        return std::move(parts_);
    }

private:
    void put(POINTFIX p) {
        if (!part_.empty() && part_.back().x == p.x && part_.back().y == p.y) return;
        if (part_.empty()) part_.reserve(kOutlinePart);
        part_.push_back(p);
        if (part_.size() == kOutlinePart) {
            parts_.push_back(std::move(part_));
            part_ = std::vector<POINTFIX>();
        }
    }

    std::vector<POINTFIX> starts_;
    std::vector<POINTFIX> part_;
    std::vector<std::vector<POINTFIX>> parts_;
};

}  // namespace

RegionOutline regionOutline(const std::vector<RECTL>& bands, std::size_t maxFigures) {
    RegionOutline result;
    if (!isBanded(bands)) return result;
    FigureJoiner joiner;
    Tracer tracer([&](std::vector<POINTFIX>&& figure) {
        if (!result.joined && result.figures.size() < maxFigures) {
            result.figures.push_back(std::move(figure));
            return;
        }
        if (!result.joined) {
            result.joined = true;
            for (std::vector<POINTFIX>& f : result.figures) joiner.add(std::move(f));
            result.figures.clear();
        }
        joiner.add(std::move(figure));
    });
    std::vector<uint32_t> above, below;
    std::size_t from = 0, prevFrom = 0, prevTo = 0;
    LONG prevBottom = 0;
    try {
        while (from < bands.size()) {
            std::size_t to = from + 1;
            while (to < bands.size() && bands[to].top == bands[from].top) ++to;
            const LONG top = bands[from].top;
            if (prevTo > prevFrom && prevBottom < top) {
                tracer.line(prevBottom, bands, prevFrom, prevTo, 0, 0, above, below);
                above.swap(below);
                prevFrom = prevTo = 0;
            }
            tracer.line(top, bands, prevFrom, prevTo, from, to, above, below);
            above.swap(below);
            prevFrom = from;
            prevTo = to;
            prevBottom = bands[from].bottom;
            from = to;
        }
        if (prevTo > prevFrom) tracer.line(prevBottom, bands, prevFrom, prevTo, 0, 0, above, below);
    } catch (const Tracer::Broken&) {
        return RegionOutline{};
    }
    if (!tracer.allClosed()) return RegionOutline{};
    if (result.joined) result.figures = joiner.finish();
    return result;
}

RegionIndex::RegionIndex(std::vector<RECTL> rects) : rects_(std::move(rects)), banded_(isBanded(rects_)) {
    for (std::size_t i = 0; i < rects_.size(); ++i) {
        const RECTL& r = rects_[i];
        bounds_ = i == 0 ? r
                         : RECTL{std::min(bounds_.left, r.left), std::min(bounds_.top, r.top),
                                 std::max(bounds_.right, r.right), std::max(bounds_.bottom, r.bottom)};
    }
}

void RegionIndex::band(LONG y, std::size_t& from, std::size_t& to) const {
    // The last rectangle whose top is at or above y, then its band.
    auto after = std::upper_bound(rects_.begin(), rects_.end(), y, [](LONG v, const RECTL& r) { return v < r.top; });
    from = to = 0;
    if (after == rects_.begin()) return;
    const RECTL& r = *(after - 1);
    if (y >= r.bottom) return;
    auto first = std::lower_bound(rects_.begin(), after, r.top, [](const RECTL& q, LONG v) { return q.top < v; });
    from = static_cast<std::size_t>(first - rects_.begin());
    to = static_cast<std::size_t>(after - rects_.begin());
}

std::size_t RegionIndex::firstReaching(std::size_t from, std::size_t to, LONG x) const {
    auto it = std::upper_bound(rects_.begin() + static_cast<std::ptrdiff_t>(from),
                               rects_.begin() + static_cast<std::ptrdiff_t>(to), x,
                               [](LONG v, const RECTL& r) { return v < r.right; });
    return static_cast<std::size_t>(it - rects_.begin());
}

bool RegionIndex::contains(LONG x, LONG y) const {
    bool found = false;
    row(y, x, x + 1, [&](LONG, LONG) { found = true; });
    return found;
}

}  // namespace engine
