// Vector drawing and the graphics state of the PostScript generator: the
// shape handlers, the pen, brush, line and clip attributes, the paints and
// the page transform. Everything is written as calls of the standard
// procset's procedures in the driver's coordinates (device dots, y down),
// which the page transform maps onto the page.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "driver/device.h"
#include "driver/driver_ids.h"
#include "framework/framework_ids.h"
#include "framework/gray_conversion.h"
#include "framework/media.h"
#include "framework/enum_attribute.h"
#include "framework/range_attribute.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/brush.h"
#include "graphics/cap_join.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/fill_mode.h"
#include "graphics/mapped_attribute.h"
#include "graphics/paint.h"
#include "graphics/path_graphic.h"
#include "graphics/pen.h"
#include "graphics/point_list_graphic.h"
#include "graphics/transform_attribute.h"
#include "postscript/post_script.h"
#include "postscript/ps_members.h"
#include "postscript/ps_raster.h"
#include "postscript/ps_settings.h"
#include "postscript/ps_vector.h"

namespace postscript {

namespace {

// Points written in a row before a line break: lines stay well inside the
// 255 characters a DSC reader accepts.
constexpr uint32_t kPointsPerLine = 8;
// Nested paths deeper than this are not drawn rather than exhausting the
// stack.
constexpr int32_t kMaxPathDepth = 16;
// Paper of a page without media: US letter in points.
constexpr uint16_t kDefaultPageWidth = 612;
constexpr uint16_t kDefaultPageHeight = 792;

void point(GPslibContext& ps, GPoint16 p) {
    ps.writeInt(p.x);
    ps.writeInt(p.y);
}

void box(GPslibContext& ps, const GRect16& r) {
    ps.writeInt(r.left);
    ps.writeInt(r.top);
    ps.writeInt(r.right);
    ps.writeInt(r.bottom);
    put(ps, "b");
}

// Points read by the M and BZ procedures from the stream.
void pointList(GPslibContext& ps, const GPoint16* points, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        point(ps, points[i]);
        if ((i + 1) % kPointsPerLine == 0 && i + 1 < count) ps.writeString("\r\n");
    }
    ps.writeString("\r\n");
}

GPointListGraphic* shapeOf(GGraphic& graphic) { return dynamic_cast<GPointListGraphic*>(&graphic); }

uint16_t done(GPostScript& g) { return g.takePendingStatus(); }

// The half-dot move of odd pens (the pen rule's step 1, graphics/pen.h): a
// figure that is only stroked is built half a dot further right and down,
// in a graphics state of its own. On a turned page (a cell turned a
// quarter) the move lands on whole dots as well: the line is as wide, and
// at most a dot off the engine's.
double halfDotFor(int32_t width, double scale) { return graphics::oddPenHalfDot(width, scale); }

// The half-dot move of the current pen along the page's two axes, in page
// units; false when the pen needs none.
bool penShiftOf(GPostScript& g, double& dx, double& dy) {
    const GPostScriptMembers& m = postScriptMembers(g);
    dx = dy = 0;
    if (m.penWidth < 3) return false;
    double sx = 1, sy = 1;
    int32_t rotation = 0;
    if (const GTransformAttribute* t = g.pageTransform()) {
        sx = t->scale().x().toFloat();
        sy = t->scale().y().toFloat();
        rotation = t->rotation();
    }
    if (rotation % framework::kQuarterTurn != 0) return false;
    dx = halfDotFor(m.penWidth, sx == 0 ? 1 : sx);
    dy = halfDotFor(m.penWidth, sy == 0 ? 1 : sy);
    return dx != 0 || dy != 0;
}

void beginFigure(GPostScript& g, GPslibContext& ps) {
    GPostScriptMembers& m = postScriptMembers(g);
    m.penShifted = 0;
    double dx = 0, dy = 0;
    if (!m.clipPathActive && !m.brushPaints && penShiftOf(g, dx, dy)) {
        ps.writeString("gsave ");
        ps.writeReal(dx);
        ps.writeReal(dy);
        put(ps, "AE");
        m.penShifted = 1;
    }
    put(ps, "O");
}

void endFigure(GPostScript& g, GPslibContext& ps) {
    put(ps, "P", true);
    GPostScriptMembers& m = postScriptMembers(g);
    if (m.penShifted) ps.writeString("grestore\r\n");
    m.penShifted = 0;
}

// The frame of a shape: outside a path it starts a new path and paints it.
struct Shape {
    GPostScript& g;
    GPslibContext* ps;
    bool painted;
    explicit Shape(GPostScript& generator)
        : g(generator), ps(generator.context()), painted(postScriptMembers(generator).pathDepth == 0) {
        g.setDrawingMode(1);
        if (ps && painted) beginFigure(g, *ps);
    }
    // Ends the figure and answers every write of the shape, the figure's
    // end among them: ended in the destructor, after the status was
    // taken, a failed write there was answered by the next call.
    uint16_t finish() {
        if (ps && painted) endFigure(g, *ps);
        painted = false;
        return done(g);
    }
    ~Shape() {
        if (ps && painted) endFigure(g, *ps);
    }
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;
};

void noteLast(GPostScript& g, GPoint16 p) {
    postScriptMembers(g).lastArcX = p.x;
    postScriptMembers(g).lastArcY = p.y;
}

// A figure continuing from the current point outside a path has none
// after the new path: it starts from the last point written.
void continueFrom(GPostScript& g, GPslibContext& ps, bool painted) {
    if (!painted) return;
    point(ps, GPoint16{postScriptMembers(g).lastArcX, postScriptMembers(g).lastArcY});
    put(ps, "Q");
}

void lineTo(GPostScript& g, GPslibContext& ps, const GPoint16* points, uint32_t count) {
    if (count == 0) return;
    ps.writeInt(int32_t(count));
    put(ps, "c");
    put(ps, "M");
    pointList(ps, points, count);
    noteLast(g, points[count - 1]);
}

void curveTo(GPostScript& g, GPslibContext& ps, const GPointListGraphic& shape) {
    const uint32_t count = shape.bezierCount() * 3;
    if (count == 0) return;
    ps.writeInt(int32_t(count));
    put(ps, "c");
    put(ps, "BZ");
    pointList(ps, shape.pointArray().first, count);
    noteLast(g, *shape.point(count - 1));
}

enum class ArcKind { Arc, Chord, Pie };

uint16_t drawArc(GPostScript& g, GGraphic& graphic, ArcKind kind) {
    GPointListGraphic* shape = shapeOf(graphic);
    if (!shape) return done(g);
    Shape frame(g);
    if (!frame.ps) return done(g);
    GPslibContext& ps = *frame.ps;
    GPostScriptMembers& m = postScriptMembers(g);
    const int32_t direction = shape->direction() == 0 ? 0 : 1;
    GPoint16 first = shape->arcStart();
    GPoint16 second = shape->arcEnd();
    if (kind == ArcKind::Arc) {
        ps.writeInt(direction);
        put(ps, "a");
        m.arcDirection = direction;
    } else {
        // Chords and pies run counter-clockwise on the page: the direction
        // is given by the order of the points. The procedures follow the
        // direction last set, which an arc may have turned.
        if (m.arcDirection != 1) {
            ps.writeInt(1);
            put(ps, "a");
            m.arcDirection = 1;
        }
        if (direction == 0) std::swap(first, second);
    }
    point(ps, first);
    point(ps, second);
    const GRect16 r = shape->boundingBox();
    box(ps, r);
    put(ps, kind == ArcKind::Arc ? "A" : kind == ArcKind::Chord ? "C" : "AA");
    noteLast(g, GPoint16{r.left, r.top});
    return frame.finish();
}

}  // namespace

