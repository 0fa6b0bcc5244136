/*
 * Gives a graphic its fill as an attribute that holds a counted paint, with a variant that fills
 * nothing. A peripheral receives either kind through accept, which calls the handler for the
 * concrete class, so callers need no type test. Storing and restoring run through writeOwnFields
 * and readOwnFields, which must agree on the order of fields. The class group at the end carries
 * the creators of both classes.
 */
#include "graphics/brush.h"

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "graphics/graphics_ids.h"
#include "pipeline/peripheral.h"

using namespace graphics;

GBrush::GBrush() = default;
GBrush::GBrush(GPaint* paint, const uint32_t& id) : GGraphicAttribute(id), paint_(paint) {}
GBrush::~GBrush() = default;

QV_DEFINE_PERSISTENT(GBrush, GGraphicAttribute, classid::GBrush)
QV_DEFINE_STORED_FIELDS(GBrush, GGraphicAttribute)

bool GBrush::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* b = dynamic_cast<const GBrush*>(&other);
    if (!b || other.isA() != isA() || other.id() != id()) return false;
    // Past this line both paints exist; with one missing, the brushes are equal only when the
    // other is missing too.
    if (!paint_ || !b->paint_) return !paint_ && !b->paint_;
    return paint_->equals(*b->paint_);
}

RWCollectableId GBrush::typeCode() const { return kBrushFamily; }
uint16_t GBrush::accept(GPeripheral& peripheral) { return peripheral.onBrush(*this); }
void GBrush::setPaint(GPaint* paint) { paint_.assign(paint); }

void GBrush::writeOwnFields(GFieldWriter& out) const {
    out.version(kBrushVersion);
    out.object(paint_.get());
}

void GBrush::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != kBrushVersion) return;
    GPaint* paint = in.objectAs<GPaint>();
    // Null is a valid stored paint, so the reader's state decides, not the pointer; after a failed
    // read the old paint stays.
    if (in.good()) paint_.assign(paint);
}

GNoBrush::GNoBrush() = default;
GNoBrush::GNoBrush(const uint32_t& id) : GBrush(nullptr, id) {}

QV_DEFINE_PERSISTENT(GNoBrush, GBrush, classid::GNoBrush)
QV_DEFINE_STORED_FIELDS(GNoBrush, GBrush)

bool GNoBrush::equals(const GObject& other) const {
    if (this == &other) return true;
    return dynamic_cast<const GNoBrush*>(&other) && other.isA() == isA() && other.id() == id();
}

uint16_t GNoBrush::accept(GPeripheral& peripheral) { return peripheral.onNoBrush(*this); }

void GNoBrush::writeOwnFields(GFieldWriter& out) const { out.version(kNoBrushVersion); }
void GNoBrush::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    // The word must still be consumed, or the next read would start on it.
    in.version(version);
}

namespace graphics {

namespace {
const framework::GClassRegistration kBrushClasses[] = {
    {classid::GBrush, "GBrush", &GBrush::createInstance},
    {classid::GNoBrush, "GNoBrush", &GNoBrush::createInstance},
};
framework::GClassGroup g_brushClasses(kBrushClasses);
}  // namespace

bool registerBrushClasses() { return g_brushClasses.registerClasses(&framework::unregisterGroup<g_brushClasses>); }

}  // namespace graphics
