#include "filters/transform_placement.h"

#include "framework/class_ids.h"
#include "graphics/command_composite.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphics_ids.h"
#include "graphics/null_command.h"

namespace filters {

GTransformAttribute* carriedTransform(GCommand& command) {
    GObject* settings = command.payload();
    if (!settings) return nullptr;
    return dynamic_cast<GTransformAttribute*>(settings->findByClass(classid::GTransformAttribute));
}

void composeCarriedTransform(GCommand& command, const GTransformAttribute& filterTransform,
                             FilterTransformSide side) {
    GTransformAttribute* own = carriedTransform(command);
    if (!own) return;
    const GTransformAttribute result = side == FilterTransformSide::inside
                                           ? GTransformAttribute::composed(*own, filterTransform)
                                           : GTransformAttribute::composed(filterTransform, *own);
    own->setRotation(result.rotation());
    own->setOffset(result.offset());
    own->setScale(result.scale());
    own->setEnabled(1);
}

GCommandPtr followedByTransform(const GCommandPtr& command, const GTransformAttribute& transform) {
    auto* bundle = new GGraphicBundle(graphics::kGraphicsStateId);
    auto* copy = new GTransformAttribute(transform);
    auto* carrier = new GNullCommand(0u);
    auto* result = new GCommandComposite(0u);
    if (!bundle || !copy || !carrier || !result) {
        delete bundle;
        delete copy;
        delete carrier;
        delete result;
        return GCommandPtr();
    }
    bundle->insert(copy);
    carrier->setPayload(bundle);
    result->insert(command.get());
    result->insert(carrier);
    return GCommandPtr(result);
}

}  // namespace filters
