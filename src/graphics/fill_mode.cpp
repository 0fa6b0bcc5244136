#include "graphics/fill_mode.h"

#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "graphics/graphics_ids.h"
#include "pipeline/peripheral.h"

namespace {
namespace stored = framework::stored;
}  // namespace

GFillMode::GFillMode() = default;
GFillMode::GFillMode(int32_t mode, const uint32_t& id) : GGraphicAttribute(id), mode_(mode) {}
GFillMode::~GFillMode() = default;

GObject* GFillMode::newSpecies() const { return new GFillMode; }
GObject* GFillMode::copy() const { return new GFillMode(*this); }
RWCollectableId GFillMode::isA() const { return classid::GFillMode; }

bool GFillMode::isKindOf(RWCollectableId classId) const {
    return classId == classid::GFillMode || GGraphicAttribute::isKindOf(classId);
}

bool GFillMode::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* fill = dynamic_cast<const GFillMode*>(&other);
    return fill && other.isA() == isA() && fill->mode_ == mode_;
}

RWCollectableId GFillMode::typeCode() const { return graphics::kFillModeFamily; }

uint32_t GFillMode::binaryStoreSize() const { return GGraphicAttribute::binaryStoreSize() + 2 * sizeof(uint32_t); }

void GFillMode::saveGuts(RWvostream& stream) const {
    GGraphicAttribute::saveGuts(stream);
    stored::putVersion(stream, graphics::kFillModeVersion);
    stored::putI32(stream, mode_);
}

void GFillMode::saveGuts(RWFile& file) const {
    GGraphicAttribute::saveGuts(file);
    stored::putVersion(file, graphics::kFillModeVersion);
    stored::putI32(file, mode_);
}

template <class In>
void GFillMode::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kFillModeVersion) return;
    int32_t mode = 0;
    if (stored::getI32(in, mode)) mode_ = mode;
}

void GFillMode::restoreGuts(RWvistream& stream) {
    GGraphicAttribute::restoreGuts(stream);
    restoreFields(stream);
}

void GFillMode::restoreGuts(RWFile& file) {
    GGraphicAttribute::restoreGuts(file);
    restoreFields(file);
}

uint16_t GFillMode::accept(GPeripheral& peripheral) { return peripheral.onFillMode(*this); }

RWCollectable* GFillMode::createInstance() { return new GFillMode; }

namespace graphics {

namespace {
const framework::GClassRegistration kClasses[] = {
    {classid::GFillMode, "GFillMode", &GFillMode::createInstance},
};
framework::GClassGroup g_classes(kClasses);
}  // namespace

bool registerFillModeClasses() { return g_classes.registerClasses(&framework::unregisterGroup<g_classes>); }

}  // namespace graphics
