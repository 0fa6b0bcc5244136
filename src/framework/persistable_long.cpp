#include "framework/persistable_long.h"

#include "framework/object_registry.h"
#include "framework/stored_values.h"

namespace {

template <class T>
int orderOf(T a, T b) {
    return a == b ? 0 : (a > b ? 1 : -1);
}

// The value goes as a signed or an unsigned 32-bit number, so that the
// portable text form prints it with its sign.
inline void putNumber(RWFile& f, int32_t v) { framework::stored::putI32(f, v); }
inline void putNumber(RWvostream& s, int32_t v) { framework::stored::putI32(s, v); }
inline void putNumber(RWFile& f, uint32_t v) { framework::stored::putU32(f, v); }
inline void putNumber(RWvostream& s, uint32_t v) { framework::stored::putU32(s, v); }
inline bool getNumber(RWFile& f, int32_t& v) { return framework::stored::getI32(f, v); }
inline bool getNumber(RWvistream& s, int32_t& v) { return framework::stored::getI32(s, v); }
inline bool getNumber(RWFile& f, uint32_t& v) { return framework::stored::getU32(f, v); }
inline bool getNumber(RWvistream& s, uint32_t& v) { return framework::stored::getU32(s, v); }

template <class Out, class T>
void saveNumber(Out& out, const GObject& object, T value) {
    object.GObject::saveGuts(out);
    framework::stored::putVersion(out, framework::kPersistableLongVersion);
    putNumber(out, value);
}

// The value changes only when the number arrived.
template <class In, class T>
void restoreNumber(In& in, GObject& object, T& value) {
    object.GObject::restoreGuts(in);
    uint32_t version = 0;
    if (!framework::stored::getVersion(in, version) || version != framework::kPersistableLongVersion) return;
    T stored = 0;
    if (getNumber(in, stored)) value = stored;
}

}  // namespace

// --- GPersistableLong ---

GObject* GPersistableLong::newSpecies() const { return new GPersistableLong; }
GObject* GPersistableLong::copy() const { return new GPersistableLong(*this); }
RWCollectableId GPersistableLong::isA() const { return classid::GPersistableLong; }

bool GPersistableLong::isKindOf(RWCollectableId classId) const {
    return classId == classid::GPersistableLong || GObject::isKindOf(classId);
}

bool GPersistableLong::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* number = dynamic_cast<const GPersistableLong*>(&other);
    return number && other.isA() == isA() && other.id() == id() && number->value_ == value_;
}

bool GPersistableLong::isEqual(const RWCollectable* other) const {
    const auto* number = dynamic_cast<const GPersistableLong*>(other);
    return number && other->isA() == isA() && number->value_ == value_;
}

int GPersistableLong::compareTo(const RWCollectable* other) const {
    const auto* number = dynamic_cast<const GPersistableLong*>(other);
    if (!number || other->isA() != isA()) return RWCollectable::compareTo(other);
    return orderOf(value_, number->value_);
}

uint32_t GPersistableLong::hash() const { return static_cast<uint32_t>(value_); }

uint32_t GPersistableLong::binaryStoreSize() const {
    return GObject::binaryStoreSize() + sizeof(uint32_t) + sizeof(int32_t);
}

void GPersistableLong::saveGuts(RWvostream& stream) const { saveNumber(stream, *this, value_); }
void GPersistableLong::saveGuts(RWFile& file) const { saveNumber(file, *this, value_); }
void GPersistableLong::restoreGuts(RWvistream& stream) { restoreNumber(stream, *this, value_); }
void GPersistableLong::restoreGuts(RWFile& file) { restoreNumber(file, *this, value_); }

RWCollectable* GPersistableLong::createInstance() { return new GPersistableLong; }

// --- GPersistableULong ---

GObject* GPersistableULong::newSpecies() const { return new GPersistableULong; }
GObject* GPersistableULong::copy() const { return new GPersistableULong(*this); }
RWCollectableId GPersistableULong::isA() const { return classid::GPersistableULong; }

bool GPersistableULong::isKindOf(RWCollectableId classId) const {
    return classId == classid::GPersistableULong || GObject::isKindOf(classId);
}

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
    return orderOf(value_, number->value_);
}

uint32_t GPersistableULong::hash() const { return value_; }

uint32_t GPersistableULong::binaryStoreSize() const {
    return GObject::binaryStoreSize() + sizeof(uint32_t) + sizeof(uint32_t);
}

void GPersistableULong::saveGuts(RWvostream& stream) const { saveNumber(stream, *this, value_); }
void GPersistableULong::saveGuts(RWFile& file) const { saveNumber(file, *this, value_); }
void GPersistableULong::restoreGuts(RWvistream& stream) { restoreNumber(stream, *this, value_); }
void GPersistableULong::restoreGuts(RWFile& file) { restoreNumber(file, *this, value_); }

RWCollectable* GPersistableULong::createInstance() { return new GPersistableULong; }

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
