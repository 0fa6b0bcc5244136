#include "framework/child_vector.h"

#include <bit>
#include <utility>

namespace framework {

void releaseObject(GObject* object) {
    if (!object) return;
    object->addReference();
    if (object->removeReference() == 0) delete object;
}

uint32_t totalEntriesOf(const GChildVector& children) {
    uint32_t total = 1;
    for (uint32_t i = 0; i < children.count(); ++i)
        if (const GObject* child = children.at(i)) total += child->totalEntries();
    return total;
}

bool sameChildren(const GChildVector& a, const GChildVector& b) {
    if (a.count() != b.count()) return false;
    for (uint32_t i = 0; i < a.count(); ++i) {
        const GObject* mine = a.at(i);
        const GObject* theirs = b.at(i);
        if (!mine || !theirs || mine->differs(*theirs)) return false;
    }
    return true;
}

void saveChildren(GFieldWriter& out, const GChildVector& children) {
    out.u32(children.count());
    for (uint32_t i = 0; i < children.count(); ++i) out.object(children.at(i));
}

GObject* keepWhenFilled(GObject* selection) {
    if (selection && selection->entries() == 0) {
        delete selection;
        return nullptr;
    }
    return selection;
}

}  // namespace framework

// --- GChildVector ---------------------------------------------------------------

namespace {

// The slots the element array of a vector of this capacity holds. The
// capacity grows 64 slots at a time, as callers see it; an array made anew
// each time moved every child once per 64 children added, and a vector of
// many children (a clip path of half a million figures) cost the square of
// their number. Past a few thousand slots the array is made for the next
// power of two, so that the capacities up to it need no new array.
constexpr uint32_t kExactSlots = 4096;

uint32_t slotsFor(uint32_t capacity) { return capacity <= kExactSlots ? capacity : std::bit_ceil(capacity); }

}  // namespace

GChildVector::GChildVector(uint32_t capacity) {
    if (capacity == 0) return;
    if (auto* elements = new GCountedPtr[slotsFor(capacity)]) adopt(elements, capacity);
}

GChildVector::GChildVector(const GChildVector& other) {
    if (other.capacity_ == 0) return;
    auto* elements = new GCountedPtr[slotsFor(other.capacity_)];
    if (!elements) return;
    for (uint32_t i = 0; i < other.count_; ++i) elements[i] = other.elements_[i];
    adopt(elements, other.capacity_);
    count_ = other.count_;
}

GChildVector& GChildVector::operator=(const GChildVector& other) {
    if (this == &other || elements_ == other.elements_) return *this;
    // The new array is filled (adding references) before the old one lets
    // go, so a child held only through this vector survives when the other
    // vector holds it too.
    GCountedPtr* elements = other.capacity_ ? new GCountedPtr[slotsFor(other.capacity_)] : nullptr;
    if (other.capacity_ && !elements) return *this;
    for (uint32_t i = 0; i < other.count_; ++i) elements[i] = other.elements_[i];
    GCountedPtr* old = elements_;
    elements_ = elements;
    capacity_ = elements ? other.capacity_ : 0;
    count_ = elements ? other.count_ : 0;
    delete[] old;
    return *this;
}

GChildVector::~GChildVector() { delete[] elements_; }

void GChildVector::adopt(GCountedPtr* elements, uint32_t capacity) {
    elements_ = elements;
    capacity_ = capacity;
}

GObject* GChildVector::at(uint32_t index) const {
    if (index >= count_) {
        rwReportError(RWErrorKind::indexError, "index %u out of range for a vector of %u entries", index, count_);
        return nullptr;
    }
    return elements_[index].get();
}

int64_t GChildVector::indexOf(const GObject* object) const {
    if (!object) return -1;
    for (uint32_t i = 0; i < count_; ++i)
        if (elements_[i].get() == object) return i;
    return -1;
}

void GChildVector::forEach(GChildFunction function, void* userData) {
    if (!function) return;
    for (uint32_t i = 0; i < count_; ++i) function(elements_[i], userData);
}

