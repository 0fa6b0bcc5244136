/*
 * Holds the geometry of seven kinds of shape graphic: a list of points, either borrowed from the
 * caller or kept in a block of the driver's heap, with a start point, a cached box and a stored
 * form. A shape's constructor hands the caller's array to GPointListGraphic, which borrows or
 * copies it; the polygon, polyline and Bezier constructors then rework that list. The owned mark
 * in points_ tells freePoints whether there is a block to release. The table at the end ties class
 * ids to the functions that create empty shapes.
 */
#include "graphics/point_list_graphic.h"

#include <algorithm>
#include <cstring>

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "pipeline/peripheral.h"
#include "runtime/heap.h"

namespace {

// Bytes of one stored point.
constexpr uint32_t kStoredPointSize = 4;

// n points on the driver's heap, or null (also for n == 0 or a size that
// does not fit).
GPoint16* allocatePoints(uint64_t n) {
    // The limit keeps the byte count within 32 bits, so the product below cannot wrap. The 64-bit
    // n lets a caller ask for its count plus one without wrapping to 0 first.
    if (n == 0 || n > UINT32_MAX / sizeof(GPoint16)) return nullptr;
    return static_cast<GPoint16*>(runtime::malloc(static_cast<std::size_t>(n) * sizeof(GPoint16)));
}

// Null means no points or no memory, so callers rule out an empty list first and then read null as
// a failed allocation.
GPoint16* duplicatePoints(const GPoint16* points, uint32_t n) {
    GPoint16* copy = allocatePoints(n);
    if (copy) std::memcpy(copy, points, static_cast<std::size_t>(n) * sizeof(GPoint16));
    return copy;
}

}  // namespace

// --- GPointListGraphic --------------------------------------------------------------------------

GPointListGraphic::GPointListGraphic() = default;

GPointListGraphic::GPointListGraphic(const GRect16& rect, GGraphicBundle* bundle, const uint32_t& id)
    : GGraphic(bundle, id), boxValid_(1), box_(rect) {}

// boxValid_ keeps its default 0, so the box is worked out at the first boundingBox call, after a
// derived constructor has finished changing the list.
GPointListGraphic::GPointListGraphic(const GPoint16Array& points, GGraphicBundle* bundle, const uint32_t& id)
    : GGraphic(bundle, id) {
    takePoints(points);
}

GPointListGraphic::GPointListGraphic(const GRect16& rect, int32_t direction, GGraphicBundle* bundle,
                                     const uint32_t& id)
    : GGraphic(bundle, id), direction_(direction), boxValid_(1), box_(rect) {}

// The points do not touch the box: boundingBox answers rect, even for points outside it, until the
// flag is cleared, as setPoints does.
GPointListGraphic::GPointListGraphic(const GRect16& rect, const GPoint16Array& points, GGraphicBundle* bundle,
                                     const uint32_t& id)
    : GGraphic(bundle, id), boxValid_(1), box_(rect) {
    takePoints(points);
}

GPointListGraphic::GPointListGraphic(const GRect16& rect, const GPoint16Array& points, int32_t direction,
                                     GGraphicBundle* bundle, const uint32_t& id)
    : GGraphic(bundle, id), direction_(direction), boxValid_(1), box_(rect) {
    takePoints(points);
}

// box_ is copied although its flag is cleared: boundingBox recomputes only for more than one
// listed point, so a rectangle or ellipse without points still answers the source's box.
GPointListGraphic::GPointListGraphic(const GPointListGraphic& other)
    : GGraphic(other),
      direction_(other.direction_),
      boxValid_(0),
      box_(other.box_),
      start_(other.start_),
      end_(other.end_),
      corner_(other.corner_) {
    setId(other.id());
    // An empty source and a failed copy further down both leave points_ empty; checkedCopy tells
    // them apart by comparing the counts.
    if (other.points_.count == 0) return;
    if (!other.points_.owned) {
        // Borrowed points stay borrowed: both graphics look at the caller's.
        points_ = GPoint16Array(other.points_.first, other.points_.count);
        return;
    }
    // The source frees its points when it goes: the copy keeps its own, or
    // none at all (never a pointer into the source).
    if (GPoint16* copy = duplicatePoints(other.points_.first, other.points_.count))
        adoptOwned(copy, other.points_.count);
}

