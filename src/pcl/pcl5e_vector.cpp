#include "pcl/pcl5e_vector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/clip.h"
#include "graphics/graphics_ids.h"
#include "graphics/path_graphic.h"
#include "graphics/point_list_graphic.h"
#include "graphics/state.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_expand.h"
#include "pcl/pcl5e_gl2.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl_ids.h"
#include "runtime/heap.h"

namespace pcl {

using namespace gl2;

// --- The reusable polygon ------------------------------------------------------------------

void GPcl5ePolygon::clear() {
    runtime::free(points_);
    points_ = nullptr;
    count_ = 0;
}

bool GPcl5ePolygon::keep(const GPoint16* points, uint32_t count) {
    clear();
    if (!points || count == 0 || count > UINT32_MAX / sizeof(GPoint16)) return false;
    auto* copy = static_cast<GPoint16*>(runtime::malloc(static_cast<std::size_t>(count) * sizeof(GPoint16)));
    if (!copy) return false;
    std::memcpy(copy, points, static_cast<std::size_t>(count) * sizeof(GPoint16));
    points_ = copy;
    count_ = count;
    return true;
}

bool GPcl5ePolygon::sameAs(const GPoint16* points, uint32_t count) const {
    if (!points_ || !points || count != count_) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (points[i] != points_[i]) return false;
    return true;
}

// --- Figures -----------------------------------------------------------------------------

void pcl5ePaintFigure(GPcl5e& g) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if (m.paintFlags & kPaintFlagBrush) {
        pcl5eActivatePaint(g, m.brushKind, kPaintIndexBrush);
        // Even-odd is the default of the fill instruction.
        putCommand(g, m.windingFill ? "FP1" : "FP");
    }
    if (m.paintFlags & kPaintFlagPen) {
        pcl5eActivatePaint(g, m.penKind, kPaintIndexPen);
        putCommand(g, "EP");
    }
}

void pcl5eOpenFigure(GPcl5e& g) {
    // Closing a sub-polygon puts the pen back on its first point, so this
    // comes before the figure's own first move; a figure that continues
    // from the pen ("-to" forms) stays in the sub-polygon it extends.
    if (pcl5eMembers(g).polygonFlags & kInPolygonMode) putCommand(g, "PM1");
}

void pcl5eBeginFigure(GPcl5e& g, bool filled) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if (filled) m.polygonFlags |= kBuildingPolygon;
    if (m.polygonFlags & kBuildingPolygon) {
        // The polygon buffer gets another polygon.
        pcl5ePathPoints(g).clear();
        if (!(m.polygonFlags & kInPolygonMode)) {
            // Without a value polygon mode starts a new polygon buffer.
            putCommand(g, "PM");
            m.polygonFlags |= kInPolygonMode;
        }
    } else if (!(m.polygonFlags & kInPolygonMode)) {
        const bool opaquePen = m.paintFlags == static_cast<uint32_t>(kPaintFlagPen) &&
                               (m.penKind == kPaintColor || m.penKind == kPaintPatternOpaque);
        pcl5eApplyTransparency(g, opaquePen ? 0 : m.patternTransparent);
        pcl5eActivatePaint(g, m.penKind, kPaintIndexPen);
    }
}

void pcl5eEndFigure(GPcl5e& g, uint8_t savedFlags) {
    GPcl5eMembers& m = pcl5eMembers(g);
    // A figure inside an enclosing path leaves the painting to the path.
    if ((m.polygonFlags & kBuildingPolygon) == (savedFlags & kBuildingPolygon)) return;
    if (!(m.polygonFlags & kInPolygonMode)) {
        // No figure was drawn, so no polygon was started: painting now
        // would fill the printer's previous polygon again.
        m.polygonFlags = savedFlags;
        return;
    }
    putCommand(g, "PM2");
    m.polygonFlags = savedFlags;
    // The pen is left unknown, even after an outline that closes on its
    // start: the printer reaches that point through the outline's relative
    // steps, and a move relative to where they end can land a hair away
    // from the absolute point, enough to change a pixel.
    pcl5ePaintFigure(g);
}

}  // namespace pcl

// --- The drawing handlers ------------------------------------------------------------------

