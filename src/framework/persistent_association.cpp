/*
 * Pairs a key object with a value object and keeps both alive through references of its own.
 * Whatever fills the pair ends in hold and whatever empties it goes through letGo, so the two must
 * stay balanced. Storage writes key, then value, behind a version word, and restoring follows the
 * same order.
 */
#include "framework/persistent_association.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

namespace {

void hold(GObject* object) {
    if (object) object->addReference();
}

void letGo(GObject* object) {
    // Only the release that brings the count to 0 deletes, so an object with another holder
    // outlives this call.
    if (object && object->removeReference() == 0) delete object;
}

GObject* copyOf(const GObject* object) { return object ? object->copy() : nullptr; }

bool agree(const GObject* a, const GObject* b) {
    // With a null on either side the pointers are compared: two nulls agree, a null and an object
    // do not, and differs is not reached.
    if (!a || !b) return a == b;
    return !a->differs(*b);
}

// A restored object for an owner: an object nobody holds yet is taken as it
// is; one that another holder already has (a shared record) is copied.
GObject* restoreOwned(GFieldReader& in) {
    GObject* restored = in.objectAs<GObject>();
    if (!restored || restored->referenceCount() < 0) return restored;
    return restored->copy();
}

}  // namespace

MPersistentAssociation::MPersistentAssociation() = default;

// Both objects must come from new, since the last letGo deletes them; they are held as given, not
// copied.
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

QV_DEFINE_PERSISTENT(MPersistentAssociation, GObject, classid::MPersistentAssociation)
QV_DEFINE_STORED_FIELDS(MPersistentAssociation, GObject)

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

void MPersistentAssociation::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kPersistentAssociationVersion);
    out.object(key_);
    out.object(value_);
}

void MPersistentAssociation::readOwnFields(GFieldReader& in) {
    // When the version is refused, key and value stay as they were, though the generated
    // restoreGuts has already restored the root part.
    if (!in.expectVersion(framework::kPersistentAssociationVersion)) return;
    letGo(key_);
    key_ = restoreOwned(in);
    hold(key_);
    letGo(value_);
    // Read only after hold(key_): if the stream names one object as both key and value, the key
    // takes the object itself and the value, finding it held, gets a copy.
    value_ = restoreOwned(in);
    hold(value_);
}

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
