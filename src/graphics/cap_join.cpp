/*
 * Carries the end and join styles of a stroke as attributes that a peripheral picks up through
 * accept. Caps and joins share one stored layout, handled by two helpers, while the miter join
 * adds a level holding its limit. A miter join gets its style through setStyle or from a stream,
 * because the GJoint constructor replaces that value. Each stored level begins with its own
 * version word.
 */
#include "graphics/cap_join.h"

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "graphics/graphics_ids.h"
#include "pipeline/peripheral.h"

namespace {

// GCap and GJoint store the same part: the version word and the style.
// The style is left as it is unless the version is `expected` and the
// style arrives.
void writeStyle(GFieldWriter& out, uint32_t version, int32_t style) {
    out.version(version);
    out.i32(style);
}

void readStyle(GFieldReader& in, uint32_t expected, int32_t& style) {
    uint32_t version = 0;
    if (!in.version(version) || version != expected) return;
    int32_t read = 0;
    // The scratch value keeps the caller's style intact when the stream ends between the version
    // and the style.
    if (in.i32(read)) style = read;
}

}  // namespace

// --- GCap ------------------------------------------------------------------------------------------

GCap::GCap() = default;
GCap::GCap(int32_t cap, const uint32_t& id) : GGraphicAttribute(id), style_(cap) {}
GCap::~GCap() = default;

QV_DEFINE_PERSISTENT(GCap, GGraphicAttribute, classid::GCap)
QV_DEFINE_STORED_FIELDS(GCap, GGraphicAttribute)

bool GCap::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* cap = dynamic_cast<const GCap*>(&other);
    return cap && other.isA() == isA() && other.id() == id() && cap->style_ == style_;
}

RWCollectableId GCap::typeCode() const { return graphics::kCapFamily; }
int32_t GCap::style() const { return style_; }

void GCap::writeOwnFields(GFieldWriter& out) const { writeStyle(out, graphics::kCapVersion, style_); }
void GCap::readOwnFields(GFieldReader& in) { readStyle(in, graphics::kCapVersion, style_); }

uint16_t GCap::accept(GPeripheral& peripheral) { return peripheral.onCap(*this); }

// --- GJoint ----------------------------------------------------------------------------------------

GJoint::GJoint() = default;

// Only 0 is replaced, by 3; 1, 2 and 3 are stored as given.
GJoint::GJoint(int32_t joint, const uint32_t& id)
    : GGraphicAttribute(id), style_(joint == graphics::kJoinMiter ? graphics::kJoinNone : joint) {}

GJoint::~GJoint() = default;

QV_DEFINE_PERSISTENT(GJoint, GGraphicAttribute, classid::GJoint)
QV_DEFINE_STORED_FIELDS(GJoint, GGraphicAttribute)

bool GJoint::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* joint = dynamic_cast<const GJoint*>(&other);
    // The cast alone would also let a GMiterJoint through; comparing class ids keeps a plain
    // GJoint set to style 0 from equalling a miter join.
    return joint && other.isA() == isA() && other.id() == id() && joint->style_ == style_;
}

RWCollectableId GJoint::typeCode() const { return graphics::kJointFamily; }
void GJoint::setStyle(int32_t style) { style_ = style; }
int32_t GJoint::style() const { return style_; }

void GJoint::writeOwnFields(GFieldWriter& out) const { writeStyle(out, graphics::kJointVersion, style_); }
// Fills the field directly, not by way of the constructor, so a stored 0 stays 0 and a restored
// miter join keeps its style.
void GJoint::readOwnFields(GFieldReader& in) { readStyle(in, graphics::kJointVersion, style_); }

uint16_t GJoint::accept(GPeripheral& peripheral) { return peripheral.onJoint(*this); }

// --- GMiterJoint -----------------------------------------------------------------------------------

GMiterJoint::GMiterJoint() { setStyle(graphics::kJoinMiter); }

// The base receives kJoinNone and setStyle then puts in 0; handing kJoinMiter to the base instead
// would leave the style at 3.
GMiterJoint::GMiterJoint(GReal limit, const uint32_t& id) : GJoint(graphics::kJoinNone, id), limit_(limit) {
    setStyle(graphics::kJoinMiter);
}

GMiterJoint::~GMiterJoint() = default;

QV_DEFINE_PERSISTENT(GMiterJoint, GJoint, classid::GMiterJoint)
QV_DEFINE_STORED_FIELDS(GMiterJoint, GJoint)

bool GMiterJoint::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* joint = dynamic_cast<const GMiterJoint*>(&other);
    // GJoint::equals already covers class, id and style, so just the limit is left to compare.
    return joint && GJoint::equals(other) && joint->limit_ == limit_;
}

void GMiterJoint::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kMiterJointVersion);
    // The limit travels as its bit pattern: 10.0 is written as 0x41200000, and fromBits restores
    // it without rounding.
    out.u32(limit_.bits());
}

void GMiterJoint::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != graphics::kMiterJointVersion) return;
    uint32_t bits = 0;
    if (in.u32(bits)) limit_ = GReal::fromBits(bits);
}

uint16_t GMiterJoint::accept(GPeripheral& peripheral) { return peripheral.onMiterJoint(*this); }

namespace graphics {

namespace {
const framework::GClassRegistration kCapJoinClasses[] = {
    {classid::GCap, "GCap", &GCap::createInstance},
    {classid::GJoint, "GJoint", &GJoint::createInstance},
    {classid::GMiterJoint, "GMiterJoint", &GMiterJoint::createInstance},
};
// The group is also a template argument of the unregister function below, so it has to keep static
// storage.
framework::GClassGroup g_capJoinClasses(kCapJoinClasses);
}  // namespace

bool registerCapJoinClasses() { return g_capJoinClasses.registerClasses(&framework::unregisterGroup<g_capJoinClasses>); }

}  // namespace graphics
