/*
 * Writes PCL XL operators to a GXLStream, one function per operator form. Attributes go out first,
 * each value before the id that names it, and the operator byte closes the list; bytes that belong
 * to the operator follow it as embedded data. Coordinates are templates over their number type,
 * which selects the type written. Scan lines can also be gathered in a caller-owned array of
 * 16-bit words and sent together under one operator. The writers return nothing: the page frame
 * collects a failed write from the generator afterwards, with takeWriteError.
 */
#include "pclxl/xl_operators.h"

#include <algorithm>

using namespace pclxl;

namespace {

// PCL XL is postfix: the id names the value just before it, so these two calls cannot be swapped
// or have another write between them. The other attribute helpers keep the same order.
void ubyteAttr(GXLStream* s, uint8_t v, uint8_t id) {
    xlUByte(s, v);
    xlWriteAttribute(s, id);
}

void uint16Attr(GXLStream* s, uint16_t v, uint8_t id) {
    xlUInt16(s, v);
    xlWriteAttribute(s, id);
}

void uint32Attr(GXLStream* s, uint32_t v, uint8_t id) {
    xlUInt32(s, v);
    xlWriteAttribute(s, id);
}

// The array is an attribute value and so goes before the operator, unlike the bytes of
// embeddedData, which go after it.
void ubyteArrayAttr(GXLStream* s, const uint8_t* data, uint32_t length, uint8_t id) {
    xlUByteArray(s, data, length);
    xlWriteAttribute(s, id);
}

// One attribute holding two values: x and y share a single type tag and a single id.
void uint16PairAttr(GXLStream* s, uint16_t x, uint16_t y, uint8_t id) {
    xlUInt16XY(s, x, y);
    xlWriteAttribute(s, id);
}

// An operator whose one attribute is a name (a ubyte array).
void namedOperator(GXLStream* s, const uint8_t* name, uint32_t length, uint8_t id, uint8_t operatorNumber) {
    ubyteArrayAttr(s, name, length, id);
    xlWriteOperator(s, operatorNumber);
}

// Embedded data after an operator: its length (one byte below 256), then
// the bytes.
void embeddedData(GXLStream* s, const uint8_t* data, uint32_t length) {
    // The length must be exactly the number of bytes that follow. One too few and the printer
    // reads data as operators, one too many and it swallows operators as data.
    xlDataLength(s, length);
    xlRawBytes(s, data, length);
}

// The tail BeginPage forms share: the type goes only with a source.
void pageSourceAndType(GXLStream* s, const uint8_t* mediaType, uint32_t mediaTypeLength, int32_t mediaSource) {
    // A negative source stands for none, and the printer then chooses. Sources from 0 to 255
    // survive the cast to a ubyte below.
    if (mediaSource < 0) return;
    // A null type is simply left out; the source is still written.
    if (mediaType != nullptr) ubyteArrayAttr(s, mediaType, mediaTypeLength, attr::kMediaType);
    ubyteAttr(s, static_cast<uint8_t>(mediaSource), attr::kMediaSource);
}

}  // namespace

// Leaves ErrorReport out, so the printer's default for reporting errors holds.
void xlBeginSession(GXLStream* s, uint16_t unitsX, uint16_t unitsY, uint8_t measure) {
    uint16PairAttr(s, unitsX, unitsY, attr::kUnitsPerMeasure);
    ubyteAttr(s, measure, attr::kMeasure);
    xlWriteOperator(s, op::kBeginSession);
}

// The form xlDocumentStart uses, with the job's resolution as the units. A data source has to be
// opened next, before the first page.
void xlBeginSession(GXLStream* s, uint16_t unitsX, uint16_t unitsY, uint8_t measure, uint8_t errorReport) {
    uint16PairAttr(s, unitsX, unitsY, attr::kUnitsPerMeasure);
    ubyteAttr(s, measure, attr::kMeasure);
    ubyteAttr(s, errorReport, attr::kErrorReport);
    xlWriteOperator(s, op::kBeginSession);
}

// Comes after xlCloseDataSource, as closeSession has it: the session encloses the data source.
void xlEndSession(GXLStream* s) { xlWriteOperator(s, op::kEndSession); }

void xlOpenDataSource(GXLStream* s, uint8_t sourceType) {
    ubyteAttr(s, sourceType, attr::kSourceType);
    xlWriteOperator(s, op::kOpenDataSource);
}

void xlOpenDataSource(GXLStream* s, uint8_t sourceType, uint8_t dataOrg) {
    ubyteAttr(s, sourceType, attr::kSourceType);
    ubyteAttr(s, dataOrg, attr::kDataOrg);
    xlWriteOperator(s, op::kOpenDataSource);
}

void xlCloseDataSource(GXLStream* s) { xlWriteOperator(s, op::kCloseDataSource); }

// Takes the paper as an enumerated size. xlPageStart does not come through here: its paper may be
// a name or a size in reals, so it writes its attributes and the operator itself.
void xlBeginPage(GXLStream* s, uint8_t orientation, uint8_t mediaSize, const uint8_t* mediaType,
                 uint32_t mediaTypeLength, int32_t mediaSource) {
    ubyteAttr(s, orientation, attr::kOrientation);
    ubyteAttr(s, mediaSize, attr::kMediaSize);
    pageSourceAndType(s, mediaType, mediaTypeLength, mediaSource);
    xlWriteOperator(s, op::kBeginPage);
}

// Width and height are whole numbers counted in the given units. A size with a fraction, such as
// 8.5 inches, needs reals, as writePageMedia writes them.
void xlBeginPageCustom(GXLStream* s, uint8_t orientation, uint16_t width, uint16_t height, uint8_t units,
                       const uint8_t* mediaType, uint32_t mediaTypeLength, int32_t mediaSource) {
    ubyteAttr(s, orientation, attr::kOrientation);
    uint16PairAttr(s, width, height, attr::kCustomMediaSize);
    ubyteAttr(s, units, attr::kCustomMediaSizeUnits);
    pageSourceAndType(s, mediaType, mediaTypeLength, mediaSource);
    xlWriteOperator(s, op::kBeginPage);
}

// Without PageCopies the page is printed once.
void xlEndPage(GXLStream* s) { xlWriteOperator(s, op::kEndPage); }

void xlEndPage(GXLStream* s, uint16_t copies) {
    uint16Attr(s, copies, attr::kPageCopies);
    xlWriteOperator(s, op::kEndPage);
}

// The last value goes out under the MediaSource id, the one BeginPage uses, but here it belongs to
// EndPage.
void xlEndPage(GXLStream* s, uint16_t copies, uint8_t value38) {
    uint16Attr(s, copies, attr::kPageCopies);
    ubyteAttr(s, value38, attr::kMediaSource);
    xlWriteOperator(s, op::kEndPage);
}

// Has a name of its own because an xlEndPage overload taking a uint8_t would differ from the
// copies form only in integer width: a call with a uint8_t count would silently choose it.
void xlEndPageWith38(GXLStream* s, uint8_t value38) {
    ubyteAttr(s, value38, attr::kMediaSource);
    xlWriteOperator(s, op::kEndPage);
}

// A comment leaves the page as it is. The attribute is the whole content, so no embedded data
// follows the operator.
void xlComment(GXLStream* s, const uint8_t* data, uint32_t length) {
    ubyteArrayAttr(s, data, length, attr::kCommentData);
    xlWriteOperator(s, op::kComment);
}

void xlEchoComment(GXLStream* s, const uint8_t* data, uint32_t length) {
    ubyteArrayAttr(s, data, length, attr::kCommentData);
    xlWriteOperator(s, op::kEchoComment);
}

