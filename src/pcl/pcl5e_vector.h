// GL/2 vector drawing of the PCL 5e generator: arcs, chords, ellipses and
// pies as Bezier curves from fixed-point sines, rounded rectangles, poly-
// lines and polygons in the polyline-encoded form, rectangles, scan lines
// and paths. A figure that is filled goes through GL/2 polygon mode, so
// that the current brush fills it and the current pen outlines it.
//
// Angles are integers in tenths of a degree, counter-clockwise with the y
// axis up; device y runs down, so y values are negated before an angle is
// taken and after a sine is applied. Sines are scaled so that 1.0 is 32768.
#pragma once

#include <cstdint>

#include "graphics/rect16.h"
#include "graphics/transform_attribute.h"

class GPcl5e;

namespace pcl {

// Sine and cosine of an angle in tenths of a degree, 32768 for 1.0, from
// a table of whole degrees with linear steps between them.
int32_t pclSine(int32_t tenths);
int32_t pclCosine(int32_t tenths);
// The angle of the vector (x, y) in device coordinates, 0 to 3599 tenths.
int32_t pclAngle(int32_t x, int32_t y);

// The Bezier points of the elliptic arc about (cx, cy) with radii (rx, ry)
// from angle `start` to `end`, in pieces of at most 90 degrees, running
// from `end` back to `start`: the first point, then three points a piece.
// Answers the number of points (3 n + 1), or 0 when they would not fit in
// the capacity.
int pclArcToBezier(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t start, int32_t end, GPoint16* points,
                   int capacity);
// The arc of the ellipse inside the box from the angle of one point to the
// angle of the other (a full ellipse when the points are equal), as
// Bezier points. Direction 0 runs from q clockwise to p, 1 from q
// counter-clockwise to p, any other value covers the arc of 1 from p back
// to q. Answers the number of points.
int pclEllipseArc(const GRect16& box, GPoint16 p, GPoint16 q, int32_t direction, GPoint16* points, int capacity);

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

}  // namespace pcl
