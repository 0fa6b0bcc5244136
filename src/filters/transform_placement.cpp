#include "filters/transform_placement.h"

#include <algorithm>

#include "framework/child_vector.h"
#include "framework/class_ids.h"
#include "framework/media.h"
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

GTransformAttribute takePageTransform(GCommand& command, const GMedia& media) {
    GTransformAttribute page(0, GPoint16{media.imageableOrigin().x(), media.imageableOrigin().y()},
                             GRealPoint(GReal(int32_t{1}), GReal(int32_t{1})));
    if (GTransformAttribute* own = carriedTransform(command)) {
        page = *own;
        framework::releaseObject(command.payload()->remove(own));
        command.setChanged(1);
    }
    return page;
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
    command.setChanged(1);
}

GTransformAttribute fitIntoArea(const PrintableArea& area, const GMedia& page) {
    GTransformAttribute result;
    result.setOffset(GPoint16{0, 0});
    const int32_t pW = page.size().width(), pH = page.size().height();
    const int32_t pox = page.imageableOrigin().x(), poy = page.imageableOrigin().y();
    const int32_t piw = page.imageableSize().width(), pih = page.imageableSize().height();
    const int32_t tW = area.sheetWidth, tH = area.sheetHeight;
    const int32_t tox = area.originX, toy = area.originY;
    const int32_t tiw = area.width, tih = area.height;
    if (piw <= 0 || pih <= 0 || tiw <= 0 || tih <= 0) return result;
    auto part = [](GReal s, int32_t v) { return (s * GReal(v)).toLong(); };
    auto to16 = [](int32_t v) { return static_cast<int16_t>(v); };
    GReal s;
    GPoint16 offset;
    // 32-bit products, as the sizes are 16-bit: the wider of the two
    // printable areas (relatively) decides which side fills.
    if (tiw * pih > tih * piw) {
        s = GReal(tih) / GReal(pih);
        const int32_t dx = std::min((tW - part(s, pW)) >> 1, tiw - part(s, piw));
        offset = GPoint16{to16(tox - part(s, pox) + dx), to16(toy - part(s, poy))};
    } else {
        s = GReal(tiw) / GReal(piw);
        const int32_t dy = std::min((tH - part(s, pH)) >> 1, tih - part(s, pih));
        offset = GPoint16{to16(tox - part(s, pox)), to16(toy - part(s, poy) + dy)};
    }
    result.setOffset(offset);
    result.setScale(GRealPoint(s, s));
    return result;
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
