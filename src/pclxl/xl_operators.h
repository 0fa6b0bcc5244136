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
inline constexpr uint8_t kSetNeutralAxis = 0x7E;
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
inline constexpr uint8_t kColorimetricColorSpace = 17;
inline constexpr uint8_t kXYChromaticities = 18;
inline constexpr uint8_t kWhiteReferencePoint = 19;
inline constexpr uint8_t kCRGBMinMax = 20;
inline constexpr uint8_t kGammaGain = 21;
// The first of the six attributes of the device colour-space form (22 to
// 27): one ubyte, then five real32 values.
inline constexpr uint8_t kDeviceColorFirst = 22;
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
inline constexpr uint8_t kSimplexPageMode = 52;
inline constexpr uint8_t kDuplexPageMode = 53;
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
inline constexpr uint8_t kVendorValue3 = 149;
inline constexpr uint8_t kVendorValue4 = 150;
inline constexpr uint8_t kVendorValue32 = 151;
inline constexpr uint8_t kVendorByte = 152;
inline constexpr uint8_t kVendorReal2 = 153;
inline constexpr uint8_t kVendorReal1 = 154;
inline constexpr uint8_t kVendorValue16 = 155;
inline constexpr uint8_t kQueryData = 138;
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

// Values of enumerated attributes the generator sends.
inline constexpr uint8_t kPointTypeByte = 1;     // PointType: signed bytes
inline constexpr uint8_t kPointTypeSInt16 = 3;   // PointType: signed 16-bit
inline constexpr uint8_t kScanPairsByte = 0;     // scan-line pair type: bytes
inline constexpr uint8_t kScanPairsUInt16 = 2;   // scan-line pair type: 16-bit
inline constexpr uint8_t kScanLineStartType = 3; // first byte of ScanLineRel data
inline constexpr uint8_t kColorSpaceGray = 1;
inline constexpr uint8_t kColorSpaceRGB = 2;
inline constexpr uint8_t kPaletteDepth8 = 2;
inline constexpr uint8_t kColorMappingDirect = 0;
inline constexpr uint8_t kColorMappingIndexed = 1;

// Vendor codes of the VendorUnique forms the generator sends.
inline constexpr uint32_t kVendorPrinterSetting = 0x71762002;
inline constexpr uint32_t kVendorHalftoneFine = 0x71762008;
inline constexpr uint32_t kVendorHalftoneSmooth = 0x71762009;
inline constexpr uint32_t kVendorColorMap = 0x71761001;
inline constexpr uint32_t kVendorHalftone = 0x71761002;
inline constexpr uint32_t kVendorData = 0x71761003;
inline constexpr uint32_t kVendorPairSetting = 0x71762001;
// Entries of the table form of VendorUnique.
inline constexpr uint32_t kVendorTableSize = 30;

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

// BeginFontHeader: FontName, FontFormat.
void xlBeginFontHeader(GXLStream* s, const uint8_t* name, uint32_t nameLength, uint8_t format);
// ReadFontHeader: FontHeaderLength = `length`, then the header's bytes as
// embedded data.
void xlReadFontHeader(GXLStream* s, const uint8_t* data, uint16_t length);
// BeginChar: FontName.
void xlBeginChar(GXLStream* s, const uint8_t* name, uint32_t nameLength);
// ReadChar: CharCode, CharDataSize = `length`, then the character's bytes
// as embedded data.
void xlReadChar(GXLStream* s, uint16_t code, const uint8_t* data, uint32_t length);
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

// The table form: entry `index` (0 to 29) of the vendor table gives the
// code and how many of the values below go with it. An index outside the
// table writes nothing.
struct GXLVendorValues {
    uint32_t value32 = 0;                          // 151
    uint16_t value4 = 0, value3 = 0, value2 = 0, value1 = 0;  // 150, 149, 148, 147
    uint8_t byteValue = 0;                         // 152
    GReal real1, real2;                            // 154, 153
    uint16_t value16 = 0;                          // 155
};
void xlVendorUniqueTable(GXLStream* s, uint32_t index, const GXLVendorValues& values);

