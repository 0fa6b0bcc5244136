/*
 * Supplies assignment, copying, creation, comparison and storage for the general child list,
 * leaving the list work to MPersistentCompositeBase. Saving and restoring run through the
 * generated bodies: the base's part first, then the list fields under one version constant.
 */
#include "framework/persistent_composite.h"

#include "framework/object_registry.h"

MPersistentComposite& MPersistentComposite::operator=(const MPersistentComposite& other) {
    // When differs answers false nothing is taken over, not even the other's serial number.
    if (this == &other || !differs(other)) return *this;
    MPersistentCompositeBase::operator=(other);
    return *this;
}

MPersistentComposite::~MPersistentComposite() = default;

// Generates isA and isKindOf only; QV_DEFINE_PERSISTENT would also define copy, which needs its
// own count check here.
QV_DEFINE_KIND(MPersistentComposite, MPersistentCompositeBase, classid::MPersistentComposite)

GObject* MPersistentComposite::newSpecies() const { return new MPersistentComposite; }

GObject* MPersistentComposite::copy() const {
    auto* result = new MPersistentComposite(*this);
    // A copy that could not share every child is no copy.
    if (result && result->entries() != entries()) {
        // With 5 entries in the source and 4 in the result, the result is deleted and the caller
        // must cope with null.
        delete result;
        return nullptr;
    }
    return result;
}

RWCollectable* MPersistentComposite::createInstance() { return new MPersistentComposite; }

GObject* MPersistentComposite::newSelection() const { return new MPersistentComposite; }

bool MPersistentComposite::equals(const GObject& other) const { return equalsAsList(other); }

QV_DEFINE_STORED_FIELDS(MPersistentComposite, MPersistentCompositeBase)

void MPersistentComposite::writeOwnFields(GFieldWriter& out) const {
    writeListFields(out, framework::kPersistentCompositeVersion);
}

// Must name the same version as writeOwnFields, or saved children would not be read back.
void MPersistentComposite::readOwnFields(GFieldReader& in) { readListFields(in, framework::kPersistentCompositeVersion); }

void MPersistentComposite::apply(GChildFunction function, void* userData) { children().forEach(function, userData); }

GObject* MPersistentComposite::findFirst(GChildPredicate predicate, void* userData) { return children().firstThat(predicate, userData); }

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
