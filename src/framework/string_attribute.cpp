/*
 * Compares, stores, dispatches and registers a settings leaf that holds text. Its record is a
 * version word and then the string, written and read in that order by the two field methods.
 * Dispatch hands the object itself to the peripheral and returns the handler's answer unchanged.
 */
#include "framework/string_attribute.h"

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "pipeline/peripheral.h"

GStringAttribute::~GStringAttribute() = default;

QV_DEFINE_PERSISTENT(GStringAttribute, GEnableable, classid::GStringAttribute)
QV_DEFINE_STORED_FIELDS(GStringAttribute, GEnableable)

bool GStringAttribute::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* attribute = dynamic_cast<const GStringAttribute*>(&other);
    // Texts of different length are told apart here without looking at their bytes. The enabled
    // flag takes no part in the comparison.
    return attribute && attribute->value_.length() == value_.length() && attribute->value_ == value_;
}

void GStringAttribute::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kStringAttributeVersion);
    out.string(value_);
}

void GStringAttribute::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(framework::kStringAttributeVersion)) return;
    RWCString text;
    // The string is replaced only once the new one has arrived, so a failed read keeps the old
    // value.
    if (in.string(text)) value_ = text;
}

uint16_t GStringAttribute::accept(GPeripheral& peripheral) { return peripheral.onStringAttribute(*this); }

namespace framework {

namespace {
const GClassRegistration kStringAttributeClasses[] = {
    {classid::GStringAttribute, "GStringAttribute", &GStringAttribute::createInstance},
};
GClassGroup g_stringAttributeClasses(kStringAttributeClasses);
}  // namespace

bool registerStringAttributeClasses() {
    return g_stringAttributeClasses.registerClasses(&unregisterGroup<g_stringAttributeClasses>);
}

}  // namespace framework
