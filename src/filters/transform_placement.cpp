/*
 * Fits a page onto another sheet's printable area and adjusts the commands drawn on it to match.
 * fitIntoArea produces a placement (scale and offset), and areaWithin runs such a placement
 * backwards to find which part of the page lands inside the sheet's area; clipCommandTo takes a
 * rectangle of that kind and narrows a command's clip to it. The transform helpers work on the
 * payload a command carries and mark the command changed whenever they alter it. No state is kept
 * between calls, but order matters on one command: once takePageTransform has removed its
 * transform, composeCarriedTransform finds nothing to compose.
 */
#include "filters/transform_placement.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "framework/child_vector.h"
#include "framework/class_ids.h"
#include "framework/media.h"
#include "graphics/clip.h"
#include "graphics/command_composite.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphics_ids.h"
#include "graphics/null_command.h"
#include "graphics/raster_graphic.h"

namespace filters {

// The pointer is borrowed: the payload still holds the transform. Null means no payload or no
// transform in it.
GTransformAttribute* carriedTransform(GCommand& command) {
    GObject* settings = command.payload();
    if (!settings) return nullptr;
    return dynamic_cast<GTransformAttribute*>(settings->findByClass(classid::GTransformAttribute));
}

// Without a carried transform the answer is the media's own placement: an imageable origin of (50,
// 60) gives rotation 0, offset (50, 60) and scale 1. A carried one replaces all of that and leaves
// the command, so a second call on the same command answers the default.
GTransformAttribute takePageTransform(GCommand& command, const GMedia& media) {
    GTransformAttribute page(0, GPoint16{media.imageableOrigin().x(), media.imageableOrigin().y()},
                             GRealPoint(GReal(int32_t{1}), GReal(int32_t{1})));
    if (GTransformAttribute* own = carriedTransform(command)) {
        // Copied before the release below, which may destroy the object.
        page = *own;
        framework::releaseObject(command.payload()->remove(own));
        command.setChanged(1);
    }
    return page;
}

// The side decides the argument order of composed, which matters as soon as a rotation or scale
// meets an offset. A command without a transform is left untouched.
void composeCarriedTransform(GCommand& command, const GTransformAttribute& filterTransform,
                             FilterTransformSide side) {
    GTransformAttribute* own = carriedTransform(command);
    if (!own) return;
    const GTransformAttribute result = side == FilterTransformSide::inside
                                           ? GTransformAttribute::composed(*own, filterTransform)
                                           : GTransformAttribute::composed(filterTransform, *own);
    // The values are written into the existing object, so the payload keeps the same child and
    // nothing has to be removed or inserted. Enabling it makes a transform that was switched off
    // count from here on.
    own->setRotation(result.rotation());
    own->setOffset(result.offset());
    own->setScale(result.scale());
    own->setEnabled(1);
    command.setChanged(1);
}

// Example: a 440 x 440 page with origin (20, 20) and a 400 x 400 printable part goes to a 620 x
// 220 sheet with origin (10, 10) and a 600 x 200 area. 600 * 400 exceeds 200 * 400, so height
// decides: s = 200 / 400 = 0.5. dx is the smaller of (620 - 220) / 2 = 200 and 600 - 200 = 400,
// which gives offset (10 - 10 + 200, 10 - 10) = (200, 0).
GTransformAttribute fitIntoArea(const PrintableArea& area, const GMedia& page) {
    GTransformAttribute result;
    result.setOffset(GPoint16{0, 0});
    const int32_t pW = page.size().width(), pH = page.size().height();
    const int32_t pox = page.imageableOrigin().x(), poy = page.imageableOrigin().y();
    const int32_t piw = page.imageableSize().width(), pih = page.imageableSize().height();
    const int32_t tW = area.sheetWidth, tH = area.sheetHeight;
    const int32_t tox = area.originX, toy = area.originY;
    const int32_t tiw = area.width, tih = area.height;
    // An empty area on either side would divide by zero or scale to nothing; the answer then has
    // offset (0, 0) and no scale set.
    if (piw <= 0 || pih <= 0 || tiw <= 0 || tih <= 0) return result;
    auto part = [](GReal s, int32_t v) { return (s * GReal(v)).toLong(); };
    auto to16 = [](int32_t v) { return static_cast<int16_t>(v); };
    GReal s;
    GPoint16 offset;
    // 32-bit products, as the sizes are 16-bit: the wider of the two
    // printable areas (relatively) decides which side fills.
    if (tiw * pih > tih * piw) {
        s = GReal(tih) / GReal(pih);
        // Half the difference of the paper widths, capped at the room left in the area so that the
        // printable part's right edge does not pass the area's.
        const int32_t dx = std::min((tW - part(s, pW)) >> 1, tiw - part(s, piw));
        offset = GPoint16{to16(tox - part(s, pox) + dx), to16(toy - part(s, poy))};
    } else {
        s = GReal(tiw) / GReal(piw);
        // The same with the axes exchanged: width fills, and the slack is shared out vertically.
        const int32_t dy = std::min((tH - part(s, pH)) >> 1, tih - part(s, pih));
        offset = GPoint16{to16(tox - part(s, pox)), to16(toy - part(s, poy) + dy)};
    }
    result.setOffset(offset);
    result.setScale(GRealPoint(s, s));
    return result;
}

// Example with turn 90, scale 0.5 and offset (0, 400): the sheet corner (10, 20) gives u = 10, v =
// -380, so the page point (760, 20); the corner (200, 400) gives (0, 400). The area on the page is
// thus 0 to 760 by 20 to 400, before it is cut to pageArea.
GRect16 areaWithin(const GTransformAttribute& placement, const GRect16& sheetArea, const GRect16& pageArea) {
    const double sx = placement.scale().x().toFloat(), sy = placement.scale().y().toFloat();
    const int32_t turn = normalizeAngle(placement.rotation());
    // Other angles would not map a rectangle to an upright one, and a scale of zero or less cannot
    // be undone: the page area comes back uncut.
    if (turn % 90 != 0 || !(sx > 0) || !(sy > 0)) return pageArea;
    // The placement takes a page point p to offset + turn(scale * p); a
    // quarter turn takes the page's x axis to the sheet's -y (90), -x (180)
    // or +y (270). Back: undo the offset, the turn, then the scale.
    auto back = [&](double X, double Y, double& x, double& y) {
        const double u = X - placement.offset().x, v = Y - placement.offset().y;
        double qx = u, qy = v;
        switch (turn) {
            case 90: qx = -v, qy = u; break;
            case 180: qx = -u, qy = -v; break;
            case 270: qx = v, qy = -u; break;
            default: break;
        }
        x = qx / sx;
        y = qy / sy;
    };
    // Two opposite corners are enough for quarter turns, but a turn can exchange which is left or
    // top, hence the min and max below.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    back(sheetArea.left, sheetArea.top, x0, y0);
    back(sheetArea.right, sheetArea.bottom, x1, y1);
    const double left = std::max<double>(std::min(x0, x1), pageArea.left);
    const double top = std::max<double>(std::min(y0, y1), pageArea.top);
    const double right = std::min<double>(std::max(x0, x1), pageArea.right);
    const double bottom = std::min<double>(std::max(y0, y1), pageArea.bottom);
    if (right <= left || bottom <= top) return GRect16{pageArea.left, pageArea.top, pageArea.left, pageArea.top};
    // Whole dots inside the sheet's area: the edges round inwards.
    return GRect16{graphics::saturate16(static_cast<int64_t>(std::ceil(left))),
                   graphics::saturate16(static_cast<int64_t>(std::ceil(top))),
                   graphics::saturate16(static_cast<int64_t>(std::floor(right))),
                   graphics::saturate16(static_cast<int64_t>(std::floor(bottom)))};
}

// The media type is levelled on a copy of b, so it cannot make the two differ and b itself stays
// as it was.
bool samePaper(const GMedia& a, const GMedia& b) {
    GMedia typed(b);
    typed.setMediaType(a.mediaType().data());
    return a.equals(typed);
}

GRect16 printableAreaOf(const GMedia& media, int32_t orientation) {
    int16_t w = media.imageableSize().width(), h = media.imageableSize().height();
    // A quarter turn between the two orientations exchanges the sides: 2400 x 3200 at 0, asked for
    // at 90, gives 3200 x 2400.
    if (normalizeAngle(media.orientation() - orientation) % 180 != 0) std::swap(w, h);
    return GRect16{0, 0, w, h};
}

namespace {

// The part of `r` inside `area`; empty (its corner kept) when none is.
GRect16 cutTo(const GRect16& r, const GRect16& area) {
    GRect16 cut{std::max(r.left, area.left), std::max(r.top, area.top), std::min(r.right, area.right),
                std::min(r.bottom, area.bottom)};
    // Disjoint rectangles would come out inverted: 0 to 10 cut to 20 to 30 gives left 20 and right
    // 10, so right is raised to 20.
    if (cut.right < cut.left) cut.right = cut.left;
    if (cut.bottom < cut.top) cut.bottom = cut.top;
    return cut;
}

// Without memory for the new clip the old one stays.
void replaceClip(GCommand& command, GObject& payload, GObject* old, GGraphicAttribute* clip) {
    if (!clip) return;
    framework::releaseObject(payload.remove(old));
    payload.insert(clip);
    command.setChanged(1);
}

}  // namespace

// The first matching case ends the work: a missing clip is added when `set` asks for it, a page
// clip is replaced by the area, and a rectangle or list is narrowed. Without `set`, a command that
// has no clip stays unclipped.
void clipCommandTo(GCommand& command, const GRect16& givenArea, bool set, double scale) {
    GObject* payload = command.payload();
    if (!payload) return;
    // A band of a page drawn as raster stands at its printed size already
    // (the band manager scaled its drawing): the area is cut in its
    // coordinates, or a page printed larger lost all past its own size.
    GRect16 area = givenArea;
    if (const auto* raster = dynamic_cast<const GRasterGraphic*>(&command);
        raster && raster->isPreScaled() && scale > 0 && scale != 1) {
        // Whole dots inside, as the area's own edges were rounded.
        auto at = [scale](int16_t v, bool up) {
            const double scaled = v * scale;
            // The small tolerance absorbs floating-point noise: 100 * 0.07 comes out slightly
            // above 7, and a plain ceil would make it 8 and lose a dot.
            const double dot = up ? std::ceil(scaled - 1e-6) : std::floor(scaled + 1e-6);
            return graphics::saturate16(static_cast<int64_t>(dot));
        };
        area = GRect16{at(givenArea.left, true), at(givenArea.top, true), at(givenArea.right, false),
                       at(givenArea.bottom, false)};
    }
    auto* bundle = dynamic_cast<GGraphicBundle*>(payload);
    if (set && bundle && !bundle->clip()) {
        if (auto* single = new GClipToSingleRectangle(area, 0, 0, graphics::kClipId)) {
            bundle->setClip(single);
            command.setChanged(1);
        }
        return;
    }
    if (GObject* page = payload->findByClass(classid::GClipToPage)) {
        replaceClip(command, *payload, page, new GClipToSingleRectangle(area, 0, 0, graphics::kClipId));
        return;
    }
    // A rectangle clip keeping its inside (the engine's clip of the drawing)
    // is cut to the area; one keeping its outside, or a path, stays.
    if (auto* single = dynamic_cast<GClipToSingleRectangle*>(payload->findByClass(classid::GClipToSingleRectangle));
        single && single->isExclusive() != graphics::kClipExclusive) {
        const GRect16 cut = cutTo(single->rectangle(), area);
        if (cut == single->rectangle()) return;
        // The new clip is built from the old one's flags and id before replaceClip releases the
        // old one.
        replaceClip(command, *payload, single,
                    new GClipToSingleRectangle(cut, single->isExclusive(), single->isWinding(), single->id()));
        return;
    }
    if (auto* list = dynamic_cast<GClipToRectangle*>(payload->findByClass(classid::GClipToRectangle));
        list && list->isExclusive() != graphics::kClipExclusive && list->count() > 0) {
        std::vector<GRect16> cut;
        bool changed = false;
        for (uint32_t i = 0; i < list->count(); ++i) {
            const GRect16 r = cutTo(list->rectangle(i), area);
            changed = changed || r != list->rectangle(i);
            // Pieces that lie outside the area are dropped.
            if (r.right > r.left && r.bottom > r.top) cut.push_back(r);
        }
        if (!changed) return;
        // Nothing left of the list: an empty rectangle clips everything away.
        if (cut.empty()) cut.push_back(GRect16{area.left, area.top, area.left, area.top});
        // A single survivor becomes a plain rectangle clip; both forms inherit the list's flags
        // and id.
        GGraphicAttribute* clip =
            cut.size() == 1
                ? static_cast<GGraphicAttribute*>(
                      new GClipToSingleRectangle(cut[0], list->isExclusive(), list->isWinding(), list->id()))
                : new GClipToRectangle(cut.data(), static_cast<uint32_t>(cut.size()), list->isExclusive(),
                                       list->isWinding(), list->id());
        replaceClip(command, *payload, list, clip);
    }
}

// Answers a composite holding the command first and then a null command whose bundle carries a
// copy of the transform and, if given, the clip. An empty pointer means it could not be built, and
// the command is then untouched.
GCommandPtr followedByTransform(const GCommandPtr& command, const GTransformAttribute& transform,
                                const GRect16* clip) {
    auto* bundle = new GGraphicBundle(graphics::kGraphicsStateId);
    auto* copy = new GTransformAttribute(transform);
    auto* carrier = new GNullCommand(0u);
    auto* result = new GCommandComposite(0u);
    auto* cut = clip ? new GClipToSingleRectangle(*clip, 0, 0, graphics::kClipId) : nullptr;
    // Checked before anything is linked together, so each object can still be deleted on its own
    // here.
    if (!bundle || !copy || !carrier || !result || (clip && !cut)) {
        delete bundle;
        delete copy;
        delete carrier;
        delete result;
        delete cut;
        return GCommandPtr();
    }
    bundle->insert(copy);
    if (cut) bundle->setClip(cut);
    carrier->setPayload(bundle);
    result->insert(command.get());
    result->insert(carrier);
    return GCommandPtr(result);
}

}  // namespace filters
