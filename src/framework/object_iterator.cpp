/*
 * Supplies the do-nothing defaults of the iterator interface, which a concrete iterator overrides
 * as far as it supports them, and the iterator that leaves hand out.
 */
#include "framework/object_iterator.h"

#include "framework/object.h"

GObjectIterator::~GObjectIterator() = default;

GObject* GObjectIterator::current() { return nullptr; }
void GObjectIterator::insert(GObject*) {}
// False from the first call, so a loop on advance() ends before it uses current().
bool GObjectIterator::advance() { return false; }
void GObjectIterator::reset() {}
GObjectPtr GObjectIterator::currentRef() { return GObjectPtr(); }
GObjectPtr GObjectIterator::removeCurrent() { return GObjectPtr(); }
void GObjectIterator::insertRef(const GObjectPtr&) {}
bool GObjectIterator::next() { return false; }

// These overrides keep a leaf's iterator empty even if the base defaults change.
GObject* GEmptyIterator::current() { return nullptr; }
void GEmptyIterator::insert(GObject*) {}
bool GEmptyIterator::advance() { return false; }
void GEmptyIterator::reset() {}
GObjectPtr GEmptyIterator::currentRef() { return GObjectPtr(); }
GObjectPtr GEmptyIterator::removeCurrent() { return GObjectPtr(); }
void GEmptyIterator::insertRef(const GObjectPtr&) {}
bool GEmptyIterator::next() { return false; }
