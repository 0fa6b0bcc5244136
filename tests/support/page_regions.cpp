#include "support/page_regions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvtest {

DotBox intersected(const DotBox& a, const DotBox& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Figure Figure::rect(double x, double y, double w, double h) {
    return rects({{x, y, x + w, y + h}});
}

Figure Figure::rects(const std::vector<DotBox>& boxes) {
    Figure f;
    f.union_ = true;
    for (const DotBox& b : boxes) f.polygons_.push_back({{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}});
    return f;
}

Figure Figure::polygon(std::vector<Point> points, bool winding) {
    Figure f;
    f.winding_ = winding;
    f.polygons_.push_back(std::move(points));
    return f;
}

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
        if ((a.y <= p.y) == (b.y <= p.y)) continue;
        const double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
        if (x <= p.x) continue;
        ++crossings;
        winding += b.y > a.y ? 1 : -1;
    }
    return winding;
}

double edgeDistance(const std::vector<Point>& polygon, Point p) {
    double best = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < polygon.size(); ++i)
        best = std::min(best, distanceToSegment(p, polygon[i], polygon[(i + 1) % polygon.size()]));
    return best;
}

}  // namespace

bool Figure::insidePolygon(const std::vector<Point>& polygon, Point p) const {
    int crossings = 0;
    const int winding = windingOf(polygon, p, crossings);
    return winding_ ? winding != 0 : crossings % 2 == 1;
}

bool Figure::holds(Point p, double margin) const {
    if (union_) {
        for (const auto& polygon : polygons_) {
            const bool inside = insidePolygon(polygon, p);
            if (margin == 0 ? inside
                            : margin > 0 ? inside && edgeDistance(polygon, p) >= margin
                                         : inside || edgeDistance(polygon, p) <= -margin)
                return true;
        }
        return false;
    }
    bool inside = false;
    double distance = std::numeric_limits<double>::max();
    for (const auto& polygon : polygons_) {
        inside = inside != insidePolygon(polygon, p);
        if (margin != 0) distance = std::min(distance, edgeDistance(polygon, p));
    }
    if (margin == 0) return inside;
    return margin > 0 ? inside && distance >= margin : inside || distance <= -margin;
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
    if (polygons_.empty()) return {0, 0, 0, 0};
    return box;
}

bool Area::holds(Point p, double margin) const {
    for (const Figure& f : parts_)
        if (!f.holds(p, margin)) return false;
    return !parts_.empty();
}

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

AreaReading readArea(const GrayPicture& picture, const Placement& placement, const Area& area, double margin,
                     int inkLevel, bool profiles) {
    AreaReading r;
    if (picture.empty() || area.empty()) return r;
    const DotBox bounds = margin < 0 ? grown(area.bounds(), -margin) : area.bounds();
    const PixelBox box = clipped(clipped(placement.pixelsOf(bounds), placement.window), wholeOf(picture));
    const uint32_t channels = picture.channels;
    const double dotsPerPixel = 1.0 / (placement.scale * placement.scale);
    double sums[3] = {0, 0, 0}, total = 0, squares = 0;
    Bins rows, columns, falling, rising;
    const int height = box.height();
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            const Point dot = placement.dotOf(x, y);
            if (!area.holds(dot, margin)) continue;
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
            if (darkest < inkLevel) {
                const Point a = placement.dotOf(x - 0.5, y - 0.5), b = placement.dotOf(x + 0.5, y + 0.5);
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
                falling.add(static_cast<std::size_t>(x - box.left + height - (y - box.top)), grey);
                rising.add(static_cast<std::size_t>(x - box.left + y - box.top), grey);
            }
        }
    if (!r.pixels) return r;
    for (uint32_t c = 0; c < 3; ++c) r.darkness[c] = sums[std::min<uint32_t>(c, channels - 1)] / static_cast<double>(r.pixels);
    if (profiles) {
        const double mean = total / static_cast<double>(r.pixels);
        const double variance = squares - static_cast<double>(r.pixels) * mean * mean;
        if (variance > 1e-9) {
            r.lines[0] = rows.between(mean) / variance;
            r.lines[1] = columns.between(mean) / variance;
            r.lines[2] = falling.between(mean) / variance;
            r.lines[3] = rising.between(mean) / variance;
        }
    }
    return r;
}

