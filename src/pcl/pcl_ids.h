// Numbers of the PCL 5e layer: buffer sizes and the
// limits of the command-template language.
#pragma once

#include <cstdint>

#include "framework/framework_ids.h"
#include "graphics/graphics_ids.h"
#include "pipeline/pipeline_ids.h"

namespace pcl {

// The PCL byte stream is the pipeline's output stream; its status codes.
using pipeline::kStreamBadSize;
using pipeline::kStreamNoMemory;
using pipeline::kStreamNoSink;
using pipeline::kStreamOk;

// The chain status of a document that cannot start for want of memory (the
// device reports it as running out of memory).
constexpr uint16_t kStatusNoMemory = 3;
// The status of a command whose template does not expand (a configuration's
// command that is malformed): the device reports it as a bad parameter.
constexpr uint16_t kStatusBadTemplate = 7;

// Size of the byte stream the PCL 5e generator writes through.
constexpr int32_t kGeneratorStreamSize = 8192;

// Command-template language.
constexpr int kTemplateStackSize = 100;   // values on the formula stack
constexpr int kTemplateRegisterCount = 8; // registers A to H
constexpr int kFixedPointDigits = 4;      // fraction digits of format "F"
constexpr int kFixedPointScale = 10000;   // 10 to the power of kFixedPointDigits
constexpr int kDecimalMaxWidth = 7;       // widest minimum width of format "A"
constexpr int kBinaryMaxBytes = 4;        // formats "I" and "H"

// The GL/2 polyline-encoded number (format "G").
constexpr uint32_t kBase64Radix = 64;
constexpr uint32_t kBase32Radix = 32;
constexpr uint8_t kEncodedDigitOffset = 63;      // non-terminal digits
constexpr uint8_t kBase64TerminalOffset = 191;   // last digit, base 64
constexpr uint8_t kBase32TerminalOffset = 95;    // last digit, base 32

}  // namespace pcl

