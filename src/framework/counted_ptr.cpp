#include "framework/counted_ptr.h"

#include "framework/fields.h"

namespace {

void letGo(GObject* object) {
    // Deleted outside the lock, after the decrement that found the last.
    if (object && object->removeReference() == 0) delete object;
}

}  // namespace

GCountedPtr::GCountedPtr(GObject* object) : object_(object) {
    if (object_) object_->addReference();
}

GCountedPtr::GCountedPtr(const GCountedPtr& other) : RWCollectable(other), object_(other.object_) {
    if (object_) object_->addReference();
}

GCountedPtr::GCountedPtr(GCountedPtr&& other) noexcept : RWCollectable(other), object_(other.object_) {
    other.object_ = nullptr;
}

GCountedPtr& GCountedPtr::operator=(const GCountedPtr& other) {
    assign(other.object_);
    return *this;
}

GCountedPtr& GCountedPtr::operator=(GCountedPtr&& other) noexcept {
    if (this == &other) return *this;
    if (object_ == other.object_) {
        other.reset();
    } else {
        GObject* old = object_;
        object_ = other.object_;
        other.object_ = nullptr;
        letGo(old);
    }
    return *this;
}

GCountedPtr::~GCountedPtr() { reset(); }

void GCountedPtr::assign(GObject* object) {
    if (object == object_) return;
    // The new reference comes first: the old object may be what keeps the
    // new one alive.
    if (object) object->addReference();
    GObject* old = object_;
    object_ = object;
    letGo(old);
}

GObject* GCountedPtr::exchange(GObject* object) {
    if (object) object->addReference();
    GObject* previous = object_;
    object_ = object;
    if (!previous) return nullptr;
    if (previous->removeReference() == 0) return previous;  // unowned again: the caller's
    return previous->copy();
}

RWCollectable* GCountedPtr::newSpecies() const { return nullptr; }

RWCollectable* GCountedPtr::copy() const { return nullptr; }

RWCollectableId GCountedPtr::isA() const { return classid::GCountedPtr; }

bool GCountedPtr::isKindOf(RWCollectableId classId) const {
    return classId == classid::GCountedPtr || classId == classid::GObject;
}

GObject* GCountedPtr::deepCopyObject() const {
    if (!object_) return nullptr;
    GObject* result = object_->deepCopy();
    if (result) result->setUnowned();
    return result;
}

QV_DEFINE_STORED_FIELDS(GCountedPtr, RWCollectable)

void GCountedPtr::writeOwnFields(GFieldWriter& out) const { out.nestedObject(object_); }

// Only framework objects are held: a record of another class restores as
// the nil object (the reader deletes what it made for it).
void GCountedPtr::readOwnFields(GFieldReader& in) { adoptRestored(in.objectAs<GObject>()); }

RWCollectable* GCountedPtr::createInstance() { return nullptr; }

void GCountedPtr::adoptRestored(GObject* restored) {
    // The restored object may be the one already held (a back reference):
    // it takes its new reference before the old one is let go.
    assign(restored);
}