// --- Shapes ----------------------------------------------------------------------------

uint16_t psArc(GPostScript& g, GGraphic& graphic) { return drawArc(g, graphic, ArcKind::Arc); }
uint16_t psChord(GPostScript& g, GGraphic& graphic) { return drawArc(g, graphic, ArcKind::Chord); }
uint16_t psPie(GPostScript& g, GGraphic& graphic) { return drawArc(g, graphic, ArcKind::Pie); }

uint16_t psEllipse(GPostScript& g, GEllipseGraphic& ellipse) {
    Shape frame(g);
    if (!frame.ps) return done(g);
    const GRect16 r = ellipse.boundingBox();
    box(*frame.ps, r);
    put(*frame.ps, "D");
    noteLast(g, GPoint16{r.left, r.top});
    return frame.finish();
}

uint16_t psRectangle(GPostScript& g, GRectangleGraphic& rectangle) {
    Shape frame(g);
    if (!frame.ps) return done(g);
    GPslibContext& ps = *frame.ps;
    const GRect16 r = rectangle.boundingBox();
    ps.writeInt(int32_t(r.right) - r.left);
    ps.writeInt(int32_t(r.bottom) - r.top);
    ps.writeInt(r.left);
    ps.writeInt(r.top);
    put(ps, frame.painted ? "B" : "BP");
    noteLast(g, GPoint16{r.left, r.top});
    return frame.finish();
}

