#include "pclxl/xl_vector.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/framework_ids.h"
#include "graphics/clip.h"
#include "graphics/pen.h"
#include "graphics/path_graphic.h"
#include "graphics/point_list_graphic.h"
#include "pclxl/korval_members.h"
#include "pclxl/xl_ids.h"
#include "pclxl/xl_operators.h"
#include "pclxl/xl_paint.h"

namespace pclxl {

namespace {

// Fitting points in a row from a tentative switch point after which a
// 16-bit run gives way to a byte run.
constexpr uint32_t kSwitchPoints = 6;

}  // namespace

std::vector<GXLRun> xlCutRuns(const std::vector<bool>& fits, uint32_t unitPoints) {
    std::vector<GXLRun> runs;
    const uint32_t n = static_cast<uint32_t>(fits.size());
    auto send = [&runs](uint32_t first, uint32_t end, bool bytes) {
        if (end > first) runs.push_back(GXLRun{first, end - first, bytes});
    };
    uint32_t i = 0;
    bool wide = true;
    while (i < n) {
        const uint32_t start = i;
        if (!wide) {
            while (i < n && fits[i]) ++i;
            send(start, i, true);
            wide = true;
            continue;
        }
        int64_t switchPoint = -1;
        bool cut = false;
        while (i < n) {
            if (!fits[i]) {
                switchPoint = -1;
                ++i;
                continue;
            }
            if (switchPoint < 0) switchPoint = i;
            ++i;
            if ((i - static_cast<uint32_t>(switchPoint)) * unitPoints >= kSwitchPoints) {
                cut = true;
                break;
            }
        }
        if (cut) {
            send(start, static_cast<uint32_t>(switchPoint), false);
            i = static_cast<uint32_t>(switchPoint);
            wide = false;
            continue;
        }
        // The end of the list: a list that fits from its very first unit,
        // with more than one unit, is one byte run.
        const bool allFit = switchPoint == 0 && n - 0 >= 2;
        send(start, i, allFit);
    }
    return runs;
}

namespace {

struct Delta {
    int16_t dx, dy;
};

void sendRun(GXLStream* s, uint8_t operatorNumber, const Delta* deltas, uint32_t count, bool bytes) {
    xlPointList(s, operatorNumber, static_cast<uint16_t>(count), bytes ? kPointTypeByte : kPointTypeSInt16);
    xlDataLength(s, count * (bytes ? 2u : 4u));
    for (uint32_t i = 0; i < count; ++i) {
        if (bytes) {
            xlRawByte(s, static_cast<uint8_t>(deltas[i].dx));
            xlRawByte(s, static_cast<uint8_t>(deltas[i].dy));
        } else {
            xlRaw16(s, static_cast<uint16_t>(deltas[i].dx));
            xlRaw16(s, static_cast<uint16_t>(deltas[i].dy));
        }
    }
}

// Sends the deltas cut into runs of units of `unitPoints` points.
void sendRuns(GXLStream* s, uint8_t operatorNumber, const std::vector<Delta>& deltas, uint32_t unitPoints) {
    const uint32_t units = static_cast<uint32_t>(deltas.size()) / unitPoints;
    // A run's point count is a 16-bit number: a longer list goes out in
    // parts, each cut on its own.
    const uint32_t maxUnits = 0xFFFFu / unitPoints;
    for (uint32_t base = 0; base < units; base += maxUnits) {
        const uint32_t part = std::min(units - base, maxUnits);
        std::vector<bool> fits(part);
        for (uint32_t u = 0; u < part; ++u) {
            bool all = true;
            for (uint32_t k = 0; k < unitPoints; ++k) {
                const Delta& d = deltas[(base + u) * unitPoints + k];
                all = all && deltaFits(d.dx) && deltaFits(d.dy);
            }
            fits[u] = all;
        }
        for (const GXLRun& run : xlCutRuns(fits, unitPoints))
            sendRun(s, operatorNumber, deltas.data() + (base + run.first) * unitPoints, run.count * unitPoints,
                    run.bytes);
    }
}

int16_t difference(int16_t to, int16_t from) {
    // Points differ by at most 16 bits; the printer adds the delta back.
    return static_cast<int16_t>(static_cast<uint16_t>(to) - static_cast<uint16_t>(from));
}

}  // namespace

GPoint16 xlLineRuns(GXLStream* s, GPoint16 base, const GPoint16* points, uint32_t count) {
    if (!points || count == 0) return base;
    std::vector<Delta> deltas(count);
    GPoint16 previous = base;
    for (uint32_t i = 0; i < count; ++i) {
        deltas[i] = Delta{difference(points[i].x, previous.x), difference(points[i].y, previous.y)};
        previous = points[i];
    }
    sendRuns(s, op::kLineRelPath, deltas, 1);
    return previous;
}

GPoint16 xlBezierRuns(GXLStream* s, GPoint16 base, const GPoint16* points, uint32_t count) {
    const uint32_t groups = points ? count / 3 : 0;
    if (groups == 0) return base;
    std::vector<Delta> deltas(groups * 3);
    GPoint16 start = base;
    for (uint32_t g = 0; g < groups; ++g) {
        for (uint32_t k = 0; k < 3; ++k) {
            const GPoint16& p = points[g * 3 + k];
            deltas[g * 3 + k] = Delta{difference(p.x, start.x), difference(p.y, start.y)};
        }
        start = points[g * 3 + 2];
    }
    sendRuns(s, op::kBezierRelPath, deltas, 3);
    return start;
}

void xlTransferModes(GKorval& g, uint8_t mode) {
    GKorvalSentState& sent = korvalMembers(g).sent;
    GXLStream* s = g.stream();
    if (xlChanged(sent.patternTx, int32_t{mode})) xlSetPatternTxMode(s, mode);
    if (xlChanged(sent.sourceTx, int32_t{mode})) xlSetSourceTxMode(s, mode);
}

void xlPaintStep(GKorval& g) {
    const GKorvalMembers& m = korvalMembers(g);
    GXLStream* s = g.stream();
    const bool opaquePaint = m.brushKind == kPaintColor || m.brushKind == kPaintPatternOpaque ||
                             (m.brushKind == kPaintNone &&
                              (m.penKind == kPaintColor || m.penKind == kPaintPatternOpaque));
    if (m.ropMode == 1 && opaquePaint) {
        xlTransferModes(g, kTxOpaque);
        xlPaintPath(s);
        xlTransferModes(g, kTxTransparent);
        return;
    }
    xlPaintPath(s);
}

// --- The figures ----------------------------------------------------------------------------

namespace {

GPointListGraphic* shapeOf(GGraphic& graphic) { return dynamic_cast<GPointListGraphic*>(&graphic); }

// The half-dot move of odd pens (the pen rule's step 1, graphics/pen.h), in
// page units along one axis of the page transform; 0 when the pen needs
// none there. On a turned page (a cell turned a quarter) the move lands on
// whole dots as well: the line is as wide, and at most a dot off the
// engine's.
float halfDotFor(int32_t width, float scale) { return float(graphics::oddPenHalfDot(width, scale)); }

// The half-dot move of the current pen along the page's two axes, in page
// units; false when the pen needs none.
bool penShiftOf(GKorval& g, float& dx, float& dy) {
    const GKorvalMembers& m = korvalMembers(g);
    dx = dy = 0;
    if (m.penKind == kPaintNone || m.sent.penWidth < 3 || m.sent.transformRotation % framework::kQuarterTurn != 0)
        return false;
    dx = halfDotFor(m.sent.penWidth, m.sent.transformScale.x().toFloat());
    dy = halfDotFor(m.sent.penWidth, m.sent.transformScale.y().toFloat());
    return dx != 0 || dy != 0;
}

void shiftForPen(GKorval& g) {
    GKorvalMembers& m = korvalMembers(g);
    m.penShifted = false;
    float dx = 0, dy = 0;
    if (g.isBuildingClipPath() || m.brushKind != kPaintNone || !penShiftOf(g, dx, dy)) return;
    // The page origin takes whole units only: in units made half a dot
    // for the moment, one unit over.
    GXLStream* s = g.stream();
    const float kx = dx != 0 ? dx : 1.0f, ky = dy != 0 ? dy : 1.0f;
    xlSetPageScale(s, GReal(kx), GReal(ky));
    xlSetPageOrigin<int16_t>(s, dx != 0 ? 1 : 0, dy != 0 ? 1 : 0);
    xlSetPageScale(s, GReal(1.0f / kx), GReal(1.0f / ky));
    m.penShifted = true;
}

// The page's coordinates back after a shifted figure is painted.
void unshiftForPen(GKorval& g) {
    GKorvalMembers& m = korvalMembers(g);
    if (!m.penShifted) return;
    m.penShifted = false;
    xlRewritePageTransform(g);
}

// NewPath unless a path composite is being rendered.
void openFigure(GKorval& g) {
    if (g.insideComposite()) return;
    xlNewPath(g.stream());
    shiftForPen(g);
}

// The paint step unless a path composite is being rendered.
void closeFigure(GKorval& g) {
    if (g.insideComposite()) return;
    xlPaintStep(g);
    unshiftForPen(g);
}

void setCurrent(GKorval& g, GPoint16 p) {
    korvalMembers(g).currentX = p.x;
    korvalMembers(g).currentY = p.y;
}

GPoint16 current(GKorval& g) { return GPoint16{korvalMembers(g).currentX, korvalMembers(g).currentY}; }

void setCurrentToCorner(GKorval& g, const GRect16& box) { setCurrent(g, GPoint16{box.left, box.top}); }

// Where an arc of the ellipse inscribed in `box` ends: the ellipse's point
// in the direction of `towards` as seen from the centre, truncated. Along a
// direction (dx, dy) the ellipse of half axes a and b is reached at
// c + ab (dx, dy) / sqrt((b dx)^2 + (a dy)^2).
GPoint16 arcEndPoint(const GRect16& box, GPoint16 towards) {
    const GReal two(int32_t{2});
    const GReal cx = (GReal(int32_t{box.left}) + GReal(int32_t{box.right})) / two;
    const GReal cy = (GReal(int32_t{box.top}) + GReal(int32_t{box.bottom})) / two;
    const GReal a = (GReal(int32_t{box.right}) - GReal(int32_t{box.left})) / two;
    const GReal b = (GReal(int32_t{box.bottom}) - GReal(int32_t{box.top})) / two;
    const GReal ux = (GReal(int32_t{towards.x}) - cx) * b;
    const GReal uy = (GReal(int32_t{towards.y}) - cy) * a;
    const GReal length = realSqrt(ux * ux + uy * uy);
    if (length.toFloat() == 0) return towards;
    const GReal x = cx + a * ux / length;
    const GReal y = cy + b * uy / length;
    return GPoint16{graphics::saturate16(x.toLong()), graphics::saturate16(y.toLong())};
}

enum class ArcFigure { Arc, Chord, Pie };

uint16_t drawArcFigure(GKorval& g, GGraphic& graphic, ArcFigure figure) {
    GPointListGraphic* shape = shapeOf(graphic);
    if (!shape) return g.takeWriteError();
    GXLStream* s = g.stream();
    const GRect16 box = shape->boundingBox();
    GPoint16 start = shape->arcStart();
    GPoint16 end = shape->arcEnd();
    openFigure(g);
    if (figure == ArcFigure::Arc) {
        xlArcPath<int16_t>(s, box.left, box.top, box.right, box.bottom, start.x, start.y, end.x, end.y,
                           shape->direction() != 0 ? 1 : 0);
        setCurrent(g, arcEndPoint(box, end));
    } else {
        // The printer draws counter-clockwise from start to end: the
        // other direction takes the two points the other way round.
        if (shape->direction() == 0) std::swap(start, end);
        xlBoxAndPoints<int16_t>(s, figure == ArcFigure::Chord ? op::kChordPath : op::kPiePath, box.left, box.top,
                                box.right, box.bottom, start.x, start.y, end.x, end.y);
        setCurrentToCorner(g, box);
    }
    closeFigure(g);
    return g.takeWriteError();
}

}  // namespace

uint16_t xlArc(GKorval& g, GGraphic& graphic) { return drawArcFigure(g, graphic, ArcFigure::Arc); }
uint16_t xlChord(GKorval& g, GGraphic& graphic) { return drawArcFigure(g, graphic, ArcFigure::Chord); }
uint16_t xlPie(GKorval& g, GGraphic& graphic) { return drawArcFigure(g, graphic, ArcFigure::Pie); }

uint16_t xlEllipse(GKorval& g, GEllipseGraphic& ellipse) {
    const GRect16 box = ellipse.boundingBox();
    openFigure(g);
    xlBox<int16_t>(g.stream(), op::kEllipsePath, box.left, box.top, box.right, box.bottom);
    setCurrentToCorner(g, box);
    closeFigure(g);
    return g.takeWriteError();
}

uint16_t xlRectangle(GKorval& g, GRectangleGraphic& rectangle) {
    const GRect16 box = rectangle.boundingBox();
    openFigure(g);
    // A rectangle without area is no figure: nothing is painted.
    if (box.right == box.left || box.bottom == box.top) {
        if (!g.insideComposite()) unshiftForPen(g);
        return g.takeWriteError();
    }
    const GKorvalMembers& m = korvalMembers(g);
    if (m.penKind != kPaintNone && m.sent.lineDash != "solid" && !m.sent.lineDash.empty()) {
        // A dashed outline runs its dashes from where the figure starts:
        // the printer's rectangle starts at another corner, so the dashes
        // fell in other places than on the raster page and in PostScript,
        // which go from the top left corner round to the right. Built as
        // that polygon instead (Deviation: not the rectangle operator, for
        // dashed pens only).
        GXLStream* s = g.stream();
        const GPoint16 corners[3] = {{box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}};
        xlSetCursor<int16_t>(s, box.left, box.top);
        xlLineRuns(s, GPoint16{box.left, box.top}, corners, 3);
        xlCloseSubPath(s);
    } else {
        xlBox<int16_t>(g.stream(), op::kRectanglePath, box.left, box.top, box.right, box.bottom);
    }
    setCurrentToCorner(g, box);
    closeFigure(g);
    return g.takeWriteError();
}

uint16_t xlRoundRectangleGraphic(GKorval& g, GGraphic& graphic) {
    GPointListGraphic* shape = shapeOf(graphic);
    if (!shape) return g.takeWriteError();
    const GRect16 box = shape->boundingBox();
    openFigure(g);
    xlRoundRectangle<int16_t>(g.stream(), op::kRoundRectanglePath, box.left, box.top, box.right, box.bottom,
                              shape->cornerSize().x(), shape->cornerSize().y());
    setCurrentToCorner(g, box);
    closeFigure(g);
    return g.takeWriteError();
}

uint16_t xlPolygon(GKorval& g, GPolygonGraphic& polygon) {
    const uint32_t count = polygon.pointCount();
    const GPoint16* points = polygon.pointArray().first;
    openFigure(g);
    if (count > 0 && points) {
        GXLStream* s = g.stream();
        xlSetCursor<int16_t>(s, points[0].x, points[0].y);
        setCurrent(g, xlLineRuns(s, points[0], points, count));
        xlCloseSubPath(s);
    }
    closeFigure(g);
    return g.takeWriteError();
}

namespace {

// A point list from a start point (SetCursor) or from the current point,
// painted once at the end.
template <typename Runs>
uint16_t drawPointList(GKorval& g, const GPointListGraphic& shape, bool fromStart, Runs runs) {
    GXLStream* s = g.stream();
    if (fromStart) openFigure(g);
    GPoint16 base = current(g);
    if (fromStart) {
        base = shape.arcStart();
        xlSetCursor<int16_t>(s, base.x, base.y);
        setCurrent(g, base);
    }
    // The runs do not paint by themselves.
    g.enterComposite();
    if (shape.pointCount() > 0) setCurrent(g, runs(s, base, shape.pointArray().first, shape.pointCount()));
    g.leaveComposite();
    closeFigure(g);
    return g.takeWriteError();
}

}  // namespace

uint16_t xlPolyLine(GKorval& g, GPolyLineGraphic& line) { return drawPointList(g, line, true, xlLineRuns); }
uint16_t xlPolyLineTo(GKorval& g, GPolyLineToGraphic& line) { return drawPointList(g, line, false, xlLineRuns); }
uint16_t xlPolyBezier(GKorval& g, GPolyBezierGraphic& curve) { return drawPointList(g, curve, true, xlBezierRuns); }
uint16_t xlPolyBezierTo(GKorval& g, GPolyBezierToGraphic& curve) {
    return drawPointList(g, curve, false, xlBezierRuns);
}

uint16_t xlPath(GKorval& g, GPathGraphic& path) {
    openFigure(g);
    // Engine paths nest one level; deeper nesting is cut rather than
    // exhausting the stack.
    if (g.compositeDepth() >= kMaxPathDepth) return g.takeWriteError();
    g.enterComposite();
    uint16_t status = 0;
    for (uint32_t i = 0; i < path.entries() && status == 0; ++i) {
        if (auto* part = dynamic_cast<GGraphic*>(path.at(i))) status = part->accept(g);
    }
    g.leaveComposite();
    if (g.insideComposite()) {
        if (path.isClosed()) xlCloseSubPath(g.stream());
    } else if (!g.isBuildingClipPath()) {
        closeFigure(g);
    }
    const uint16_t written = g.takeWriteError();
    return status ? status : written;
}

uint16_t xlStartScanLines(GKorval& g, GGraphic&) {
    g.setInScanLines(1);
    GXLStream* s = g.stream();
    const GKorvalMembers& m = korvalMembers(g);
    if (m.ropMode == 1 && (m.brushKind == kPaintColor || m.brushKind == kPaintPatternOpaque))
        xlTransferModes(g, kTxOpaque);
    xlBeginScan(s);
    return g.takeWriteError();
}

uint16_t xlScanLineGraphic(GKorval& g, GGraphic& graphic) {
    GPointListGraphic* shape = shapeOf(graphic);
    if (!shape || shape->pointCount() < 2) return g.takeWriteError();
    GXLStream* s = g.stream();
    // The first point's y is the line's; each further point is a span from
    // x to y. Each span goes as its distance from the previous span's end
    // (the first from its own start) and its width.
    const uint32_t spans = std::min<uint32_t>(shape->pointCount() - 1, 0xFFFF);
    const int16_t row = shape->point(0)->y;
    const int16_t left = shape->point(1)->x;
    xlScanLineHeader(s, left, row, static_cast<uint16_t>(spans));
    int16_t previousEnd = left;
    for (uint32_t i = 1; i <= spans; ++i) {
        const GPoint16& span = *shape->point(i);
        xlRaw16(s, static_cast<uint16_t>(difference(span.x, previousEnd)));
        xlRaw16(s, static_cast<uint16_t>(difference(span.y, span.x)));
        previousEnd = span.y;
    }
    return g.takeWriteError();
}

uint16_t xlEndScanLines(GKorval& g, GGraphic&) {
    g.setInScanLines(0);
    GXLStream* s = g.stream();
    xlEndScan(s);
    const GKorvalMembers& m = korvalMembers(g);
    if (m.ropMode == 1 && (m.brushKind == kPaintColor || m.brushKind == kPaintPatternOpaque))
        xlTransferModes(g, kTxTransparent);
    return g.takeWriteError();
}

namespace {

// A figure both filled and stroked with a pen that is moved half a dot
// (above): the fill lands on the raster page's dots where it stands, and
// moved with the pen it would print a dot further right or down wherever
// the stroke leaves its edge bare (dashes, a stroke lighter than the
// fill's edge). So only the stroke moves: the figure goes twice, each time
// in a graphics state of its own, filled without the pen, then stroked
// without the brush and moved. PopGS gives the pen, the brush and the page
// transform back; the cursor is put where the figure ends.
template <typename Draw>
uint16_t xlFigure(GKorval& g, Draw draw) {
    GKorvalMembers& m = korvalMembers(g);
    float dx = 0, dy = 0;
    if (g.insideComposite() || g.isBuildingClipPath() || m.brushKind == kPaintNone || !penShiftOf(g, dx, dy))
        return draw();
    GXLStream* s = g.stream();
    const GPoint16 from = current(g);
    const int32_t pen = m.penKind, brush = m.brushKind;
    xlPushGS(s);
    xlSourceNull(s, 1, 0);
    m.penKind = kPaintNone;
    uint16_t status = draw();
    m.penKind = pen;
    xlPopGS(s);
    if (status != 0) return status;
    setCurrent(g, from);
    xlPushGS(s);
    xlSourceNull(s, 0, 0);
    m.brushKind = kPaintNone;
    status = draw();
    m.brushKind = brush;
    xlPopGS(s);
    const GPoint16 end = current(g);
    xlSetCursor<int16_t>(s, end.x, end.y);
    return status ? status : g.takeWriteError();
}

}  // namespace

}  // namespace pclxl

