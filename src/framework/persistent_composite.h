// MPersistentComposite: the general container of the framework, an ordered
// list of children held through counted pointers, with the container
// protocol of the object root (GForwardingComposite over a vector of its
// own) and saved and restored with its children. The configuration, the
// resource-mapping list and the association list derive from it, the
// command, graphic and peripheral composites hold one as their list, and
// the select operations of most objects hand out new instances of it.
//
// Ownership: insert takes a counted reference; a refused object is let go
// through a counted reference, so it dies only when nobody else holds it.
// remove hands the caller an object to delete: the child itself when the
// composite held its last reference, else a copy. find lends a pointer.
// replace stores a deep copy of the replacement, which stays the caller's.
#pragma once

#include <cstdint>

#include "framework/child_vector.h"
#include "framework/forwarding_composite.h"
#include "framework/object.h"

namespace framework {
inline constexpr uint32_t kPersistentCompositeVersion = 1;
}  // namespace framework

using MPersistentCompositeBase = GForwardingComposite<GObject, GChildVector>;

class MPersistentComposite : public MPersistentCompositeBase {
    QV_KIND(MPersistentComposite)
    QV_STORED_FIELDS()
public:
    MPersistentComposite() = default;
    explicit MPersistentComposite(const uint32_t& id) : MPersistentCompositeBase(id) {}
    // Same id and serial number; the children are shared.
    MPersistentComposite(const MPersistentComposite& other) = default;
    // Nothing when the two do not differ; otherwise id, serial number and
    // the children (shared) are taken over from the other.
    MPersistentComposite& operator=(const MPersistentComposite& other);
    ~MPersistentComposite() override;

    GObject* newSpecies() const override;
    // Null when the copy could not share every child.
    GObject* copy() const override;
    static RWCollectable* createInstance();

    // Same class, same id, same count, no pair of children differs.
    bool equals(const GObject& other) const override;

    // Stored: the root part, version word, count and every child's object
    // record. An unknown version leaves the children alone. Otherwise the
    // children are released, the capacity becomes 64 and the stored children
    // are appended in order. Reading stops at the first failure; a count
    // beyond what the carrier can still hold fails the carrier; children the
    // composite does not accept (acceptsStoredChild) and nil records are
    // left out.

    // Calls the function for every child, in order.
    virtual void apply(GChildFunction function, void* userData);
    // The first child the predicate answers nonzero for (borrowed), or null.
    virtual GObject* findFirst(GChildPredicate predicate, void* userData);

    uint32_t capacity() const { return children().capacity(); }

protected:
    // A new MPersistentComposite.
    GObject* newSelection() const override;
};

// A persistent composite whose restore keeps children of one kind only:
// the list object of the composites that hold one kind of child (commands,
// graphics). Stored as a persistent composite.
template <RWCollectableId Kind>
class MKindList : public MPersistentComposite {
public:
    // Adds at the end; false (the object untouched) when it cannot.
    bool append(GObject* object) { return children().append(object); }

protected:
    bool acceptsStoredChild(const GObject& child) const override { return child.isKindOf(Kind); }
};

namespace framework {
// Registers the persistent composite with the class factory (an initialiser
// of the run time).
bool registerPersistentCompositeClasses();
}  // namespace framework