// xlDocumentStart sends the vendor feature setting this way, reduced to its low byte because the
// value is a ubyte.
void xlVendorUnique(GXLStream* s, uint32_t code, uint8_t value) {
    uint32Attr(s, code, attr::kVendorCode);
    ubyteAttr(s, value, attr::kVendorValue1);
    xlWriteOperator(s, op::kVendorUnique);
}

void xlVendorUnique(GXLStream* s, uint32_t code, uint8_t value1, uint8_t value2) {
    uint32Attr(s, code, attr::kVendorCode);
    ubyteAttr(s, value1, attr::kVendorValue1);
    ubyteAttr(s, value2, attr::kVendorValue2);
    xlWriteOperator(s, op::kVendorUnique);
}

// The second value keeps the VendorValue2 id of the ubyte form and differs only in its type tag.
// As an overload of xlVendorUnique it would make calls with plain int literals ambiguous.
void xlVendorUnique16(GXLStream* s, uint32_t code, uint8_t value1, uint16_t value2) {
    uint32Attr(s, code, attr::kVendorCode);
    ubyteAttr(s, value1, attr::kVendorValue1);
    uint16Attr(s, value2, attr::kVendorValue2);
    xlWriteOperator(s, op::kVendorUnique);
}

// For codes that say everything by themselves, such as the two halftone choices xlPageStart sends
// before its BeginPage.
void xlVendorUniqueCode(GXLStream* s, uint32_t code) {
    uint32Attr(s, code, attr::kVendorCode);
    xlWriteOperator(s, op::kVendorUnique);
}

// Takes the second value before the first, in the order they are written, and their widths are the
// reverse of xlVendorUnique16: here VendorValue2 is the ubyte and VendorValue1 the uint16.
void xlVendorUniqueData(GXLStream* s, uint32_t code, uint8_t value2, uint16_t value1, const uint8_t* data,
                        uint32_t length) {
    uint32Attr(s, code, attr::kVendorCode);
    ubyteAttr(s, value2, attr::kVendorValue2);
    uint16Attr(s, value1, attr::kVendorValue1);
    uint32Attr(s, length, attr::kVendorDataLength);
    xlWriteOperator(s, op::kVendorUnique);
    // Raw bytes without an embedded length in front: VendorDataLength has already given the count.
    // Going through embeddedData would put extra length bytes ahead of the data.
    xlRawBytes(s, data, length);
}

// xlPageStart sends this right after BeginPage and notes the mode in its record of sent state. A
// caller that changes the mode has to keep that record in step.
void xlSetClipMode(GXLStream* s, uint8_t mode) {
    ubyteAttr(s, mode, attr::kClipMode);
    xlWriteOperator(s, op::kSetClipMode);
}

// Chooses a matrix the printer already has, so no cells follow. The two matrix forms below use the
// same operator but describe a matrix the caller sends.
void xlSetHalftoneDevice(GXLStream* s, uint8_t deviceMatrix) {
    ubyteAttr(s, deviceMatrix, attr::kDeviceMatrix);
    xlWriteOperator(s, op::kSetHalftoneMethod);
}

// Writes only the description. The caller must go on at once with xlDataLength and the cells row
// by row, as xlPageStart does: a 256 by 256 matrix of byte cells is followed by a length of 65536
// and that many bytes.
void xlSetHalftoneMatrix(GXLStream* s, uint16_t width, uint16_t height, uint8_t depth, uint8_t dataType) {
    uint16PairAttr(s, width, height, attr::kDitherMatrixSize);
    ubyteAttr(s, depth, attr::kDitherMatrixDepth);
    ubyteAttr(s, dataType, attr::kDitherMatrixDataType);
    xlWriteOperator(s, op::kSetHalftoneMethod);
}

// Like the form above, the cells are left to the caller; the origin also says where on the page
// the matrix is anchored.
void xlSetHalftoneMatrix(GXLStream* s, uint16_t width, uint16_t height, uint8_t depth, uint8_t dataType,
                         uint16_t originX, uint16_t originY) {
    uint16PairAttr(s, width, height, attr::kDitherMatrixSize);
    ubyteAttr(s, depth, attr::kDitherMatrixDepth);
    ubyteAttr(s, dataType, attr::kDitherMatrixDataType);
    uint16PairAttr(s, originX, originY, attr::kDitherOrigin);
    xlWriteOperator(s, op::kSetHalftoneMethod);
}

// Opens a font download: xlReadFontHeader then brings the header data and xlEndFontHeader closes
// it. Characters can be added under the same name only after that.
void xlBeginFontHeader(GXLStream* s, const uint8_t* name, uint32_t nameLength, uint8_t format) {
    ubyteArrayAttr(s, name, nameLength, attr::kFontName);
    ubyteAttr(s, format, attr::kFontFormat);
    xlWriteOperator(s, op::kBeginFontHeader);
}

// The length is a uint16, so a header longer than 65535 bytes takes several calls between Begin
// and End. It is written twice, as the attribute and as the embedded length, and both come from
// the one parameter so that they agree.
void xlReadFontHeader(GXLStream* s, const uint8_t* data, uint16_t length) {
    uint16Attr(s, length, attr::kFontHeaderLength);
    xlWriteOperator(s, op::kReadFontHeader);
    embeddedData(s, data, length);
}

// Opens the named font for characters: xlReadChar calls follow, one for each character, and
// xlEndChar closes the group. The name must be the one given to xlBeginFontHeader.
void xlBeginChar(GXLStream* s, const uint8_t* name, uint32_t nameLength) {
    namedOperator(s, name, nameLength, attr::kFontName, op::kBeginChar);
}

// The size is a uint32 attribute even for a small glyph, while the embedded length shrinks to one
// byte below 256. A glyph of 40 bytes is thus announced as a four-byte 40 and again as a one-byte
// 40.
void xlReadChar(GXLStream* s, uint16_t code, const uint8_t* data, uint32_t length) {
    uint16Attr(s, code, attr::kCharCode);
    uint32Attr(s, length, attr::kCharDataSize);
    xlWriteOperator(s, op::kReadChar);
    embeddedData(s, data, length);
}

// Frees the printer's memory for the font. Its characters go with it, so text that still needs
// them has to be sent before.
void xlRemoveFont(GXLStream* s, const uint8_t* name, uint32_t length) {
    namedOperator(s, name, length, attr::kFontName, op::kRemoveFont);
}

// The operators down to xlEndStream take no attributes. Several close what another opened and must
// be paired with it: PopGS with PushGS, EndImage with BeginImage, EndRastPattern with
// BeginRastPattern, EndScan with BeginScan. PopGS brings back the state saved by PushGS, so values
// a caller remembers as sent may no longer hold.
void xlPopGS(GXLStream* s) { xlWriteOperator(s, op::kPopGS); }
void xlPushGS(GXLStream* s) { xlWriteOperator(s, op::kPushGS); }
void xlSetClipToPage(GXLStream* s) { xlWriteOperator(s, op::kSetClipToPage); }
void xlSetPageDefaultCTM(GXLStream* s) { xlWriteOperator(s, op::kSetPageDefaultCTM); }
void xlSetPathToClip(GXLStream* s) { xlWriteOperator(s, op::kSetPathToClip); }
void xlCloseSubPath(GXLStream* s) { xlWriteOperator(s, op::kCloseSubPath); }
void xlNewPath(GXLStream* s) { xlWriteOperator(s, op::kNewPath); }
void xlPaintPath(GXLStream* s) { xlWriteOperator(s, op::kPaintPath); }
void xlEndImage(GXLStream* s) { xlWriteOperator(s, op::kEndImage); }
void xlEndRastPattern(GXLStream* s) { xlWriteOperator(s, op::kEndRastPattern); }
void xlBeginScan(GXLStream* s) { xlWriteOperator(s, op::kBeginScan); }
void xlEndScan(GXLStream* s) { xlWriteOperator(s, op::kEndScan); }
void xlEndFontHeader(GXLStream* s) { xlWriteOperator(s, op::kEndFontHeader); }
void xlEndChar(GXLStream* s) { xlWriteOperator(s, op::kEndChar); }
void xlEndStream(GXLStream* s) { xlWriteOperator(s, op::kEndStream); }

