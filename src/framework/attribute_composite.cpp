#include "framework/attribute_composite.h"

#include "classlib/rwfile.h"
#include "classlib/vstream.h"
#include "framework/object_registry.h"

GAttributeComposite::GAttributeComposite() = default;

GAttributeComposite::GAttributeComposite(const uint32_t& id) : GEnableable(id) {}

GAttributeComposite::GAttributeComposite(const GAttributeComposite& other)
    : GEnableable(other), children_(other.children_) {}

GAttributeComposite& GAttributeComposite::operator=(const GAttributeComposite& other) {
    if (this == &other) return *this;
    GEnableable::operator=(other);
    children_ = other.children_;
    return *this;
}

GAttributeComposite::~GAttributeComposite() = default;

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

RWCollectableId GAttributeComposite::isA() const { return classid::GAttributeComposite; }

bool GAttributeComposite::isKindOf(RWCollectableId classId) const {
    return classId == classid::GAttributeComposite || GEnableable::isKindOf(classId);
}

bool GAttributeComposite::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* composite = dynamic_cast<const GAttributeComposite*>(&other);
    return composite && framework::sameChildren(children_, composite->children_);
}

// --- Persistence ---

uint32_t GAttributeComposite::binaryStoreSize() const {
    const uint64_t size = uint64_t(GEnableable::binaryStoreSize()) + sizeof(uint32_t) +
                          framework::childrenStoreSize(children_);
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

template <class Out>
void GAttributeComposite::saveComposite(Out& out) const {
    GEnableable::saveGuts(out);
    framework::stored::putVersion(out, framework::kAttributeCompositeVersion);
    framework::saveChildren(out, children_);
}

template <class In>
void GAttributeComposite::restoreComposite(In& in) {
    GEnableable::restoreGuts(in);
    uint32_t version = 0;
    if (!framework::stored::getVersion(in, version) || version != framework::kAttributeCompositeVersion) return;
    framework::restoreChildren(in, children_, [this](const GObject& child) { return acceptsStoredChild(child); });
}

template void GAttributeComposite::saveComposite<RWFile>(RWFile&) const;
template void GAttributeComposite::saveComposite<RWvostream>(RWvostream&) const;
template void GAttributeComposite::restoreComposite<RWFile>(RWFile&);
template void GAttributeComposite::restoreComposite<RWvistream>(RWvistream&);

void GAttributeComposite::saveGuts(RWvostream& stream) const { saveComposite(stream); }
void GAttributeComposite::saveGuts(RWFile& file) const { saveComposite(file); }
void GAttributeComposite::restoreGuts(RWvistream& stream) { restoreComposite(stream); }
void GAttributeComposite::restoreGuts(RWFile& file) { restoreComposite(file); }

// --- Children ---

bool GAttributeComposite::acceptsChild(const GObject& object) const {
    return object.isKindOf(classid::GEnableable);
}

bool GAttributeComposite::acceptsStoredChild(const GObject& child) const { return acceptsChild(child); }

bool GAttributeComposite::appendChild(GObject* object) {
    if (!object) return false;
    if (children_.append(object)) return true;
    framework::releaseObject(object);
    return false;
}

bool GAttributeComposite::putChildAt(uint32_t index, GObject* object) {
    if (!object || object == this) return false;
    if (!acceptsChild(*object) || !children_.replaceAt(index, object)) {
        framework::releaseObject(object);
        return false;
    }
    return true;
}

bool GAttributeComposite::replaceThrough(GObject& composite, uint32_t index, GObject* object) {
    return static_cast<GAttributeComposite&>(composite).putChildAt(index, object);
}

int GAttributeComposite::replaceWith(uint32_t index, const GObject* replacement) {
    GObject* copied = const_cast<GObject*>(replacement)->deepCopy();
    if (!copied) return 0;
    return putChildAt(index, copied) ? 1 : 0;
}

void GAttributeComposite::insert(GObject* object) {
    if (!object || object == this) return;
    if (!acceptsChild(*object)) {
        framework::releaseObject(object);
        return;
    }
    appendChild(object);
}

void GAttributeComposite::prepend(GObject*) {}

GObject* GAttributeComposite::remove(const GObject* object) {
    if (!object) return nullptr;
    return framework::removeFromChildren(
        children_, [object](const GObject& child) { return &child == object; },
        [object](GObject& child) { return child.remove(object); });
}

GObject* GAttributeComposite::removeById(uint32_t id) {
    return framework::removeFromChildren(
        children_, [id](const GObject& child) { return child.id() == id; },
        [id](GObject& child) { return child.removeById(id); });
}

GObject* GAttributeComposite::removeByClass(RWCollectableId classId) {
    return framework::removeFromChildren(
        children_, [classId](const GObject& child) { return child.isA() == classId; },
        [classId](GObject& child) { return child.removeByClass(classId); });
}

int GAttributeComposite::replaceById(uint32_t id, const GObject* replacement) {
    if (!replacement) return 0;
    return framework::replaceInChildren(
        children_, [id](const GObject& child) { return child.id() == id; },
        [id, replacement](GObject& child) { return child.replaceById(id, replacement); },
        [this, replacement](uint32_t index) { return replaceWith(index, replacement); });
}

int GAttributeComposite::replaceByClass(RWCollectableId classId, const GObject* replacement) {
    if (!replacement) return 0;
    return framework::replaceInChildren(
        children_, [classId](const GObject& child) { return child.isA() == classId; },
        [classId, replacement](GObject& child) { return child.replaceByClass(classId, replacement); },
        [this, replacement](uint32_t index) { return replaceWith(index, replacement); });
}

int GAttributeComposite::replace(const GObject* object, const GObject* replacement) {
    if (!object || !replacement) return 0;
    return framework::replaceInChildren(
        children_, [object](const GObject& child) { return &child == object; },
        [object, replacement](GObject& child) { return child.replace(object, replacement); },
        [this, replacement](uint32_t index) { return replaceWith(index, replacement); });
}

int GAttributeComposite::replaceByKind(RWCollectableId classId, const GObject* replacement) {
    if (!replacement) return 0;
    return framework::replaceInChildren(
        children_, [classId](const GObject& child) { return child.isKindOf(classId); },
        [classId, replacement](GObject& child) { return child.replaceByKind(classId, replacement); },
        [this, replacement](uint32_t index) { return replaceWith(index, replacement); });
}

void GAttributeComposite::clear() { children_.clear(framework::kChildVectorResetCapacity); }

// --- Searches ---

GObject* GAttributeComposite::findById(uint32_t id) {
    return framework::findInChildren(
        children_, [id](const GObject& child) { return child.id() == id; },
        [id](GObject& child) { return child.findById(id); });
}

GObject* GAttributeComposite::findByClass(RWCollectableId classId) {
    return framework::findInChildren(
        children_, [classId](const GObject& child) { return child.isA() == classId; },
        [classId](GObject& child) { return child.findByClass(classId); });
}

GObject* GAttributeComposite::findEqual(const GObject& object) {
    // Identity all the way down: leaves are not asked, since their own
    // findEqual would match by value.
    return framework::findInChildren(
        children_, [&object](const GObject& child) { return &child == &object; },
        [&object](GObject& child) { return child.asComposite() ? child.findEqual(object) : nullptr; });
}

GObject* GAttributeComposite::findByKind(RWCollectableId classId) {
    return framework::findInChildren(
        children_, [classId](const GObject& child) { return child.isKindOf(classId); },
        [classId](GObject& child) { return child.findByKind(classId); });
}

GObject* GAttributeComposite::collectByClass(RWCollectableId classId, GObject* composite) {
    return framework::collectFromChildren(children_, composite, [classId](GObject& child, GObject* into) {
        child.collectByClass(classId, into);
    });
}

GObject* GAttributeComposite::collectById(uint32_t id, GObject* composite) {
    return framework::collectFromChildren(children_, composite, [id](GObject& child, GObject* into) {
        child.collectById(id, into);
    });
}

GObject* GAttributeComposite::collectByKind(RWCollectableId classId, GObject* composite) {
    return framework::collectFromChildren(children_, composite, [classId](GObject& child, GObject* into) {
        child.collectByKind(classId, into);
    });
}

GObject* GAttributeComposite::selectById(uint32_t id) {
    auto* selection = new GAttributeComposite;
    if (!selection) return nullptr;
    return framework::keepWhenFilled(collectById(id, selection));
}

GObject* GAttributeComposite::selectByClass(RWCollectableId classId) {
    auto* selection = new GAttributeComposite;
    if (!selection) return nullptr;
    return framework::keepWhenFilled(collectByClass(classId, selection));
}

GObject* GAttributeComposite::selectByKind(RWCollectableId classId) {
    auto* selection = new GAttributeComposite;
    if (!selection) return nullptr;
    return framework::keepWhenFilled(collectByKind(classId, selection));
}

GObject* GAttributeComposite::asComposite() { return this; }

uint32_t GAttributeComposite::entries() const { return children_.count(); }

uint32_t GAttributeComposite::totalEntries() const { return framework::totalEntriesOf(children_); }

GObjectIterator* GAttributeComposite::createIterator() {
    return new MPersistentCompositeIterator(*this, children_, &GAttributeComposite::replaceThrough);
}

// --- Settings operations ---

int32_t GAttributeComposite::assign(const GEnableable& other) {
    if (&other == this) return 0;
    if (other.typeCode() != typeCode() || other.id() != id()) {
        insert(other.copy());
        return 0;
    }
    GObject& source = const_cast<GEnableable&>(other);
    GObjectIterator* it = source.createIterator();
    if (!it) return 0;
    while (it->advance())
        if (GObject* child = it->current()) insert(child->copy());
    delete it;
    return 0;
}

int32_t GAttributeComposite::assign(const GEnableable* other) { return other ? assign(*other) : 0; }

uint16_t GAttributeComposite::accept(GPeripheral& peripheral) {
    uint16_t kept = 0;
    // The count is read again every round, so a handler that changes the
    // composite cannot make the walk run past its end.
    for (uint32_t i = 0; i < children_.count(); ++i) {
        auto* child = dynamic_cast<GEnableable*>(children_.at(i));
        if (!child || !child->isEnabled()) continue;
        if (const uint16_t status = child->accept(peripheral)) kept = status;
    }
    disable();
    return kept;
}

void GAttributeComposite::enableAll() {
    for (uint32_t i = 0; i < children_.count(); ++i)
        if (auto* child = dynamic_cast<GEnableable*>(children_.at(i))) child->enable();
    enable();
}

void GAttributeComposite::disableAll() {
    for (uint32_t i = 0; i < children_.count(); ++i)
        if (auto* child = dynamic_cast<GEnableable*>(children_.at(i))) child->disable();
    disable();
}

void GAttributeComposite::forEachChild(GChildFunction function, void* userData) {
    if (!function) return;
    for (uint32_t i = 0; i < children_.count(); ++i) function(children_.element(i), userData);
}

GObject* GAttributeComposite::firstChildThat(GChildPredicate predicate, void* userData) {
    if (!predicate) return nullptr;
    for (uint32_t i = 0; i < children_.count(); ++i)
        if (predicate(children_.element(i), userData)) return children_.at(i);
    return nullptr;
}

RWCollectable* GAttributeComposite::createInstance() { return new GAttributeComposite; }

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
