// GAttributeComposite: the inner node of every settings tree (device
// configuration, capabilities, job and page options, the attribute sets that
// travel with commands). Its children are enableable attributes, kept in
// insertion order through counted pointers; code reads a setting by
// searching a tree for its id, depth first, and taking the value of the
// attribute found there. The graphics state, the graphic bundle and the
// enumerations derive from it.
//
// The enabled flag of each node doubles as its pending mark: accept sends
// the enabled children to a peripheral's typed handlers.
#pragma once

#include <cstdint>

#include "framework/enableable.h"
#include "framework/child_vector.h"
#include "framework/forwarding_composite.h"
#include "framework/persistent_composite.h"

namespace framework {
inline constexpr uint32_t kAttributeCompositeVersion = 1;
bool registerAttributeCompositeClasses();
}  // namespace framework

using GAttributeCompositeBase = GForwardingComposite<GEnableable, GChildVector>;

class GAttributeComposite : public GAttributeCompositeBase {
    QV_KIND(GAttributeComposite)
    QV_STORED_FIELDS()
public:
    // Empty, capacity 10, id 0 or the id given.
    GAttributeComposite() = default;
    explicit GAttributeComposite(const uint32_t& id) : GAttributeCompositeBase(id) {}
    // Same id, serial number and enabled flag; a vector of the source's
    // capacity sharing its children.
    GAttributeComposite(const GAttributeComposite& other) = default;
    GAttributeComposite& operator=(const GAttributeComposite& other) = default;
    // Releases every child.
    ~GAttributeComposite() override;

    // A new empty composite with id 0.
    GObject* newSpecies() const override;
    // Null when the copy could not share every child.
    GObject* copy() const override;
    static RWCollectable* createInstance();

    // Same class, same id, same count and no pair of children differs; the
    // enabled flags are not compared.
    bool equals(const GObject& other) const override;

    // Stored: the GEnableable part, version word, count and every child's
    // record. An unknown version leaves the children alone. Otherwise the
    // children are released, the capacity becomes 64 and the stored children
    // are appended in order; stored objects that are not enableable
    // (acceptsStoredChild) and nil records are left out, reading stops at
    // the first failure and a count beyond what the carrier can still hold
    // fails the carrier.

    // The container protocol is the forwarding composite's: insert appends
    // an enableable object (anything else is let go), the remove, replace
    // (a replacement acceptsChild refuses changes nothing), find, collect
    // and select families walk the children depth first, select hands out a
    // new GAttributeComposite, clear leaves capacity 64.
    // Keeps nothing.
    void prepend(GObject* object) override;
    // The very object (pointer identity, not equals), searched through the
    // composite children only.
    GObject* findEqual(const GObject& object) override;

    // Merges another composite: a different type code or id inserts a copy
    // of the other as one child; otherwise a copy of each of the other's
    // children is inserted. Answers 0.
    int32_t assign(const GEnableable& other) override;
    // The same; a null other is ignored.
    int32_t assign(const GEnableable* other);
    // Sends every enabled child to the peripheral through its accept, then
    // clears the composite's own enabled flag. Answers the status of the
    // last child that failed, 0 when none did.
    uint16_t accept(GPeripheral& peripheral) override;

    // Set (or clear) the enabled flag of every direct child and of the
    // composite itself.
    virtual void enableAll();
    virtual void disableAll();
    // Calls the function for every direct child, in order.
    virtual void forEachChild(GChildFunction function, void* userData);
    // The first direct child the predicate answers nonzero for, or null.
    virtual GObject* firstChildThat(GChildPredicate predicate, void* userData);

    // The name the page-language generators use for enableAll: everything
    // is sent again with the next dispatch.
    void markAllPending() { enableAll(); }

    uint32_t capacity() const { return children().capacity(); }

protected:
    // Whether the composite takes the object as a child: enableable objects.
    // (acceptsStoredChild, the rule of a restore, is by default the same;
    // putChildAt puts a replacement in place when acceptsChild takes it.)
    bool acceptsChild(const GObject& object) const override;
    // A new GAttributeComposite.
    GObject* newSelection() const override;

    // The composite's stored form through a carrier, for derived classes
    // that still store by carrier.
    template <class Carrier>
    void saveComposite(Carrier& out) const {
        GAttributeComposite::saveGuts(out);
    }
    template <class Carrier>
    void restoreComposite(Carrier& in) {
        GAttributeComposite::restoreGuts(in);
    }
};
