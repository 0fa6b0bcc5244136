#include "graphics/graphic.h"

#include "framework/stored_values.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphics_ids.h"

namespace {

namespace stored = framework::stored;

GGraphicBundle* labelled(GGraphicBundle* bundle) {
    if (bundle) bundle->setId(graphics::kGraphicsStateId);
    return bundle;
}

}  // namespace

GGraphic::GGraphic() = default;

GGraphic::GGraphic(GGraphicBundle* bundle, const uint32_t& id) : GCommand(labelled(bundle), id) {}

GGraphic::GGraphic(const GGraphic& other) : GCommand(other) {}

GGraphic::~GGraphic() = default;

RWCollectableId GGraphic::isA() const { return classid::GGraphic; }

bool GGraphic::isKindOf(RWCollectableId classId) const {
    return classId == classid::GGraphic || GCommand::isKindOf(classId);
}

bool GGraphic::equals(const GObject& other) const { return GCommand::equals(other); }

GGraphicBundle* GGraphic::bundle() const { return dynamic_cast<GGraphicBundle*>(payload()); }

GRect16 GGraphic::boundingBox() { return GRect16{}; }

bool GGraphic::acceptsPayload(const GObject* p) const { return p && p->isKindOf(classid::GGraphicBundle); }

void GGraphic::preparePayload(GObject& p) { p.setId(graphics::kGraphicsStateId); }

uint32_t GGraphic::binaryStoreSize() const { return GCommand::binaryStoreSize() + sizeof(uint32_t); }

void GGraphic::saveGuts(RWvostream& stream) const {
    GCommand::saveGuts(stream);
    stored::putVersion(stream, graphics::kGraphicVersion);
}

void GGraphic::saveGuts(RWFile& file) const {
    GCommand::saveGuts(file);
    stored::putVersion(file, graphics::kGraphicVersion);
}

// The level has no fields: a version it does not know leaves nothing unread.
void GGraphic::restoreGuts(RWvistream& stream) {
    GCommand::restoreGuts(stream);
    uint32_t version = 0;
    stored::getVersion(stream, version);
}

void GGraphic::restoreGuts(RWFile& file) {
    GCommand::restoreGuts(file);
    uint32_t version = 0;
    stored::getVersion(file, version);
}
