// GFillMode: how the inside of a filled figure is found: 0 alternate
// (even-odd), 1 winding (nonzero), 2 not set (the default). Two fill modes
// with the same mode are equal whatever their ids.
//
// Stored form after the graphics attribute part: version 1, mode (i32).
#pragma once

#include <cstdint>

#include "framework/graphic_attribute.h"

namespace graphics {
inline constexpr uint32_t kFillModeVersion = 1;
inline constexpr int32_t kFillAlternate = 0;
inline constexpr int32_t kFillWinding = 1;
inline constexpr int32_t kFillUnset = 2;
bool registerFillModeClasses();
}  // namespace graphics

class GFillMode : public GGraphicAttribute {
    QV_PERSISTENT(GFillMode)
    QV_STORED_FIELDS()
public:
    // Not set, id 0.
    GFillMode();
    explicit GFillMode(int32_t mode, const uint32_t& id = 0);
    GFillMode(const GFillMode& other) = default;
    ~GFillMode() override;

    // Same class and mode; the id is not compared.
    bool equals(const GObject& other) const override;
    RWCollectableId typeCode() const override;
    // The peripheral's onFillMode and its status.
    uint16_t accept(GPeripheral& peripheral) override;

    int32_t mode() const { return mode_; }

private:
    int32_t mode_ = graphics::kFillUnset;
};