namespace {

using namespace pcl;
using namespace pcl::gl2;

void setPen(GPcl5e& g, GPoint16 at) {
    pcl5eMembers(g).cursorX = at.x;
    pcl5eMembers(g).cursorY = at.y;
}

// Bytes of a value in decimal, with its sign.
int decimalLength(int64_t value) {
    int n = value < 0 ? 2 : 1;
    for (uint64_t v = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value); v >= 10; v /= 10) ++n;
    return n;
}

// Bytes of a value in the polyline-encoded form (base 64, sign in the
// lowest bit).
int encodedLength(int64_t value) {
    uint64_t w = value >= 0 ? static_cast<uint64_t>(value) * 2 : static_cast<uint64_t>(-value) * 2 + 1;
    int n = 1;
    for (; w >= 64; w /= 64) ++n;
    return n;
}

// The GL/2 pen position a figure left, when the stream has taken no byte
// since: nothing can have moved the pen.
bool penKnown(GPcl5e& g, GPoint16& at) {
    const GPcl5eMembers& m = pcl5eMembers(g);
    const GPclStream* stream = g.stream();
    if (!stream || !m.inHpgl || m.penStream != stream || m.penMark != stream->total) return false;
    at = GPoint16{m.penX, m.penY};
    return true;
}

// The figure just sent left the pen at `at`.
void notePen(GPcl5e& g, GPoint16 at) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const GPclStream* stream = g.stream();
    m.penStream = stream;
    m.penMark = stream ? stream->total : 0;
    m.penX = at.x;
    m.penY = at.y;
}

// A value of a decimal parameter list. The minus sign of a negative value
// separates it from the value before, so only one without sign needs the
// comma.
void putDecimal(GPcl5e& g, int64_t value, bool first) {
    putCommand(g, first || value < 0 ? "%fA%A0" : ",%fA%A0", {{'A', saturate32(value)}});
}

// A coordinate pair of a decimal parameter list (the list's first values
// unless `more`).
void putPair(GPcl5e& g, int64_t x, int64_t y, bool more = false) {
    putDecimal(g, x, !more);
    putDecimal(g, y, false);
}

// Bytes of a value in a decimal parameter list after another value.
int listedLength(int64_t value) { return decimalLength(value) + (value < 0 ? 0 : 1); }

// A pen-up move to `at` for a figure that starts there: absolute in
// decimal, or, when the pen position is known and it is shorter, relative
// in the encoded form.
void penUpMove(GPcl5e& g, GPoint16 at) {
    GPoint16 from;
    if (penKnown(g, from)) {
        const int64_t dx = static_cast<int64_t>(at.x) - from.x;
        const int64_t dy = static_cast<int64_t>(at.y) - from.y;
        const int absolute = 2 + decimalLength(at.x) + listedLength(at.y);
        const int relative = 4 + encodedLength(dx) + encodedLength(dy);
        if (relative < absolute) {
            putCommand(g, "PE<%fA%G0%fB%G0;", {{'A', static_cast<int32_t>(dx)}, {'B', static_cast<int32_t>(dy)}});
            setPen(g, at);
            return;
        }
    }
    putCommand(g, "PU");
    putPair(g, at.x, at.y);
    setPen(g, at);
}

// Absolute points of a decimal parameter list.
void putPoints(GPcl5e& g, const GPoint16* points, int count) {
    for (int i = 0; i < count; ++i) putPair(g, points[i].x, points[i].y, i > 0);
}

// Bezier segments (three points each) from the pen position `from`: as
// absolute points, or, when shorter, each segment's points relative to its
// start (the relative Bezier command).
void putCurves(GPcl5e& g, GPoint16 from, const GPoint16* points, int count) {
    int absolute = 0;
    int relative = 0;
    GPoint16 start = from;
    for (int i = 0; i < count; ++i) {
        absolute += listedLength(points[i].x) + listedLength(points[i].y);
        relative += listedLength(static_cast<int64_t>(points[i].x) - start.x) +
                    listedLength(static_cast<int64_t>(points[i].y) - start.y);
        if (i % 3 == 2) start = points[i];
    }
    if (count % 3 != 0 || relative >= absolute) {
        putCommand(g, "BZ");
        putPoints(g, points, count);
        return;
    }
    putCommand(g, "BR");
    start = from;
    for (int i = 0; i < count; ++i) {
        putPair(g, static_cast<int64_t>(points[i].x) - start.x, static_cast<int64_t>(points[i].y) - start.y, i > 0);
        if (i % 3 == 2) start = points[i];
    }
}

