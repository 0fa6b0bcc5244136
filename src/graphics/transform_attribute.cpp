#include "graphics/transform_attribute.h"

#include <new>

#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "pipeline/peripheral.h"

namespace {

// The stored part after the enableable one: version word, three 16-bit
// values and two 32-bit reals.
constexpr uint32_t kStoredFieldsSize = 4 + 3 * 2 + 2 * 4;

// 16-bit sum with wrap-around, as the engine's 16-bit arithmetic does.
int16_t add16(int32_t a, int32_t b) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
}

}  // namespace

GTransformAttribute::GTransformAttribute() = default;

GTransformAttribute::GTransformAttribute(int16_t rotation, const GPoint16& offset, const GRealPoint& scale)
    : rotation_(rotation), offset_(offset), scale_(scale) {}

GTransformAttribute::~GTransformAttribute() = default;

GObject* GTransformAttribute::newSpecies() const { return new GTransformAttribute; }

GObject* GTransformAttribute::copy() const { return new GTransformAttribute(*this); }

RWCollectableId GTransformAttribute::isA() const { return classid::GTransformAttribute; }

bool GTransformAttribute::isKindOf(RWCollectableId classId) const {
    return classId == classid::GTransformAttribute || GEnableable::isKindOf(classId);
}

bool GTransformAttribute::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* t = dynamic_cast<const GTransformAttribute*>(&other);
    // Scales compare as single-precision patterns, so a copy always equals
    // its original (a NaN scale included).
    return t && t->rotation_ == rotation_ && t->scale_.x() == scale_.x() && t->scale_.y() == scale_.y() &&
           t->offset_ == offset_;
}

uint32_t GTransformAttribute::binaryStoreSize() const { return GEnableable::binaryStoreSize() + kStoredFieldsSize; }

template <class Out>
void GTransformAttribute::save(Out& out) const {
    namespace stored = framework::stored;
    GEnableable::saveGuts(out);
    stored::putVersion(out, graphics::kTransformAttributeVersion);
    stored::putI16(out, rotation_);
    stored::putI16(out, offset_.x);
    stored::putI16(out, offset_.y);
    stored::putU32(out, scale_.x().bits());
    stored::putU32(out, scale_.y().bits());
}

template <class In>
void GTransformAttribute::restore(In& in) {
    namespace stored = framework::stored;
    GEnableable::restoreGuts(in);
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kTransformAttributeVersion) return;
    int16_t rotation = 0;
    GPoint16 offset;
    uint32_t scaleX = 0, scaleY = 0;
    // The fields are taken over only when all of them arrived.
    if (!stored::getI16(in, rotation) || !stored::getI16(in, offset.x) || !stored::getI16(in, offset.y) ||
        !stored::getU32(in, scaleX) || !stored::getU32(in, scaleY))
        return;
    rotation_ = rotation;
    offset_ = offset;
    scale_.set(GReal::fromBits(scaleX), GReal::fromBits(scaleY));
}

void GTransformAttribute::saveGuts(RWvostream& stream) const { save(stream); }
void GTransformAttribute::saveGuts(RWFile& file) const { save(file); }
void GTransformAttribute::restoreGuts(RWvistream& stream) { restore(stream); }
void GTransformAttribute::restoreGuts(RWFile& file) { restore(file); }

uint16_t GTransformAttribute::accept(GPeripheral& peripheral) { return peripheral.onTransformAttribute(*this); }

GTransformAttribute GTransformAttribute::composed(const GTransformAttribute& outer, const GTransformAttribute& inner) {
    const GRealPoint outerScale = outer.scale();
    const GRealPoint innerScale = inner.scale();
    GPoint16 offset;
    offset.x = add16((GReal(int32_t{inner.offset().x}) * outerScale.x()).toLong(), outer.offset().x);
    offset.y = add16((GReal(int32_t{inner.offset().y}) * outerScale.y()).toLong(), outer.offset().y);
    const GRealPoint scale(outerScale.x() * innerScale.x(), outerScale.y() * innerScale.y());
    return GTransformAttribute(add16(outer.rotation(), inner.rotation()), offset, scale);
}

GTransformAttribute* GTransformAttribute::compose(void* storage, const GTransformAttribute& outer,
                                                  const GTransformAttribute& inner) {
    if (!storage) return nullptr;
    return ::new (storage) GTransformAttribute(composed(outer, inner));
}

RWCollectable* GTransformAttribute::createInstance() { return new GTransformAttribute; }

namespace graphics {

namespace {
const framework::GClassRegistration kTransformAttributeClasses[] = {
    {classid::GTransformAttribute, "GTransformAttribute", &GTransformAttribute::createInstance},
};
framework::GClassGroup g_transformAttributeClasses(kTransformAttributeClasses);
}  // namespace

bool registerTransformAttributeClasses() {
    return g_transformAttributeClasses.registerClasses(&framework::unregisterGroup<g_transformAttributeClasses>);
}

}  // namespace graphics