GPointListGraphic::~GPointListGraphic() { freePoints(); }

// Frees base, not first, because takeStartPoint may have moved first into the block. The reset to
// an empty list makes a second call harmless.
void GPointListGraphic::freePoints() {
    if (points_.owned) runtime::free(points_.base);
    points_ = GPoint16Array();
}

// `points` must be the start of a runtime::malloc block, since freePoints later hands that address
// back. The old list goes first, so whatever is still needed from it must be copied before the
// call.
void GPointListGraphic::adoptOwned(GPoint16* points, uint32_t count) {
    freePoints();
    points_ = GPoint16Array(points, count, 1);
}

// The old list is let go before `points` is read, so the argument must not describe this graphic's
// own list.
void GPointListGraphic::takePoints(const GPoint16Array& points) {
    freePoints();
    if (!points.first || points.count == 0) return;
    if (points.owned) {
        if (GPoint16* copy = duplicatePoints(points.first, points.count)) {
            adoptOwned(copy, points.count);
            return;
        }
        // No memory for a copy: the caller's points serve for this call.
    }
    // Not marked owned, so freePoints leaves the caller's memory alone and makeDataPrivate can
    // still try for a copy later.
    points_ = GPoint16Array(points.first, points.count);
}

// Only the list and the box flag change: start_ stays as it is, and the closing or start point
// step of a shape's constructor is not run again.
void GPointListGraphic::setPoints(const GPoint16Array& points) {
    takePoints(points);
    boxValid_ = 0;
}

// Only first and count move. The base stays at the start of the block for freePoints, and a
// borrowed array is not written to.
void GPointListGraphic::takeStartPoint() {
    if (points_.count == 0) return;
    start_ = *points_.first;
    ++points_.first;
    --points_.count;
}

// The duplicate is complete before adoptOwned drops the borrowed list. Once the points are owned,
// further calls do nothing.
void GPointListGraphic::makeDataPrivate() {
    if (points_.owned || points_.count == 0) return;
    if (GPoint16* copy = duplicatePoints(points_.first, points_.count)) adoptOwned(copy, points_.count);
}

QV_DEFINE_KIND(GPointListGraphic, GGraphic, classid::GPointListGraphic)
QV_DEFINE_STORED_FIELDS(GPointListGraphic, GGraphic)

bool GPointListGraphic::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* list = dynamic_cast<const GPointListGraphic*>(&other);
    if (!list || !GGraphic::equals(other)) return false;
    // A fresh copy has its flag cleared, so an uncomputed box must not make it differ from its
    // source.
    if (boxValid_ && list->boxValid_ && box_ != list->box_) return false;
    if (direction_ != list->direction_ || start_ != list->start_ || end_ != list->end_ ||
        !(corner_ == list->corner_) || points_.count != list->points_.count)
        return false;
    // The counts are equal by now, which std::equal relies on, as it gets no end for the second
    // list.
    return std::equal(points_.first, points_.first + points_.count, list->points_.first);
}

GRect16 GPointListGraphic::boundingBox() {
    if (boxValid_) return box_;
    // A polyline given (10,20), (30,5), (20,40) has start_ (10,20) and two listed points: the box
    // begins as 10,20,10,20, grows to 10,5,30,20 and ends as left 10, top 5, right 30, bottom 40.
    if (points_.count > 1) {
        GRect16 box{start_.x, start_.y, start_.x, start_.y};
        for (uint32_t i = 0; i < points_.count; ++i) {
            const GPoint16& p = points_.first[i];
            box.left = std::min(box.left, p.x);
            box.right = std::max(box.right, p.x);
            box.top = std::min(box.top, p.y);
            box.bottom = std::max(box.bottom, p.y);
        }
        box_ = box;
    }
    boxValid_ = 1;
    return box_;
}

