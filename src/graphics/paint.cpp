/*
 * Implements the paint classes: dispatch to a generator, comparison, copying and stored form.
 * Drawing control goes in a circle: the generator passes itself to acceptAsPen or acceptAsBrush,
 * the paint calls back the handler for its own class and returns that handler's status. Copying
 * differs by class: a colour paint duplicates its colour, while a raster paint goes on sharing one
 * GRasterPaintImp with its source. A raster paint changes its implementation through take(), so
 * that the share count follows the paints holding it. Each read method has to consume fields in
 * the order its write method emits them.
 */
#include "graphics/paint.h"

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "pipeline/pdl_peripheral.h"

using namespace graphics;

// --- GPaint ----------------------------------------------------------------------------------------

QV_DEFINE_KIND(GPaint, GObject, classid::GPaint)
QV_DEFINE_STORED_FIELDS(GPaint, GObject)

uint16_t GPaint::acceptAsPen(GPdlPeripheral&) { return 0; }
uint16_t GPaint::acceptAsBrush(GPdlPeripheral&) { return 0; }

void GPaint::writeOwnFields(GFieldWriter& out) const { out.version(kPaintVersion); }
void GPaint::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    in.version(version);
}

// --- GColorPaint -----------------------------------------------------------------------------------

GColorPaint::GColorPaint(GColor* colour) : colour_(colour) {}

// The colour is duplicated, not shared, so a later change to one paint's colour does not show in
// the other. A source without a colour gives a copy without one.
GColorPaint::GColorPaint(const GColorPaint& other) : GPaint(other) {
    if (other.colour_) colour_.assign(dynamic_cast<GColor*>(other.colour_->copy()));
}

GColorPaint::~GColorPaint() = default;

QV_DEFINE_PERSISTENT(GColorPaint, GPaint, classid::GColorPaint)
QV_DEFINE_STORED_FIELDS(GColorPaint, GPaint)

bool GColorPaint::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* p = dynamic_cast<const GColorPaint*>(&other);
    if (!p || other.isA() != isA() || other.id() != id()) return false;
    if (colour_ && p->colour_) return colour_->equals(*p->colour_);
    return true;
}

uint16_t GColorPaint::acceptAsPen(GPdlPeripheral& generator) { return generator.onColorPaintAsPen(*this); }
uint16_t GColorPaint::acceptAsBrush(GPdlPeripheral& generator) { return generator.onColorPaintAsBrush(*this); }

void GColorPaint::setColor(GColor* colour) { colour_.assign(colour); }

void GColorPaint::writeOwnFields(GFieldWriter& out) const {
    out.version(kColorPaintVersion);
    out.object(colour_.get());
}

void GColorPaint::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != kColorPaintVersion) return;
    GColor* colour = in.objectAs<GColor>();
    // A null colour is a legal value here, since writeOwnFields also stores a paint without one.
    // The state of the reader, not the pointer, therefore decides whether the present colour is
    // replaced.
    if (in.good()) colour_.assign(colour);
}

// --- GRasterPaintImp -------------------------------------------------------------------------------

GRasterPaintImp::GRasterPaintImp(const GBitmap& bitmap) : bitmap_(bitmap) {}
// The count starts at 1 instead of being copied: the paints sharing the source do not hold this
// new object.
GRasterPaintImp::GRasterPaintImp(const GRasterPaintImp& other)
    : GObject(other), bitmap_(other.bitmap_), tag_(other.tag_), shares_(1) {}
GRasterPaintImp::~GRasterPaintImp() = default;

QV_DEFINE_PERSISTENT(GRasterPaintImp, GObject, classid::GRasterPaintImp)
QV_DEFINE_STORED_FIELDS(GRasterPaintImp, GObject)

bool GRasterPaintImp::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* p = dynamic_cast<const GRasterPaintImp*>(&other);
    // The tag is compared before the bitmaps, so differing tags settle the answer without looking
    // at the bitmaps. Ids play no part.
    return p && other.isA() == isA() && p->tag_ == tag_ && bitmap_.equals(p->bitmap_);
}

void GRasterPaintImp::writeOwnFields(GFieldWriter& out) const {
    out.version(kRasterPaintImpVersion);
    out.object(&bitmap_);
    out.i16(tag_);
}

void GRasterPaintImp::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != kRasterPaintImpVersion) return;
    // The bitmap record is read into the handle held here.
    if (!in.object(&bitmap_) || !in.good()) {
        in.markFailed();
        return;
    }
    int16_t tag = 0;
    if (!in.i16(tag)) return;
    tag_ = tag;
    // Paints that take this implementation count themselves.
    shares_ = 0;
}

