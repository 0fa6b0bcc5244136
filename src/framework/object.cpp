/*
 * Implements the root object's identity, reference counting, stored fields and the behaviour of an
 * object without children. Constructors draw from one process-wide serial counter, while copies
 * and assignment carry the source's number over. The container operations answer for a single
 * object: changes do nothing, searches test the object itself. Composites override asComposite,
 * and clearSerialNumbers and deepCopy use its answer to decide whether to walk children through
 * createIterator. The factory functions at the end turn a class id or name into a framework
 * object, and the select operations build their result composite through them.
 */
#include "framework/object.h"

#include <atomic>

#include "classlib/factory.h"
#include "classlib/rwfile.h"
#include "classlib/vstream.h"
#include "engine/ddi.h"
#include "framework/fields.h"
#include "framework/object_iterator.h"
#include "framework/object_reference_lock.h"

namespace {

// The driver-wide serial sequence: 1, 2, 3 ... 0xFFFFFFFF, then 1 again;
// 0 is never handed out. Taking a number is one indivisible step.
std::atomic<uint32_t> g_serialCounter{0};

// The counter holds the next number to hand out, with 0 standing for 1. From 0 the call returns 1
// and stores 2; from 0xFFFFFFFF it returns that value and the addition wraps the counter to 0, so
// the following call returns 1 again.
uint32_t takeSerialNumber() {
    uint32_t counter = g_serialCounter.load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t taken = counter == 0 ? 1 : counter;
        // A failed exchange reloads counter with the current value, so the next pass recomputes
        // taken from it. Relaxed order is enough because only the number's uniqueness matters and
        // no other data is published through it.
        if (g_serialCounter.compare_exchange_weak(counter, taken + 1, std::memory_order_relaxed))
            return taken;
    }
}

// A composite that holds exactly the leaf, for the leaf form of select.
GObject* selectionOf(GObject* leaf) {
    // Null when the factory cannot supply the composite; the select operations then answer null
    // just as they do for no match.
    GObject* composite = framework::createObject(classid::MPersistentComposite);
    if (composite) composite->insert(leaf);
    return composite;
}

// The root part, read whole before any of it is used.
struct RootPart {
    uint32_t version = 0;
    uint32_t id = 0;
    uint32_t serial = 0;
};

}  // namespace

// --- Construction ---------------------------------------------------------------

GObject::GObject() : serialNumber_(takeSerialNumber()) {}

GObject::GObject(const uint32_t& id) : id_(id), serialNumber_(takeSerialNumber()) {}

// The reference count is left out on purpose: it falls back to its initializer -1, because the
// holders of the source do not hold the copy.
GObject::GObject(const GObject& other)
    : RWCollectable(other), id_(other.id_), serialNumber_(other.serialNumber_) {}

// The count is not assigned, since it describes who holds this object and not its value.
GObject& GObject::operator=(const GObject& other) {
    if (this != &other) {
        id_ = other.id_;
        serialNumber_ = other.serialNumber_;
    }
    return *this;
}

GObject::~GObject() = default;

void GObject::assignSerialNumber() { serialNumber_ = takeSerialNumber(); }

uint32_t GObject::peekNextSerialNumber() {
    const uint32_t counter = g_serialCounter.load();
    return counter == 0 ? 1 : counter;
}

void GObject::setNextSerialNumber(uint32_t next) { g_serialCounter.store(next); }

// Recurses depth first through the children. An object whose asComposite is null stops after its
// own number, and a failed iterator allocation leaves the descendants unchanged.
void GObject::clearSerialNumbers() {
    serialNumber_ = 0;
    if (!asComposite()) return;
    GOwnedIterator it(createIterator());
    if (!it) return;
    while (it->advance())
        if (GObject* child = it->current()) child->clearSerialNumbers();
}

// --- Reference counts -------------------------------------------------------------

void GObject::addReference() {
    framework::ReferenceCountGuard guard;
    ++referenceCount_;
}

// The count is the number of holders minus one: unowned is -1, the first holder makes it 0, a
// second makes it 1. Removing from 1 answers 1 and the object lives on; removing from 0 answers 0,
// which tells the caller to delete. The decision must rest on this returned value, as a later read
// of the count could already include another thread's change.
int32_t GObject::removeReference() {
    framework::ReferenceCountGuard guard;
    const int32_t before = referenceCount_;
    referenceCount_ = before - 1;
    return before;
}

// --- Collectable operations -------------------------------------------------------

GObject* GObject::newSpecies() const { return nullptr; }

GObject* GObject::copy() const { return nullptr; }

RWCollectableId GObject::isA() const { return classid::GObject; }

// The class ids are compared first because equals does not check the class; the cast then gives
// equals the framework type it needs.
bool GObject::isEqual(const RWCollectable* other) const {
    if (!other || other->isA() != isA()) return false;
    const auto* object = dynamic_cast<const GObject*>(other);
    return object && equals(*object);
}

QV_DEFINE_STORED_FIELDS(GObject, RWCollectable)

void GObject::writeOwnFields(GFieldWriter& out) const {
    // The order version, id, serial must match readOwnFields, which rejects the part when the
    // first word is not kObjectVersion.
    out.u32(framework::kObjectVersion);
    out.u32(id_);
    out.u32(serialNumber_);
}

void GObject::readOwnFields(GFieldReader& in) {
    RootPart part;
    if (!in.u32(part.version) || part.version != framework::kObjectVersion) return;
    if (!in.u32(part.id) || !in.u32(part.serial)) return;
    id_ = part.id;
    // An object written after clearSerialNumbers therefore reads back with its id but keeps the
    // number its constructor drew.
    if (part.serial != 0) serialNumber_ = part.serial;
}

