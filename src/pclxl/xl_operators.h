// The PCL XL operator writers: one function per operator form. Each writes
// its parameters as typed values, each followed by its attribute
// identifier, in the order the form lists them, and ends with the operator
// byte. The generator also writes a few attribute lists by hand with
// xlWriteAttribute and xlWriteOperator.
#pragma once

#include <cstdint>

#include "pclxl/xl_stream.h"

namespace pclxl {

// Operator numbers.
namespace op {
inline constexpr uint8_t kBeginSession = 0x41;
inline constexpr uint8_t kEndSession = 0x42;
inline constexpr uint8_t kBeginPage = 0x43;
inline constexpr uint8_t kEndPage = 0x44;
inline constexpr uint8_t kVendorUnique = 0x46;
inline constexpr uint8_t kComment = 0x47;
inline constexpr uint8_t kOpenDataSource = 0x48;
inline constexpr uint8_t kCloseDataSource = 0x49;
inline constexpr uint8_t kEchoComment = 0x4A;
inline constexpr uint8_t kQuery = 0x4B;
inline constexpr uint8_t kBeginFontHeader = 0x4F;
inline constexpr uint8_t kReadFontHeader = 0x50;
inline constexpr uint8_t kEndFontHeader = 0x51;
inline constexpr uint8_t kBeginChar = 0x52;
inline constexpr uint8_t kReadChar = 0x53;
inline constexpr uint8_t kEndChar = 0x54;
inline constexpr uint8_t kRemoveFont = 0x55;
inline constexpr uint8_t kSetCharAttributes = 0x56;
inline constexpr uint8_t kBeginStream = 0x5B;
inline constexpr uint8_t kReadStream = 0x5C;
inline constexpr uint8_t kEndStream = 0x5D;
inline constexpr uint8_t kExecStream = 0x5E;
inline constexpr uint8_t kRemoveStream = 0x5F;
inline constexpr uint8_t kPopGS = 0x60;
inline constexpr uint8_t kPushGS = 0x61;
inline constexpr uint8_t kSetClipReplace = 0x62;
inline constexpr uint8_t kSetBrushSource = 0x63;
inline constexpr uint8_t kSetCharAngle = 0x64;
inline constexpr uint8_t kSetCharScale = 0x65;
inline constexpr uint8_t kSetCharShear = 0x66;
inline constexpr uint8_t kSetClipIntersect = 0x67;
inline constexpr uint8_t kSetClipRectangle = 0x68;
inline constexpr uint8_t kSetClipToPage = 0x69;
inline constexpr uint8_t kSetColorSpace = 0x6A;
inline constexpr uint8_t kSetCursor = 0x6B;
inline constexpr uint8_t kSetCursorRel = 0x6C;
inline constexpr uint8_t kSetHalftoneMethod = 0x6D;
inline constexpr uint8_t kSetFillMode = 0x6E;
inline constexpr uint8_t kSetFont = 0x6F;
inline constexpr uint8_t kSetLineDash = 0x70;
inline constexpr uint8_t kSetLineCap = 0x71;
inline constexpr uint8_t kSetLineJoin = 0x72;
inline constexpr uint8_t kSetMiterLimit = 0x73;
inline constexpr uint8_t kSetPageDefaultCTM = 0x74;
inline constexpr uint8_t kSetPageOrigin = 0x75;
inline constexpr uint8_t kSetPageRotation = 0x76;
inline constexpr uint8_t kSetPageScale = 0x77;
inline constexpr uint8_t kSetPatternTxMode = 0x78;
inline constexpr uint8_t kSetPenSource = 0x79;
inline constexpr uint8_t kSetPenWidth = 0x7A;
inline constexpr uint8_t kSetROP = 0x7B;
inline constexpr uint8_t kSetSourceTxMode = 0x7C;
inline constexpr uint8_t kSetCharBoldValue = 0x7D;
inline constexpr uint8_t kSetClipMode = 0x7F;
inline constexpr uint8_t kSetPathToClip = 0x80;
inline constexpr uint8_t kSetCharSubMode = 0x81;
inline constexpr uint8_t kCloseSubPath = 0x84;
inline constexpr uint8_t kNewPath = 0x85;
inline constexpr uint8_t kPaintPath = 0x86;
inline constexpr uint8_t kArcPath = 0x91;
inline constexpr uint8_t kBezierPath = 0x93;
inline constexpr uint8_t kBezierRelPath = 0x95;
inline constexpr uint8_t kChord = 0x96;
inline constexpr uint8_t kChordPath = 0x97;
inline constexpr uint8_t kEllipse = 0x98;
inline constexpr uint8_t kEllipsePath = 0x99;
inline constexpr uint8_t kLinePath = 0x9B;
inline constexpr uint8_t kLineRelPath = 0x9D;
inline constexpr uint8_t kPie = 0x9E;
inline constexpr uint8_t kPiePath = 0x9F;
inline constexpr uint8_t kRectangle = 0xA0;
inline constexpr uint8_t kRectanglePath = 0xA1;
inline constexpr uint8_t kRoundRectangle = 0xA2;
inline constexpr uint8_t kRoundRectanglePath = 0xA3;
inline constexpr uint8_t kText = 0xA8;
inline constexpr uint8_t kTextPath = 0xA9;
inline constexpr uint8_t kBeginImage = 0xB0;
inline constexpr uint8_t kReadImage = 0xB1;
inline constexpr uint8_t kEndImage = 0xB2;
inline constexpr uint8_t kBeginRastPattern = 0xB3;
inline constexpr uint8_t kReadRastPattern = 0xB4;
inline constexpr uint8_t kEndRastPattern = 0xB5;
inline constexpr uint8_t kBeginScan = 0xB6;
inline constexpr uint8_t kEndScan = 0xB8;
inline constexpr uint8_t kScanLineRel = 0xB9;
// Pass-through of data the printer reads as it is; not a PCL XL operator.
inline constexpr uint8_t kPassThrough = 0xBA;
}  // namespace op

// Attribute identifiers.
namespace attr {
inline constexpr uint8_t kPaletteDepth = 2;
inline constexpr uint8_t kColorSpace = 3;
inline constexpr uint8_t kNullBrush = 4;
inline constexpr uint8_t kNullPen = 5;
inline constexpr uint8_t kPaletteData = 6;
inline constexpr uint8_t kPatternSelectID = 8;
inline constexpr uint8_t kGrayLevel = 9;
inline constexpr uint8_t kRGBColor = 11;
inline constexpr uint8_t kNewDestinationSize = 13;
inline constexpr uint8_t kPrimaryArray = 14;
inline constexpr uint8_t kPrimaryDepth = 15;
inline constexpr uint8_t kDeviceMatrix = 33;
inline constexpr uint8_t kDitherMatrixDataType = 34;
inline constexpr uint8_t kDitherOrigin = 35;
inline constexpr uint8_t kMediaSize = 37;
inline constexpr uint8_t kMediaSource = 38;
inline constexpr uint8_t kMediaType = 39;
inline constexpr uint8_t kOrientation = 40;
inline constexpr uint8_t kPageAngle = 41;
inline constexpr uint8_t kPageOrigin = 42;
inline constexpr uint8_t kPageScale = 43;
inline constexpr uint8_t kROP3 = 44;
inline constexpr uint8_t kTxMode = 45;
inline constexpr uint8_t kCustomMediaSize = 47;
inline constexpr uint8_t kCustomMediaSizeUnits = 48;
inline constexpr uint8_t kPageCopies = 49;
inline constexpr uint8_t kDitherMatrixSize = 50;
inline constexpr uint8_t kDitherMatrixDepth = 51;
inline constexpr uint8_t kArcDirection = 65;
inline constexpr uint8_t kBoundingBox = 66;
inline constexpr uint8_t kDashOffset = 67;
inline constexpr uint8_t kEllipseDimension = 68;
inline constexpr uint8_t kEndPoint = 69;
inline constexpr uint8_t kFillMode = 70;
inline constexpr uint8_t kLineCapStyle = 71;
inline constexpr uint8_t kLineJoinStyle = 72;
inline constexpr uint8_t kMiterLength = 73;
inline constexpr uint8_t kLineDashStyle = 74;
inline constexpr uint8_t kPenWidth = 75;
inline constexpr uint8_t kPoint = 76;
inline constexpr uint8_t kNumberOfPoints = 77;
inline constexpr uint8_t kSolidLine = 78;
inline constexpr uint8_t kStartPoint = 79;
inline constexpr uint8_t kPointType = 80;
inline constexpr uint8_t kControlPoint1 = 81;
inline constexpr uint8_t kControlPoint2 = 82;
inline constexpr uint8_t kClipRegion = 83;
inline constexpr uint8_t kClipMode = 84;
inline constexpr uint8_t kColorDepth = 98;
inline constexpr uint8_t kBlockHeight = 99;
inline constexpr uint8_t kColorMapping = 100;
inline constexpr uint8_t kCompressMode = 101;
inline constexpr uint8_t kDestinationSize = 103;
inline constexpr uint8_t kPatternPersistence = 104;
inline constexpr uint8_t kPatternDefineID = 105;
inline constexpr uint8_t kSourceHeight = 107;
inline constexpr uint8_t kSourceWidth = 108;
inline constexpr uint8_t kStartLine = 109;
inline constexpr uint8_t kPadBytesMultiple = 110;
inline constexpr uint8_t kNumberOfScanLines = 115;
inline constexpr uint8_t kCommentData = 129;
inline constexpr uint8_t kDataOrg = 130;
inline constexpr uint8_t kMeasure = 134;
inline constexpr uint8_t kSourceType = 136;
inline constexpr uint8_t kUnitsPerMeasure = 137;
inline constexpr uint8_t kStreamName = 139;
inline constexpr uint8_t kStreamDataLength = 140;
inline constexpr uint8_t kErrorReport = 143;
inline constexpr uint8_t kVendorCode = 145;
inline constexpr uint8_t kVendorDataLength = 146;
inline constexpr uint8_t kVendorValue1 = 147;
inline constexpr uint8_t kVendorValue2 = 148;
inline constexpr uint8_t kCharAngle = 161;
inline constexpr uint8_t kCharCode = 162;
inline constexpr uint8_t kCharDataSize = 163;
inline constexpr uint8_t kCharScale = 164;
inline constexpr uint8_t kCharShear = 165;
inline constexpr uint8_t kCharSize = 166;
inline constexpr uint8_t kFontHeaderLength = 167;
inline constexpr uint8_t kFontName = 168;
inline constexpr uint8_t kFontFormat = 169;
inline constexpr uint8_t kSymbolSet = 170;
inline constexpr uint8_t kTextData = 171;
inline constexpr uint8_t kCharSubModeArray = 172;
inline constexpr uint8_t kWritingMode = 173;
inline constexpr uint8_t kXSpacingData = 175;
inline constexpr uint8_t kYSpacingData = 176;
inline constexpr uint8_t kCharBoldValue = 177;
}  // namespace attr

// Vendor codes of the VendorUnique forms the generator sends.
inline constexpr uint32_t kVendorPrinterSetting = 0x71762002;
inline constexpr uint32_t kVendorHalftoneFine = 0x71762008;
inline constexpr uint32_t kVendorHalftoneSmooth = 0x71762009;

}  // namespace pclxl

