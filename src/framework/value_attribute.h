// GValueAttribute: the common leaf of every settings tree, a signed 16-bit
// value with an id. Booleans are value attributes holding 0 or 1. A value
// attribute with id 0 is also the key of association-list look-ups.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "framework/enableable.h"

namespace framework {
inline constexpr uint32_t kValueAttributeVersion = 1;
bool registerValueAttributeClasses();
}  // namespace framework

class GValueAttribute : public GEnableable {
    QV_PERSISTENT(GValueAttribute)
    // The GEnableable part + version word + the value.
    QV_STORED_FIELDS()
public:
    // Value 0, id 0.
    GValueAttribute() = default;
    GValueAttribute(int16_t value, const uint32_t& id) : GEnableable(id), value_(value) {}
    // Id, serial number, enabled flag and value copied.
    GValueAttribute(const GValueAttribute& other) = default;
    GValueAttribute& operator=(const GValueAttribute& other) = default;
    ~GValueAttribute() override;

    // Same class, same id, same value.
    bool equals(const GObject& other) const override;

    // The peripheral's onValueAttribute; the enabled flag is left alone.
    uint16_t accept(GPeripheral& peripheral) override;

    int16_t value() const { return value_; }
    // Stores the value and answers it.
    int16_t setValue(int16_t value) {
        value_ = value;
        return value_;
    }
    // Stores 1 for any nonzero flag, else 0; answers what it stored.
    int16_t setFlag(int flag) { return setValue(flag ? 1 : 0); }
    int isNonZero() const { return value_ != 0 ? 1 : 0; }
    int isZero() const { return value_ == 0 ? 1 : 0; }

private:
    int16_t value_ = 0;
};

namespace framework {

// Settings look-ups by id in a tree (the root included, depth first; a null
// tree finds nothing).
GObject* findSetting(GObject* tree, uint32_t id);
GValueAttribute* findValueAttribute(GObject* tree, uint32_t id);

// Value attributes only: the 16-bit value of the value attribute with that
// id (false, or `fallback`, when the id is missing or names any other class).
bool findValue(GObject* tree, uint32_t id, int16_t& value);
int16_t valueOr(GObject* tree, uint32_t id, int16_t fallback);

// Any kind of setting that holds a 16-bit value: a value attribute's value,
// the low 16 bits of a 32-bit value, a range's value, a selection string's
// code, or the value of an enumeration's selected choice. False (value
// untouched), or `fallback`, for a missing setting or any other class.
bool settingValue(const GObject* setting, int16_t& value);
bool findSettingValue(GObject* tree, uint32_t id, int16_t& value);
int16_t settingValueOr(GObject* tree, uint32_t id, int16_t fallback);

// The text of a setting that holds one: a string attribute's value or a
// selection string's string. False (text untouched) for a missing setting
// or any other class.
bool settingText(const GObject* setting, RWCString& text);
bool findSettingText(GObject* tree, uint32_t id, RWCString& text);

// Stores a 16-bit value into a setting that holds one: a value attribute, a
// range (which clamps it into its bounds) or a 32-bit value (which takes
// its 16 bits unsigned). False for a missing setting or any other class.
bool setSettingValue(GObject* setting, int16_t value);

}  // namespace framework
