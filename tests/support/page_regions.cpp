/*
 * Turns shapes given in printer dots into sets of picture pixels, then measures or alters the
 * picture through them. Figures are polygons, an Area is the intersection of its figures, and a
 * Placement ties dots to pixels; maskOf joins the three into an AreaMask. The measuring functions
 * (readArea, strayInk, bestShift) build their masks themselves, while most of the altering ones
 * take a finished mask and change the picture in place. Pixel boxes are half open, and a box
 * inverted by clipping stands for nothing. Darkness runs from 0 for paper to 1 for full ink, the
 * reverse of the stored bytes.
 */
#include "support/page_regions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvtest {

// Boxes that do not meet give an inverted box, with x1 below x0 or y1 below y0. It is passed on as
// it is, since growing it later can make it a real box again, which strayInk uses.
DotBox intersected(const DotBox& a, const DotBox& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Figure Figure::rect(double x, double y, double w, double h) {
    return rects({{x, y, x + w, y + h}});
}

// The figure is marked as a union so that overlapping boxes stay filled; under the parity rule for
// several polygons their overlap would be a hole.
Figure Figure::rects(const std::vector<DotBox>& boxes) {
    Figure f;
    f.union_ = true;
    for (const DotBox& b : boxes) f.polygons_.push_back({{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}});
    f.boxIn();
    return f;
}

Figure Figure::polygon(std::vector<Point> points, bool winding) {
    Figure f;
    f.winding_ = winding;
    f.polygons_.push_back(std::move(points));
    f.boxIn();
    return f;
}

// The point is projected on the line and held to the segment's ends. For p (5,3) and the segment
// (0,0) to (4,0), t is 20 / 16 = 1.25, clamped to 1, so the distance is that to (4,0), about 3.16.
// A segment of no length takes t as 0 and gives the distance to `a`.
double distanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    double t = length > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

namespace {

// The winding number of the polygon about the point (its crossings of the
// ray to the right, counted by direction).
int windingOf(const std::vector<Point>& polygon, Point p, int& crossings) {
    int winding = 0;
    crossings = 0;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point a = polygon[i], b = polygon[(i + 1) % n];
        // An edge counts when just one of its ends is at or above the point's height. A vertex
        // between two edges is thus not counted twice on the way through, and level edges drop
        // out, which also keeps the division below from being by zero.
        if ((a.y <= p.y) == (b.y <= p.y)) continue;
        const double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
        // A crossing at the point itself does not count, so left edges belong to a polygon and
        // right edges do not. For a square from 0 to 10, x = 0 has one crossing to its right and
        // is inside; x = 10 has none.
        if (x <= p.x) continue;
        ++crossings;
        winding += b.y > a.y ? 1 : -1;
    }
    return winding;
}

// The distance has no sign, so callers must pair it with an inside test. A polygon without points
// gives the largest double, which no margin in use reaches.
double edgeDistance(const std::vector<Point>& polygon, Point p) {
    double best = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < polygon.size(); ++i)
        best = std::min(best, distanceToSegment(p, polygon[i], polygon[(i + 1) % polygon.size()]));
    return best;
}

}  // namespace

// The two rules part where an outline laps itself: the middle of a five-pointed star drawn in one
// stroke has winding 2 and two crossings, so it is inside by winding and outside by parity.
bool Figure::insidePolygon(const std::vector<Point>& polygon, Point p) const {
    int crossings = 0;
    const int winding = windingOf(polygon, p, crossings);
    return winding_ ? winding != 0 : crossings % 2 == 1;
}

// The boxes run parallel to the polygons by index, and holds() reads them that way, so this must
// run again after any change to the polygons. A polygon without points keeps an inverted box that
// no point is near.
void Figure::boxIn() {
    boxes_.clear();
    for (const auto& polygon : polygons_) {
        DotBox box{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
        for (const Point& p : polygon) {
            box.x0 = std::min(box.x0, p.x);
            box.y0 = std::min(box.y0, p.y);
            box.x1 = std::max(box.x1, p.x);
            box.y1 = std::max(box.y1, p.y);
        }
        boxes_.push_back(box);
    }
}

// A positive margin asks that the point lie at least that far inside the edges; a negative one
// also takes points up to that far outside.
bool Figure::holds(Point p, double margin) const {
    // A polygon whose box, grown by the margin's reach, does not hold the
    // point neither holds it nor comes within the margin of it.
    const double reach = std::abs(margin);
    auto near = [&](std::size_t i) {
        const DotBox& b = boxes_[i];
        return p.x >= b.x0 - reach && p.x <= b.x1 + reach && p.y >= b.y0 - reach && p.y <= b.y1 + reach;
    };
    if (union_) {
        // Each polygon of a union answers alone, edges shared with a neighbour included. With
        // boxes from 0 to 10 and 10 to 20 and a margin of 1, a point at 10 is not held, though the
        // two together surround it.
        for (std::size_t i = 0; i < polygons_.size(); ++i) {
            if (!near(i)) continue;
            const auto& polygon = polygons_[i];
            const bool inside = insidePolygon(polygon, p);
            if (margin == 0 ? inside
                            : margin > 0 ? inside && edgeDistance(polygon, p) >= margin
                                         : inside || edgeDistance(polygon, p) <= -margin)
                return true;
        }
        return false;
    }
    bool inside = false, anyNear = false;
    for (std::size_t i = 0; i < polygons_.size(); ++i)
        if (near(i)) {
            anyNear = true;
            // Each polygon that holds the point flips the answer, so an outline inside another
            // cuts a hole and a third inside that fills again. Polygons left out as not near
            // cannot hold the point and would flip nothing.
            inside = inside != insidePolygon(polygons_[i], p);
        }
    if (!anyNear) return false;
    // The edges' distance only where the margin can change the answer.
    if (margin == 0 || (margin < 0 && inside) || (margin > 0 && !inside)) return inside;
    // Polygons that are not near are farther off than the margin, so leaving them out of the
    // minimum cannot change the comparison.
    double distance = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < polygons_.size(); ++i)
        if (near(i)) distance = std::min(distance, edgeDistance(polygons_[i], p));
    return margin > 0 ? distance >= margin : distance <= -margin;
}