// --- The PCL 5e generator (GPcl5e).
namespace pcl {

// Class-factory name and the version word of the generator's stored part.
inline constexpr const char* kGeneratorClassName = "GPcl5e";
inline constexpr uint32_t kGeneratorVersion = 1;
// Bytes of the generator's own stored part: version, currentPattern,
// writeStatus, outputUsable, resolutionX, resolutionY, colorMode,
// colorCapability.
inline constexpr uint32_t kGeneratorStoredSize = 4 + 2 + 2 + 4 + 2 + 2 + 4 + 4;

// The printer's capability record is driver::kCapPrinterFeatures inside
// driver::kCapabilityRecords of the configuration; its bits are
// driver::kCapBit... .

// Member values with a meaning of their own.
inline constexpr uint8_t kNoPalette = 10;       // paletteSent, paletteLoaded, colour records
inline constexpr int32_t kPaintNone = 3;        // penKind, brushKind
inline constexpr uint16_t kDefaultRop3 = 240;   // the ternary raster operation "source copy"
inline constexpr int32_t kColorModeGray = 0;
inline constexpr int32_t kColorModeColor = 1;
inline constexpr int32_t kColorModeMonochrome = 2;
// The printer's colour capability (configuration setting 339 of the
// chain's root): a colour printer, a colour printer that also takes the
// monochrome print mode, a monochrome printer.
inline constexpr int32_t kColorCapabilityColor = 0;
inline constexpr int32_t kColorCapabilityColorAndMonochrome = 1;
inline constexpr int32_t kColorCapabilityMonochrome = 2;
// The job's colour choice (setting 296 of the document settings).
inline constexpr int16_t kSurfaceColorFull = 0;
inline constexpr int16_t kSurfaceColorGray = 1;
inline constexpr int16_t kSurfaceColorMonochrome = 3;
// The colour-smart selector (setting 304) that picks the alternative
// colour-smart attribute on the job's first page and on later pages.
inline constexpr int16_t kColorSmartAlternateFirstPage = 10;
inline constexpr int16_t kColorSmartAlternateLaterPages = 9;
inline constexpr int32_t kPaintFlagPen = 1;     // paintFlags: outlines are stroked
inline constexpr int32_t kPaintFlagBrush = 2;   // paintFlags: areas are filled

// --- Job control (PJL) and the job and page frame.

// Object ids of settings, read by id from the job settings (sub-state 246),
// the page settings (256), the current state or the configuration. Ids the
// driver, the Windows layer or the framework read too are named there
// (driver::setting::, driver::kAttr..., winnt::kAttr..., objectid::), not
// here.
namespace setting {
constexpr uint32_t kMediaTypeMap = 196;       // configuration: media-type code -> name
constexpr uint32_t kFreePjlText = 240;
using pipeline::setting::kOutputBin;
using pipeline::setting::kResolutionEnhancement;
constexpr uint32_t kPageProtect = 251;
using pipeline::setting::kEconomyMode;
using pipeline::setting::kPatternScaling;
using pipeline::setting::kStapling;
constexpr uint32_t kStorageJobName = 282;
constexpr uint32_t kStoragePin = 284;
constexpr uint32_t kStorageMode = 287;
using pipeline::setting::kStapleOption;
constexpr uint32_t kStoragePrivate = 290;
using pipeline::setting::kDitherMatrices;  // configuration
constexpr uint32_t kStorageUserName = 440;
constexpr uint32_t kPjlEnabled = 579;
constexpr uint32_t kTimeStamps = 596;
constexpr uint32_t kThermalBinder = 612;
constexpr uint32_t kCleaning = 703;
constexpr uint32_t kDisplayMessage = 800;
constexpr uint32_t kDisplayOperatorMessage = 801;
constexpr uint32_t kVendorFeatureF = 900;     // sent as ESC & b # F
constexpr uint32_t kVendorFeatureM = 901;     // sent as ESC * o # M
constexpr uint32_t kTemperatureMap = 906;     // configuration
constexpr uint32_t kTemperature = 907;
constexpr uint32_t kTemperatureNameMap = 930; // configuration
constexpr uint32_t kTemperatureNameKey = 931;
constexpr uint32_t kMemoryReserve = 932;
constexpr uint32_t kBitsPerPixelMask = 955;
constexpr uint32_t kContextComment = 956;
constexpr uint32_t kBookletMaker = 982;
using pipeline::setting::kExtraPjlLines;
using pipeline::setting::kRawStrings;
constexpr uint32_t kStorageUseDocumentUser = 1035;
}  // namespace setting

// PJL job control.
namespace pjl {
constexpr uint32_t kVersion = 1;               // stored form of the writer
constexpr int16_t kDefaultResolution = 600;    // dots per inch when the job names none
constexpr int16_t kDefaultBitsPerPixel = 1;
constexpr int16_t kAlternateResolution = 300;
constexpr int16_t kTwoBitsPerPixel = 2;
constexpr int16_t kBitsPerPixelMaskAt300 = 1;  // bits of setting 955
constexpr int16_t kBitsPerPixelMaskAt600 = 2;
constexpr uint16_t kTab = 9;                   // the one control byte a PJL text may hold
constexpr uint16_t kFirstPrintable = 32;
constexpr char kQuote = '"';
constexpr uint32_t kWinMeVersionAbove = 0x7FFFF; // OS kind 5: above this it is WinMe
// Duplex settings.
constexpr int16_t kDuplexOff = 0;
constexpr int16_t kDuplexShortEdge = 1;
constexpr int16_t kDuplexLongEdge = 2;
// Output bins (setting 248).
constexpr int16_t kBinUpper = 1;
constexpr int16_t kBinLower = 2;
constexpr int16_t kBinOptional = 3;
constexpr int16_t kBinOptional2 = 4;
constexpr int16_t kBinHcoDown = 5;
constexpr int16_t kBinHcoUp = 6;
constexpr int16_t kFirstProcessingBin = 9;
constexpr int16_t kFaceUpBin = 11;
constexpr int16_t kFaceDownBin = 12;
constexpr int16_t kLastProcessingBin = 12;
constexpr int16_t kFirstMappedBin = 30;
constexpr int16_t kLastMappedBin = 59;
constexpr int16_t kOptionalBinBase = 11;       // other bins: OPTIONALOUTBIN(value - 11)
constexpr int16_t kOutputDeviceModeTwo = 2;    // mode of the first optional output device
constexpr int16_t kPaperHandlingOutput = 1;    // kind of an output device (bins)
// Staple options (setting 289).
constexpr int16_t kProcessingOneStaple = 8;
constexpr int16_t kProcessingTwoStaple = 9;
constexpr int16_t kStapleOptionNoneKept = 7;   // with stapling off: no STAPLEOPTION line
// Thermal binder (setting 612).
constexpr int16_t kBinderRegular = 1;
constexpr int16_t kBinderOff = 3;
// Job storage modes (setting 287).
constexpr int16_t kStoragePublic = 1;
constexpr int16_t kStorageProof = 2;
constexpr int16_t kStorageStore = 3;
constexpr int16_t kStoragePrivate = 4;
// Paper id of a media setting that is not a media.
constexpr int16_t kDefaultPaperId = 1;
}  // namespace pjl

// The job and page frame.
namespace frame {
// Orientation codes and decipoints (PCL's page-size and logical-page unit)
// are the media's.
using framework::kDecipointsPerInch;
using framework::kFullTurn;
using framework::kOrientationCodes;
using framework::kOrientationLandscape;
using framework::kOrientationPortrait;
using framework::kOrientationReverseLandscape;
using framework::kOrientationReversePortrait;
using framework::kQuarterTurn;
constexpr int16_t kCustomPaperFrom = 0x4000;    // paper-map values from here are custom sizes
constexpr int16_t kDefaultTrayCode = 7;         // paper source without a tray-map entry
constexpr int16_t kDefaultCopies = 1;
constexpr int32_t kReferencePointY = 14;        // dots: the pattern reference point's row
constexpr int32_t kEdgeDivisor = 6;             // custom paper: width plus a sixth of an inch
constexpr int32_t kPortraitMarginDivisor = 4;   // standard custom margins: a quarter inch
constexpr int32_t kLandscapeMarginDivisor = 5;  // ... a fifth of an inch turned
constexpr int kManualDuplexPadding = 200;       // zero bytes between the passes
constexpr uint8_t kDefaultDitherSide = 8;       // the ordered dither of a job without a matrix
constexpr uint32_t kPendingSourceTransparency = 1;  // bits of the PCL-side pending set
constexpr uint32_t kPendingPatternTransparency = 2;
constexpr uint32_t kPendingLogicalOp = 4;
constexpr uint32_t kHpglPendingTransparency = 2;   // bits of the GL/2-side pending set
constexpr uint32_t kHpglPendingMergeControl = 4;
constexpr uint32_t kHpglPendingInputWindow = 8;
constexpr uint8_t kHpglPalette = 2;             // the palette GL/2 set-up selects
constexpr uint8_t kImagePalette = 3;            // 24-bit raster images
constexpr uint8_t kPenResend = 255;             // penSent: the next pen selection is sent
constexpr int32_t kClipSingleRectangle = 1;     // clipKind
constexpr int16_t kDuplexShortEdge = 1;         // page setting 253
constexpr int16_t kDuplexLongEdge = 2;
constexpr int32_t kDuplexCommandShortEdge = 2;  // ESC & l # S
constexpr int32_t kDuplexCommandLongEdge = 1;
constexpr int32_t kDuplexCommandSimplex = 0;
// A page without any media is measured on US Letter at the job's
// resolution, with a quarter inch unprintable all round.
constexpr int32_t kFallbackWidthTenths = 85;    // tenths of an inch
constexpr int32_t kFallbackHeightTenths = 110;
constexpr int32_t kFallbackMarginDivisor = 4;
}  // namespace frame

// GL/2 graphics attributes and vector drawing.
namespace gl2 {
// Pending masks the drawing enters GL/2 with: source transparency, merge
// control and input window; and without the input window (brush-only
// rectangles, scan lines).
constexpr uint32_t kDrawingMask = 13;
constexpr uint32_t kFillMask = 5;
// Paint kinds (penKind, brushKind) and paint indexes.
constexpr int32_t kPaintColor = 0;
constexpr int32_t kPaintPatternTransparent = 1;  // a pattern paint that may be transparent
constexpr int32_t kPaintPatternOpaque = 2;
constexpr int32_t kPaintIndexPen = 1;
constexpr int32_t kPaintIndexBrush = 2;
// Clip kinds (clipKind, clipKindSent).
constexpr int32_t kClipPage = 0;
constexpr int32_t kClipRectangle = 1;
constexpr int32_t kClipRectangleList = 2;
// The input window a text run set for its labels (none of the kinds above:
// the clip is due again after it).
constexpr int32_t kClipWindowOfText = 3;
// polygonFlags bits.
constexpr uint8_t kBuildingPolygon = 1;
constexpr uint8_t kInPolygonMode = 2;
// The most gap lengths a user-defined line type ("UL") takes.
constexpr uint32_t kMaxUserLineGaps = 20;
// Line caps and joins as "LA" values.
constexpr int32_t kLaCap = 1;
constexpr int32_t kLaJoin = 2;
constexpr int32_t kLaCapButt = 1;
constexpr int32_t kLaCapSquare = 2;
constexpr int32_t kLaCapRound = 4;
constexpr int32_t kLaJoinMitered = 1;
constexpr int32_t kLaJoinRounded = 4;
constexpr int32_t kLaJoinBevelled = 5;
constexpr int32_t kLaJoinNone = 6;
// The foreground/background raster operation whose background leaves the
// destination as it is (high four bits of the 16-bit code).
constexpr uint16_t kBackgroundKeepsDestination = 0xA;
// Fixed-point angles and sines are the graphics layer's.
using graphics::kBezierFactorScale;
using graphics::kSineDivisor;
using graphics::kSineOne;
using graphics::kTenthsHalf;
using graphics::kTenthsPerTurn;
using graphics::kTenthsQuarter;
using graphics::kTenthsThreeQuarters;
// Points of one arc: four pieces of three points and the first point; the
// buffer has room to spare.
constexpr int kArcPointCapacity = 50;
// Paths nest sub-paths; deeper nesting than this is not drawn.
constexpr int kMaxPathDepth = 16;
}  // namespace gl2

}  // namespace pcl
