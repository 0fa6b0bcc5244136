// GPointListGraphic and its shapes: graphics whose geometry is a list of
// 16-bit device points, a bounding box, arc start and end points and a
// corner size.
//
// Points come from the caller in a GPoint16Array. An array marked owned is
// copied, the copy belonging to the graphic; any other array is borrowed,
// valid only during the engine call that built the graphic, until
// makeDataPrivate takes a private copy (which every holder that keeps a
// graphic past that call asks for).
//
// The shapes:
//   GRectangleGraphic     a rectangle (the box), no points     onRectangle
//   GEllipseGraphic       the ellipse's box, arc ends          onEllipse
//   GPolygonGraphic       vertices, closed on construction     onPolygon
//   GPolyLineGraphic      start point, then line ends          onPolyLine
//   GPolyLineToGraphic    line ends from the current position  onPolyLineTo
//   GPolyBezierGraphic    start point, then 3 points a segment onPolyBezier
//   GPolyBezierToGraphic  3 points a segment from the current  onPolyBezierTo
//
// Stored form (after the graphic part): version 1; direction (i32); point
// count n (u32); n points, x then y (i16 each); box-valid flag (i32); box
// left, top, right, bottom, start x, y, end x, y, corner width, height
// (i16 each). Each shape adds its own version word 1. A count larger than
// the carrier can still hold refuses the record.
#pragma once

#include <cstdint>

#include "framework/short_pair.h"
#include "graphics/graphic.h"
#include "graphics/rect16.h"
#include "graphics/transform_attribute.h"

// Points handed to a graphic: where they start and how many there are.
// `owned` set means the array belongs to whoever holds this description
// (a graphic frees what it owns; a caller that marks its array owned gets
// it copied, never adopted).
struct GPoint16Array {
    int32_t owned = 0;
    GPoint16* base = nullptr;
    GPoint16* first = nullptr;
    uint32_t count = 0;

    GPoint16Array() = default;
    GPoint16Array(GPoint16* points, uint32_t n, int32_t isOwned = 0)
        : owned(isOwned), base(points), first(points), count(points ? n : 0) {}
};

class GPointListGraphic : public GGraphic {
    QV_KIND(GPointListGraphic)
    QV_STORED_FIELDS()
public:
    GPointListGraphic();
    // No points; the rectangle is the box, valid.
    GPointListGraphic(const GRect16& rect, GGraphicBundle* bundle, const uint32_t& id = 0);
    // The points; the box is computed when first asked.
    GPointListGraphic(const GPoint16Array& points, GGraphicBundle* bundle, const uint32_t& id = 0);
    // No points; the rectangle is the box, valid; the given direction.
    GPointListGraphic(const GRect16& rect, int32_t direction, GGraphicBundle* bundle, const uint32_t& id = 0);
    // The points and the rectangle as the box, valid.
    GPointListGraphic(const GRect16& rect, const GPoint16Array& points, GGraphicBundle* bundle,
                      const uint32_t& id = 0);
    GPointListGraphic(const GRect16& rect, const GPoint16Array& points, int32_t direction, GGraphicBundle* bundle,
                      const uint32_t& id = 0);
    // Same bundle (shared), id, direction, box, arc ends and corner size;
    // the box is computed anew. Points from the source's first listed one:
    // shared when the source borrows them, copied when it owns them (when
    // the copy cannot be had the copy has no points and copy() answers
    // null).
    GPointListGraphic(const GPointListGraphic& other);
    GPointListGraphic& operator=(const GPointListGraphic&) = delete;
    // Frees the points when owned.
    ~GPointListGraphic() override;

    // Equal command parts; boxes equal when both are computed; the same
    // direction, arc ends, corner size and points in order.
    bool equals(const GObject& other) const override;
    // Borrowed points become owned ones (kept borrowed when memory ran out).
    void makeDataPrivate() override;

    // The cached box: with more than one listed point the union of the
    // start point and every listed point, computed once; otherwise the box
    // as it stands (the constructor's rectangle, or zeros).
    GRect16 boundingBox() override;

    uint32_t pointCount() const { return points_.count; }
    // Listed point i, or null beyond the list.
    const GPoint16* point(uint32_t i) const { return i < points_.count ? points_.first + i : nullptr; }
    uint32_t bezierCount() const { return points_.count / 3; }
    const GPoint16Array& pointArray() const { return points_; }
    int32_t direction() const { return direction_; }
    GPoint16 arcStart() const { return start_; }
    GPoint16 arcEnd() const { return end_; }
    GShortPair cornerSize() const { return corner_; }
    int32_t isBoxValid() const { return boxValid_; }