DotBox Figure::bounds() const {
    DotBox box{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
               std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (const auto& polygon : polygons_)
        for (const Point& p : polygon) {
            box.x0 = std::min(box.x0, p.x);
            box.y0 = std::min(box.y0, p.y);
            box.x1 = std::max(box.x1, p.x);
            box.y1 = std::max(box.y1, p.y);
        }
    // Without polygons the box would still be inverted at the limits of double, so an empty figure
    // answers with a zero box.
    if (polygons_.empty()) return {0, 0, 0, 0};
    return box;
}

// The point must satisfy the margin in each part. With a negative margin it need only be close to
// every part, not to their intersection, so parts that merely touch still hold a band along the
// place where they meet.
bool Area::holds(Point p, double margin) const {
    for (const Figure& f : parts_)
        if (!f.holds(p, margin)) return false;
    return !parts_.empty();
}

// This is the intersection of the parts' boxes, which may be larger than the area itself. It is
// inverted when the parts' boxes lie apart.
DotBox Area::bounds() const {
    if (parts_.empty()) return {0, 0, 0, 0};
    DotBox box = parts_.front().bounds();
    for (const Figure& f : parts_) box = intersected(box, f.bounds());
    return box;
}

PixelBox Placement::pixelsOf(const DotBox& box) const {
    const Point a = pixelOf({box.x0, box.y0}), b = pixelOf({box.x1, box.y1});
    return {static_cast<int>(std::floor(std::min(a.x, b.x))), static_cast<int>(std::floor(std::min(a.y, b.y))),
            static_cast<int>(std::ceil(std::max(a.x, b.x))), static_cast<int>(std::ceil(std::max(a.y, b.y)))};
}

namespace {

// Boxes that do not overlap come back with a width or height of zero or less. Loops over such a
// box do nothing, but code that sizes a buffer from it must first test it or clamp it at 0.
PixelBox clipped(PixelBox box, const PixelBox& to) {
    box.left = std::max(box.left, to.left);
    box.top = std::max(box.top, to.top);
    box.right = std::min(box.right, to.right);
    box.bottom = std::min(box.bottom, to.bottom);
    return box;
}

PixelBox wholeOf(const GrayPicture& picture) {
    return {0, 0, static_cast<int>(picture.width), static_cast<int>(picture.height)};
}

// A box inverted by less than twice `by` becomes a real one again.
DotBox grown(DotBox box, double by) { return {box.x0 - by, box.y0 - by, box.x1 + by, box.y1 + by}; }

// Sums by bin: the between-bins share of the variance.
struct Bins {
    std::vector<double> sum;
    std::vector<long> count;
    void add(std::size_t at, double v) {
        if (at >= sum.size()) {
            sum.resize(at + 1, 0);
            count.resize(at + 1, 0);
        }
        sum[at] += v;
        ++count[at];
    }
    // Each bin adds its count times the squared distance of its mean from the overall mean. Bins
    // nothing fell in are skipped, which avoids dividing by zero.
    double between(double mean) const {
        double total = 0;
        for (std::size_t i = 0; i < sum.size(); ++i)
            if (count[i]) {
                const double m = sum[i] / static_cast<double>(count[i]) - mean;
                total += static_cast<double>(count[i]) * m * m;
            }
        return total;
    }
};

}  // namespace

namespace {

// Where a row of the page lies inside a figure: sorted, disjoint, each
// [from, to) in dots.
struct Interval {
    double from, to;
};
using Intervals = std::vector<Interval>;

// The intervals where `a op b` holds (op on membership in each).
template <typename Op>
Intervals combined(const Intervals& a, const Intervals& b, Op op) {
    // Membership in either set can change only at an interval's end, so between two neighbouring
    // ends the midpoint decides for the whole piece. For [0,10) and [5,15), "one but not both"
    // gives [0,5) and [10,15).
    std::vector<double> ends;
    for (const Interval& i : a) ends.insert(ends.end(), {i.from, i.to});
    for (const Interval& i : b) ends.insert(ends.end(), {i.from, i.to});
    std::sort(ends.begin(), ends.end());
    Intervals out;
    auto in = [](const Intervals& set, double x) {
        for (const Interval& i : set)
            if (x >= i.from && x < i.to) return true;
        return false;
    };
    for (std::size_t k = 0; k + 1 < ends.size(); ++k) {
        if (ends[k + 1] <= ends[k]) continue;
        const double mid = (ends[k] + ends[k + 1]) / 2;
        if (!op(in(a, mid), in(b, mid))) continue;
        // Adjoining pieces are joined: "either" on the same two sets gives [0,15) and not three
        // pieces. The exact comparison works because both sides are copies of the same value from
        // `ends`.
        if (!out.empty() && out.back().to == ends[k]) out.back().to = ends[k + 1];
        else out.push_back({ends[k], ends[k + 1]});
    }
    return out;
}

// Where the row at height y lies inside a polygon, by the crossings of its
// edges to the right of a point (as windingOf counts them).
Intervals polygonRow(const std::vector<Point>& polygon, double y, bool winding) {
    std::vector<std::pair<double, int>> crossings;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point a = polygon[i], b = polygon[(i + 1) % n];
        // This is the edge rule of windingOf, half open in y. The two must stay alike, because
        // maskOf fills rows from here and asks Area::holds about the pixels near edges.
        if ((a.y <= y) == (b.y <= y)) continue;
        crossings.emplace_back(a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x), b.y > a.y ? 1 : -1);
    }
    std::sort(crossings.begin(), crossings.end());
    Intervals out;
    // From x_k to x_(k+1) a point has the crossings after k to its right.
    int right = 0;
    for (const auto& c : crossings) right += c.second;
    for (std::size_t k = 0; k + 1 < crossings.size(); ++k) {
        // For a square from 0 to 10 the crossings are (0,-1) and (10,+1), adding up to 0. Past the
        // first one `right` is 1 and a single crossing remains, so both rules call [0,10) inside.
        right -= crossings[k].second;
        const bool inside = winding ? right != 0 : (crossings.size() - k - 1) % 2 == 1;
        // Crossings at the same x enclose nothing and give no interval, but their direction has
        // already been taken off `right`, as the later ones need.
        if (!inside || crossings[k + 1].first <= crossings[k].first) continue;
        if (!out.empty() && out.back().to == crossings[k].first) out.back().to = crossings[k + 1].first;
        else out.push_back({crossings[k].first, crossings[k + 1].first});
    }
    return out;
}

