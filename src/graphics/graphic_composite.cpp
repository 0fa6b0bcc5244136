#include "graphics/graphic_composite.h"

#include "classlib/persist.h"
#include "framework/object_registry.h"
#include "framework/stored_values.h"

namespace {

namespace stored = framework::stored;

const framework::GClassRegistration kClasses[] = {
    {classid::GGraphicComposite, "GGraphicComposite", &GGraphicComposite::createInstance},
};
framework::GClassGroup g_classes(kClasses);

bool isGraphic(const GObject* object) { return object && object->isKindOf(classid::GGraphic); }

}  // namespace

bool GGraphicComposite::Children::acceptsStoredChild(const GObject& child) const { return isGraphic(&child); }

GGraphicComposite::GGraphicComposite() = default;

GGraphicComposite::GGraphicComposite(GGraphicBundle* bundle, const uint32_t& id) : GGraphic(bundle, id) {}

GGraphicComposite::GGraphicComposite(const GGraphicComposite& other)
    : GGraphic(other), children_(other.children_) {
    // A copy of a graphic is equal to its source: it keeps the id.
    setId(other.id());
}

GGraphicComposite::~GGraphicComposite() = default;

GObject* GGraphicComposite::newSpecies() const { return new GGraphicComposite; }
GObject* GGraphicComposite::copy() const { return new GGraphicComposite(*this); }

GObject* GGraphicComposite::deepCopy() {
    auto* result = dynamic_cast<GGraphicComposite*>(copy());
    if (!result) return nullptr;
    result->children_.clear();
    for (uint32_t i = 0; i < children_.entries(); ++i) {
        GObject* child = children_.at(i);
        if (!child) continue;
        GObject* childCopy = child->deepCopy();
        if (!childCopy) {
            // Half a copy would pass for the whole: none at all is answered.
            delete result;
            return nullptr;
        }
        if (!result->children_.append(childCopy)) {
            delete childCopy;
            delete result;
            return nullptr;
        }
    }
    return result;
}

RWCollectableId GGraphicComposite::isA() const { return classid::GGraphicComposite; }

bool GGraphicComposite::isKindOf(RWCollectableId classId) const {
    return classId == classid::GGraphicComposite || GGraphic::isKindOf(classId);
}

bool GGraphicComposite::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GGraphic::equals(other)) return false;
    const auto* composite = dynamic_cast<const GGraphicComposite*>(&other);
    return composite && children_.entries() == composite->children_.entries() &&
           children_.equals(composite->children_);
}

void GGraphicComposite::insert(GObject* object) {
    // A composite inside itself would never end a walk (nor be freed).
    if (!object || object == this) return;
    if (!isGraphic(object)) {
        graphics::releaseRefused(object);
        return;
    }
    children_.insert(object);
}

void GGraphicComposite::prepend(GObject* object) {
    // A composite inside itself would never end a walk (nor be freed).
    if (!object || object == this) return;
    if (!isGraphic(object)) {
        graphics::releaseRefused(object);
        return;
    }
    children_.prepend(object);
}

GObject* GGraphicComposite::remove(const GObject* object) { return children_.remove(object); }
GObject* GGraphicComposite::removeById(uint32_t id) { return children_.removeById(id); }
GObject* GGraphicComposite::removeByClass(RWCollectableId classId) { return children_.removeByClass(classId); }
int GGraphicComposite::replaceById(uint32_t id, const GObject* replacement) {
    return children_.replaceById(id, replacement);
}
int GGraphicComposite::replaceByClass(RWCollectableId classId, const GObject* replacement) {
    return children_.replaceByClass(classId, replacement);
}
int GGraphicComposite::replace(const GObject* object, const GObject* replacement) {
    return children_.replace(object, replacement);
}
int GGraphicComposite::replaceByKind(RWCollectableId classId, const GObject* replacement) {
    return children_.replaceByKind(classId, replacement);
}
void GGraphicComposite::clear() { children_.clear(); }

GObject* GGraphicComposite::findById(uint32_t id) { return children_.findById(id); }
GObject* GGraphicComposite::findByClass(RWCollectableId classId) { return children_.findByClass(classId); }
GObject* GGraphicComposite::findEqual(const GObject& object) { return children_.findEqual(object); }
GObject* GGraphicComposite::findByKind(RWCollectableId classId) { return children_.findByKind(classId); }
GObject* GGraphicComposite::collectByClass(RWCollectableId classId, GObject* composite) {
    return children_.collectByClass(classId, composite);
}
GObject* GGraphicComposite::collectById(uint32_t id, GObject* composite) {
    return children_.collectById(id, composite);
}
GObject* GGraphicComposite::collectByKind(RWCollectableId classId, GObject* composite) {
    return children_.collectByKind(classId, composite);
}
GObject* GGraphicComposite::selectById(uint32_t id) { return children_.selectById(id); }
GObject* GGraphicComposite::selectByClass(RWCollectableId classId) { return children_.selectByClass(classId); }
GObject* GGraphicComposite::selectByKind(RWCollectableId classId) { return children_.selectByKind(classId); }

GObject* GGraphicComposite::asComposite() { return &children_; }
uint32_t GGraphicComposite::entries() const { return children_.entries(); }
uint32_t GGraphicComposite::totalEntries() const { return children_.totalEntries(); }
GObjectIterator* GGraphicComposite::createIterator() { return children_.createIterator(); }

void GGraphicComposite::makeDataPrivate() {
    for (uint32_t i = 0; i < children_.entries(); ++i)
        if (auto* child = dynamic_cast<GCommand*>(children_.at(i))) child->makeDataPrivate();
}

uint16_t GGraphicComposite::accept(GPeripheral&) { return 0; }

uint32_t GGraphicComposite::binaryStoreSize() const {
    return GGraphic::binaryStoreSize() + sizeof(uint32_t) + recursiveStoreSize(&children_);
}

template <class Out>
void GGraphicComposite::saveFields(Out& out) const {
    stored::putVersion(out, graphics::kGraphicCompositeVersion);
    recursiveSaveOn(out, &children_);
}

template <class In>
void GGraphicComposite::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kGraphicCompositeVersion) return;
    recursiveRestoreFrom(in, &children_);
}

void GGraphicComposite::saveGuts(RWvostream& stream) const {
    GGraphic::saveGuts(stream);
    saveFields(stream);
}

void GGraphicComposite::saveGuts(RWFile& file) const {
    GGraphic::saveGuts(file);
    saveFields(file);
}

void GGraphicComposite::restoreGuts(RWvistream& stream) {
    GGraphic::restoreGuts(stream);
    restoreFields(stream);
}

void GGraphicComposite::restoreGuts(RWFile& file) {
    GGraphic::restoreGuts(file);
    restoreFields(file);
}

RWCollectable* GGraphicComposite::createInstance() { return new GGraphicComposite; }

namespace graphics {
bool registerGraphicCompositeClasses() {
    return g_classes.registerClasses(&framework::unregisterGroup<g_classes>);
}
}  // namespace graphics
