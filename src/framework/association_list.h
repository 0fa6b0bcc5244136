// MAssociationList: a persistent composite of associations looked up by
// key. Each key occurs at most once: inserting an association whose key
// equals a present one's replaces that one. The page-language generators
// map settings to printer codes and command strings with such lists.
#pragma once

#include <cstdint>

#include "framework/persistent_association.h"
#include "framework/persistent_composite.h"

class MAssociationList : public MPersistentComposite {
public:
    MAssociationList();
    explicit MAssociationList(const uint32_t& id);
    // The composite's copy: same id and serial number, associations shared.
    MAssociationList(const MAssociationList& other);
    MAssociationList& operator=(const MAssociationList& other);
    ~MAssociationList() override;

    GObject* newSpecies() const override;
    GObject* copy() const override;
    RWCollectableId isA() const override;
    bool isKindOf(RWCollectableId classId) const override;

    // The composite's part, then the list's own version word.
    uint32_t binaryStoreSize() const override;
    void saveGuts(RWvostream& stream) const override;
    void saveGuts(RWFile& file) const override;
    // The list's own version word is read and its value ignored. Stored
    // children that are not associations are left out.
    void restoreGuts(RWvistream& stream) override;
    void restoreGuts(RWFile& file) override;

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
    template <class Out>
    void save(Out& out) const;
    template <class In>
    void restore(In& in);
};

namespace framework {
inline constexpr uint32_t kAssociationListVersion = 1;
bool registerAssociationListClasses();
}  // namespace framework