// Combines the polygons as Figure::holds does at no margin: any of them for a union, an odd number
// of them otherwise.
Intervals figureRow(const Figure& f, double y) {
    Intervals out;
    bool first = true;
    for (const auto& polygon : f.polygons()) {
        const Intervals row = polygonRow(polygon, y, f.winding());
        if (first) out = row;
        else if (f.unionOfPolygons()) out = combined(out, row, [](bool a, bool b) { return a || b; });
        else out = combined(out, row, [](bool a, bool b) { return a != b; });
        first = false;
    }
    return out;
}

// The part of the segment a-b within the box (false: none).
bool clippedSegment(Point& a, Point& b, double left, double top, double right, double bottom) {
    // Clips by the segment's parameter: sides it enters through raise t0, sides it leaves through
    // lower t1, and nothing is left once t0 passes t1. From (-10,5) to (10,5) in a box from 0 to 4
    // across and 0 to 10 down, t runs from 0.5 to 0.7, which leaves (0,5) to (4,5).
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {a.x - left, right - a.x, a.y - top, bottom - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            // A segment parallel to this pair of sides never crosses them, so it is either wholly
            // beyond one or not limited by it.
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    // `b` is written first because both new ends are worked out from the old `a`.
    b = {a.x + t1 * dx, a.y + t1 * dy};
    a = {a.x + t0 * dx, a.y + t0 * dy};
    return true;
}

}  // namespace

// Works in two stages: each pixel row is filled from the exact intervals of the area at no margin,
// then, if there is a margin, only pixels close to an edge are asked again one by one. This spares
// the costly point test over the inside of large areas. The mask covers `box`, which callers clip
// to their picture beforehand.
AreaMask maskOf(const Area& area, const Placement& placement, const PixelBox& box, double margin) {
    AreaMask mask;
    mask.box = box;
    if (box.width() <= 0 || box.height() <= 0) {
        // A box without pixels is made a proper empty one at its corner, so the mask's width and
        // height are not negative.
        mask.box = {box.left, box.top, box.left, box.top};
        return mask;
    }
    const std::size_t width = static_cast<std::size_t>(box.width());
    mask.held.assign(width * static_cast<std::size_t>(box.height()), 0);
    if (area.parts().empty()) return mask;
    // Inside at no margin: each row's intervals, the parts' intersection.
    for (int y = box.top; y < box.bottom; ++y) {
        // The row is judged at the height of its pixels' centres: at scale 0.5 and origin 0, pixel
        // row 3 has its centre at 3.5 and so lies at dot 7.
        const double dotY = (y + 0.5 - placement.originY) / placement.scale;
        Intervals row;
        bool first = true;
        for (const Figure& f : area.parts()) {
            const Intervals part = figureRow(f, dotY);
            row = first ? part : combined(row, part, [](bool a, bool b) { return a && b; });
            first = false;
            // Further parts can only take away from an intersection, so an empty row is final.
            if (row.empty()) break;
        }
        uint8_t* out = &mask.held[static_cast<std::size_t>(y - box.top) * width];
        for (const Interval& i : row) {
            // The pixels whose centres' dots lie in [from, to).
            const double from = i.from * placement.scale + placement.originX - 0.5;
            const double to = i.to * placement.scale + placement.originX - 0.5;
            // Rounding both ends up keeps the intervals half open at pixel centres. At scale 0.5
            // and origin 0, the dots [2,7) give 0.5 and 3, so pixels 1 and 2 are filled; pixel 3
            // has its centre at dot 7 exactly and stays out.
            const int x0 = std::max(box.left, static_cast<int>(std::ceil(from)));
            const int x1 = std::min(box.right, static_cast<int>(std::ceil(to)));
            for (int x = x0; x < x1; ++x) out[x - box.left] = 1;
        }
    }
    if (margin == 0) return mask;
    // Within the margin's reach of an edge (and a pixel more), the point's
    // own answer.
    const double reach = std::abs(margin) * placement.scale + 1.5;
    // Marks the pixels to be asked again. The others lie farther from every edge than the margin,
    // so it cannot change what the intervals said of them.
    std::vector<uint8_t> near(mask.held.size(), 0);
    for (const Figure& f : area.parts())
        for (const auto& polygon : f.polygons())
            for (std::size_t i = 0; i < polygon.size(); ++i) {
                Point a = placement.pixelOf(polygon[i]), b = placement.pixelOf(polygon[(i + 1) % polygon.size()]);
                // Long edges are cut down to the neighbourhood of the box so that the walk below
                // stays short. The clip is wider than the box by the reach and a pixel, as an edge
                // just outside still matters to pixels inside.
                if (!clippedSegment(a, b, box.left - reach - 1, box.top - reach - 1, box.right + reach + 1,
                                    box.bottom + reach + 1))
                    continue;
                const double length = std::hypot(b.x - a.x, b.y - a.y);
                // The steps are at most half a pixel long, so the squares marked along the edge
                // overlap without gaps. A length of 10 takes 21 steps, and an edge of no length
                // still takes 1, which keeps the division by `steps` valid.
                const int steps = static_cast<int>(std::ceil(length / 0.5)) + 1;
                for (int k = 0; k <= steps; ++k) {
                    const double t = static_cast<double>(k) / steps;
                    const double px = a.x + t * (b.x - a.x), py = a.y + t * (b.y - a.y);
                    const int x0 = std::max(box.left, static_cast<int>(std::floor(px - reach)));
                    const int x1 = std::min(box.right - 1, static_cast<int>(std::ceil(px + reach)));
                    const int y0 = std::max(box.top, static_cast<int>(std::floor(py - reach)));
                    const int y1 = std::min(box.bottom - 1, static_cast<int>(std::ceil(py + reach)));
                    if (x0 > x1 || y0 > y1) continue;
                    for (int y = y0; y <= y1; ++y)
                        std::fill(near.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y - box.top) * width + (x0 - box.left)),
                                  near.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y - box.top) * width + (x1 - box.left) + 1),
                                  uint8_t{1});
                }
            }
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            const std::size_t at = static_cast<std::size_t>(y - box.top) * width + static_cast<std::size_t>(x - box.left);
            if (near[at]) mask.held[at] = area.holds(placement.dotOf(x, y), margin) ? 1 : 0;
        }
    return mask;
}

