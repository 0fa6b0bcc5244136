// The collectable root of the class library: every object that can be saved
// to and restored from the library's streams and files, and created again
// from its class id by the class factory, derives from RWCollectable.
#pragma once

#include <cstdint>

class RWvistream;
class RWvostream;
class RWFile;

// A class id: the 16-bit number that names a persistent class.
using RWCollectableId = uint16_t;

// Id of the library's own nil object. A null pointer is never written with
// it: object streams write null as a back reference to entry 0.
inline constexpr RWCollectableId kRWNilCollectableId = 32775;

// The library's own collection classes use this range of ids.
inline constexpr RWCollectableId kRWLibraryFirstId = 32771;
inline constexpr RWCollectableId kRWLibraryLastId = 32863;

// Classes with an id in this range are written to object streams by name.
inline constexpr RWCollectableId kRWFirstNamedClassId = 0x9000;
inline constexpr RWCollectableId kRWLastNamedClassId = 0xF000;

class RWCollectable {
public:
    RWCollectable() = default;
    RWCollectable(const RWCollectable&) = default;
    RWCollectable& operator=(const RWCollectable&) = default;

    // The twelve operations every collectable class provides, in this
    // order. The bodies here answer 0 or null, or do nothing, so that a
    // class that leaves one out is still safe to call.

    // A new default-constructed object of the same class, or null.
    virtual RWCollectable* newSpecies() const;
    // A new copy of this object, or null.
    virtual RWCollectable* copy() const;
    // The class id.
    virtual RWCollectableId isA() const;
    virtual ~RWCollectable();
    // Bytes that saveGuts(RWFile&) writes.
    virtual uint32_t binaryStoreSize() const;
    // Order by address: 0 for the same object, -1 when this one lies lower.
    virtual int compareTo(const RWCollectable* other) const;
    // The address folded with itself shifted right by 3, in 32 bits.
    virtual uint32_t hash() const;
    // Identity here; classes with a value compare their values.
    virtual bool isEqual(const RWCollectable* other) const;
    virtual void restoreGuts(RWvistream& stream);
    virtual void restoreGuts(RWFile& file);
    virtual void saveGuts(RWvostream& stream) const;
    virtual void saveGuts(RWFile& file) const;
};
