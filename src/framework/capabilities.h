// GCapabilities: a growable set of numbered capability flags, tested one
// flag at a time. Bit n lives in byte n / 8 under the mask 1 << (n mod 8);
// every bit at or beyond the count reads as clear, so a record restored from
// older data with fewer bits answers "lacks it" for the bits it does not
// have.
//
// Stored part (after the root part): version 1, the bit count (unsigned
// 32-bit), then (count + 7) / 8 bytes, lowest first.
#pragma once

#include <cstdint>

#include "framework/object.h"

namespace framework {
inline constexpr uint32_t kCapabilitiesVersion = 1;
// The most bits a record holds; a bit beyond it is never set and a stored
// count beyond it is refused as damaged.
inline constexpr uint32_t kMaxCapabilityBits = 1u << 20;
// Registers GCapabilities with the class factory (an initialiser of the run time).
bool registerCapabilitiesClasses();
}  // namespace framework

class GCapabilities : public GObject {
    QV_PERSISTENT(GCapabilities)
    // The root's 12, 8 for version and count, and the bytes.
    // Version 1 only. A stored count of 0 keeps the current bits; otherwise
    // the bits are replaced by the stored ones once all of them arrived.
    QV_STORED_FIELDS()
public:
    // Id 0, no bits.
    GCapabilities();
    // `count` bits, all clear; then the given bit, or every listed bit, set.
    GCapabilities(const uint32_t& id, uint32_t count);
    GCapabilities(const uint32_t& id, uint32_t count, uint32_t bit);
    GCapabilities(const uint32_t& id, uint32_t count, const uint32_t* bits, uint16_t length);
    // Id, serial number and bits.
    GCapabilities(const GCapabilities& other);
    GCapabilities& operator=(const GCapabilities& other);
    ~GCapabilities() override;

    // Same object; or same class, same id, same count and same bits.
    bool equals(const GObject& other) const override;

    // Sets the bit, first growing the record to bit + 1 bits when needed.
    void setCapability(uint32_t bit);
    // Grows the record to (largest listed bit + 1) bits when that is more,
    // then sets every listed bit.
    void setCapabilities(const uint32_t* bits, uint16_t length);
    // Clears the bit when it lies below the count; otherwise nothing.
    void clearCapability(uint32_t bit);
    void clearCapabilities(const uint32_t* bits, uint16_t length);
    // 1 when the bit lies below the count and is set, else 0.
    int hasCapability(uint32_t bit) const;
    // 0 when any listed bit lies beyond the count; else 1 when every listed
    // bit is set (also for an empty list).
    int hasAllCapabilities(const uint32_t* bits, uint16_t length) const;
    // 1 when some listed bit lies below the count and is set.
    int hasAnyCapability(const uint32_t* bits, uint16_t length) const;
    // 1 when every listed bit lies below the count.
    int allInRange(const uint32_t* bits, uint16_t length) const;
    uint32_t size() const { return count_; }
    uint32_t countSet() const;

private:
    static uint32_t byteCount(uint32_t bits) { return static_cast<uint32_t>((uint64_t{bits} + 7) / 8); }
    // Makes the record `bits` bits long, keeping the bits below both counts
    // and clearing the new ones. False (nothing changed) beyond the most
    // bits or when memory runs out.
    bool resize(uint32_t bits);
    // Takes over a buffer of byteCount(bits) bytes; bits beyond the count
    // in the last byte are cleared.
    void adopt(uint8_t* bytes, uint32_t bits);

    uint32_t count_ = 0;
    uint8_t* bytes_ = nullptr;
};
