/*
 * Implements a placement made of an offset, two scale factors and a rotation: how it compares, is
 * stored, combines with another placement and maps a device rectangle back into page units.
 * Writing picks a narrow or wide offset layout from the values themselves, and reading takes
 * either one but changes the object only after a whole record has arrived. Both ways of composing
 * share one calculation, which wraps the rotation and saturates the offsets. The class
 * registration waits in a file-level group until a separate call hands it to the registry.
 */
#include "graphics/transform_attribute.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "pipeline/peripheral.h"

namespace {

// 16-bit sum with wrap-around, as the engine's 16-bit arithmetic does.
int16_t add16(int32_t a, int32_t b) {
    // Adding as unsigned keeps clear of signed overflow, and the narrowing keeps the low 16 bits,
    // so 32767 + 1 gives -32768.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
}

// 32-bit sum, saturated.
int32_t add32(int64_t a, int64_t b) {
    // The sum is formed in 64 bits and only then cut to the 32-bit range: 2147483647 + 1 stays
    // 2147483647 instead of turning negative.
    return static_cast<int32_t>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX));
}

// The version of the stored form whose offsets are 32-bit.
constexpr uint32_t kWideOffsetVersion = 2;

}  // namespace

GTransformAttribute::GTransformAttribute() = default;

GTransformAttribute::GTransformAttribute(int16_t rotation, const GPoint32& offset, const GRealPoint& scale)
    : rotation_(rotation), offset_(offset), scale_(scale) {}

GTransformAttribute::~GTransformAttribute() = default;

QV_DEFINE_PERSISTENT(GTransformAttribute, GEnableable, classid::GTransformAttribute)
QV_DEFINE_STORED_FIELDS(GTransformAttribute, GEnableable)

bool GTransformAttribute::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* t = dynamic_cast<const GTransformAttribute*>(&other);
    // Scales compare as single-precision patterns, so a copy always equals
    // its original (a NaN scale included).
    return t && t->rotation_ == rotation_ && t->scale_.x() == scale_.x() && t->scale_.y() == scale_.y() &&
           t->offset_ == offset_;
}

void GTransformAttribute::writeOwnFields(GFieldWriter& out) const {
    // One coordinate out of range makes both wide: (40000, 10) is stored as version 2. The version
    // goes out first because the reader chooses the field widths by it.
    const bool narrow = offset_.fits16();
    out.version(narrow ? graphics::kTransformAttributeVersion : kWideOffsetVersion);
    out.i16(rotation_);
    if (narrow) {
        out.i16(static_cast<int16_t>(offset_.x));
        out.i16(static_cast<int16_t>(offset_.y));
    } else {
        out.i32(offset_.x);
        out.i32(offset_.y);
    }
    out.u32(scale_.x().bits());
    out.u32(scale_.y().bits());
}

void GTransformAttribute::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || (version != graphics::kTransformAttributeVersion && version != kWideOffsetVersion))
        return;
    int16_t rotation = 0;
    GPoint32 offset;
    uint32_t scaleX = 0, scaleY = 0;
    // The reads must keep the order of writeOwnFields. The first one that fails stops the rest of
    // the chain.
    bool read = in.i16(rotation);
    if (version == kWideOffsetVersion) {
        read = read && in.i32(offset.x) && in.i32(offset.y);
    } else {
        // Signed 16-bit locals keep the sign when widened, so a stored -5 comes back as -5 and not
        // as 65531.
        int16_t x = 0, y = 0;
        read = read && in.i16(x) && in.i16(y);
        offset = GPoint32(x, y);
    }
    // The fields are taken over only when all of them arrived.
    if (!read || !in.u32(scaleX) || !in.u32(scaleY)) return;
    rotation_ = rotation;
    offset_ = offset;
    scale_.set(GReal::fromBits(scaleX), GReal::fromBits(scaleY));
}

uint16_t GTransformAttribute::accept(GPeripheral& peripheral) { return peripheral.onTransformAttribute(*this); }