uint16_t psRoundRectangle(GPostScript& g, GGraphic& graphic) {
    GPointListGraphic* shape = shapeOf(graphic);
    if (!shape) return done(g);
    Shape frame(g);
    if (!frame.ps) return done(g);
    GPslibContext& ps = *frame.ps;
    const GRect16 r = shape->boundingBox();
    box(ps, r);
    ps.writeInt(shape->cornerSize().x());
    ps.writeInt(shape->cornerSize().y());
    put(ps, "d");
    put(ps, "AB");
    noteLast(g, GPoint16{r.left, r.top});
    return frame.finish();
}

uint16_t psPolyLine(GPostScript& g, GPolyLineGraphic& line) {
    Shape frame(g);
    if (!frame.ps) return done(g);
    GPslibContext& ps = *frame.ps;
    const GPoint16 start = line.arcStart();
    point(ps, start);
    put(ps, "Q");
    const uint32_t count = line.pointCount();
    // The start again, then the line ends.
    ps.writeInt(int32_t(count + 1));
    put(ps, "c");
    put(ps, "M");
    point(ps, start);
    pointList(ps, line.pointArray().first, count);
    noteLast(g, count ? *line.point(count - 1) : start);
    return frame.finish();
}

uint16_t psPolyLineTo(GPostScript& g, GPolyLineToGraphic& line) {
    Shape frame(g);
    if (!frame.ps) return done(g);
    continueFrom(g, *frame.ps, frame.painted);
    lineTo(g, *frame.ps, line.pointArray().first, line.pointCount());
    return frame.finish();
}

uint16_t psPolygon(GPostScript& g, GPolygonGraphic& polygon) {
    const uint32_t count = polygon.pointCount();
    Shape frame(g);
    if (!frame.ps || count == 0) return frame.finish();
    GPslibContext& ps = *frame.ps;
    point(ps, *polygon.point(0));
    put(ps, "Q");
    lineTo(g, ps, polygon.pointArray().first, count);
    put(ps, "N");
    return frame.finish();
}

uint16_t psPolyBezier(GPostScript& g, GPolyBezierGraphic& curve) {
    Shape frame(g);
    if (!frame.ps) return done(g);
    GPslibContext& ps = *frame.ps;
    const GPoint16 start = curve.arcStart();
    point(ps, start);
    put(ps, "Q");
    noteLast(g, start);
    curveTo(g, ps, curve);
    const uint32_t count = curve.bezierCount() * 3;
    if (count > 0 && *curve.point(count - 1) == start) put(ps, "N");
    return frame.finish();
}

uint16_t psPolyBezierTo(GPostScript& g, GPolyBezierToGraphic& curve) {
    Shape frame(g);
    if (!frame.ps) return done(g);
    continueFrom(g, *frame.ps, frame.painted);
    curveTo(g, *frame.ps, curve);
    return frame.finish();
}

namespace {

uint16_t drawPath(GPostScript& g, GPathGraphic& path, int32_t depth) {
    GPslibContext* ps = g.context();
    if (!ps) return done(g);
    GPostScriptMembers& m = postScriptMembers(g);
    const bool nested = m.pathDepth > 0;
    if (!nested) beginFigure(g, *ps);
    ++m.pathDepth;
    uint16_t status = 0;
    bool openFigure = false;
    for (uint32_t i = 0; i < path.entries() && status == 0; ++i) {
        GObject* part = path.at(i);
        if (auto* inner = dynamic_cast<GPathGraphic*>(part)) {
            if (depth + 1 >= kMaxPathDepth) continue;
            // A figure left open does not run on into the next one.
            if (openFigure) ps->writeString("/MOVE 1 def\r\n");
            status = drawPath(g, *inner, depth + 1);
            openFigure = !inner->isClosed();
        } else if (auto* graphic = dynamic_cast<GGraphic*>(part)) {
            status = graphic->accept(g);
        }
    }
    --m.pathDepth;
    if (nested) {
        if (path.isClosed()) put(*ps, "N", true);
    } else if (!m.clipPathActive) {
        endFigure(g, *ps);
    }
    const uint16_t written = done(g);
    return status ? status : written;
}

}  // namespace

