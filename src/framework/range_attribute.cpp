/*
 * Holds a 16-bit value that is clamped into a range whenever it is set or stepped. setValue does
 * that clamping for the constructor, increment and decrement, whereas moving a bound leaves the
 * value alone and reading takes it as stored. Through accept, the object passes itself to a
 * peripheral's handler for this type.
 */
#include "framework/range_attribute.h"

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "pipeline/peripheral.h"

GRangeAttribute::GRangeAttribute(int16_t minimum, int16_t maximum, int16_t step, int16_t value,
                                 const uint32_t& id)
    : GEnableable(id),
      minimum_(minimum),
      maximum_(maximum < minimum ? minimum : maximum),
      step_(step == 0 ? framework::kRangeDefaultStep : step) {
    // Clamping needs both bounds in place, which the initializers above have seen to.
    setValue(value);
}

GRangeAttribute::~GRangeAttribute() = default;

QV_DEFINE_PERSISTENT(GRangeAttribute, GEnableable, classid::GRangeAttribute)
QV_DEFINE_STORED_FIELDS(GRangeAttribute, GEnableable)

bool GRangeAttribute::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* range = dynamic_cast<const GRangeAttribute*>(&other);
    return range && range->minimum_ == minimum_ && range->maximum_ == maximum_ && range->step_ == step_ &&
           range->value_ == value_;
}

int16_t GRangeAttribute::setValue(int16_t v) {
    if (v < minimum_) v = minimum_;
    if (v > maximum_) v = maximum_;
    value_ = v;
    return value_;
}

int16_t GRangeAttribute::setMaximum(int16_t m) {
    maximum_ = m < minimum_ ? minimum_ : m;
    return m;
}

int16_t GRangeAttribute::setMinimum(int16_t m) {
    // The current maximum caps the new minimum, so order matters when a range moves up: going from
    // 0..10 to 20..30, setting the minimum first would store 10, so the maximum has to go first.
    minimum_ = m > maximum_ ? maximum_ : m;
    return m;
}

// The sum wraps in 16 bits before it is clamped.
int16_t GRangeAttribute::increment() { return setValue(static_cast<int16_t>(int32_t(value_) + step_)); }

// Wrapping comes before clamping: -32768 minus 1 turns into 32767 and lands on the maximum, while
// 5 minus 10 gives -5 and stops at a minimum of 0.
int16_t GRangeAttribute::decrement() { return setValue(static_cast<int16_t>(int32_t(value_) - step_)); }

void GRangeAttribute::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kRangeAttributeVersion);
    out.i16(minimum_);
    out.i16(maximum_);
    out.i16(step_);
    out.i16(value_);
}

// All four fields arrive, or none is used.
void GRangeAttribute::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(framework::kRangeAttributeVersion)) return;
    int16_t minimum = 0, maximum = 0, step = 0, value = 0;
    // The order has to match writeOwnFields, as the four values share one type and a swap would go
    // unnoticed.
    if (!in.i16(minimum) || !in.i16(maximum) || !in.i16(step) || !in.i16(value)) return;
    minimum_ = minimum;
    maximum_ = maximum;
    step_ = step;
    value_ = value;
}

uint16_t GRangeAttribute::accept(GPeripheral& peripheral) { return peripheral.onRangeAttribute(*this); }

namespace framework {

namespace {
const GClassRegistration kRangeAttributeClasses[] = {
    {classid::GRangeAttribute, "GRangeAttribute", &GRangeAttribute::createInstance},
};
GClassGroup g_rangeAttributeClasses(kRangeAttributeClasses);
}  // namespace

bool registerRangeAttributeClasses() {
    return g_rangeAttributeClasses.registerClasses(&unregisterGroup<g_rangeAttributeClasses>);
}

}  // namespace framework
