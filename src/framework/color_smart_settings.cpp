/*
 * Answers single colour-smart settings out of a settings object: six small accessors each fix an
 * object type and a row, and colorSmartSetting finds the attribute by its object id and reads the
 * cell.
 */
#include "framework/color_smart_settings.h"

#include "framework/color_smart_attribute.h"
#include "framework/framework_ids.h"
#include "framework/value_attribute.h"

using namespace framework;

uint16_t colorSmartSetting(int objectType, int row, GObject* settings) {
    const auto* attribute = dynamic_cast<const GColorSmartAttribute*>(findSetting(settings, objectid::kColorSmartSettings));
    uint8_t value = 0;
    // One answer covers three cases: no such setting, an object of another class under that id
    // (the cast gives null), and a type or row out of range.
    if (!attribute || !attribute->setting(objectType, row, value)) return kNoColorSmartSetting;
    return value;
}

uint16_t textColorMapSetting(GObject* s) { return colorSmartSetting(kColorSmartText, kColorSmartColorMapRow, s); }
uint16_t graphicsColorMapSetting(GObject* s) {
    return colorSmartSetting(kColorSmartGraphics, kColorSmartColorMapRow, s);
}
uint16_t photoColorMapSetting(GObject* s) { return colorSmartSetting(kColorSmartPhoto, kColorSmartColorMapRow, s); }
uint16_t textHalftoneSetting(GObject* s) { return colorSmartSetting(kColorSmartText, kColorSmartHalftoneRow, s); }
uint16_t graphicsHalftoneSetting(GObject* s) {
    return colorSmartSetting(kColorSmartGraphics, kColorSmartHalftoneRow, s);
}
uint16_t photoHalftoneSetting(GObject* s) { return colorSmartSetting(kColorSmartPhoto, kColorSmartHalftoneRow, s); }
