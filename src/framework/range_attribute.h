// GRangeAttribute: a settings leaf holding a value within a range, with a
// step for counting it up and down. The constructor and setValue keep
// minimum <= value <= maximum and minimum <= maximum, and the constructor a
// nonzero step.
#pragma once

#include <cstdint>

#include "framework/enableable.h"

namespace framework {
inline constexpr uint32_t kRangeAttributeVersion = 1;
inline constexpr int16_t kRangeDefaultStep = 1;
bool registerRangeAttributeClasses();
}  // namespace framework

class GRangeAttribute : public GEnableable {
    QV_PERSISTENT(GRangeAttribute)
    // The GEnableable part + version word + minimum, maximum, step, value.
    // The four fields are taken as stored, without clamping.
    QV_STORED_FIELDS()
public:
    // Minimum 0, maximum 0, step 1, value 0, id 0.
    GRangeAttribute() = default;
    // A maximum below the minimum becomes the minimum, a step of 0 becomes
    // 1 and the value is brought into the range.
    GRangeAttribute(int16_t minimum, int16_t maximum, int16_t step, int16_t value, const uint32_t& id);
    GRangeAttribute(const GRangeAttribute& other) = default;
    GRangeAttribute& operator=(const GRangeAttribute& other) = default;
    ~GRangeAttribute() override;

    // Same class, same id and all four fields equal.
    bool equals(const GObject& other) const override;

    // The peripheral's onRangeAttribute.
    uint16_t accept(GPeripheral& peripheral) override;

    int16_t minimum() const { return minimum_; }
    int16_t maximum() const { return maximum_; }
    int16_t step() const { return step_; }
    int16_t value() const { return value_; }
    int contains(int16_t v) const { return minimum_ <= v && v <= maximum_ ? 1 : 0; }

    // Raised to the minimum when below it, then lowered to the maximum when
    // above it; answers what was stored.
    int16_t setValue(int16_t v);
    // Maximum := m, or the minimum when m is below it; the value is not
    // clamped again. Answers m.
    int16_t setMaximum(int16_t m);
    // Minimum := m, or the maximum when m is above it; answers m.
    int16_t setMinimum(int16_t m);
    // Stored as given (0 too).
    int16_t setStep(int16_t s) {
        step_ = s;
        return s;
    }
    // value + step (value - step) computed in 16 bits, then clamped.
    int16_t increment();
    int16_t decrement();

private:
    int16_t minimum_ = 0;
    int16_t maximum_ = 0;
    int16_t step_ = framework::kRangeDefaultStep;
    int16_t value_ = 0;
};
