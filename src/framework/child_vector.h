// GChildVector: the ordered vector of counted pointers that composites keep
// their children in; its capacity follows fixed rules (10 at construction,
// 64 more whenever it is full, 64 again after clear and restore) that
// callers can observe. MPersistentCompositeIterator walks such a vector.
//
// Below the vector stand the walks every composite shares (find, collect,
// remove and replace over the children, depth first), the comparison of
// two child lists and the stored form of a child list, written through the
// carrier-neutral field writer and read back through the field reader.
//
// Ownership: append takes a counted reference; a refused object is let go
// through a counted reference (releaseObject), so it dies only when nobody
// else holds it. removeAt hands the caller an object to delete: the child
// itself when the vector held its last reference, else a copy.
#pragma once

#include <cstdint>

#include "classlib/persist.h"
#include "framework/counted_ptr.h"
#include "framework/fields.h"
#include "framework/object.h"
#include "framework/object_iterator.h"
#include "framework/stored_values.h"

namespace framework {

// Capacities of a child vector.
inline constexpr uint32_t kChildVectorInitialCapacity = 10;
inline constexpr uint32_t kChildVectorGrowth = 64;
inline constexpr uint32_t kChildVectorResetCapacity = 64;
// Most children a vector holds; an insert beyond it is refused.
inline constexpr uint32_t kChildVectorMaxCount = 0x1FFFFFBF;

// Lets go of an object through a counted reference: an object nobody holds
// is deleted, one held elsewhere stays alive. The "is deleted" of every
// refusing insert goes through this.
void releaseObject(GObject* object);

}  // namespace framework

// Called once per child with its counted-pointer element and the caller's data.
using GChildFunction = void (*)(GCountedPtr& child, void* userData);
// Answers nonzero for the child wanted.
using GChildPredicate = int (*)(GCountedPtr& child, void* userData);

class GChildVector {
public:
    explicit GChildVector(uint32_t capacity = framework::kChildVectorInitialCapacity);
    // A new element array of the source's capacity sharing every child (an
    // added reference each). When memory runs out the vector is empty.
    GChildVector(const GChildVector& other);
    // Rebuilds this vector with the other's capacity, sharing its children.
    GChildVector& operator=(const GChildVector& other);
    // Releases every child.
    ~GChildVector();

    uint32_t count() const { return count_; }
    uint32_t capacity() const { return capacity_; }
    bool isEmpty() const { return count_ == 0; }

    // The child at the index, borrowed. A bad index is reported to the class
    // library's error handler and answers null.
    GObject* at(uint32_t index) const;
    GCountedPtr& element(uint32_t index) { return elements_[index]; }
    // Index of the very object among the children, or -1.
    int64_t indexOf(const GObject* object) const;
    // Calls the function once per child, in order (nothing for null).
    void forEach(GChildFunction function, void* userData);
    // The first child the predicate accepts, borrowed; null when none (or
    // for a null predicate).
    GObject* firstThat(GChildPredicate predicate, void* userData);

    // Adds the object at the end (or the front), taking a counted
    // reference. False, with the object untouched, for null, beyond the
    // most children or when memory runs out.
    bool append(GObject* object);
    bool prepend(GObject* object);
    // Unlinks the child at the index (later children move down one) and
    // hands it out: the child itself when this vector held its last
    // reference, else a copy. Null for a bad index.
    GObject* removeAt(uint32_t index);
    // Puts the object in place of the child at the index, releasing the old
    // child. False for a bad index or a null object.
    bool replaceAt(uint32_t index, GObject* object);
    // Releases every child; the capacity becomes `capacity` (kept as it was
    // when the new array cannot be had).
    void clear(uint32_t capacity = framework::kChildVectorResetCapacity);

private:
    bool reserveOneMore();
    void adopt(GCountedPtr* elements, uint32_t capacity);

    GCountedPtr* elements_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
};

// Stands before the first child when made; advance moves it on.
class MPersistentCompositeIterator : public GObjectIterator {
public:
    // Puts `object` in place of the child at `index` under the composite's
    // own rules; answers whether it was put there (a refused object has
    // been let go).
    using Replacer = bool (*)(GObject& composite, uint32_t index, GObject* object);

