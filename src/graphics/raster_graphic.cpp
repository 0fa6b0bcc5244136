/*
 * Holds a bitmap with an optional-looking mask as a graphic that maps a source rectangle onto a
 * destination rectangle, and works out which part of both a clip leaves to draw. A peripheral
 * receives the graphic through accept and can ask isPreScaled which of the two classes it was
 * given; the pre-scaled class differs in that answer and in its class id, and inherits the rest.
 * Storing writes a version, the bitmap, both rectangles and the mask, and reading takes them back
 * in that same order. The class table at the end lets both classes be registered as one group.
 */
#include "graphics/raster_graphic.h"

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "graphics/clip.h"
#include "graphics/graphic_bundle.h"
#include "pipeline/peripheral.h"

using namespace graphics;

namespace {

// Right and bottom edges count as outside the rectangle, so equal edges already cover nothing.
bool isEmpty(const GRect16& r) { return r.left >= r.right || r.top >= r.bottom; }

}  // namespace

GRasterGraphic::GRasterGraphic() = default;

GRasterGraphic::GRasterGraphic(const GBitmap& bitmap, GGraphicBundle* bundle, const GRect16& source,
                               const GRect16& destination, const GBitmap& mask)
    : GGraphic(bundle), bitmap_(bitmap), source_(source), destination_(destination), mask_(mask) {}

GRasterGraphic::GRasterGraphic(const GBitmap& bitmap, const GRect16& source, const GRect16& destination,
                               const GBitmap& mask, GGraphicBundle* bundle, const uint32_t& id)
    : GGraphic(bundle, id), bitmap_(bitmap), source_(source), destination_(destination), mask_(mask) {}

GRasterGraphic::GRasterGraphic(const GRasterGraphic& other)
    : GGraphic(other), bitmap_(other.bitmap_), source_(other.source_), destination_(other.destination_),
      mask_(other.mask_) {}

GRasterGraphic::~GRasterGraphic() = default;

QV_DEFINE_PERSISTENT(GRasterGraphic, GGraphic, classid::GRasterGraphic)
QV_DEFINE_STORED_FIELDS(GRasterGraphic, GGraphic)

bool GRasterGraphic::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* g = dynamic_cast<const GRasterGraphic*>(&other);
    // The cast alone would also accept a derived class, so isA() must match too: a pre-scaled
    // graphic does not equal a plain one with the same contents.
    return g && other.isA() == isA() && GGraphic::equals(other) && bitmap_.equals(g->bitmap_) &&
           source_ == g->source_ && destination_ == g->destination_ && mask_.equals(g->mask_);
}

void GRasterGraphic::makeDataPrivate() {
    GGraphic::makeDataPrivate();
    bitmap_.makeBitsPrivate();
}

uint16_t GRasterGraphic::accept(GPeripheral& peripheral) { return peripheral.onRaster(*this); }

int32_t GRasterGraphic::isPreScaled() const { return 0; }

