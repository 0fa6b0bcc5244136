// GGraphicAttribute: base of the graphics attributes (pens, brushes, caps,
// joins, fill mode, raster operation, clips). No fields of its own; it only
// stamps its own level into the stored form.
#pragma once

#include <cstdint>

#include "framework/enableable.h"

class GGraphicAttribute : public GEnableable {
public:
    GGraphicAttribute() = default;
    explicit GGraphicAttribute(const uint32_t& id) : GEnableable(id) {}

    RWCollectableId isA() const override;
    bool isKindOf(RWCollectableId classId) const override;
    bool equals(const GObject& other) const override;
    uint32_t binaryStoreSize() const override;
    // The level's version word is read and its value ignored: there is
    // nothing after it to misread.
    void restoreGuts(RWvistream& stream) override;
    void restoreGuts(RWFile& file) override;
    void saveGuts(RWvostream& stream) const override;
    void saveGuts(RWFile& file) const override;
};

namespace framework {
inline constexpr uint32_t kGraphicAttributeVersion = 1;
}
