#include "graphics/cap_join.h"

#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "graphics/graphics_ids.h"
#include "pipeline/peripheral.h"

namespace {

namespace stored = framework::stored;

// What each level stores after its base: version word and one 32-bit value.
constexpr uint32_t kStoredFieldsSize = 2 * sizeof(uint32_t);

// Reads the version word and, when it is `expected`, one 32-bit value into
// `value` (left as it is when it does not arrive).
template <class In>
void restoreStyle(In& in, uint32_t expected, int32_t& value) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != expected) return;
    int32_t read = 0;
    if (stored::getI32(in, read)) value = read;
}

}  // namespace

// --- GCap ------------------------------------------------------------------------------------------

GCap::GCap() = default;
GCap::GCap(int32_t cap, const uint32_t& id) : GGraphicAttribute(id), style_(cap) {}
GCap::~GCap() = default;

GObject* GCap::newSpecies() const { return new GCap; }
GObject* GCap::copy() const { return new GCap(*this); }
RWCollectableId GCap::isA() const { return classid::GCap; }

bool GCap::isKindOf(RWCollectableId classId) const {
    return classId == classid::GCap || GGraphicAttribute::isKindOf(classId);
}

bool GCap::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* cap = dynamic_cast<const GCap*>(&other);
    return cap && other.isA() == isA() && other.id() == id() && cap->style_ == style_;
}

RWCollectableId GCap::typeCode() const { return graphics::kCapFamily; }
int32_t GCap::style() const { return style_; }

uint32_t GCap::binaryStoreSize() const { return GGraphicAttribute::binaryStoreSize() + kStoredFieldsSize; }

void GCap::saveGuts(RWvostream& stream) const {
    GGraphicAttribute::saveGuts(stream);
    stored::putVersion(stream, graphics::kCapVersion);
    stored::putI32(stream, style_);
}

void GCap::saveGuts(RWFile& file) const {
    GGraphicAttribute::saveGuts(file);
    stored::putVersion(file, graphics::kCapVersion);
    stored::putI32(file, style_);
}

void GCap::restoreGuts(RWvistream& stream) {
    GGraphicAttribute::restoreGuts(stream);
    restoreStyle(stream, graphics::kCapVersion, style_);
}

void GCap::restoreGuts(RWFile& file) {
    GGraphicAttribute::restoreGuts(file);
    restoreStyle(file, graphics::kCapVersion, style_);
}

uint16_t GCap::accept(GPeripheral& peripheral) { return peripheral.onCap(*this); }

RWCollectable* GCap::createInstance() { return new GCap; }

// --- GJoint ----------------------------------------------------------------------------------------

GJoint::GJoint() = default;

GJoint::GJoint(int32_t joint, const uint32_t& id)
    : GGraphicAttribute(id), style_(joint == graphics::kJoinMiter ? graphics::kJoinNone : joint) {}

GJoint::~GJoint() = default;

GObject* GJoint::newSpecies() const { return new GJoint; }
GObject* GJoint::copy() const { return new GJoint(*this); }
RWCollectableId GJoint::isA() const { return classid::GJoint; }

bool GJoint::isKindOf(RWCollectableId classId) const {
    return classId == classid::GJoint || GGraphicAttribute::isKindOf(classId);
}

bool GJoint::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* joint = dynamic_cast<const GJoint*>(&other);
    return joint && other.isA() == isA() && other.id() == id() && joint->style_ == style_;
}

RWCollectableId GJoint::typeCode() const { return graphics::kJointFamily; }
void GJoint::setStyle(int32_t style) { style_ = style; }
int32_t GJoint::style() const { return style_; }

uint32_t GJoint::binaryStoreSize() const { return GGraphicAttribute::binaryStoreSize() + kStoredFieldsSize; }

void GJoint::saveGuts(RWvostream& stream) const {
    GGraphicAttribute::saveGuts(stream);
    stored::putVersion(stream, graphics::kJointVersion);
    stored::putI32(stream, style_);
}

void GJoint::saveGuts(RWFile& file) const {
    GGraphicAttribute::saveGuts(file);
    stored::putVersion(file, graphics::kJointVersion);
    stored::putI32(file, style_);
}

void GJoint::restoreGuts(RWvistream& stream) {
    GGraphicAttribute::restoreGuts(stream);
    restoreStyle(stream, graphics::kJointVersion, style_);
}

void GJoint::restoreGuts(RWFile& file) {
    GGraphicAttribute::restoreGuts(file);
    restoreStyle(file, graphics::kJointVersion, style_);
}

uint16_t GJoint::accept(GPeripheral& peripheral) { return peripheral.onJoint(*this); }

RWCollectable* GJoint::createInstance() { return new GJoint; }

// --- GMiterJoint -----------------------------------------------------------------------------------

GMiterJoint::GMiterJoint() { setStyle(graphics::kJoinMiter); }

GMiterJoint::GMiterJoint(GReal limit, const uint32_t& id) : GJoint(graphics::kJoinNone, id), limit_(limit) {
    setStyle(graphics::kJoinMiter);
}

GMiterJoint::~GMiterJoint() = default;

GObject* GMiterJoint::newSpecies() const { return new GMiterJoint; }
GObject* GMiterJoint::copy() const { return new GMiterJoint(*this); }
RWCollectableId GMiterJoint::isA() const { return classid::GMiterJoint; }

bool GMiterJoint::isKindOf(RWCollectableId classId) const {
    return classId == classid::GMiterJoint || GJoint::isKindOf(classId);
}

bool GMiterJoint::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* joint = dynamic_cast<const GMiterJoint*>(&other);
    return joint && GJoint::equals(other) && joint->limit_ == limit_;
}

uint32_t GMiterJoint::binaryStoreSize() const { return GJoint::binaryStoreSize() + kStoredFieldsSize; }

void GMiterJoint::saveGuts(RWvostream& stream) const {
    GJoint::saveGuts(stream);
    stored::putVersion(stream, graphics::kMiterJointVersion);
    stored::putU32(stream, limit_.bits());
}

void GMiterJoint::saveGuts(RWFile& file) const {
    GJoint::saveGuts(file);
    stored::putVersion(file, graphics::kMiterJointVersion);
    stored::putU32(file, limit_.bits());
}

template <class In>
void GMiterJoint::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kMiterJointVersion) return;
    uint32_t bits = 0;
    if (stored::getU32(in, bits)) limit_ = GReal::fromBits(bits);
}

void GMiterJoint::restoreGuts(RWvistream& stream) {
    GJoint::restoreGuts(stream);
    restoreFields(stream);
}

void GMiterJoint::restoreGuts(RWFile& file) {
    GJoint::restoreGuts(file);
    restoreFields(file);
}

uint16_t GMiterJoint::accept(GPeripheral& peripheral) { return peripheral.onMiterJoint(*this); }

RWCollectable* GMiterJoint::createInstance() { return new GMiterJoint; }

namespace graphics {

namespace {
const framework::GClassRegistration kClasses[] = {
    {classid::GCap, "GCap", &GCap::createInstance},
    {classid::GJoint, "GJoint", &GJoint::createInstance},
    {classid::GMiterJoint, "GMiterJoint", &GMiterJoint::createInstance},
};
framework::GClassGroup g_classes(kClasses);
}  // namespace

bool registerCapJoinClasses() { return g_classes.registerClasses(&framework::unregisterGroup<g_classes>); }

}  // namespace graphics
