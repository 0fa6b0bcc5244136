// MPersistentAssociation: a key object paired with a value object, the
// element of the association lists through which settings are mapped to
// printer command strings and codes.
//
// The association owns its key and its value. It holds each through a
// counted reference of its own, so an object that something else also holds
// (a restored key that the stream names twice, say) is never deleted under
// its other holder: the association's destructor lets go of them, deleting
// those it held last.
#pragma once

#include <cstdint>

#include "framework/object.h"

class MPersistentAssociation : public GObject {
    QV_PERSISTENT(MPersistentAssociation)
    // Root part + version word + the key's and the value's object records.
    // Replaces key and value by the stored ones. A stored object that the
    // stream shares with another holder is copied, so the association
    // always owns its own.
    QV_STORED_FIELDS()
public:
    // No key, no value, id 0.
    MPersistentAssociation();
    // Takes ownership of the key and the value as given (either may be null).
    MPersistentAssociation(GObject* key, GObject* value, const uint32_t& id = 0);
    // A fresh root part (id 0, a new serial number) holding copies of the
    // source's key and value (null stays null).
    MPersistentAssociation(const MPersistentAssociation& other);
    // Lets go of its own key and value and holds copies of the other's; id
    // and serial number stay. Assigning an association to itself does
    // nothing.
    MPersistentAssociation& operator=(const MPersistentAssociation& other);
    ~MPersistentAssociation() override;

    // Same class, same id, keys and values not differing (two nulls agree).
    bool equals(const GObject& other) const override;

    // Borrowed.
    GObject* key() const { return key_; }
    GObject* value() const { return value_; }

    // Whether the key equals the given key (two nulls agree).
    bool hasKey(const GObject* key) const;

private:
    GObject* key_ = nullptr;
    GObject* value_ = nullptr;
};

namespace framework {
inline constexpr uint32_t kPersistentAssociationVersion = 1;
bool registerPersistentAssociationClasses();
}  // namespace framework