AreaReading readArea(const GrayPicture& picture, const Placement& placement, const Area& area, double margin,
                     int inkLevel, bool profiles) {
    AreaReading r;
    if (picture.empty() || area.empty()) return r;
    // A negative margin takes in pixels outside the area's bounds, so the box must grow by as much
    // or they would be cut off. A positive margin needs nothing here, since the mask drops those
    // pixels.
    const DotBox bounds = margin < 0 ? grown(area.bounds(), -margin) : area.bounds();
    // Clipping to the picture keeps the reads below in range; clipping to the window keeps out
    // pixels of whatever else the picture holds.
    const PixelBox box = clipped(clipped(placement.pixelsOf(bounds), placement.window), wholeOf(picture));
    const uint32_t channels = picture.channels;
    // The scale is in pixels a dot, so at 0.5 one pixel covers 2 x 2 = 4 dots. The ink is thereby
    // counted in fully dark dots, whatever the picture's resolution.
    const double dotsPerPixel = 1.0 / (placement.scale * placement.scale);
    double sums[3] = {0, 0, 0}, total = 0, squares = 0;
    Bins rows, columns, falling, rising;
    const int height = box.height();
    const AreaMask mask = maskOf(area, placement, box, margin);
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            if (!mask.at(x, y)) continue;
            ++r.pixels;
            double grey = 0;
            int darkest = 255;
            for (uint32_t c = 0; c < channels && c < 3; ++c) {
                const uint8_t v = picture.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y), c);
                sums[c] += 1.0 - v / 255.0;
                grey += 1.0 - v / 255.0;
                darkest = std::min<int>(darkest, v);
            }
            grey /= channels;
            r.ink += grey * dotsPerPixel;
            // The darkest channel decides, not the mean, so a pure yellow pixel (255, 255, 0)
            // counts as ink at full strength.
            if (darkest < inkLevel) {
                const Point a = placement.dotOf(x - 0.5, y - 0.5), b = placement.dotOf(x + 0.5, y + 0.5);
                // The first ink pixel sets the box outright; widening the empty box instead would
                // keep its starting corner inside.
                if (r.inkBox.empty()) r.inkBox = {a.x, a.y, b.x, b.y};
                r.inkBox.x0 = std::min(r.inkBox.x0, a.x);
                r.inkBox.y0 = std::min(r.inkBox.y0, a.y);
                r.inkBox.x1 = std::max(r.inkBox.x1, b.x);
                r.inkBox.y1 = std::max(r.inkBox.y1, b.y);
            }
            if (profiles) {
                total += grey;
                squares += grey * grey;
                rows.add(static_cast<std::size_t>(y - box.top), grey);
                columns.add(static_cast<std::size_t>(x - box.left), grey);
                // Pixels on one diagonal share x - y going down to the right, or x + y going up.
                // Adding the height keeps the first from going negative: the bottom left pixel
                // gets bin 1.
                falling.add(static_cast<std::size_t>(x - box.left + height - (y - box.top)), grey);
                rising.add(static_cast<std::size_t>(x - box.left + y - box.top), grey);
            }
        }
    if (!r.pixels) return r;
    // A picture of one channel has its darkness repeated in all three entries.
    for (uint32_t c = 0; c < 3; ++c) r.darkness[c] = sums[std::min<uint32_t>(c, channels - 1)] / static_cast<double>(r.pixels);
    if (profiles) {
        const double mean = total / static_cast<double>(r.pixels);
        // The sum of squared distances from the mean. Each of `lines` is the part of it that lies
        // between bins. Two rows of ten pixels, one black and one white, have a mean of 0.5 and a
        // sum of 10 - 20 x 0.25 = 5; the rows account for all 5, a share of 1, while every column
        // averages 0.5 and gets 0.
        const double variance = squares - static_cast<double>(r.pixels) * mean * mean;
        // In an even grey only rounding noise is left here, and dividing by it would make lines
        // out of nothing.
        if (variance > 1e-9) {
            r.lines[0] = rows.between(mean) / variance;
            r.lines[1] = columns.between(mean) / variance;
            r.lines[2] = falling.between(mean) / variance;
            r.lines[3] = rising.between(mean) / variance;
        }
    }
    return r;
}

// Adds up darkness by column and by row over one box, with no mask. The entries are sums, not
// means, so they grow with the box, and index 0 belongs to the left or top of the clipped box
// returned with them.
Profiles profilesOf(const GrayPicture& picture, const Placement& placement, const DotBox& box) {
    Profiles p;
    if (picture.empty() || box.empty()) return p;
    p.box = clipped(clipped(placement.pixelsOf(box), placement.window), wholeOf(picture));
    if (p.box.width() <= 0 || p.box.height() <= 0) return p;
    p.columns.assign(static_cast<std::size_t>(p.box.width()), 0);
    p.rows.assign(static_cast<std::size_t>(p.box.height()), 0);
    const uint32_t channels = picture.channels;
    for (int y = p.box.top; y < p.box.bottom; ++y)
        for (int x = p.box.left; x < p.box.right; ++x) {
            double grey = 0;
            for (uint32_t c = 0; c < channels && c < 3; ++c)
                grey += 1.0 - picture.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y), c) / 255.0;
            grey /= std::min<uint32_t>(channels, 3);
            p.columns[static_cast<std::size_t>(x - p.box.left)] += grey;
            p.rows[static_cast<std::size_t>(y - p.box.top)] += grey;
        }
    return p;
}

