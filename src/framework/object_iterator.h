// Iterators over the direct children of a framework object. A fresh
// iterator stands before the first child, so the idiom is: while advance()
// is true, use current(). createIterator hands out a new iterator that the
// caller deletes.
//
// Iterators over children held in counted form (the on-disk store's) also
// answer the counted operations; the others keep their empty defaults.
#pragma once

#include <cstddef>
#include <memory>

#include "framework/object_memory.h"
#include "framework/object_ptr.h"

class GObject;

class GObjectIterator : public GHeapObject {
public:
    GObjectIterator() = default;
    GObjectIterator(const GObjectIterator&) = delete;
    GObjectIterator& operator=(const GObjectIterator&) = delete;
    virtual ~GObjectIterator();

    // The current child, borrowed; null when the iterator stands on none.
    virtual GObject* current();
    // Puts an object at the current position (a composite's iterator
    // replaces the current child with it).
    virtual void insert(GObject* object);
    // Moves to the next child; true while there is one.
    virtual bool advance();
    // Back to before the first child.
    virtual void reset();

    // Counted forms.
    virtual GObjectPtr currentRef();
    virtual GObjectPtr removeCurrent();
    virtual void insertRef(const GObjectPtr& handle);
    virtual bool next();
};

// The iterator of leaves: it never stands on a child and does nothing.
class GEmptyIterator : public GObjectIterator {
public:
    GObject* current() override;
    void insert(GObject* object) override;
    bool advance() override;
    void reset() override;
    GObjectPtr currentRef() override;
    GObjectPtr removeCurrent() override;
    void insertRef(const GObjectPtr& handle) override;
    bool next() override;
};

// An iterator a composite made, deleted when the holder goes (null when the
// composite had none or there was no memory for it). Every walk over
// children holds its iterator so.
using GOwnedIterator = std::unique_ptr<GObjectIterator>;
