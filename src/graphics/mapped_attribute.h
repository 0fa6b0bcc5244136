// GMappedAttribute: a graphics attribute that carries a setting value which
// a page-language generator turns into a printer code through an
// association list of its configuration. The colour-smart filter attaches
// them to each graphic's bundle.
//
//   GHalftone  default 40, codes in list 533, handler onHalftone
//   GColorMap  default 15, codes in list 537, handler onColorMap
//
// Two attributes of the same class and value are equal whatever their ids.
// Stored form after the graphics attribute part: version 1, value (i32);
// the value is taken only from version 1.
#pragma once

#include <cstdint>

#include "framework/counted_ptr.h"
#include "framework/graphic_attribute.h"

namespace graphics {
inline constexpr uint32_t kMappedAttributeVersion = 1;
inline constexpr int32_t kDefaultHalftone = 40;
inline constexpr int32_t kDefaultColorMap = 15;
bool registerMappedAttributeClasses();
}  // namespace graphics

class GMappedAttribute : public GGraphicAttribute {
    QV_STORED_FIELDS()
public:
    GMappedAttribute(int32_t value, const uint32_t& id) : GGraphicAttribute(id), value_(value) {}
    GMappedAttribute(const GMappedAttribute& other) = default;

    // The printer code of the value in the configuration the pointer
    // holds; 0 when the list or the value is missing. 0 here.
    virtual uint16_t lookupCode(const GCountedPtr& configuration) const;
    // The value as 16 bits.
    virtual int16_t value() const { return static_cast<int16_t>(value_); }
    int32_t settingValue() const { return value_; }

    // The same object, or the same class and value.
    bool equals(const GObject& other) const override;

private:
    int32_t value_;
};

class GHalftone : public GMappedAttribute {
    QV_PERSISTENT(GHalftone)
public:
    GHalftone() : GMappedAttribute(graphics::kDefaultHalftone, 0) {}
    GHalftone(int32_t value, const uint32_t& id) : GMappedAttribute(value, id) {}
    GHalftone(const GHalftone& other) = default;

    RWCollectableId typeCode() const override;
    uint16_t accept(GPeripheral& peripheral) override;
    uint16_t lookupCode(const GCountedPtr& configuration) const override;
};

class GColorMap : public GMappedAttribute {
    QV_PERSISTENT(GColorMap)
public:
    GColorMap() : GMappedAttribute(graphics::kDefaultColorMap, 0) {}
    GColorMap(int32_t value, const uint32_t& id) : GMappedAttribute(value, id) {}
    GColorMap(const GColorMap& other) = default;

    RWCollectableId typeCode() const override;
    uint16_t accept(GPeripheral& peripheral) override;
    uint16_t lookupCode(const GCountedPtr& configuration) const override;
};