// Marks the pixels any area allows, grown by the slack, and then counts the ink on those left
// over. Without `wholePicture`, ink outside every page's window is ignored.
StrayInk strayInk(const GrayPicture& picture, const std::vector<PlacedAreas>& pages, double slack, int inkLevel,
                  bool wholePicture) {
    StrayInk stray;
    if (picture.empty()) return stray;
    const PixelBox whole = wholeOf(picture);
    // One map serves all the pages, so it must be complete before the scan for ink begins; where
    // windows overlap, an area of either page allows the ink.
    std::vector<uint8_t> allowed(static_cast<std::size_t>(picture.width) * picture.height, 0);
    std::vector<uint8_t> looked(wholePicture ? 0 : allowed.size(), 0);
    for (const PlacedAreas& page : pages) {
        const PixelBox window = clipped(page.placement.window, whole);
        if (!wholePicture)
            for (int y = window.top; y < window.bottom; ++y)
                std::fill_n(looked.begin() + static_cast<std::ptrdiff_t>(y) * picture.width + window.left,
                            std::max(0, window.width()), uint8_t{1});
        for (const Area* area : page.areas) {
            // An area whose figures only meet (a fill up to a clip's edge)
            // is empty, yet the rasterizer may ink the dots along where
            // they meet: it is held grown by the slack like any other.
            if (!area) continue;
            const DotBox reach = grown(area->bounds(), slack);
            if (reach.empty()) continue;
            const PixelBox box = clipped(clipped(page.placement.pixelsOf(reach), window), whole);
            const AreaMask mask = maskOf(*area, page.placement, box, -slack);
            for (int y = box.top; y < box.bottom; ++y)
                for (int x = box.left; x < box.right; ++x)
                    if (mask.at(x, y)) allowed[static_cast<std::size_t>(y) * picture.width + x] = 1;
        }
    }
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * picture.width + x;
            if (allowed[at] || (!wholePicture && !looked[at])) continue;
            int darkest = 255;
            for (uint32_t c = 0; c < picture.channels; ++c) darkest = std::min<int>(darkest, picture.at(x, y, c));
            if (darkest >= inkLevel) continue;
            // The count is 0 only at the first stray pixel, which sets the box; later ones widen
            // it.
            if (!stray.pixels++) stray.box = {int(x), int(y), int(x) + 1, int(y) + 1};
            stray.box.left = std::min(stray.box.left, int(x));
            stray.box.top = std::min(stray.box.top, int(y));
            stray.box.right = std::max(stray.box.right, int(x) + 1);
            stray.box.bottom = std::max(stray.box.bottom, int(y) + 1);
        }
    return stray;
}

// Finds how far the picture's ink has moved from the areas: each candidate shift is scored by the
// ink pixels that land inside them when moved back by it. A positive result means the ink lies to
// the right of, or below, where the areas are. With `drawn`, ink landing outside those areas costs
// a point.
Shift bestShift(const GrayPicture& picture, const PlacedAreas& page, double slack, int inkLevel, int reach,
                const PlacedAreas* drawn) {
    Shift best;
    if (picture.empty()) return best;
    const PixelBox window = clipped(page.placement.window, wholeOf(picture));
    if (window.width() <= 0 || window.height() <= 0) return best;
    // The areas as a mask over the window grown by the reach.
    const PixelBox room{window.left - reach, window.top - reach, window.right + reach, window.bottom + reach};
    const int width = room.width(), height = room.height();
    const auto maskOver = [&](const PlacedAreas& areas) {
        std::vector<uint8_t> out(static_cast<std::size_t>(width) * height, 0);
        for (const Area* area : areas.areas) {
            if (!area || area->empty()) continue;
            const PixelBox box = clipped(areas.placement.pixelsOf(grown(area->bounds(), slack)), room);
            const AreaMask held = maskOf(*area, areas.placement, box, -slack);
            for (int y = box.top; y < box.bottom; ++y)
                for (int x = box.left; x < box.right; ++x)
                    if (held.at(x, y)) out[static_cast<std::size_t>(y - room.top) * width + (x - room.left)] = 1;
        }
        return out;
    };
    const std::vector<uint8_t> mask = maskOver(page);
    // Where nothing was drawn: a figure's mask a fraction of a pixel wider
    // than its ink (its edge a printer dot either way) may find more ink
    // lying over a dark neighbour (an image's next block) than where it
    // is, unless what that shift puts past the drawings costs it.
    const std::vector<uint8_t> drawnMask = drawn ? maskOver(*drawn) : std::vector<uint8_t>();
    // The mask's pixels held within `reach` of each pixel, from its sums
    // over the room: ink whose every shift lands inside the areas (or
    // outside them all) adds the same to every shift's score, so only the
    // ink near the areas' edges is counted (the same best shift, a small
    // share of the work on a page of large fills).
    const auto sumsOf = [&](const std::vector<uint8_t>& held) {
        // Each entry holds the number of mask pixels above and to the left of it. The extra row
        // and column stay 0, so boxes that begin at the border need no special case.
        std::vector<uint32_t> sums(static_cast<std::size_t>(width + 1) * (height + 1), 0);
        if (held.empty()) return sums;
        for (int y = 0; y < height; ++y) {
            uint32_t row = 0;
            for (int x = 0; x < width; ++x) {
                row += held[static_cast<std::size_t>(y) * width + x];
                sums[static_cast<std::size_t>(y + 1) * (width + 1) + x + 1] =
                    sums[static_cast<std::size_t>(y) * (width + 1) + x + 1] + row;
            }
        }
        return sums;
    };
    // Ink a shift may move past the drawings' edges counts too.
    const std::vector<uint32_t> sums = sumsOf(mask), drawnSums = sumsOf(drawnMask);
    const auto heldAround = [&](const std::vector<uint32_t>& within, int x, int y) {
        const int x0 = std::max(0, x - reach), y0 = std::max(0, y - reach);
        const int x1 = std::min(width, x + reach + 1), y1 = std::min(height, y + reach + 1);
        const auto at = [&](int u, int v) { return within[static_cast<std::size_t>(v) * (width + 1) + u]; };
        // The count in a box from its four corners: everything up to the far corner, less the
        // strips above and to the left, plus the corner piece that was taken off twice.
        return static_cast<long>(at(x1, y1)) - at(x0, y1) - at(x1, y0) + at(x0, y0);
    };
    // The count when every pixel within reach is held, 49 for a reach of 3. Only counts strictly
    // between 0 and this mean that an edge is near.
    const long square = static_cast<long>(2 * reach + 1) * (2 * reach + 1);
    // The ink: every other pixel across and down for the search, then
    // every pixel about the best found (a band a pixel wide may hold no
    // pixel of every other column). In the search a pixel stands for the
    // square of `step` pixels it heads, ink if any of them is: a halftone
    // whose pixels alternate (a PCL 5e shading, each of its pixels 2 by 2
    // printer dots, averaged to the pictures' 300 dpi, may ink only the
    // odd pixels of every other row) would else show the sampled pixels
    // as paper alone, and the page be found by its other drawings, a few
    // pixels off.
    const auto inkOf = [&](int step) {
        std::vector<std::pair<int, int>> ink;
        const auto inked = [&](int x, int y) {
            for (int v = y; v < std::min(y + step, window.bottom); ++v)
                for (int u = x; u < std::min(x + step, window.right); ++u)
                    for (uint32_t c = 0; c < picture.channels; ++c)
                        if (picture.at(static_cast<uint32_t>(u), static_cast<uint32_t>(v), c) < inkLevel) return true;
            return false;
        };
        for (int y = window.top; y < window.bottom; y += step)
            for (int x = window.left; x < window.right; x += step) {
                if (!inked(x, y)) continue;
                const long held = heldAround(sums, x - room.left, y - room.top);
                const long nearDrawn = drawn ? heldAround(drawnSums, x - room.left, y - room.top) : 0;
                if ((held > 0 && held < square) || (nearDrawn > 0 && nearDrawn < square))
                    ink.emplace_back(x - room.left, y - room.top);
            }
        return ink;
    };
    // The mask stays where it is and each ink pixel is looked up at its place less the shift, so
    // only the listed pixels are visited.
    const auto search = [&](const std::vector<std::pair<int, int>>& ink, int x0, int x1, int y0, int y1) {
        Shift found;
        long bestScore = std::numeric_limits<long>::min();
        for (int dy = y0; dy <= y1; ++dy)
            for (int dx = x0; dx <= x1; ++dx) {
                long score = 0;
                for (const auto& [x, y] : ink) {
                    const int mx = x - dx, my = y - dy;
                    const bool inside = mx >= 0 && my >= 0 && mx < width && my < height;
                    if (inside && mask[static_cast<std::size_t>(my) * width + mx]) ++score;
                    else if (drawn && (!inside || !drawnMask[static_cast<std::size_t>(my) * width + mx])) --score;
                }
                // Among equal scores the smallest movement wins. When no ink lies near an edge
                // every shift scores 0, and the answer is no shift at all.
                if (score > bestScore ||
                    (score == bestScore && std::abs(dx) + std::abs(dy) < std::abs(found.dx) + std::abs(found.dy))) {
                    bestScore = score;
                    found = {dx, dy};
                }
            }
        return found;
    };
    best = search(inkOf(2), -reach, reach, -reach, reach);
    // The fine search covers two pixels either way of the coarse result without leaving the reach:
    // a coarse 7 with a reach of 8 tries 5 to 8.
    return search(inkOf(1), std::max(-reach, best.dx - 2), std::min(reach, best.dx + 2), std::max(-reach, best.dy - 2),
                  std::min(reach, best.dy + 2));
}

