// GValue32Attribute: a settings leaf holding an unsigned 32-bit value. It is
// never dispatched: its accept answers 0 and calls no handler.
#pragma once

#include <cstdint>

#include "framework/enableable.h"

namespace framework {
inline constexpr uint32_t kValue32AttributeVersion = 1;
bool registerValue32AttributeClasses();
}  // namespace framework

class GValue32Attribute : public GEnableable {
    QV_PERSISTENT(GValue32Attribute)
    QV_STORED_FIELDS()
public:
    GValue32Attribute() = default;
    GValue32Attribute(uint32_t value, const uint32_t& id) : GEnableable(id), value_(value) {}
    GValue32Attribute(const GValue32Attribute& other) = default;
    GValue32Attribute& operator=(const GValue32Attribute& other) = default;
    ~GValue32Attribute() override;

    // Same class, same id, same value.
    bool equals(const GObject& other) const override;

    // Answers 0; no handler is called.
    uint16_t accept(GPeripheral& peripheral) override;

    uint32_t value() const { return value_; }
    uint32_t setValue(uint32_t value) {
        value_ = value;
        return value_;
    }

private:
    uint32_t value_ = 0;
};