uint16_t psPath(GPostScript& g, GPathGraphic& path) {
    g.setDrawingMode(1);
    return drawPath(g, path, 0);
}

uint16_t psStartScanLines(GPostScript& g, bool start) {
    g.setDrawingMode(1);
    if (GPslibContext* ps = g.context()) ps->writeBytes(reinterpret_cast<const uint8_t*>("\0\r\n"), 3);
    postScriptMembers(g).scanLinesActive = start ? 1 : 0;
    g.setInScanLines(start ? 1 : 0);
    return done(g);
}

uint16_t psScanLine(GPostScript& g, GGraphic& graphic) {
    GPointListGraphic* shape = shapeOf(graphic);
    g.setDrawingMode(1);
    GPslibContext* ps = g.context();
    if (!shape || !ps || shape->pointCount() < 2) return done(g);
    // The first point gives the row, each further one a run from x to y.
    const uint32_t runs = shape->pointCount() - 1;
    const int32_t row = shape->point(0)->y;
    put(*ps, "S");
    int32_t x = shape->point(1)->x;
    ps->writeInt(x);
    ps->writeInt(row);
    ps->writeInt(int32_t(runs));
    for (uint32_t i = 0; i < runs; ++i) {
        const GPoint16 run = *shape->point(i + 1);
        const int32_t from = run.x;
        const int32_t to = run.y > run.x ? run.y : run.x;
        ps->writeInt(from - x);
        ps->writeInt(to - from);
        x = to;
        if ((i + 1) % kPointsPerLine == 0 && i + 1 < runs) ps->writeString("\r\n");
    }
    ps->writeString("\r\n");
    noteLast(g, GPoint16{int16_t(x), int16_t(row)});
    return done(g);
}

// --- Attributes ------------------------------------------------------------------------

namespace {

template <class Attribute>
uint16_t handled(GPostScript& g, Attribute& attribute) {
    attribute.disable();
    return done(g);
}

void dashes(GPslibContext& ps, const int16_t* values, uint32_t count) {
    // setdash refuses a pattern whose lengths are all zero: such a pen
    // draws solid.
    bool any = false;
    for (uint32_t i = 0; values && i < count; ++i) any = any || values[i] != 0;
    ps.writeString("[");
    for (uint32_t i = 0; any && i < count; ++i) {
        ps.writeInt(values[i] < 0 ? -values[i] : values[i]);
        if ((i + 1) % 16 == 0 && i + 1 < count) ps.writeString("\r\n");
    }
    ps.writeString("] ");
    put(ps, "W");
}

// The pen's width as the printer is to ink it, by the pen rule
// (graphics/pen.h): PostScript is taken to ink every dot a line touches,
// at the resolution the printer images the job at (the rule's, from the
// job's), where the graphics engine inks the dots whose centres a line
// covers.
// Deviation: pens go narrower than their width (the rule's steps 1 and 2,
// in fractions of a unit), so that their lines print as wide as on PCL 5e
// and on a raster page: unnarrowed, their diagonals printed wider by what
// a touched dot adds.
// Deviation: thin pens go as they are (step 3): their slanted lines print
// thinner than on a raster page. The cosmetic pen, 0, is the one-dot line
// on a page of any scale (step 5).
void penWidth(GPostScript& g, GPslibContext& ps, int16_t width) {
    double scale = 1;
    if (const GTransformAttribute* t = g.pageTransform())
        scale = std::min(std::abs(t->scale().x().toFloat()), std::abs(t->scale().y().toFloat()));
    const double resolution = postScriptMembers(g).resolutionX;
    const double dotsPerUnit = graphics::printerDotsPerUnit(scale, resolution);
    const double inked = width <= 0 ? graphics::touchingPrinterCosmeticPenWidth(dotsPerUnit, resolution)
                                    : graphics::touchingPrinterPenWidth(width, dotsPerUnit);
    if (inked == width) ps.writeInt(width);
    else ps.writeReal(inked);
    put(ps, "V");
}

void writeClipRect(GPslibContext& ps, const GRect16& r, const char* procedure) {
    ps.writeInt(int32_t(r.right) - r.left);
    ps.writeInt(int32_t(r.bottom) - r.top);
    ps.writeInt(r.left);
    ps.writeInt(r.top);
    put(ps, procedure, true);
}

void clipMode(GPslibContext& ps, const GClip& clip) {
    ps.writeInt(clip.isWinding() ? 1 : 0);
    put(ps, "U");
}

void clipRegion(GPslibContext& ps, const GClip& clip) {
    ps.writeInt(clip.isExclusive() == 1 ? 1 : 0);
    put(ps, "e");
}

}  // namespace

