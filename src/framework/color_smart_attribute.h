// GColorSmartAttribute: two rows of three byte-sized settings, one column
// per object type (0, 1, 2), which the colour-smart page filter and the
// page-language generators read per object type.
//
// Stored form (after the GEnableable part): version 1, then six 16-bit
// values in the order type 0 row 0, type 0 row 1, type 1 row 0, type 1
// row 1, type 2 row 0, type 2 row 1 (each byte zero-extended; the low byte
// is kept on reading). Another version leaves the settings unread.
#pragma once

#include <cstdint>

#include "framework/enableable.h"
#include "framework/framework_ids.h"

namespace framework {
inline constexpr uint32_t kColorSmartVersion = 1;
inline constexpr int kColorSmartObjectTypes = 3;
inline constexpr int kColorSmartRows = 2;
bool registerColorSmartAttributeClasses();
}  // namespace framework

class GColorSmartAttribute : public GEnableable {
    QV_PERSISTENT(GColorSmartAttribute)
    QV_STORED_FIELDS()
public:
    // Every setting 0 (only the class factory makes one this way, right
    // before a restore sets them).
    GColorSmartAttribute();
    // Row 0 = 15, 21, 31 (16, 22, 32 for id 227), row 1 = 40, 50, 62.
    explicit GColorSmartAttribute(const uint32_t& id);
    // The six settings given pairwise per object type.
    GColorSmartAttribute(const uint32_t& id, uint8_t t0r0, uint8_t t0r1, uint8_t t1r0, uint8_t t1r1, uint8_t t2r0,
                         uint8_t t2r1);
    GColorSmartAttribute(const GColorSmartAttribute& other) = default;
    GColorSmartAttribute& operator=(const GColorSmartAttribute& other) = default;
    ~GColorSmartAttribute() override;

    // The same object; otherwise same class, same id and same settings.
    bool equals(const GObject& other) const override;
    // Answers 0 and calls no handler.
    uint16_t accept(GPeripheral& peripheral) override;

    // For object type 0..2 and row 0..1: the setting into `out`, 1.
    // Otherwise 0 and `out` unchanged.
    int setting(int objectType, int row, uint8_t& out) const;
    // For object type 0..2 and row 0..1: stores the value's low byte, 1.
    // Otherwise 0.
    int setSetting(int objectType, int row, int value);
    // The six settings of the other (nothing for the object itself).
    void copySettings(const GColorSmartAttribute& other);
    // Same class and the same six settings; ids are not compared.
    bool sameSettings(const GObject& other) const;

private:
    uint8_t rows_[framework::kColorSmartRows][framework::kColorSmartObjectTypes] = {};
};
