#include "graphics/command_composite.h"

#include "classlib/persist.h"
#include "framework/object_registry.h"
#include "framework/stored_values.h"

namespace {

namespace stored = framework::stored;

const framework::GClassRegistration kClasses[] = {
    {classid::GCommandComposite, "GCommandComposite", &GCommandComposite::createInstance},
};
framework::GClassGroup g_classes(kClasses);

bool isCommand(const GObject* object) { return object && object->isKindOf(classid::GCommand); }

}  // namespace

bool GCommandComposite::Elements::acceptsStoredChild(const GObject& child) const { return isCommand(&child); }

GCommandComposite::GCommandComposite() = default;

GCommandComposite::GCommandComposite(const uint32_t& id) : GCommand(id) {}

GCommandComposite::GCommandComposite(GObject* payload, const uint32_t& id) : GCommand(payload, id) {}

GCommandComposite::GCommandComposite(const GCommandComposite& other)
    : GCommand(other), elements_(other.elements_) {}

GCommandComposite::~GCommandComposite() = default;

GObject* GCommandComposite::newSpecies() const { return new GCommandComposite; }
GObject* GCommandComposite::copy() const { return new GCommandComposite(*this); }
RWCollectableId GCommandComposite::isA() const { return classid::GCommandComposite; }

bool GCommandComposite::isKindOf(RWCollectableId classId) const {
    return classId == classid::GCommandComposite || GCommand::isKindOf(classId);
}

bool GCommandComposite::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GCommand::equals(other)) return false;
    const auto& composite = static_cast<const GCommandComposite&>(other);
    // The element lists compare as composites of the same kind and id.
    return elements_.entries() == composite.elements_.entries() && elements_.equals(composite.elements_);
}

void GCommandComposite::insert(GObject* object) {
    if (!object) return;
    if (!isCommand(object)) {
        graphics::releaseRefused(object);
        return;
    }
    elements_.insert(object);
    setChanged(1);
}

void GCommandComposite::prepend(GObject* object) {
    if (!object) return;
    if (!isCommand(object)) {
        graphics::releaseRefused(object);
        return;
    }
    elements_.prepend(object);
    setChanged(1);
}

GObject* GCommandComposite::remove(const GObject* object) {
    GObject* removed = elements_.remove(object);
    if (removed) setChanged(1);
    return removed;
}

GObject* GCommandComposite::removeById(uint32_t id) {
    GObject* removed = elements_.removeById(id);
    if (removed) setChanged(1);
    return removed;
}

GObject* GCommandComposite::removeByClass(RWCollectableId classId) {
    GObject* removed = elements_.removeByClass(classId);
    if (removed) setChanged(1);
    return removed;
}

int GCommandComposite::replaceById(uint32_t id, const GObject* replacement) {
    const int replaced = elements_.replaceById(id, replacement);
    if (replaced) setChanged(1);
    return replaced;
}

int GCommandComposite::replaceByClass(RWCollectableId classId, const GObject* replacement) {
    const int replaced = elements_.replaceByClass(classId, replacement);
    if (replaced) setChanged(1);
    return replaced;
}

int GCommandComposite::replace(const GObject* object, const GObject* replacement) {
    const int replaced = elements_.replace(object, replacement);
    if (replaced) setChanged(1);
    return replaced;
}

int GCommandComposite::replaceByKind(RWCollectableId classId, const GObject* replacement) {
    const int replaced = elements_.replaceByKind(classId, replacement);
    if (replaced) setChanged(1);
    return replaced;
}

void GCommandComposite::clear() {
    if (elements_.entries() == 0) return;
    elements_.clear();
    setChanged(1);
}

GObject* GCommandComposite::findById(uint32_t id) { return elements_.findById(id); }
GObject* GCommandComposite::findByClass(RWCollectableId classId) { return elements_.findByClass(classId); }
GObject* GCommandComposite::findEqual(const GObject& object) { return elements_.findEqual(object); }
GObject* GCommandComposite::findByKind(RWCollectableId classId) { return elements_.findByKind(classId); }

GObject* GCommandComposite::collectByClass(RWCollectableId classId, GObject* composite) {
    return elements_.collectByClass(classId, composite);
}
GObject* GCommandComposite::collectById(uint32_t id, GObject* composite) {
    return elements_.collectById(id, composite);
}
GObject* GCommandComposite::collectByKind(RWCollectableId classId, GObject* composite) {
    return elements_.collectByKind(classId, composite);
}
GObject* GCommandComposite::selectById(uint32_t id) { return elements_.selectById(id); }
GObject* GCommandComposite::selectByClass(RWCollectableId classId) { return elements_.selectByClass(classId); }
GObject* GCommandComposite::selectByKind(RWCollectableId classId) { return elements_.selectByKind(classId); }

GObject* GCommandComposite::asComposite() { return &elements_; }
uint32_t GCommandComposite::entries() const { return elements_.entries(); }
uint32_t GCommandComposite::totalEntries() const { return elements_.totalEntries(); }
GObjectIterator* GCommandComposite::createIterator() { return elements_.createIterator(); }

void GCommandComposite::makeDataPrivate() {
    for (uint32_t i = 0; i < elements_.entries(); ++i)
        if (auto* element = dynamic_cast<GCommand*>(elements_.at(i))) element->makeDataPrivate();
}

uint32_t GCommandComposite::binaryStoreSize() const {
    return GCommand::binaryStoreSize() + sizeof(uint32_t) + recursiveStoreSize(&elements_);
}

template <class Out>
void GCommandComposite::saveFields(Out& out) const {
    stored::putVersion(out, graphics::kCommandCompositeVersion);
    recursiveSaveOn(out, &elements_);
}

template <class In>
void GCommandComposite::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kCommandCompositeVersion) return;
    recursiveRestoreFrom(in, &elements_);
    clearChanged();
}

void GCommandComposite::saveGuts(RWvostream& stream) const {
    GCommand::saveGuts(stream);
    saveFields(stream);
}

void GCommandComposite::saveGuts(RWFile& file) const {
    GCommand::saveGuts(file);
    saveFields(file);
}

void GCommandComposite::restoreGuts(RWvistream& stream) {
    GCommand::restoreGuts(stream);
    restoreFields(stream);
}

void GCommandComposite::restoreGuts(RWFile& file) {
    GCommand::restoreGuts(file);
    restoreFields(file);
}

RWCollectable* GCommandComposite::createInstance() { return new GCommandComposite; }

namespace graphics {
bool registerCommandCompositeClasses() {
    return g_classes.registerClasses(&framework::unregisterGroup<g_classes>);
}
}  // namespace graphics
