/*
 * Ties a drawing command to its graphics state bundle, which travels as the command's payload, and
 * adds no stored field beyond a version.
 */
#include "graphics/graphic.h"

#include "framework/fields.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphics_ids.h"

namespace {

// Sets the id before the base constructor runs, because GGraphic's preparePayload override cannot
// be reached while GCommand is being built. A null bundle passes through unchanged.
GGraphicBundle* labelled(GGraphicBundle* bundle) {
    if (bundle) bundle->setId(graphics::kGraphicsStateId);
    return bundle;
}

}  // namespace

GGraphic::GGraphic() = default;

GGraphic::GGraphic(GGraphicBundle* bundle, const uint32_t& id) : GCommand(labelled(bundle), id) {}

GGraphic::GGraphic(const GGraphic& other) : GCommand(other) {}

GGraphic::~GGraphic() = default;

QV_DEFINE_KIND(GGraphic, GCommand, classid::GGraphic)
QV_DEFINE_STORED_FIELDS(GGraphic, GCommand)

bool GGraphic::equals(const GObject& other) const { return GCommand::equals(other); }

// The cast gives null both for a missing payload and for one of another type.
GGraphicBundle* GGraphic::bundle() const { return dynamic_cast<GGraphicBundle*>(payload()); }

GRect16 GGraphic::boundingBox() { return GRect16{}; }

bool GGraphic::acceptsPayload(const GObject* p) const { return p && p->isKindOf(classid::GGraphicBundle); }

void GGraphic::preparePayload(GObject& p) { p.setId(graphics::kGraphicsStateId); }

void GGraphic::writeOwnFields(GFieldWriter& out) const { out.version(graphics::kGraphicVersion); }

// The level has no fields: a version it does not know leaves nothing unread.
void GGraphic::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    in.version(version);
}
