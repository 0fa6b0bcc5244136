#include "framework/resource_mapping.h"

#include "framework/object_registry.h"
#include "framework/stored_values.h"

namespace {

const framework::GClassRegistration kClasses[] = {
    {classid::GResourceMapping, "GResourceMapping", &GResourceMapping::createInstance},
    {classid::GResourceMappingList, "GResourceMappingList", &GResourceMappingList::createInstance},
};
framework::GClassGroup g_classes(kClasses);

}  // namespace

// --- GResourceMapping ------------------------------------------------------------------

GResourceMapping::GResourceMapping(uint32_t value, uint16_t externalId, int16_t internalId,
                                   const uint32_t& objectId)
    : GObject(objectId), value_(value), externalId_(externalId), internalId_(internalId) {}

GResourceMapping& GResourceMapping::operator=(const GResourceMapping& other) {
    if (this == &other) return *this;
    GObject::operator=(other);
    value_ = other.value_;
    externalId_ = other.externalId_;
    internalId_ = other.internalId_;
    return *this;
}

GResourceMapping::~GResourceMapping() = default;

GObject* GResourceMapping::newSpecies() const { return new GResourceMapping; }

GObject* GResourceMapping::copy() const { return new GResourceMapping(*this); }

RWCollectableId GResourceMapping::isA() const { return classid::GResourceMapping; }

bool GResourceMapping::isKindOf(RWCollectableId classId) const {
    return classId == classid::GResourceMapping || GObject::isKindOf(classId);
}

bool GResourceMapping::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* mapping = dynamic_cast<const GResourceMapping*>(&other);
    return mapping && mapping->value_ == value_ && mapping->externalId_ == externalId_ &&
           mapping->internalId_ == internalId_;
}

uint32_t GResourceMapping::binaryStoreSize() const {
    return GObject::binaryStoreSize() + 2 * sizeof(uint32_t) + sizeof(uint16_t) + sizeof(int16_t);
}

void GResourceMapping::saveGuts(RWvostream& stream) const {
    GObject::saveGuts(stream);
    framework::stored::putVersion(stream, framework::kResourceMappingVersion);
    framework::stored::putU32(stream, value_);
    framework::stored::putU16(stream, externalId_);
    framework::stored::putI16(stream, internalId_);
}

void GResourceMapping::saveGuts(RWFile& file) const {
    GObject::saveGuts(file);
    framework::stored::putVersion(file, framework::kResourceMappingVersion);
    framework::stored::putU32(file, value_);
    framework::stored::putU16(file, externalId_);
    framework::stored::putI16(file, internalId_);
}

template <class In>
void GResourceMapping::restore(In& in) {
    uint32_t version = 0;
    if (!framework::stored::getVersion(in, version) || version != framework::kResourceMappingVersion) return;
    uint32_t value = 0;
    uint16_t externalId = 0;
    int16_t internalId = 0;
    if (!framework::stored::getU32(in, value) || !framework::stored::getU16(in, externalId) ||
        !framework::stored::getI16(in, internalId))
        return;
    value_ = value;
    externalId_ = externalId;
    internalId_ = internalId;
}

void GResourceMapping::restoreGuts(RWvistream& stream) {
    GObject::restoreGuts(stream);
    restore(stream);
}

void GResourceMapping::restoreGuts(RWFile& file) {
    GObject::restoreGuts(file);
    restore(file);
}

RWCollectable* GResourceMapping::createInstance() { return new GResourceMapping; }

// --- GResourceMappingList ------------------------------------------------------------------

GResourceMappingList::~GResourceMappingList() = default;

GObject* GResourceMappingList::newSpecies() const { return new GResourceMappingList; }

GObject* GResourceMappingList::copy() const { return new GResourceMappingList(*this); }

RWCollectableId GResourceMappingList::isA() const { return classid::GResourceMappingList; }

bool GResourceMappingList::isKindOf(RWCollectableId classId) const {
    return classId == classid::GResourceMappingList || MPersistentComposite::isKindOf(classId);
}

bool GResourceMappingList::equals(const GObject& other) const {
    if (this == &other) return true;
    return other.isA() == isA() && MPersistentComposite::equals(other);
}

GObject* GResourceMappingList::deepCopy() {
    auto* result = new GResourceMappingList(id());
    if (!result) return nullptr;
    for (uint32_t i = 0; i < children().count(); ++i) {
        GObject* child = children().at(i);
        GObject* childCopy = child ? child->deepCopy() : nullptr;
        if (childCopy && !result->children().append(childCopy)) framework::releaseObject(childCopy);
    }
    return result;
}

void GResourceMappingList::insert(GObject*) {}

int GResourceMappingList::insertUnique(GResourceMapping* mapping) {
    if (!mapping) return 0;
    const int16_t internalId = mapping->internalId();
    const uint32_t value = mapping->value();
    if (findFirstMapping([&](const GResourceMapping& m) {
            return &m == mapping || m.internalId() == internalId || m.value() == value;
        }))
        return 0;
    return children().append(mapping) ? 1 : 0;
}

template <class Match>
GResourceMapping* GResourceMappingList::findFirstMapping(Match match) const {
    for (uint32_t i = 0; i < children().count(); ++i) {
        auto* mapping = dynamic_cast<GResourceMapping*>(children().at(i));
        if (mapping && match(*mapping)) return mapping;
    }
    return nullptr;
}

GResourceMapping* GResourceMappingList::findByExternalId(uint16_t externalId) const {
    return findFirstMapping([=](const GResourceMapping& m) { return m.externalId() == externalId; });
}

GResourceMapping* GResourceMappingList::findByInternalId(int16_t internalId) const {
    return findFirstMapping([=](const GResourceMapping& m) { return m.internalId() == internalId; });
}

GResourceMapping* GResourceMappingList::findByValue(uint32_t value) const {
    return findFirstMapping([=](const GResourceMapping& m) { return m.value() == value; });
}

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
    return child.isKindOf(classid::GResourceMapping);
}

uint32_t GResourceMappingList::binaryStoreSize() const {
    return MPersistentComposite::binaryStoreSize() + sizeof(uint32_t);
}

void GResourceMappingList::saveGuts(RWvostream& stream) const {
    MPersistentComposite::saveGuts(stream);
    framework::stored::putVersion(stream, framework::kResourceMappingListVersion);
}

void GResourceMappingList::saveGuts(RWFile& file) const {
    MPersistentComposite::saveGuts(file);
    framework::stored::putVersion(file, framework::kResourceMappingListVersion);
}

void GResourceMappingList::restoreGuts(RWvistream& stream) {
    MPersistentComposite::restoreGuts(stream);
    uint32_t version = 0;
    framework::stored::getVersion(stream, version);  // read and ignored
}

void GResourceMappingList::restoreGuts(RWFile& file) {
    MPersistentComposite::restoreGuts(file);
    uint32_t version = 0;
    framework::stored::getVersion(file, version);  // read and ignored
}

RWCollectable* GResourceMappingList::createInstance() { return new GResourceMappingList; }

namespace framework {

bool registerResourceMappingClasses() { return g_classes.registerClasses(&unregisterGroup<g_classes>); }

}  // namespace framework