void penUpTo(GPcl5e& g, GPoint16 at) { penUpMove(g, at); }

// A pen-up absolute move in the polyline-encoded form.
void encodedMoveTo(GPcl5e& g, GPoint16 at) {
    putCommand(g, "PE=<%fA%G0%fB%G0;", {{'A', at.x}, {'B', at.y}});
    setPen(g, at);
}

// A point as the difference to the pen position, which follows it.
void encodedLineTo(GPcl5e& g, GPoint16 at, bool last) {
    GPcl5eMembers& m = pcl5eMembers(g);
    putCommand(g, last ? "%fA%G0%fB%G0;" : "%fA%G0%fB%G0",
               {{'A', static_cast<int32_t>(at.x) - m.cursorX}, {'B', static_cast<int32_t>(at.y) - m.cursorY}});
    setPen(g, at);
}

GPointListGraphic* shapeOf(GGraphic& graphic) { return dynamic_cast<GPointListGraphic*>(&graphic); }

GPoint16 centreOf(const GRect16& box) {
    return GPoint16{static_cast<int16_t>((box.left + box.right) / 2), static_cast<int16_t>((box.top + box.bottom) / 2)};
}

enum class ArcFigure { Arc, Chord, Pie };

uint16_t drawArc(GPcl5e& g, GGraphic& graphic, ArcFigure figure) {
    GPointListGraphic* shape = shapeOf(graphic);
    if (!shape) return g.takeWriteStatus();
    const GRect16 box = shape->boundingBox();
    GPoint16 points[kArcPointCapacity];
    const int n = pclEllipseArc(box, shape->arcEnd(), shape->arcStart(), shape->direction(), points,
                                kArcPointCapacity);
    pcl5eEnterHpgl(g, kDrawingMask);
    if (n == 0) return g.takeWriteStatus();
    GPcl5eMembers& m = pcl5eMembers(g);
    const uint8_t saved = m.polygonFlags;
    pcl5eOpenFigure(g);
    switch (figure) {
    case ArcFigure::Arc:
        penUpTo(g, points[0]);
        pcl5eBeginFigure(g, false);
        putCommand(g, "PD");
        putCurves(g, points[0], points + 1, n - 1);
        setPen(g, points[n - 1]);
        break;
    case ArcFigure::Chord:
        penUpTo(g, points[0]);
        pcl5eBeginFigure(g, true);
        putCommand(g, "PD");
        putCurves(g, points[0], points + 1, n - 1);
        putCommand(g, "PD");
        putPair(g, points[0].x, points[0].y);
        setPen(g, points[0]);
        break;
    case ArcFigure::Pie: {
        const GPoint16 centre = centreOf(box);
        penUpTo(g, centre);
        pcl5eBeginFigure(g, true);
        putCommand(g, "PD");
        putPair(g, points[0].x, points[0].y);
        putCommand(g, "PD");
        putCurves(g, points[0], points + 1, n - 1);
        putCommand(g, "PD");
        putPair(g, centre.x, centre.y);
        setPen(g, centre);
        break;
    }
    }
    pcl5eEndFigure(g, saved);
    return g.takeWriteStatus();
}

// Beziers of a list: three points a segment after the pen position
// (`from`, when it is known). With `markStart` the pen first goes down on
// `from` itself: a sub-polygon whose first drawn segment is a curve after
// a pen-up move has no first point to close on, and its edge would leave
// out the closing side (a closed curve outlined open, a filled and
// outlined one missing the side the fill closes).
void putBeziers(GPcl5e& g, const GPointListGraphic& shape, const GPoint16* from, bool markStart = false) {
    const uint32_t count = shape.bezierCount() * 3;
    const int n = static_cast<int>(std::min<uint32_t>(count, INT32_MAX));
    putCommand(g, "PD");
    if (from && markStart) putPair(g, from->x, from->y);
    if (from) {
        putCurves(g, *from, shape.pointArray().first, n);
    } else {
        putCommand(g, "BZ");
        putPoints(g, shape.pointArray().first, n);
    }
    setPen(g, *shape.point(count - 1));
}