namespace {

// The picture's value at a point of its pixels (x, y continuous, pixel
// centres at halves), bilinear; paper past its edges.
double sampled(const GrayPicture& picture, double x, double y, uint32_t c) {
    // Taking off the half turns a position into an index: x = 3.5 is the centre of pixel 3 and
    // reads it alone, while x = 4 mixes pixels 3 and 4 equally.
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const double tx = fx - x0, ty = fy - y0;
    auto at = [&](int px, int py) {
        if (px < 0 || py < 0 || px >= static_cast<int>(picture.width) || py >= static_cast<int>(picture.height)) return 255.0;
        return static_cast<double>(picture.at(static_cast<uint32_t>(px), static_cast<uint32_t>(py), c));
    };
    return (at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx) * (1 - ty) + (at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx) * ty;
}

// There is no range check here, so callers clip their box to the picture first.
uint8_t& pixel(GrayPicture& picture, int x, int y, uint32_t c) {
    return picture.pixels[(static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(x)) * picture.channels + c];
}

}  // namespace

void erase(GrayPicture& picture, const AreaMask& mask) { lighten(picture, mask, 1); }

// Adds the same amount to every channel and stops at white: by 0.2 turns 100 into 151. At 1 any
// value reaches 255, which is how erase works.
void lighten(GrayPicture& picture, const AreaMask& mask, double by) {
    const PixelBox box = clipped(mask.box, wholeOf(picture));
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            if (mask.at(x, y))
                for (uint32_t c = 0; c < picture.channels; ++c) {
                    uint8_t& v = pixel(picture, x, y, c);
                    v = static_cast<uint8_t>(std::min(255.0, std::round(v + by * 255)));
                }
}

// Scales the distance from white, so dark pixels change more than light ones: keeping 0.5 turns 55
// into 155. `keep` belongs between 0 and 1, as a larger value could fall below what a byte holds.
void fade(GrayPicture& picture, const AreaMask& mask, double keep) {
    const PixelBox box = clipped(mask.box, wholeOf(picture));
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            if (mask.at(x, y))
                for (uint32_t c = 0; c < picture.channels; ++c) {
                    uint8_t& v = pixel(picture, x, y, c);
                    v = static_cast<uint8_t>(std::round(255 - keep * (255 - v)));
                }
}

