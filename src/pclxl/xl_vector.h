// PCL XL vector drawing: the figures GKorval's handlers forward to (each
// starts a path and paints it unless a path composite is being rendered),
// and the point-list run builder and the paint step they share.
//
// Points go out as deltas from the previous point, cut into runs, each run
// one LineRelPath (or BezierRelPath) whose points are signed bytes or
// signed 16-bit values. The cut has a hysteresis so that a few small steps
// inside large ones do not each start a run of their own:
//   - a byte run takes units while they fit and ends at the first that
//     does not (which starts the next, 16-bit, run);
//   - a 16-bit run takes what does not fit; a fitting unit is a tentative
//     switch point, cancelled by the next unit that does not fit; once six
//     points fit in a row from it, the 16-bit run ends before it and a
//     byte run starts there;
//   - a list whose units all fit goes out as one byte run, unless it is a
//     single unit (then 16-bit).
// A unit is one delta for lines, a group of three for Beziers; a delta
// fits when both its values lie in -127..127.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/rect16.h"
#include "graphics/transform_attribute.h"
#include "pclxl/xl_stream.h"

class GEllipseGraphic;
class GGraphic;
class GKorval;
class GPathGraphic;
class GPolyBezierGraphic;
class GPolyBezierToGraphic;
class GPolyLineGraphic;
class GPolyLineToGraphic;
class GPolygonGraphic;
class GRectangleGraphic;

namespace pclxl {

struct GXLRun {
    uint32_t first = 0;  // index of the first unit
    uint32_t count = 0;  // units
    bool bytes = false;  // signed bytes, else signed 16-bit values
    bool operator==(const GXLRun&) const = default;
};

// The runs of a list of units, given which fit in a byte; each unit holds
// `unitPoints` points (1 for lines, 3 for Beziers).
std::vector<GXLRun> xlCutRuns(const std::vector<bool>& fits, uint32_t unitPoints);

// Whether a delta fits in a signed byte.
inline bool deltaFits(int32_t d) { return d > -128 && d < 128; }

// The points as LineRelPath runs, each relative to the point before it
// (the first to `base`); answers the last point (or `base`).
GPoint16 xlLineRuns(GXLStream* s, GPoint16 base, const GPoint16* points, uint32_t count);
// Whole groups of three points as BezierRelPath runs, each point of a
// group relative to the group's start (the first group's is `base`); the
// one or two points left over are not sent. Answers the last point sent.
GPoint16 xlBezierRuns(GXLStream* s, GPoint16 base, const GPoint16* points, uint32_t count);

// Both transfer modes (pattern and source) set to `mode`; nothing when
// the printer holds it already.
void xlTransferModes(GKorval& g, uint8_t mode);

// A value of the printer's graphics state (see GKorvalSentState): true,
// with `last` updated, when it differs from what was sent.
template <typename T>
bool xlChanged(T& last, const T& now) {
    if (last == now) return false;
    last = now;
    return true;
}

// PaintPath, bracketed by opaque transfer modes when the last raster
// operation asked for transparent transfer and a paint that covers the
// figure is a colour or an opaque pattern.
void xlPaintStep(GKorval& g);

// The figures: each answers the generator's write status (or a part's
// status, for a path). Arcs, chords, pies and round rectangles take a
// point-list graphic; another graphic draws nothing.
uint16_t xlArc(GKorval& g, GGraphic& graphic);
uint16_t xlChord(GKorval& g, GGraphic& graphic);
uint16_t xlPie(GKorval& g, GGraphic& graphic);
uint16_t xlEllipse(GKorval& g, GEllipseGraphic& ellipse);
uint16_t xlRectangle(GKorval& g, GRectangleGraphic& rectangle);
uint16_t xlRoundRectangleGraphic(GKorval& g, GGraphic& graphic);
uint16_t xlPolygon(GKorval& g, GPolygonGraphic& polygon);
uint16_t xlPolyLine(GKorval& g, GPolyLineGraphic& line);
uint16_t xlPolyLineTo(GKorval& g, GPolyLineToGraphic& line);
uint16_t xlPolyBezier(GKorval& g, GPolyBezierGraphic& curve);
uint16_t xlPolyBezierTo(GKorval& g, GPolyBezierToGraphic& curve);
uint16_t xlPath(GKorval& g, GPathGraphic& path);
// Scan lines: BeginScan, one ScanLineRel per line, EndScan.
uint16_t xlStartScanLines(GKorval& g, GGraphic& graphic);
uint16_t xlScanLineGraphic(GKorval& g, GGraphic& graphic);
uint16_t xlEndScanLines(GKorval& g, GGraphic& graphic);

}  // namespace pclxl