uint16_t psPen(GPostScript& g, GPen& pen, const int16_t* values, uint32_t count) {
    g.setDrawingMode(1);
    postScriptMembers(g).penWidth = pen.paint() ? pen.width() : 0;
    if (GPslibContext* ps = g.context()) {
        dashes(*ps, values, count);
        penWidth(g, *ps, pen.width());
    }
    // Deviation: the paint handler's answer is used, where it was left
    // unread, so that a pattern that could not be made fails its pen (and
    // brush, below).
    const uint16_t painted = pen.paint() ? pen.paint()->acceptAsPen(g) : 0;
    const uint16_t after = handled(g, pen);
    return painted ? painted : after;
}

uint16_t psSimple(GPostScript& g, GEnableable& attribute, const char* procedure) {
    g.setDrawingMode(1);
    if (GPslibContext* ps = g.context()) put(*ps, procedure, true);
    attribute.disable();
    return done(g);
}

uint16_t psBrush(GPostScript& g, GBrush& brush) {
    g.setDrawingMode(1);
    postScriptMembers(g).brushPaints = brush.paint() ? 1 : 0;
    const uint16_t painted = brush.paint() ? brush.paint()->acceptAsBrush(g) : 0;
    brush.disable();
    const uint16_t after = g.takePendingStatus();
    return painted ? painted : after;
}

// An attribute PostScript has no use for: marked handled, nothing written.
uint16_t psPassedBy(GPostScript& g, GEnableable& attribute) { return handled(g, attribute); }

uint16_t psCap(GPostScript& g, GCap& cap) {
    g.setDrawingMode(1);
    // The engine's round, square and flat ends.
    static const int kCaps[] = {1, 2, 0};
    const int32_t style = cap.style();
    GPslibContext* ps = g.context();
    if (ps && style >= 0 && style < 3) {
        ps->writeInt(kCaps[style]);
        put(*ps, "AH", true);
    }
    return handled(g, cap);
}

uint16_t psJoint(GPostScript& g, GJoint& joint) {
    g.setDrawingMode(1);
    const int32_t style = joint.style();
    GPslibContext* ps = g.context();
    if (ps && style >= 0 && style <= 3) {
        ps->writeInt(style);
        put(*ps, "AI", true);
    }
    return handled(g, joint);
}

uint16_t psMiterJoint(GPostScript& g, GMiterJoint& joint) {
    g.setDrawingMode(1);
    if (GPslibContext* ps = g.context()) {
        // PostScript refuses a miter limit below 1.
        const int32_t limit = joint.miterLimit().toLong();
        ps->writeInt(limit < 1 ? 1 : limit);
        put(*ps, "AJ");
        ps->writeInt(0);
        put(*ps, "AI", true);
    }
    return handled(g, joint);
}

uint16_t psFillMode(GPostScript& g, GFillMode& mode) {
    g.setDrawingMode(1);
    GPslibContext* ps = g.context();
    if (ps && (mode.mode() == 0 || mode.mode() == 1)) {
        ps->writeInt(mode.mode() == 0 ? 1 : 0);
        put(*ps, "T", true);
    }
    return handled(g, mode);
}

uint16_t psClipToSingleRectangle(GPostScript& g, GClipToSingleRectangle& clip) {
    g.setDrawingMode(1);
    if (GPslibContext* ps = g.context()) {
        if (clip.isWinding() == 0 || clip.isWinding() == 1) clipMode(*ps, clip);
        clipRegion(*ps, clip);
        writeClipRect(*ps, clip.rectangle(), "CB");
    }
    return handled(g, clip);
}

