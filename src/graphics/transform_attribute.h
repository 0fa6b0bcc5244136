// GTransformAttribute: places a graphic on the page after the fact. It
// carries an integer offset in device dots, a pair of real scale factors
// and a rotation in whole degrees; it maps a point p to (offset x + scale x
// * p.x, offset y + scale y * p.y) and carries the rotation beside that
// mapping (the page-language generators send it as the print direction).
// The device puts one into every page after the first, the page filters
// compose theirs into it, and a bundle holds at most one per id.
//
// It is an enableable object, not a graphics attribute: its type code in a
// state is its class id.
//
// Stored form after the enableable part: version 1; rotation, offset x,
// offset y (16-bit each); scale x, scale y (32-bit IEEE singles). An offset
// beyond 16 bits is stored as version 2: the rotation (16-bit), the offsets
// (32-bit each), the scales. Any other version leaves the factory default.
#pragma once

#include <cstdint>

#include "framework/enableable.h"
#include "framework/real.h"
#include "graphics/rect16.h"

namespace graphics {
inline constexpr uint32_t kTransformAttributeVersion = 1;
bool registerTransformAttributeClasses();
}  // namespace graphics

// A point in device dots.
struct GPoint16 {
    int16_t x = 0;
    int16_t y = 0;

    friend bool operator==(const GPoint16& a, const GPoint16& b) { return a.x == b.x && a.y == b.y; }
    friend bool operator!=(const GPoint16& a, const GPoint16& b) { return !(a == b); }
};

// A transform's offset in device dots. Deviation: 32-bit, where the
// offset is a 16-bit point: a page enlarged many times and centred on a
// sheet (a Legal page at ten times its size on A4) is placed tens of
// thousands of dots before the sheet's corner, and a 16-bit offset
// wrapped round and put the page's centre off the sheet. An offset within
// 16 bits is stored as it was.
struct GPoint32 {
    int32_t x = 0;
    int32_t y = 0;

    constexpr GPoint32() = default;
    constexpr GPoint32(int32_t px, int32_t py) : x(px), y(py) {}
    constexpr GPoint32(const GPoint16& p) : x(p.x), y(p.y) {}  // NOLINT: widening

    // Whether both coordinates fit 16 bits.
    constexpr bool fits16() const { return x >= INT16_MIN && x <= INT16_MAX && y >= INT16_MIN && y <= INT16_MAX; }

    friend bool operator==(const GPoint32& a, const GPoint32& b) { return a.x == b.x && a.y == b.y; }
    friend bool operator==(const GPoint32& a, const GPoint16& b) { return a.x == b.x && a.y == b.y; }
};

// A pair of reals (the two scale factors of a transform).
class GRealPoint {
public:
    GRealPoint() = default;
    GRealPoint(GReal x, GReal y) : x_(x), y_(y) {}

    void set(GReal x, GReal y) {
        x_ = x;
        y_ = y;
    }
    GReal x() const { return x_; }
    GReal y() const { return y_; }

private:
    GReal x_;
    GReal y_;
};

class GTransformAttribute : public GEnableable {
    QV_PERSISTENT(GTransformAttribute)
    QV_STORED_FIELDS()
public:
    // Rotation 0, offset (0, 0), scale (1, 1), id 0.
    GTransformAttribute();
    // Id 0.
    GTransformAttribute(int16_t rotation, const GPoint32& offset, const GRealPoint& scale);
    // Every field, with the same id, serial number and enabled flag.
    GTransformAttribute(const GTransformAttribute& other) = default;
    GTransformAttribute& operator=(const GTransformAttribute& other) = default;
    ~GTransformAttribute() override;

    // Same class, same id, same rotation and offsets, and scale factors with
    // the same single-precision bit patterns; the enabled flag is not
    // compared.
    bool equals(const GObject& other) const override;

    // The peripheral's onTransformAttribute and its status.
    uint16_t accept(GPeripheral& peripheral) override;

    int16_t rotation() const { return rotation_; }
    GPoint32 offset() const { return offset_; }
    GRealPoint scale() const { return scale_; }
    void setRotation(int16_t rotation) { rotation_ = rotation; }
    void setOffset(const GPoint32& offset) { offset_ = offset; }
    void setScale(const GRealPoint& scale) { scale_ = scale; }

    // Constructs, in the caller's raw storage (at least
    // sizeof(GTransformAttribute) bytes, suitably aligned), the transform
    // that applies `inner` first and `outer` second, with id 0: offsets
    // outer.offset + integer part of (inner.offset * outer.scale), scales
    // multiplied, rotations added without reduction. Deviation: the offsets
    // are summed in 32 bits, saturated, not wrapped in 16 (see GPoint32).
    // Answers the constructed object; the caller destroys it.
    static GTransformAttribute* compose(void* storage, const GTransformAttribute& outer,
                                        const GTransformAttribute& inner);
    // The same composition as a value.
    static GTransformAttribute composed(const GTransformAttribute& outer, const GTransformAttribute& inner);

private:
    int16_t rotation_ = 0;
    GPoint32 offset_;
    GRealPoint scale_{GReal(int32_t{1}), GReal(int32_t{1})};
};

namespace graphics {

// The part of the page, in the page's own units, that reaches the
// device's rectangle (0, 0) to (width, height) in dots, either way up (a
// landscape page turns the printer's coordinates), when the printer
// places the page by `transform` (its offset, then its rotation, then its
// scale, as the page-language generators send it; without the scale when
// `withScale` is false). The box of the rectangle's corners mapped back,
// turned either way (the generators and printers agree on the direction,
// not this box), from the page's corner on (nothing of the page lies
// before it), saturated to 16 bits; no transform: the rectangle itself.
GRect16 pageAreaUnder(const GTransformAttribute* transform, double width, double height, bool withScale = true);

}  // namespace graphics