// The order is the record's layout and must match readOwnFields value by value. A polyline's start
// point is not in the list; it travels among the ten closing values.
void GPointListGraphic::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kPointListGraphicVersion);
    out.i32(direction_);
    out.u32(points_.count);
    for (uint32_t i = 0; i < points_.count; ++i) {
        out.i16(points_.first[i].x);
        out.i16(points_.first[i].y);
    }
    out.i32(boxValid_);
    for (int16_t v : {box_.left, box_.top, box_.right, box_.bottom, start_.x, start_.y, end_.x, end_.y,
                      corner_.width(), corner_.height()})
        out.i16(v);
}

void GPointListGraphic::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != graphics::kPointListGraphicVersion) return;
    int32_t direction = 0;
    uint32_t count = 0;
    if (!in.i32(direction) || !in.u32(count)) return;
    // A count is damage when its points cannot all be in what is left; it
    // never decides an allocation or a loop by itself.
    if (!in.canHold(uint64_t{count} * kStoredPointSize)) {
        // The size is multiplied in 64 bits: a count of 0x40000000 gives 4294967296 bytes, which
        // 32 bits would wrap to 0.
        in.markFailed();
        return;
    }
    // The points are read into a local block, so the graphic keeps its old list until the whole
    // record has arrived. An early return after the allocation must free this block.
    GPoint16* points = nullptr;
    if (count) {
        points = allocatePoints(count);
        if (!points) {
            // The points cannot be skipped safely on every carrier.
            in.markFailed();
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (!in.i16(points[i].x) || !in.i16(points[i].y)) {
                runtime::free(points);
                return;
            }
        }
    }
    int32_t boxValid = 0;
    int16_t v[10] = {};
    bool ok = in.i32(boxValid);
    // After the first failed read, ok stops the remaining ones.
    for (int16_t& value : v) ok = ok && in.i16(value);
    if (!ok) {
        runtime::free(points);
        return;
    }
    // Everything arrived: the fields are taken over together.
    if (points)
        adoptOwned(points, count);
    else
        freePoints();
    direction_ = direction;
    boxValid_ = boxValid;
    // The indexes follow writeOwnFields: 0 to 3 the box, 4 and 5 the start, 6 and 7 the end, 8 and
    // 9 the corner size.
    box_ = GRect16{v[0], v[1], v[2], v[3]};
    start_ = GPoint16{v[4], v[5]};
    end_ = GPoint16{v[6], v[7]};
    corner_ = GShortPair(v[8], v[9]);
}

// --- Constructors of the shapes -------------------------------------------------------------------

GPolygonGraphic::GPolygonGraphic(const GPoint16Array& points, GGraphicBundle* bundle, const uint32_t& id)
    : GPointListGraphic(points, bundle, id) {
    const uint32_t n = pointCount();
    if (n == 0) return;
    const GPoint16 first = *point(0);
    const GPoint16 last = *point(n - 1);
    // An outline already closed, or a single point, keeps the list as taken, borrowed or owned.
    if (first == last) return;
    GPoint16* closed = allocatePoints(uint64_t{n} + 1);
    // Without memory the outline stays open as given.
    if (!closed) return;
    // Vertices A, B, C become C, A, B, C. The copying must come before adoptOwned, which may free
    // the block that point(0) points into.
    closed[0] = last;
    std::memcpy(closed + 1, point(0), static_cast<std::size_t>(n) * sizeof(GPoint16));
    adoptOwned(closed, n + 1);
}

GPolyLineGraphic::GPolyLineGraphic(const GPoint16Array& points, GGraphicBundle* bundle, const uint32_t& id)
    : GPointListGraphic(points, bundle, id) {
    takeStartPoint();
}

