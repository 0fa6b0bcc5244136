/*
 * Implements two graphics attributes that hold one integer setting and differ in the class id, the
 * peripheral handler and the association list they use. accept passes the object to its handler on
 * the peripheral, and lookupCode turns the setting into a printer code.
 */
#include "graphics/mapped_attribute.h"

#include "framework/association_lookup.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "pipeline/peripheral.h"

uint16_t GMappedAttribute::lookupCode(const GCountedPtr&) const { return 0; }

bool GMappedAttribute::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* mapped = dynamic_cast<const GMappedAttribute*>(&other);
    // The class ids must be compared as well, since the cast also succeeds between a GHalftone and
    // a GColorMap of equal value.
    return mapped && other.isA() == isA() && mapped->value_ == value_;
}

QV_DEFINE_STORED_FIELDS(GMappedAttribute, GGraphicAttribute)

void GMappedAttribute::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kMappedAttributeVersion);
    out.i32(value_);
}

void GMappedAttribute::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    // With another version, or when a read fails, value_ keeps what it held before.
    if (!in.version(version) || version != graphics::kMappedAttributeVersion) return;
    int32_t value = 0;
    if (in.i32(value)) value_ = value;
}

QV_DEFINE_PERSISTENT(GHalftone, GMappedAttribute, classid::GHalftone)

RWCollectableId GHalftone::typeCode() const { return classid::GHalftone; }
uint16_t GHalftone::accept(GPeripheral& peripheral) { return peripheral.onHalftone(*this); }
uint16_t GHalftone::lookupCode(const GCountedPtr& configuration) const {
    // Looks up the full 32-bit setting, not the 16-bit value().
    return lookupHalftoneCode(configuration, settingValue());
}

QV_DEFINE_PERSISTENT(GColorMap, GMappedAttribute, classid::GColorMap)

RWCollectableId GColorMap::typeCode() const { return classid::GColorMap; }
uint16_t GColorMap::accept(GPeripheral& peripheral) { return peripheral.onColorMap(*this); }
uint16_t GColorMap::lookupCode(const GCountedPtr& configuration) const {
    return lookupColorMapCode(configuration, settingValue());
}

namespace graphics {

namespace {
const framework::GClassRegistration kMappedAttributeClasses[] = {
    {classid::GHalftone, "GHalftone", &GHalftone::createInstance},
    {classid::GColorMap, "GColorMap", &GColorMap::createInstance},
};
framework::GClassGroup g_mappedAttributeClasses(kMappedAttributeClasses);
}  // namespace

// The group is a template argument, so the unregister callback needs no context to find it.
bool registerMappedAttributeClasses() { return g_mappedAttributeClasses.registerClasses(&framework::unregisterGroup<g_mappedAttributeClasses>); }

}  // namespace graphics
