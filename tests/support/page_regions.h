// Regions of a page read off its rendering: what a figure of the page
// holds on a rendered picture (its mean darkness channel by channel, its
// ink, the box of its ink, how much of its pattern runs along rows,
// columns or diagonals) and the ink that lies outside every figure a page
// drew. The figures are in the page's own dots (600 to the inch, from the
// top left corner of its imageable area); a placement says where the page
// lands on the picture (its origin and scale, and the window it is cut to),
// so a page printed smaller in a cell of a sheet reads as well as a page
// printed alone.
//
// The loops over pixels are here, in the helpers the tests share, which
// are compiled with optimisation: the random-jobs oracle reads every pixel
// of every page it prints.
#pragma once

#include <string>
#include <vector>

#include "support/page_comparison.h"
#include "support/png_gray.h"

namespace qvtest {

struct Point {
    double x = 0, y = 0;
};

// A box of a page in its dots: [x0, x1) x [y0, y1).
struct DotBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

DotBox intersected(const DotBox& a, const DotBox& b);

// The inside of a closed polygon, filled by the even-odd or the winding
// rule, or the union of rectangles (a clip to several of them).
class Figure {
public:
    static Figure rect(double x, double y, double w, double h);
    static Figure polygon(std::vector<Point> points, bool winding = false);
    // The union of boxes.
    static Figure rects(const std::vector<DotBox>& boxes);

