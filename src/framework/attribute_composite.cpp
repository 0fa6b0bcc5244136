/*
 * Merges, sends and flags the children of a settings node. The loops here visit direct children
 * only; deeper levels are reached when a child is itself a composite and its own accept or
 * findEqual carries on. The enabled flag ties the parts together: enableAll marks the children and
 * the node, and accept visits the marked children and then clears the node's own flag. Copying a
 * composite shares its children, whereas assign inserts copies of them.
 */
#include "framework/attribute_composite.h"

#include "framework/object_iterator.h"
#include "framework/object_registry.h"

GAttributeComposite::~GAttributeComposite() = default;

QV_DEFINE_KIND(GAttributeComposite, GAttributeCompositeBase, classid::GAttributeComposite)

GObject* GAttributeComposite::newSpecies() const { return new GAttributeComposite; }

GObject* GAttributeComposite::copy() const {
    auto* result = new GAttributeComposite(*this);
    // A copy that could not share every child is no copy.
    if (result && result->entries() != entries()) {
        delete result;
        return nullptr;
    }
    return result;
}

RWCollectable* GAttributeComposite::createInstance() { return new GAttributeComposite; }

bool GAttributeComposite::equals(const GObject& other) const { return equalsAsList(other); }

// --- Persistence ---

QV_DEFINE_STORED_FIELDS(GAttributeComposite, GAttributeCompositeBase)

void GAttributeComposite::writeOwnFields(GFieldWriter& out) const {
    writeListFields(out, framework::kAttributeCompositeVersion);
}

void GAttributeComposite::readOwnFields(GFieldReader& in) { readListFields(in, framework::kAttributeCompositeVersion); }

// --- Children ---

bool GAttributeComposite::acceptsChild(const GObject& object) const {
    return object.isKindOf(classid::GEnableable);
}

GObject* GAttributeComposite::newSelection() const { return new GAttributeComposite; }

// The object is neither stored nor deleted, so it stays the caller's.
void GAttributeComposite::prepend(GObject*) {}

GObject* GAttributeComposite::findEqual(const GObject& object) {
    // Identity all the way down: leaves are not asked, since their own
    // findEqual would match by value.
    return framework::findInChildren(
        children(), [&object](const GObject& child) { return &child == &object; },
        [&object](GObject& child) { return child.asComposite() ? child.findEqual(object) : nullptr; });
}

// --- Settings operations ---

int32_t GAttributeComposite::assign(const GEnableable& other) {
    // Merging a composite into itself would append to the very list being walked.
    if (&other == this) return 0;
    // A composite with id 5 assigned to one with id 7 becomes a single nested child; its children
    // are not merged into this level.
    if (other.typeCode() != typeCode() || other.id() != id()) {
        insert(other.copy());
        return 0;
    }
    // The cast is needed only because createIterator is called on a non-const object; the walk
    // itself just copies children.
    GObject& source = const_cast<GEnableable&>(other);
    GOwnedIterator it(source.createIterator());
    if (!it) return 0;
    // Nothing is matched against the children already present, so a composite of 2 that takes in
    // one of 3 ends with 5, and merging the same source twice leaves duplicates.
    while (it->advance())
        if (GObject* child = it->current()) insert(child->copy());
    return 0;
}

int32_t GAttributeComposite::assign(const GEnableable* other) { return other ? assign(*other) : 0; }

// The node's own flag is not tested here; a parent composite tests it before calling. Called
// directly on a disabled composite, this still sends the enabled children.
uint16_t GAttributeComposite::accept(GPeripheral& peripheral) {
    uint16_t kept = 0;
    // The count is read again every round, so a handler that changes the
    // composite cannot make the walk run past its end.
    for (uint32_t i = 0; i < children().count(); ++i) {
        auto* child = dynamic_cast<GEnableable*>(children().at(i));
        if (!child || !child->isEnabled()) continue;
        // A failure does not stop the walk, and a later one replaces it: statuses 0, 3, 0, 5, 0
        // answer 5.
        if (const uint16_t status = child->accept(peripheral)) kept = status;
    }
    // Cleared even when a child failed, so a parent skips this node until it is enabled again. The
    // children's flags are left to their own accept.
    disable();
    return kept;
}

void GAttributeComposite::enableAll() {
    for (uint32_t i = 0; i < children().count(); ++i)
        if (auto* child = dynamic_cast<GEnableable*>(children().at(i))) child->enable();
    // The node's own flag matters as much as the children's: without it a parent's accept would
    // pass over the whole branch.
    enable();
}

void GAttributeComposite::disableAll() {
    for (uint32_t i = 0; i < children().count(); ++i)
        if (auto* child = dynamic_cast<GEnableable*>(children().at(i))) child->disable();
    disable();
}

void GAttributeComposite::forEachChild(GChildFunction function, void* userData) { children().forEach(function, userData); }

GObject* GAttributeComposite::firstChildThat(GChildPredicate predicate, void* userData) { return children().firstThat(predicate, userData); }

namespace framework {

namespace {
const GClassRegistration kAttributeCompositeClasses[] = {
    {classid::GAttributeComposite, "GAttributeComposite", &GAttributeComposite::createInstance},
};
GClassGroup g_attributeCompositeClasses(kAttributeCompositeClasses);
}  // namespace

bool registerAttributeCompositeClasses() {
    return g_attributeCompositeClasses.registerClasses(&unregisterGroup<g_attributeCompositeClasses>);
}

}  // namespace framework
