// What the engine's renderer shares with its drawing objects.
#pragma once

#include <vector>

#include "engine/ddi.h"

namespace engine {

// The rectangles a clip stands for, cut to its bounds, without empty ones
// (a trivial or missing clip gives none: the caller uses the surface).
std::vector<RECTL> clipRectangles(CLIPOBJ* pco);
// Appends the points of a cubic curve from p0 through c[0..2] as lines
// (the end point included). p0 is taken by value: it may be an element
// of `out`.
void flattenBezier(POINTFIX p0, const POINTFIX* c, std::vector<POINTFIX>& out);

}  // namespace engine
