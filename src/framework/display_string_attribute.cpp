/*
 * Wraps a display string as a settings attribute with its own id and enabled flag. Comparison,
 * copying and storage each handle the attribute's part and then pass the rest to the embedded
 * string, which applies its own rules.
 */
#include "framework/display_string_attribute.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

GDisplayStringAttribute::GDisplayStringAttribute() = default;

// The id goes to the attribute alone; the embedded string is built without one.
GDisplayStringAttribute::GDisplayStringAttribute(const uint32_t& id, uint16_t resourceId, const char* text,
                                                 const char* secondText)
    : GEnableable(id), displayString_(resourceId, text, secondText) {}

GDisplayStringAttribute::GDisplayStringAttribute(uint16_t resourceId, const char* text, const char* secondText)
    : displayString_(resourceId, text, secondText) {}

GDisplayStringAttribute::GDisplayStringAttribute(const GDisplayStringAttribute& other)
    : GEnableable(other), displayString_(other.displayString_) {}

GDisplayStringAttribute& GDisplayStringAttribute::operator=(const GDisplayStringAttribute& other) {
    if (this == &other) return *this;
    GEnableable::operator=(other);
    displayString_ = other.displayString_;
    return *this;
}

GDisplayStringAttribute::~GDisplayStringAttribute() = default;

QV_DEFINE_PERSISTENT(GDisplayStringAttribute, GEnableable, classid::GDisplayStringAttribute)

bool GDisplayStringAttribute::equals(const GObject& other) const {
    if (this == &other) return true;
    // This checks the id directly and skips the enabled flag, so switching an attribute on or off
    // does not make it unequal.
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* attribute = dynamic_cast<const GDisplayStringAttribute*>(&other);
    // The string's own equals also compares the string's id, so the same texts under another
    // string id make the attributes differ.
    return attribute && attribute->displayString_.equals(displayString_);
}

uint16_t GDisplayStringAttribute::accept(GPeripheral&) { return 0; }

QV_DEFINE_STORED_FIELDS(GDisplayStringAttribute, GEnableable)

void GDisplayStringAttribute::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kDisplayStringAttributeVersion);
    out.object(&displayString_);
}

void GDisplayStringAttribute::readOwnFields(GFieldReader& in) {
    // On a version mismatch the nested record is not read, and the embedded string keeps its
    // present value.
    uint32_t version = 0;
    if (!in.version(version) || version != framework::kDisplayStringAttributeVersion) return;
    // The display string takes its fields only once all of them arrived.
    in.object(&displayString_);
}

namespace framework {

namespace {
const GClassRegistration kDisplayStringAttributeClasses[] = {
    {classid::GDisplayStringAttribute, "GDisplayStringAttribute", &GDisplayStringAttribute::createInstance},
};
GClassGroup g_displayStringAttributeClasses(kDisplayStringAttributeClasses);
}  // namespace

bool registerDisplayStringAttributeClasses() { return g_displayStringAttributeClasses.registerClasses(&unregisterGroup<g_displayStringAttributeClasses>); }

}  // namespace framework