uint16_t psClipToRectangle(GPostScript& g, GClipToRectangle& clip) {
    if (clip.count() == 1) {
        GClipToSingleRectangle one(clip.rectangle(0), clip.isExclusive(), clip.isWinding());
        // Its handler took the kept write status: it is this one's answer.
        const uint16_t status = psClipToSingleRectangle(g, one);
        const uint16_t after = handled(g, clip);
        return status ? status : after;
    }
    g.setDrawingMode(1);
    if (GPslibContext* ps = g.context()) {
        if (clip.isWinding() == 0 || clip.isWinding() == 1) clipMode(*ps, clip);
        put(*ps, "O");
        for (uint32_t i = 0; i < clip.count(); ++i) writeClipRect(*ps, clip.rectangle(i), "BP");
        clipRegion(*ps, clip);
        put(*ps, "AG", true);
    }
    return handled(g, clip);
}

uint16_t psClipToPath(GPostScript& g, GClipToPath& clip) {
    g.setDrawingMode(1);
    GPslibContext* ps = g.context();
    uint16_t status = 0;
    // A clip that lost its path (a stored one of another class) clips
    // nothing away rather than the whole page.
    if (ps && clip.path()) {
        clipMode(*ps, clip);
        GPostScriptMembers& m = postScriptMembers(g);
        m.clipPathActive = 1;
        g.setBuildingClipPath(1);
        status = clip.path()->accept(g);
        m.clipPathActive = 0;
        g.setBuildingClipPath(0);
        clipRegion(*ps, clip);
        put(*ps, "AG", true);
    }
    const uint16_t written = handled(g, clip);
    return status ? status : written;
}

uint16_t psValueAttribute(GPostScript& g, GValueAttribute& attribute) {
    if (attribute.id() == driver::kAttrPassThroughFlag) postScriptMembers(g).coordinateSwitching = attribute.value() != 0;
    return handled(g, attribute);
}

// --- Paints ----------------------------------------------------------------------------

GrayConversion psGrayConversion(GPostScript& g) {
    const GDevice* device = g.jobDevice();
    return device && device->grayConversion() ? device->grayConversion() : defaultGray;
}

uint8_t psGrayLevel(GPostScript& g, uint8_t red, uint8_t green, uint8_t blue) {
    return psGrayConversion(g)(red, green, blue);
}

uint16_t psColorPaint(GPostScript& g, GColorPaint& paint, bool pen) {
    GPslibContext* ps = g.context();
    uint8_t rgb[3] = {0, 0, 0};
    if (!ps) return 0;
    graphics::rgbBytes(paint.color(), rgb);
    for (int i = 0; i < 3; ++i) ps->lastColour[i] = rgb[i];
    const bool colour = postScriptMembers(g).colour != 0;
    ps->writeInt(colour || pen ? 1 : 0);
    put(*ps, "AK");
    if (colour) {
        for (uint8_t c : rgb) ps->writeInt(c);
    } else {
        ps->writeInt(psGrayLevel(g, rgb[0], rgb[1], rgb[2]));
    }
    put(*ps, colour ? (pen ? "L" : "H") : (pen ? "J" : "F"), true);
    return 0;
}

uint16_t psRasterPaint(GPostScript& g, GRasterPaint& paint, bool pen) {
    GPslibContext* ps = g.context();
    if (!ps) return 0;
    if (psDefinePattern(g, paint, pen ? 2 : 1)) {
        if (pen) ps->writeInt(2);
        put(*ps, pen ? "K" : "G", true);
    } else {
        put(*ps, pen ? "I" : "E", true);
    }
    // A pattern that could not be defined left its failure kept: the
    // paint's answer, never dropped with the paint gone to none.
    return g.takePendingStatus();
}

// --- The page transform ----------------------------------------------------------------

void psPageTransform(GPostScript& g, GPslibContext& ps) {
    const GPostScriptMembers& m = postScriptMembers(g);
    const int32_t width = ps.pageWidth ? ps.pageWidth : kDefaultPageWidth;
    const int32_t height = ps.pageHeight ? ps.pageHeight : kDefaultPageHeight;
    put(ps, "AF", true);
    if (ps.mirror) ps.writeString("[-1 0 0 1 " + std::to_string(width) + " 0] concat\r\n");
    int32_t tx = 0, ty = 0, rotation = 0;
    const bool rotates = ps.landscapeRotates != 0;
    switch (ps.orientation) {
    case 1:
        if (rotates) rotation = 90;
        else ty = height;
        break;
    case 2:
        tx = width;
        rotation = 180;
        break;
    case 3:
        if (rotates) {
            rotation = 270;
        } else {
            tx = width;
            rotation = 180;
        }
        break;
    default:
        ty = height;
        break;
    }
    if (tx != 0 || ty != 0) {
        ps.writeInt(tx);
        ps.writeInt(ty);
        put(ps, "AE");
    }
    if (rotation != 0) {
        ps.writeReal(rotation);
        put(ps, "AD");
    }
    // Deviation: the page's corner goes onto the corner of a device dot,
    // which the page transform alone does not say: a paper whose height is
    // no whole number of dots (JIS B5, 728.5 points) put every dot of the
    // page a fraction off the printer's, and a line whose edges then fall
    // inside dots inks one more row than the graphics engine's.
    ps.writeString("0 0 transform round exch round exch itransform ");
    put(ps, "AE");
    // A missing resolution takes the other axis's; both missing leave the
    // scale of the page set-up.
    const uint16_t rx = m.resolutionX ? m.resolutionX : m.resolutionY;
    const uint16_t ry = m.resolutionY ? m.resolutionY : m.resolutionX;
    if (rx != 0 && ry != 0) {
        ps.writeReal(72.0 / rx);
        ps.writeReal(-(72.0 / ry));
        put(ps, "AC");
    }
    ps.writeString("\r\n");
}

