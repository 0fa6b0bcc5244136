/*
 * Stores numbered flags as a bit array that grows when a higher flag is set. resize() and the
 * reading code build a complete new block and hand it to adopt(), the one place that replaces
 * bytes_ and count_ together. adopt() also keeps the unused high bits of the last byte at zero,
 * and equals() and countSet() depend on that because they work on whole bytes. Tests never grow
 * the record; a bit at or beyond the count reads as clear.
 */
#include "framework/capabilities.h"

#include <cstring>

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "runtime/heap.h"

namespace {

const framework::GClassRegistration kCapabilitiesClasses[] = {
    {classid::GCapabilities, "GCapabilities", &GCapabilities::createInstance},
};
framework::GClassGroup g_capabilitiesClasses(kCapabilitiesClasses);

constexpr uint32_t kBitsPerByte = 8;
constexpr uint32_t kBitIndexMask = kBitsPerByte - 1;

// Bit 10, for example, gives 10 & 7 = 2 and so mask 0x04, used on byte 10 / 8 = 1.
uint8_t maskOf(uint32_t bit) { return static_cast<uint8_t>(1u << (bit & kBitIndexMask)); }

}  // namespace

GCapabilities::GCapabilities() = default;

GCapabilities::GCapabilities(const uint32_t& id, uint32_t count) : GObject(id) { resize(count); }

// The bit may lie beyond count; setCapability then grows the record further.
GCapabilities::GCapabilities(const uint32_t& id, uint32_t count, uint32_t bit) : GObject(id) {
    resize(count);
    setCapability(bit);
}

GCapabilities::GCapabilities(const uint32_t& id, uint32_t count, const uint32_t* bits, uint16_t length)
    : GObject(id) {
    resize(count);
    setCapabilities(bits, length);
}

GCapabilities::GCapabilities(const GCapabilities& other) : GObject(other) {
    // When resize fails the copy stays without bits; a count of 0 skips memcpy, as there is no
    // block to copy.
    if (resize(other.count_) && other.count_) std::memcpy(bytes_, other.bytes_, byteCount(other.count_));
}

GCapabilities& GCapabilities::operator=(const GCapabilities& other) {
    if (this == &other) return *this;
    GObject::operator=(other);
    if (other.count_ == 0) {
        // The new block is filled before adopt() frees the old one, so the old bits survive when
        // memory runs out.
        adopt(nullptr, 0);
    } else if (auto* copied = static_cast<uint8_t*>(runtime::malloc(byteCount(other.count_)))) {
        std::memcpy(copied, other.bytes_, byteCount(other.count_));
        adopt(copied, other.count_);
    }
    return *this;
}

GCapabilities::~GCapabilities() { runtime::free(bytes_); }

void GCapabilities::adopt(uint8_t* bytes, uint32_t bits) {
    if (bytes != bytes_) runtime::free(bytes_);
    bytes_ = bytes;
    count_ = bytes ? bits : 0;
    // Clears the bits past the count in a partly used last byte. For count 10, maskOf(10) - 1 is
    // 0x04 - 1 = 0x03, so byte 1 keeps only bits 8 and 9. A multiple of 8 has no partial byte and
    // must not index one past the end.
    if (count_ & kBitIndexMask) bytes_[count_ / kBitsPerByte] &= static_cast<uint8_t>(maskOf(count_) - 1);
}

bool GCapabilities::resize(uint32_t bits) {
    if (bits == count_) return true;
    if (bits > framework::kMaxCapabilityBits) return false;
    if (bits == 0) {
        adopt(nullptr, 0);
        return true;
    }
    auto* grown = static_cast<uint8_t*>(runtime::malloc(byteCount(bits)));
    if (!grown) return false;
    std::memset(grown, 0, byteCount(bits));
    // Copies the smaller of the two sizes. Shrinking from 16 to 10 bits copies 2 bytes, and
    // adopt() then clears bits 10 to 15.
    const uint32_t kept = bits < count_ ? byteCount(bits) : byteCount(count_);
    if (kept) std::memcpy(grown, bytes_, kept);
    adopt(grown, bits);
    return true;
}

QV_DEFINE_PERSISTENT(GCapabilities, GObject, classid::GCapabilities)
QV_DEFINE_STORED_FIELDS(GCapabilities, GObject)

bool GCapabilities::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* caps = dynamic_cast<const GCapabilities*>(&other);
    if (!caps || caps->count_ != count_) return false;
    return count_ == 0 || std::memcmp(bytes_, caps->bytes_, byteCount(count_)) == 0;
}

