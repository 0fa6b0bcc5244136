/*
 * Supplies the defaults a collectable class has until it overrides them: identity by address, no
 * copies, and nothing saved or restored.
 */
#include "classlib/collectable.h"

#include <cstdint>

RWCollectable::~RWCollectable() = default;

RWCollectable* RWCollectable::newSpecies() const { return nullptr; }

RWCollectable* RWCollectable::copy() const { return nullptr; }

RWCollectableId RWCollectable::isA() const { return kRWNilCollectableId; }

uint32_t RWCollectable::binaryStoreSize() const { return 0; }

int RWCollectable::compareTo(const RWCollectable* other) const {
    const auto self = reinterpret_cast<uintptr_t>(this);
    const auto that = reinterpret_cast<uintptr_t>(other);
    if (self == that) return 0;
    return self < that ? -1 : 1;
}

// Agrees with isEqual, since both go by address. The shift mixes higher bits into the low ones,
// which alignment tends to leave zero: 0x1000 gives 0x1200.
uint32_t RWCollectable::hash() const {
    const auto address = reinterpret_cast<uintptr_t>(this);
    return static_cast<uint32_t>(address ^ (address >> 3));
}

bool RWCollectable::isEqual(const RWCollectable* other) const { return other == this; }

void RWCollectable::restoreGuts(RWvistream&) {}

void RWCollectable::restoreGuts(RWFile&) {}

void RWCollectable::saveGuts(RWvostream&) const {}

void RWCollectable::saveGuts(RWFile&) const {}