// --- Framework operations: the leaf forms -------------------------------------------

bool GObject::isKindOf(RWCollectableId classId) const { return classId == classid::GObject; }

// Overriding this changes findEqual, findRefEqual, differs and isEqual too, since they all go
// through it.
bool GObject::equals(const GObject& other) const { return id_ == other.id_; }

bool GObject::differs(const GObject& other) const { return !equals(other); }

void GObject::insert(GObject*) {}
void GObject::prepend(GObject*) {}
GObject* GObject::remove(const GObject*) { return nullptr; }
GObject* GObject::removeById(uint32_t) { return nullptr; }
GObject* GObject::removeByClass(RWCollectableId) { return nullptr; }
int GObject::replaceById(uint32_t, const GObject*) { return 0; }
int GObject::replaceByClass(RWCollectableId, const GObject*) { return 0; }
int GObject::replace(const GObject*, const GObject*) { return 0; }
int GObject::replaceByKind(RWCollectableId, const GObject*) { return 0; }
void GObject::insertRef(const GObjectPtr&) {}
void GObject::prependRef(const GObjectPtr&) {}
GObjectPtr GObject::removeRef(const GObject*) { return GObjectPtr(); }
GObjectPtr GObject::removeRefById(uint32_t) { return GObjectPtr(); }
GObjectPtr GObject::removeRefByClass(RWCollectableId) { return GObjectPtr(); }
int GObject::replaceRefById(uint32_t, const GObjectPtr&) { return 0; }
int GObject::replaceRefByClass(RWCollectableId, const GObjectPtr&) { return 0; }
void GObject::clear() {}

GObject* GObject::findById(uint32_t id) { return matchesId(id) ? this : nullptr; }

// The class forms need the exact isA id, whereas the kind forms use isKindOf and so also accept a
// base class's id.
GObject* GObject::findByClass(RWCollectableId classId) { return isA() == classId ? this : nullptr; }

GObject* GObject::findEqual(const GObject& object) { return equals(object) ? this : nullptr; }

GObject* GObject::findByKind(RWCollectableId classId) { return isKindOf(classId) ? this : nullptr; }

// The composite comes back whether or not this object matched, so the result says nothing about a
// match.
GObject* GObject::collectByClass(RWCollectableId classId, GObject* composite) {
    if (composite && isA() == classId) composite->insert(this);
    return composite;
}

GObject* GObject::collectById(uint32_t id, GObject* composite) {
    if (composite && matchesId(id)) composite->insert(this);
    return composite;
}

GObject* GObject::collectByKind(RWCollectableId classId, GObject* composite) {
    if (composite && isKindOf(classId)) composite->insert(this);
    return composite;
}

GObject* GObject::selectById(uint32_t id) { return matchesId(id) ? selectionOf(this) : nullptr; }

GObject* GObject::selectByClass(RWCollectableId classId) {
    return isA() == classId ? selectionOf(this) : nullptr;
}

GObject* GObject::selectByKind(RWCollectableId classId) {
    return isKindOf(classId) ? selectionOf(this) : nullptr;
}

GObjectPtr GObject::findRefById(uint32_t id) {
    return matchesId(id) ? GObjectPtr(this) : GObjectPtr();
}

GObjectPtr GObject::findRefByClass(RWCollectableId classId) {
    return isA() == classId ? GObjectPtr(this) : GObjectPtr();
}

GObjectPtr GObject::findRefEqual(const GObject& object) {
    return equals(object) ? GObjectPtr(this) : GObjectPtr();
}

GObject* GObject::asComposite() { return nullptr; }

uint32_t GObject::serialNumber() const { return serialNumber_; }

uint32_t GObject::entries() const { return 1; }

uint32_t GObject::totalEntries() const { return 1; }

GObjectIterator* GObject::createIterator() { return new GEmptyIterator; }

RWCollectableId GObject::typeCode() const { return isA(); }

// An object without a composite part is copied by its own copy(). Otherwise an empty newSpecies
// receives the id, and each child is copied by this same function, so nested composites are
// duplicated at every level.
GObject* GObject::deepCopy() {
    if (!asComposite()) return copy();
    GObject* result = newSpecies();
    if (!result) return nullptr;
    result->setId(id_);
    GOwnedIterator it(createIterator());
    if (!it) {
        // No holder has taken the result yet, so it is deleted directly; returning it would pass
        // off an empty composite as a full copy.
        delete result;
        return nullptr;
    }
    while (it->advance()) {
        GObject* child = it->current();
        if (!child) continue;
        // A child whose copy fails is left out rather than inserted as null.
        if (GObject* childCopy = child->deepCopy()) result->insert(childCopy);
    }
    return result;
}

// --- Creation through the class factory ------------------------------------------------

namespace framework {

namespace {
// Takes over the created object: it is either returned as a GObject or deleted here, so a
// registered class outside the framework yields null without a leak.
GObject* asFrameworkObject(RWCollectable* created) {
    if (!created) return nullptr;
    if (auto* object = dynamic_cast<GObject*>(created)) return object;
    delete created;
    return nullptr;
}
}  // namespace

GObject* createObject(RWCollectableId classId) {
    return asFrameworkObject(RWClassFactory::create(classId));
}

GObject* createObject(const char* className) {
    return asFrameworkObject(RWClassFactory::create(className));
}

}  // namespace framework
