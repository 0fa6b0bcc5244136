#include "framework/string_attribute.h"

#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "pipeline/peripheral.h"

namespace {

template <class Out>
void saveString(Out& out, const GStringAttribute& attribute) {
    attribute.GEnableable::saveGuts(out);
    framework::stored::putVersion(out, framework::kStringAttributeVersion);
    framework::stored::putString(out, attribute.value());
}

template <class In>
void restoreString(In& in, GStringAttribute& attribute) {
    attribute.GEnableable::restoreGuts(in);
    uint32_t version = 0;
    if (!framework::stored::getVersion(in, version) || version != framework::kStringAttributeVersion) return;
    RWCString text;
    if (framework::stored::getString(in, text)) attribute.setValue(text);
}

}  // namespace

GStringAttribute::~GStringAttribute() = default;

GObject* GStringAttribute::newSpecies() const { return new GStringAttribute; }

GObject* GStringAttribute::copy() const { return new GStringAttribute(*this); }

RWCollectableId GStringAttribute::isA() const { return classid::GStringAttribute; }

bool GStringAttribute::isKindOf(RWCollectableId classId) const {
    return classId == classid::GStringAttribute || GEnableable::isKindOf(classId);
}

bool GStringAttribute::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* attribute = dynamic_cast<const GStringAttribute*>(&other);
    return attribute && attribute->value_.length() == value_.length() && attribute->value_ == value_;
}

uint32_t GStringAttribute::binaryStoreSize() const {
    const uint64_t size = uint64_t(GEnableable::binaryStoreSize()) + sizeof(uint32_t) + value_.binaryStoreSize();
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

void GStringAttribute::saveGuts(RWvostream& stream) const { saveString(stream, *this); }
void GStringAttribute::saveGuts(RWFile& file) const { saveString(file, *this); }
void GStringAttribute::restoreGuts(RWvistream& stream) { restoreString(stream, *this); }
void GStringAttribute::restoreGuts(RWFile& file) { restoreString(file, *this); }

uint16_t GStringAttribute::accept(GPeripheral& peripheral) { return peripheral.onStringAttribute(*this); }

RWCollectable* GStringAttribute::createInstance() { return new GStringAttribute; }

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
