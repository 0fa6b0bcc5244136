/*
 * Holds a resource id with two texts, compares them and moves them to and from the stored form.
 * Reading collects the values in locals and assigns them at the end, so a record that breaks off
 * leaves the object as it was.
 */
#include "framework/display_string.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

GDisplayString::GDisplayString(uint16_t resourceId, const char* text, const char* secondText)
    : resourceId_(resourceId), text_(text), secondText_(secondText) {}

GDisplayString::~GDisplayString() = default;

QV_DEFINE_PERSISTENT(GDisplayString, GObject, classid::GDisplayString)
QV_DEFINE_STORED_FIELDS(GDisplayString, GObject)

bool GDisplayString::equals(const GObject& other) const {
    if (this == &other) return true;
    // The serial number is left out of the comparison, so two strings that differ only there are
    // equal.
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* display = dynamic_cast<const GDisplayString*>(&other);
    return display && display->resourceId_ == resourceId_ && display->text_ == text_ &&
           display->secondText_ == secondText_;
}

void GDisplayString::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kDisplayStringVersion);
    // The second text is stored ahead of the first, the reverse of the constructor's order;
    // readOwnFields relies on this, and swapping only one side would exchange the texts.
    out.string(secondText_);
    out.string(text_);
    out.u16(resourceId_);
}

void GDisplayString::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(framework::kDisplayStringVersion)) return;
    RWCString second, text;
    uint16_t resourceId = 0;
    if (!in.string(second) || !in.string(text) || !in.u16(resourceId)) return;
    secondText_ = second;
    text_ = text;
    resourceId_ = resourceId;
}

namespace framework {

namespace {
const GClassRegistration kDisplayStringClasses[] = {
    {classid::GDisplayString, "GDisplayString", &GDisplayString::createInstance},
};
GClassGroup g_displayStringClasses(kDisplayStringClasses);
}  // namespace

bool registerDisplayStringClasses() {
    return g_displayStringClasses.registerClasses(&unregisterGroup<g_displayStringClasses>);
}

}  // namespace framework
