#include "graphics/pen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "graphics/graphics_ids.h"
#include "pipeline/peripheral.h"
#include "runtime/heap.h"

using namespace graphics;

namespace {

// Version word and the paint record after the width: the pen's fields.
bool samePaint(const GPaint* a, const GPaint* b) {
    if (!a || !b) return !a && !b;
    return a->equals(*b);
}

}  // namespace

// --- GPen ------------------------------------------------------------------------------------------

GPen::GPen() = default;
GPen::GPen(int16_t width, GPaint* paint, const uint32_t& id) : GGraphicAttribute(id), width_(width), paint_(paint) {}
GPen::~GPen() = default;

QV_DEFINE_PERSISTENT(GPen, GGraphicAttribute, classid::GPen)
QV_DEFINE_STORED_FIELDS(GPen, GGraphicAttribute)

bool GPen::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* p = dynamic_cast<const GPen*>(&other);
    return p && other.isA() == isA() && other.id() == id() && p->width_ == width_ &&
           samePaint(paint_.get(), p->paint_.get());
}

RWCollectableId GPen::typeCode() const { return kPenFamily; }
uint16_t GPen::accept(GPeripheral& peripheral) { return peripheral.onPen(*this); }

int16_t GPen::setWidth(int16_t width) { return width_ = width; }
void GPen::setPaint(GPaint* paint) { paint_.assign(paint); }

void GPen::writeOwnFields(GFieldWriter& out) const {
    out.version(kPenVersion);
    out.i16(width_);
    out.object(paint_.get());
}

void GPen::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != kPenVersion) return;
    int16_t width = 0;
    if (!in.i16(width)) return;
    width_ = width;
    GPaint* paint = in.objectAs<GPaint>();
    if (in.good()) paint_.assign(paint);
}

// --- GNoPen ----------------------------------------------------------------------------------------

GNoPen::GNoPen() : GPen(0, nullptr) {}
GNoPen::GNoPen(const uint32_t& id) : GPen(0, nullptr, id) {}

QV_DEFINE_PERSISTENT(GNoPen, GPen, classid::GNoPen)
QV_DEFINE_STORED_FIELDS(GNoPen, GPen)

bool GNoPen::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* p = dynamic_cast<const GNoPen*>(&other);
    return p && GPen::equals(other) && !paint() && !p->paint();
}

uint16_t GNoPen::accept(GPeripheral& peripheral) { return peripheral.onNoPen(*this); }

void GNoPen::writeOwnFields(GFieldWriter& out) const { out.version(kNoPenVersion); }
void GNoPen::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    in.version(version);
}

// --- GDashedPen ------------------------------------------------------------------------------------

GDashedPen::GDashedPen() : GPen(0, nullptr) {}

GDashedPen::GDashedPen(int16_t* dashes, uint32_t count, int16_t width, GPaint* paint, int16_t offset,
                       const uint32_t& id)
    : GPen(width, paint, id), dashes_(dashes), count_(dashes ? count : 0), offset_(offset) {}

GDashedPen::GDashedPen(const GDashedPen& other) : GPen(other), offset_(other.offset_) {
    if (other.dashes_ && other.count_) {
        dashes_ = static_cast<int16_t*>(runtime::malloc(std::size_t{other.count_} * sizeof(int16_t)));
        if (dashes_) {
            std::memcpy(dashes_, other.dashes_, std::size_t{other.count_} * sizeof(int16_t));
            count_ = other.count_;
        }
    }
}

GDashedPen::~GDashedPen() { runtime::free(dashes_); }

// The copy has no lengths when memory ran out: no copy at all then.
GObject* GDashedPen::copy() const {
    auto* made = new GDashedPen(*this);
    if (made && made->count_ != count_) {
        delete made;
        return nullptr;
    }
    return made;
}
GObject* GDashedPen::newSpecies() const { return new GDashedPen; }
RWCollectable* GDashedPen::createInstance() { return new GDashedPen; }
QV_DEFINE_KIND(GDashedPen, GPen, classid::GDashedPen)
QV_DEFINE_STORED_FIELDS(GDashedPen, GPen)

bool GDashedPen::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* p = dynamic_cast<const GDashedPen*>(&other);
    if (!p || !GPen::equals(other) || p->count_ != count_ || p->offset_ != offset_) return false;
    return count_ == 0 || std::memcmp(dashes_, p->dashes_, std::size_t{count_} * sizeof(int16_t)) == 0;
}

uint16_t GDashedPen::accept(GPeripheral& peripheral) { return peripheral.onDashedPen(*this); }

void GDashedPen::writeOwnFields(GFieldWriter& out) const {
    out.version(kDashedPenVersion);
    out.i16(offset_);
    out.u32(count_);
    for (uint32_t i = 0; i < count_; ++i) out.i16(dashes_[i]);
}

void GDashedPen::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != kDashedPenVersion) return;
    int16_t offset = 0;
    uint32_t count = 0;
    if (!in.i16(offset) || !in.u32(count)) return;
    if (!in.canHold(uint64_t{count} * sizeof(int16_t))) {
        in.markFailed();
        return;
    }
    int16_t* dashes = nullptr;
    if (count) {
        dashes = static_cast<int16_t*>(runtime::malloc(std::size_t{count} * sizeof(int16_t)));
        if (!dashes) {
            in.markFailed();
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (!in.i16(dashes[i])) {
                runtime::free(dashes);
                return;
            }
        }
    }
    runtime::free(dashes_);
    dashes_ = dashes;
    count_ = count;
    offset_ = offset;
}

