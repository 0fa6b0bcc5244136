/*
 * Implements two objects that each wrap one 32-bit number, signed or unsigned, with the same logic
 * written out for both. equals also demands the same id, while isEqual, compareTo and hash leave
 * the id out, so the three agree with each other when the objects serve as keys. The stored form
 * is a version followed by the number.
 */
#include "framework/persistable_long.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

namespace {

template <class T>
int orderOf(T a, T b) {
    // Compared rather than subtracted: -2147483648 minus 1 would overflow as signed, and 1 minus 2
    // would wrap to 4294967295 as unsigned.
    return a == b ? 0 : (a > b ? 1 : -1);
}

}  // namespace

// --- GPersistableLong ---

QV_DEFINE_PERSISTENT(GPersistableLong, GObject, classid::GPersistableLong)
QV_DEFINE_STORED_FIELDS(GPersistableLong, GObject)

bool GPersistableLong::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* number = dynamic_cast<const GPersistableLong*>(&other);
    // An object of a derived class would pass the cast, so the class ids must match too.
    return number && other.isA() == isA() && other.id() == id() && number->value_ == value_;
}

bool GPersistableLong::isEqual(const RWCollectable* other) const {
    const auto* number = dynamic_cast<const GPersistableLong*>(other);
    // A null pointer gives a null cast and answers false before other is used.
    return number && other->isA() == isA() && number->value_ == value_;
}

int GPersistableLong::compareTo(const RWCollectable* other) const {
    const auto* number = dynamic_cast<const GPersistableLong*>(other);
    // The cast is tested first, so isA is not called on a null pointer.
    if (!number || other->isA() != isA()) return RWCollectable::compareTo(other);
    return orderOf(value_, number->value_);
}

// -1 hashes as 4294967295. The class plays no part, so a GPersistableULong of that value hashes
// alike and isEqual has to tell the two apart.
uint32_t GPersistableLong::hash() const { return static_cast<uint32_t>(value_); }

// The value goes as a signed 32-bit number, so that the portable text form
// prints it with its sign.
void GPersistableLong::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kPersistableLongVersion);
    out.i32(value_);
}

// The value changes only when the number arrived.
void GPersistableLong::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(framework::kPersistableLongVersion)) return;
    int32_t value = 0;
    if (in.i32(value)) value_ = value;
}

// --- GPersistableULong ---

QV_DEFINE_PERSISTENT(GPersistableULong, GObject, classid::GPersistableULong)
QV_DEFINE_STORED_FIELDS(GPersistableULong, GObject)

bool GPersistableULong::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* number = dynamic_cast<const GPersistableULong*>(&other);
    return number && other.isA() == isA() && other.id() == id() && number->value_ == value_;
}

bool GPersistableULong::isEqual(const RWCollectable* other) const {
    const auto* number = dynamic_cast<const GPersistableULong*>(other);
    return number && other->isA() == isA() && number->value_ == value_;
}

int GPersistableULong::compareTo(const RWCollectable* other) const {
    const auto* number = dynamic_cast<const GPersistableULong*>(other);
    if (!number || other->isA() != isA()) return RWCollectable::compareTo(other);
    // The order is unsigned: 3000000000 ranks above 5, though the same bits read as signed would
    // be -1294967296 and rank below it.
    return orderOf(value_, number->value_);
}

uint32_t GPersistableULong::hash() const { return value_; }

// The value goes as a unsigned 32-bit number, so that the portable text form
// prints it without a sign.
void GPersistableULong::writeOwnFields(GFieldWriter& out) const {
    // Both classes share this version number, so raising it changes what both of them write and
    // expect.
    out.version(framework::kPersistableLongVersion);
    out.u32(value_);
}

// The value changes only when the number arrived.
void GPersistableULong::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(framework::kPersistableLongVersion)) return;
    uint32_t value = 0;
    if (in.u32(value)) value_ = value;
}

namespace framework {

namespace {
const GClassRegistration kPersistableLongClasses[] = {
    {classid::GPersistableLong, "GPersistableLong", &GPersistableLong::createInstance},
    {classid::GPersistableULong, "GPersistableULong", &GPersistableULong::createInstance},
};
GClassGroup g_persistableLongClasses(kPersistableLongClasses);
}  // namespace

bool registerPersistableLongClasses() {
    return g_persistableLongClasses.registerClasses(&unregisterGroup<g_persistableLongClasses>);
}

}  // namespace framework
