/*
 * Keeps a paper size as two 32-bit lengths plus the unit they are in, and converts them on demand.
 * Unit changes go through convertLength, which scales by the ratio of two table entries;
 * lengthInDots builds on it by going to 1/10000 inch first. convertTo rewrites the stored size,
 * while size and sizeInDots leave it alone and answer converted copies. The stored form keeps the
 * raw unit and lengths, so saving and restoring involves no rounding.
 */
#include "framework/custom_media_size.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

namespace {

// Each unit expressed in the common unit of 1/1,270,000 inch.
constexpr uint64_t kCommonUnitsPer[] = {
    12700,  // 1/100 inch
    50000,  // millimetre
    127,    // 1/10000 inch
    50,     // micrometre
};
// Positions in the table are the unit numbers 0 to 3 of the header, so its order must match those
// constants; isUnit takes its upper bound from this count.
constexpr int32_t kUnitCount = sizeof(kCommonUnitsPer) / sizeof(kCommonUnitsPer[0]);

constexpr uint64_t kHundredthsPerInch = 100;
constexpr uint64_t kTenThousandthsPerInch = 10000;

bool isUnit(int32_t unit) { return unit >= 0 && unit < kUnitCount; }

uint32_t saturate32(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value); }

// value x multiplier / divisor, the quotient raised by one when the
// remainder is at least half the divisor.
uint64_t scaleRounded(uint64_t value, uint64_t multiplier, uint64_t divisor) {
    // Cannot overflow: the value comes from 32 bits and the multiplier is at most 50000, so the
    // product stays below 2^48.
    const uint64_t product = value * multiplier;
    uint64_t quotient = product / divisor;
    if (2 * (product % divisor) >= divisor) ++quotient;
    return quotient;
}

}  // namespace

GCustomMediaSize::GCustomMediaSize() = default;

GCustomMediaSize::GCustomMediaSize(int16_t paperId, const char* name, int32_t unit, uint32_t width, uint32_t height,
                                   const uint32_t& id)
    : GEnableable(id), paperId_(paperId), name_(name), unit_(unit), width_(width), height_(height) {}

GCustomMediaSize::GCustomMediaSize(int16_t paperId, const char* name, uint32_t resolutionX, uint32_t resolutionY,
                                   int32_t unit, uint32_t widthInDots, uint32_t heightInDots, const uint32_t& id)
    : GEnableable(id), paperId_(paperId), name_(name), unit_(framework::kUnitHundredthInch) {
    // A resolution of 0 gives no size rather than a division by zero.
    width_ = resolutionX ? saturate32(uint64_t(widthInDots) * kHundredthsPerInch / resolutionX) : 0;
    height_ = resolutionY ? saturate32(uint64_t(heightInDots) * kHundredthsPerInch / resolutionY) : 0;
    // The lengths are in 1/100 inch until here, so a finer unit gains no precision: 4960 dots at
    // 600 per inch give 826, which becomes 210 mm or 209804 micrometres.
    convertTo(unit);
}

GCustomMediaSize::~GCustomMediaSize() = default;

QV_DEFINE_PERSISTENT(GCustomMediaSize, GEnableable, classid::GCustomMediaSize)
QV_DEFINE_STORED_FIELDS(GCustomMediaSize, GEnableable)

bool GCustomMediaSize::equals(const GObject& other) const {
    if (this == &other) return true;
    // The base comparison covers the id but not the enabled flag, so an enabled and a disabled
    // size can be equal.
    if (other.isA() != isA() || !GEnableable::equals(other)) return false;
    const auto* custom = dynamic_cast<const GCustomMediaSize*>(&other);
    if (!custom || paperId_ != custom->paperId_ || !(name_ == custom->name_)) return false;
    if (unit_ == custom->unit_) return width_ == custom->width_ && height_ == custom->height_;
    // Different units are compared after rounding to whole micrometres: 100 in 1/100 inch and
    // 10000 in 1/10000 inch both give 25400 and match.
    uint32_t width = 0, height = 0, otherWidth = 0, otherHeight = 0;
    size(framework::kUnitMicrometre, width, height);
    custom->size(framework::kUnitMicrometre, otherWidth, otherHeight);
    return width == otherWidth && height == otherHeight;
}