// One offset serves both pictures, so `from` must have the same width and channels as `picture`
// and reach as far down as the box.
void copyBox(GrayPicture& picture, const GrayPicture& from, const PixelBox& box) {
    const PixelBox b = clipped(box, wholeOf(picture));
    // A negative width would become a huge count once cast to an unsigned size.
    if (b.width() <= 0) return;
    const std::size_t row = static_cast<std::size_t>(b.width()) * picture.channels;
    for (int y = b.top; y < b.bottom; ++y) {
        const std::size_t at = (static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(b.left)) * picture.channels;
        std::copy_n(from.pixels.begin() + static_cast<std::ptrdiff_t>(at), row, picture.pixels.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// Moves what the window shows, in place. Ink pushed over the window's edge is lost, and the strip
// it leaves behind becomes paper.
void shiftWithin(GrayPicture& picture, const PixelBox& window, double dx, double dy) {
    const PixelBox box = clipped(window, wholeOf(picture));
    if (box.width() <= 0 || box.height() <= 0) return;
    if (dx == std::round(dx) && dy == std::round(dy)) {
        // Whole pixels: rows moved as they are.
        const int sx = static_cast<int>(dx), sy = static_cast<int>(dy);
        const uint32_t c = picture.channels;
        std::vector<uint8_t> row(static_cast<std::size_t>(box.width()) * c);
        const auto rowAt = [&](int y) {
            return picture.pixels.begin() +
                   static_cast<std::ptrdiff_t>((static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(box.left)) * c);
        };
        for (int step = 0; step < box.height(); ++step) {
            // Moving down starts at the bottom and moving up at the top, so a source row is read
            // before it is overwritten.
            const int y = sy > 0 ? box.bottom - 1 - step : box.top + step;  // rows away from where they come from first
            const int from = y - sy;
            // Each row is put together in a buffer that starts as paper, so uncovered pixels come
            // out white and a sideways move does not overwrite its own source.
            std::fill(row.begin(), row.end(), uint8_t{255});
            if (from >= box.top && from < box.bottom) {
                // The target columns that have a source within the box: for a box from 0 to 10
                // moved right by 3, columns 3 to 9 are filled from 0 to 6.
                const int x0 = std::max(box.left, box.left + sx), x1 = std::min(box.right, box.right + sx);
                if (x1 > x0)
                    std::copy_n(rowAt(from) + static_cast<std::ptrdiff_t>((x0 - sx - box.left) * static_cast<int>(c)),
                                static_cast<std::size_t>(x1 - x0) * c, row.begin() + static_cast<std::ptrdiff_t>((x0 - box.left) * static_cast<int>(c)));
            }
            std::copy(row.begin(), row.end(), rowAt(y));
        }
        return;
    }
    // The box as it was (the box alone: a copy of the picture's pixels
    // there, read at the box's offset).
    GrayPicture before;
    // Sampling reads up to four neighbouring pixels, some of which would already have been
    // rewritten, so it needs this copy. As the copy ends at the box, ink just outside is not drawn
    // in; sampled() sees paper there.
    before.width = static_cast<uint32_t>(box.width());
    before.height = static_cast<uint32_t>(box.height());
    before.channels = picture.channels;
    before.pixels.resize(static_cast<std::size_t>(before.width) * before.height * before.channels);
    for (int y = box.top; y < box.bottom; ++y)
        std::copy_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(
                                                 (static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(box.left)) *
                                                 picture.channels),
                    static_cast<std::size_t>(box.width()) * picture.channels,
                    before.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y - box.top) * before.width *
                                                                        before.channels));
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            // Works backwards from each target pixel's centre to where its value comes from, so
            // every target pixel gets exactly one value.
            const double sx = x + 0.5 - dx, sy = y + 0.5 - dy;
            const bool inside = sx >= box.left && sx <= box.right && sy >= box.top && sy <= box.bottom;
            for (uint32_t c = 0; c < picture.channels; ++c)
                pixel(picture, x, y, c) =
                    inside ? static_cast<uint8_t>(std::lround(sampled(before, sx - box.left, sy - box.top, c))) : uint8_t{255};
        }
}

namespace {

// The ink (darkness, the channels' mean) of the pixels the mask holds,
// and of each of its columns.
double inkIn(const GrayPicture& picture, const AreaMask& mask, const PixelBox& box, std::vector<double>* columns = nullptr) {
    // A fully dark pixel counts as 1. The box must lie within both picture and mask; callers pass
    // the mask's box clipped to the picture.
    double ink = 0;
    if (columns) columns->assign(static_cast<std::size_t>(std::max(0, box.width())), 0);
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            if (!mask.at(x, y)) continue;
            double d = 0;
            for (uint32_t c = 0; c < picture.channels; ++c)
                d += 1 - picture.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y), c) / 255.0;
            d /= picture.channels;
            ink += d;
            if (columns) (*columns)[static_cast<std::size_t>(x - box.left)] += d;
        }
    return ink;
}

}  // namespace

// Darkens each masked pixel to the darkest of itself and its four neighbours, step by step, until
// the ink is `times` what it was. The result is the growth reached, which is less than asked when
// the steps run out first, for instance in a mask already full. Without ink to begin with it
// returns 0 and changes nothing.
double thicken(GrayPicture& picture, const AreaMask& mask, double times) {
    const PixelBox box = clipped(mask.box, wholeOf(picture));
    const double before = inkIn(picture, mask, box);
    if (before <= 0) return 0;
    double now = before;
    const uint32_t channels = picture.channels;
    const std::size_t across = static_cast<std::size_t>(std::max(0, box.width())) * channels;
    // Holds the box as it was before the current step. Reading from the picture itself would let
    // ink run across the whole mask in a single step.
    std::vector<uint8_t> was(across * static_cast<std::size_t>(std::max(0, box.height())));
    const auto wasAt = [&](int x, int y, uint32_t c) -> uint8_t {
        return was[static_cast<std::size_t>(y - box.top) * across + static_cast<std::size_t>(x - box.left) * channels + c];
    };
    // At most as many steps as the box is across: each a pixel's growth.
    for (int step = 0; step < std::max(box.width(), box.height()) && now < times * before; ++step) {
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
                for (uint32_t c = 0; c < channels; ++c)
                    was[static_cast<std::size_t>(y - box.top) * across + static_cast<std::size_t>(x - box.left) * channels + c] =
                        picture.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y), c);
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) {
                if (!mask.at(x, y)) continue;
                for (uint32_t c = 0; c < channels; ++c) {
                    uint8_t darkest = wasAt(x, y, c);
                    const int near[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                    // Neighbours outside the mask are passed over, so ink of other drawings does
                    // not spread in.
                    for (const auto& n : near)
                        if (n[0] >= box.left && n[0] < box.right && n[1] >= box.top && n[1] < box.bottom &&
                            mask.at(n[0], n[1]))
                            darkest = std::min(darkest, wasAt(n[0], n[1], c));
                    pixel(picture, x, y, c) = darkest;
                }
            }
        const double previous = now;
        now = inkIn(picture, mask, box);
        // The last pixel's growth taken in part, so that the ink is what
        // was asked, not a whole step more.
        if (now > times * before && now > previous) {
            // The share of the last step to keep: with 100 before the step, 140 after it and 120
            // asked, it is 0.5, and each pixel is set halfway between its two values.
            const double part = (times * before - previous) / (now - previous);
            for (int y = box.top; y < box.bottom; ++y)
                for (int x = box.left; x < box.right; ++x)
                    if (mask.at(x, y))
                        for (uint32_t c = 0; c < channels; ++c) {
                            uint8_t& v = pixel(picture, x, y, c);
                            v = static_cast<uint8_t>(std::lround(wasAt(x, y, c) + part * (v - wasAt(x, y, c))));
                        }
            now = inkIn(picture, mask, box);
        }
    }
    return now / before;
}

