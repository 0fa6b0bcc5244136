// GFormToTrayAssociation: which paper form is loaded in which input tray,
// with a third 16-bit code. The form-to-tray database holds one per tray.
// Its three values are value attributes with id 0, in the order form, tray,
// code (the constructor takes tray, form, code).
//
// The attributes are held through counted references: a restore takes the
// object the record names, which the same stream may name again, so no
// attribute is ever owned by two owners that each delete it.
//
// Stored form after the enableable part: version 1, then the form, tray and
// code attributes as object records, in that order.
#pragma once

#include <cstdint>

#include "framework/counted_ptr.h"
#include "framework/enableable.h"

class GValueAttribute;

namespace framework {
inline constexpr uint32_t kFormToTrayAssociationVersion = 1;
bool registerFormToTrayAssociationClasses();
}  // namespace framework

class GFormToTrayAssociation : public GEnableable {
    QV_PERSISTENT(GFormToTrayAssociation)
    // Version 1 only: the three records must each hold a value attribute;
    // otherwise the carrier is failed and the association keeps its values.
    QV_STORED_FIELDS()
public:
    // Tray, form and code 0.
    GFormToTrayAssociation();
    GFormToTrayAssociation(int16_t tray, int16_t form, int16_t code);
    // Id, serial number, enabled flag and copies of the three attributes.
    GFormToTrayAssociation(const GFormToTrayAssociation& other);
    GFormToTrayAssociation& operator=(const GFormToTrayAssociation& other);
    ~GFormToTrayAssociation() override;

    // Same class and id, and equal form, tray and code attributes.
    bool equals(const GObject& other) const override;

    // Never dispatched: answers 1.
    uint16_t accept(GPeripheral& peripheral) override;

    int16_t tray() const;
    int16_t form() const;
    int16_t code() const;

    // The attributes themselves (borrowed; null only when memory ran out
    // while the association was made).
    const GValueAttribute* formAttribute() const;
    const GValueAttribute* trayAttribute() const;
    const GValueAttribute* codeAttribute() const;

private:
    GCountedPtr form_;
    GCountedPtr tray_;
    GCountedPtr code_;
};