// --- data sources and streams ---

void xlQuery(GXLStream* s, const uint8_t* data, uint32_t length);

// A stream is a piece of PCL XL the printer keeps under a name and runs
// where ExecStream names it. Its data is a whole PCL XL stream of its own,
// header line first (xlWriteStreamHeader), sent in one or more ReadStream
// portions between BeginStream and EndStream (xlEndStream).
//
// BeginStream: StreamName.
void xlBeginStream(GXLStream* s, const uint8_t* name, uint32_t nameLength);
// ReadStream: StreamDataLength = `length`, then the bytes as embedded data.
void xlReadStream(GXLStream* s, const uint8_t* data, uint32_t length);
// ExecStream and RemoveStream: StreamName, the name BeginStream gave.
void xlExecStream(GXLStream* s, const uint8_t* name, uint32_t nameLength);
void xlRemoveStream(GXLStream* s, const uint8_t* name, uint32_t nameLength);

// --- coordinates by type ---
//
// The writers below that take points or boxes exist once per coordinate
// type: T is int16_t (sint16), uint16_t (uint16), int32_t (sint32) or GReal
// (real32); points and boxes are written in that type.

template <typename T>
void xlSetClipRectangle(GXLStream* s, T left, T top, T right, T bottom, uint8_t region);
template <typename T>
void xlSetCursor(GXLStream* s, T x, T y);
template <typename T>
void xlSetCursorRel(GXLStream* s, T x, T y);
template <typename T>
void xlSetPageOrigin(GXLStream* s, T x, T y);
// The page's origin moved by (x, y) dots of the current user space, sent
// before any page scale or rotation: one SetPageOrigin in sint16 when both
// fit, else as many as it takes, each within sint16 (the printer adds them
// up, as each one moves the origin from where the last left it).
void xlMovePageOrigin(GXLStream* s, int32_t x, int32_t y);
// BoundingBox, StartPoint, EndPoint, ArcDirection.
template <typename T>
void xlArcPath(GXLStream* s, T left, T top, T right, T bottom, T startX, T startY, T endX, T endY,
               uint8_t direction);
// BoundingBox, StartPoint, EndPoint: Chord, ChordPath, Pie, PiePath by
// `op`.
template <typename T>
void xlBoxAndPoints(GXLStream* s, uint8_t op, T left, T top, T right, T bottom, T startX, T startY, T endX,
                    T endY);
// BoundingBox alone: Ellipse, EllipsePath, Rectangle, RectanglePath by `op`.
template <typename T>
void xlBox(GXLStream* s, uint8_t op, T left, T top, T right, T bottom);
// BoundingBox and EllipseDimension: RoundRectangle or RoundRectanglePath.
// The dimension goes as a uint16 pair for sint16 and uint16 boxes, real32
// for real32, uint32 for the sint32 RoundRectangle and sint32 for the
// sint32 RoundRectanglePath.
template <typename T>
void xlRoundRectangle(GXLStream* s, uint8_t op, T left, T top, T right, T bottom, T width, T height);
// A single Bezier curve: BezierPath or BezierRelPath by `op`.
template <typename T>
void xlBezierCurve(GXLStream* s, uint8_t op, T x1, T y1, T x2, T y2, T endX, T endY);
// A single line: LinePath or LineRelPath by `op`.
template <typename T>
void xlLineTo(GXLStream* s, uint8_t op, T endX, T endY);

// SetCursor with the units it is measured in.
void xlSetCursorMeasured(GXLStream* s, int16_t x, int16_t y, uint8_t measure, const GReal& unitsX,
                         const GReal& unitsY);

// The point-list form of LinePath, LineRelPath, BezierPath and
// BezierRelPath (by `op`): NumberOfPoints and PointType; the caller writes
// the points as embedded data after it.
void xlPointList(GXLStream* s, uint8_t op, uint16_t count, uint8_t pointType);