// Erases whole columns from the right edge of the mask and returns the share of ink they really
// held, which may exceed the one asked. With column inks 2, 3 and 5 and a share of 0.4, the last
// column alone passes the 4 needed, and 0.5 comes back.
double cutRight(GrayPicture& picture, const AreaMask& mask, double share) {
    const PixelBox box = clipped(mask.box, wholeOf(picture));
    std::vector<double> columns;
    const double ink = inkIn(picture, mask, box, &columns);
    if (ink <= 0) return 0;
    // The columns from the right whose ink makes the share.
    double taken = 0;
    int from = box.right;
    while (from > box.left && taken < share * ink) taken += columns[static_cast<std::size_t>(--from - box.left)];
    // The columns to keep are cleared in a copy of the mask. The copy is indexed by the mask's own
    // box, since `box` may have been clipped to the picture.
    erase(picture, [&] {
        AreaMask cut = mask;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < from; ++x)
                cut.held[static_cast<std::size_t>(y - mask.box.top) * static_cast<std::size_t>(mask.box.width()) +
                         static_cast<std::size_t>(x - mask.box.left)] = 0;
        return cut;
    }());
    return taken / ink;
}

void blot(GrayPicture& picture, const PixelBox& box) {
    const PixelBox b = clipped(box, wholeOf(picture));
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x)
            for (uint32_t c = 0; c < picture.channels; ++c) pixel(picture, x, y, c) = 0;
}

// Fades the masked line by the share of its width that would go if each side drew in by `by` dots.
// The width is measured from the picture first, so the fading has to come after that whole pass.
void thinLine(GrayPicture& picture, const Placement& placement, const AreaMask& mask, Point a, Point b, double by) {
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (length <= 0) return;
    const double nx = -(b.y - a.y) / length, ny = (b.x - a.x) / length;  // the normal, in dots
    const PixelBox box = clipped(mask.box, wholeOf(picture));
    // The line's darkness across it (by the distance from its middle, in
    // bins of a quarter dot), averaged along it.
    constexpr double kBin = 0.25;
    std::vector<double> sum, count;
    auto acrossOf = [&](int x, int y) {
        const Point dot = placement.dotOf(x, y);
        // Both sides of the line share one distance, so the profile is of half the line and its
        // width is doubled below.
        return std::abs((dot.x - a.x) * nx + (dot.y - a.y) * ny);
    };
    auto darkness = [&](int x, int y) {
        double d = 0;
        for (uint32_t c = 0; c < picture.channels; ++c) d += 1 - picture.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y), c) / 255.0;
        return d / picture.channels;
    };
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            if (!mask.at(x, y)) continue;
            // Along its length only: not its caps.
            const Point dot = placement.dotOf(x, y);
            const double along = ((dot.x - a.x) * (b.x - a.x) + (dot.y - a.y) * (b.y - a.y)) / length;
            if (along < 0 || along > length) continue;
            const std::size_t bin = static_cast<std::size_t>(acrossOf(x, y) / kBin);
            if (bin >= sum.size()) {
                sum.resize(bin + 1, 0);
                count.resize(bin + 1, 0);
            }
            sum[bin] += darkness(x, y);
            count[bin] += 1;
        }
    // Its width as its ink has it (the profile's sum both sides of its
    // middle: a black line's blur keeps its ink): every pixel of it keeps
    // the share a line `by` narrower each side would. (Moving its edges in
    // would take less from a line the pixels blur to under full darkness.)
    double width = 0;
    for (std::size_t k = 0; k < sum.size(); ++k)
        if (count[k] > 0) width += sum[k] / count[k];
    // Bins no pixel's centre falls in (they fall every other dot along an
    // axis) count as their neighbours.
    std::size_t filled = 0;
    for (std::size_t k = 0; k < sum.size(); ++k) filled += count[k] > 0 ? 1 : 0;
    // The mean darkness of the filled bins is spread over all of them, then turned into dots. With
    // 8 bins, 4 of them filled and each fully dark, this is 4 / 4 x 8 x 0.25 x 2 = 4 dots.
    width = filled ? width / static_cast<double>(filled) * static_cast<double>(sum.size()) * kBin * 2 : 0;
    // For a width of 4 and `by` 0.5 the line keeps 1 - 1 / 4 = 0.75 of its darkness. Thinning by
    // half the width or more leaves nothing, and so does a line with no measured ink.
    const double keep = width > 0 ? std::max(0.0, 1 - 2 * by / width) : 0;
    // The caps were left out of the measuring but fade with the rest, since this pass goes by the
    // mask alone.
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            if (!mask.at(x, y)) continue;
            for (uint32_t c = 0; c < picture.channels; ++c) {
                uint8_t& v = pixel(picture, x, y, c);
                v = static_cast<uint8_t>(std::lround(255 - (255 - v) * keep));
            }
        }
}

GrayPicture quarterTurned(const GrayPicture& in, bool clockwise) {
    GrayPicture out;
    out.width = in.height;
    out.height = in.width;
    out.channels = in.channels;
    out.pixels.resize(in.pixels.size());
    const uint32_t c = in.channels;
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x) {
            // Clockwise: the input's bottom left corner becomes the top left.
            const uint32_t sx = clockwise ? y : in.width - 1 - y;
            // For an input 4 wide and 3 high, the output's top left comes from (0,2), the bottom
            // left, when clockwise, and from (3,0), the top right, otherwise.
            const uint32_t sy = clockwise ? in.height - 1 - x : x;
            std::copy_n(in.pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{sy} * in.width + sx) * c), c,
                        out.pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * out.width + x) * c));
        }
    return out;
}

GrayPicture halfTurned(const GrayPicture& in) {
    GrayPicture out = in;
    // Reversing the order of the pixels turns the page by half: in a 3 by 2 picture, pixel 0 at
    // the top left goes to 5 at the bottom right. Each pixel is copied as a unit so that its
    // channels keep their order.
    const std::size_t n = static_cast<std::size_t>(in.width) * in.height, c = in.channels;
    for (std::size_t i = 0; i < n; ++i)
        std::copy_n(in.pixels.begin() + static_cast<std::ptrdiff_t>(i * c), c,
                    out.pixels.begin() + static_cast<std::ptrdiff_t>((n - 1 - i) * c));
    return out;
}

}  // namespace qvtest
