/*
 * Keeps one paper size as plain values in device dots, derives rectangles, corners and margins
 * from them, and turns or re-margins a medium by building a new one. Lengths are narrowed in two
 * ways: the rectangle, corner and right/bottom results wrap through to16, while withMargins clamps
 * through within16. A turn runs from orientationCode, which classes the angle, through
 * isTurnedQuarter, which decides whether the axes trade places, to the GMedia constructor. Writing
 * and reading share one fixed field order, and a read touches the members only after its last
 * field has arrived.
 */
#include "framework/media.h"

#include "framework/fields.h"
#include "framework/framework_ids.h"
#include "framework/object_registry.h"
#include "pipeline/peripheral.h"

namespace {

constexpr int64_t kFullTurn = framework::kFullTurn;
constexpr int64_t kLastDegree = kFullTurn - 1;

// A sum or difference of 16-bit values, kept in 16 bits as the stored
// fields are.
int16_t to16(int32_t value) { return static_cast<int16_t>(value); }

// A length kept within the 16 bits of the stored fields, the nearest it
// can be.
int16_t within16(int32_t value) {
    // Clamps where to16 wraps: 40000 becomes 32767 here, but -25536 there.
    return static_cast<int16_t>(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
}

}  // namespace

int32_t normalizeAngle(int32_t angle) {
    // Widened to 64 bits because 359 minus an angle near INT32_MIN does not fit a signed 32-bit
    // value.
    int64_t value = angle;
    if (value < 0) {
        // (359 - angle) is at most 359 + 2^31: it fits an unsigned 32-bit
        // division, which is the count of whole turns to add.
        const uint32_t turns = static_cast<uint32_t>(kLastDegree - value) / static_cast<uint32_t>(kFullTurn);
        // -1 gives 360 / 360 = 1 turn and becomes 359; -360 gives 719 / 360 = 1 turn and becomes
        // 0; -361 gives 2 turns and becomes 359.
        value += int64_t(turns) * kFullTurn;
    }
    // The remainder takes the sign of the dividend in C++, so it lands in 0..359 only because
    // negative angles were raised first.
    return static_cast<int32_t>(value % kFullTurn);
}

GMedia::GMedia() = default;

GMedia::GMedia(const char* name, const GShortPair& size, const GShortPair& imageableSize,
               const GShortPair& imageableOrigin, int32_t orientation, int16_t paperId, uint16_t resolutionX,
               uint16_t resolutionY, const uint32_t& id, uint16_t extraCode, const char* alternateName,
               const char* mediaType)
    : GEnableable(id),
      name_(name),
      size_(size),
      imageableSize_(imageableSize),
      imageableOrigin_(imageableOrigin),
      orientation_(orientation),
      resolutionX_(resolutionX),
      resolutionY_(resolutionY),
      extraCode_(extraCode),
      alternateName_(alternateName),
      mediaType_(mediaType),
      paperId_(paperId) {}

GMedia::~GMedia() = default;

QV_DEFINE_PERSISTENT(GMedia, GEnableable, classid::GMedia)
QV_DEFINE_STORED_FIELDS(GMedia, GEnableable)

bool GMedia::equals(const GObject& other) const {
    if (this == &other) return true;
    // Classes must match exactly, so a derived medium never equals a plain one even when all these
    // fields agree.
    if (other.isA() != isA() || !GEnableable::equals(other)) return false;
    const auto* media = dynamic_cast<const GMedia*>(&other);
    return media && name_ == media->name_ && size_ == media->size_ && imageableSize_ == media->imageableSize_ &&
           imageableOrigin_ == media->imageableOrigin_ && orientation_ == media->orientation_ &&
           resolutionX_ == media->resolutionX_ && resolutionY_ == media->resolutionY_ &&
           extraCode_ == media->extraCode_ && alternateName_ == media->alternateName_ &&
           mediaType_ == media->mediaType_ && paperId_ == media->paperId_;
}

// --- Derived values ---

void GMedia::imageableRect(int16_t& left, int16_t& top, int16_t& right, int16_t& bottom) const {
    left = imageableOrigin_.x();
    top = imageableOrigin_.y();
    // The sum is formed in int and then wraps: origin 32000 plus width 1000 gives 33000, stored as
    // -32536.
    right = to16(imageableOrigin_.x() + imageableSize_.width());
    bottom = to16(imageableOrigin_.y() + imageableSize_.height());
}

int16_t GMedia::imageableCorner(GShortPair& corner) const {
    corner.set(to16(imageableOrigin_.x() + imageableSize_.width()),
               to16(imageableOrigin_.y() + imageableSize_.height()));
    return corner.y();
}

int16_t GMedia::rightBottomMargins(GShortPair& margins) const {
    margins.set(to16(size_.width() - imageableOrigin_.x() - imageableSize_.width()),
                to16(size_.height() - imageableOrigin_.y() - imageableSize_.height()));
    return margins.y();
}

framework::MediaMargins GMedia::margins() const {
    const int32_t left = imageableOrigin_.x(), top = imageableOrigin_.y();
    // Computed in 32 bits, so a margin can be negative when the imageable area reaches past the
    // sheet. turnedOnPrinter compares these values.
    return {left, top, size_.width() - imageableSize_.width() - left, size_.height() - imageableSize_.height() - top};
}

GMedia GMedia::withMargins(const framework::MediaMargins& margins) const {
    // Inverse of margins() while nothing is clamped: a width of 5000 with left 100 and right 150
    // gives an imageable width of 4750, from which margins() gets 150 back.
    const GShortPair imageable(within16(size_.width() - margins.left - margins.right),
                               within16(size_.height() - margins.top - margins.bottom));
    return GMedia(name_.data(), size_, imageable, GShortPair(within16(margins.left), within16(margins.top)),
                  orientation_, paperId_, resolutionX_, resolutionY_, id(), extraCode_, alternateName_.data(),
                  mediaType_.data());
}

// --- Setters ---

const RWCString& GMedia::setMediaType(const char* mediaType) {
    mediaType_ = RWCString(mediaType);
    // The answer refers to the member itself, so a later call changes what an earlier caller sees
    // through it.
    return mediaType_;
}

const RWCString& GMedia::setAlternateName(const char* alternateName) {
    alternateName_ = RWCString(alternateName);
    return alternateName_;
}

uint16_t GMedia::setExtraCode(uint16_t code) {
    extraCode_ = code;
    return extraCode_;
}

int16_t GMedia::setPaperId(int16_t paperId) {
    paperId_ = paperId;
    return paperId_;
}

uint16_t GMedia::accept(GPeripheral& peripheral) { return peripheral.onMedia(*this); }

// --- Persistence ---

void GMedia::writeOwnFields(GFieldWriter& out) const {
    // The order from here on must stay that of readOwnFields, since the values carry no names in
    // the calls; a changed order would put values into the wrong fields.
    out.version(framework::kMediaVersion);
    out.string(name_);
    out.i16(size_.width());
    out.i16(size_.height());
    out.i16(imageableSize_.width());
    out.i16(imageableSize_.height());
    out.i16(imageableOrigin_.x());
    out.i16(imageableOrigin_.y());
    out.i32(orientation_);
    out.u16(resolutionX_);
    out.u16(resolutionY_);
    out.u16(extraCode_);
    out.string(alternateName_);
    out.string(mediaType_);
    out.i16(paperId_);
}

void GMedia::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(framework::kMediaVersion)) return;
    RWCString name, alternateName, mediaType;
    // Filled in stored order: width, height, imageable width, imageable height, origin x, origin
    // y.
    int16_t sizes[6] = {};
    int32_t orientation = 0;
    uint16_t resolutionX = 0, resolutionY = 0, extraCode = 0;
    int16_t paperId = 0;
    bool ok = in.string(name);
    // Once a read fails, the short-circuit keeps the remaining reads from running.
    for (int16_t& value : sizes) ok = ok && in.i16(value);
    ok = ok && in.i32(orientation) && in.u16(resolutionX) && in.u16(resolutionY) && in.u16(extraCode) &&
         in.string(alternateName) && in.string(mediaType) && in.i16(paperId);
    // Leaving here keeps the previous values of all members, so a medium is never half old and
    // half new.
    if (!ok) return;
    name_ = name;
    size_.set(sizes[0], sizes[1]);
    imageableSize_.set(sizes[2], sizes[3]);
    imageableOrigin_.set(sizes[4], sizes[5]);
    orientation_ = orientation;
    resolutionX_ = resolutionX;
    resolutionY_ = resolutionY;
    extraCode_ = extraCode;
    alternateName_ = alternateName;
    mediaType_ = mediaType;
    paperId_ = paperId;
}

