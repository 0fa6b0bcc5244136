// GPersistableLong and GPersistableULong: one persistent 32-bit number,
// signed or unsigned, used as keys of ordered and hashed collections (they
// order and compare by value) and as values in settings trees.
#pragma once

#include <cstdint>

#include "framework/object.h"

namespace framework {
inline constexpr uint32_t kPersistableLongVersion = 1;
bool registerPersistableLongClasses();
}  // namespace framework

class GPersistableLong : public GObject {
    QV_PERSISTENT(GPersistableLong)
    QV_STORED_FIELDS()
public:
    GPersistableLong() = default;
    // A fresh root part (id 0, a new serial number).
    explicit GPersistableLong(int32_t value) : value_(value) {}
    // A fresh root part; the value copied.
    GPersistableLong(const GPersistableLong& other) : GObject(), value_(other.value_) {}
    GPersistableLong& operator=(const GPersistableLong& other) = delete;

    // Same class, same id, same value.
    bool equals(const GObject& other) const override;
    // Same class and same value; the ids are not compared.
    bool isEqual(const RWCollectable* other) const override;
    // For the same class: 0 for equal values, 1 when this one is greater,
    // -1 when smaller (signed). Other classes: the root's order by address.
    int compareTo(const RWCollectable* other) const override;
    // The value, so that objects isEqual treats alike hash alike.
    uint32_t hash() const override;

    int32_t value() const { return value_; }

private:
    int32_t value_ = 0;
};

class GPersistableULong : public GObject {
    QV_PERSISTENT(GPersistableULong)
    QV_STORED_FIELDS()
public:
    GPersistableULong() = default;
    explicit GPersistableULong(uint32_t value) : value_(value) {}
    GPersistableULong(const GPersistableULong& other) : GObject(), value_(other.value_) {}
    GPersistableULong& operator=(const GPersistableULong& other) = delete;

    bool equals(const GObject& other) const override;
    bool isEqual(const RWCollectable* other) const override;
    // As GPersistableLong, comparing unsigned.
    int compareTo(const RWCollectable* other) const override;
    uint32_t hash() const override;

    uint32_t value() const { return value_; }

private:
    uint32_t value_ = 0;
};
