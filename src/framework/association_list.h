// MAssociationList: a persistent composite of associations looked up by
// key. Each key occurs at most once: inserting an association whose key
// equals a present one's replaces that one. The page-language generators
// map settings to printer codes and command strings with such lists.
#pragma once

#include <cstdint>

#include "framework/persistent_association.h"
#include "framework/persistent_composite.h"

class MAssociationList : public MPersistentComposite {
    QV_KIND(MAssociationList)
    // The composite's part, then the list's own version word.
    // The list's own version word is read and its value ignored. Stored
    // children that are not associations are left out.
    QV_STORED_FIELDS()
public:
    MAssociationList();
    explicit MAssociationList(const uint32_t& id);
    // The composite's copy: same id and serial number, associations shared.
    MAssociationList(const MAssociationList& other);
    MAssociationList& operator=(const MAssociationList& other);
    ~MAssociationList() override;

    GObject* newSpecies() const override;
    GObject* copy() const override;

    // Only associations are taken; anything else is ignored and stays the
    // caller's. A present association with an equal key is removed and let
    // go first, then the new one is appended. Inserting an association the
    // list already holds changes nothing.
    void insert(GObject* object) override;

    // The first association whose key equals the given key (borrowed), or null.
    MPersistentAssociation* findAssociation(const GObject& key);
    // That association's value (borrowed), or null.
    GObject* findValue(const GObject& key);
    // Removes the association whose key equals the given association's (or
    // the given key) and hands it out for the caller to delete (itself, or a
    // copy while others hold it); null when there is none.
    GObject* removeAssociation(const MPersistentAssociation& association);
    GObject* removeKey(const GObject& key);

    static RWCollectable* createInstance();

protected:
    bool acceptsStoredChild(const GObject& child) const override;

private:
    int64_t indexOfKey(const GObject* key) const;
};

namespace framework {
inline constexpr uint32_t kAssociationListVersion = 1;
bool registerAssociationListClasses();
}  // namespace framework