GPolyBezierGraphic::GPolyBezierGraphic(const GPoint16Array& points, GGraphicBundle* bundle, const uint32_t& id)
    : GPointListGraphic(points, bundle, id) {
    // Without the start point the list holds whole segments: 7 points given leave 6, and
    // bezierCount answers 2.
    takeStartPoint();
}

// --- What every shape adds -------------------------------------------------------------------------

#define QV_DEFINE_POINT_LIST_SHAPE(Class, handler)                                                       \
    Class::~Class() = default;                                                                           \
    QV_DEFINE_KIND(Class, GPointListGraphic, classid::Class)                                             \
    QV_DEFINE_STORED_FIELDS(Class, GPointListGraphic)                                                    \
    GObject* Class::newSpecies() const { return new Class; }                                             \
    GObject* Class::copy() const { return checkedCopy(*this); }                                          \
    RWCollectable* Class::createInstance() { return new Class; }                                         \
    bool Class::equals(const GObject& other) const {                                                     \
        return other.isA() == isA() && GPointListGraphic::equals(other);                                 \
    }                                                                                                    \
    void Class::writeOwnFields(GFieldWriter& out) const { out.version(graphics::kShapeGraphicVersion); } \
    void Class::readOwnFields(GFieldReader& in) {                                                        \
        uint32_t version = 0;                                                                            \
        in.version(version);                                                                             \
    }                                                                                                    \
    uint16_t Class::accept(GPeripheral& peripheral) { return peripheral.handler(*this); }

// Each use writes one shape's methods. Equality also needs the same class, so a polygon never
// equals a polyline with the same points. The shape's version word is read but its value is not
// checked, unlike the point list's own.
QV_DEFINE_POINT_LIST_SHAPE(GRectangleGraphic, onRectangle)
QV_DEFINE_POINT_LIST_SHAPE(GEllipseGraphic, onEllipse)
QV_DEFINE_POINT_LIST_SHAPE(GPolygonGraphic, onPolygon)
QV_DEFINE_POINT_LIST_SHAPE(GPolyLineGraphic, onPolyLine)
QV_DEFINE_POINT_LIST_SHAPE(GPolyLineToGraphic, onPolyLineTo)
QV_DEFINE_POINT_LIST_SHAPE(GPolyBezierGraphic, onPolyBezier)
QV_DEFINE_POINT_LIST_SHAPE(GPolyBezierToGraphic, onPolyBezierTo)

#undef QV_DEFINE_POINT_LIST_SHAPE

namespace graphics {

namespace {
// A new shape needs a row here as well as its macro use above; GPointListGraphic itself has none.
const framework::GClassRegistration kPointListGraphicClasses[] = {
    {classid::GRectangleGraphic, "GRectangleGraphic", &GRectangleGraphic::createInstance},
    {classid::GEllipseGraphic, "GEllipseGraphic", &GEllipseGraphic::createInstance},
    {classid::GPolygonGraphic, "GPolygonGraphic", &GPolygonGraphic::createInstance},
    {classid::GPolyLineGraphic, "GPolyLineGraphic", &GPolyLineGraphic::createInstance},
    {classid::GPolyLineToGraphic, "GPolyLineToGraphic", &GPolyLineToGraphic::createInstance},
    {classid::GPolyBezierGraphic, "GPolyBezierGraphic", &GPolyBezierGraphic::createInstance},
    {classid::GPolyBezierToGraphic, "GPolyBezierToGraphic", &GPolyBezierToGraphic::createInstance},
};
framework::GClassGroup g_pointListGraphicClasses(kPointListGraphicClasses);
}  // namespace

// The group is a template argument here, so it must stay an object with static storage, not a
// local one.
bool registerPointListGraphicClasses() { return g_pointListGraphicClasses.registerClasses(&framework::unregisterGroup<g_pointListGraphicClasses>); }

}  // namespace graphics