uint16_t GCustomMediaSize::accept(GPeripheral&) { return 0; }

// --- Sizes and units ---

uint32_t GCustomMediaSize::convertLength(uint32_t value, int32_t fromUnit, int32_t toUnit) {
    if (fromUnit == toUnit || !isUnit(fromUnit) || !isUnit(toUnit)) return value;
    const uint64_t from = kCommonUnitsPer[fromUnit];
    const uint64_t to = kCommonUnitsPer[toUnit];
    // A whole ratio is a plain multiplication or division; rounding the
    // full fraction gives the same result in either case.
    if (from % to == 0) return saturate32(uint64_t(value) * (from / to));
    // For example, 210 mm in 1/100 inch is 210 x 50000 / 12700 = 826 with remainder 9800; twice
    // that exceeds 12700, so the result is 827.
    return saturate32(scaleRounded(value, from, to));
}

uint32_t GCustomMediaSize::lengthInDots(uint32_t value, int32_t unit, uint32_t resolution) {
    // A length with an unknown unit comes back unchanged and is therefore taken as 1/10000 inch.
    const uint64_t tenThousandths = convertLength(value, unit, framework::kUnitTenThousandthInch);
    // Whole inches and the rest apart, so that no product of two 32-bit
    // values has to fit in 64 bits: the result is the truncated quotient.
    const uint64_t inches = tenThousandths / kTenThousandthsPerInch;
    const uint64_t rest = tenThousandths % kTenThousandthsPerInch;
    // For example, 210 mm at 600 dots per inch is 82677 ten-thousandths: 8 inches give 4800 dots,
    // the remaining 2677 give 160, in total 4960.
    return saturate32(inches * resolution + rest * resolution / kTenThousandthsPerInch);
}

void GCustomMediaSize::setSize(int32_t unit, uint32_t width, uint32_t height) {
    unit_ = unit;
    width_ = width;
    height_ = height;
}

void GCustomMediaSize::setExtent(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
}

void GCustomMediaSize::convertTo(int32_t unit) {
    // Both lengths must be converted before unit_ changes, because it tells convertLength what
    // they are measured in.
    width_ = convertLength(width_, unit_, unit);
    height_ = convertLength(height_, unit_, unit);
    unit_ = unit;
}

void GCustomMediaSize::size(int32_t unit, uint32_t& width, uint32_t& height) const {
    width = convertLength(width_, unit_, unit);
    height = convertLength(height_, unit_, unit);
}

void GCustomMediaSize::sizeInDots(uint32_t resolutionX, uint32_t resolutionY, uint32_t& width,
                                  uint32_t& height) const {
    width = lengthInDots(width_, unit_, resolutionX);
    height = lengthInDots(height_, unit_, resolutionY);
}

// --- Persistence ---

void GCustomMediaSize::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kCustomMediaSizeVersion);
    // readOwnFields takes the fields back in exactly this order and with these widths, so the two
    // functions have to change together.
    out.i16(paperId_);
    out.string(name_);
    out.i32(unit_);
    out.u32(width_);
    out.u32(height_);
}

void GCustomMediaSize::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(framework::kCustomMediaSizeVersion)) return;
    int16_t paperId = 0;
    RWCString name;
    int32_t unit = 0;
    uint32_t width = 0, height = 0;
    if (!in.i16(paperId) || !in.string(name) || !in.i32(unit) || !in.u32(width) || !in.u32(height)) return;
    paperId_ = paperId;
    name_ = name;
    setSize(unit, width, height);
}

namespace framework {

namespace {
const GClassRegistration kCustomMediaSizeClasses[] = {
    {classid::GCustomMediaSize, "GCustomMediaSize", &GCustomMediaSize::createInstance},
};
GClassGroup g_customMediaSizeClasses(kCustomMediaSizeClasses);
}  // namespace

bool registerCustomMediaSizeClasses() {
    return g_customMediaSizeClasses.registerClasses(&unregisterGroup<g_customMediaSizeClasses>);
}

}  // namespace framework