// Polyline-encoded line ends after the pen position.
void putLineEnds(GPcl5e& g, const GPointListGraphic& shape) {
    const uint8_t saved = pcl5eMembers(g).polygonFlags;
    pcl5eBeginFigure(g, false);
    putCommand(g, "PE");
    const uint32_t count = shape.pointCount();
    for (uint32_t i = 0; i < count; ++i) encodedLineTo(g, *shape.point(i), i + 1 == count);
    pcl5eEndFigure(g, saved);
}

// A stroked polyline outside polygon mode in one encoded command: the pen
// made effective first, then the move to the start (relative when the pen
// position is known and that is shorter) and the line ends.
void putStrokedPolyline(GPcl5e& g, const GPointListGraphic& shape, GPoint16 start) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const uint8_t saved = m.polygonFlags;
    pcl5eBeginFigure(g, false);
    GPoint16 from;
    const bool known = penKnown(g, from);
    const int64_t dx = static_cast<int64_t>(start.x) - from.x;
    const int64_t dy = static_cast<int64_t>(start.y) - from.y;
    if (known && encodedLength(dx) + encodedLength(dy) < 1 + encodedLength(start.x) + encodedLength(start.y))
        putCommand(g, "PE<%fA%G0%fB%G0", {{'A', static_cast<int32_t>(dx)}, {'B', static_cast<int32_t>(dy)}});
    else
        putCommand(g, "PE=<%fA%G0%fB%G0", {{'A', start.x}, {'B', start.y}});
    setPen(g, start);
    const uint32_t count = shape.pointCount();
    for (uint32_t i = 0; i < count; ++i) encodedLineTo(g, *shape.point(i), i + 1 == count);
    pcl5eEndFigure(g, saved);
    if (count > 0) notePen(g, *shape.point(count - 1));
}

// One rectangle: as a polygon when it is outlined or part of a composite,
// as a filled rectangle when only the brush paints it.
// Figures under a clip of several rectangles, which the input window
// cannot hold, are drawn once per rectangle, each time with that rectangle
// as the window; the list is the clip again afterwards. The handlers call
// themselves through `underEachClipRectangle` when `clipListDue`; the
// figures inside a figure so drawn (the pieces of a path) go with it.
thread_local int clipListPasses = 0;

GClipToRectangle* clipList(GPcl5e& g) {
    if (pcl5eMembers(g).clipKind != kClipRectangleList || clipListPasses > 0) return nullptr;
    GState* graphics = g.stateFor(graphics::kGraphicsStateId);
    return graphics ? dynamic_cast<GClipToRectangle*>(graphics->findById(graphics::kClipId)) : nullptr;
}

bool clipListDue(GPcl5e& g) { return clipList(g) != nullptr; }

template <class Draw>
uint16_t underEachClipRectangle(GPcl5e& g, Draw draw) {
    GClipToRectangle* clip = clipList(g);
    if (!clip) return draw();
    const uint32_t count = clip->count();
    uint16_t status = 0;
    ++clipListPasses;
    for (uint32_t i = 0; i < count && status == 0; ++i) {
        const GRect16 part = clip->rectangle(i);
        if (part.right <= part.left || part.bottom <= part.top) continue;
        pcl5eClipToSingleRectangle(g, part);
        status = draw();
    }
    --clipListPasses;
    pcl5eClipToRectangles(g, nullptr, count);
    const uint16_t written = g.takeWriteStatus();
    return status ? status : written;
}