namespace framework {

namespace {
const GClassRegistration kMediaClasses[] = {
    {classid::GMedia, "GMedia", &GMedia::createInstance},
};
GClassGroup g_mediaClasses(kMediaClasses);
}  // namespace

namespace {

// Odd codes are 90 and 270 degrees, so the low bits differ only when the axes change places: 0 to
// 90 compares 0 with 1 and is true, 90 to 270 compares 1 with 3 and is false.
bool isTurnedQuarter(int32_t from, int32_t to) {
    const int a = orientationCode(from);
    const int b = orientationCode(to);
    return ((a ^ b) & 1) != 0;
}

}  // namespace

int orientationCode(int32_t degrees, bool* known) {
    if (known) *known = true;
    // Matches exact values without reducing the angle: -90 and 450 both count as unknown. Pass
    // such angles through normalizeAngle first.
    for (int code = 0; code < kOrientationCodes; ++code)
        if (degrees == code * kQuarterTurn) return code;
    if (known) *known = false;
    return kOrientationPortrait;
}

int32_t toDecipoints(int32_t dots, uint16_t resolution) {
    if (resolution == 0) return 0;
    // The product is formed in 64 bits, since dots times 720 can exceed 32 bits. At 600 dpi, 7
    // dots are 5040 / 600 = 8.4, which gives 8.
    return static_cast<int32_t>(static_cast<int64_t>(dots) * kDecipointsPerInch / resolution);
}

int32_t toDecipointsUp(int32_t dots, uint16_t resolution) {
    if (resolution == 0) return 0;
    const int64_t scaled = static_cast<int64_t>(dots) * kDecipointsPerInch;
    // Adding resolution - 1 lifts any remainder to the next whole unit for non-negative dots: 7
    // dots at 600 dpi give (5040 + 599) / 600 = 9, and 5 dots give exactly 6.
    return static_cast<int32_t>((scaled + resolution - 1) / resolution);
}

GMedia turnedMedia(const GMedia& media, int32_t degrees) {
    bool known = false;
    orientationCode(degrees, &known);
    // An unknown angle becomes 0 here, so the result carries orientation 0 and not the angle
    // passed in.
    const int32_t target = known ? degrees : 0;
    if (media.orientation() == target) return GMedia(media);
    // A half turn, such as 0 to 180, changes only the orientation; sizes, origin and resolutions
    // keep their axes.
    if (!isTurnedQuarter(media.orientation(), target)) {
        return GMedia(media.name().data(), media.size(), media.imageableSize(), media.imageableOrigin(), target,
                      media.paperId(), media.resolutionX(), media.resolutionY(), media.id(), media.extraCode(),
                      media.alternateName().data(), media.mediaType().data());
    }
    // A sheet of 5000 by 7000 becomes 7000 by 5000. The origin is swapped as well, so the left
    // margin becomes the top one and the right margin the bottom one.
    const GShortPair size(media.size().y(), media.size().x());
    const GShortPair imageable(media.imageableSize().y(), media.imageableSize().x());
    const GShortPair origin(media.imageableOrigin().y(), media.imageableOrigin().x());
    // The resolutions trade places with the axes; otherwise a medium of 600 by 1200 dpi would
    // change its physical size when turned.
    return GMedia(media.name().data(), size, imageable, origin, target, media.paperId(), media.resolutionY(),
                  media.resolutionX(), media.id(), media.extraCode(), media.alternateName().data(),
                  media.mediaType().data());
}

bool registerMediaClasses() { return g_mediaClasses.registerClasses(&unregisterGroup<g_mediaClasses>); }

}  // namespace framework
