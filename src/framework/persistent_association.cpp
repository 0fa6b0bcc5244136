#include "framework/persistent_association.h"

#include "classlib/persist.h"
#include "framework/object_registry.h"
#include "framework/stored_values.h"

namespace {

void hold(GObject* object) {
    if (object) object->addReference();
}

void letGo(GObject* object) {
    if (object && object->removeReference() == 0) delete object;
}

GObject* copyOf(const GObject* object) { return object ? object->copy() : nullptr; }

bool agree(const GObject* a, const GObject* b) {
    if (!a || !b) return a == b;
    return !a->differs(*b);
}

// A restored object for an owner: an object nobody holds yet is taken as it
// is; one that another holder already has (a shared record) is copied.
template <class In>
GObject* restoreOwned(In& in) {
    GObject* restored = restoreObjectAs<GObject>(in);
    if (!restored || restored->referenceCount() < 0) return restored;
    return restored->copy();
}

}  // namespace

MPersistentAssociation::MPersistentAssociation() = default;

MPersistentAssociation::MPersistentAssociation(GObject* key, GObject* value, const uint32_t& id)
    : GObject(id), key_(key), value_(value) {
    hold(key_);
    hold(value_);
}

MPersistentAssociation::MPersistentAssociation(const MPersistentAssociation& other)
    : GObject(), key_(copyOf(other.key_)), value_(copyOf(other.value_)) {
    hold(key_);
    hold(value_);
}

MPersistentAssociation& MPersistentAssociation::operator=(const MPersistentAssociation& other) {
    if (this == &other) return *this;
    // The copies come first: the other's key may be kept alive by this one.
    GObject* key = copyOf(other.key_);
    GObject* value = copyOf(other.value_);
    hold(key);
    hold(value);
    letGo(key_);
    letGo(value_);
    key_ = key;
    value_ = value;
    return *this;
}

MPersistentAssociation::~MPersistentAssociation() {
    letGo(key_);
    letGo(value_);
}

GObject* MPersistentAssociation::newSpecies() const { return new MPersistentAssociation; }

GObject* MPersistentAssociation::copy() const { return new MPersistentAssociation(*this); }

RWCollectableId MPersistentAssociation::isA() const { return classid::MPersistentAssociation; }

bool MPersistentAssociation::isKindOf(RWCollectableId classId) const {
    return classId == classid::MPersistentAssociation || GObject::isKindOf(classId);
}

bool MPersistentAssociation::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* association = dynamic_cast<const MPersistentAssociation*>(&other);
    return association && agree(key_, association->key_) && agree(value_, association->value_);
}

bool MPersistentAssociation::hasKey(const GObject* key) const {
    if (!key_ || !key) return key_ == key;
    return key_->equals(*key);
}

uint32_t MPersistentAssociation::binaryStoreSize() const {
    const uint64_t size = uint64_t(GObject::binaryStoreSize()) + sizeof(uint32_t) + recursiveStoreSize(key_) +
                          recursiveStoreSize(value_);
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

template <class Out>
void MPersistentAssociation::save(Out& out) const {
    GObject::saveGuts(out);
    framework::stored::putVersion(out, framework::kPersistentAssociationVersion);
    recursiveSaveOn(out, key_);
    recursiveSaveOn(out, value_);
}

template <class In>
void MPersistentAssociation::restore(In& in) {
    GObject::restoreGuts(in);
    uint32_t version = 0;
    if (!framework::stored::getVersion(in, version) || version != framework::kPersistentAssociationVersion) return;
    letGo(key_);
    key_ = restoreOwned(in);
    hold(key_);
    letGo(value_);
    value_ = restoreOwned(in);
    hold(value_);
}

void MPersistentAssociation::saveGuts(RWvostream& stream) const { save(stream); }
void MPersistentAssociation::saveGuts(RWFile& file) const { save(file); }
void MPersistentAssociation::restoreGuts(RWvistream& stream) { restore(stream); }
void MPersistentAssociation::restoreGuts(RWFile& file) { restore(file); }

RWCollectable* MPersistentAssociation::createInstance() { return new MPersistentAssociation; }

namespace framework {

namespace {
const GClassRegistration kAssociationClasses[] = {
    {classid::MPersistentAssociation, "MPersistentAssociation", &MPersistentAssociation::createInstance},
};
GClassGroup g_associationClasses(kAssociationClasses);
}  // namespace

bool registerPersistentAssociationClasses() {
    return g_associationClasses.registerClasses(&unregisterGroup<g_associationClasses>);
}

}  // namespace framework
