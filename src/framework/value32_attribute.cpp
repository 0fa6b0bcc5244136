#include "framework/value32_attribute.h"

#include "framework/object_registry.h"
#include "framework/stored_values.h"

namespace {

template <class Out>
void saveValue(Out& out, const GValue32Attribute& attribute) {
    attribute.GEnableable::saveGuts(out);
    framework::stored::putVersion(out, framework::kValue32AttributeVersion);
    framework::stored::putU32(out, attribute.value());
}

template <class In>
void restoreValue(In& in, GValue32Attribute& attribute) {
    attribute.GEnableable::restoreGuts(in);
    uint32_t version = 0;
    if (!framework::stored::getVersion(in, version) || version != framework::kValue32AttributeVersion) return;
    uint32_t value = 0;
    if (framework::stored::getU32(in, value)) attribute.setValue(value);
}

}  // namespace

GValue32Attribute::~GValue32Attribute() = default;

GObject* GValue32Attribute::newSpecies() const { return new GValue32Attribute; }

GObject* GValue32Attribute::copy() const { return new GValue32Attribute(*this); }

RWCollectableId GValue32Attribute::isA() const { return classid::GValue32Attribute; }

bool GValue32Attribute::isKindOf(RWCollectableId classId) const {
    return classId == classid::GValue32Attribute || GEnableable::isKindOf(classId);
}

bool GValue32Attribute::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* attribute = dynamic_cast<const GValue32Attribute*>(&other);
    return attribute && attribute->value_ == value_;
}

uint32_t GValue32Attribute::binaryStoreSize() const {
    return GEnableable::binaryStoreSize() + sizeof(uint32_t) + sizeof(uint32_t);
}

void GValue32Attribute::saveGuts(RWvostream& stream) const { saveValue(stream, *this); }
void GValue32Attribute::saveGuts(RWFile& file) const { saveValue(file, *this); }
void GValue32Attribute::restoreGuts(RWvistream& stream) { restoreValue(stream, *this); }
void GValue32Attribute::restoreGuts(RWFile& file) { restoreValue(file, *this); }

uint16_t GValue32Attribute::accept(GPeripheral&) { return 0; }

RWCollectable* GValue32Attribute::createInstance() { return new GValue32Attribute; }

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