    MPersistentCompositeIterator(GObject& composite, GChildVector& children, Replacer replacer = nullptr);

    // The child at the position, borrowed; null while the iterator stands
    // on none.
    GObject* current() override;
    // Replaces the current child with the object (the old child is
    // released). Off a child the object is let go.
    void insert(GObject* object) override;
    // Position + 1: true while it names a child; at the end the position
    // returns to -1 and the answer is false.
    bool advance() override;
    void reset() override;

    int32_t position() const { return position_; }

private:
    GObject& composite_;
    GChildVector& children_;
    Replacer replacer_;
    int32_t position_ = -1;
};

namespace framework {

// The walks the composites share. Children are visited in order; `match`
// tests a child, `recurse` asks the child the same question about its own
// subtree.

// The first child that matches, else the first non-null answer of a child.
template <class Match, class Recurse>
GObject* findInChildren(const GChildVector& children, Match match, Recurse recurse) {
    for (uint32_t i = 0; i < children.count(); ++i) {
        GObject* child = children.at(i);
        if (!child) continue;
        if (match(*child)) return child;
        if (GObject* hit = recurse(*child)) return hit;
    }
    return nullptr;
}

// Asks every child, in order, to collect into `composite`; answers it.
template <class Collect>
GObject* collectFromChildren(const GChildVector& children, GObject* composite, Collect collect) {
    for (uint32_t i = 0; i < children.count(); ++i)
        if (GObject* child = children.at(i)) collect(*child, composite);
    return composite;
}

// Hands out a selection that holds something; an empty one is deleted.
GObject* keepWhenFilled(GObject* selection);

// The first child that matches is unlinked and handed out (itself or a
// copy); else the first non-null answer of a child.
template <class Match, class Recurse>
GObject* removeFromChildren(GChildVector& children, Match match, Recurse recurse) {
    for (uint32_t i = 0; i < children.count(); ++i) {
        GObject* child = children.at(i);
        if (!child) continue;
        if (match(*child)) return children.removeAt(i);
        if (GObject* removed = recurse(*child)) return removed;
    }
    return nullptr;
}

// `put` replaces the first child that matches and answers its result; else
// the first nonzero answer of a child; 0 when nothing matched.
template <class Match, class Recurse, class Put>
int replaceInChildren(GChildVector& children, Match match, Recurse recurse, Put put) {
    for (uint32_t i = 0; i < children.count(); ++i) {
        GObject* child = children.at(i);
        if (!child) continue;
        if (match(*child)) return put(i);
        if (int replaced = recurse(*child)) return replaced;
    }
    return 0;
}

// 1 plus the totalEntries of every child.
uint32_t totalEntriesOf(const GChildVector& children);

// Equal counts and, in order, children that do not differ (a null child
// never matches).
bool sameChildren(const GChildVector& a, const GChildVector& b);

// Writes the count and every child's object record (shared children are
// written once within a top-level save).
void saveChildren(GFieldWriter& out, const GChildVector& children);

// Reads what saveChildren wrote into an emptied vector of capacity 64.
// `accepts` decides which framework objects may be children; the object
// reader refuses the others (a fresh one is deleted and later references to
// it read as null), so nothing the vector drops can be named again later in
// the same restore. Reading stops at the first failure, and a count beyond
// what the carrier can still hold fails the carrier. Nil records and
// refused children are left out.
template <class Accepts>
void restoreChildren(GFieldReader& in, GChildVector& children, Accepts accepts) {
    children.clear(kChildVectorResetCapacity);
    uint32_t count = 0;
    if (!in.u32(count)) return;
    if (!in.canHold(count)) {
        in.markFailed();
        return;
    }
    const RWClassCheck check = [&accepts](const RWCollectable& candidate) {
        const auto* object = dynamic_cast<const GObject*>(&candidate);
        return object != nullptr && accepts(*object);
    };
    for (uint32_t i = 0; i < count && in.good(); ++i) {
        auto* child = dynamic_cast<GObject*>(in.object(nullptr, check));
        if (!child) continue;
        if (!children.append(child)) {
            // No room: the whole record is refused, so that no half-built
            // composite is handed on.
            in.markFailed();
            if (child->referenceCount() < 0) releaseObject(child);
            return;
        }
    }
}

}  // namespace framework
