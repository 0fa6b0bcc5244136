// Counted handles to framework objects: GObjectPtr, which the findRef and
// removeRef operations hand out, and GCommandPtr, its form for commands, in
// which peripherals receive and pass on commands.
//
// A handle adds one reference when it takes an object and removes one when
// it lets go; the handle that removes the last reference deletes the object.
// Taking an unowned object (reference count -1) makes the handle its owner.
// Counts change only under the reference-count lock (GObject::addReference
// and GObject::removeReference); a handle itself is used by one thread at a
// time.
#pragma once

#include <cstddef>
#include <type_traits>

class GObject;
class GCommand;

template <class T>
class GCountedHandle {
public:
    GCountedHandle() noexcept = default;
    GCountedHandle(std::nullptr_t) noexcept {}
    // Holds the object and adds a reference; null gives an empty handle.
    explicit GCountedHandle(T* object) : object_(object) {
        if (object_) object_->addReference();
    }
    GCountedHandle(const GCountedHandle& other) : object_(other.object_) {
        if (object_) object_->addReference();
    }
    GCountedHandle(GCountedHandle&& other) noexcept : object_(other.object_) {
        other.object_ = nullptr;
    }
    // A handle to a derived class converts to a handle to its base.
    template <class U>
        requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>)
    GCountedHandle(const GCountedHandle<U>& other) : object_(other.get()) {
        if (object_) object_->addReference();
    }
    ~GCountedHandle() { reset(); }

    // Nothing when both hold the same object; otherwise lets go of the old
    // object (deleting it when that was its last reference) and holds the
    // new one, or becomes empty.
    GCountedHandle& operator=(const GCountedHandle& other) {
        assign(other.object_);
        return *this;
    }
    GCountedHandle& operator=(GCountedHandle&& other) noexcept {
        if (this == &other) return *this;
        if (object_ == other.object_) {
            other.reset();
        } else {
            T* old = object_;
            object_ = other.object_;
            other.object_ = nullptr;
            letGo(old);
        }
        return *this;
    }
    GCountedHandle& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    // Holds another object (adding a reference), letting go of the old one.
    void assign(T* object) {
        if (object == object_) return;
        // The new reference is taken first: the old object may be what
        // keeps the new one alive.
        if (object) object->addReference();
        T* old = object_;
        object_ = object;
        letGo(old);
    }

    // Lets go of the object (deleting it when that was its last reference)
    // and becomes empty.
    void reset() {
        T* old = object_;
        object_ = nullptr;
        letGo(old);
    }

    // Removes this handle's reference without deleting: answers the object
    // when no other reference remains (the caller becomes its owner), null
    // otherwise. Then holds the replacement (null leaves the handle empty).
    T* release(T* replacement = nullptr) {
        T* old = object_;
        object_ = nullptr;
        T* handedOver = nullptr;
        if (old && old->removeReference() == 0) handedOver = old;
        if (replacement) {
            replacement->addReference();
            object_ = replacement;
        }
        return handedOver;
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    bool isEmpty() const noexcept { return object_ == nullptr; }

    friend bool operator==(const GCountedHandle& a, const GCountedHandle& b) {
        return a.object_ == b.object_;
    }

private:
    static void letGo(T* object) {
        // The deletion happens outside the lock, after the decrement.
        if (object && object->removeReference() == 0) delete object;
    }

    T* object_ = nullptr;
};

class GObjectPtr : public GCountedHandle<GObject> {
public:
    using GCountedHandle<GObject>::GCountedHandle;
    using GCountedHandle<GObject>::operator=;
};

class GCommandPtr : public GCountedHandle<GCommand> {
public:
    using GCountedHandle<GCommand>::GCountedHandle;
    using GCountedHandle<GCommand>::operator=;
};
