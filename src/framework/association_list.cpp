/*
 * Keeps a composite's children as a keyed list by scanning the child vector from the front; no
 * index is kept beside it. Look-up, replacement and removal share indexOfKey, so they agree on
 * which association a key means: the first one in child order. Find methods lend a pointer to what
 * the list still holds, while removals hand the object out.
 */
#include "framework/association_list.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

namespace {
// Both the class id and the dynamic_cast must agree; null passes through as null, so callers need
// no check of their own.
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

QV_DEFINE_KIND(MAssociationList, MPersistentComposite, classid::MAssociationList)
QV_DEFINE_STORED_FIELDS(MAssociationList, MPersistentComposite)

GObject* MAssociationList::newSpecies() const { return new MAssociationList; }

GObject* MAssociationList::copy() const {
    auto* result = new MAssociationList(*this);
    // A list with fewer associations than its source would miss keys without any sign, so a short
    // copy is deleted and null answered.
    if (result && result->entries() != entries()) {
        delete result;
        return nullptr;
    }
    return result;
}

RWCollectable* MAssociationList::createInstance() { return new MAssociationList; }

void MAssociationList::writeOwnFields(GFieldWriter& out) const { out.version(framework::kAssociationListVersion); }

// The word must be consumed even though its value selects nothing, or the reader would fall out of
// step with what writeOwnFields wrote.
void MAssociationList::readOwnFields(GFieldReader& in) { in.ignoredVersion(); }

bool MAssociationList::acceptsStoredChild(const GObject& child) const { return asAssociation(&child) != nullptr; }

// The signed 64-bit result leaves room for -1 beside every 32-bit index.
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
    // This identity test must precede the key search: an association already held would match its
    // own key, be released, and then be appended when it may no longer exist.
    if (list.indexOf(object) >= 0) return;
    const int64_t present = indexOfKey(association->key());
    // The replacement goes to the end, not into the old slot: inserting a new B into A, B, C
    // leaves A, C, B.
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

// Only the key is compared, so the object handed out may be a different one from the argument.
GObject* MAssociationList::removeAssociation(const MPersistentAssociation& association) {
    const int64_t index = indexOfKey(association.key());
    return index < 0 ? nullptr : children().removeAt(static_cast<uint32_t>(index));
}

GObject* MAssociationList::removeKey(const GObject& key) {
    const int64_t index = indexOfKey(&key);
    return index < 0 ? nullptr : children().removeAt(static_cast<uint32_t>(index));
}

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
