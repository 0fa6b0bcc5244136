/*
 * Compares, stores and registers a settings leaf with an unsigned 32-bit value. The record is a
 * version word followed by the value at its full width, and the read method mirrors the write
 * method. A record whose version does not pass the check changes nothing.
 */
#include "framework/value32_attribute.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

GValue32Attribute::~GValue32Attribute() = default;

QV_DEFINE_PERSISTENT(GValue32Attribute, GEnableable, classid::GValue32Attribute)
QV_DEFINE_STORED_FIELDS(GValue32Attribute, GEnableable)

bool GValue32Attribute::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* attribute = dynamic_cast<const GValue32Attribute*>(&other);
    // Equality rests on class, id and value; the enabled flag is not compared.
    return attribute && attribute->value_ == value_;
}

void GValue32Attribute::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kValue32AttributeVersion);
    out.u32(value_);
}

void GValue32Attribute::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(framework::kValue32AttributeVersion)) return;
    uint32_t value = 0;
    // The member changes only after a complete read, so a failed one keeps the previous value.
    if (in.u32(value)) value_ = value;
}

uint16_t GValue32Attribute::accept(GPeripheral&) { return 0; }

namespace framework {

namespace {
const GClassRegistration kValue32AttributeClasses[] = {
    {classid::GValue32Attribute, "GValue32Attribute", &GValue32Attribute::createInstance},
};
GClassGroup g_value32AttributeClasses(kValue32AttributeClasses);
}  // namespace

bool registerValue32AttributeClasses() {
    return g_value32AttributeClasses.registerClasses(&unregisterGroup<g_value32AttributeClasses>);
}

}  // namespace framework