// --- vendor table ------------------------------------------------------------------------

namespace {

struct VendorEntry {
    uint16_t code;  // low half; the high half is 0x7176
    // Says which attributes go with the code; a lower level sends more. 5 sends the code alone, 4
    // adds the 32-bit value, 3 the four 16-bit values as well, 2 also the byte and value16, and 1
    // the byte and two reals, without value16.
    uint8_t level;
};

// Callers choose an entry by its position, so the order is part of the interface: index 0 is
// 0x301B and index 4 is 0x3001. An entry left out at the end would be filled with zeros, and its
// level 0 would send the same attributes as level 1.
constexpr VendorEntry kVendorTable[kVendorTableSize] = {
    {0x301B, 5}, {0x301C, 5}, {0x301D, 5}, {0x301E, 5}, {0x3001, 4}, {0x3002, 4}, {0x3003, 4}, {0x3004, 4},
    {0x3005, 4}, {0x3006, 4}, {0x3007, 4}, {0x3008, 4}, {0x3009, 3}, {0x300A, 2}, {0x300B, 3}, {0x300C, 1},
    {0x300D, 2}, {0x300E, 1}, {0x300F, 1}, {0x3010, 3}, {0x3011, 3}, {0x3012, 3}, {0x3013, 3}, {0x3014, 3},
    {0x3015, 3}, {0x3016, 3}, {0x3017, 3}, {0x3018, 3}, {0x3019, 3}, {0x301A, 5},
};

// Joined to an entry's low half by OR: 0x301B becomes 0x7176301B. The low 16 bits here must stay
// zero for that.
constexpr uint32_t kVendorHighHalf = 0x71760000;

void realAttr(GXLStream* s, const GReal& v, uint8_t id) {
    xlReal32(s, v);
    xlWriteAttribute(s, id);
}

// The count is in values, not bytes.
void realArrayAttr(GXLStream* s, const GReal* values, uint32_t count, uint8_t id) {
    xlReal32Array(s, values, count);
    xlWriteAttribute(s, id);
}

// Keeps the sign, which negative angles and pattern ids need; uint16Attr would turn -90 into
// 65446.
void sint16Attr(GXLStream* s, int16_t v, uint8_t id) {
    xlSInt16(s, v);
    xlWriteAttribute(s, id);
}

}  // namespace

// Sends one entry of the vendor table with the values its level calls for; the rest of the values
// are ignored and need not be set.
void xlVendorUniqueTable(GXLStream* s, uint32_t index, const GXLVendorValues& v) {
    // An index past the table writes nothing at all, so no attribute is left without an operator.
    if (index >= kVendorTableSize) return;
    const VendorEntry& entry = kVendorTable[index];
    uint32Attr(s, kVendorHighHalf | entry.code, attr::kVendorCode);
    const uint8_t level = entry.level;
    // The tests build on each other. For index 4, level 4, only this one holds and the operator
    // carries the code and value32. For an entry of level 1 every test down to the reals holds.
    if (level < 5) uint32Attr(s, v.value32, attr::kVendorValue32);
    if (level < 4) {
        // The four values go out from the fourth down to the first.
        uint16Attr(s, v.value4, attr::kVendorValue4);
        uint16Attr(s, v.value3, attr::kVendorValue3);
        uint16Attr(s, v.value2, attr::kVendorValue2);
        uint16Attr(s, v.value1, attr::kVendorValue1);
    }
    if (level < 3) ubyteAttr(s, v.byteValue, attr::kVendorByte);
    if (level < 2) {
        realAttr(s, v.real1, attr::kVendorReal1);
        realAttr(s, v.real2, attr::kVendorReal2);
    }
    // An exact test, not a threshold: value16 belongs to level 2 alone, where level 1 has the two
    // reals in its place.
    if (level == 2) uint16Attr(s, v.value16, attr::kVendorValue16);
    xlWriteOperator(s, op::kVendorUnique);
}

void xlQuery(GXLStream* s, const uint8_t* data, uint32_t length) {
    ubyteArrayAttr(s, data, length, attr::kQueryData);
    xlWriteOperator(s, op::kQuery);
}

// Starts the definition of a stream the printer stores under this name. Its content comes with
// xlReadStream and ends with xlEndStream; xlExecStream then runs it by the same name.
void xlBeginStream(GXLStream* s, const uint8_t* name, uint32_t nameLength) {
    namedOperator(s, name, nameLength, attr::kStreamName, op::kBeginStream);
}

// The length goes out as an attribute and again in front of the data. Several calls between Begin
// and End add up to one stream.
void xlReadStream(GXLStream* s, const uint8_t* data, uint32_t length) {
    uint32Attr(s, length, attr::kStreamDataLength);
    xlWriteOperator(s, op::kReadStream);
    embeddedData(s, data, length);
}

// Deviation: ExecStream and RemoveStream name their stream by StreamName,
// not by a StreamDataLength: a length names no stream, and an interpreter
// refuses ExecStream with it as an illegal attribute (nothing could ever
// run or remove a stream this writer defined).
void xlExecStream(GXLStream* s, const uint8_t* name, uint32_t nameLength) {
    namedOperator(s, name, nameLength, attr::kStreamName, op::kExecStream);
}

void xlRemoveStream(GXLStream* s, const uint8_t* name, uint32_t nameLength) {
    namedOperator(s, name, nameLength, attr::kStreamName, op::kRemoveStream);
}

// --- coordinates by type -----------------------------------------------------------------

