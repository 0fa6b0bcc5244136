/*
 * Implements a path as a composite that shows itself to the pipeline as a single item. It adds a
 * closed flag to the composite's parts, and bounds() walks those parts, going down into nested
 * paths, to find the rectangle they cover. Comparison and stored form handle the flag here and
 * leave the rest to the composite base.
 */
#include "graphics/path_graphic.h"

#include <algorithm>

#include "framework/fields.h"
#include "framework/object_iterator.h"
#include "framework/object_registry.h"
#include "graphics/point_list_graphic.h"
#include "pipeline/peripheral.h"

namespace {

const framework::GClassRegistration kPathGraphicClasses[] = {
    {classid::GPathGraphic, "GPathGraphic", &GPathGraphic::createInstance},
};
framework::GClassGroup g_pathGraphicClasses(kPathGraphicClasses);

}  // namespace

namespace graphics {

// Example: (0, 0, 10, 10) and (5, -3, 20, 8), as left, top, right, bottom, give (0, -3, 20, 10).
// An all-zero rectangle is not treated as empty: it pulls the union to the origin.
GRect16 unionOf(const GRect16& a, const GRect16& b) {
    return GRect16{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
}

bool registerPathGraphicClasses() { return g_pathGraphicClasses.registerClasses(&framework::unregisterGroup<g_pathGraphicClasses>); }

}  // namespace graphics

GPathGraphic::GPathGraphic() = default;

GPathGraphic::GPathGraphic(GGraphicBundle* bundle, const uint32_t& id) : GGraphicComposite(bundle, id) {}

GPathGraphic::GPathGraphic(const GPathGraphic& other) : GGraphicComposite(other), closed_(other.closed_) {}

GPathGraphic::~GPathGraphic() = default;

QV_DEFINE_PERSISTENT(GPathGraphic, GGraphicComposite, classid::GPathGraphic)
QV_DEFINE_STORED_FIELDS(GPathGraphic, GGraphicComposite)

bool GPathGraphic::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* path = dynamic_cast<const GPathGraphic*>(&other);
    // The flag is compared first, which spares the comparison of the composite when it differs.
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
        // isKindOf also settles that the static_cast below fits. A nested path is measured by
        // calling bounds() again, to whatever depth the paths are nested.
        if (part->isKindOf(classid::GPointListGraphic)) {
            box = static_cast<GPointListGraphic*>(part)->boundingBox();
        } else if (part->isKindOf(classid::GPathGraphic)) {
            box = static_cast<GPathGraphic*>(part)->bounds();
        } else {
            continue;
        }
        // The first box replaces the zero-filled result instead of being merged with it. Otherwise
        // a lone box (100, 100, 200, 200) would come out as (0, 0, 200, 200).
        result = found ? graphics::unionOf(result, box) : box;
        found = true;
    }
    return result;
}

void GPathGraphic::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kPathGraphicVersion);
    out.i32(closed_);
}

void GPathGraphic::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != graphics::kPathGraphicVersion) return;
    int32_t closed = 0;
    // Any non-zero value becomes 1, so a stored 5 reads as closed and still matches setClosed() in
    // equals(), which compares the flags directly. If the read fails, the flag keeps its value.
    if (in.i32(closed)) closed_ = closed != 0 ? 1 : 0;
}
