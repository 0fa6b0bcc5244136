// Brushes: how the inside of a graphic is filled. GBrush carries a paint
// shared through a counted pointer (null: none; a brush without a paint is
// still a GBrush); GNoBrush fills nothing. Both share the type code 251.
//
// Stored forms after the graphics attribute part:
//   GBrush    version 1, the paint as an object record
//   GNoBrush  then version 1 (read and ignored)
#pragma once

#include <cstdint>

#include "framework/graphic_attribute.h"
#include "framework/object_ptr.h"
#include "graphics/paint.h"

namespace graphics {
inline constexpr uint32_t kBrushVersion = 1;
inline constexpr uint32_t kNoBrushVersion = 1;
bool registerBrushClasses();
}  // namespace graphics

class GBrush : public GGraphicAttribute {
    QV_PERSISTENT(GBrush)
    QV_STORED_FIELDS()
public:
    // No paint, id 0.
    GBrush();
    // Shares the paint (null: none).
    explicit GBrush(GPaint* paint, const uint32_t& id = 0);
    GBrush(const GBrush& other) = default;
    ~GBrush() override;

    // Same class and id, and either no paint on both sides or equal paints.
    bool equals(const GObject& other) const override;
    RWCollectableId typeCode() const override;
    // The peripheral's onBrush and its status.
    uint16_t accept(GPeripheral& peripheral) override;

    // Shares the new paint and lets go of the old one.
    virtual void setPaint(GPaint* paint);
    // The paint, still held by the brush, or null.
    virtual GPaint* paint() const { return paint_.get(); }

private:
    GCountedHandle<GPaint> paint_;
};

class GNoBrush : public GBrush {
    QV_PERSISTENT(GNoBrush)
    QV_STORED_FIELDS()
public:
    GNoBrush();
    explicit GNoBrush(const uint32_t& id);
    GNoBrush(const GNoBrush& other) = default;

    // Same class and id.
    bool equals(const GObject& other) const override;
    uint16_t accept(GPeripheral& peripheral) override;
};