// --- Bits ---------------------------------------------------------------------------

void GCapabilities::setCapability(uint32_t bit) {
    // The limit is tested before bit + 1 is formed. Otherwise 0xFFFFFFFF would wrap to 0, and
    // resize(0) would succeed by dropping the whole block.
    if (bit >= count_ && (bit >= framework::kMaxCapabilityBits || !resize(bit + 1))) return;
    bytes_[bit / kBitsPerByte] |= maskOf(bit);
}

void GCapabilities::setCapabilities(const uint32_t* bits, uint16_t length) {
    if (!bits) return;
    // 64 bits wide so that adding 1 to the largest 32-bit number cannot wrap.
    uint64_t needed = count_;
    for (uint16_t i = 0; i < length; ++i)
        if (uint64_t{bits[i]} + 1 > needed) needed = uint64_t{bits[i]} + 1;
    // Grows once for the whole list. A listed number beyond the limit prevents any growth, and the
    // loop below then sets only bits under the present count.
    if (needed > count_ && needed <= framework::kMaxCapabilityBits) resize(static_cast<uint32_t>(needed));
    for (uint16_t i = 0; i < length; ++i)
        if (bits[i] < count_) bytes_[bits[i] / kBitsPerByte] |= maskOf(bits[i]);
}

void GCapabilities::clearCapability(uint32_t bit) {
    if (bit < count_) bytes_[bit / kBitsPerByte] &= static_cast<uint8_t>(~maskOf(bit));
}

void GCapabilities::clearCapabilities(const uint32_t* bits, uint16_t length) {
    if (!bits) return;
    for (uint16_t i = 0; i < length; ++i) clearCapability(bits[i]);
}

int GCapabilities::hasCapability(uint32_t bit) const {
    return bit < count_ && (bytes_[bit / kBitsPerByte] & maskOf(bit)) ? 1 : 0;
}

int GCapabilities::hasAllCapabilities(const uint32_t* bits, uint16_t length) const {
    // Also settles a null list: it passes with length 0 and fails with any other length.
    if (!allInRange(bits, length)) return 0;
    for (uint16_t i = 0; i < length; ++i)
        if (!hasCapability(bits[i])) return 0;
    return 1;
}

int GCapabilities::hasAnyCapability(const uint32_t* bits, uint16_t length) const {
    // An empty or null list answers 0 here, whereas hasAllCapabilities answers 1 for an empty one.
    if (!bits) return 0;
    for (uint16_t i = 0; i < length; ++i)
        if (hasCapability(bits[i])) return 1;
    return 0;
}

int GCapabilities::allInRange(const uint32_t* bits, uint16_t length) const {
    if (!bits) return length == 0 ? 1 : 0;
    for (uint16_t i = 0; i < length; ++i)
        if (bits[i] >= count_) return 0;
    return 1;
}

uint32_t GCapabilities::countSet() const {
    uint32_t set = 0;
    for (uint32_t i = 0; i < byteCount(count_); ++i) set += static_cast<uint32_t>(__builtin_popcount(bytes_[i]));
    return set;
}

// --- Persistence -------------------------------------------------------------------------

void GCapabilities::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kCapabilitiesVersion);
    out.u32(count_);
    // No bytes follow a count of 0, which matches the early return in readOwnFields.
    if (count_) out.bytes(bytes_, byteCount(count_));
}

void GCapabilities::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(framework::kCapabilitiesVersion)) return;
    uint32_t bits = 0;
    if (!in.u32(bits) || bits == 0) return;
    // Both checks come before the allocation, so a damaged count neither reserves memory nor
    // starts a read that cannot finish.
    if (bits > framework::kMaxCapabilityBits || !in.canHold(byteCount(bits))) {
        in.markFailed();
        return;
    }
    auto* read = static_cast<uint8_t*>(runtime::malloc(byteCount(bits)));
    if (!read) return;
    if (!in.bytes(read, byteCount(bits))) {
        runtime::free(read);
        return;
    }
    // Only a fully read block gets here; adopt() frees the old one and clears stray stored bits
    // beyond the count.
    adopt(read, bits);
}

namespace framework {

bool registerCapabilitiesClasses() { return g_capabilitiesClasses.registerClasses(&unregisterGroup<g_capabilitiesClasses>); }

}  // namespace framework
