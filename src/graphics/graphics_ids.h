// Numbers of the graphics layer: the ids of the sub-states that commands
// carry, the fixed ids of the graphic bundle's attributes, the type codes
// shared by the attribute families, and the version words of the stored
// forms.
#pragma once

#include <cstdint>

#include "framework/class_ids.h"

namespace graphics {

// Fixed-point angles are tenths of a degree; sines are scaled so that 1.0
// is 32768.
inline constexpr int32_t kTenthsPerTurn = 3600;
inline constexpr int32_t kTenthsQuarter = 900;
inline constexpr int32_t kTenthsHalf = 1800;
inline constexpr int32_t kTenthsThreeQuarters = 2700;
inline constexpr int32_t kSineOne = 32768;
inline constexpr int32_t kSineDivisor = 32767;  // what the arc code divides a sine product by
inline constexpr int32_t kBezierFactorScale = 5000;

// Payload ids: each command kind files its attributes under one sub-state
// of a peripheral's current state.
inline constexpr uint32_t kGraphicsStateId = 244;  // graphics (their bundles)
inline constexpr uint32_t kDocumentStateId = 246;  // document commands
inline constexpr uint32_t kPageStateId = 256;      // page start and end

// Fixed ids of the attributes a graphic bundle holds.
inline constexpr uint32_t kBrushId = 154;
inline constexpr uint32_t kPenId = 160;
inline constexpr uint32_t kCapId = 166;
inline constexpr uint32_t kJointId = 172;
inline constexpr uint32_t kClipId = 177;
inline constexpr uint32_t kFillModeId = 182;
inline constexpr uint32_t kRasterOperationId = 183;

// Type codes under which a state files an attribute: the members of a
// family share one, so any member replaces any other with the same id.
inline constexpr RWCollectableId kPenFamily = classid::GPen;                   // 201, 202, 203
inline constexpr RWCollectableId kBrushFamily = classid::GBrush;               // 251, 252
inline constexpr RWCollectableId kCapFamily = classid::GCap;                   // 301
inline constexpr RWCollectableId kJointFamily = classid::GJoint;               // 351, 352
inline constexpr RWCollectableId kRasterOperationFamily = classid::GRasterOperation;  // 401
inline constexpr RWCollectableId kClipFamily = classid::GClip;                 // 501 to 504
inline constexpr RWCollectableId kFillModeFamily = classid::GFillMode;         // 102
inline constexpr RWCollectableId kTransformFamily = classid::GTransformAttribute;  // 103

// Version words of the stored forms.
inline constexpr uint32_t kStateVersion = 1;
inline constexpr uint32_t kGraphicBundleVersion = 1;
inline constexpr uint32_t kCommandVersion = 1;
inline constexpr uint32_t kGraphicVersion = 1;

// A document start stores whether a device handle follows.
inline constexpr int32_t kNoDeviceStored = 0;
inline constexpr int32_t kDeviceStored = 1;

// An error command stores whether the failed command follows.
inline constexpr int32_t kNoFailedCommandStored = 0;
inline constexpr int32_t kFailedCommandStored = 1;

// Font download: the font type of bitmap fonts, and the glyph modes asked
// of a font before it is downloaded (1 for bitmap fonts, 2 for the others).
inline constexpr int32_t kBitmapFontType = 1;
inline constexpr int32_t kBitmapGlyphMode = 1;
inline constexpr int32_t kOutlineGlyphMode = 2;

}  // namespace graphics