uint16_t psTransform(GPostScript& g, GTransformAttribute& transform) {
    if (!g.isInPage()) return 0;
    // Rasters look the placement up in the generator's own graphics state.
    g.keepPageTransform(transform);
    g.setDrawingMode(1);
    // From here on the driver's coordinates are not the page's own: the
    // application's data needs the switch back to points.
    postScriptMembers(g).coordinateSwitching = 1;
    if (GPslibContext* ps = g.context()) {
        psPageTransform(g, *ps);
        ps->writeInt(transform.offset().x);
        ps->writeInt(transform.offset().y);
        put(*ps, "AE");
        ps->writeReal(-transform.rotation());
        put(*ps, "AD");
        ps->writeReal(transform.scale().x().toFloat());
        ps->writeReal(transform.scale().y().toFloat());
        put(*ps, "AC", true);
    }
    transform.disable();
    return done(g);
}

namespace {

// A figure both filled and stroked with a pen that is moved half a dot
// (above): the fill lands on the raster page's dots where it stands, and
// moved with the pen it would print a dot further right or down wherever
// the stroke leaves its edge bare (dashes, a stroke lighter than the
// fill's edge). So only the stroke moves: the figure goes twice, filled
// without the pen, then stroked without the brush in the moved graphics
// state. The pen, then the brush, wait on the operand stack meanwhile.
template <typename Draw>
uint16_t psFigure(GPostScript& g, Draw draw) {
    GPostScriptMembers& m = postScriptMembers(g);
    GPslibContext* ps = g.context();
    double dx = 0, dy = 0;
    if (!ps || m.pathDepth != 0 || m.clipPathActive || !m.brushPaints || !penShiftOf(g, dx, dy)) return draw();
    const int16_t fromX = m.lastArcX, fromY = m.lastArcY;
    ps->writeString("Pen ");
    put(*ps, "I");
    const int32_t width = m.penWidth;
    uint16_t status = draw();
    m.penWidth = width;
    ps->writeString("/Pen exch def\r\n");
    if (status != 0) return status;
    m.lastArcX = fromX;
    m.lastArcY = fromY;
    ps->writeString("Brush ");
    put(*ps, "E");
    m.brushPaints = 0;
    status = draw();
    m.brushPaints = 1;
    ps->writeString("/Brush exch def\r\n");
    return status ? status : done(g);
}

}  // namespace

}  // namespace postscript

// --- The generator's handlers ------------------------------------------------------------

using namespace postscript;