uint16_t drawOneRectangle(GPcl5e& g, const GRect16& rect) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const int32_t width = static_cast<int32_t>(rect.right) - rect.left;
    const int32_t height = static_cast<int32_t>(rect.bottom) - rect.top;
    if (width == 0 || height == 0) return g.takeWriteStatus();
    const GPoint16 corner{rect.left, rect.top};
    if (g.insideComposite() || (m.paintFlags & kPaintFlagPen)) {
        pcl5eEnterHpgl(g, kDrawingMask);
        pcl5eOpenFigure(g);
        encodedMoveTo(g, corner);
        const uint8_t saved = m.polygonFlags;
        pcl5eBeginFigure(g, true);
        putCommand(g, "PE%fC%G0%f0%G0%f0%G0%fD%G0%f0C-%G0%f0%G0%f0%G0%f0D-%G0;", {{'C', width}, {'D', height}});
        pcl5eEndFigure(g, saved);
        setPen(g, corner);
    } else if (m.paintFlags == static_cast<uint32_t>(kPaintFlagBrush)) {
        GRect16 fill = rect;
        if (m.clipKind == kClipRectangle) {
            const GRect16 clip{m.clipRect.left, m.clipRect.top, m.clipRect.right, m.clipRect.bottom};
            fill = graphics::intersection(rect, clip);
        }
        if (fill.right > fill.left && fill.bottom > fill.top) {
            pcl5eEnterHpgl(g, kFillMask);
            pcl5eActivatePaint(g, m.brushKind, kPaintIndexBrush);
            // The rectangle lies inside the clip already: an input window
            // still active (a clip's, or the one a clipped text run left)
            // goes, and the clip's comes back with the next figure.
            pcl5eDropInputWindow(g);
            const Registers at = {{'A', fill.left},
                                  {'B', fill.top},
                                  {'C', static_cast<int32_t>(fill.right) - fill.left},
                                  {'D', static_cast<int32_t>(fill.bottom) - fill.top}};
            const GPoint16 corner{fill.left, fill.top};
            penUpMove(g, corner);
            if (g.capabilities().capQuickRectangle) {
                putCommand(g, "RQ%fC%A0,%fD%A0", at);
            } else {
                // The filled rectangle takes the polygon buffer.
                pcl5ePathPoints(g).clear();
                putCommand(g, "RR%fC%A0,%fD%A0", at);
            }
            // The pen stays on the corner.
            notePen(g, corner);
        }
    }
    return g.takeWriteStatus();
}

}  // namespace

