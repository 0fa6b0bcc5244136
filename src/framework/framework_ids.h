// Numbers of the framework layer: the object ids of the settings and
// configuration nodes the framework's classes read. (The class ids of every
// layer are in class_ids.h.)
#pragma once

#include <cstdint>

// Object ids of the settings and configuration nodes the paper-handling
// classes read, and of the objects they make.
namespace objectid {
inline constexpr uint32_t kImageableAreaMedia = 190;  // the medium computeImageableArea makes
inline constexpr uint32_t kResolutionGroup = 249;     // settings: holds the two resolutions
inline constexpr uint32_t kOrientation = 265;         // settings: degrees
inline constexpr uint32_t kResolutionX = 323;         // in group 249: dots per inch
inline constexpr uint32_t kResolutionY = 324;
inline constexpr uint32_t kResolutionMode = 325;      // in group 249: the resolution mode (bits per pixel)
inline constexpr uint32_t kUserFormId = 0x40000019;   // the id a user-defined form carries in the form list
inline constexpr uint32_t kMarginGroup = 331;         // configuration: margins for every orientation
inline constexpr uint32_t kMarginLeft = 332;          // in group 331: 1/10000 inch
inline constexpr uint32_t kMarginTop = 333;
inline constexpr uint32_t kMarginRight = 334;
inline constexpr uint32_t kMarginBottom = 335;
inline constexpr uint32_t kMarginPool = 959;          // configuration: GMarginPool, margins per orientation
// Colour-smart choices of the document settings (GColorSmartAttribute): the
// one in force, the alternative one and the value that picks the
// alternative for a page.
inline constexpr uint32_t kColorSmartSettings = 295;
inline constexpr uint32_t kColorSmartAlternate = 208;
inline constexpr uint32_t kColorSmartSelector = 304;
}  // namespace objectid

namespace framework {
// The media pool's entries of the smallest and the largest custom size a
// printer takes. The largest one's margins are every custom size's: the
// printer's media for a custom size is the size with those margins.
inline constexpr int16_t kLargestCustomPaperId = 17384;
inline constexpr int16_t kSmallestCustomPaperId = 17385;

// The colour-smart attribute whose first row starts one step higher.
inline constexpr uint32_t kColorSmartRaisedId = 227;

// Orientations are angles in degrees, multiples of a quarter turn; their
// codes count quarter turns (0 portrait, 1 landscape, 2 and 3 reversed).
inline constexpr int32_t kQuarterTurn = 90;
inline constexpr int32_t kFullTurn = 360;
inline constexpr int kOrientationCodes = 4;
inline constexpr int kOrientationPortrait = 0;
inline constexpr int kOrientationLandscape = 1;
inline constexpr int kOrientationReversePortrait = 2;
inline constexpr int kOrientationReverseLandscape = 3;
// Page sizes and offsets in 1/720 inch (decipoints).
inline constexpr int32_t kDecipointsPerInch = 720;
}  // namespace framework
