// Small framework classes for the root's tests: a leaf that counts its
// destructions, a graphics-attribute leaf, and a composite that keeps its
// children in counted pointers. Their ids lie outside the driver's ids and
// outside the range written by name.
#pragma once

#include <cstdint>
#include <vector>

#include "classlib/factory.h"
#include "engine/testing.h"
#include "framework/counted_ptr.h"
#include "framework/graphic_attribute.h"
#include "framework/object_iterator.h"
#include "support/heap_balance.h"

#include <gtest/gtest.h>

namespace testclasses {

inline constexpr RWCollectableId kLeafId = 0x5A01;
inline constexpr RWCollectableId kPenLikeId = 0x5A02;
inline constexpr RWCollectableId kCompositeId = 0x5A03;

// Destructions of Leaf objects, and the serial numbers in the order they died.
inline int g_leafDestroyed = 0;
inline std::vector<uint32_t> g_destroyedSerials;

class Leaf : public GEnableable {
public:
    Leaf() = default;
    explicit Leaf(const uint32_t& id) : GEnableable(id) {}
    ~Leaf() override {
        ++g_leafDestroyed;
        g_destroyedSerials.push_back(serialNumber());
    }
    GObject* newSpecies() const override { return new Leaf; }
    GObject* copy() const override { return new Leaf(*this); }
    RWCollectableId isA() const override { return kLeafId; }
    bool isKindOf(RWCollectableId classId) const override {
        return classId == kLeafId || GEnableable::isKindOf(classId);
    }
    static RWCollectable* create() { return new Leaf; }
};

class PenLike : public GGraphicAttribute {
public:
    PenLike() = default;
    explicit PenLike(const uint32_t& id) : GGraphicAttribute(id) {}
    GObject* newSpecies() const override { return new PenLike; }
    GObject* copy() const override { return new PenLike(*this); }
    RWCollectableId isA() const override { return kPenLikeId; }
    bool isKindOf(RWCollectableId classId) const override {
        return classId == kPenLikeId || GGraphicAttribute::isKindOf(classId);
    }
    static RWCollectable* create() { return new PenLike; }
};

class Composite;

class CompositeIterator : public GObjectIterator {
public:
    explicit CompositeIterator(std::vector<GCountedPtr>& children) : children_(children) {}
    GObject* current() override {
        return position_ >= 0 && position_ < static_cast<long>(children_.size())
                   ? children_[position_].get()
                   : nullptr;
    }
    bool advance() override {
        ++position_;
        if (position_ < static_cast<long>(children_.size())) return true;
        position_ = -1;
        return false;
    }
    void reset() override { position_ = -1; }

private:
    std::vector<GCountedPtr>& children_;
    long position_ = -1;
};

// Just enough of a composite for the root's algorithms: insert, iterate,
// count and copy.
class Composite : public GObject {
public:
    Composite() = default;
    explicit Composite(const uint32_t& id) : GObject(id) {}
    GObject* newSpecies() const override { return new Composite; }
    GObject* copy() const override { return new Composite(*this); }
    RWCollectableId isA() const override { return kCompositeId; }
    bool isKindOf(RWCollectableId classId) const override {
        return classId == kCompositeId || GObject::isKindOf(classId);
    }
    void insert(GObject* object) override {
        if (object) children_.emplace_back(object);
    }
    GObject* asComposite() override { return this; }
    uint32_t entries() const override { return static_cast<uint32_t>(children_.size()); }
    GObjectIterator* createIterator() override { return new CompositeIterator(children_); }
    GObject* child(std::size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
    static RWCollectable* create() { return new Composite; }

private:
    std::vector<GCountedPtr> children_;
};

// Checks that a test gives back every block it took from the driver's heap.
// It also resets the leaves' destruction records.
class HeapBalanceTest : public qvtest::HeapBalanceTest {
protected:
    void SetUp() override {
        qvtest::HeapBalanceTest::SetUp();
        g_leafDestroyed = 0;
        g_destroyedSerials.clear();
    }
};

}  // namespace testclasses