namespace pcl {

namespace {
uint16_t drawPathAt(GPcl5e& g, GPathGraphic& path, int depth);
}  // namespace

uint16_t pcl5eArc(GPcl5e& g, GGraphic& graphic) {
    return underEachClipRectangle(g, [&] { return drawArc(g, graphic, ArcFigure::Arc); });
}

uint16_t pcl5eChord(GPcl5e& g, GGraphic& graphic) {
    return underEachClipRectangle(g, [&] { return drawArc(g, graphic, ArcFigure::Chord); });
}

uint16_t pcl5ePie(GPcl5e& g, GGraphic& graphic) {
    return underEachClipRectangle(g, [&] { return drawArc(g, graphic, ArcFigure::Pie); });
}

uint16_t pcl5eEllipse(GPcl5e& g, GEllipseGraphic& ellipse) {
    if (clipListDue(g)) return underEachClipRectangle(g, [&] { return pcl5eEllipse(g, ellipse); });
    const GRect16 box = ellipse.boundingBox();
    const GPoint16 top{static_cast<int16_t>((box.left + box.right) / 2), box.top};
    GPoint16 points[kArcPointCapacity];
    const int n = pclEllipseArc(box, top, top, ellipse.direction(), points, kArcPointCapacity);
    pcl5eEnterHpgl(g, kDrawingMask);
    if (n == 0) return g.takeWriteStatus();
    const uint8_t saved = pcl5eMembers(g).polygonFlags;
    pcl5eOpenFigure(g);
    penUpTo(g, points[0]);
    pcl5eBeginFigure(g, true);
    putCommand(g, "PDBZ");
    putPoints(g, points + 1, n - 1);
    setPen(g, points[n - 1]);
    pcl5eEndFigure(g, saved);
    return g.takeWriteStatus();
}

uint16_t pcl5ePolyBezier(GPcl5e& g, GPolyBezierGraphic& curve) {
    if (clipListDue(g)) return underEachClipRectangle(g, [&] { return pcl5ePolyBezier(g, curve); });
    pcl5eEnterHpgl(g, kDrawingMask);
    if (curve.pointCount() == 0) return g.takeWriteStatus();
    pcl5eOpenFigure(g);
    penUpTo(g, curve.arcStart());
    const uint8_t saved = pcl5eMembers(g).polygonFlags;
    pcl5eBeginFigure(g, curve.fillFlag() != 0);
    const GPoint16 start = curve.arcStart();
    const bool polygon = (pcl5eMembers(g).polygonFlags & kInPolygonMode) != 0;
    if (curve.bezierCount() > 0) putBeziers(g, curve, &start, polygon);
    pcl5eEndFigure(g, saved);
    return g.takeWriteStatus();
}

uint16_t pcl5ePolyBezierTo(GPcl5e& g, GPolyBezierToGraphic& curve) {
    pcl5eEnterHpgl(g, kDrawingMask);
    if (curve.bezierCount() == 0) return g.takeWriteStatus();
    const uint8_t saved = pcl5eMembers(g).polygonFlags;
    pcl5eBeginFigure(g, false);
    GPoint16 from;
    putBeziers(g, curve, penKnown(g, from) ? &from : nullptr);
    pcl5eEndFigure(g, saved);
    return g.takeWriteStatus();
}

uint16_t pcl5ePolyLine(GPcl5e& g, GPolyLineGraphic& line) {
    if (clipListDue(g)) return underEachClipRectangle(g, [&] { return pcl5ePolyLine(g, line); });
    pcl5eEnterHpgl(g, kDrawingMask);
    pcl5eOpenFigure(g);
    if (line.pointCount() > 0 && !(pcl5eMembers(g).polygonFlags & (kBuildingPolygon | kInPolygonMode))) {
        putStrokedPolyline(g, line, line.arcStart());
        return g.takeWriteStatus();
    }
    encodedMoveTo(g, line.arcStart());
    if (line.pointCount() > 0) putLineEnds(g, line);
    return g.takeWriteStatus();
}

uint16_t pcl5ePolyLineTo(GPcl5e& g, GPolyLineToGraphic& line) {
    pcl5eEnterHpgl(g, kDrawingMask);
    if (line.pointCount() > 0) putLineEnds(g, line);
    return g.takeWriteStatus();
}

uint16_t pcl5ePolygon(GPcl5e& g, GPolygonGraphic& polygon) {
    if (clipListDue(g)) return underEachClipRectangle(g, [&] { return pcl5ePolygon(g, polygon); });
    pcl5eEnterHpgl(g, kDrawingMask);
    GPcl5eMembers& m = pcl5eMembers(g);
    const uint32_t count = polygon.pointCount();
    const GPoint16* points = polygon.pointArray().first;
    if (count == 0 || !points) return g.takeWriteStatus();
    const bool inPath = (m.polygonFlags & kBuildingPolygon) != 0;
    if (!inPath && pcl5ePathPoints(g).sameAs(points, count)) {
        // GL/2 still holds this polygon: paint it again.
        pcl5ePaintFigure(g);
        return g.takeWriteStatus();
    }
    pcl5ePathPoints(g).clear();
    pcl5eOpenFigure(g);
    encodedMoveTo(g, points[0]);
    const uint8_t saved = m.polygonFlags;
    pcl5eBeginFigure(g, true);
    putCommand(g, "PE");
    for (uint32_t i = 0; i < count; ++i) encodedLineTo(g, points[i], false);
    encodedLineTo(g, points[0], true);
    pcl5eEndFigure(g, saved);
    if (!inPath) pcl5ePathPoints(g).keep(points, count);
    return g.takeWriteStatus();
}

uint16_t pcl5eRectangle(GPcl5e& g, GRectangleGraphic& rectangle) {
    const GRect16 box = rectangle.boundingBox();
    GPcl5eMembers& m = pcl5eMembers(g);
    GClipToRectangle* clip = clipList(g);
    if (!clip) return drawOneRectangle(g, box);
    // An outline (or a rectangle a path goes on with) is the whole
    // rectangle's, whatever cuts it: it is drawn whole under each clip
    // rectangle in turn, as every other figure is. Outlining each clipped
    // part on its own would draw the cuts as edges, a band of rows a
    // clip path became printing as a solid shape.
    if (g.insideComposite() || (m.paintFlags & kPaintFlagPen))
        return underEachClipRectangle(g, [&] { return drawOneRectangle(g, box); });
    // Only the brush paints it: the parts of the rectangle inside each clip
    // rectangle are filled, with no window to set.
    for (uint32_t i = 0; i < clip->count(); ++i) {
        const GRect16 part = graphics::intersection(clip->rectangle(i), box);
        if (const uint16_t status = drawOneRectangle(g, part)) return status;
    }
    return g.takeWriteStatus();
}

uint16_t pcl5eRoundRectangle(GPcl5e& g, GGraphic& graphic) {
    if (clipListDue(g)) return underEachClipRectangle(g, [&] { return pcl5eRoundRectangle(g, graphic); });
    GPointListGraphic* shape = shapeOf(graphic);
    if (!shape) return g.takeWriteStatus();
    const GRect16 box = shape->boundingBox();
    const int32_t e = shape->cornerSize().x() / 2;
    const int32_t f = shape->cornerSize().y() / 2;
    pcl5eEnterHpgl(g, kDrawingMask);
    const Registers registers = {{'A', box.left}, {'B', box.top}, {'C', box.right},
                                 {'D', box.bottom}, {'E', e},      {'F', f}};
    pcl5eOpenFigure(g);
    putCommand(g, "PU%fAE+%A0,%fB%A0", registers);
    const uint8_t saved = pcl5eMembers(g).polygonFlags;
    pcl5eBeginFigure(g, true);
    if (e == f) {
        // Straight sides and quarter-circle arcs.
        putCommand(g,
                   "PD%fCE-%A0,%fB%A0AA%fCE-%A0,%fBF+%A0,90PD%fC%A0,%fDF-%A0AA%fCE-%A0,%fDF-%A0,90PD%fAE+%A0,%fD%A0AA%"
                   "fAE+%A0,%fDF-%A0,90PD%fA%A0,%fBF+%A0AA%fAE+%A0,%fBF+%A0,90PD%fCE-%A0,%fB%A0");
    } else {
        // Each corner a Bezier curve with its control points 0.46 of the
        // corner radius from the corner.
        putCommand(g,
                   "PD%fCE-%A0,%fB%A0BZ%fCE0.46*-%A0,%fB%A0,%fC%A0,%fBF0.46*+%A0,%fC%A0,%fBF+%A0PD%fC%A0,%fDF-%A0BZ%"
                   "fC%A0,%fDF0.46*-%A0,%fCE0.46*-%A0,%fD%A0,%fCE-%A0,%fD%A0PD%fAE+%A0,%fD%A0BZ%fAE0.46*+%A0,%fD%A0,%"
                   "fA%A0,%fDF0.46*-%A0,%fA%A0,%fDF-%A0PD%fA%A0,%fBF+%A0BZ%fA%A0,%fBF0.46*+%A0,%fAE0.46*+%A0,%fB%A0,%"
                   "fAE+%A0,%fB%A0PD%fCE-%A0,%fB%A0");
    }
    // The outline ends where the top side's straight part ends.
    setPen(g, GPoint16{saturate16(static_cast<int64_t>(box.right) - e), box.top});
    pcl5eEndFigure(g, saved);
    return g.takeWriteStatus();
}

uint16_t pcl5ePath(GPcl5e& g, GPathGraphic& path) {
    return underEachClipRectangle(g, [&] { return drawPathAt(g, path, 0); });
}

namespace {

uint16_t drawPathAt(GPcl5e& g, GPathGraphic& path, int depth) {
    pcl5eEnterHpgl(g, kDrawingMask);
    GPcl5eMembers& m = pcl5eMembers(g);
    const uint8_t saved = m.polygonFlags;
    const uint32_t paint = m.paintFlags;
    if (paint == static_cast<uint32_t>(kPaintFlagBrush) || paint == static_cast<uint32_t>(kPaintFlagPen | kPaintFlagBrush) ||
        path.isClosed())
        m.polygonFlags |= kBuildingPolygon;
    uint16_t status = 0;
    for (uint32_t i = 0; i < path.entries() && status == 0; ++i) {
        GObject* piece = path.at(i);
        if (auto* subPath = dynamic_cast<GPathGraphic*>(piece)) {
            // Paths from the engine nest one level; a deeper nesting is
            // not drawn rather than exhausting the stack.
            if (depth + 1 < kMaxPathDepth) status = drawPathAt(g, *subPath, depth + 1);
        } else if (auto* graphic = dynamic_cast<GGraphic*>(piece)) {
            status = graphic->accept(g);
        }
    }
    pcl5eEndFigure(g, saved);
    const uint16_t written = g.takeWriteStatus();
    return status ? status : written;
}

}  // namespace

uint16_t pcl5eStartScanLines(GPcl5e& g, GGraphic&) {
    g.setInScanLines(1);
    pcl5eEnterHpgl(g, kFillMask);
    pcl5eActivatePaint(g, pcl5eMembers(g).brushKind, kPaintIndexBrush);
    return g.takeWriteStatus();
}

uint16_t pcl5eScanLine(GPcl5e& g, GGraphic& graphic) {
    GPointListGraphic* shape = shapeOf(graphic);
    if (!shape || shape->pointCount() == 0) return g.takeWriteStatus();
    GPcl5eMembers& m = pcl5eMembers(g);
    // The first point gives the row, each further point a run from x to y.
    const int32_t row = shape->point(0)->y;
    const bool singleClip = m.clipKind == kClipRectangle;
    if (singleClip && (row < m.clipRect.top || row > m.clipRect.bottom)) return g.takeWriteStatus();
    // Scan lines come between their start and end, which enter GL/2; a
    // scan line without them still never lands in PCL.
    if (!m.inHpgl) pcl5eEnterHpgl(g, 0);
    pcl5eApplyTransparency(g, m.brushKind != kPaintColor && m.brushKind != kPaintPatternOpaque
                                      ? m.patternTransparent
                                      : 0);
    // The runs are cut to the clip here: no input window stays.
    pcl5eDropInputWindow(g);
    // The filled rectangles take the polygon buffer.
    pcl5ePathPoints(g).clear();
    const int32_t height = (GReal(int32_t{100}) * m.scaleY).toLong();
    for (uint32_t i = 1; i < shape->pointCount(); ++i) {
        int32_t from = shape->point(i)->x;
        int32_t to = shape->point(i)->y;
        if (singleClip) {
            from = std::max<int32_t>(from, m.clipRect.left);
            to = std::min<int32_t>(to, m.clipRect.right);
            if (from >= to) continue;
        }
        putCommand(g, "PU%fA%A0,%fB%A0RR%fC%A0,%f190D/%F1", {{'A', from}, {'B', row}, {'C', to - from}, {'D', height}});
        setPen(g, GPoint16{saturate16(from), saturate16(row)});
    }
    return g.takeWriteStatus();
}

uint16_t pcl5eEndScanLines(GPcl5e& g, GGraphic&) {
    g.setInScanLines(0);
    return g.takeWriteStatus();
}

}  // namespace pcl

