// GCustomMediaSize: a user-defined paper size, its width and height in one
// of four length units. It converts the size between the units and into
// device dots; the imageable-area computation turns it into a GMedia.
// Custom sizes come from the user's settings, so every conversion works in
// 64 bits and saturates at the largest 32-bit value instead of wrapping.
//
// Stored form after the enableable part: version 1; paper id (16-bit);
// name; unit (32-bit); width and height (unsigned 32-bit each).
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "framework/enableable.h"

namespace framework {
inline constexpr uint32_t kCustomMediaSizeVersion = 1;

// Length units of a custom size.
inline constexpr int32_t kUnitHundredthInch = 0;
inline constexpr int32_t kUnitMillimetre = 1;
inline constexpr int32_t kUnitTenThousandthInch = 2;
inline constexpr int32_t kUnitMicrometre = 3;

// The paper id of the user-defined size.
inline constexpr int16_t kUserDefinedPaperId = 0x4000;

bool registerCustomMediaSizeClasses();
}  // namespace framework

class GCustomMediaSize : public GEnableable {
    QV_PERSISTENT(GCustomMediaSize)
    // An unknown version stops after the version word. The fields are taken
    // over only when all of them arrived.
    QV_STORED_FIELDS()
public:
    // Paper id, unit and sizes 0, empty name, id 0.
    GCustomMediaSize();
    GCustomMediaSize(int16_t paperId, const char* name, int32_t unit, uint32_t width, uint32_t height,
                     const uint32_t& id = 0);
    // A size given in dots: width = dots x 100 / resolution x and height =
    // dots x 100 / resolution y (1/100 inch, truncated; 0 at resolution 0),
    // then converted into the unit.
    GCustomMediaSize(int16_t paperId, const char* name, uint32_t resolutionX, uint32_t resolutionY, int32_t unit,
                     uint32_t widthInDots, uint32_t heightInDots, const uint32_t& id = 0);
    GCustomMediaSize(const GCustomMediaSize& other) = default;
    GCustomMediaSize& operator=(const GCustomMediaSize& other) = default;
    ~GCustomMediaSize() override;

    // The very object; otherwise same class and id, same paper id and name,
    // and either the same unit and sizes, or other units and the same sizes
    // in micrometres.
    bool equals(const GObject& other) const override;

    // Never dispatched: answers 0.
    uint16_t accept(GPeripheral& peripheral) override;

    int16_t paperId() const { return paperId_; }
    int16_t setPaperId(int16_t paperId) {
        paperId_ = paperId;
        return paperId_;
    }
    const RWCString& name() const { return name_; }
    // A null name stores an empty one.
    void setName(const char* name) { name_ = RWCString(name); }
    int32_t unit() const { return unit_; }
    // Width and height as stored, in the stored unit.
    void rawSize(uint32_t& width, uint32_t& height) const {
        width = width_;
        height = height_;
    }

    // Stores unit, width and height.
    void setSize(int32_t unit, uint32_t width, uint32_t height);
    // Stores width and height; the unit stays.
    void setExtent(uint32_t width, uint32_t height);
    // Converts the stored size into the unit and stores unit and values.
    void convertTo(int32_t unit);
    // The size in the unit: the stored values when it is the stored unit,
    // else converted.
    void size(int32_t unit, uint32_t& width, uint32_t& height) const;
    // The size in dots: converted to 1/10000 inch, times the resolution,
    // divided by 10000 (truncated).
    void sizeInDots(uint32_t resolutionX, uint32_t resolutionY, uint32_t& width, uint32_t& height) const;

    // One length from one unit into another, through the common unit of
    // 1/1,270,000 inch; the division rounds half up. A unit outside 0..3 on
    // either side leaves the value as it is. Saturates at the largest
    // 32-bit value.
    static uint32_t convertLength(uint32_t value, int32_t fromUnit, int32_t toUnit);
    // One length in dots at the resolution, as sizeInDots computes it.
    static uint32_t lengthInDots(uint32_t value, int32_t unit, uint32_t resolution);

private:
    int16_t paperId_ = 0;
    RWCString name_;
    int32_t unit_ = framework::kUnitHundredthInch;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};