uint16_t GPostScript::onArc(GGraphic& graphic) {
    return psFigure(*this, [&] { return psArc(*this, graphic); });
}
uint16_t GPostScript::onChord(GGraphic& graphic) {
    return psFigure(*this, [&] { return psChord(*this, graphic); });
}
uint16_t GPostScript::onEllipse(GEllipseGraphic& ellipse) {
    return psFigure(*this, [&] { return psEllipse(*this, ellipse); });
}
uint16_t GPostScript::onPie(GGraphic& graphic) {
    return psFigure(*this, [&] { return psPie(*this, graphic); });
}
uint16_t GPostScript::onPolyBezier(GPolyBezierGraphic& curve) {
    return psFigure(*this, [&] { return psPolyBezier(*this, curve); });
}
uint16_t GPostScript::onPolyBezierTo(GPolyBezierToGraphic& curve) {
    return psFigure(*this, [&] { return psPolyBezierTo(*this, curve); });
}
uint16_t GPostScript::onPolyLine(GPolyLineGraphic& line) {
    return psFigure(*this, [&] { return psPolyLine(*this, line); });
}
uint16_t GPostScript::onPolyLineTo(GPolyLineToGraphic& line) {
    return psFigure(*this, [&] { return psPolyLineTo(*this, line); });
}
uint16_t GPostScript::onPolygon(GPolygonGraphic& polygon) {
    return psFigure(*this, [&] { return psPolygon(*this, polygon); });
}
uint16_t GPostScript::onRectangle(GRectangleGraphic& rectangle) {
    return psFigure(*this, [&] { return psRectangle(*this, rectangle); });
}
uint16_t GPostScript::onRoundRectangle(GGraphic& graphic) {
    return psFigure(*this, [&] { return psRoundRectangle(*this, graphic); });
}
uint16_t GPostScript::onPath(GPathGraphic& path) {
    return psFigure(*this, [&] { return psPath(*this, path); });
}
uint16_t GPostScript::onStartScanLines(GGraphic&) { return psStartScanLines(*this, true); }
uint16_t GPostScript::onScanLine(GGraphic& graphic) { return psScanLine(*this, graphic); }
uint16_t GPostScript::onEndScanLines(GGraphic&) { return psStartScanLines(*this, false); }

uint16_t GPostScript::onPen(GPen& pen) { return psPen(*this, pen, nullptr, 0); }
uint16_t GPostScript::onDashedPen(GDashedPen& pen) { return psPen(*this, pen, pen.dashes(), pen.dashCount()); }
uint16_t GPostScript::onNoPen(GNoPen& pen) {
    postScriptMembers(*this).penWidth = 0;
    return psSimple(*this, pen, "I");
}
uint16_t GPostScript::onBrush(GBrush& brush) { return psBrush(*this, brush); }
uint16_t GPostScript::onNoBrush(GNoBrush& brush) {
    postScriptMembers(*this).brushPaints = 0;
    return psSimple(*this, brush, "E");
}
uint16_t GPostScript::onCap(GCap& cap) { return psCap(*this, cap); }
uint16_t GPostScript::onJoint(GJoint& joint) { return psJoint(*this, joint); }
uint16_t GPostScript::onMiterJoint(GMiterJoint& joint) { return psMiterJoint(*this, joint); }
uint16_t GPostScript::onFillMode(GFillMode& mode) { return psFillMode(*this, mode); }
uint16_t GPostScript::onClipToPage(GClipToPage& clip) { return psSimple(*this, clip, "Y"); }
uint16_t GPostScript::onClipToPath(GClipToPath& clip) { return psClipToPath(*this, clip); }
uint16_t GPostScript::onClipToRectangle(GClipToRectangle& clip) { return psClipToRectangle(*this, clip); }
uint16_t GPostScript::onClipToSingleRectangle(GClipToSingleRectangle& clip) {
    return psClipToSingleRectangle(*this, clip);
}
uint16_t GPostScript::onValueAttribute(GValueAttribute& attribute) { return psValueAttribute(*this, attribute); }
uint16_t GPostScript::onStringAttribute(GStringAttribute& attribute) { return psPassedBy(*this, attribute); }
uint16_t GPostScript::onEnumAttribute(GEnumAttribute& attribute) { return psPassedBy(*this, attribute); }
uint16_t GPostScript::onRangeAttribute(GRangeAttribute& attribute) { return psPassedBy(*this, attribute); }
uint16_t GPostScript::onColorMap(GColorMap& attribute) { return psPassedBy(*this, attribute); }
uint16_t GPostScript::onHalftone(GHalftone& attribute) { return psPassedBy(*this, attribute); }
uint16_t GPostScript::onTransformAttribute(GTransformAttribute& transform) { return psTransform(*this, transform); }

uint16_t GPostScript::onColorPaintAsPen(GColorPaint& paint) { return psColorPaint(*this, paint, true); }
uint16_t GPostScript::onColorPaintAsBrush(GColorPaint& paint) { return psColorPaint(*this, paint, false); }
uint16_t GPostScript::onRasterPaintAsPen(GRasterPaint& paint) { return psRasterPaint(*this, paint, true); }
uint16_t GPostScript::onRasterPaintAsBrush(GRasterPaint& paint) { return psRasterPaint(*this, paint, false); }