GTransformAttribute GTransformAttribute::composed(const GTransformAttribute& outer, const GTransformAttribute& inner) {
    const GRealPoint outerScale = outer.scale();
    const GRealPoint innerScale = inner.scale();
    GPoint32 offset;
    // The inner offset is in the outer transform's input units, so the outer scale applies to it
    // before the outer offset is added. On one axis, outer offset 100 and scale 2 with inner
    // offset 30 and scale 3 give offset 160 and scale 6; the point 1 lands on 166 in one step or
    // in two. Neither rotation turns the offsets.
    offset.x = add32((GReal(inner.offset().x) * outerScale.x()).toLong(), outer.offset().x);
    offset.y = add32((GReal(inner.offset().y) * outerScale.y()).toLong(), outer.offset().y);
    const GRealPoint scale(outerScale.x() * innerScale.x(), outerScale.y() * innerScale.y());
    return GTransformAttribute(add16(outer.rotation(), inner.rotation()), offset, scale);
}

GTransformAttribute* GTransformAttribute::compose(void* storage, const GTransformAttribute& outer,
                                                  const GTransformAttribute& inner) {
    if (!storage) return nullptr;
    // Placement new allocates nothing, so the storage remains the caller's to release after the
    // object is destroyed.
    return ::new (storage) GTransformAttribute(composed(outer, inner));
}

namespace graphics {

namespace {
const framework::GClassRegistration kTransformAttributeClasses[] = {
    {classid::GTransformAttribute, "GTransformAttribute", &GTransformAttribute::createInstance},
};
framework::GClassGroup g_transformAttributeClasses(kTransformAttributeClasses);
}  // namespace

GRect16 pageAreaUnder(const GTransformAttribute* transform, double width, double height, bool withScale) {
    double sx = 1, sy = 1, ox = 0, oy = 0, degrees = 0;
    if (transform) {
        if (withScale) {
            sx = transform->scale().x().toFloat();
            sy = transform->scale().y().toFloat();
        }
        // The mapping below divides by the scale, so a zero, infinite or NaN factor counts as 1. A
        // negative one is kept; the minimum and maximum sort its edges out.
        if (sx == 0 || !std::isfinite(sx)) sx = 1;
        if (sy == 0 || !std::isfinite(sy)) sy = 1;
        ox = transform->offset().x;
        oy = transform->offset().y;
        degrees = transform->rotation();
    }
    // A landscape page turns the printer's coordinates: the rectangle
    // either way up.
    width = height = std::max(width, height);
    // Starting inside out lets the first corner set all four edges.
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    const double turn = degrees * M_PI / 180.0;
    for (const double sign : {1.0, -1.0}) {
        // Quarter turns exactly, as the printers take them.
        double c = std::cos(sign * turn), s = std::sin(sign * turn);
        // The cosine of 90 degrees computes to about 6e-17 rather than 0. Rounding removes such
        // residue, which floor and ceil could otherwise turn into a whole extra unit.
        c = std::round(c * 1e9) / 1e9;
        s = std::round(s * 1e9) / 1e9;
        for (const double x : {0.0, width})
            for (const double y : {0.0, height}) {
                // Undo the offset, turn back, undo the scale.
                const double dx = x - ox, dy = y - oy;
                // With offset 100, scale 2 and no rotation, dot 0 maps to -50 and dot 1000 to 450;
                // cut at the page's corner, the span is 0 to 450.
                const double px = (c * dx + s * dy) / sx, py = (-s * dx + c * dy) / sy;
                left = std::min(left, px);
                right = std::max(right, px);
                top = std::min(top, py);
                bottom = std::max(bottom, py);
            }
    }
    // Near edges round down and far edges round up, so a unit only partly covered still counts.
    // The clamp comes before the cast because converting a double beyond the 64-bit range is
    // undefined, and a scale close to zero can produce one.
    const auto edge = [](double v) { return saturate16(static_cast<int64_t>(std::clamp(std::floor(v), -1e9, 1e9))); };
    const auto far = [](double v) { return saturate16(static_cast<int64_t>(std::clamp(std::ceil(v), -1e9, 1e9))); };
    // Nothing of the page lies before its own corner.
    return GRect16{edge(std::max(left, 0.0)), edge(std::max(top, 0.0)), far(std::max(right, 0.0)),
                   far(std::max(bottom, 0.0))};
}

bool registerTransformAttributeClasses() {
    // The group is a template argument here, so it must remain an object with static storage
    // duration.
    return g_transformAttributeClasses.registerClasses(&framework::unregisterGroup<g_transformAttributeClasses>);
}

}  // namespace graphics
