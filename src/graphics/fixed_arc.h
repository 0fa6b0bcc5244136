// Fixed-point geometry of arcs that every page language draws the same way:
// sines from a table, the angle of a vector, and elliptic arcs as Bezier
// curves.
//
// Angles are integers in tenths of a degree, counter-clockwise with the y
// axis up; device y runs down, so y values are negated before an angle is
// taken and after a sine is applied. Sines are scaled so that 1.0 is 32768.
#pragma once

#include <cstdint>

#include "graphics/rect16.h"
#include "graphics/transform_attribute.h"

namespace graphics {

// Sine and cosine of an angle in tenths of a degree, 32768 for 1.0, from
// a table of whole degrees with linear steps between them.
int32_t fixedSine(int32_t tenths);
int32_t fixedCosine(int32_t tenths);
// The angle of the vector (x, y) in device coordinates, 0 to 3599 tenths.
int32_t fixedAngle(int32_t x, int32_t y);

// The Bezier points of the elliptic arc about (cx, cy) with radii (rx, ry)
// from angle `start` to `end`, in pieces of at most 90 degrees, running
// from `end` back to `start`: the first point, then three points a piece.
// Answers the number of points (3 n + 1), or 0 when they would not fit in
// the capacity.
int arcToBezier(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t start, int32_t end, GPoint16* points,
                int capacity);
// The arc of the ellipse inside the box from the angle of one point to the
// angle of the other (a full ellipse when the points are equal), as
// Bezier points. Direction 0 runs from q clockwise to p, 1 from q
// counter-clockwise to p, any other value covers the arc of 1 from p back
// to q. Answers the number of points.
int ellipseArc(const GRect16& box, GPoint16 p, GPoint16 q, int32_t direction, GPoint16* points, int capacity);

}  // namespace graphics
