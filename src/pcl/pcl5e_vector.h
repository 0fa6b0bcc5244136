// GL/2 vector drawing of the PCL 5e generator: arcs, chords, ellipses and
// pies as Bezier curves from fixed-point sines (graphics/fixed_arc.h),
// rounded rectangles, poly-
// lines and polygons in the polyline-encoded form, rectangles, scan lines
// and paths. A figure that is filled goes through GL/2 polygon mode, so
// that the current brush fills it and the current pen outlines it.
//
// Angles are integers in tenths of a degree, counter-clockwise with the y
// axis up; device y runs down, so y values are negated before an angle is
// taken and after a sine is applied. Sines are scaled so that 1.0 is 32768.
#pragma once

#include <cstdint>

#include "graphics/fixed_arc.h"
#include "graphics/rect16.h"
#include "graphics/transform_attribute.h"

class GEllipseGraphic;
class GGraphic;
class GPathGraphic;
class GPcl5e;
class GPolyBezierGraphic;
class GPolyBezierToGraphic;
class GPolyLineGraphic;
class GPolyLineToGraphic;
class GPolygonGraphic;
class GRectangleGraphic;

namespace pcl {

// The arc geometry is the graphics layer's (graphics/fixed_arc.h); these
// are its names where the PCL 5e generator draws with it.
inline int32_t pclSine(int32_t tenths) { return graphics::fixedSine(tenths); }
inline int32_t pclCosine(int32_t tenths) { return graphics::fixedCosine(tenths); }
inline int32_t pclAngle(int32_t x, int32_t y) { return graphics::fixedAngle(x, y); }
inline int pclArcToBezier(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t start, int32_t end,
                          GPoint16* points, int capacity) {
    return graphics::arcToBezier(cx, cy, rx, ry, start, end, points, capacity);
}
inline int pclEllipseArc(const GRect16& box, GPoint16 p, GPoint16 q, int32_t direction, GPoint16* points,
                         int capacity) {
    return graphics::ellipseArc(box, p, q, direction, points, capacity);
}

// The last polygon drawn outside a path, kept so that drawing it again
// only paints it again: GL/2 still holds it in its polygon buffer.
class GPcl5ePolygon {
public:
    GPcl5ePolygon() = default;
    GPcl5ePolygon(const GPcl5ePolygon&) = delete;
    GPcl5ePolygon& operator=(const GPcl5ePolygon&) = delete;
    ~GPcl5ePolygon() { clear(); }

    void clear();
    // A copy of the points; false (and nothing kept) when memory ran out.
    bool keep(const GPoint16* points, uint32_t count);
    bool isKept() const { return points_ != nullptr; }
    // The same count and the same points, in order.
    bool sameAs(const GPoint16* points, uint32_t count) const;

private:
    GPoint16* points_ = nullptr;
    uint32_t count_ = 0;
};

// Figures. Open: a figure that starts with a move of its own starts a new
// sub-polygon of a path being built (sent before that move). Begin: a filled figure (or one inside a path being built) goes
// into polygon mode; a stroked one makes the pen effective. End: with the
// polygon flags saved before the figure, closes polygon mode and paints
// the figure when this figure opened it.
void pcl5eOpenFigure(GPcl5e& generator);
void pcl5eBeginFigure(GPcl5e& generator, bool filled);
void pcl5eEndFigure(GPcl5e& generator, uint8_t savedFlags);
// Fill with the brush, then outline with the pen, as the paint flags say.
void pcl5ePaintFigure(GPcl5e& generator);

// The generator's vector handlers (GPcl5e::onArc and the rest forward
// here). Under a clip list a figure is drawn once per rectangle of the
// list; each answers the write status, or the first failure of a figure
// within a path.
uint16_t pcl5eArc(GPcl5e& generator, GGraphic& graphic);
uint16_t pcl5eChord(GPcl5e& generator, GGraphic& graphic);
uint16_t pcl5ePie(GPcl5e& generator, GGraphic& graphic);
uint16_t pcl5eEllipse(GPcl5e& generator, GEllipseGraphic& ellipse);
uint16_t pcl5ePolyBezier(GPcl5e& generator, GPolyBezierGraphic& curve);
uint16_t pcl5ePolyBezierTo(GPcl5e& generator, GPolyBezierToGraphic& curve);
uint16_t pcl5ePolyLine(GPcl5e& generator, GPolyLineGraphic& line);
uint16_t pcl5ePolyLineTo(GPcl5e& generator, GPolyLineToGraphic& line);
uint16_t pcl5ePolygon(GPcl5e& generator, GPolygonGraphic& polygon);
// A rectangle under a clip list is drawn as its part inside each of the
// list's rectangles.
uint16_t pcl5eRectangle(GPcl5e& generator, GRectangleGraphic& rectangle);
uint16_t pcl5eRoundRectangle(GPcl5e& generator, GGraphic& graphic);
// A path's figures drawn as one GL/2 polygon when it is filled or closed;
// paths nested 16 deep and deeper are left out.
uint16_t pcl5ePath(GPcl5e& generator, GPathGraphic& path);
// Scan lines: the start enters GL/2 with the brush, each line's runs go
// out as filled rectangles one row high, the end closes the run.
uint16_t pcl5eStartScanLines(GPcl5e& generator, GGraphic& graphic);
uint16_t pcl5eScanLine(GPcl5e& generator, GGraphic& graphic);
uint16_t pcl5eEndScanLines(GPcl5e& generator, GGraphic& graphic);

}  // namespace pcl
