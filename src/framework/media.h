// GMedia: one paper size as the driver prints on it. The sheet size, the
// imageable (printable) area and its origin are in device dots at the
// medium's resolution; the orientation is in degrees. The paper id names
// the size (below kFirstUserPaperId a standard paper, from it on a
// user-defined size) and the media type names the printer's media type,
// which the page-language generators select by it. The device's
// capabilities list every supported medium in a media pool; page filters
// copy media and change the copies.
//
// Stored form after the enableable part: version 1; name; width, height,
// imageable width, imageable height, origin x, origin y (16-bit each);
// orientation (32-bit); resolution x, resolution y, extra code (unsigned
// 16-bit each); alternate name; media type; paper id (16-bit).
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "framework/enableable.h"
#include "framework/short_pair.h"

namespace framework {
inline constexpr uint32_t kMediaVersion = 1;
// Dots per inch of a medium made without a resolution.
inline constexpr uint16_t kDefaultMediaResolution = 600;
// Paper ids from this one on name user-defined sizes.
inline constexpr int16_t kFirstUserPaperId = 0x4000;
bool registerMediaClasses();

// A medium's unprintable borders: the dots from each edge of the sheet to
// its imageable area, in the medium's own reading frame.
struct MediaMargins {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const MediaMargins&) const = default;
};
}  // namespace framework

// Brings an angle in degrees into 0..359: a negative angle is first raised
// by as many whole turns as (359 - angle) / 360 counts, then the angle is
// reduced modulo 360.
int32_t normalizeAngle(int32_t angle);

class GMedia : public GEnableable {
    QV_PERSISTENT(GMedia)
    // An unknown version stops after the version word. The fields are taken
    // over only when all of them arrived.
    QV_STORED_FIELDS()
public:
    // Empty names, all sizes 0, orientation 0, 600 by 600 dpi, extra code
    // and paper id 0.
    GMedia();
    // A null name leaves that name empty.
    GMedia(const char* name, const GShortPair& size, const GShortPair& imageableSize,
           const GShortPair& imageableOrigin, int32_t orientation, int16_t paperId, uint16_t resolutionX,
           uint16_t resolutionY, const uint32_t& id, uint16_t extraCode = 0, const char* alternateName = nullptr,
           const char* mediaType = nullptr);
    // Every field, id, serial number and enabled flag.
    GMedia(const GMedia& other) = default;
    GMedia& operator=(const GMedia& other) = default;
    ~GMedia() override;

    // The very object; otherwise same class, same id and every field equal
    // (the enabled flag is not compared).
    bool equals(const GObject& other) const override;

    // The peripheral's onMedia and its status.
    uint16_t accept(GPeripheral& peripheral) override;

    const RWCString& name() const { return name_; }
    const GShortPair& size() const { return size_; }
    const GShortPair& imageableSize() const { return imageableSize_; }
    const GShortPair& imageableOrigin() const { return imageableOrigin_; }
    int32_t orientation() const { return orientation_; }
    uint16_t resolutionX() const { return resolutionX_; }
    uint16_t resolutionY() const { return resolutionY_; }
    uint16_t extraCode() const { return extraCode_; }
    const RWCString& alternateName() const { return alternateName_; }
    const RWCString& mediaType() const { return mediaType_; }
    int16_t paperId() const { return paperId_; }

    // The imageable area as a rectangle: origin, and origin plus imageable
    // size (16-bit sums).
    void imageableRect(int16_t& left, int16_t& top, int16_t& right, int16_t& bottom) const;
    // Writes (origin x + imageable width, origin y + imageable height) and
    // answers its y.
    int16_t imageableCorner(GShortPair& corner) const;
    // Writes the right and bottom margins (size - origin - imageable size,
    // 16-bit) and answers the bottom one.
    int16_t rightBottomMargins(GShortPair& margins) const;
    // The four margins: the imageable origin, and the sheet less the origin
    // and the imageable size (not cut to 16 bits).
    framework::MediaMargins margins() const;
    // A new medium with every field of this one (its object id too) but the
    // imageable area, which lies between `margins` (each length kept
    // within 16 bits).
    GMedia withMargins(const framework::MediaMargins& margins) const;

    // Each stores its value and answers what it stored; a null text stores
    // an empty one.
    const RWCString& setMediaType(const char* mediaType);
    const RWCString& setAlternateName(const char* alternateName);
    uint16_t setExtraCode(uint16_t code);
    int16_t setPaperId(int16_t paperId);

private:
    RWCString name_;
    GShortPair size_;
    GShortPair imageableSize_;
    GShortPair imageableOrigin_;
    int32_t orientation_ = 0;
    uint16_t resolutionX_ = framework::kDefaultMediaResolution;
    uint16_t resolutionY_ = framework::kDefaultMediaResolution;
    uint16_t extraCode_ = 0;
    RWCString alternateName_;
    RWCString mediaType_;
    int16_t paperId_ = 0;
};

namespace framework {

// The orientation code of an angle in degrees: 0, 90, 180, 270 give 0
// to 3; any other angle gives 0 (`known` false).
int orientationCode(int32_t degrees, bool* known = nullptr);

// Dots converted to 1/720 inch (decipoints), truncated; 0 at resolution 0.
int32_t toDecipoints(int32_t dots, uint16_t resolution);
// The same rounded up.
int32_t toDecipointsUp(int32_t dots, uint16_t resolution);

// A copy of the media turned to the orientation (degrees): when the turn
// changes portrait into landscape or back, the width and height of the
// sheet, of the imageable area and of its origin change places (and so do
// the two resolutions). Angles other than multiples of 90 count as 0.
GMedia turnedMedia(const GMedia& media, int32_t degrees);

}  // namespace framework
