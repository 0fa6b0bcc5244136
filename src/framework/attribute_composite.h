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
#include "framework/persistent_composite.h"

namespace framework {
inline constexpr uint32_t kAttributeCompositeVersion = 1;
bool registerAttributeCompositeClasses();
}  // namespace framework

class GAttributeComposite : public GEnableable {
public:
    // Empty, capacity 10, id 0 or the id given.
    GAttributeComposite();
    explicit GAttributeComposite(const uint32_t& id);
    // Same id, serial number and enabled flag; a vector of the source's
    // capacity sharing its children.
    GAttributeComposite(const GAttributeComposite& other);
    GAttributeComposite& operator=(const GAttributeComposite& other);
    // Releases every child.
    ~GAttributeComposite() override;

    // A new empty composite with id 0.
    GObject* newSpecies() const override;
    GObject* copy() const override;
    RWCollectableId isA() const override;
    bool isKindOf(RWCollectableId classId) const override;
    // Same class, same id, same count and no pair of children differs; the
    // enabled flags are not compared.
    bool equals(const GObject& other) const override;

    // The GEnableable part + version word + count + every child's record.
    uint32_t binaryStoreSize() const override;
    void saveGuts(RWvostream& stream) const override;
    void saveGuts(RWFile& file) const override;
    // An unknown version leaves the children alone. Otherwise the children
    // are released, the capacity becomes 64 and the stored children are
    // appended in order; stored objects that are not enableable
    // (acceptsStoredChild) and nil records are left out, reading stops at
    // the first failure and a count beyond what the carrier can still hold
    // fails the carrier.
    void restoreGuts(RWvistream& stream) override;
    void restoreGuts(RWFile& file) override;

    // Appends an enableable object (counted reference); null is ignored and
    // any other object is let go (deleted unless someone else holds it).
    void insert(GObject* object) override;
    // Keeps nothing.
    void prepend(GObject* object) override;
    // The first match among the children (the very object, the id, the
    // class) is unlinked and handed out: itself when the composite held its
    // last reference, else a copy; else a child's own answer; null at the end.
    GObject* remove(const GObject* object) override;
    GObject* removeById(uint32_t id) override;
    GObject* removeByClass(RWCollectableId classId) override;
    // The first match is replaced in place by a deep copy of the
    // replacement (1); else a child's own answer; 0 when nothing matched.
    // A replacement the composite would not take as a child changes nothing.
    int replaceById(uint32_t id, const GObject* replacement) override;
    int replaceByClass(RWCollectableId classId, const GObject* replacement) override;
    int replace(const GObject* object, const GObject* replacement) override;
    int replaceByKind(RWCollectableId classId, const GObject* replacement) override;
    // Releases every child; the capacity becomes 64.
    void clear() override;

    // Depth first, pre-order; the composite never tests itself. Borrowed.
    GObject* findById(uint32_t id) override;
    GObject* findByClass(RWCollectableId classId) override;
    // The very object (pointer identity, not equals).
    GObject* findEqual(const GObject& object) override;
    GObject* findByKind(RWCollectableId classId) override;

    GObject* collectByClass(RWCollectableId classId, GObject* composite) override;
    GObject* collectById(uint32_t id, GObject* composite) override;
    GObject* collectByKind(RWCollectableId classId, GObject* composite) override;
    // A new GAttributeComposite holding the matches, or null when none.
    GObject* selectById(uint32_t id) override;
    GObject* selectByClass(RWCollectableId classId) override;
    GObject* selectByKind(RWCollectableId classId) override;

    GObject* asComposite() override;
    uint32_t entries() const override;
    uint32_t totalEntries() const override;
    GObjectIterator* createIterator() override;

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

    uint32_t capacity() const { return children_.capacity(); }
    // The direct child at the index (borrowed), or null.
    GObject* at(uint32_t index) const { return children_.at(index); }

    static RWCollectable* createInstance();

protected:
    // Whether the composite takes the object as a child: enableable objects.
    virtual bool acceptsChild(const GObject& object) const;
    // Whether a restore keeps a stored child; by default what acceptsChild takes.
    virtual bool acceptsStoredChild(const GObject& child) const;
    // Appends an object acceptsChild took; a failure lets it go.
    bool appendChild(GObject* object);
    // Puts the object in place of the child at the index when acceptsChild
    // takes it; otherwise, or for a bad index, the object is let go.
    virtual bool putChildAt(uint32_t index, GObject* object);

    GChildVector& children() { return children_; }
    const GChildVector& children() const { return children_; }

    template <class Out>
    void saveComposite(Out& out) const;
    template <class In>
    void restoreComposite(In& in);

private:
    static bool replaceThrough(GObject& composite, uint32_t index, GObject* object);
    int replaceWith(uint32_t index, const GObject* replacement);

    GChildVector children_;
};
