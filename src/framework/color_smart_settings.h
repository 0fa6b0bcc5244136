// The colour-smart choices of a document: per kind of object on the page
// (text, graphics, photographs) a colour-map choice (row 0) and a halftone
// choice (row 1), kept in the document settings' colour-smart attribute.
// The page-language generators and the colour-smart filter read them here
// and turn them into printer codes with lookupColorMapCode and
// lookupHalftoneCode (association_lookup.h).
#pragma once

#include <cstdint>

class GObject;

namespace framework {

// Object types and rows of the colour-smart attribute.
inline constexpr int kColorSmartText = 0;
inline constexpr int kColorSmartGraphics = 1;
inline constexpr int kColorSmartPhoto = 2;
inline constexpr int kColorSmartColorMapRow = 0;
inline constexpr int kColorSmartHalftoneRow = 1;
// What a look-up answers when the settings hold no colour-smart attribute
// or the object type or row is out of range.
inline constexpr uint16_t kNoColorSmartSetting = 0xFFFF;

}  // namespace framework

// The setting (0..255) of the colour-smart attribute of `settings` (found
// depth first by its id) for the object type and row; kNoColorSmartSetting
// when there is no such attribute or the setting does not exist.
uint16_t colorSmartSetting(int objectType, int row, GObject* settings);

uint16_t textColorMapSetting(GObject* settings);
uint16_t graphicsColorMapSetting(GObject* settings);
uint16_t photoColorMapSetting(GObject* settings);
uint16_t textHalftoneSetting(GObject* settings);
uint16_t graphicsHalftoneSetting(GObject* settings);
uint16_t photoHalftoneSetting(GObject* settings);
