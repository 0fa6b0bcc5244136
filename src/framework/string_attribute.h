// GStringAttribute: a settings leaf holding a string of 8-bit characters.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "framework/enableable.h"

namespace framework {
inline constexpr uint32_t kStringAttributeVersion = 1;
bool registerStringAttributeClasses();
}  // namespace framework

class GStringAttribute : public GEnableable {
    QV_PERSISTENT(GStringAttribute)
    // The GEnableable part + version word + the string.
    QV_STORED_FIELDS()
public:
    // Empty text, id 0.
    GStringAttribute() = default;
    // From a null-terminated text (null gives the empty string).
    GStringAttribute(const char* text, const uint32_t& id) : GEnableable(id), value_(text) {}
    GStringAttribute(const RWCString& string, const uint32_t& id) : GEnableable(id), value_(string) {}
    GStringAttribute(const GStringAttribute& other) = default;
    // Copies id, serial number, enabled flag and the string.
    GStringAttribute& operator=(const GStringAttribute& other) = default;
    ~GStringAttribute() override;

    // Same class, same id and the same bytes (case matters).
    bool equals(const GObject& other) const override;

    // The peripheral's onStringAttribute.
    uint16_t accept(GPeripheral& peripheral) override;

    const RWCString& value() const { return value_; }
    void setValue(const RWCString& string) { value_ = string; }
    // A null text stores the empty string.
    void setValue(const char* text) { value_ = RWCString(text); }

private:
    RWCString value_;
};