    void setArcStart(const GPoint16& p) { start_ = p; }
    void setArcEnd(const GPoint16& p) { end_ = p; }
    void setDirection(int32_t direction) { direction_ = direction; }
    void setCornerSize(const GShortPair& size) { corner_ = size; }
    // Replaces the whole list (taken as the constructors take it) and
    // forgets the computed box.
    void setPoints(const GPoint16Array& points);

protected:
    // Replaces the list with points the graphic allocated and now owns.
    void adoptOwned(GPoint16* points, uint32_t count);
    // Moves the first listed point into the start point.
    void takeStartPoint();
    // The copy for copy(): null when the source's owned points could not be
    // copied.
    template <class T>
    static GObject* checkedCopy(const T& source);

private:
    void takePoints(const GPoint16Array& points);
    void freePoints();

    int32_t direction_ = 2;
    GPoint16Array points_;
    int32_t boxValid_ = 0;
    GRect16 box_;
    GPoint16 start_;
    GPoint16 end_;
    GShortPair corner_;
};

template <class T>
GObject* GPointListGraphic::checkedCopy(const T& source) {
    T* made = new T(source);
    if (made && source.pointCount() != made->pointCount()) {
        delete made;
        return nullptr;
    }
    return made;
}

// The shapes. Each adds its class, its handler and its version word. Their
// copy answers null when owned points could not be copied (checkedCopy), so
// the shapes write newSpecies, copy and createInstance themselves.
#define QV_POINT_LIST_SHAPE_MEMBERS(Class)            \
    QV_KIND(Class)                                    \
    QV_STORED_FIELDS()                                \
    Class(const Class& other) = default;              \
    ~Class() override;                                \
    GObject* newSpecies() const override;             \
    GObject* copy() const override;                   \
    static RWCollectable* createInstance();           \
    bool equals(const GObject& other) const override; \
    uint16_t accept(GPeripheral& peripheral) override;

class GRectangleGraphic : public GPointListGraphic {
public:
    GRectangleGraphic() = default;
    GRectangleGraphic(const GRect16& rect, GGraphicBundle* bundle, const uint32_t& id = 0)
        : GPointListGraphic(rect, bundle, id) {}
    QV_POINT_LIST_SHAPE_MEMBERS(GRectangleGraphic)
};

class GEllipseGraphic : public GPointListGraphic {
public:
    GEllipseGraphic() = default;
    GEllipseGraphic(const GRect16& rect, int32_t direction, GGraphicBundle* bundle, const uint32_t& id = 0)
        : GPointListGraphic(rect, direction, bundle, id) {}
    QV_POINT_LIST_SHAPE_MEMBERS(GEllipseGraphic)
};

class GPolygonGraphic : public GPointListGraphic {
public:
    GPolygonGraphic() = default;
    // A list whose last point differs from its first becomes n + 1 owned
    // points, the last one first, so that the outline starts and ends at
    // the last vertex.
    GPolygonGraphic(const GPoint16Array& points, GGraphicBundle* bundle, const uint32_t& id = 0);
    QV_POINT_LIST_SHAPE_MEMBERS(GPolygonGraphic)
};

class GPolyLineGraphic : public GPointListGraphic {
public:
    GPolyLineGraphic() = default;
    // The first point becomes the start point and leaves the list.
    GPolyLineGraphic(const GPoint16Array& points, GGraphicBundle* bundle, const uint32_t& id = 0);
    QV_POINT_LIST_SHAPE_MEMBERS(GPolyLineGraphic)
};

class GPolyLineToGraphic : public GPointListGraphic {
public:
    GPolyLineToGraphic() = default;
    GPolyLineToGraphic(const GPoint16Array& points, GGraphicBundle* bundle, const uint32_t& id = 0)
        : GPointListGraphic(points, bundle, id) {}
    QV_POINT_LIST_SHAPE_MEMBERS(GPolyLineToGraphic)
};

class GPolyBezierGraphic : public GPointListGraphic {
public:
    GPolyBezierGraphic() = default;
    // The first point becomes the start point and leaves the list.
    GPolyBezierGraphic(const GPoint16Array& points, GGraphicBundle* bundle, const uint32_t& id = 0);
    QV_POINT_LIST_SHAPE_MEMBERS(GPolyBezierGraphic)

    // Draw the curve filled (neither stored nor compared; copies keep it).
    int32_t fillFlag() const { return fillFlag_; }
    void setFillFlag(int32_t flag) { fillFlag_ = flag; }

private:
    int32_t fillFlag_ = 0;
};

class GPolyBezierToGraphic : public GPointListGraphic {
public:
    GPolyBezierToGraphic() = default;
    GPolyBezierToGraphic(const GPoint16Array& points, GGraphicBundle* bundle, const uint32_t& id = 0)
        : GPointListGraphic(points, bundle, id) {}
    QV_POINT_LIST_SHAPE_MEMBERS(GPolyBezierToGraphic)
};

#undef QV_POINT_LIST_SHAPE_MEMBERS

namespace graphics {
inline constexpr uint32_t kPointListGraphicVersion = 1;
inline constexpr uint32_t kShapeGraphicVersion = 1;
// The direction a point list has unless told otherwise.
inline constexpr int32_t kDefaultDirection = 2;
bool registerPointListGraphicClasses();
}  // namespace graphics
