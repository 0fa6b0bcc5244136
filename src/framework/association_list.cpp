#include "framework/association_list.h"

#include "framework/object_registry.h"
#include "framework/stored_values.h"

namespace {
const MPersistentAssociation* asAssociation(const GObject* object) {
    if (!object || !object->isKindOf(classid::MPersistentAssociation)) return nullptr;
    return dynamic_cast<const MPersistentAssociation*>(object);
}
}  // namespace

MAssociationList::MAssociationList() = default;

MAssociationList::MAssociationList(const uint32_t& id) : MPersistentComposite(id) {}

MAssociationList::MAssociationList(const MAssociationList& other) = default;

MAssociationList& MAssociationList::operator=(const MAssociationList& other) {
    MPersistentComposite::operator=(other);
    return *this;
}

MAssociationList::~MAssociationList() = default;

GObject* MAssociationList::newSpecies() const { return new MAssociationList; }

GObject* MAssociationList::copy() const {
    auto* result = new MAssociationList(*this);
    if (result && result->entries() != entries()) {
        delete result;
        return nullptr;
    }
    return result;
}

RWCollectableId MAssociationList::isA() const { return classid::MAssociationList; }

bool MAssociationList::isKindOf(RWCollectableId classId) const {
    return classId == classid::MAssociationList || MPersistentComposite::isKindOf(classId);
}

uint32_t MAssociationList::binaryStoreSize() const {
    const uint32_t size = MPersistentComposite::binaryStoreSize();
    return size > UINT32_MAX - sizeof(uint32_t) ? UINT32_MAX : size + static_cast<uint32_t>(sizeof(uint32_t));
}

template <class Out>
void MAssociationList::save(Out& out) const {
    MPersistentComposite::saveGuts(out);
    framework::stored::putVersion(out, framework::kAssociationListVersion);
}

template <class In>
void MAssociationList::restore(In& in) {
    MPersistentComposite::restoreGuts(in);
    uint32_t ignored = 0;
    framework::stored::getVersion(in, ignored);
}

void MAssociationList::saveGuts(RWvostream& stream) const { save(stream); }
void MAssociationList::saveGuts(RWFile& file) const { save(file); }
void MAssociationList::restoreGuts(RWvistream& stream) { restore(stream); }
void MAssociationList::restoreGuts(RWFile& file) { restore(file); }

bool MAssociationList::acceptsStoredChild(const GObject& child) const { return asAssociation(&child) != nullptr; }

int64_t MAssociationList::indexOfKey(const GObject* key) const {
    const GChildVector& list = children();
    for (uint32_t i = 0; i < list.count(); ++i) {
        const MPersistentAssociation* association = asAssociation(list.at(i));
        if (association && association->hasKey(key)) return i;
    }
    return -1;
}

void MAssociationList::insert(GObject* object) {
    const MPersistentAssociation* association = asAssociation(object);
    if (!association) return;
    GChildVector& list = children();
    if (list.indexOf(object) >= 0) return;
    const int64_t present = indexOfKey(association->key());
    if (present >= 0) framework::releaseObject(list.removeAt(static_cast<uint32_t>(present)));
    MPersistentComposite::insert(object);
}

MPersistentAssociation* MAssociationList::findAssociation(const GObject& key) {
    const int64_t index = indexOfKey(&key);
    if (index < 0) return nullptr;
    return const_cast<MPersistentAssociation*>(asAssociation(children().at(static_cast<uint32_t>(index))));
}

GObject* MAssociationList::findValue(const GObject& key) {
    MPersistentAssociation* association = findAssociation(key);
    return association ? association->value() : nullptr;
}

GObject* MAssociationList::removeAssociation(const MPersistentAssociation& association) {
    const int64_t index = indexOfKey(association.key());
    return index < 0 ? nullptr : children().removeAt(static_cast<uint32_t>(index));
}

GObject* MAssociationList::removeKey(const GObject& key) {
    const int64_t index = indexOfKey(&key);
    return index < 0 ? nullptr : children().removeAt(static_cast<uint32_t>(index));
}

RWCollectable* MAssociationList::createInstance() { return new MAssociationList; }

namespace framework {

namespace {
const GClassRegistration kAssociationListClasses[] = {
    {classid::MAssociationList, "MAssociationList", &MAssociationList::createInstance},
};
GClassGroup g_associationListClasses(kAssociationListClasses);
}  // namespace

bool registerAssociationListClasses() {
    return g_associationListClasses.registerClasses(&unregisterGroup<g_associationListClasses>);
}

}  // namespace framework
