// Fixed numbers and texts of the Windows layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/framework_ids.h"
#include "pipeline/pipeline_ids.h"
#include "platform/platform_ids.h"

namespace winnt {

// --- Printer-data values ----------------------------------------------------

// Binary values are kept in chunks of at most this many bytes, named
// "<name>:<index>", with the chunk count as a DWORD value under the name.
inline constexpr uint32_t kBlobChunkSize = 248;
inline constexpr char16_t kChunkNameSeparator = u':';
// A DWORD value is 4 bytes.
inline constexpr uint32_t kDwordSize = 4;
// A string value is read into a buffer this much larger than its size (the
// zeroed tail terminates it); strings above the limit are not read.
inline constexpr uint32_t kStringReadSlack = 4;
inline constexpr uint32_t kMaxStringValueBytes = 64 * 1024;

// The printer-data value naming the temporary directory, and the directory
// used when it is missing, empty or refused.
inline constexpr const char16_t* kTempDirectoryValue = u"TempDirectoryLocation";
inline constexpr const char16_t* kDefaultTempDirectory = u"\\SystemRoot\\System32\\Spool\\Printers";
// The prefix under which a rooted path stays in the engine's tree.
inline constexpr const char16_t* kSystemRootPrefix = u"\\SystemRoot\\";

// --- Operating-system version -------------------------------------------------

// Engines from this version on are Windows 2000 and later.
inline constexpr uint32_t kEngineVersionNT5 = 0x30000;
inline constexpr uint32_t kSystemVersionNT4 = 0x40000;
inline constexpr uint32_t kSystemVersionNT5 = 0x50000;

// --- Time and random numbers ------------------------------------------------------

inline constexpr int kMinutesPerHour = 60;
inline constexpr int kHoursPerDay = 24;
// The seed's fields: day, hour, minute and second shifted to these bits,
// the milliseconds below them.
inline constexpr unsigned kSeedDayShift = 27;
inline constexpr unsigned kSeedHourShift = 22;
inline constexpr unsigned kSeedMinuteShift = 16;
inline constexpr unsigned kSeedSecondShift = 10;
// The generator: seed := seed * multiplier + increment; the answer is 15
// bits of the seed from bit 16 on.
inline constexpr uint32_t kRandomMultiplier = 22695477;
inline constexpr uint32_t kRandomIncrement = 1;
inline constexpr unsigned kRandomShift = 16;
inline constexpr uint32_t kRandomMask = 0x7FFF;

// --- Files -----------------------------------------------------------------------------

// Output files are created readable by all and writable by the owner.
inline constexpr int kOutputFilePermission = 0644;

// --- Code pages --------------------------------------------------------------------------

// Bytes of the conversion target of one wide character.
inline constexpr int kWideCharBytes = 2;
// Bytes a character of a double-byte code page may take.
inline constexpr int kMaxCharBytes = 2;

// --- Spooler channel ------------------------------------------------------------------------

// Status of a write the spooler did not take whole.
inline constexpr uint16_t kStatusShortWrite = 5;
// Status of a write on a channel without printer.
inline constexpr uint16_t kStatusNoPrinter = 1;

// --- Spooler provider ------------------------------------------------------------------------

// Output channels of two kinds (bits 0 and 1).
inline constexpr uint32_t kSpoolerCapabilities = 3;
// Buffer for the decimal text of a value number.
inline constexpr unsigned kNumberNameBuffer = 100;

// --- Device settings and spooler forms ----------------------------------------

// The settings template of the printer configuration
// (platform::kSettingsTemplate) gives the settings root
// (platform::kSettingsRoot). The default state's document and page
// sub-states (graphics::kDocumentStateId, graphics::kPageStateId) become the
// root's document and page groups (driver::kDocumentGroup,
// driver::kPageGroup); the document group's media (driver::kAttrPageMedia)
// gives way to its paper id (driver::kAttrPaperId).
// The settings groups kept as printer-data values (named by the id in
// decimal) rather than in the DEVMODE are the device group, the job profiles
// and the modules (platform::kDeviceGroup, kJobProfilesGroup, kModulesGroup).
// The spooler's form records (level 1) and the flag of a built-in form.
inline constexpr uint32_t kFormLevel = 1;
inline constexpr uint32_t kBuiltInFormFlag = 1;
// Form and media sizes are compared in 1/1000 mm within 0.1 mm.
inline constexpr int32_t kFormTolerance = 100;
inline constexpr int64_t kMicrometresPerInch = 25400;
// The first paper id of the spooler's own forms is this plus the form
// number.
inline constexpr int32_t kFormPaperIdBase = 0x3FFF;

// --- Windows NT device: stored-job names ----------------------------------------------

// A stored job's name has at most this many characters; the document title
// is converted through buffers of this many characters.
inline constexpr std::size_t kJobNameLength = 16;
inline constexpr std::size_t kJobNameBuffer = 256;
// The application prefix a title loses: "Microsoft " letters (or commas)
// " - ".
inline constexpr const char* kApplicationPrefixHead = "Microsoft ";
inline constexpr const char* kApplicationPrefixTail = " - ";

// ANSI code pages and the character sets they map to.
struct CodePageCharacterSet {
    uint16_t codePage;
    uint16_t characterSet;
};
inline constexpr CodePageCharacterSet kCodePageCharacterSets[] = {
    {874, 15}, {932, 17}, {936, 18}, {949, 21}, {950, 23}, {1250, 5}, {1251, 14},
    {1252, 4}, {1253, 7}, {1254, 6}, {1255, 8}, {1256, 9}, {1257, 12}, {1361, 22},
};

// --- Windows NT device: capability records and job settings ------------------------

// GDIINFO.ulVersion: the DEVMODE's driver version.
inline constexpr uint32_t kGdiInfoVersion = 24;
// Physical pels per inch every device reports.
inline constexpr uint32_t kDevicePelsDpi = 600;
// Aspect of a diagonal step (x 1414 / 1000) and the style step divisor.
inline constexpr uint32_t kDiagonalAspectNumerator = 1414;
inline constexpr uint32_t kDiagonalAspectDenominator = 1000;
inline constexpr int32_t kStyleStepDivisor = 25;
// Millimetres: pixels x 254 / (dpi x 10).
inline constexpr int64_t kTenthMillimetresPerInch = 254;
inline constexpr int64_t kTenthsPerMillimetre = 10;
// Halftone pattern sizes without and with raster graphics.
inline constexpr uint32_t kVectorHalftonePattern = 5;
inline constexpr uint32_t kRasterHalftonePattern = 15;
// Bits per pixel of the surfaces and the colour-count rules.
inline constexpr uint32_t kBitsTrueColor = 24;
inline constexpr uint32_t kBitsGray = 8;
inline constexpr uint32_t kBitsMono = 1;
inline constexpr uint32_t kMinimumColors = 256;
inline constexpr uint32_t kTrueColorCount = 0xFFFFFF;
inline constexpr uint32_t kTwoColors = 2;
inline constexpr uint32_t kGrayEntries = 256;
inline constexpr uint32_t kGrayStep = 0x010101;
inline constexpr uint32_t kWhite = 0xFFFFFF;
// The device's colour description with raster graphics: red, green, blue,
// cyan, magenta, yellow and white as x, y, luminance; three gammas; six dyes.
inline constexpr int32_t kDeviceColorInfo[30] = {
    6810, 3050, 0,     2260,  6550,  0,     1810,  500,  0,   2000, 2450, 0,   5210, 2100, 0,
    4750, 5100, 0,     3324,  3474,  10000, 10000, 10000, 10000, 1422, 952, 787, 495, 324, 248};
// DEVMODE option flags the capability records read.
inline constexpr uint32_t kFlagWideLines = 0x00000004;
inline constexpr uint32_t kFlagNoEmf = 0x00000020;
inline constexpr uint32_t kFlagGraySurface = 0x00080000;
inline constexpr uint32_t kFlagNoJournal = 0x02000000;
// The job asks for printer fonts only: a PostScript printer is then sent
// TrueType faces as bitmaps (the generator reads the same flag).
inline constexpr uint32_t kFlagDeviceFontsOnly = 0x40000000;
// Settings-mix-in flag: the settings root must be rebuilt.
inline constexpr uint32_t kSettingsRebuild = 0x1;
// Capability records (children of record 112): text capabilities with and
// without the text flag, the vertical-text record, the EMF record.
inline constexpr uint32_t kCapTextWithFlag = 128;
inline constexpr uint32_t kCapTextPlain = 127;
inline constexpr uint32_t kCapVerticalText = 126;
inline constexpr uint32_t kCapBitVerticalText = 3;
inline constexpr uint32_t kCapEmf = 751;
inline constexpr uint32_t kCapBitEmf = 0;
// Text capability bit -> flTextCaps flag.
struct TextCapability {
    uint32_t bit;
    uint32_t flag;
};
inline constexpr TextCapability kTextCapabilities[] = {
    {14, 0x0001}, {16, 0x0002}, {15, 0x0004}, {4, 0x0008},  {5, 0x0010},  {6, 0x0020},
    {7, 0x0040},  {8, 0x0080},  {9, 0x0100},  {11, 0x0400}, {12, 0x0800}, {13, 0x1000},
};
// Device group value that limits the device to two colours.
inline constexpr uint32_t kAttrTwoColors = 518;
// Graphics capabilities: the vector set, the raster set.
inline constexpr uint32_t kVectorGraphicsCaps = 0x11D;
inline constexpr uint32_t kRasterGraphicsCaps = 0x430;
// Default fonts: height (dpi x -10 - 36) / 72, weight, pitch and family.
inline constexpr int32_t kFontHeightFactor = -10;
inline constexpr int32_t kFontHeightOffset = -36;
inline constexpr int32_t kFontHeightDivisor = 72;
inline constexpr int32_t kFontWeightNormal = 400;
inline constexpr uint8_t kFixedPitchFamily = 0x31;
inline constexpr uint8_t kVariablePitchFamily = 0x22;
inline constexpr const char16_t* kFixedFontFace = u"Courier";
inline constexpr const char16_t* kVariableFontFace = u"Helvetica";
inline constexpr uint16_t kRasterDitherSize = 16;
// Printer-data value that allows EMF spooling.
inline constexpr const char16_t* kEmfEnableValue = u"EMFEnable";
// Drawing calls hooked without and with raster graphics.
inline constexpr uint32_t kVectorHooks = 0x4EB;
inline constexpr uint32_t kRasterHooks = 0x47B;
// Stored-job settings of the document group: texts carried over at
// ResetPDEV (the user name and the job accounts the job-control writer
// sends, named in the pipeline's ids, and two texts only carried), the
// naming switch, the fallback name and the printer's character table.
inline constexpr uint32_t kStoredJobCarried[] = {pipeline::setting::kUserName,    pipeline::setting::kJobAccount2,
                                                 pipeline::setting::kJobAccount3, 1008,
                                                 1009,                            pipeline::setting::kJobAccount5};
inline constexpr uint32_t kAttrJobNaming = 1031;
inline constexpr uint32_t kAttrJobFallbackName = 1032;
// A stored job's name is checked against the printer's character table
// when the document asks for UTF-8 job texts (pipeline::setting::kUtf8Text).
inline constexpr uint32_t kAttrCharacterTable = 1026;

}  // namespace winnt
