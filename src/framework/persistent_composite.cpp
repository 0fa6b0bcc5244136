#include "framework/persistent_composite.h"

#include <utility>

#include "classlib/rwfile.h"
#include "classlib/vstream.h"
#include "framework/object_registry.h"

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

uint32_t childrenStoreSize(const GChildVector& children) {
    uint64_t size = sizeof(uint32_t);
    for (uint32_t i = 0; i < children.count(); ++i) size += recursiveStoreSize(children.at(i));
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

}  // namespace framework

// --- GChildVector ---------------------------------------------------------------

GChildVector::GChildVector(uint32_t capacity) {
    if (capacity == 0) return;
    if (auto* elements = new GCountedPtr[capacity]) adopt(elements, capacity);
}

GChildVector::GChildVector(const GChildVector& other) {
    if (other.capacity_ == 0) return;
    auto* elements = new GCountedPtr[other.capacity_];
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
    GCountedPtr* elements = other.capacity_ ? new GCountedPtr[other.capacity_] : nullptr;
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

bool GChildVector::reserveOneMore() {
    if (count_ >= framework::kChildVectorMaxCount) return false;
    if (count_ < capacity_) return true;
    const uint32_t capacity = capacity_ + framework::kChildVectorGrowth;
    auto* elements = new GCountedPtr[capacity];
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
        auto* elements = capacity ? new GCountedPtr[capacity] : nullptr;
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

// --- MPersistentComposite -----------------------------------------------------------------

MPersistentComposite::MPersistentComposite() = default;

MPersistentComposite::MPersistentComposite(const uint32_t& id) : GObject(id) {}

MPersistentComposite::MPersistentComposite(const MPersistentComposite& other)
    : GObject(other), children_(other.children_) {}

MPersistentComposite& MPersistentComposite::operator=(const MPersistentComposite& other) {
    if (this == &other || !differs(other)) return *this;
    GObject::operator=(other);
    children_ = other.children_;
    return *this;
}

MPersistentComposite::~MPersistentComposite() = default;

GObject* MPersistentComposite::newSpecies() const { return new MPersistentComposite; }

GObject* MPersistentComposite::copy() const {
    auto* result = new MPersistentComposite(*this);
    // A copy that could not share every child is no copy.
    if (result && result->entries() != entries()) {
        delete result;
        return nullptr;
    }
    return result;
}

RWCollectableId MPersistentComposite::isA() const { return classid::MPersistentComposite; }

bool MPersistentComposite::isKindOf(RWCollectableId classId) const {
    return classId == classid::MPersistentComposite || GObject::isKindOf(classId);
}

bool MPersistentComposite::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* composite = dynamic_cast<const MPersistentComposite*>(&other);
    return composite && framework::sameChildren(children_, composite->children_);
}

// --- Persistence ---

uint32_t MPersistentComposite::binaryStoreSize() const {
    const uint64_t size = uint64_t(GObject::binaryStoreSize()) + sizeof(uint32_t) +
                          framework::childrenStoreSize(children_);
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

template <class Out>
void MPersistentComposite::save(Out& out) const {
    GObject::saveGuts(out);
    framework::stored::putVersion(out, framework::kPersistentCompositeVersion);
    framework::saveChildren(out, children_);
}

template <class In>
void MPersistentComposite::restore(In& in) {
    GObject::restoreGuts(in);
    uint32_t version = 0;
    if (!framework::stored::getVersion(in, version) || version != framework::kPersistentCompositeVersion) return;
    framework::restoreChildren(in, children_, [this](const GObject& child) { return acceptsStoredChild(child); });
}

void MPersistentComposite::saveGuts(RWvostream& stream) const { save(stream); }
void MPersistentComposite::saveGuts(RWFile& file) const { save(file); }
void MPersistentComposite::restoreGuts(RWvistream& stream) { restore(stream); }
void MPersistentComposite::restoreGuts(RWFile& file) { restore(file); }

bool MPersistentComposite::acceptsStoredChild(const GObject&) const { return true; }

// --- Container protocol ---

void MPersistentComposite::insert(GObject* object) {
    if (!object || object == this) return;
    if (!children_.append(object)) framework::releaseObject(object);
}

void MPersistentComposite::prepend(GObject* object) {
    if (!object || object == this) return;
    if (!children_.prepend(object)) framework::releaseObject(object);
}

GObject* MPersistentComposite::remove(const GObject* object) {
    if (!object) return nullptr;
    return framework::removeFromChildren(
        children_, [object](const GObject& child) { return &child == object; },
        [object](GObject& child) { return child.remove(object); });
}

GObject* MPersistentComposite::removeById(uint32_t id) {
    return framework::removeFromChildren(
        children_, [id](const GObject& child) { return child.id() == id; },
        [id](GObject& child) { return child.removeById(id); });
}

GObject* MPersistentComposite::removeByClass(RWCollectableId classId) {
    return framework::removeFromChildren(
        children_, [classId](const GObject& child) { return child.isA() == classId; },
        [classId](GObject& child) { return child.removeByClass(classId); });
}

bool MPersistentComposite::replaceThrough(GObject& composite, uint32_t index, GObject* object) {
    auto& self = static_cast<MPersistentComposite&>(composite);
    if (object == &self || !self.children_.replaceAt(index, object)) {
        if (object != &self) framework::releaseObject(object);
        return false;
    }
    return true;
}

int MPersistentComposite::replaceWith(int64_t index, const GObject* replacement) {
    GObject* copied = const_cast<GObject*>(replacement)->deepCopy();
    if (!copied) return 0;
    return replaceThrough(*this, static_cast<uint32_t>(index), copied) ? 1 : 0;
}

int MPersistentComposite::replaceById(uint32_t id, const GObject* replacement) {
    if (!replacement) return 0;
    return framework::replaceInChildren(
        children_, [id](const GObject& child) { return child.id() == id; },
        [id, replacement](GObject& child) { return child.replaceById(id, replacement); },
        [this, replacement](uint32_t index) { return replaceWith(index, replacement); });
}

int MPersistentComposite::replaceByClass(RWCollectableId classId, const GObject* replacement) {
    if (!replacement) return 0;
    return framework::replaceInChildren(
        children_, [classId](const GObject& child) { return child.isA() == classId; },
        [classId, replacement](GObject& child) { return child.replaceByClass(classId, replacement); },
        [this, replacement](uint32_t index) { return replaceWith(index, replacement); });
}

int MPersistentComposite::replace(const GObject* object, const GObject* replacement) {
    if (!object || !replacement) return 0;
    return framework::replaceInChildren(
        children_, [object](const GObject& child) { return &child == object; },
        [object, replacement](GObject& child) { return child.replace(object, replacement); },
        [this, replacement](uint32_t index) { return replaceWith(index, replacement); });
}

int MPersistentComposite::replaceByKind(RWCollectableId classId, const GObject* replacement) {
    if (!replacement) return 0;
    return framework::replaceInChildren(
        children_, [classId](const GObject& child) { return child.isKindOf(classId); },
        [classId, replacement](GObject& child) { return child.replaceByKind(classId, replacement); },
        [this, replacement](uint32_t index) { return replaceWith(index, replacement); });
}

void MPersistentComposite::clear() { children_.clear(framework::kChildVectorResetCapacity); }

GObject* MPersistentComposite::findById(uint32_t id) {
    return framework::findInChildren(
        children_, [id](const GObject& child) { return child.id() == id; },
        [id](GObject& child) { return child.findById(id); });
}

GObject* MPersistentComposite::findByClass(RWCollectableId classId) {
    return framework::findInChildren(
        children_, [classId](const GObject& child) { return child.isA() == classId; },
        [classId](GObject& child) { return child.findByClass(classId); });
}

GObject* MPersistentComposite::findEqual(const GObject& object) {
    return framework::findInChildren(
        children_, [&object](const GObject& child) { return child.equals(object); },
        [&object](GObject& child) { return child.findEqual(object); });
}

GObject* MPersistentComposite::findByKind(RWCollectableId classId) {
    return framework::findInChildren(
        children_, [classId](const GObject& child) { return child.isKindOf(classId); },
        [classId](GObject& child) { return child.findByKind(classId); });
}

GObject* MPersistentComposite::collectByClass(RWCollectableId classId, GObject* composite) {
    return framework::collectFromChildren(children_, composite, [classId](GObject& child, GObject* into) {
        child.collectByClass(classId, into);
    });
}

GObject* MPersistentComposite::collectById(uint32_t id, GObject* composite) {
    return framework::collectFromChildren(children_, composite, [id](GObject& child, GObject* into) {
        child.collectById(id, into);
    });
}

GObject* MPersistentComposite::collectByKind(RWCollectableId classId, GObject* composite) {
    return framework::collectFromChildren(children_, composite, [classId](GObject& child, GObject* into) {
        child.collectByKind(classId, into);
    });
}

GObject* MPersistentComposite::selectById(uint32_t id) {
    auto* selection = new MPersistentComposite;
    if (!selection) return nullptr;
    return framework::keepWhenFilled(collectById(id, selection));
}

GObject* MPersistentComposite::selectByClass(RWCollectableId classId) {
    auto* selection = new MPersistentComposite;
    if (!selection) return nullptr;
    return framework::keepWhenFilled(collectByClass(classId, selection));
}

GObject* MPersistentComposite::selectByKind(RWCollectableId classId) {
    auto* selection = new MPersistentComposite;
    if (!selection) return nullptr;
    return framework::keepWhenFilled(collectByKind(classId, selection));
}

GObject* MPersistentComposite::asComposite() { return this; }

namespace framework {
GObject* keepWhenFilled(GObject* selection) {
    if (selection && selection->entries() == 0) {
        delete selection;
        return nullptr;
    }
    return selection;
}
}  // namespace framework

uint32_t MPersistentComposite::entries() const { return children_.count(); }

uint32_t MPersistentComposite::totalEntries() const { return framework::totalEntriesOf(children_); }

GObjectIterator* MPersistentComposite::createIterator() {
    return new MPersistentCompositeIterator(*this, children_, &MPersistentComposite::replaceThrough);
}

void MPersistentComposite::apply(GChildFunction function, void* userData) {
    if (!function) return;
    for (uint32_t i = 0; i < children_.count(); ++i) function(children_.element(i), userData);
}

GObject* MPersistentComposite::findFirst(GChildPredicate predicate, void* userData) {
    if (!predicate) return nullptr;
    for (uint32_t i = 0; i < children_.count(); ++i)
        if (predicate(children_.element(i), userData)) return children_.at(i);
    return nullptr;
}

RWCollectable* MPersistentComposite::createInstance() { return new MPersistentComposite; }

// --- Registration -----------------------------------------------------------------------

namespace framework {

namespace {
const GClassRegistration kCompositeClasses[] = {
    {classid::MPersistentComposite, "MPersistentComposite", &MPersistentComposite::createInstance},
};
GClassGroup g_compositeClasses(kCompositeClasses);
}  // namespace

bool registerPersistentCompositeClasses() {
    return g_compositeClasses.registerClasses(&unregisterGroup<g_compositeClasses>);
}

}  // namespace framework
