// GDisplayStringAttribute: the settings-tree attribute that holds a display
// string (a resource id and two texts) by value.
//
// Stored form (after the GEnableable part): version 1, then the display
// string as an object record (class id and its stored form, with shared
// reference tracking), read back into the embedded display string. Another
// version, or a record of another class, leaves it as it was.
#pragma once

#include <cstdint>

#include "framework/display_string.h"
#include "framework/enableable.h"

namespace framework {
inline constexpr uint32_t kDisplayStringAttributeVersion = 1;
bool registerDisplayStringAttributeClasses();
}  // namespace framework

class GDisplayStringAttribute : public GEnableable {
    QV_PERSISTENT(GDisplayStringAttribute)
    QV_STORED_FIELDS()
public:
    GDisplayStringAttribute();
    // A null text stands for the empty text.
    GDisplayStringAttribute(const uint32_t& id, uint16_t resourceId, const char* text, const char* secondText);
    // Id 0.
    GDisplayStringAttribute(uint16_t resourceId, const char* text, const char* secondText);
    GDisplayStringAttribute(const GDisplayStringAttribute& other);
    // The GEnableable part and the display string (nothing for itself).
    GDisplayStringAttribute& operator=(const GDisplayStringAttribute& other);
    ~GDisplayStringAttribute() override;

    // Same class, same id and equal display strings.
    bool equals(const GObject& other) const override;
    // Answers 0 and calls no handler.
    uint16_t accept(GPeripheral& peripheral) override;

    GDisplayString& displayString() { return displayString_; }
    const GDisplayString& displayString() const { return displayString_; }
    void setDisplayString(const GDisplayString& other) { displayString_ = other; }

private:
    GDisplayString displayString_;
};