// --- GRasterPaint ----------------------------------------------------------------------------------

GRasterPaint::GRasterPaint(const GBitmap& bitmap, int32_t hatch, int32_t generated)
    : hatch_(hatch), generated_(hatch | generated) {
    GRasterPaintImp* imp = new GRasterPaintImp(bitmap);
    // A new implementation starts with a count of 1, and take() adds one for this paint. Starting
    // from 0 makes the result 1 and not 2.
    if (imp) imp->shares_ = 0;
    take(imp);
}

GRasterPaint::GRasterPaint(const GRasterPaint& other)
    : GPaint(other), hatch_(other.hatch_), generated_(other.generated_) {
    take(other.imp_.get());
}

// Going through take() lowers the share count before the handle lets go. A paint without an
// implementation returns at once, as null equals null.
GRasterPaint::~GRasterPaint() { take(nullptr); }

// Taking the implementation already held changes nothing, so a paint is not counted twice. The old
// count is lowered before assign(), because assign() may drop the last reference and the object
// could then be gone. Example: A and B share one implementation (count 2); when B takes another,
// the old count becomes 1 and the new one goes up by 1.
void GRasterPaint::take(GRasterPaintImp* imp) {
    if (imp == imp_.get()) return;
    if (imp) ++imp->shares_;
    if (imp_) --imp_->shares_;
    imp_.assign(imp);
}

QV_DEFINE_PERSISTENT(GRasterPaint, GPaint, classid::GRasterPaint)
QV_DEFINE_STORED_FIELDS(GRasterPaint, GPaint)

bool GRasterPaint::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* p = dynamic_cast<const GRasterPaint*>(&other);
    if (!p || other.isA() != isA()) return false;
    if (imp_) return p->imp_ && imp_->equals(*p->imp_);
    return !p->imp_;
}

uint16_t GRasterPaint::acceptAsPen(GPdlPeripheral& generator) { return generator.onRasterPaintAsPen(*this); }
uint16_t GRasterPaint::acceptAsBrush(GPdlPeripheral& generator) { return generator.onRasterPaintAsBrush(*this); }

int16_t GRasterPaint::tag() const { return imp_ ? imp_->tag_ : 0; }

// This getter can change the paint: after the first call on an empty paint an implementation
// exists, so equals() no longer matches a paint that has none.
GBitmap GRasterPaint::bitmap() {
    if (!imp_) {
        GRasterPaintImp* imp = new GRasterPaintImp;
        if (imp) imp->shares_ = 0;
        take(imp);
    }
    return imp_ ? imp_->bitmap_ : GBitmap();
}

// The tag lives in the shared implementation, so each paint sharing it sees the new value.
void GRasterPaint::setTag(int16_t tag) {
    if (imp_) imp_->tag_ = tag;
}

void GRasterPaint::writeOwnFields(GFieldWriter& out) const {
    out.version(kRasterPaintVersion);
    out.object(imp_.get());
    out.i32(hatch_);
    out.i32(generated_);
}

void GRasterPaint::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != kRasterPaintVersion) return;
    GRasterPaintImp* imp = in.objectAs<GRasterPaintImp>();
    if (!in.good()) return;
    // The implementation is taken before the flags are read. If a flag then fails to read, the
    // paint has the new implementation and keeps both former flags.
    take(imp);
    int32_t hatch = 0;
    int32_t generated = 0;
    if (!in.i32(hatch) || !in.i32(generated)) return;
    // The flags are restored as stored, without the `hatch | generated` step of the constructor,
    // which the written value already reflects.
    hatch_ = hatch;
    generated_ = generated;
}

namespace graphics {

namespace {
// GPaint has no entry: it is defined as a kind only, without the persistent definition the three
// classes listed here have.
const framework::GClassRegistration kPaintClasses[] = {
    {classid::GColorPaint, "GColorPaint", &GColorPaint::createInstance},
    {classid::GRasterPaint, "GRasterPaint", &GRasterPaint::createInstance},
    {classid::GRasterPaintImp, "GRasterPaintImp", &GRasterPaintImp::createInstance},
};
framework::GClassGroup g_paintClasses(kPaintClasses);
}  // namespace

bool registerPaintClasses() { return g_paintClasses.registerClasses(&framework::unregisterGroup<g_paintClasses>); }

}  // namespace graphics
