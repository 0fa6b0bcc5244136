#include "framework/value_attribute.h"

#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "pipeline/peripheral.h"

namespace {

template <class Out>
void saveValue(Out& out, const GValueAttribute& attribute) {
    attribute.GEnableable::saveGuts(out);
    framework::stored::putVersion(out, framework::kValueAttributeVersion);
    framework::stored::putI16(out, attribute.value());
}

template <class In>
void restoreValue(In& in, GValueAttribute& attribute) {
    attribute.GEnableable::restoreGuts(in);
    uint32_t version = 0;
    if (!framework::stored::getVersion(in, version) || version != framework::kValueAttributeVersion) return;
    int16_t value = 0;
    if (framework::stored::getI16(in, value)) attribute.setValue(value);
}

}  // namespace

GValueAttribute::~GValueAttribute() = default;

GObject* GValueAttribute::newSpecies() const { return new GValueAttribute; }

GObject* GValueAttribute::copy() const { return new GValueAttribute(*this); }

RWCollectableId GValueAttribute::isA() const { return classid::GValueAttribute; }

bool GValueAttribute::isKindOf(RWCollectableId classId) const {
    return classId == classid::GValueAttribute || GEnableable::isKindOf(classId);
}

bool GValueAttribute::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* attribute = dynamic_cast<const GValueAttribute*>(&other);
    return attribute && attribute->value_ == value_;
}

uint32_t GValueAttribute::binaryStoreSize() const {
    return GEnableable::binaryStoreSize() + sizeof(uint32_t) + sizeof(int16_t);
}

void GValueAttribute::saveGuts(RWvostream& stream) const { saveValue(stream, *this); }
void GValueAttribute::saveGuts(RWFile& file) const { saveValue(file, *this); }
void GValueAttribute::restoreGuts(RWvistream& stream) { restoreValue(stream, *this); }
void GValueAttribute::restoreGuts(RWFile& file) { restoreValue(file, *this); }

uint16_t GValueAttribute::accept(GPeripheral& peripheral) { return peripheral.onValueAttribute(*this); }

RWCollectable* GValueAttribute::createInstance() { return new GValueAttribute; }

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
    return dynamic_cast<GValueAttribute*>(findSetting(tree, id));
}

bool findValue(GObject* tree, uint32_t id, int16_t& value) {
    GValueAttribute* v = findValueAttribute(tree, id);
    if (!v) return false;
    value = v->value();
    return true;
}

int16_t valueOr(GObject* tree, uint32_t id, int16_t fallback) {
    int16_t value = fallback;
    return findValue(tree, id, value) ? value : fallback;
}

}  // namespace framework