GObject* GChildVector::firstThat(GChildPredicate predicate, void* userData) {
    if (!predicate) return nullptr;
    for (uint32_t i = 0; i < count_; ++i)
        if (predicate(elements_[i], userData)) return at(i);
    return nullptr;
}

bool GChildVector::reserveOneMore() {
    if (count_ >= framework::kChildVectorMaxCount) return false;
    if (count_ < capacity_) return true;
    const uint32_t capacity = capacity_ + framework::kChildVectorGrowth;
    if (slotsFor(capacity) == slotsFor(capacity_)) {
        capacity_ = capacity;  // the array has the slots already
        return true;
    }
    auto* elements = new GCountedPtr[slotsFor(capacity)];
    if (!elements) return false;
    // The elements move by counted-pointer assignment; no count changes.
    for (uint32_t i = 0; i < count_; ++i) elements[i] = std::move(elements_[i]);
    delete[] elements_;
    adopt(elements, capacity);
    return true;
}

bool GChildVector::append(GObject* object) {
    if (!object || !reserveOneMore()) return false;
    elements_[count_].assign(object);
    ++count_;
    return true;
}

bool GChildVector::prepend(GObject* object) {
    if (!object || !reserveOneMore()) return false;
    for (uint32_t i = count_; i > 0; --i) elements_[i] = std::move(elements_[i - 1]);
    elements_[0].assign(object);
    ++count_;
    return true;
}

GObject* GChildVector::removeAt(uint32_t index) {
    if (index >= count_) {
        rwReportError(RWErrorKind::indexError, "index %u out of range for a vector of %u entries", index, count_);
        return nullptr;
    }
    GObject* removed = elements_[index].exchange(nullptr);
    for (uint32_t i = index + 1; i < count_; ++i) elements_[i - 1] = std::move(elements_[i]);
    --count_;
    return removed;
}

bool GChildVector::replaceAt(uint32_t index, GObject* object) {
    if (!object) return false;
    if (index >= count_) {
        rwReportError(RWErrorKind::indexError, "index %u out of range for a vector of %u entries", index, count_);
        return false;
    }
    elements_[index].assign(object);
    return true;
}

void GChildVector::clear(uint32_t capacity) {
    // The children are unlinked first and released afterwards, so that the
    // vector is consistent while their destructors run.
    GCountedPtr* old = elements_;
    const uint32_t oldCapacity = capacity_;
    const uint32_t oldCount = count_;
    if (capacity != oldCapacity) {
        auto* elements = capacity ? new GCountedPtr[slotsFor(capacity)] : nullptr;
        if (capacity && !elements) {
            // Keep the old array, emptied.
            for (uint32_t i = 0; i < oldCount; ++i) old[i].reset();
            count_ = 0;
            return;
        }
        elements_ = elements;
        capacity_ = capacity;
        count_ = 0;
        delete[] old;
        return;
    }
    count_ = 0;
    for (uint32_t i = 0; i < oldCount; ++i) old[i].reset();
}

// --- MPersistentCompositeIterator -------------------------------------------------------

MPersistentCompositeIterator::MPersistentCompositeIterator(GObject& composite, GChildVector& children,
                                                           Replacer replacer)
    : composite_(composite), children_(children), replacer_(replacer) {}

GObject* MPersistentCompositeIterator::current() {
    if (position_ < 0 || static_cast<uint32_t>(position_) >= children_.count()) return nullptr;
    return children_.at(static_cast<uint32_t>(position_));
}

void MPersistentCompositeIterator::insert(GObject* object) {
    if (!object) return;
    if (position_ < 0 || static_cast<uint32_t>(position_) >= children_.count()) {
        framework::releaseObject(object);
        return;
    }
    const auto index = static_cast<uint32_t>(position_);
    if (replacer_) {
        replacer_(composite_, index, object);
    } else if (!children_.replaceAt(index, object)) {
        framework::releaseObject(object);
    }
}

bool MPersistentCompositeIterator::advance() {
    ++position_;
    if (static_cast<uint32_t>(position_) < children_.count()) return true;
    position_ = -1;
    return false;
}

void MPersistentCompositeIterator::reset() { position_ = -1; }
