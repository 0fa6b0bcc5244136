#include "pclxl/xl_operators.h"

using namespace pclxl;

namespace {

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

void ubyteArrayAttr(GXLStream* s, const uint8_t* data, uint32_t length, uint8_t id) {
    xlUByteArray(s, data, length);
    xlWriteAttribute(s, id);
}

void uint16PairAttr(GXLStream* s, uint16_t x, uint16_t y, uint8_t id) {
    xlUInt16XY(s, x, y);
    xlWriteAttribute(s, id);
}

// The tail BeginPage forms share: the type goes only with a source.
void pageSourceAndType(GXLStream* s, const uint8_t* mediaType, uint32_t mediaTypeLength, int32_t mediaSource) {
    if (mediaSource < 0) return;
    if (mediaType != nullptr) ubyteArrayAttr(s, mediaType, mediaTypeLength, attr::kMediaType);
    ubyteAttr(s, static_cast<uint8_t>(mediaSource), attr::kMediaSource);
}

}  // namespace

void xlBeginSession(GXLStream* s, uint16_t unitsX, uint16_t unitsY, uint8_t measure) {
    uint16PairAttr(s, unitsX, unitsY, attr::kUnitsPerMeasure);
    ubyteAttr(s, measure, attr::kMeasure);
    xlWriteOperator(s, op::kBeginSession);
}

void xlBeginSession(GXLStream* s, uint16_t unitsX, uint16_t unitsY, uint8_t measure, uint8_t errorReport) {
    uint16PairAttr(s, unitsX, unitsY, attr::kUnitsPerMeasure);
    ubyteAttr(s, measure, attr::kMeasure);
    ubyteAttr(s, errorReport, attr::kErrorReport);
    xlWriteOperator(s, op::kBeginSession);
}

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

void xlBeginPage(GXLStream* s, uint8_t orientation, uint8_t mediaSize, const uint8_t* mediaType,
                 uint32_t mediaTypeLength, int32_t mediaSource) {
    ubyteAttr(s, orientation, attr::kOrientation);
    ubyteAttr(s, mediaSize, attr::kMediaSize);
    pageSourceAndType(s, mediaType, mediaTypeLength, mediaSource);
    xlWriteOperator(s, op::kBeginPage);
}

void xlBeginPageCustom(GXLStream* s, uint8_t orientation, uint16_t width, uint16_t height, uint8_t units,
                       const uint8_t* mediaType, uint32_t mediaTypeLength, int32_t mediaSource) {
    ubyteAttr(s, orientation, attr::kOrientation);
    uint16PairAttr(s, width, height, attr::kCustomMediaSize);
    ubyteAttr(s, units, attr::kCustomMediaSizeUnits);
    pageSourceAndType(s, mediaType, mediaTypeLength, mediaSource);
    xlWriteOperator(s, op::kBeginPage);
}

void xlEndPage(GXLStream* s) { xlWriteOperator(s, op::kEndPage); }

void xlEndPage(GXLStream* s, uint16_t copies) {
    uint16Attr(s, copies, attr::kPageCopies);
    xlWriteOperator(s, op::kEndPage);
}

void xlEndPage(GXLStream* s, uint16_t copies, uint8_t value38) {
    uint16Attr(s, copies, attr::kPageCopies);
    ubyteAttr(s, value38, attr::kMediaSource);
    xlWriteOperator(s, op::kEndPage);
}

void xlEndPageWith38(GXLStream* s, uint8_t value38) {
    ubyteAttr(s, value38, attr::kMediaSource);
    xlWriteOperator(s, op::kEndPage);
}

void xlComment(GXLStream* s, const uint8_t* data, uint32_t length) {
    ubyteArrayAttr(s, data, length, attr::kCommentData);
    xlWriteOperator(s, op::kComment);
}

void xlEchoComment(GXLStream* s, const uint8_t* data, uint32_t length) {
    ubyteArrayAttr(s, data, length, attr::kCommentData);
    xlWriteOperator(s, op::kEchoComment);
}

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

void xlVendorUnique16(GXLStream* s, uint32_t code, uint8_t value1, uint16_t value2) {
    uint32Attr(s, code, attr::kVendorCode);
    ubyteAttr(s, value1, attr::kVendorValue1);
    uint16Attr(s, value2, attr::kVendorValue2);
    xlWriteOperator(s, op::kVendorUnique);
}

void xlVendorUniqueCode(GXLStream* s, uint32_t code) {
    uint32Attr(s, code, attr::kVendorCode);
    xlWriteOperator(s, op::kVendorUnique);
}

void xlVendorUniqueData(GXLStream* s, uint32_t code, uint8_t value2, uint16_t value1, const uint8_t* data,
                        uint32_t length) {
    uint32Attr(s, code, attr::kVendorCode);
    ubyteAttr(s, value2, attr::kVendorValue2);
    uint16Attr(s, value1, attr::kVendorValue1);
    uint32Attr(s, length, attr::kVendorDataLength);
    xlWriteOperator(s, op::kVendorUnique);
    xlRawBytes(s, data, length);
}

void xlSetClipMode(GXLStream* s, uint8_t mode) {
    ubyteAttr(s, mode, attr::kClipMode);
    xlWriteOperator(s, op::kSetClipMode);
}

void xlSetHalftoneDevice(GXLStream* s, uint8_t deviceMatrix) {
    ubyteAttr(s, deviceMatrix, attr::kDeviceMatrix);
    xlWriteOperator(s, op::kSetHalftoneMethod);
}

void xlSetHalftoneMatrix(GXLStream* s, uint16_t width, uint16_t height, uint8_t depth, uint8_t dataType) {
    uint16PairAttr(s, width, height, attr::kDitherMatrixSize);
    ubyteAttr(s, depth, attr::kDitherMatrixDepth);
    ubyteAttr(s, dataType, attr::kDitherMatrixDataType);
    xlWriteOperator(s, op::kSetHalftoneMethod);
}

void xlSetHalftoneMatrix(GXLStream* s, uint16_t width, uint16_t height, uint8_t depth, uint8_t dataType,
                         uint16_t originX, uint16_t originY) {
    uint16PairAttr(s, width, height, attr::kDitherMatrixSize);
    ubyteAttr(s, depth, attr::kDitherMatrixDepth);
    ubyteAttr(s, dataType, attr::kDitherMatrixDataType);
    uint16PairAttr(s, originX, originY, attr::kDitherOrigin);
    xlWriteOperator(s, op::kSetHalftoneMethod);
}

void xlRemoveFont(GXLStream* s, const uint8_t* name, uint32_t length) {
    ubyteArrayAttr(s, name, length, attr::kFontName);
    xlWriteOperator(s, op::kRemoveFont);
}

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