// --- The handlers forward to the functions above ------------------------------------------

uint16_t GKorval::onArc(GGraphic& graphic) {
    return pclxl::xlFigure(*this, [&] { return pclxl::xlArc(*this, graphic); });
}
uint16_t GKorval::onChord(GGraphic& graphic) {
    return pclxl::xlFigure(*this, [&] { return pclxl::xlChord(*this, graphic); });
}
uint16_t GKorval::onPie(GGraphic& graphic) {
    return pclxl::xlFigure(*this, [&] { return pclxl::xlPie(*this, graphic); });
}
uint16_t GKorval::onEllipse(GEllipseGraphic& ellipse) {
    return pclxl::xlFigure(*this, [&] { return pclxl::xlEllipse(*this, ellipse); });
}
uint16_t GKorval::onRectangle(GRectangleGraphic& rectangle) {
    return pclxl::xlFigure(*this, [&] { return pclxl::xlRectangle(*this, rectangle); });
}
uint16_t GKorval::onRoundRectangle(GGraphic& graphic) {
    return pclxl::xlFigure(*this, [&] { return pclxl::xlRoundRectangleGraphic(*this, graphic); });
}
uint16_t GKorval::onPolygon(GPolygonGraphic& polygon) {
    return pclxl::xlFigure(*this, [&] { return pclxl::xlPolygon(*this, polygon); });
}
uint16_t GKorval::onPolyLine(GPolyLineGraphic& line) {
    return pclxl::xlFigure(*this, [&] { return pclxl::xlPolyLine(*this, line); });
}
uint16_t GKorval::onPolyLineTo(GPolyLineToGraphic& line) {
    return pclxl::xlFigure(*this, [&] { return pclxl::xlPolyLineTo(*this, line); });
}
uint16_t GKorval::onPolyBezier(GPolyBezierGraphic& curve) {
    return pclxl::xlFigure(*this, [&] { return pclxl::xlPolyBezier(*this, curve); });
}
uint16_t GKorval::onPolyBezierTo(GPolyBezierToGraphic& curve) {
    return pclxl::xlFigure(*this, [&] { return pclxl::xlPolyBezierTo(*this, curve); });
}
uint16_t GKorval::onPath(GPathGraphic& path) {
    return pclxl::xlFigure(*this, [&] { return pclxl::xlPath(*this, path); });
}
uint16_t GKorval::onStartScanLines(GGraphic& graphic) { return pclxl::xlStartScanLines(*this, graphic); }
uint16_t GKorval::onScanLine(GGraphic& graphic) { return pclxl::xlScanLineGraphic(*this, graphic); }
uint16_t GKorval::onEndScanLines(GGraphic& graphic) { return pclxl::xlEndScanLines(*this, graphic); }