// --- session, page, data source ---

void xlBeginSession(GXLStream* s, uint16_t unitsX, uint16_t unitsY, uint8_t measure);
void xlBeginSession(GXLStream* s, uint16_t unitsX, uint16_t unitsY, uint8_t measure, uint8_t errorReport);
void xlEndSession(GXLStream* s);
void xlOpenDataSource(GXLStream* s, uint8_t sourceType);
void xlOpenDataSource(GXLStream* s, uint8_t sourceType, uint8_t dataOrg);
void xlCloseDataSource(GXLStream* s);

// BeginPage: Orientation, then a standard MediaSize or a CustomMediaSize
// (uint16 pair) with its units, then MediaType (only with a source), then
// MediaSource. `mediaType` null leaves it out; `mediaSource` below 0 leaves
// the source (and the type) out.
void xlBeginPage(GXLStream* s, uint8_t orientation, uint8_t mediaSize, const uint8_t* mediaType,
                 uint32_t mediaTypeLength, int32_t mediaSource);
void xlBeginPageCustom(GXLStream* s, uint8_t orientation, uint16_t width, uint16_t height, uint8_t units,
                       const uint8_t* mediaType, uint32_t mediaTypeLength, int32_t mediaSource);

void xlEndPage(GXLStream* s);
void xlEndPage(GXLStream* s, uint16_t copies);
void xlEndPage(GXLStream* s, uint16_t copies, uint8_t value38);
void xlEndPageWith38(GXLStream* s, uint8_t value38);

