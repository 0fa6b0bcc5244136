// GGraphicAttribute: base of the graphics attributes (pens, brushes, caps,
// joins, fill mode, raster operation, clips). No fields of its own; it only
// stamps its own level into the stored form.
#pragma once

#include <cstdint>

#include "framework/enableable.h"

class GGraphicAttribute : public GEnableable {
    QV_KIND(GGraphicAttribute)
    QV_STORED_FIELDS()
public:
    GGraphicAttribute() = default;
    explicit GGraphicAttribute(const uint32_t& id) : GEnableable(id) {}

    bool equals(const GObject& other) const override;
    // The level's version word is read and its value ignored: there is
    // nothing after it to misread.
};

namespace framework {
inline constexpr uint32_t kGraphicAttributeVersion = 1;
}