// --- pens and brushes ---
//
// Each source writer exists for the brush (SetBrushSource, NullBrush) and
// the pen (SetPenSource, NullPen): `pen` 0 or 1.

void xlSourceGray(GXLStream* s, int pen, uint8_t level);
void xlSourceGray(GXLStream* s, int pen, const GReal& level);
void xlSourceNull(GXLStream* s, int pen, uint8_t value);
void xlSourcePattern(GXLStream* s, int pen, int16_t patternId);
void xlSourcePattern(GXLStream* s, int pen, uint16_t width, uint16_t height, int16_t patternId);
void xlSourceRGB(GXLStream* s, int pen, const uint8_t* rgb, uint32_t count);
void xlSourceRGB(GXLStream* s, int pen, const GReal& red, const GReal& green, const GReal& blue);
void xlSourcePrimary(GXLStream* s, int pen, uint8_t depth, const uint8_t* values, uint32_t count);

void xlSetLineDash(GXLStream* s, const uint16_t* dashes, uint32_t count);
void xlSetLineDash(GXLStream* s, const uint16_t* dashes, uint32_t count, uint16_t offset);
void xlSetLineSolid(GXLStream* s, uint8_t solid);
void xlSetPenWidth(GXLStream* s, uint16_t width);
void xlSetPenWidth(GXLStream* s, const GReal& width);
void xlSetLineCap(GXLStream* s, uint8_t cap);
void xlSetLineJoin(GXLStream* s, uint8_t join);
void xlSetMiterLimit(GXLStream* s, uint16_t limit);
void xlSetMiterLimit(GXLStream* s, const GReal& limit);
void xlSetFillMode(GXLStream* s, uint8_t mode);
void xlSetROP(GXLStream* s, uint8_t rop3);
void xlSetPatternTxMode(GXLStream* s, uint8_t mode);
void xlSetSourceTxMode(GXLStream* s, uint8_t mode);

// --- clips ---

void xlSetClipReplace(GXLStream* s, uint8_t region);
void xlSetClipIntersect(GXLStream* s, uint8_t region);

// --- colour spaces ---

void xlSetColorSpace(GXLStream* s, uint8_t space);
void xlSetColorSpace(GXLStream* s, uint8_t space, uint8_t paletteDepth, const uint8_t* palette, uint32_t length);
// The colorimetric form: XYChromaticities 6, WhiteReferencePoint 2,
// CRGBMinMax 6 and GammaGain 6 values.
void xlSetColorSpaceColorimetric(GXLStream* s, uint8_t space, const GReal* chromaticities,
                                 const GReal* whitePoint, const GReal* minMax, const GReal* gammaGain);
// The device form: a ubyte under attribute 22, five real32 values under
// 23 to 27.
void xlSetColorSpaceDevice(GXLStream* s, uint8_t value, const GReal* reals);

// --- page transform ---

void xlSetPageRotation(GXLStream* s, int16_t degrees);
void xlSetPageRotation(GXLStream* s, const GReal& degrees);
void xlSetPageScale(GXLStream* s, const GReal& x, const GReal& y);

// --- text ---

void xlSetFont(GXLStream* s, const uint8_t* name, uint32_t nameLength, const GReal& size, uint16_t symbolSet);
void xlSetCharAngle(GXLStream* s, int16_t angle);
void xlSetCharAngle(GXLStream* s, const GReal& angle);
void xlSetCharScale(GXLStream* s, const GReal& x, const GReal& y);
void xlSetCharShear(GXLStream* s, int16_t x, int16_t y);
void xlSetCharShear(GXLStream* s, const GReal& x, const GReal& y);
void xlSetCharBoldValue(GXLStream* s, const GReal& value);
void xlSetCharSubMode(GXLStream* s, const uint8_t* modes, uint32_t count);
void xlSetCharAttributes(GXLStream* s, uint8_t writingMode);
// Operator 0x7E: two sint16 values with no attribute identifier.
void xlSetNeutralAxis(GXLStream* s, int16_t a, int16_t b);
// Text (op Text) or TextPath (op TextPath): the codes as a ubyte or uint16
// array, then the spacing arrays given (null leaves one out). One array
// goes as ubytes when every value lies in 0..255, else as sint16 values;
// both go as sint16 arrays.
void xlText(GXLStream* s, uint8_t op, const uint8_t* text, uint32_t count, const int16_t* xSpacing,
            const int16_t* ySpacing, uint32_t spacingCount);