// --- The generator's vector handlers ----------------------------------------------------------

uint16_t GPcl5e::onArc(GGraphic& graphic) { return pcl::pcl5eArc(*this, graphic); }

uint16_t GPcl5e::onChord(GGraphic& graphic) { return pcl::pcl5eChord(*this, graphic); }

uint16_t GPcl5e::onPie(GGraphic& graphic) { return pcl::pcl5ePie(*this, graphic); }

uint16_t GPcl5e::onEllipse(GEllipseGraphic& ellipse) { return pcl::pcl5eEllipse(*this, ellipse); }

uint16_t GPcl5e::onPolyBezier(GPolyBezierGraphic& curve) { return pcl::pcl5ePolyBezier(*this, curve); }

uint16_t GPcl5e::onPolyBezierTo(GPolyBezierToGraphic& curve) { return pcl::pcl5ePolyBezierTo(*this, curve); }

uint16_t GPcl5e::onPolyLine(GPolyLineGraphic& line) { return pcl::pcl5ePolyLine(*this, line); }

uint16_t GPcl5e::onPolyLineTo(GPolyLineToGraphic& line) { return pcl::pcl5ePolyLineTo(*this, line); }

uint16_t GPcl5e::onPolygon(GPolygonGraphic& polygon) { return pcl::pcl5ePolygon(*this, polygon); }

uint16_t GPcl5e::onRectangle(GRectangleGraphic& rectangle) { return pcl::pcl5eRectangle(*this, rectangle); }

uint16_t GPcl5e::onRoundRectangle(GGraphic& graphic) { return pcl::pcl5eRoundRectangle(*this, graphic); }

uint16_t GPcl5e::onPath(GPathGraphic& path) { return pcl::pcl5ePath(*this, path); }

uint16_t GPcl5e::onStartScanLines(GGraphic& graphic) { return pcl::pcl5eStartScanLines(*this, graphic); }

uint16_t GPcl5e::onScanLine(GGraphic& graphic) { return pcl::pcl5eScanLine(*this, graphic); }

uint16_t GPcl5e::onEndScanLines(GGraphic& graphic) { return pcl::pcl5eEndScanLines(*this, graphic); }
