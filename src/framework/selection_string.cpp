/*
 * Compares, stores and registers a text with its 16-bit code. The write and read methods handle
 * the same fields in the same order, version, text, code, so a change to one needs the same change
 * in the other. The registration table ties the class id to createInstance.
 */
#include "framework/selection_string.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

GSelectionString::GSelectionString() = default;

GSelectionString::GSelectionString(const char* text, int16_t code, const uint32_t& id)
    : GObject(id), code_(code), text_(text) {}

GSelectionString::~GSelectionString() = default;

QV_DEFINE_PERSISTENT(GSelectionString, GObject, classid::GSelectionString)
QV_DEFINE_STORED_FIELDS(GSelectionString, GObject)

bool GSelectionString::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* selection = dynamic_cast<const GSelectionString*>(&other);
    // Two entries with the same text but different codes are unequal, and so are the reverse.
    return selection && selection->code_ == code_ && selection->text_ == text_;
}

void GSelectionString::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kSelectionStringVersion);
    out.string(text_);
    out.i16(code_);
}

void GSelectionString::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(framework::kSelectionStringVersion)) return;
    RWCString text;
    int16_t code = 0;
    // Both values land in locals first, so a record that breaks off after the text leaves the
    // object's old text and code together.
    if (!in.string(text) || !in.i16(code)) return;
    text_ = text;
    code_ = code;
}

namespace framework {

namespace {
const GClassRegistration kSelectionStringClasses[] = {
    {classid::GSelectionString, "GSelectionString", &GSelectionString::createInstance},
};
GClassGroup g_selectionStringClasses(kSelectionStringClasses);
}  // namespace

bool registerSelectionStringClasses() {
    return g_selectionStringClasses.registerClasses(&unregisterGroup<g_selectionStringClasses>);
}

}  // namespace framework
