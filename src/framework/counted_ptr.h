// GCountedPtr: the persistent counted pointer. Composites keep their
// children in ordered vectors of them, so a child list is saved and
// restored element by element. It is a collectable but not a framework
// object, and the class factory never makes one on its own.
//
// Stored form: the held object's own object record (the nil record when
// empty); the pointer adds no bytes of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classlib/collectable.h"
#include "framework/object_memory.h"
#include "framework/object.h"

class GCountedPtr : public RWCollectable, public GHeapObject {
    // Stored form: the held object's record, or the nil record.
    QV_STORED_FIELDS()
public:
    GCountedPtr() noexcept = default;
    // Holds the object and adds a reference; null gives an empty pointer.
    explicit GCountedPtr(GObject* object);
    GCountedPtr(const GCountedPtr& other);
    GCountedPtr(GCountedPtr&& other) noexcept;
    // Nothing when both hold the same object; otherwise lets go of the old
    // object (deleting it with its last reference), then holds the other's.
    GCountedPtr& operator=(const GCountedPtr& other);
    GCountedPtr& operator=(GCountedPtr&& other) noexcept;
    ~GCountedPtr() override;

    // Puts another object in (adding a reference; null empties the pointer)
    // and answers the previous one for the caller to delete: the object
    // itself when this pointer held its last reference, a fresh copy while
    // others still hold it, null when the pointer was empty.
    GObject* exchange(GObject* object);
    // Holds another object, letting go of the old one as assignment does.
    void assign(GObject* object);
    void reset() { assign(nullptr); }

    GObject* get() const noexcept { return object_; }
    GObject* operator->() const noexcept { return object_; }
    GObject& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    bool isEmpty() const noexcept { return object_ == nullptr; }
    // A counted handle to the same object.
    GObjectPtr handle() const { return GObjectPtr(object_); }

    // --- Collectable operations.
    RWCollectable* newSpecies() const override;  // null
    RWCollectable* copy() const override;        // null
    RWCollectableId isA() const override;

    // True for its own id and for the framework root's.
    virtual bool isKindOf(RWCollectableId classId) const;
    // A deep copy of the held object, unowned, for the caller; null when
    // the pointer is empty.
    virtual GObject* deepCopyObject() const;

    // The class factory's create function: counted pointers are only ever
    // made by their holders, so it answers null.
    static RWCollectable* createInstance();

private:
    // Holds a restored object in place of the current one.
    void adoptRestored(GObject* restored);

    GObject* object_ = nullptr;
};