namespace {

// The overloads turn the C++ type of a coordinate into its PCL XL type, so the templates below
// need no type argument of their own. A new coordinate type needs a pairOf, a boxOf and an
// ellipseDimension.
void pairOf(GXLStream* s, int16_t x, int16_t y) { xlSInt16XY(s, x, y); }
void pairOf(GXLStream* s, uint16_t x, uint16_t y) { xlUInt16XY(s, x, y); }
void pairOf(GXLStream* s, int32_t x, int32_t y) { xlSInt32XY(s, x, y); }
void pairOf(GXLStream* s, const GReal& x, const GReal& y) { xlReal32XY(s, x, y); }

// The four values keep the order they are given in; nothing here sorts them, so left, top, right
// and bottom must arrive that way.
void boxOf(GXLStream* s, int16_t a, int16_t b, int16_t c, int16_t d) { xlSInt16Box(s, a, b, c, d); }
void boxOf(GXLStream* s, uint16_t a, uint16_t b, uint16_t c, uint16_t d) { xlUInt16Box(s, a, b, c, d); }
void boxOf(GXLStream* s, int32_t a, int32_t b, int32_t c, int32_t d) { xlSInt32Box(s, a, b, c, d); }
void boxOf(GXLStream* s, const GReal& a, const GReal& b, const GReal& c, const GReal& d) {
    xlReal32Box(s, a, b, c, d);
}

// Both coordinates share T, so a call mixing two types does not compile instead of converting one
// of them unnoticed.
template <typename T>
void pairAttr(GXLStream* s, T x, T y, uint8_t id) {
    pairOf(s, x, y);
    xlWriteAttribute(s, id);
}

template <typename T>
void boxAttr(GXLStream* s, T l, T t, T r, T b) {
    boxOf(s, l, t, r, b);
    xlWriteAttribute(s, attr::kBoundingBox);
}

// The EllipseDimension pair of the round rectangles (see the header).
void ellipseDimension(GXLStream* s, uint8_t, int16_t w, int16_t h) {
    // The dimension is unsigned on the wire. The caller must pass sizes of zero or more: -1 would
    // go out as 65535.
    xlUInt16XY(s, static_cast<uint16_t>(w), static_cast<uint16_t>(h));
}
void ellipseDimension(GXLStream* s, uint8_t, uint16_t w, uint16_t h) { xlUInt16XY(s, w, h); }
void ellipseDimension(GXLStream* s, uint8_t operatorNumber, int32_t w, int32_t h) {
    // With 32-bit coordinates the type depends on the operator: RoundRectanglePath gets a signed
    // pair, any other operator an unsigned one. This is the only overload that looks at the
    // operator number.
    if (operatorNumber == op::kRoundRectanglePath)
        xlSInt32XY(s, w, h);
    else
        xlUInt32XY(s, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}
void ellipseDimension(GXLStream* s, uint8_t, const GReal& w, const GReal& h) { xlReal32XY(s, w, h); }

}  // namespace

// The region says whether the inside or the outside of the box remains paintable.
template <typename T>
void xlSetClipRectangle(GXLStream* s, T left, T top, T right, T bottom, uint8_t region) {
    boxAttr(s, left, top, right, bottom);
    ubyteAttr(s, region, attr::kClipRegion);
    xlWriteOperator(s, op::kSetClipRectangle);
}

// Sets the current point absolutely, while xlSetCursorRel below moves it by a distance from where
// it is. Lines, curves and text start from this point.
template <typename T>
void xlSetCursor(GXLStream* s, T x, T y) {
    pairAttr(s, x, y, attr::kPoint);
    xlWriteOperator(s, op::kSetCursor);
}

template <typename T>
void xlSetCursorRel(GXLStream* s, T x, T y) {
    pairAttr(s, x, y, attr::kPoint);
    xlWriteOperator(s, op::kSetCursorRel);
}

// The move is relative to the origin in force, so calls add up; xlMovePageOrigin depends on that.
template <typename T>
void xlSetPageOrigin(GXLStream* s, T x, T y) {
    pairAttr(s, x, y, attr::kPageOrigin);
    xlWriteOperator(s, op::kSetPageOrigin);
}

void xlMovePageOrigin(GXLStream* s, int32_t x, int32_t y) {
    // A page origin is a sint16 pair; a page enlarged many times and
    // centred on a sheet lies farther away than that.
    auto step = [](int32_t& left) {
        // Takes as much of the distance as one sint16 holds, between -32767 and 32767, and leaves
        // the rest for the next round. 70000 is sent as 32767, 32767 and 4466.
        const int32_t part = std::clamp<int32_t>(left, INT16_MIN + 1, INT16_MAX);
        left -= part;
        return static_cast<int16_t>(part);
    };
    // The body runs at least once, so a move by (0, 0) still writes one operator. An axis that is
    // finished first sends 0 from then on: (70000, -100) becomes (32767, -100), (32767, 0), (4466,
    // 0).
    do {
        const int16_t dx = step(x), dy = step(y);
        xlSetPageOrigin<int16_t>(s, dx, dy);
    } while (x != 0 || y != 0);
}

// The box holds the whole ellipse. The start and end points give the directions from its centre at
// which the arc begins and ends, and need not lie on the curve.
template <typename T>
void xlArcPath(GXLStream* s, T left, T top, T right, T bottom, T startX, T startY, T endX, T endY,
               uint8_t direction) {
    boxAttr(s, left, top, right, bottom);
    pairAttr(s, startX, startY, attr::kStartPoint);
    pairAttr(s, endX, endY, attr::kEndPoint);
    ubyteAttr(s, direction, attr::kArcDirection);
    xlWriteOperator(s, op::kArcPath);
}

// For the shapes cut from an ellipse by two points that take no direction, such as chords and
// pies. The caller names the operator and so decides between painting the shape and adding it to
// the path.
template <typename T>
void xlBoxAndPoints(GXLStream* s, uint8_t operatorNumber, T left, T top, T right, T bottom, T startX, T startY,
                    T endX, T endY) {
    boxAttr(s, left, top, right, bottom);
    pairAttr(s, startX, startY, attr::kStartPoint);
    pairAttr(s, endX, endY, attr::kEndPoint);
    xlWriteOperator(s, operatorNumber);
}

// For operators whose only attribute is the bounding box, such as rectangles and ellipses.
template <typename T>
void xlBox(GXLStream* s, uint8_t operatorNumber, T left, T top, T right, T bottom) {
    boxAttr(s, left, top, right, bottom);
    xlWriteOperator(s, operatorNumber);
}

template <typename T>
void xlRoundRectangle(GXLStream* s, uint8_t operatorNumber, T left, T top, T right, T bottom, T width, T height) {
    boxAttr(s, left, top, right, bottom);
    // The value goes through ellipseDimension and not pairAttr, because its signedness does not
    // follow the coordinate type alone.
    ellipseDimension(s, operatorNumber, width, height);
    xlWriteAttribute(s, attr::kEllipseDimension);
    xlWriteOperator(s, operatorNumber);
}

// The curve starts at the current point, which is therefore not passed. Whether the three points
// are absolute or relative to it is up to the operator number.
template <typename T>
void xlBezierCurve(GXLStream* s, uint8_t operatorNumber, T x1, T y1, T x2, T y2, T endX, T endY) {
    pairAttr(s, x1, y1, attr::kControlPoint1);
    pairAttr(s, x2, y2, attr::kControlPoint2);
    pairAttr(s, endX, endY, attr::kEndPoint);
    xlWriteOperator(s, operatorNumber);
}

// Draws one line from the current point; as with the curves, the operator decides whether the end
// is absolute or relative.
template <typename T>
void xlLineTo(GXLStream* s, uint8_t operatorNumber, T endX, T endY) {
    pairAttr(s, endX, endY, attr::kEndPoint);
    xlWriteOperator(s, operatorNumber);
}

// The template bodies are visible in this source alone, so each type used elsewhere must be
// instantiated here. A new template has to join this list too, or its callers compile but fail to
// link.
#define QV_XL_BY_TYPE(T)                                                                                       \
    template void xlSetClipRectangle<T>(GXLStream*, T, T, T, T, uint8_t);                                      \
    template void xlSetCursor<T>(GXLStream*, T, T);                                                            \
    template void xlSetCursorRel<T>(GXLStream*, T, T);                                                         \
    template void xlSetPageOrigin<T>(GXLStream*, T, T);                                                        \
    template void xlArcPath<T>(GXLStream*, T, T, T, T, T, T, T, T, uint8_t);                                   \
    template void xlBoxAndPoints<T>(GXLStream*, uint8_t, T, T, T, T, T, T, T, T);                              \
    template void xlBox<T>(GXLStream*, uint8_t, T, T, T, T);                                                   \
    template void xlRoundRectangle<T>(GXLStream*, uint8_t, T, T, T, T, T, T);                                  \
    template void xlBezierCurve<T>(GXLStream*, uint8_t, T, T, T, T, T, T);                                     \
    template void xlLineTo<T>(GXLStream*, uint8_t, T, T);
QV_XL_BY_TYPE(int16_t)
QV_XL_BY_TYPE(uint16_t)
QV_XL_BY_TYPE(int32_t)
QV_XL_BY_TYPE(GReal)
#undef QV_XL_BY_TYPE

void xlSetCursorMeasured(GXLStream* s, int16_t x, int16_t y, uint8_t measure, const GReal& unitsX,
                         const GReal& unitsY) {
    // Places the cursor with a measure and units of its own for this one operator, so the point
    // need not be in the session's units.
    pairAttr(s, x, y, attr::kPoint);
    ubyteAttr(s, measure, attr::kMeasure);
    pairAttr(s, unitsX, unitsY, attr::kUnitsPerMeasure);
    xlWriteOperator(s, op::kSetCursor);
}

// Announces a list of points but does not write it. The caller follows with the embedded length
// and exactly count points in the given type.
void xlPointList(GXLStream* s, uint8_t operatorNumber, uint16_t count, uint8_t pointType) {
    uint16Attr(s, count, attr::kNumberOfPoints);
    ubyteAttr(s, pointType, attr::kPointType);
    xlWriteOperator(s, operatorNumber);
}

// --- pens and brushes --------------------------------------------------------------------

namespace {

// Any non-zero value means the pen and zero the brush. All the xlSource functions pass their pen
// argument through here.
uint8_t sourceOperator(int pen) { return pen ? op::kSetPenSource : op::kSetBrushSource; }

}  // namespace

// The argument type sets the scale: a byte level runs from 0 to 255, a GReal level from 0 to 1. A
// level of 1 is thus nearly nothing as a byte and the full level as a real, so the two forms are
// not interchangeable.
void xlSourceGray(GXLStream* s, int pen, uint8_t level) {
    ubyteAttr(s, level, attr::kGrayLevel);
    xlWriteOperator(s, sourceOperator(pen));
}

void xlSourceGray(GXLStream* s, int pen, const GReal& level) {
    realAttr(s, level, attr::kGrayLevel);
    xlWriteOperator(s, sourceOperator(pen));
}

void xlSourceNull(GXLStream* s, int pen, uint8_t value) {
    // Pen and brush differ here in the attribute as well as in the operator, so both must follow
    // the same argument.
    ubyteAttr(s, value, pen ? attr::kNullPen : attr::kNullBrush);
    xlWriteOperator(s, sourceOperator(pen));
}

// The id must be one that xlBeginRastPattern has defined and whose persistence has not yet run
// out.
void xlSourcePattern(GXLStream* s, int pen, int16_t patternId) {
    sint16Attr(s, patternId, attr::kPatternSelectID);
    xlWriteOperator(s, sourceOperator(pen));
}

// The size replaces the destination size the pattern was defined with, so one definition can be
// painted at several scales.
void xlSourcePattern(GXLStream* s, int pen, uint16_t width, uint16_t height, int16_t patternId) {
    uint16PairAttr(s, width, height, attr::kNewDestinationSize);
    sint16Attr(s, patternId, attr::kPatternSelectID);
    xlWriteOperator(s, sourceOperator(pen));
}

// The count is in bytes: 3 for one colour with a byte for each component.
void xlSourceRGB(GXLStream* s, int pen, const uint8_t* rgb, uint32_t count) {
    ubyteArrayAttr(s, rgb, count, attr::kRGBColor);
    xlWriteOperator(s, sourceOperator(pen));
}

void xlSourceRGB(GXLStream* s, int pen, const GReal& red, const GReal& green, const GReal& blue) {
    // The three components must form a single array value, since one attribute id names them all.
    const GReal rgb[3] = {red, green, blue};
    realArrayAttr(s, rgb, 3, attr::kRGBColor);
    xlWriteOperator(s, sourceOperator(pen));
}

// Carries a colour of whatever colour space is set: the depth tells how the bytes of the array
// divide into components.
void xlSourcePrimary(GXLStream* s, int pen, uint8_t depth, const uint8_t* values, uint32_t count) {
    ubyteAttr(s, depth, attr::kPrimaryDepth);
    ubyteArrayAttr(s, values, count, attr::kPrimaryArray);
    xlWriteOperator(s, sourceOperator(pen));
}

// The array holds line and gap lengths in turn, and the count is the number of entries, not of
// bytes.
void xlSetLineDash(GXLStream* s, const uint16_t* dashes, uint32_t count) {
    xlUInt16Array(s, dashes, count);
    xlWriteAttribute(s, attr::kLineDashStyle);
    xlWriteOperator(s, op::kSetLineDash);
}

// The offset says how far into the dash pattern a line starts.
void xlSetLineDash(GXLStream* s, const uint16_t* dashes, uint32_t count, uint16_t offset) {
    xlUInt16Array(s, dashes, count);
    xlWriteAttribute(s, attr::kLineDashStyle);
    uint16Attr(s, offset, attr::kDashOffset);
    xlWriteOperator(s, op::kSetLineDash);
}

// PCL XL has no operator of its own for going back to solid lines: SetLineDash does it, with
// SolidLine in place of a dash array.
void xlSetLineSolid(GXLStream* s, uint8_t solid) {
    ubyteAttr(s, solid, attr::kSolidLine);
    xlWriteOperator(s, op::kSetLineDash);
}

void xlSetPenWidth(GXLStream* s, uint16_t width) {
    uint16Attr(s, width, attr::kPenWidth);
    xlWriteOperator(s, op::kSetPenWidth);
}

// For widths that are not a whole number of units, which the uint16 form cannot express.
void xlSetPenWidth(GXLStream* s, const GReal& width) {
    realAttr(s, width, attr::kPenWidth);
    xlWriteOperator(s, op::kSetPenWidth);
}

void xlSetLineCap(GXLStream* s, uint8_t cap) {
    ubyteAttr(s, cap, attr::kLineCapStyle);
    xlWriteOperator(s, op::kSetLineCap);
}

void xlSetLineJoin(GXLStream* s, uint8_t join) {
    ubyteAttr(s, join, attr::kLineJoinStyle);
    xlWriteOperator(s, op::kSetLineJoin);
}

void xlSetMiterLimit(GXLStream* s, uint16_t limit) {
    uint16Attr(s, limit, attr::kMiterLength);
    xlWriteOperator(s, op::kSetMiterLimit);
}

void xlSetMiterLimit(GXLStream* s, const GReal& limit) {
    realAttr(s, limit, attr::kMiterLength);
    xlWriteOperator(s, op::kSetMiterLimit);
}

void xlSetFillMode(GXLStream* s, uint8_t mode) {
    ubyteAttr(s, mode, attr::kFillMode);
    xlWriteOperator(s, op::kSetFillMode);
}

void xlSetROP(GXLStream* s, uint8_t rop3) {
    ubyteAttr(s, rop3, attr::kROP3);
    xlWriteOperator(s, op::kSetROP);
}

// The pattern and source modes share the TxMode attribute; the operator alone tells which of the
// two is set.
void xlSetPatternTxMode(GXLStream* s, uint8_t mode) {
    ubyteAttr(s, mode, attr::kTxMode);
    xlWriteOperator(s, op::kSetPatternTxMode);
}

void xlSetSourceTxMode(GXLStream* s, uint8_t mode) {
    ubyteAttr(s, mode, attr::kTxMode);
    xlWriteOperator(s, op::kSetSourceTxMode);
}

// --- clips -------------------------------------------------------------------------------

void xlSetClipReplace(GXLStream* s, uint8_t region) {
    // Makes the current path the clip whatever the clip was before, while xlSetClipIntersect only
    // narrows the one in force. The path must be complete before either is sent.
    ubyteAttr(s, region, attr::kClipRegion);
    xlWriteOperator(s, op::kSetClipReplace);
}

void xlSetClipIntersect(GXLStream* s, uint8_t region) {
    ubyteAttr(s, region, attr::kClipRegion);
    xlWriteOperator(s, op::kSetClipIntersect);
}

// --- colour spaces -----------------------------------------------------------------------

void xlSetColorSpace(GXLStream* s, uint8_t space) {
    ubyteAttr(s, space, attr::kColorSpace);
    xlWriteOperator(s, op::kSetColorSpace);
}

// The length is the palette's size in bytes, all its entries together. Indexed image data is
// looked up in this palette, so it must be set before the image begins.
void xlSetColorSpace(GXLStream* s, uint8_t space, uint8_t paletteDepth, const uint8_t* palette, uint32_t length) {
    ubyteAttr(s, space, attr::kColorSpace);
    ubyteAttr(s, paletteDepth, attr::kPaletteDepth);
    ubyteArrayAttr(s, palette, length, attr::kPaletteData);
    xlWriteOperator(s, op::kSetColorSpace);
}

// The counts are fixed: chromaticities, minMax and gammaGain must each point to 6 values and
// whitePoint to 2, which makes 20 reals in all. The space goes under ColorimetricColorSpace and
// not under ColorSpace.
void xlSetColorSpaceColorimetric(GXLStream* s, uint8_t space, const GReal* chromaticities,
                                 const GReal* whitePoint, const GReal* minMax, const GReal* gammaGain) {
    ubyteAttr(s, space, attr::kColorimetricColorSpace);
    realArrayAttr(s, chromaticities, 6, attr::kXYChromaticities);
    realArrayAttr(s, whitePoint, 2, attr::kWhiteReferencePoint);
    realArrayAttr(s, minMax, 6, attr::kCRGBMinMax);
    realArrayAttr(s, gammaGain, 6, attr::kGammaGain);
    xlWriteOperator(s, op::kSetColorSpace);
}

void xlSetColorSpaceDevice(GXLStream* s, uint8_t value, const GReal* reals) {
    ubyteAttr(s, value, attr::kDeviceColorFirst);
    // The five reals take the attribute ids directly after that of the byte, from
    // kDeviceColorFirst + 1 to + 5, so those ids must stay consecutive. The array must hold five
    // values.
    for (uint8_t i = 0; i < 5; ++i) realAttr(s, reals[i], static_cast<uint8_t>(attr::kDeviceColorFirst + 1 + i));
    xlWriteOperator(s, op::kSetColorSpace);
}

// --- page transform ----------------------------------------------------------------------

void xlSetPageRotation(GXLStream* s, int16_t degrees) {
    sint16Attr(s, degrees, attr::kPageAngle);
    xlWriteOperator(s, op::kSetPageRotation);
}

// For angles that are not whole degrees.
void xlSetPageRotation(GXLStream* s, const GReal& degrees) {
    realAttr(s, degrees, attr::kPageAngle);
    xlWriteOperator(s, op::kSetPageRotation);
}

void xlSetPageScale(GXLStream* s, const GReal& x, const GReal& y) {
    pairAttr(s, x, y, attr::kPageScale);
    xlWriteOperator(s, op::kSetPageScale);
}

// --- text --------------------------------------------------------------------------------

void xlSetFont(GXLStream* s, const uint8_t* name, uint32_t nameLength, const GReal& size, uint16_t symbolSet) {
    // The name is that of a downloaded or a resident font. The size is in the user units of the
    // page, so a change of scale changes the printed size too.
    ubyteArrayAttr(s, name, nameLength, attr::kFontName);
    realAttr(s, size, attr::kCharSize);
    uint16Attr(s, symbolSet, attr::kSymbolSet);
    xlWriteOperator(s, op::kSetFont);
}

void xlSetCharAngle(GXLStream* s, int16_t angle) {
    sint16Attr(s, angle, attr::kCharAngle);
    xlWriteOperator(s, op::kSetCharAngle);
}

void xlSetCharAngle(GXLStream* s, const GReal& angle) {
    realAttr(s, angle, attr::kCharAngle);
    xlWriteOperator(s, op::kSetCharAngle);
}

void xlSetCharScale(GXLStream* s, const GReal& x, const GReal& y) {
    pairAttr(s, x, y, attr::kCharScale);
    xlWriteOperator(s, op::kSetCharScale);
}

void xlSetCharShear(GXLStream* s, int16_t x, int16_t y) {
    pairAttr(s, x, y, attr::kCharShear);
    xlWriteOperator(s, op::kSetCharShear);
}

void xlSetCharShear(GXLStream* s, const GReal& x, const GReal& y) {
    pairAttr(s, x, y, attr::kCharShear);
    xlWriteOperator(s, op::kSetCharShear);
}

void xlSetCharBoldValue(GXLStream* s, const GReal& value) {
    realAttr(s, value, attr::kCharBoldValue);
    xlWriteOperator(s, op::kSetCharBoldValue);
}

// The count is the number of modes in the array, one byte for each.
void xlSetCharSubMode(GXLStream* s, const uint8_t* modes, uint32_t count) {
    ubyteArrayAttr(s, modes, count, attr::kCharSubModeArray);
    xlWriteOperator(s, op::kSetCharSubMode);
}

void xlSetCharAttributes(GXLStream* s, uint8_t writingMode) {
    ubyteAttr(s, writingMode, attr::kWritingMode);
    xlWriteOperator(s, op::kSetCharAttributes);
}

void xlSetNeutralAxis(GXLStream* s, int16_t a, int16_t b) {
    xlSInt16(s, a);
    xlSInt16(s, b);
    xlWriteOperator(s, op::kSetNeutralAxis);
}

namespace {

// An empty array counts as fitting. Negative values do not: -1 has no ubyte form.
bool allBytes(const int16_t* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (values[i] < 0 || values[i] > 255) return false;
    return true;
}

// The spacing arrays of the Text forms.
void textSpacing(GXLStream* s, const int16_t* x, const int16_t* y, uint32_t count) {
    // With both directions given, each goes out as signed 16-bit values, even where all of them
    // would fit a byte. The count applies to both arrays.
    if (x && y) {
        xlSInt16Array(s, x, count);
        xlWriteAttribute(s, attr::kXSpacingData);
        xlSInt16Array(s, y, count);
        xlWriteAttribute(s, attr::kYSpacingData);
        return;
    }
    // With a single direction, small values go out as bytes, half the size: {10, 255} is written
    // as ubytes, {10, 256} or {-1, 10} as sint16.
    const int16_t* values = x ? x : y;
    // Without any spacing the attributes are left out altogether.
    if (!values) return;
    // Signed and unsigned 16-bit values may alias each other.
    if (allBytes(values, count))
        xlUByteArrayFrom16(s, reinterpret_cast<const uint16_t*>(values), count);
    else
        xlSInt16Array(s, values, count);
    xlWriteAttribute(s, x ? attr::kXSpacingData : attr::kYSpacingData);
}

}  // namespace

// The count is the number of characters. The spacing count is separate, and it is up to the caller
// to keep the two matching. The overload below does the same for 16-bit character codes.
void xlText(GXLStream* s, uint8_t operatorNumber, const uint8_t* text, uint32_t count, const int16_t* xSpacing,
            const int16_t* ySpacing, uint32_t spacingCount) {
    ubyteArrayAttr(s, text, count, attr::kTextData);
    textSpacing(s, xSpacing, ySpacing, spacingCount);
    xlWriteOperator(s, operatorNumber);
}

void xlText(GXLStream* s, uint8_t operatorNumber, const uint16_t* text, uint32_t count, const int16_t* xSpacing,
            const int16_t* ySpacing, uint32_t spacingCount) {
    // Codes go out at their full 16 bits even when all are below 256; a caller that wants the
    // shorter form uses the byte overload.
    xlUInt16Array(s, text, count);
    xlWriteAttribute(s, attr::kTextData);
    textSpacing(s, xSpacing, ySpacing, spacingCount);
    xlWriteOperator(s, operatorNumber);
}

// --- images and raster patterns ----------------------------------------------------------

namespace {

// What BeginImage and BeginRastPattern share: the colour mapping and depth
// and the source size.
template <typename Size>
void rasterHeader(GXLStream* s, uint8_t colorMapping, uint8_t colorDepth, Size width, Size height) {
    ubyteAttr(s, colorMapping, attr::kColorMapping);
    ubyteAttr(s, colorDepth, attr::kColorDepth);
    // Chosen at compile time by the type of the size: uint16_t gives 16-bit attributes and
    // uint32_t 32-bit ones, under the same ids. Width and height must therefore have one type.
    if constexpr (sizeof(Size) == 2) {
        uint16Attr(s, width, attr::kSourceWidth);
        uint16Attr(s, height, attr::kSourceHeight);
    } else {
        uint32Attr(s, width, attr::kSourceWidth);
        uint32Attr(s, height, attr::kSourceHeight);
    }
}

// What ReadImage and ReadRastPattern share.
template <typename Line>
void rasterBlock(GXLStream* s, Line startLine, Line blockHeight, uint8_t compressMode) {
    // The start line and block height follow the same rule as the sizes in rasterHeader, so a tall
    // image begun with 32-bit sizes can address its lines beyond 65535.
    if constexpr (sizeof(Line) == 2) {
        uint16Attr(s, startLine, attr::kStartLine);
        uint16Attr(s, blockHeight, attr::kBlockHeight);
    } else {
        uint32Attr(s, startLine, attr::kStartLine);
        uint32Attr(s, blockHeight, attr::kBlockHeight);
    }
    ubyteAttr(s, compressMode, attr::kCompressMode);
}

}  // namespace

// Opens an image at the current point. Blocks follow through xlReadImage, each with its data, and
// xlEndImage closes it. The printer scales the source to the destination size.
void xlBeginImage(GXLStream* s, uint8_t colorMapping, uint8_t colorDepth, uint16_t sourceWidth,
                  uint16_t sourceHeight, uint16_t destinationWidth, uint16_t destinationHeight) {
    rasterHeader(s, colorMapping, colorDepth, sourceWidth, sourceHeight);
    uint16PairAttr(s, destinationWidth, destinationHeight, attr::kDestinationSize);
    xlWriteOperator(s, op::kBeginImage);
}

void xlBeginImage32(GXLStream* s, uint8_t colorMapping, uint8_t colorDepth, uint32_t sourceWidth,
                    uint32_t sourceHeight, uint16_t destinationWidth, uint16_t destinationHeight) {
    rasterHeader(s, colorMapping, colorDepth, sourceWidth, sourceHeight);
    // Only the source sizes grow to 32 bits; the destination stays a uint16 pair, unlike in
    // xlBeginRastPattern32.
    uint16PairAttr(s, destinationWidth, destinationHeight, attr::kDestinationSize);
    xlWriteOperator(s, op::kBeginImage);
}

// Describes a block of lines but leaves its data to the caller, who must write the embedded length
// and the bytes right after. The start line counts from the top of the source image.
void xlReadImage(GXLStream* s, uint16_t startLine, uint16_t blockHeight, uint8_t compressMode) {
    rasterBlock(s, startLine, blockHeight, compressMode);
    xlWriteOperator(s, op::kReadImage);
}

void xlReadImage32(GXLStream* s, uint32_t startLine, uint32_t blockHeight, uint8_t compressMode) {
    rasterBlock(s, startLine, blockHeight, compressMode);
    xlWriteOperator(s, op::kReadImage);
}

// The last attribute changes how rows are padded. Without it each row fills up to a multiple of 4
// bytes, so a 5-byte row takes 8; with a multiple of 2 it takes 6, and with 1 it takes 5.
void xlReadImage32(GXLStream* s, uint32_t startLine, uint32_t blockHeight, uint8_t compressMode,
                   uint8_t padBytesMultiple) {
    rasterBlock(s, startLine, blockHeight, compressMode);
    ubyteAttr(s, padBytesMultiple, attr::kPadBytesMultiple);
    xlWriteOperator(s, op::kReadImage);
}

// Defines a pattern under an id that xlSourcePattern later selects. The persistence limits how
// long the printer keeps it, and after that it must be sent again before use.
void xlBeginRastPattern(GXLStream* s, uint8_t colorMapping, uint8_t colorDepth, uint16_t sourceWidth,
                        uint16_t sourceHeight, uint16_t destinationWidth, uint16_t destinationHeight,
                        int16_t patternId, uint8_t persistence) {
    rasterHeader(s, colorMapping, colorDepth, sourceWidth, sourceHeight);
    uint16PairAttr(s, destinationWidth, destinationHeight, attr::kDestinationSize);
    sint16Attr(s, patternId, attr::kPatternDefineID);
    ubyteAttr(s, persistence, attr::kPatternPersistence);
    xlWriteOperator(s, op::kBeginRastPattern);
}

// Writes no persistence, so the printer's default applies, and its destination size is a uint32
// pair.
void xlBeginRastPattern32(GXLStream* s, uint8_t colorMapping, uint8_t colorDepth, uint32_t sourceWidth,
                          uint32_t sourceHeight, uint32_t destinationWidth, uint32_t destinationHeight,
                          int16_t patternId) {
    rasterHeader(s, colorMapping, colorDepth, sourceWidth, sourceHeight);
    xlUInt32XY(s, destinationWidth, destinationHeight);
    xlWriteAttribute(s, attr::kDestinationSize);
    sint16Attr(s, patternId, attr::kPatternDefineID);
    xlWriteOperator(s, op::kBeginRastPattern);
}

// As with images, the caller writes the block's embedded length and bytes next.
void xlReadRastPattern(GXLStream* s, uint16_t startLine, uint16_t blockHeight, uint8_t compressMode) {
    rasterBlock(s, startLine, blockHeight, compressMode);
    xlWriteOperator(s, op::kReadRastPattern);
}

void xlReadRastPattern32(GXLStream* s, uint32_t startLine, uint32_t blockHeight, uint8_t compressMode) {
    rasterBlock(s, startLine, blockHeight, compressMode);
    xlWriteOperator(s, op::kReadRastPattern);
}

// --- scan lines --------------------------------------------------------------------------

namespace {

// Bytes of one line in ScanLineRel data: two line values, the pair count
// and the pair type, then the values.
constexpr uint32_t kScanLineFixedBytes = 7;

// Decides the form for a whole line: one value above 255 makes all of them 16 bits wide. A line
// without values counts as bytes.
bool valuesFitBytes(const uint16_t* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (values[i] > 255) return false;
    return true;
}

// Writes one line without length or start type, so that xlScanLine and xlScanBatchEmit can share
// it. The fixed part is 2 + 2 + 2 + 1 bytes, which must stay equal to kScanLineFixedBytes because
// the lengths announced earlier are computed from that.
void scanLineBody(GXLStream* s, int16_t first, int16_t second, const uint16_t* values, uint32_t count,
                  bool bytes) {
    xlRaw16(s, static_cast<uint16_t>(first));
    xlRaw16(s, static_cast<uint16_t>(second));
    xlRaw16(s, static_cast<uint16_t>(count / 2));
    xlRawByte(s, bytes ? kScanPairsByte : kScanPairsUInt16);
    if (bytes)
        xlRawBytesFrom16(s, values, count);
    else
        xlRaw16Array(s, values, count);
}

// The positions of the batch's own counters in its first words; gathered lines begin at
// kScanBatchHeaderWords. Both indices count words from the start of the array, while kDataBytes
// counts bytes as they will be written.
enum BatchWord : uint32_t { kCapacity = 0, kWriteIndex = 1, kReadIndex = 2, kDataBytes = 3, kLineCount = 4 };

// A line holds whole pairs, at most as many as its 16-bit pair count says.
uint32_t pairValues(uint32_t count) { return std::min<uint32_t>(count, 2u * 0xFFFFu) & ~1u; }

}  // namespace

// Sends one line without BeginScan and EndScan, which the caller must put around it.
void xlScanLine(GXLStream* s, int16_t first, int16_t second, const uint16_t* values, uint32_t count) {
    // An odd last value is dropped, so 5 values are sent as 2 pairs. This must come before the
    // length is worked out.
    count = pairValues(count);
    const bool bytes = valuesFitBytes(values, count);
    xlWriteOperator(s, op::kScanLineRel);
    // The leading 1 is the start type byte. Four values that fit bytes give 1 + 7 + 4 = 12, and if
    // one of them is 300, 1 + 7 + 8 = 16.
    xlDataLength(s, 1 + kScanLineFixedBytes + count * (bytes ? 1 : 2));
    xlRawByte(s, kScanLineStartType);
    scanLineBody(s, first, second, values, count, bytes);
}

// For a caller that produces the values itself: after this it must write exactly 2 * pairs raw
// 16-bit values. The width is fixed at 16 bits because the values are not known yet. Three pairs
// announce 1 + 7 + 12 = 20 bytes.
void xlScanLineHeader(GXLStream* s, int16_t first, int16_t second, uint16_t pairs) {
    xlWriteOperator(s, op::kScanLineRel);
    xlDataLength(s, 1 + kScanLineFixedBytes + 4u * pairs);
    xlRawByte(s, kScanLineStartType);
    xlRaw16(s, static_cast<uint16_t>(first));
    xlRaw16(s, static_cast<uint16_t>(second));
    xlRaw16(s, pairs);
    xlRawByte(s, kScanPairsUInt16);
}

// Prepares the caller's array and must run before the first xlScanBatchAdd. The capacity is the
// size of the whole array in words, header included. Lines still gathered are forgotten, not
// written.
void xlScanBatchReset(GXLScanBatch* batch, uint16_t capacity) {
    if (!batch) return;
    // Too small to be useful: capacity 0 turns batching off. The other counters are left unset,
    // which is why the batch functions test the capacity before reading them.
    if (capacity < 10) {
        batch[kCapacity] = 0;
        return;
    }
    batch[kCapacity] = capacity;
    batch[kWriteIndex] = kScanBatchHeaderWords;
    batch[kReadIndex] = kScanBatchHeaderWords;
    // Starts at 1 for the start type byte, which is written once for the whole batch.
    batch[kDataBytes] = 1;
    batch[kLineCount] = 0;
}

// Adds a line to the batch, sending the gathered lines first when there is no room. With a null or
// disabled batch each line goes out at once, so callers need no separate path. After the last line
// the caller must call xlScanBatchEmit, or what is gathered is never sent.
void xlScanBatchAdd(GXLStream* s, GXLScanBatch* batch, int16_t first, int16_t second, const uint16_t* values,
                    uint32_t count) {
    count = pairValues(count);
    // In words: the two line values, the pair count and the pair type, then the values.
    const int64_t needed = static_cast<int64_t>(count) + 4;
    // The batch's data length is a 16-bit count too: a line it cannot
    // take counts as not fitting.
    auto freeWords = [batch, count]() -> int64_t {
        if (!batch || batch[kCapacity] == 0) return 0;
        // Reckons two bytes a value even if the line will go out as bytes, so it may send a batch
        // slightly early but keeps kDataBytes within 16 bits. Nothing can wrap here, since
        // pairValues holds count to 131070.
        if (batch[kDataBytes] + kScanLineFixedBytes + 2 * count > 0xFFFF) return 0;
        return static_cast<int64_t>(batch[kCapacity]) - batch[kWriteIndex];
    };
    // An exact fit counts as full, so at least one word stays free. With a capacity of 100 and the
    // write index at 92, 8 words are free and a line of 4 values, needing 8, makes the batch go
    // out first.
    if (freeWords() <= needed) xlScanBatchEmit(s, batch);
    // Asked again because the batch may now be empty. A line that still does not fit goes out by
    // itself, after the earlier lines, so the order is kept.
    if (freeWords() <= needed) {
        xlBeginScan(s);
        xlScanLine(s, first, second, values, count);
        xlEndScan(s);
        return;
    }
    const bool bytes = valuesFitBytes(values, count);
    uint16_t w = batch[kWriteIndex];
    batch[w++] = static_cast<uint16_t>(first);
    batch[w++] = static_cast<uint16_t>(second);
    batch[w++] = static_cast<uint16_t>(count / 2);
    batch[w++] = bytes ? kScanPairsByte : kScanPairsUInt16;
    // Each value takes a whole word here, even for a line marked as bytes; the narrowing happens
    // when the line is written. The word count thus never depends on the pair type.
    for (uint32_t i = 0; i < count; ++i) batch[w++] = values[i];
    batch[kWriteIndex] = w;
    // Counts what will be written, not the words stored: four byte-sized values take 8 words but
    // add 7 + 4 = 11 bytes, bringing a fresh batch from 1 to 12.
    batch[kDataBytes] = static_cast<uint16_t>(batch[kDataBytes] + kScanLineFixedBytes + count * (bytes ? 1 : 2));
    ++batch[kLineCount];
}

// Sends the gathered lines under one ScanLineRel and empties the batch for reuse. Call it before
// any operator that must come after those lines on the page.
void xlScanBatchEmit(GXLStream* s, GXLScanBatch* batch) {
    // Nothing gathered writes nothing, not even an empty BeginScan and EndScan, so it can be
    // called at any time once the batch has been reset.
    if (!batch || batch[kCapacity] == 0 || batch[kLineCount] == 0) return;
    xlBeginScan(s);
    // A single line needs no count, since ScanLineRel then takes one. The attribute stands after
    // BeginScan because it belongs to the operator that follows it.
    if (batch[kLineCount] > 1) {
        uint16Attr(s, batch[kLineCount], attr::kNumberOfScanLines);
    }
    xlWriteOperator(s, op::kScanLineRel);
    // The length goes out before the lines, so kDataBytes must match what the loop writes: the
    // start type and, for each line, 7 bytes and its values at their chosen width.
    xlDataLength(s, batch[kDataBytes]);
    xlRawByte(s, kScanLineStartType);
    uint32_t r = batch[kReadIndex];
    for (uint16_t line = 0; line < batch[kLineCount]; ++line) {
        const int16_t first = static_cast<int16_t>(batch[r]);
        const int16_t second = static_cast<int16_t>(batch[r + 1]);
        const uint32_t count = 2u * batch[r + 2];
        const bool bytes = batch[r + 3] == kScanPairsByte;
        scanLineBody(s, first, second, batch + r + 4, count, bytes);
        // Steps over the line's four leading words and its values, one word each whatever the pair
        // type, which mirrors how xlScanBatchAdd stored them.
        r += 4 + count;
    }
    // Passes the capacity back in, so the array keeps its size and only the counters start again.
    xlScanBatchReset(batch, batch[kCapacity]);
    xlEndScan(s);
}