    // Whether the point is inside with `margin` dots to spare (margin > 0),
    // or inside or within -margin dots of the figure (margin < 0).
    bool holds(Point p, double margin) const;
    DotBox bounds() const;
    const std::vector<std::vector<Point>>& polygons() const { return polygons_; }
    bool winding() const { return winding_; }
    bool unionOfPolygons() const { return union_; }

private:
    bool insidePolygon(const std::vector<Point>& polygon, Point p) const;
    void boxIn();  // each polygon's box, taken once
    std::vector<std::vector<Point>> polygons_;
    std::vector<DotBox> boxes_;  // each polygon's
    bool winding_ = false;
    bool union_ = false;  // each polygon on its own, the figure their union
};

// The distance of a point from the segment a-b.
double distanceToSegment(Point p, Point a, Point b);

// The intersection of figures (a drawing's own figure, the clip in force,
// the page's imageable area).
class Area {
public:
    Area() = default;
    explicit Area(Figure figure) { parts_.push_back(std::move(figure)); }
    Area& and_(Figure figure) {
        parts_.push_back(std::move(figure));
        return *this;
    }
    bool holds(Point p, double margin) const;
    DotBox bounds() const;
    bool empty() const { return parts_.empty() || bounds().empty(); }
    const std::vector<Figure>& parts() const { return parts_; }

private:
    std::vector<Figure> parts_;
};

// Where a page lands on a picture: the picture's pixel (X, Y) is the page's
// dot ((X + 0.5 - originX) / scale, (Y + 0.5 - originY) / scale); pixels
// outside `window` are not the page's (a cell's edge, the sheet's).
struct Placement {
    double originX = 0, originY = 0;
    double scale = 0.5;  // pixels a dot
    PixelBox window;
    // A page's dot on the picture, and a box of dots as pixels (rounded out).
    Point pixelOf(Point dot) const { return {originX + dot.x * scale, originY + dot.y * scale}; }
    Point dotOf(double px, double py) const { return {(px + 0.5 - originX) / scale, (py + 0.5 - originY) / scale}; }
    PixelBox pixelsOf(const DotBox& box) const;
};

// The pixels of `box` whose centres an area holds with `margin` dots to
// spare (as Area::holds says of each pixel's dot): found row by row from
// where each row crosses the figures' edges, and point by point only
// within the margin's reach of an edge, so that a page's regions read
// fast.
struct AreaMask {
    PixelBox box;
    std::vector<uint8_t> held;  // row by row over the box
    bool at(int x, int y) const {
        return held[static_cast<std::size_t>(y - box.top) * static_cast<std::size_t>(box.width()) +
                    static_cast<std::size_t>(x - box.left)] != 0;
    }
};
AreaMask maskOf(const Area& area, const Placement& placement, const PixelBox& box, double margin);

struct AreaReading {
    long pixels = 0;                 // pixels whose centres lie in the area
    double darkness[3] = {0, 0, 0};  // mean darkness of each channel: 0 paper, 1 full ink
    double ink = 0;                  // the darkness summed (channels' mean), in square dots of the page
    DotBox inkBox{0, 0, -1, -1};     // the ink darker than the reading's level, in page dots (empty: none)
    // How much of the grey's variance the means along rows, columns, lines
    // falling to the right (x - y constant) and rising to the right (x + y
    // constant) explain: 1 for a pattern of lines in that direction alone.
    double lines[4] = {0, 0, 0, 0};
    // Where asked: the ink (as `ink`) of successive strips of the area
    // across the page, each of a given width of dots, from its left edge.
    std::vector<double> along;
};

// Reads `area` of the page (with `margin` dots to spare, or grown by
// -margin) on the picture. `inkLevel`: a pixel counts for the ink box when
// darker than that (0..255). `profiles`: also the line profiles.
AreaReading readArea(const GrayPicture& picture, const Placement& placement, const Area& area, double margin,
                     int inkLevel = 128, bool profiles = false);

// The picture's darkness (its channels' mean, 0 paper, 1 full ink)
// summed down each column and along each row of the pixels of `box` (the
// page's dots, cut to the placement's window and the picture): where a
// drawing with edges landed, read along them.
struct Profiles {
    PixelBox box;
    std::vector<double> columns, rows;
};
Profiles profilesOf(const GrayPicture& picture, const Placement& placement, const DotBox& box);

// Ink where nothing was drawn: pixels of the picture darker than
// `inkLevel` that lie in no area of any placed page (each area grown by
// `slack` dots), within the placements' windows, or, with `wholePicture`,
// anywhere on the picture.
struct PlacedAreas {
    Placement placement;
    std::vector<const Area*> areas;
};
struct StrayInk {
    long pixels = 0;
    PixelBox box{-1, -1, -1, -1};
};
StrayInk strayInk(const GrayPicture& picture, const std::vector<PlacedAreas>& pages, double slack, int inkLevel,
                  bool wholePicture);

// Where a page landed against where it is placed: the shift (whole
// pixels, at most `reach` either way) that puts the most of the picture's
// ink within the window in the page's areas (each grown by `slack` dots);
// the nearest of equal ones. With `drawn` (the areas of all the page's
// drawings, where `page` holds only those it is found by), ink near those
// areas that a shift puts where nothing was drawn counts against it.
struct Shift {
    int dx = 0, dy = 0;
};
Shift bestShift(const GrayPicture& picture, const PlacedAreas& page, double slack, int inkLevel, int reach,
                const PlacedAreas* drawn = nullptr);

// Changes a test makes to a rendered picture (the oracle's own test: that
// it names each).
// The pixels the mask holds made paper.
void erase(GrayPicture& picture, const AreaMask& mask);
// The pixels the mask holds made lighter by `by` (0..1) of full ink.
void lighten(GrayPicture& picture, const AreaMask& mask, double by);
// What lies within `window` moved by (dx, dy) pixels (a fraction of a
// pixel spread over two), paper where it left.
void shiftWithin(GrayPicture& picture, const PixelBox& window, double dx, double dy);
// The pixels of `box` copied from `from` (a picture of the same size).
void copyBox(GrayPicture& picture, const GrayPicture& from, const PixelBox& box);
// A black line from a to b (the page's dots) made narrower by `by` dots
// on each side: the pixels the mask holds keep the share of their ink the
// narrower line keeps of its width (its width as its ink has it).
void thinLine(GrayPicture& picture, const Placement& placement, const AreaMask& mask, Point a, Point b, double by);

// The ink of the pixels the mask holds made `keep` (0..1) of what it was.
void fade(GrayPicture& picture, const AreaMask& mask, double keep);
// The ink the mask holds grown a pixel at a time (each pixel as dark as
// its darkest neighbour across or down, within the mask) until it is
// `times` what it was; what it grew to.
double thicken(GrayPicture& picture, const AreaMask& mask, double times);
// The last `share` of the ink the mask holds, counted from its right,
// made paper; the share taken.
double cutRight(GrayPicture& picture, const AreaMask& mask, double share);
// The pixels of `box` made full ink.
void blot(GrayPicture& picture, const PixelBox& box);

// A picture turned by a quarter turn (clockwise or not), or by half a turn.
GrayPicture quarterTurned(const GrayPicture& picture, bool clockwise);
GrayPicture halfTurned(const GrayPicture& picture);

}  // namespace qvtest