void xlComment(GXLStream* s, const uint8_t* data, uint32_t length);
void xlEchoComment(GXLStream* s, const uint8_t* data, uint32_t length);

// --- vendor-unique forms ---

void xlVendorUnique(GXLStream* s, uint32_t code, uint8_t value);                      // 0x71762002
void xlVendorUnique(GXLStream* s, uint32_t code, uint8_t value1, uint8_t value2);     // 0x71762001
void xlVendorUnique16(GXLStream* s, uint32_t code, uint8_t value1, uint16_t value2);  // 0x7176100x
// The code alone: the halftone selections.
void xlVendorUniqueCode(GXLStream* s, uint32_t code);
// The data-carrying form: the data follows the operator.
void xlVendorUniqueData(GXLStream* s, uint32_t code, uint8_t value2, uint16_t value1, const uint8_t* data,
                        uint32_t length);

// --- graphics state the frame sets ---

void xlSetClipMode(GXLStream* s, uint8_t mode);
void xlSetHalftoneDevice(GXLStream* s, uint8_t deviceMatrix);
void xlSetHalftoneMatrix(GXLStream* s, uint16_t width, uint16_t height, uint8_t depth, uint8_t dataType);
void xlSetHalftoneMatrix(GXLStream* s, uint16_t width, uint16_t height, uint8_t depth, uint8_t dataType,
                         uint16_t originX, uint16_t originY);

// --- fonts ---

void xlRemoveFont(GXLStream* s, const uint8_t* name, uint32_t length);

// --- operators without attributes ---

void xlPopGS(GXLStream* s);
void xlPushGS(GXLStream* s);
void xlSetClipToPage(GXLStream* s);
void xlSetPageDefaultCTM(GXLStream* s);
void xlSetPathToClip(GXLStream* s);
void xlCloseSubPath(GXLStream* s);
void xlNewPath(GXLStream* s);
void xlPaintPath(GXLStream* s);
void xlEndImage(GXLStream* s);
void xlEndRastPattern(GXLStream* s);
void xlBeginScan(GXLStream* s);
void xlEndScan(GXLStream* s);
void xlEndFontHeader(GXLStream* s);
void xlEndChar(GXLStream* s);
void xlEndStream(GXLStream* s);