namespace graphics {

namespace {
const framework::GClassRegistration kPenClasses[] = {
    {classid::GPen, "GPen", &GPen::createInstance},
    {classid::GNoPen, "GNoPen", &GNoPen::createInstance},
    {classid::GDashedPen, "GDashedPen", &GDashedPen::createInstance},
};
framework::GClassGroup g_penClasses(kPenClasses);
}  // namespace

bool registerPenClasses() { return g_penClasses.registerClasses(&framework::unregisterGroup<g_penClasses>); }

double oddPenHalfDot(int32_t width, double scale) {
    if (scale == 0) return 0;
    const double dots = width * std::abs(scale);
    const long whole = std::lround(dots);
    if (whole < 3 || whole % 2 == 0 || std::abs(dots - double(whole)) > 0.01) return 0;
    return 0.5 / scale;
}

bool onPrinterDots(double dotsPerUnit) {
    return dotsPerUnit >= 1 - 1e-6 && std::abs(dotsPerUnit - std::round(dotsPerUnit)) < 0.01;
}

namespace {
// Step 2: the width in dots to send for a line the engine inks `dots`
// wide, given the narrowest it may be; 0 for the printers' one-dot line,
// which a line narrower than the narrowest wide one goes as when that is
// nearer (as a ratio) to what the engine inks.
double offDotsWidth(double dots, double narrowest) {
    const double wanted = std::max(dots - kTouchedExcessOffDots, narrowest);
    const double inked = wanted + kTouchedExcessOffDots;
    return dots * dots < kThinLineInk * inked ? 0 : wanted;
}
}  // namespace

double printerDotsPerInch(double jobDotsPerInch) { return std::max(jobDotsPerInch, kPrinterDotsPerInch); }

double printerDotsPerUnit(double scale, double jobDotsPerInch) {
    return jobDotsPerInch > 0 ? std::abs(scale) * printerDotsPerInch(jobDotsPerInch) / jobDotsPerInch : std::abs(scale);
}

namespace {
// Steps 1 to 3 for a line the engine inks `dots` wide, `width` page units.
double touchingUnits(double width, double dots, double dotsPerUnit) {
    if (onPrinterDots(dotsPerUnit))
        return dots < 2 ? width : std::max(dots - kTouchedDiagonalExcess, kNarrowestOnDots) / dotsPerUnit;
    // A line of a dot and less is the one-dot line already.
    if (dots <= 1) return width;
    return offDotsWidth(dots, kNarrowestOffDots) / dotsPerUnit;
}
}  // namespace

namespace {
// Step 4 off whole dots for a line the engine inks `dots` wide: the whole
// units nearest to the width wanted, at least the narrowest; 0 for the
// one-dot line.
int32_t wholeUnitsOffDots(double dots, double dotsPerUnit) {
    const auto fewest = static_cast<int32_t>(std::ceil(kNarrowestWholeOffDots / dotsPerUnit));
    const double wanted = std::max(dots - kTouchedExcessOffDots, kNarrowestWholeOffDots);
    const int32_t units = std::max(static_cast<int32_t>(std::lround(wanted / dotsPerUnit)), fewest);
    return offDotsWidth(dots, units * dotsPerUnit) == 0 ? 0 : units;
}
}  // namespace

double touchingPrinterPenWidth(int32_t width, double dotsPerUnit) {
    if (dotsPerUnit <= 0) return width;
    return touchingUnits(width, width * dotsPerUnit, dotsPerUnit);
}

double cosmeticPenDots(double jobDotsPerInch) { return printerDotsPerUnit(1, jobDotsPerInch); }

double touchingPrinterCosmeticPenWidth(double dotsPerUnit, double jobDotsPerInch) {
    const double dots = cosmeticPenDots(jobDotsPerInch);
    if (dots <= 1 || dotsPerUnit <= 0) return 0;
    return touchingUnits(dots / dotsPerUnit, dots, dotsPerUnit);
}

int32_t touchingPrinterCosmeticWholePenWidth(double dotsPerUnit, double jobDotsPerInch) {
    const double dots = cosmeticPenDots(jobDotsPerInch);
    if (dots <= 1 || dotsPerUnit <= 0) return 0;
    if (!onPrinterDots(dotsPerUnit)) return wholeUnitsOffDots(dots, dotsPerUnit);
    // On whole dots: a pen of the whole units nearest the line's dots.
    const auto units = static_cast<int32_t>(std::lround(dots / dotsPerUnit));
    return touchingPrinterWholePenWidth(std::max(units, int32_t{1}), dotsPerUnit);
}

int32_t touchingPrinterWholePenWidth(int32_t width, double dotsPerUnit) {
    if (dotsPerUnit <= 0) return width;
    const double dots = width * dotsPerUnit;
    if (onPrinterDots(dotsPerUnit)) {
        // One unit of two dots and more is a line two dots wide: its edges
        // on the corners of dots, it inks those dots only.
        if (dots < 2) return width <= 1 ? 0 : width;
        const auto less = static_cast<int32_t>(std::floor(kTouchedDiagonalExcess / dotsPerUnit));
        return std::max(width - less, 1);
    }
    if (dots < 1) return 0;
    return wholeUnitsOffDots(dots, dotsPerUnit);
}

}  // namespace graphics
