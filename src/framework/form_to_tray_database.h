// GFormToTrayDatabase: which paper form is loaded in which input tray, as
// one GFormToTrayAssociation per tray, kept in insertion order in an
// embedded attribute composite. A tray without an association holds the
// default form (0, no form) with the default code (11913); both defaults
// are fixed and not stored. When the database holds any assignment, the
// device and the DEVMODE code offer only the forms some tray holds.
//
// Every query walks the associations in order; "first" means first in that
// order.
//
// Stored form after the enableable part: version 1, then the embedded
// composite's own fields (its saveGuts, no object record of its own).
#pragma once

#include <cstdint>
#include <vector>

#include "framework/attribute_composite.h"
#include "framework/enableable.h"

class GFormToTrayAssociation;

namespace framework {
inline constexpr uint32_t kFormToTrayDatabaseVersion = 1;
// The form and code of a tray without an association.
inline constexpr int16_t kDefaultTrayForm = 0;
inline constexpr int16_t kDefaultTrayCode = 11913;
// Entries trayIds adds to its vector's capacity whenever it is full.
inline constexpr std::size_t kTrayIdGrowth = 64;
bool registerFormToTrayDatabaseClasses();
}  // namespace framework

class GFormToTrayDatabase : public GEnableable {
    QV_KIND(GFormToTrayDatabase)
    // Version 1 only; stored children that are not associations are left
    // out.
    QV_STORED_FIELDS()
public:
    GFormToTrayDatabase();
    explicit GFormToTrayDatabase(const uint32_t& id);
    // Id, serial number, enabled flag, the defaults and the composite (the
    // associations are shared through counted references).
    GFormToTrayDatabase(const GFormToTrayDatabase& other);
    GFormToTrayDatabase& operator=(const GFormToTrayDatabase& other);
    ~GFormToTrayDatabase() override;

    GObject* newSpecies() const override;
    GObject* copy() const override;
    // Same class and id and equal composites.
    bool equals(const GObject& other) const override;

    // Never dispatched: answers 1.
    uint16_t accept(GPeripheral& peripheral) override;

    // The first association with that tray (form, code), borrowed, or null.
    GFormToTrayAssociation* findByTray(int16_t tray) const;
    GFormToTrayAssociation* findByForm(int16_t form) const;
    GFormToTrayAssociation* findByCode(int16_t code) const;
    // 1 when the tray has an association.
    int hasTray(int16_t tray) const;
    // The tray's form (code), else the default.
    int16_t formForTray(int16_t tray) const;
    int16_t codeForTray(int16_t tray) const;
    // The code (form) of the first association with that form (code), else
    // the default.
    int16_t codeForForm(int16_t form) const;
    int16_t formForCode(int16_t code) const;
    // The form (code) of the first association whose form (code) is not the
    // default, else the default.
    int16_t firstAssignedForm() const;
    int16_t firstAssignedCode() const;
    // 1 when some association holds the form, the code, or both at once.
    int containsForm(int16_t form) const;
    int containsCode(int16_t code) const;
    int containsFormAndCode(int16_t form, int16_t code) const;
    // 1 when some association's form or code differs from the defaults.
    int hasAssignments() const;

    // Deletes every association of the tray, then appends a new one. False
    // when memory ran out for it (the tray then has none).
    bool assign(int16_t tray, int16_t form, int16_t code);
    using GEnableable::assign;
    // The same with the default form and code.
    bool resetTray(int16_t tray);
    // Deletes the first association of the tray: nonzero when there was one.
    int removeTray(int16_t tray);
    // Deletes every association.
    void clear() override;
    // Appends the tray of every association, in order; when the vector is
    // full its capacity grows by kTrayIdGrowth entries.
    void trayIds(std::vector<int16_t>& ids) const;

    int16_t defaultForm() const { return defaultForm_; }
    int16_t defaultCode() const { return defaultCode_; }
    GAttributeComposite& associations() { return associations_; }
    const GAttributeComposite& associations() const { return associations_; }

    static RWCollectable* createInstance();

private:
    // The embedded composite: it takes only associations, from inserts and
    // from restores alike.
    class AssociationList : public GAttributeComposite {
    public:
        AssociationList() = default;
        AssociationList(const AssociationList& other) = default;
        AssociationList& operator=(const AssociationList& other) = default;
        ~AssociationList() override;

    protected:
        bool acceptsChild(const GObject& object) const override;
    };

    GFormToTrayAssociation* associationAt(uint32_t index) const;
    template <class Match>
    GFormToTrayAssociation* findFirst(Match match) const;

    int16_t defaultCode_ = framework::kDefaultTrayCode;
    int16_t defaultForm_ = framework::kDefaultTrayForm;
    AssociationList associations_;
};
