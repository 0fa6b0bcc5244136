// What the engine's renderer shares with its drawing objects.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ddi.h"

namespace engine {

// The rectangles a clip stands for, cut to its bounds, without empty ones
// (a trivial or missing clip gives none: the caller uses the surface).
std::vector<RECTL> clipRectangles(CLIPOBJ* pco);
// Makes an engine clip the region of these rectangles, in bands as a
// path's region is made (isBanded): its enumeration and outline go by the
// bands. False for a clip the engine did not make.
bool setClipRegion(CLIPOBJ* pco, std::vector<RECTL>&& bands);
// Appends the points of a cubic curve from p0 through c[0..2] as lines
// (the end point included). p0 is taken by value: it may be an element
// of `out`.
void flattenBezier(POINTFIX p0, const POINTFIX* c, std::vector<POINTFIX>& out);
// Gives the surface a new iUniq: the engine drew into it.
void markChanged(SURFOBJ* pso);
// An 8-bit top-down view of a BMF_4RLE or BMF_8RLE surface's pixels (kept
// in `pixels`); false for anything else or without memory. Runs that leave
// the bitmap are cut; data that end early leave the rest 0.
bool expandRunLength(const SURFOBJ* rle, SURFOBJ& view, std::vector<uint8_t>& pixels);
// The pixels one style unit of a cosmetic line spans on the surface: the
// style step its device reported (denStyleStep over xStyleStep), 1 for a
// surface of no device or a device that reported none.
double styleUnitPixels(const SURFOBJ* pso);
// The one colour (0x00RRGGBB) every pixel of an engine pattern brush gives
// through its translation; 0xFFFFFFFF for a brush of indices, of more than
// one colour, a hatch, or a brush the engine did not make.
ULONG patternColour(BRUSHOBJ* pbo);
// EngFillPath of the path moved by `offset` (whole pixels), without a copy
// of it; a path moved past what 28.4 holds lies on no surface and draws
// nothing. False as EngFillPath answers it.
bool fillPathAt(SURFOBJ* pso, PATHOBJ* ppo, POINTL offset, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                MIX mix, FLONG flOptions);
// The em of an engine font object in device pixels (the larger of its
// two); 0 for a font object the engine did not make.
ULONG emPixels(FONTOBJ* pfo);

}  // namespace engine