void xlText(GXLStream* s, uint8_t op, const uint16_t* text, uint32_t count, const int16_t* xSpacing,
            const int16_t* ySpacing, uint32_t spacingCount);

// --- images and raster patterns ---

void xlBeginImage(GXLStream* s, uint8_t colorMapping, uint8_t colorDepth, uint16_t sourceWidth,
                  uint16_t sourceHeight, uint16_t destinationWidth, uint16_t destinationHeight);
void xlBeginImage32(GXLStream* s, uint8_t colorMapping, uint8_t colorDepth, uint32_t sourceWidth,
                    uint32_t sourceHeight, uint16_t destinationWidth, uint16_t destinationHeight);
// StartLine, BlockHeight, CompressMode; the caller writes the data after.
void xlReadImage(GXLStream* s, uint16_t startLine, uint16_t blockHeight, uint8_t compressMode);
void xlReadImage32(GXLStream* s, uint32_t startLine, uint32_t blockHeight, uint8_t compressMode);
void xlReadImage32(GXLStream* s, uint32_t startLine, uint32_t blockHeight, uint8_t compressMode,
                   uint8_t padBytesMultiple);
void xlBeginRastPattern(GXLStream* s, uint8_t colorMapping, uint8_t colorDepth, uint16_t sourceWidth,
                        uint16_t sourceHeight, uint16_t destinationWidth, uint16_t destinationHeight,
                        int16_t patternId, uint8_t persistence);
void xlBeginRastPattern32(GXLStream* s, uint8_t colorMapping, uint8_t colorDepth, uint32_t sourceWidth,
                          uint32_t sourceHeight, uint32_t destinationWidth, uint32_t destinationHeight,
                          int16_t patternId);
void xlReadRastPattern(GXLStream* s, uint16_t startLine, uint16_t blockHeight, uint8_t compressMode);
void xlReadRastPattern32(GXLStream* s, uint32_t startLine, uint32_t blockHeight, uint8_t compressMode);

// --- scan lines ---

// One scan line as a whole ScanLineRel: its two line values, then `count`
// pair values (2n for n pairs), as bytes when every value is at most 255,
// else as 16-bit values.
void xlScanLine(GXLStream* s, int16_t first, int16_t second, const uint16_t* values, uint32_t count);
// The header of a ScanLineRel of `pairs` 16-bit pairs; the caller writes
// the 2 x pairs values with xlRaw16 after it.
void xlScanLineHeader(GXLStream* s, int16_t first, int16_t second, uint16_t pairs);

// A batch of scan lines: an array of 16-bit words the caller owns, whose
// first five words are its header (capacity, write index, read index,
// data byte count, line count) and whose lines follow, each as its two
// line values, the pair count, the pair type and the values. Capacity is
// the number of words in the whole array; a batch below 10 words does not
// batch (each line then goes out by itself, framed by BeginScan and
// EndScan). A batch of no words at all is given as null.
using GXLScanBatch = uint16_t;
inline constexpr uint32_t kScanBatchHeaderWords = 5;
void xlScanBatchReset(GXLScanBatch* batch, uint16_t capacity);
void xlScanBatchAdd(GXLStream* s, GXLScanBatch* batch, int16_t first, int16_t second, const uint16_t* values,
                    uint32_t count);
// BeginScan, the batched lines in one ScanLineRel, EndScan; nothing when
// the batch is empty or disabled.
void xlScanBatchEmit(GXLStream* s, GXLScanBatch* batch);
