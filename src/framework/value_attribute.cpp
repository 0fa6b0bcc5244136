/*
 * Stores and dispatches a signed 16-bit settings leaf, and offers lookups that read or change
 * settings of several classes by id. A lookup first finds the object in a tree, then tries casts
 * to the classes it knows and takes the value or text from the one that fits. Failure, whether
 * from a null tree, an absent id or an unsuitable class, comes back as false, null or the caller's
 * fallback, and leaves the output argument untouched.
 */
#include "framework/value_attribute.h"

#include "framework/string_attribute.h"

#include "framework/enum_attribute.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "framework/range_attribute.h"
#include "framework/selection_string.h"
#include "framework/string_attribute.h"
#include "framework/value32_attribute.h"
#include "pipeline/peripheral.h"

GValueAttribute::~GValueAttribute() = default;

QV_DEFINE_PERSISTENT(GValueAttribute, GEnableable, classid::GValueAttribute)
QV_DEFINE_STORED_FIELDS(GValueAttribute, GEnableable)

bool GValueAttribute::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* attribute = dynamic_cast<const GValueAttribute*>(&other);
    return attribute && attribute->value_ == value_;
}

void GValueAttribute::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kValueAttributeVersion);
    out.i16(value_);
}

void GValueAttribute::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(framework::kValueAttributeVersion)) return;
    int16_t value = 0;
    // Goes through a local so that a failed read keeps the old value.
    if (in.i16(value)) value_ = value;
}

uint16_t GValueAttribute::accept(GPeripheral& peripheral) { return peripheral.onValueAttribute(*this); }

namespace framework {

namespace {
const GClassRegistration kValueAttributeClasses[] = {
    {classid::GValueAttribute, "GValueAttribute", &GValueAttribute::createInstance},
};
GClassGroup g_valueAttributeClasses(kValueAttributeClasses);
}  // namespace

bool registerValueAttributeClasses() {
    return g_valueAttributeClasses.registerClasses(&unregisterGroup<g_valueAttributeClasses>);
}

GObject* findSetting(GObject* tree, uint32_t id) { return tree ? tree->findById(id) : nullptr; }

GValueAttribute* findValueAttribute(GObject* tree, uint32_t id) {
    // A cast of null gives null, so an absent setting and one of another class get the same
    // answer.
    return dynamic_cast<GValueAttribute*>(findSetting(tree, id));
}

bool findValue(GObject* tree, uint32_t id, int16_t& value) {
    GValueAttribute* v = findValueAttribute(tree, id);
    if (!v) return false;
    value = v->value();
    return true;
}

// Accepts only what casts to GValueAttribute; settingValueOr below also reads the other classes
// that carry a number.
int16_t valueOr(GObject* tree, uint32_t id, int16_t fallback) {
    int16_t value = fallback;
    return findValue(tree, id, value) ? value : fallback;
}

namespace {
// An enumeration whose choice is itself an enumeration is followed only
// this deep, so a damaged tree that names itself cannot loop.
constexpr int kMaxSelectionDepth = 8;

bool settingValueAt(const GObject* setting, int16_t& value, int depth) {
    // The outermost setting has depth 0, so eight nested enumerations can still lead to a value at
    // depth 8, while anything at depth 9 is refused. An enumeration with no selection ends here
    // too, as null.
    if (!setting || depth > kMaxSelectionDepth) return false;
    if (const auto* v = dynamic_cast<const GValueAttribute*>(setting)) {
        value = v->value();
        return true;
    }
    if (const auto* v = dynamic_cast<const GValue32Attribute*>(setting)) {
        // Only the low 16 bits survive, read as signed: 0x00012345 gives 0x2345, and 0x0000FFFF
        // gives -1.
        value = static_cast<int16_t>(v->value() & 0xFFFFu);
        return true;
    }
    if (const auto* r = dynamic_cast<const GRangeAttribute*>(setting)) {
        value = r->value();
        return true;
    }
    if (const auto* selection = dynamic_cast<const GSelectionString*>(setting)) {
        value = selection->value();
        return true;
    }
    if (const auto* e = dynamic_cast<const GEnumAttribute*>(setting))
        return settingValueAt(e->selection(), value, depth + 1);
    return false;
}
}  // namespace

bool settingValue(const GObject* setting, int16_t& value) { return settingValueAt(setting, value, 0); }

bool findSettingValue(GObject* tree, uint32_t id, int16_t& value) { return settingValue(findSetting(tree, id), value); }

// Enumerations and selection strings can be read as numbers by settingValue but not set here; they
// answer false and stay unchanged.
bool setSettingValue(GObject* setting, int16_t value) {
    if (auto* v = dynamic_cast<GValueAttribute*>(setting)) {
        v->setValue(value);
        return true;
    }
    if (auto* r = dynamic_cast<GRangeAttribute*>(setting)) {
        r->setValue(value);
        return true;
    }
    if (auto* v = dynamic_cast<GValue32Attribute*>(setting)) {
        // Passing through uint16_t stops the sign from spreading: -1 is stored as 0x0000FFFF, not
        // 0xFFFFFFFF, and settingValue reads it back as -1.
        v->setValue(static_cast<uint32_t>(static_cast<uint16_t>(value)));
        return true;
    }
    return false;
}

// Unlike settingValue, this does not follow an enumeration to its selection, so an enumeration
// answers false.
bool settingText(const GObject* setting, RWCString& text) {
    if (const auto* s = dynamic_cast<const GStringAttribute*>(setting)) {
        text = s->value();
        return true;
    }
    if (const auto* s = dynamic_cast<const GSelectionString*>(setting)) {
        text = s->string();
        return true;
    }
    return false;
}

bool findSettingText(GObject* tree, uint32_t id, RWCString& text) { return settingText(findSetting(tree, id), text); }

int16_t settingValueOr(GObject* tree, uint32_t id, int16_t fallback) {
    int16_t value = fallback;
    return findSettingValue(tree, id, value) ? value : fallback;
}

}  // namespace framework
