/*
 * Holds the fill rule as a graphics attribute, hands it to the peripheral's onFillMode and stores
 * it as a version and one integer. The mode is not checked against the three named values, neither
 * in the constructor nor on reading, so a handler can meet other numbers.
 */
#include "graphics/fill_mode.h"

#include "framework/object_registry.h"
#include "framework/fields.h"
#include "graphics/graphics_ids.h"
#include "pipeline/peripheral.h"

GFillMode::GFillMode() = default;
GFillMode::GFillMode(int32_t mode, const uint32_t& id) : GGraphicAttribute(id), mode_(mode) {}
GFillMode::~GFillMode() = default;

QV_DEFINE_PERSISTENT(GFillMode, GGraphicAttribute, classid::GFillMode)

bool GFillMode::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* fill = dynamic_cast<const GFillMode*>(&other);
    // The cast alone would accept a derived class, so the class ids must match as well. A failed
    // cast gives null and so false.
    return fill && other.isA() == isA() && fill->mode_ == mode_;
}

RWCollectableId GFillMode::typeCode() const { return graphics::kFillModeFamily; }

QV_DEFINE_STORED_FIELDS(GFillMode, GGraphicAttribute)

void GFillMode::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kFillModeVersion);
    out.i32(mode_);
}

void GFillMode::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != graphics::kFillModeVersion) return;
    int32_t mode = 0;
    // Read into a local first, so a failed read keeps the old mode, 2 in a new object.
    if (in.i32(mode)) mode_ = mode;
}

uint16_t GFillMode::accept(GPeripheral& peripheral) { return peripheral.onFillMode(*this); }

namespace graphics {

namespace {
const framework::GClassRegistration kFillModeClasses[] = {
    {classid::GFillMode, "GFillMode", &GFillMode::createInstance},
};
framework::GClassGroup g_fillModeClasses(kFillModeClasses);
}  // namespace

bool registerFillModeClasses() { return g_fillModeClasses.registerClasses(&framework::unregisterGroup<g_fillModeClasses>); }

}  // namespace graphics
