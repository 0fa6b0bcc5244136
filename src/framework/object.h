// GObject: the root of every persistent class of the driver. It adds to the
// collectable a reference count (shared ownership through counted holders),
// a numeric object id, a serial number, the kind test by class id and the
// container protocol whose leaf forms live here and whose composite forms
// the composites supply.
//
// Ownership: an object made with new is unowned (reference count -1) and
// belongs to its maker until a counted holder (GCountedPtr, GObjectPtr,
// GCommandPtr) takes it; the holder that lets go of the last reference
// deletes it. Insert operations take a counted reference; remove operations
// hand the caller an object to delete (the object itself, or a copy while
// others still hold it); find operations lend a pointer; findRef operations
// answer a counted handle; replace operations store a deep copy.
//
// Memory: every framework object lives on the driver's heap. Allocation
// failure answers null from the new-expression; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classlib/collectable.h"
#include "framework/object_memory.h"
#include "framework/class_ids.h"
#include "framework/object_ptr.h"
#include "framework/persistent_class.h"

class GObjectIterator;

class GObject : public RWCollectable, public GHeapObject {
    QV_STORED_FIELDS()
public:
    // Reference count -1, id 0, a new serial number.
    GObject();
    // Reference count -1, the given id, a new serial number.
    explicit GObject(const uint32_t& id);
    // Reference count -1; the source's id and serial number.
    GObject(const GObject& other);
    // Copies id and serial number; the reference count stays.
    GObject& operator=(const GObject& other);
    ~GObject() override;

    // --- The collectable's operations. The root is abstract: newSpecies and
    // copy answer null here, every concrete class answers its own.
    GObject* newSpecies() const override;
    GObject* copy() const override;
    RWCollectableId isA() const override;
    // Same class (isA) and equals.
    bool isEqual(const RWCollectable* other) const override;
    // The stored root part (QV_STORED_FIELDS): version word, id and serial
    // number, 4 bytes each, read whole before any of it is used: an unknown
    // version, or a stream that ends inside the part, changes nothing. A
    // stored serial number 0 keeps the object's own.

    // --- Operations of the framework root.

    // True when the id is this class's id or the id of one of its bases.
    virtual bool isKindOf(RWCollectableId classId) const;
    // Value equality without a class check: the root compares ids.
    virtual bool equals(const GObject& other) const;
    virtual bool differs(const GObject& other) const;

    // Container protocol; leaves answer as noted.
    virtual void insert(GObject* object);                    // nothing
    virtual void prepend(GObject* object);                   // nothing
    virtual GObject* remove(const GObject* object);          // null
    virtual GObject* removeById(uint32_t id);                // null
    virtual GObject* removeByClass(RWCollectableId classId); // null
    virtual int replaceById(uint32_t id, const GObject* replacement);                   // 0
    virtual int replaceByClass(RWCollectableId classId, const GObject* replacement);    // 0
    virtual int replace(const GObject* object, const GObject* replacement);             // 0
    virtual int replaceByKind(RWCollectableId classId, const GObject* replacement);     // 0
    virtual void insertRef(const GObjectPtr& handle);        // nothing
    virtual void prependRef(const GObjectPtr& handle);       // nothing
    virtual GObjectPtr removeRef(const GObject* object);     // empty
    virtual GObjectPtr removeRefById(uint32_t id);           // empty
    virtual GObjectPtr removeRefByClass(RWCollectableId classId);  // empty
    virtual int replaceRefById(uint32_t id, const GObjectPtr& handle);               // 0
    virtual int replaceRefByClass(RWCollectableId classId, const GObjectPtr& handle);  // 0
    virtual void clear();                                    // nothing

    // Borrowed pointers; a leaf answers itself when it matches.
    virtual GObject* findById(uint32_t id);
    virtual GObject* findByClass(RWCollectableId classId);
    virtual GObject* findEqual(const GObject& object);
    virtual GObject* findByKind(RWCollectableId classId);

    // Insert every match into the composite given and answer it; a leaf
    // inserts itself when it matches. A null composite collects nothing.
    virtual GObject* collectByClass(RWCollectableId classId, GObject* composite);
    virtual GObject* collectById(uint32_t id, GObject* composite);
    virtual GObject* collectByKind(RWCollectableId classId, GObject* composite);

    // A new persistent composite holding every match, owned by the caller,
    // or null when nothing matches.
    virtual GObject* selectById(uint32_t id);
    virtual GObject* selectByClass(RWCollectableId classId);
    virtual GObject* selectByKind(RWCollectableId classId);

    // Counted handles; a leaf answers a handle to itself when it matches.
    // Only ask objects that a counted holder already holds: on an unowned
    // leaf the handle becomes its owner and deletes it when let go.
    virtual GObjectPtr findRefById(uint32_t id);
    virtual GObjectPtr findRefByClass(RWCollectableId classId);
    virtual GObjectPtr findRefEqual(const GObject& object);

    // The composite part of the object; null for a leaf.
    virtual GObject* asComposite();
    virtual uint32_t serialNumber() const;
    // Direct children; a leaf counts 1.
    virtual uint32_t entries() const;
    // 1 plus the totalEntries of every child.
    virtual uint32_t totalEntries() const;
    // A new iterator over the direct children, owned by the caller (null
    // only when memory ran out). A leaf's never stands on a child.
    virtual GObjectIterator* createIterator();
    // Class id under which a graphics state files the object.
    virtual RWCollectableId typeCode() const;
    // An independent copy owned by the caller: a leaf's copy; for a
    // composite a newSpecies with this id, filled with deep copies of the
    // children (so the composite gets a new serial number, leaves keep
    // theirs).
    virtual GObject* deepCopy();

    // --- Non-virtual members.
    uint32_t id() const { return id_; }
    void setId(uint32_t id) { id_ = id; }
    int32_t referenceCount() const { return referenceCount_; }

    // Takes the next serial number of the driver-wide sequence.
    void assignSerialNumber();
    void setSerialNumber(uint32_t serial) { serialNumber_ = serial; }
    // Sets the serial number of this object and of every descendant to 0.
    void clearSerialNumbers();

    // The two primitives of reference counting, taken under the one
    // reference-count lock. removeReference answers the count read before
    // the decrement: 0 means the caller removed the last reference and now
    // deletes the object (outside the lock).
    void addReference();
    int32_t removeReference();
    // Makes the object unowned again; only for an object that no holder
    // holds, such as a fresh deep copy handed to a caller.
    void setUnowned() { referenceCount_ = -1; }

    // The next number the serial sequence will hand out (after skipping 0),
    // and a way to move the sequence; both for tests.
    static uint32_t peekNextSerialNumber();
    static void setNextSerialNumber(uint32_t next);

protected:
    // Shared by the leaf forms of the find, collect and select families.
    bool matchesId(uint32_t id) const { return id_ == id; }

private:
    int32_t referenceCount_ = -1;
    uint32_t id_ = 0;
    uint32_t serialNumber_ = 0;
};

namespace framework {

// A new object of the class registered under the id, when the class factory
// knows it and it is a framework object; null otherwise.
GObject* createObject(RWCollectableId classId);
GObject* createObject(const char* className);

// The root's version word: written first by the root part.
inline constexpr uint32_t kObjectVersion = 1;

}  // namespace framework
