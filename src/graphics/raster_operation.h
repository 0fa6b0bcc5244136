// GRasterOperation: how a graphic's pixels combine with the page. The kind
// says how to read the code: 0 its low byte is a ternary raster-operation
// code (page filters), 1 its low byte is the foreground and its high byte
// the background ternary code (engine mixes and blits), 2 not set (the
// default, with code 0). Equal by code and kind, whatever the ids.
//
// Stored form after the graphics attribute part: version 1, code (u16),
// kind (i32).
#pragma once

#include <cstdint>

#include "framework/graphic_attribute.h"

namespace graphics {
inline constexpr uint32_t kRasterOperationVersion = 1;
inline constexpr int32_t kRopTernary = 0;
inline constexpr int32_t kRopForegroundBackground = 1;
inline constexpr int32_t kRopUnset = 2;
bool registerRasterOperationClasses();
}  // namespace graphics

class GRasterOperation : public GGraphicAttribute {
    QV_PERSISTENT(GRasterOperation)
    QV_STORED_FIELDS()
public:
    // Code 0, not set, id 0.
    GRasterOperation();
    GRasterOperation(uint16_t code, int32_t kind, const uint32_t& id = 0);
    GRasterOperation(const GRasterOperation& other) = default;
    ~GRasterOperation() override;

    // Same class, code and kind; the id is not compared.
    bool equals(const GObject& other) const override;
    RWCollectableId typeCode() const override;
    // The peripheral's onRasterOperation and its status.
    uint16_t accept(GPeripheral& peripheral) override;

    uint16_t code() const { return code_; }
    int32_t kind() const { return kind_; }

private:
    uint16_t code_ = 0;
    int32_t kind_ = graphics::kRopUnset;
};
