#include "graphics/path_graphic.h"

#include <algorithm>

#include "framework/object_iterator.h"
#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "graphics/point_list_graphic.h"
#include "pipeline/peripheral.h"

namespace {

namespace stored = framework::stored;

const framework::GClassRegistration kClasses[] = {
    {classid::GPathGraphic, "GPathGraphic", &GPathGraphic::createInstance},
};
framework::GClassGroup g_classes(kClasses);

}  // namespace

namespace graphics {

GRect16 unionOf(const GRect16& a, const GRect16& b) {
    return GRect16{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
}

bool registerPathGraphicClasses() { return g_classes.registerClasses(&framework::unregisterGroup<g_classes>); }

}  // namespace graphics

GPathGraphic::GPathGraphic() = default;

GPathGraphic::GPathGraphic(GGraphicBundle* bundle, const uint32_t& id) : GGraphicComposite(bundle, id) {}

GPathGraphic::GPathGraphic(const GPathGraphic& other) : GGraphicComposite(other), closed_(other.closed_) {}

GPathGraphic::~GPathGraphic() = default;

GObject* GPathGraphic::newSpecies() const { return new GPathGraphic; }
GObject* GPathGraphic::copy() const { return new GPathGraphic(*this); }
RWCollectableId GPathGraphic::isA() const { return classid::GPathGraphic; }

bool GPathGraphic::isKindOf(RWCollectableId classId) const {
    return classId == classid::GPathGraphic || GGraphicComposite::isKindOf(classId);
}

bool GPathGraphic::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* path = dynamic_cast<const GPathGraphic*>(&other);
    return path && other.isA() == isA() && path->closed_ == closed_ && GGraphicComposite::equals(other);
}

GObject* GPathGraphic::asComposite() { return nullptr; }

GObjectIterator* GPathGraphic::createIterator() { return new GEmptyIterator; }

uint16_t GPathGraphic::accept(GPeripheral& peripheral) { return peripheral.onPath(*this); }

GRect16 GPathGraphic::bounds() {
    GRect16 result;
    bool found = false;
    for (uint32_t i = 0; i < entries(); ++i) {
        GObject* part = at(i);
        if (!part) continue;
        GRect16 box;
        if (part->isKindOf(classid::GPointListGraphic)) {
            box = static_cast<GPointListGraphic*>(part)->boundingBox();
        } else if (part->isKindOf(classid::GPathGraphic)) {
            box = static_cast<GPathGraphic*>(part)->bounds();
        } else {
            continue;
        }
        result = found ? graphics::unionOf(result, box) : box;
        found = true;
    }
    return result;
}

uint32_t GPathGraphic::binaryStoreSize() const {
    return GGraphicComposite::binaryStoreSize() + sizeof(uint32_t) + sizeof(int32_t);
}

void GPathGraphic::saveGuts(RWvostream& stream) const {
    GGraphicComposite::saveGuts(stream);
    stored::putVersion(stream, graphics::kPathGraphicVersion);
    stored::putI32(stream, closed_);
}

void GPathGraphic::saveGuts(RWFile& file) const {
    GGraphicComposite::saveGuts(file);
    stored::putVersion(file, graphics::kPathGraphicVersion);
    stored::putI32(file, closed_);
}

template <class In>
void GPathGraphic::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kPathGraphicVersion) return;
    int32_t closed = 0;
    if (stored::getI32(in, closed)) closed_ = closed != 0 ? 1 : 0;
}

void GPathGraphic::restoreGuts(RWvistream& stream) {
    GGraphicComposite::restoreGuts(stream);
    restoreFields(stream);
}

void GPathGraphic::restoreGuts(RWFile& file) {
    GGraphicComposite::restoreGuts(file);
    restoreFields(file);
}

RWCollectable* GPathGraphic::createInstance() { return new GPathGraphic; }
