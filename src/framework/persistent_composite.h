// MPersistentComposite: the general container of the framework, an ordered
// list of children held through counted pointers, with the container
// protocol of the object root implemented over it and saved and restored
// with its children. The configuration, the resource-mapping list and the
// association list derive from it, and the select operations of every
// object hand out new instances of it.
//
// GChildVector is the ordered vector of counted pointers that the persistent
// composite and the attribute composites keep their children in; its
// capacity follows fixed rules (10 at construction, 64 more whenever it is
// full, 64 again after clear and restore) that callers can observe.
// MPersistentCompositeIterator walks such a vector.
//
// Ownership: insert takes a counted reference; a refused object is let go
// through a counted reference, so it dies only when nobody else holds it.
// remove hands the caller an object to delete: the child itself when the
// composite held its last reference, else a copy. find lends a pointer.
// replace stores a deep copy of the replacement, which stays the caller's.
#pragma once

#include <cstdint>

#include "classlib/persist.h"
#include "framework/counted_ptr.h"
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

inline constexpr uint32_t kPersistentCompositeVersion = 1;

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

class MPersistentComposite : public GObject {
public:
    MPersistentComposite();
    explicit MPersistentComposite(const uint32_t& id);
    // Same id and serial number; the children are shared.
    MPersistentComposite(const MPersistentComposite& other);
    // Nothing when the two do not differ; otherwise id, serial number and
    // the children (shared) are taken over from the other.
    MPersistentComposite& operator=(const MPersistentComposite& other);
    ~MPersistentComposite() override;

    GObject* newSpecies() const override;
    GObject* copy() const override;
    RWCollectableId isA() const override;
    bool isKindOf(RWCollectableId classId) const override;
    // Same class, same id, same count, no pair of children differs.
    bool equals(const GObject& other) const override;

    // Root part + version word + count + every child's object record.
    uint32_t binaryStoreSize() const override;
    void saveGuts(RWvostream& stream) const override;
    void saveGuts(RWFile& file) const override;
    // An unknown version leaves the children alone. Otherwise the children
    // are released, the capacity becomes 64 and the stored children are
    // appended in order. Reading stops at the first failure; a count beyond
    // what the carrier can still hold fails the carrier; children the
    // composite does not accept (acceptsStoredChild) and nil records are
    // left out.
    void restoreGuts(RWvistream& stream) override;
    void restoreGuts(RWFile& file) override;

    void insert(GObject* object) override;
    void prepend(GObject* object) override;
    GObject* remove(const GObject* object) override;
    GObject* removeById(uint32_t id) override;
    GObject* removeByClass(RWCollectableId classId) override;
    int replaceById(uint32_t id, const GObject* replacement) override;
    int replaceByClass(RWCollectableId classId, const GObject* replacement) override;
    int replace(const GObject* object, const GObject* replacement) override;
    int replaceByKind(RWCollectableId classId, const GObject* replacement) override;
    void clear() override;

    // Depth first: each child when it matches, else its own search. The
    // composite never tests itself. findEqual matches by equals.
    GObject* findById(uint32_t id) override;
    GObject* findByClass(RWCollectableId classId) override;
    GObject* findEqual(const GObject& object) override;
    GObject* findByKind(RWCollectableId classId) override;

    GObject* collectByClass(RWCollectableId classId, GObject* composite) override;
    GObject* collectById(uint32_t id, GObject* composite) override;
    GObject* collectByKind(RWCollectableId classId, GObject* composite) override;
    GObject* selectById(uint32_t id) override;
    GObject* selectByClass(RWCollectableId classId) override;
    GObject* selectByKind(RWCollectableId classId) override;

    GObject* asComposite() override;
    uint32_t entries() const override;
    uint32_t totalEntries() const override;
    GObjectIterator* createIterator() override;

    // Calls the function for every child, in order.
    virtual void apply(GChildFunction function, void* userData);
    // The first child the predicate answers nonzero for (borrowed), or null.
    virtual GObject* findFirst(GChildPredicate predicate, void* userData);

    uint32_t capacity() const { return children_.capacity(); }
    // The direct child at the index (borrowed), or null.
    GObject* at(uint32_t index) const { return children_.at(index); }

    static RWCollectable* createInstance();

protected:
    // Whether a restore keeps a stored child. The composite keeps any
    // framework object; derived lists that hold one kind refuse the others.
    virtual bool acceptsStoredChild(const GObject& child) const;
    GChildVector& children() { return children_; }
    const GChildVector& children() const { return children_; }

private:
    template <class Out>
    void save(Out& out) const;
    template <class In>
    void restore(In& in);
    static bool replaceThrough(GObject& composite, uint32_t index, GObject* object);
    int replaceWith(int64_t index, const GObject* replacement);

    GChildVector children_;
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

// Writes the count and every child's object record.
template <class Out>
void saveChildren(Out& out, const GChildVector& children) {
    stored::putU32(out, children.count());
    for (uint32_t i = 0; i < children.count(); ++i) recursiveSaveOn(out, children.at(i));
}

// The stored size of saveChildren's output (shared children count once
// inside a top-level size).
uint32_t childrenStoreSize(const GChildVector& children);

// Reads what saveChildren wrote into an emptied vector of capacity 64.
// `accepts` decides which framework objects may be children; the object
// reader refuses the others (a fresh one is deleted and later references to
// it read as null), so nothing the vector drops can be named again later in
// the same restore. Reading stops at the first failure, and a count beyond
// what the carrier can still hold fails the carrier. Nil records and
// refused children are left out.
template <class In, class Accepts>
void restoreChildren(In& in, GChildVector& children, Accepts accepts) {
    children.clear(kChildVectorResetCapacity);
    uint32_t count = 0;
    if (!stored::getU32(in, count)) return;
    if (!stored::canHold(in, count)) {
        stored::markFailed(in);
        return;
    }
    const RWClassCheck check = [&accepts](const RWCollectable& candidate) {
        const auto* object = dynamic_cast<const GObject*>(&candidate);
        return object != nullptr && accepts(*object);
    };
    for (uint32_t i = 0; i < count && stored::isGood(in); ++i) {
        auto* child = dynamic_cast<GObject*>(recursiveRestoreFrom(in, nullptr, check));
        if (!child) continue;
        if (!children.append(child)) {
            // No room: the whole record is refused, so that no half-built
            // composite is handed on.
            stored::markFailed(in);
            if (child->referenceCount() < 0) releaseObject(child);
            return;
        }
    }
}

// Registers the persistent composite with the class factory (an initialiser
// of the run time).
bool registerPersistentCompositeClasses();
}  // namespace framework
