// Fixed numbers of the driver's entry layer.
#pragma once

#include "engine/ddi.h"
#include "fonts/fonts_ids.h"
#include "framework/framework_ids.h"
#include "platform/platform_ids.h"

#include <cstddef>
#include <cstdint>

namespace driver {

// The DDI version the driver reports, and the oldest engine it accepts.
constexpr ULONG kDriverVersion = DDI_DRIVER_VERSION_NT4;
constexpr ULONG kMinimumEngineVersion = DDI_DRIVER_VERSION_NT4;
// The enable record must hold the version, the count and the table pointer
// (12 bytes with 32-bit pointers, 16 here).
constexpr ULONG kMinimumEnableDataSize = sizeof(DRVENABLEDATA);
constexpr std::size_t kEntryPointCount = 26;

// Size of the driver's memory reserve.
constexpr std::size_t kReserveBytes = 1024;

// Name under which the spooler provider registers.
constexpr const char16_t* kSpoolerProviderName = u"Basic Spooler";

// Font management without a surface answers only QUERYESCSUPPORT for this
// escape, with a 4-byte input.
constexpr ULONG kFaceNameEscape = 513;
constexpr ULONG kEscapeQuerySize = 4;

// The font repositories key a font object's fonts on iUniq shifted left by
// this much.
constexpr unsigned kFontKeyShift = 5;

// routeDrawingCall: call kinds.
constexpr int kCallKindGeneral = 0;
constexpr int kCallKindText = 2;
constexpr int kCallKindBrush = 3;
constexpr int kCallKindGraphics = 4;
constexpr int kCallKindPaint = 5;

// routeDrawingCall: results.
constexpr int kRouteDevice = 0;        // the device draws the call
constexpr int kRouteNotDevice = 1;     // the surface is not the device surface
constexpr int kRouteBand = 2;          // rasterise into the band bitmap
constexpr int kRouteBandOpaque = 3;    // text: only the opaque rectangle into the band
constexpr int kRouteDrop = 4;          // nothing to do; reported as done

// Steps of DrvEnableDriver, in order.
enum StartupStep : int {
    kStepStartRuntime = 1,
    kStepCheckVersion,
    kStepFillTable,
    kStepOsServices,
    kStepMemoryReserve,
    kStepDriverServer,
    kStepFontPool,
    kStepFontDatabaseLock,
    kStepSpoolerProvider,
    kStepCount = kStepSpoolerProvider,
};


// Device status codes (16-bit; 0 is success).
namespace status {
constexpr uint16_t kOk = 0;
constexpr uint16_t kDiskFull = 2;
constexpr uint16_t kNoMemory = 3;
constexpr uint16_t kCancelled = 4;
constexpr uint16_t kCancelledByUser = 5;
constexpr uint16_t kBadParameter = 7;
constexpr uint16_t kDeviceGone = 8;
constexpr uint16_t kBadAddress = 101;
constexpr uint16_t kStackOverflow = 102;
constexpr uint16_t kNoResources = 103;
// The chain took the document's end without failing, but the document
// never ended at the printer, or ended there without any of the pages the
// job drew: a page filter lost them.
constexpr uint16_t kPagesLost = 105;
constexpr uint16_t kWrongOrder = 401;
constexpr uint16_t kAborted = 403;
}  // namespace status

// Device states (GDevice::state).
constexpr int kDeviceNone = 0;
constexpr int kDeviceHandedOver = 1;
constexpr int kDeviceEnabled = 2;
constexpr int kDeviceAborted = 3;
constexpr int kDeviceInDocument = 4;

// Settings groups of the device's settings root.
constexpr uint32_t kDocumentGroup = 362;
constexpr uint32_t kPageGroup = 363;
constexpr uint32_t kJobGroup = 364;
// (the device group is platform::kDeviceGroup, which the settings codec reads)
// Attributes read by the job set-up and the copy logic.
constexpr uint32_t kAttrTextFlag = 293;
constexpr uint32_t kAttrTextInBlack = 585;
constexpr uint32_t kAttrRasterMode = 255;
// Colour mode (job): the device's surface colour; the page-language
// generators' colour or grey output.
constexpr uint32_t kAttrSurfaceColor = 296;
constexpr uint32_t kAttrCopies = 291;
constexpr uint32_t kAttrCollateRequest = 292;
constexpr uint32_t kAttrDocumentCopies = 247;
constexpr uint32_t kAttrPageCopies = 257;
constexpr uint32_t kAttrDeviceCollates = 451;
constexpr uint32_t kAttrDeviceKeepsDocument = 310;
// Channel mode: 2 when the application opened the channel or passed data
// through before the first page; the PostScript generator's raw mode (no
// document frame, application data straight to the channel).
constexpr uint32_t kAttrChannelMode = 600;
constexpr uint32_t kAttrJobProfile = 379;
constexpr uint32_t kAttrJobProfileKind = 382;
constexpr int16_t kDefaultJobProfileKind = 2;
// Raster modes.
constexpr int kRasterNone = 1;
constexpr int kRasterGraphics = 2;
constexpr int kRasterAll = 3;
// Layout flags before the chain was asked.
constexpr int kLayoutNotAsked = 0x8000;
// Page-language generator kind before one is found.
constexpr uint16_t kAnyPdlClassId = 765;

// Calls checked by the NT device's call-order table.
enum DeviceCall : int {
    kCallEnablePdev = 3,
    kCallCompletePdev = 5,
    kCallDisablePdev = 6,
    kCallResetPdevNew = 7,
    kCallResetPdevOld = 8,
    kCallEnableSurface = 9,
    kCallDisableSurface = 10,
    kCallStartDoc = 11,
    kCallEndDoc = 12,
    kCallStartPage = 13,
    kCallSendPage = 14,
    kCallStartBanding = 15,
    kCallNextBand = 16,
    kCallEscape = 17,
    kCallRealizeBrush = 18,
    kCallDrawing = 19,
};

// Surface states of the NT device.
constexpr int kSurfaceNone = 0;
constexpr int kSurfacePdevCompleted = 1;
constexpr int kSurfaceEnabled = 2;

// Win32 errors the NT device reports for its status codes.
namespace win32 {
constexpr ULONG kDiskFull = 112;
constexpr ULONG kNotEnoughMemory = 8;
constexpr ULONG kCancelled = 1223;
constexpr ULONG kInvalidParameter = 87;
constexpr ULONG kDeviceGone = 55;
constexpr ULONG kBadAddress = 14;
constexpr ULONG kStackOverflow = 1001;
constexpr ULONG kNoResources = 1450;
constexpr ULONG kNotConnected = 1906;
constexpr ULONG kGeneralFailure = 31;
// A printer whose stored objects (its data file) cannot be read.
constexpr ULONG kFileCorrupt = 1392;
// A printer whose stored settings (its printer-data groups) are missing or
// cannot be restored: ERROR_BADDB.
constexpr ULONG kSettingsDamaged = 1009;
// Pages the driver lost on their way to the printer: ERROR_INTERNAL_ERROR.
constexpr ULONG kInternalError = 1359;
}  // namespace win32

// The document name a job without one gets.
constexpr const char16_t* kUntitledDocument = u"Untitled";
// DEVMODE paper source meaning "automatic".
constexpr int kAutoSource = 7;

// --- Printer data ---------------------------------------------------------------------

// Object ids in the printer configuration (the configuration of the chain's
// printer peripheral), in the generators' configurations and in the
// settings root, by what they hold.
namespace setting {
inline constexpr uint32_t kMediaPool = 189;               // printer configuration: the media pool
inline constexpr uint32_t kAlternativeMediaPool = 195;    // used when the settings ask for it (711)
inline constexpr uint32_t kPaperList = 192;               // association list keyed by paper id
inline constexpr uint32_t kResolutionList = 206;          // entries with x and y dpi
inline constexpr uint32_t kInstallableOptions = 228;      // group of the installable options
inline constexpr uint32_t kPaperHandlingPool = 90;        // paper-handling devices, in group 228
inline constexpr uint32_t kOption201 = 201;
inline constexpr uint32_t kDuplexUnit = 204;
inline constexpr uint32_t kOption226 = 226;
inline constexpr uint32_t kCollate = 231;
inline constexpr uint32_t kOption1002 = 1002;
inline constexpr uint32_t kForcedFitToPaper = 915;        // device group 365 and printer configuration
inline constexpr uint32_t kFormToTrayDatabase = 510;      // which form each tray holds (settings too)
inline constexpr uint32_t kProfileList = 369;             // named settings profiles
inline constexpr uint32_t kProfileName = 370;
inline constexpr uint32_t kConfigurationText = 401;
inline constexpr uint32_t kFontDownloadDefault = 958;
inline constexpr uint32_t kOutputOption = 339;            // root peripheral's configuration
inline constexpr uint32_t kTrayMap = 85;                  // in group 198 of the page-language generator
inline constexpr uint32_t kBinMap = 93;                   // in group 198 of the PJL generator
// Settings root (its groups: kDocumentGroup, platform::kDeviceGroup, kLayoutGroup;
// the user forms and media types are platform::kUserForms and
// platform::kUserMediaTypes).
inline constexpr uint32_t kUseAlternativePool = 711;
inline constexpr uint32_t kUseSymmetricPool = 713;
inline constexpr uint32_t kLayoutIds[] = {266, 267, 268};
// Device settings (group 365) carried into the printer configuration;
// besides these, kAttrDeviceKeepsDocument (310) goes to 228.231, and 245, 311,
// 441 and kForcedFitToPaper keep their ids there.
inline constexpr uint32_t kDeviceMemory = 307;            // -> 202 of the page-language generator
inline constexpr uint32_t kDevice925 = 925;               // -> 228.201
inline constexpr uint32_t kDevice1001 = 1001;             // -> 228.1002
inline constexpr uint32_t kDeviceDuplexUnit = 308;        // -> 228.204
// Print on the back side: in the job settings the job-control writer's
// "PRINTONBACKSIDE" (nonzero: on); copied as it is into the printer
// configuration, where the filters and the device read it, with duplex
// (kAttrDuplex), as the manual-duplex option.
inline constexpr uint32_t kPrintOnBackSide = 245;         // -> 245
inline constexpr uint32_t kDevice311 = 311;               // -> 311
inline constexpr uint32_t kDevice239 = 239;               // -> 228.226 as (value = 1)
inline constexpr uint32_t kDevice317 = 317;               // -> 317 of the page-language generator
inline constexpr uint32_t kDevice441 = 441;               // -> 228.441
inline constexpr uint32_t kOutputAccessoryName = 316;
inline constexpr uint32_t kInputAccessoryName = 315;
inline constexpr uint32_t kOutputAccessoryMode = 213;
inline constexpr uint32_t kInputAccessoryMode = 318;
inline constexpr uint32_t kEnvelopeFeeder = 275;
inline constexpr uint32_t kFixedDeviceMode = 274;
// The mass-storage font lists, in the order they are checked (named with
// the fonts that build them).
using fonts::kMassStorageFontLists;
}  // namespace setting

// Printer-data values holding stored objects.
inline constexpr const char16_t* kBinPoolValue = u"WJTBinPool";
inline constexpr const char16_t* kOsTrayMapValue = u"WJTOSTrayMap";
inline constexpr const char16_t* kPdlTrayMapValue = u"WJTPDLTrayMap";
inline constexpr const char16_t* kPjlBinMapValue = u"WJTPJLBinMap";
inline constexpr const char16_t* kAddedFontsValue = u"AddedFonts";

// Paper ids: standard papers lie below the first user-defined id; the
// spooler's custom forms take the ids 16385..17383; the media pool holds
// the largest (17384) and smallest (17385) custom size.
inline constexpr int16_t kLastStandardPaperId = 0x3FFF;
inline constexpr int16_t kFirstCustomFormPaperId = 16385;
inline constexpr int16_t kLastCustomFormPaperId = 17383;
inline constexpr int16_t kLargestCustomPaperId = 17384;
inline constexpr int16_t kSmallestCustomPaperId = 17385;
inline constexpr int16_t kLetterPaperId = 1;
inline constexpr int16_t kA4PaperId = 23;
// The id a user-defined form carries in the form list.
inline constexpr uint32_t kUserFormId = objectid::kUserFormId;
// Sizes in dots outside any custom bounds.
inline constexpr int16_t kLargestDots = 0x7FFF;

// Country codes of the countries whose default paper is Letter.
inline constexpr uint32_t kLetterCountryRanges[][2] = {{0, 2}, {50, 59}, {500, 599}};

// The temporary source map: entry n of the user media types maps the
// external source number 0x4132 + n to the internal source id 50 + n.
inline constexpr uint16_t kFirstUserMediaSource = 0x4132;
inline constexpr int16_t kFirstUserMediaSourceId = 50;

// An input device whose first tray has this source id is the envelope
// feeder.
inline constexpr int16_t kEnvelopeSourceId = 5;

// No configuration source for the printer.
inline constexpr uint16_t kNoConfigurationSource = 603;

// --- Device base ----------------------------------------------------------------------

// Settings groups and lists the device base reads besides 362..365 (and
// platform::kJobProfilesGroup with its platform::kJobProfileList).
inline constexpr uint32_t kLayoutGroup = 329;           // holds 266, pages per sheet side
// Job group (364).
inline constexpr uint32_t kAttrFirstTray = 258;         // tray of the first sheet
inline constexpr uint32_t kAttrLaterTray = 263;         // tray of the following sheets
inline constexpr uint32_t kAttrLaterSheetsDiffer = 264; // 1: the following sheets use 263 and 262
inline constexpr uint32_t kAttrFirstMediaType = 261;    // media type name of the first sheet
inline constexpr uint32_t kAttrLaterMediaType = 262;    // media type name of the following sheets
inline constexpr uint32_t kAttrTrueTypeMode = 570;      // PostScript TrueType handling
inline constexpr uint32_t kAttrTrueTypeOption = 571;    // PostScript text download mode
// Dither-matrix selector keys: the page-language generators pick the dither
// matrix whose keys match (0 matches any); the device base also takes the
// first key's kGrayModeTableRequest as the request for the gray tables.
inline constexpr uint32_t kAttrDitherKeyA = 910;
inline constexpr uint32_t kAttrDitherKeyB = 911;
// PCL XL raster choices (job): the compression method (1 PackBits, 4 delta
// row, 8 or 16 adaptive, 512 JPEG for photographs else delta row) and the
// raster mode that overrides it (1 delta row; 0 or 2 method 512; nonzero:
// every large 24-bit image is taken as a photograph).
inline constexpr uint32_t kAttrCompressionMethod = 297;
inline constexpr uint32_t kAttrImageRasterMode = 299;
inline constexpr uint32_t kAttrJobProfileType = 381;    // only 0 applies a named profile
inline constexpr uint32_t kAttrJobProfileName = 383;
inline constexpr uint32_t kAttrProfileEntryName = 384;
// PostScript job settings the device copies into the document: rendering
// set-up off (1), screen frequency and angle (tenths), and the keys of the
// two set-up lines in the generator's configuration lists.
inline constexpr uint32_t kAttrNoRenderingSetup = 582;
inline constexpr uint32_t kAttrScreenFrequency = 583;
inline constexpr uint32_t kAttrScreenAngle = 584;
inline constexpr uint32_t kAttrSetupLine1 = 605;
inline constexpr uint32_t kAttrSetupLine2 = 608;
// Job attributes copied into every document attribute set, when present;
// the colour-smart group goes along when the job holds its choice
// (objectid::kColorSmartSettings).
inline constexpr uint32_t kJobCopiesToDocument[] = {kAttrTextFlag, kAttrSurfaceColor, kAttrCompressionMethod,
                                                   kAttrImageRasterMode};
inline constexpr uint32_t kJobTextGroupToDocument[] = {objectid::kColorSmartSelector, objectid::kColorSmartSettings,
                                                       objectid::kColorSmartAlternate, framework::kColorSmartRaisedId};
inline constexpr uint32_t kPostScriptJobToDocument[] = {kAttrNoRenderingSetup, kAttrScreenAngle, kAttrScreenFrequency,
                                                        kAttrTrueTypeMode,     kAttrTrueTypeOption, kAttrSetupLine1,
                                                        kAttrSetupLine2};
// Document group (362); its resolution group and orientation are the
// framework's (objectid::kResolutionGroup, kOrientation).
inline constexpr uint32_t kAttrPaperId = 260;
inline constexpr uint32_t kAttrDuplex = 253;
inline constexpr uint32_t kAttrFitToPaper = 270;
inline constexpr uint32_t kAttrFitCompanion = 271;
inline constexpr uint32_t kAttrFitPaper = 272;
inline constexpr uint32_t kAttrBooklet = 279;
inline constexpr uint32_t kAttrBookletPaper = 280;
inline constexpr uint32_t kAttrPagesPerSide = 266;
inline constexpr uint32_t kAttrScaling = 269;
inline constexpr int16_t kNoScaling = 100;
// Page attribute set: the page's media and the media of fit to paper and
// booklet, made from their paper ids.
inline constexpr uint32_t kAttrPageMedia = 259;
inline constexpr uint32_t kAttrFitMedia = 273;
inline constexpr uint32_t kAttrBookletMedia = 281;
// A copy of the page's media (259) as the device made it: the paper the
// page's drawing is laid out on, which the layout filters leave alone when
// they put the page on a sheet of other paper (N-up, booklet, fit, the
// printer's margins). The PostScript generator places the application's
// own PostScript from that page's corner.
inline constexpr uint32_t kAttrDrawnPageMedia = 285;
// Settings root.
inline constexpr uint32_t kAttrMarginsSwitch = 442;
inline constexpr uint32_t kAttrUserPaperWidth = 1260;   // 1/10 mm
inline constexpr uint32_t kAttrUserPaperHeight = 1261;
// Printer configuration: margins in 1/10000 inch, x and y in portrait.
inline constexpr uint32_t kAttrMarginX = 501;
inline constexpr uint32_t kAttrMarginY = 502;
inline constexpr int32_t kMarginUnitsPerInch = 10000;
// Root peripheral's configuration.
inline constexpr uint32_t kAttrCopiesRange = 199;
inline constexpr uint32_t kGrayGroup = 970;
inline constexpr uint32_t kAttrGrayWeights = 971;
inline constexpr uint32_t kAttrGrayTables = 972;
// The dither key (kAttrDitherKeyA) that asks for the table gray conversion.
inline constexpr int16_t kGrayModeTableRequest = 22;
// The pass-through command's bundle flag (the EPS-printing switch), which
// the PostScript generator reads as coordinate switching: nonzero, the
// application's coordinates.
inline constexpr uint32_t kAttrPassThroughFlag = 601;

// Capability records: child 112 of the printer configuration, entries by id.
inline constexpr uint32_t kCapabilityRecords = 112;
inline constexpr uint32_t kCapClip = 113;          // bit 1: full extended capabilities
inline constexpr uint32_t kCapExtended = 120;      // bit 9: basic extended capabilities
inline constexpr uint32_t kCapSurface = 135;       // bits 0, 1, 4
inline constexpr uint32_t kCapPrinterFeatures = 136; // the printer's page-language features, bits below
inline constexpr uint32_t kCapPassThrough = 565;   // bit 0: pass-through refused
inline constexpr uint32_t kCapBitExtendedFull = 1;
inline constexpr uint32_t kCapBitExtendedBasic = 9;
inline constexpr uint32_t kCapBitKeepTextUnderFit = 0;
inline constexpr uint32_t kCapBitNoMonoVector = 1;
inline constexpr uint32_t kCapBitNoMonoRaster = 4;
inline constexpr uint32_t kCapBitNoPassThrough = 0;
// Bits of kCapPrinterFeatures. The page-language generator reads them all;
// the device base forces raster graphics when pixel placement or logical
// operations are lacking.
inline constexpr uint32_t kCapBitFontDownload = 0;     // universal formats, 16-bit codes
inline constexpr uint32_t kCapBitPixelPlacement = 1;   // "ESC*l1R" and "PP1"
inline constexpr uint32_t kCapBitLogicalOps = 2;       // logical operations, merge control
inline constexpr uint32_t kCapBitCustomSwap = 3;       // 90 and 270 degrees swapped for custom paper
inline constexpr uint32_t kCapBitCustomEdge = 4;       // custom paper aligned to one edge
inline constexpr uint32_t kCapBitTopOffsetAny = 5;     // top-offset registration, every orientation
inline constexpr uint32_t kCapBitTopOffsetLandscape = 6;
inline constexpr uint32_t kCapBitTopOffsetPortrait = 7;
inline constexpr uint32_t kCapBitQuickRectangle = 8;   // GL/2 "RQ"
inline constexpr uint32_t kCapBitCustomNative = 9;     // the printer places custom paper itself
inline constexpr uint32_t kCapBitCustomSize = 10;      // custom sizes as width and length commands
inline constexpr uint32_t kCapBitNoDuplexCommand = 11; // set: no duplex command is sent

// DEVMODE private option flags the job set-up reads.
inline constexpr uint32_t kFlagPclXlNoExtCaps = 0x00000008;
inline constexpr uint32_t kFlagPrinterLayout = 0x00020000;
inline constexpr uint32_t kFlagRasterAll = 0x00200000;
inline constexpr uint32_t kFlagRasterGraphics = 0x00400000;
inline constexpr uint32_t kFlagBasicExtCapsOff = 0x00800000;
inline constexpr uint32_t kFlagForceRasterA = 0x04000000;
inline constexpr uint32_t kFlagForceRasterB = 0x08000000;

// Printer-data values the device and the settings half read.
inline constexpr const char16_t* kPassThroughValue = u"PassThrough";
inline constexpr const char16_t* kBaseProfileValue = u"Base";
inline constexpr const char16_t* kNoProfileName = u"<none>";

// Surface colour modes.
inline constexpr int kSurfaceColor24 = 1;
inline constexpr int kSurfaceMono = 2;
inline constexpr int16_t kColorFull = 0;      // job 296: full colour
inline constexpr int16_t kColorMonochrome = 3;

// Paper ids: the user-defined size and the forced fit-to-paper targets.
inline constexpr int16_t kUserPaperId = 0x4000;
inline constexpr int16_t kCustomFormRangeEnd = 0x43E7;
// Unit of custom sizes in micrometres, and the factor from the 1/10 mm of
// 1260 and 1261.
inline constexpr int32_t kMicrometreUnit = 3;
inline constexpr uint32_t kTenthMmToMicrometres = 100;
inline constexpr int16_t kForcedFitFrom22 = 22, kForcedFitTo22 = 23;
inline constexpr int16_t kForcedFitFrom44 = 44, kForcedFitTo44 = 43;

// Modes of the clip-to-path escape, and the application's fill mode that
// asks for even-odd (alternate) filling.
constexpr int kClipSave = 0;
constexpr int kClipRestore = 1;
constexpr int kClipToPathInside = 2;
constexpr int kClipToPathOutside = 3;
constexpr int kPathFillAlternate = 1;
// The render mode of the application's path record that closes a figure.
constexpr int16_t kPathRenderClosed = 2;

}  // namespace driver
