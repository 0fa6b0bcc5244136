#include "framework/range_attribute.h"

#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "pipeline/peripheral.h"

namespace {

template <class Out>
void saveRange(Out& out, const GRangeAttribute& attribute) {
    namespace stored = framework::stored;
    attribute.GEnableable::saveGuts(out);
    stored::putVersion(out, framework::kRangeAttributeVersion);
    stored::putI16(out, attribute.minimum());
    stored::putI16(out, attribute.maximum());
    stored::putI16(out, attribute.step());
    stored::putI16(out, attribute.value());
}

struct RangeFields {
    int16_t minimum = 0;
    int16_t maximum = 0;
    int16_t step = 0;
    int16_t value = 0;
};

// Answers whether all four fields arrived.
template <class In>
bool restoreRange(In& in, GRangeAttribute& attribute, RangeFields& fields) {
    namespace stored = framework::stored;
    attribute.GEnableable::restoreGuts(in);
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != framework::kRangeAttributeVersion) return false;
    return stored::getI16(in, fields.minimum) && stored::getI16(in, fields.maximum) &&
           stored::getI16(in, fields.step) && stored::getI16(in, fields.value);
}

}  // namespace

GRangeAttribute::GRangeAttribute(int16_t minimum, int16_t maximum, int16_t step, int16_t value,
                                 const uint32_t& id)
    : GEnableable(id),
      minimum_(minimum),
      maximum_(maximum < minimum ? minimum : maximum),
      step_(step == 0 ? framework::kRangeDefaultStep : step) {
    setValue(value);
}

GRangeAttribute::~GRangeAttribute() = default;

GObject* GRangeAttribute::newSpecies() const { return new GRangeAttribute; }

GObject* GRangeAttribute::copy() const { return new GRangeAttribute(*this); }

RWCollectableId GRangeAttribute::isA() const { return classid::GRangeAttribute; }

bool GRangeAttribute::isKindOf(RWCollectableId classId) const {
    return classId == classid::GRangeAttribute || GEnableable::isKindOf(classId);
}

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
    minimum_ = m > maximum_ ? maximum_ : m;
    return m;
}

// The sum wraps in 16 bits before it is clamped.
int16_t GRangeAttribute::increment() { return setValue(static_cast<int16_t>(int32_t(value_) + step_)); }

int16_t GRangeAttribute::decrement() { return setValue(static_cast<int16_t>(int32_t(value_) - step_)); }

uint32_t GRangeAttribute::binaryStoreSize() const {
    return GEnableable::binaryStoreSize() + sizeof(uint32_t) + 4 * sizeof(int16_t);
}

void GRangeAttribute::saveGuts(RWvostream& stream) const { saveRange(stream, *this); }
void GRangeAttribute::saveGuts(RWFile& file) const { saveRange(file, *this); }

void GRangeAttribute::restoreGuts(RWvistream& stream) {
    RangeFields fields;
    if (!restoreRange(stream, *this, fields)) return;
    minimum_ = fields.minimum;
    maximum_ = fields.maximum;
    step_ = fields.step;
    value_ = fields.value;
}

void GRangeAttribute::restoreGuts(RWFile& file) {
    RangeFields fields;
    if (!restoreRange(file, *this, fields)) return;
    minimum_ = fields.minimum;
    maximum_ = fields.maximum;
    step_ = fields.step;
    value_ = fields.value;
}

uint16_t GRangeAttribute::accept(GPeripheral& peripheral) { return peripheral.onRangeAttribute(*this); }

RWCollectable* GRangeAttribute::createInstance() { return new GRangeAttribute; }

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
