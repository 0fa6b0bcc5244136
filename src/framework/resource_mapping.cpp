/*
 * Pairs external resource numbers with internal ids and keeps the pairs in a persistent list.
 * Every lookup, including the duplicate test of insertUnique, runs through findFirstMapping, a
 * linear scan over the composite's children. The three remove methods feed the result of their
 * find into removeFound, which hands the record to the caller. For storage, the write and read
 * methods of each class must name the same fields in the same order.
 */
#include "framework/resource_mapping.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

namespace {

const framework::GClassRegistration kResourceMappingClasses[] = {
    {classid::GResourceMapping, "GResourceMapping", &GResourceMapping::createInstance},
    {classid::GResourceMappingList, "GResourceMappingList", &GResourceMappingList::createInstance},
};
framework::GClassGroup g_resourceMappingClasses(kResourceMappingClasses);

}  // namespace

// --- GResourceMapping ------------------------------------------------------------------

GResourceMapping::GResourceMapping(uint32_t value, uint16_t externalId, int16_t internalId,
                                   const uint32_t& objectId)
    : GObject(objectId), value_(value), externalId_(externalId), internalId_(internalId) {}

GResourceMapping& GResourceMapping::operator=(const GResourceMapping& other) {
    if (this == &other) return *this;
    // A hand-written assignment does not assign the base by itself, so the GObject part is passed
    // on here. A field added to the class needs a line below too, while the defaulted copy
    // constructor picks it up unaided.
    GObject::operator=(other);
    value_ = other.value_;
    externalId_ = other.externalId_;
    internalId_ = other.internalId_;
    return *this;
}

GResourceMapping::~GResourceMapping() = default;

QV_DEFINE_PERSISTENT(GResourceMapping, GObject, classid::GResourceMapping)
QV_DEFINE_STORED_FIELDS(GResourceMapping, GObject)

bool GResourceMapping::equals(const GObject& other) const {
    if (this == &other) return true;
    // The class ids must be the same, so a mapping and an object of a derived class with its own
    // id are unequal even when their fields agree.
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* mapping = dynamic_cast<const GResourceMapping*>(&other);
    return mapping && mapping->value_ == value_ && mapping->externalId_ == externalId_ &&
           mapping->internalId_ == internalId_;
}

void GResourceMapping::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kResourceMappingVersion);
    out.u32(value_);
    out.u16(externalId_);
    out.i16(internalId_);
}

void GResourceMapping::readOwnFields(GFieldReader& in) {
    // After another version the fields keep their present values. The same holds when one of the
    // reads below fails, because the members are assigned only after all three succeeded.
    if (!in.expectVersion(framework::kResourceMappingVersion)) return;
    uint32_t value = 0;
    uint16_t externalId = 0;
    int16_t internalId = 0;
    if (!in.u32(value) || !in.u16(externalId) || !in.i16(internalId)) return;
    value_ = value;
    externalId_ = externalId;
    internalId_ = internalId;
}

// --- GResourceMappingList ------------------------------------------------------------------

GResourceMappingList::~GResourceMappingList() = default;

QV_DEFINE_PERSISTENT(GResourceMappingList, MPersistentComposite, classid::GResourceMappingList)
QV_DEFINE_STORED_FIELDS(GResourceMappingList, MPersistentComposite)

bool GResourceMappingList::equals(const GObject& other) const {
    if (this == &other) return true;
    return other.isA() == isA() && MPersistentComposite::equals(other);
}

// Builds the list with append directly. Null children, and children whose deepCopy gives null, are
// left out, so positions in the copy can differ from those here.
GObject* GResourceMappingList::deepCopy() {
    auto* result = new GResourceMappingList(id());
    if (!result) return nullptr;
    for (uint32_t i = 0; i < children().count(); ++i) {
        GObject* child = children().at(i);
        GObject* childCopy = child ? child->deepCopy() : nullptr;
        // A copy that could not be appended has no owner, so it is released here.
        if (childCopy && !result->children().append(childCopy)) framework::releaseObject(childCopy);
    }
    return result;
}

void GResourceMappingList::insert(GObject*) {}

// External ids may repeat. With (value 5, external 1, internal 7) in the list, (6, 1, 8) is
// accepted, while (6, 2, 7) and (5, 2, 8) are refused. Mappings left at the default value share
// it, so a second one is refused as well.
int GResourceMappingList::insertUnique(GResourceMapping* mapping) {
    if (!mapping) return 0;
    const int16_t internalId = mapping->internalId();
    const uint32_t value = mapping->value();
    if (findFirstMapping([&](const GResourceMapping& m) {
            return &m == mapping || m.internalId() == internalId || m.value() == value;
        }))
        return 0;
    // A failed append also answers 0, so 0 does not always mean a duplicate.
    return children().append(mapping) ? 1 : 0;
}

template <class Match>
GResourceMapping* GResourceMappingList::findFirstMapping(Match match) const {
    for (uint32_t i = 0; i < children().count(); ++i) {
        // The cast gives null for an empty slot or a child of another class, and the scan passes
        // over it.
        auto* mapping = dynamic_cast<GResourceMapping*>(children().at(i));
        if (mapping && match(*mapping)) return mapping;
    }
    return nullptr;
}

// Since insertUnique does not compare external ids, several records can match; the earliest in the
// list wins.
GResourceMapping* GResourceMappingList::findByExternalId(uint16_t externalId) const {
    return findFirstMapping([=](const GResourceMapping& m) { return m.externalId() == externalId; });
}

GResourceMapping* GResourceMappingList::findByInternalId(int16_t internalId) const {
    return findFirstMapping([=](const GResourceMapping& m) { return m.internalId() == internalId; });
}

GResourceMapping* GResourceMappingList::findByValue(uint32_t value) const {
    return findFirstMapping([=](const GResourceMapping& m) { return m.value() == value; });
}

// Takes the result of a find, so null means that nothing matched. An object from remove that is
// not a mapping cannot be returned under this type and is deleted; deleting null does nothing.
GResourceMapping* GResourceMappingList::removeFound(GResourceMapping* found) {
    if (!found) return nullptr;
    GObject* removed = remove(found);
    auto* mapping = dynamic_cast<GResourceMapping*>(removed);
    if (!mapping) delete removed;
    return mapping;
}

GResourceMapping* GResourceMappingList::removeByExternalId(uint16_t externalId) {
    return removeFound(findByExternalId(externalId));
}

GResourceMapping* GResourceMappingList::removeByInternalId(int16_t internalId) {
    return removeFound(findByInternalId(internalId));
}

GResourceMapping* GResourceMappingList::removeByValue(uint32_t value) { return removeFound(findByValue(value)); }

bool GResourceMappingList::acceptsStoredChild(const GObject& child) const {
    // Classes derived from GResourceMapping pass too, unlike in equals, which wants the same class
    // id.
    return child.isKindOf(classid::GResourceMapping);
}

void GResourceMappingList::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kResourceMappingListVersion);
}

void GResourceMappingList::readOwnFields(GFieldReader& in) {
    // The word is still consumed, though its value does not matter, so that the reader moves past
    // what writeOwnFields wrote.
    in.ignoredVersion();
}

namespace framework {

bool registerResourceMappingClasses() { return g_resourceMappingClasses.registerClasses(&unregisterGroup<g_resourceMappingClasses>); }

}  // namespace framework