StrayInk strayInk(const GrayPicture& picture, const std::vector<PlacedAreas>& pages, double slack, int inkLevel,
                  bool wholePicture) {
    StrayInk stray;
    if (picture.empty()) return stray;
    const PixelBox whole = wholeOf(picture);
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
            for (int y = box.top; y < box.bottom; ++y)
                for (int x = box.left; x < box.right; ++x) {
                    uint8_t& cell = allowed[static_cast<std::size_t>(y) * picture.width + x];
                    if (!cell && area->holds(page.placement.dotOf(x, y), -slack)) cell = 1;
                }
        }
    }
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * picture.width + x;
            if (allowed[at] || (!wholePicture && !looked[at])) continue;
            int darkest = 255;
            for (uint32_t c = 0; c < picture.channels; ++c) darkest = std::min<int>(darkest, picture.at(x, y, c));
            if (darkest >= inkLevel) continue;
            if (!stray.pixels++) stray.box = {int(x), int(y), int(x) + 1, int(y) + 1};
            stray.box.left = std::min(stray.box.left, int(x));
            stray.box.top = std::min(stray.box.top, int(y));
            stray.box.right = std::max(stray.box.right, int(x) + 1);
            stray.box.bottom = std::max(stray.box.bottom, int(y) + 1);
        }
    return stray;
}

Shift bestShift(const GrayPicture& picture, const PlacedAreas& page, double slack, int inkLevel, int reach) {
    Shift best;
    if (picture.empty()) return best;
    const PixelBox window = clipped(page.placement.window, wholeOf(picture));
    if (window.width() <= 0 || window.height() <= 0) return best;
    // The areas as a mask over the window grown by the reach.
    const PixelBox room{window.left - reach, window.top - reach, window.right + reach, window.bottom + reach};
    const int width = room.width(), height = room.height();
    std::vector<uint8_t> mask(static_cast<std::size_t>(width) * height, 0);
    for (const Area* area : page.areas) {
        if (!area || area->empty()) continue;
        const PixelBox box = clipped(page.placement.pixelsOf(grown(area->bounds(), slack)), room);
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) {
                uint8_t& cell = mask[static_cast<std::size_t>(y - room.top) * width + (x - room.left)];
                if (!cell && area->holds(page.placement.dotOf(x, y), -slack)) cell = 1;
            }
    }
    // The ink, every other pixel across and down.
    std::vector<std::pair<int, int>> ink;
    for (int y = window.top; y < window.bottom; y += 2)
        for (int x = window.left; x < window.right; x += 2) {
            int darkest = 255;
            for (uint32_t c = 0; c < picture.channels; ++c)
                darkest = std::min<int>(darkest, picture.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y), c));
            if (darkest < inkLevel) ink.emplace_back(x - room.left, y - room.top);
        }
    long bestScore = -1;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            long score = 0;
            for (const auto& [x, y] : ink) {
                const int mx = x - dx, my = y - dy;
                if (mx >= 0 && my >= 0 && mx < width && my < height && mask[static_cast<std::size_t>(my) * width + mx])
                    ++score;
            }
            if (score > bestScore || (score == bestScore && std::abs(dx) + std::abs(dy) < std::abs(best.dx) + std::abs(best.dy))) {
                bestScore = score;
                best = {dx, dy};
            }
        }
    return best;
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
            const uint32_t sy = clockwise ? in.height - 1 - x : x;
            std::copy_n(in.pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{sy} * in.width + sx) * c), c,
                        out.pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * out.width + x) * c));
        }
    return out;
}

GrayPicture halfTurned(const GrayPicture& in) {
    GrayPicture out = in;
    const std::size_t n = static_cast<std::size_t>(in.width) * in.height, c = in.channels;
    for (std::size_t i = 0; i < n; ++i)
        std::copy_n(in.pixels.begin() + static_cast<std::ptrdiff_t>(i * c), c,
                    out.pixels.begin() + static_cast<std::ptrdiff_t>((n - 1 - i) * c));
    return out;
}

}  // namespace qvtest