// Answers 1 when outDest is exactly the part to draw, which includes nothing at all, and 0 when
// rounding to whole source pixels made outDest differ from the visible part.
int GRasterGraphic::clipRects(const GClip* clip, GRect16& outSource, GRect16& outDest) const {
    outSource = GRect16{};
    outDest = GRect16{};
    const GRect16& s = source_;
    const GRect16& d = destination_;
    // Inverted rectangles are as empty as flat ones.
    if (isEmpty(s) || isEmpty(d)) return 1;
    GRect16 visible = d;
    GRect16 bounds;
    // Without a clip, or when it yields no bounding rectangle, visible stays the full destination
    // and the next test passes both rectangles through whole.
    if (clip && clip->boundingRectangle(bounds)) visible = intersection(bounds, d);
    if (visible == d || (clip && clip->isExclusive() != kClipInclusive)) {
        outSource = s;
        outDest = d;
        return 1;
    }
    // Nothing visible: both outputs are still the zero rectangles set at the top.
    if (isEmpty(visible)) return 1;

    // Map the visible part back onto the source, far edges rounded up.
    const uint64_t sw = static_cast<uint16_t>(s.right - s.left);
    const uint64_t sh = static_cast<uint16_t>(s.bottom - s.top);
    // A span can exceed int16_t: left -20000 and right 20000 give 40000. The 64-bit type keeps the
    // products below from overflowing.
    const uint64_t dw = static_cast<uint16_t>(d.right - d.left);
    const uint64_t dh = static_cast<uint16_t>(d.bottom - d.top);
    const uint64_t vl = static_cast<uint16_t>(visible.left - d.left);
    const uint64_t vr = static_cast<uint16_t>(visible.right - d.left);
    const uint64_t vt = static_cast<uint16_t>(visible.top - d.top);
    const uint64_t vb = static_cast<uint16_t>(visible.bottom - d.top);
    auto clampTo = [](uint64_t v, uint64_t limit) { return static_cast<int16_t>(v > limit ? limit : v); };
    GRect16 relative;
    // Near edges round down and far edges up, so a partly visible source pixel is kept whole. With
    // source 0 to 10, destination 0 to 20 and visible 5 to 11, left is 50 / 20 = 2 and right is
    // (110 + 19) / 20 = 6.
    relative.left = clampTo(vl * sw / dw, sw);
    relative.right = clampTo((vr * sw + dw - 1) / dw, sw);
    relative.top = clampTo(vt * sh / dh, sh);
    relative.bottom = clampTo((vb * sh + dh - 1) / dh, sh);
    relative = intersection(relative, GRect16{0, 0, static_cast<int16_t>(sw), static_cast<int16_t>(sh)});

    // Maps whole source pixels back to the destination. In the example above, 2 and 6 become 4 and
    // 12, wider than the visible 5 to 11, so the answer is 0. The divisor is not zero because
    // empty sources returned earlier.
    auto edge = [](int16_t origin, int16_t part, uint64_t scale, uint64_t divisor) {
        return static_cast<int16_t>(origin + static_cast<int64_t>(static_cast<uint64_t>(part) * scale / divisor));
    };
    outDest.left = edge(d.left, relative.left, dw, sw);
    outDest.right = edge(d.left, relative.right, dw, sw);
    outDest.top = edge(d.top, relative.top, dh, sh);
    outDest.bottom = edge(d.top, relative.bottom, dh, sh);
    outSource = GRect16{static_cast<int16_t>(relative.left + s.left), static_cast<int16_t>(relative.top + s.top),
                        static_cast<int16_t>(relative.right + s.left), static_cast<int16_t>(relative.bottom + s.top)};
    return outDest == visible ? 1 : 0;
}

void GRasterGraphic::writeOwnFields(GFieldWriter& out) const {
    out.version(kRasterGraphicVersion);
    out.object(&bitmap_);
    for (const GRect16* r : {&source_, &destination_}) {
        out.i16(r->left);
        out.i16(r->top);
        out.i16(r->right);
        out.i16(r->bottom);
    }
    out.object(&mask_);
}

// Must mirror writeOwnFields field for field; a change to the layout has to be made in both.
void GRasterGraphic::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != kRasterGraphicVersion) return;
    if (!in.object(&bitmap_) || !in.good()) {
        in.markFailed();
        return;
    }
    // Read into locals first, so a failure partway leaves source_ and destination_ as they were.
    GRect16 rects[2];
    for (GRect16& r : rects) {
        if (!in.i16(r.left) || !in.i16(r.top) || !in.i16(r.right) || !in.i16(r.bottom)) return;
    }
    source_ = rects[0];
    destination_ = rects[1];
    if (!in.object(&mask_) || !in.good()) in.markFailed();
}

// --- GPreScaledRasterGraphic -----------------------------------------------------------------------

GPreScaledRasterGraphic::GPreScaledRasterGraphic(const GBitmap& bitmap, GGraphicBundle* bundle,
                                                 const GRect16& source, const GRect16& destination,
                                                 const GBitmap& mask)
    : GRasterGraphic(bitmap, bundle, source, destination, mask) {}

GPreScaledRasterGraphic::GPreScaledRasterGraphic(const GBitmap& bitmap, const GRect16& source,
                                                 const GRect16& destination, const GBitmap& mask,
                                                 GGraphicBundle* bundle, const uint32_t& id)
    : GRasterGraphic(bitmap, source, destination, mask, bundle, id) {}

QV_DEFINE_PERSISTENT(GPreScaledRasterGraphic, GRasterGraphic, classid::GPreScaledRasterGraphic)

int32_t GPreScaledRasterGraphic::isPreScaled() const { return 1; }

namespace graphics {

namespace {
// The ids here must agree with those given to QV_DEFINE_PERSISTENT above.
const framework::GClassRegistration kRasterGraphicClasses[] = {
    {classid::GRasterGraphic, "GRasterGraphic", &GRasterGraphic::createInstance},
    {classid::GPreScaledRasterGraphic, "GPreScaledRasterGraphic", &GPreScaledRasterGraphic::createInstance},
};
framework::GClassGroup g_rasterGraphicClasses(kRasterGraphicClasses);
}  // namespace

bool registerRasterGraphicClasses() { return g_rasterGraphicClasses.registerClasses(&framework::unregisterGroup<g_rasterGraphicClasses>); }

}  // namespace graphics
