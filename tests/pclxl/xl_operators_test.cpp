// The PCL XL operator writers: the bytes of every form the generator
// sends, and that the test-side reader takes all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pclxl/xl_operators.h"
#include "support/pclxl_reader.h"
#include "xl_written.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A plain function pointer, so a test can call it with a lambda that takes the stream and get back
// a vector to compare. The expected vectors hold just the operator's own bytes, so a stream header
// in the result would break the comparisons.
constexpr auto bytesOf = &qvtest::xlWritten;

// Neither array ends in a zero byte. The writers get the length as a separate argument, and it
// comes back as a 16-bit count in the expected bytes: C8 C1 02 00, then the two characters.
const uint8_t kA4[] = {'A', '4'};
const uint8_t kPlain[] = {'P', 'l'};

}  // namespace

// Each expected vector reads as tagged values, each followed by F8 and an attribute id, with the
// operator byte last. Numbers are little-endian. In BeginSession, D1 marks a pair of 16-bit
// values, 600 is 0x0258 and so gives 58 02 twice, F8 89 names the attribute, and 41 closes the
// operator.
TEST(XlOperators, EveryFormTheFrameSendsHasItsBytes) {
    struct Case {
        const char* what;
        std::function<void(GXLStream*)> write;
        Bytes expected;
    };
    // Several pairs of cases pin down optional attributes, which vanish completely when not given.
    // Leaving out the last argument of xlBeginSession drops C0 03 F8 8F, and xlEndPage without a
    // count is the single byte 44. In xlBeginPage a null name with length 0 drops attribute 27,
    // and -1 drops attribute 26. Zero is a real value there and is written, as C0 00 F8 28 shows.
    const Case cases[] = {
        {"BeginSession", [](GXLStream* s) { xlBeginSession(s, 600, 600, 0, 3); },
         {0xD1, 0x58, 0x02, 0x58, 0x02, 0xF8, 0x89, 0xC0, 0x00, 0xF8, 0x86, 0xC0, 0x03, 0xF8, 0x8F, 0x41}},
        {"BeginSession without ErrorReport", [](GXLStream* s) { xlBeginSession(s, 300, 300, 0); },
         {0xD1, 0x2C, 0x01, 0x2C, 0x01, 0xF8, 0x89, 0xC0, 0x00, 0xF8, 0x86, 0x41}},
        {"OpenDataSource", [](GXLStream* s) { xlOpenDataSource(s, 0, 1); },
         {0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48}},
        {"OpenDataSource type only", [](GXLStream* s) { xlOpenDataSource(s, 0); }, {0xC0, 0x00, 0xF8, 0x88, 0x48}},
        {"CloseDataSource", [](GXLStream* s) { xlCloseDataSource(s); }, {0x49}},
        {"EndSession", [](GXLStream* s) { xlEndSession(s); }, {0x42}},
        {"EndPage copies", [](GXLStream* s) { xlEndPage(s, 3); }, {0xC1, 0x03, 0x00, 0xF8, 0x31, 0x44}},
        {"EndPage", [](GXLStream* s) { xlEndPage(s); }, {0x44}},
        {"VendorUnique setting", [](GXLStream* s) { xlVendorUnique(s, pclxl::kVendorPrinterSetting, 5); },
         {0xC2, 0x02, 0x20, 0x76, 0x71, 0xF8, 0x91, 0xC0, 0x05, 0xF8, 0x93, 0x46}},
        {"VendorUnique halftone", [](GXLStream* s) { xlVendorUniqueCode(s, pclxl::kVendorHalftoneFine); },
         {0xC2, 0x08, 0x20, 0x76, 0x71, 0xF8, 0x91, 0x46}},
        {"SetClipMode", [](GXLStream* s) { xlSetClipMode(s, 0); }, {0xC0, 0x00, 0xF8, 0x54, 0x7F}},
        {"SetHalftoneMethod matrix", [](GXLStream* s) { xlSetHalftoneMatrix(s, 8, 8, 2, 0); },
         {0xD1, 8, 0, 8, 0, 0xF8, 0x32, 0xC0, 0x02, 0xF8, 0x33, 0xC0, 0x00, 0xF8, 0x22, 0x6D}},
        {"Comment", [](GXLStream* s) { xlComment(s, kA4, 2); }, {0xC8, 0xC1, 2, 0, 'A', '4', 0xF8, 0x81, 0x47}},
        {"RemoveFont", [](GXLStream* s) { xlRemoveFont(s, kA4, 2); },
         {0xC8, 0xC1, 2, 0, 'A', '4', 0xF8, 0xA8, 0x55}},
        {"BeginPage standard", [](GXLStream* s) { xlBeginPage(s, 1, 2, nullptr, 0, -1); },
         {0xC0, 0x01, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0x43}},
        {"BeginPage standard with source and type", [](GXLStream* s) { xlBeginPage(s, 0, 2, kPlain, 2, 4); },
         {0xC0, 0x00, 0xF8, 0x28, 0xC0, 0x02, 0xF8, 0x25, 0xC8, 0xC1, 2, 0, 'P', 'l', 0xF8, 0x27, 0xC0, 0x04,
          0xF8, 0x26, 0x43}},
        {"BeginPage custom with source",
         [](GXLStream* s) { xlBeginPageCustom(s, 0, 5100, 6600, 2, nullptr, 0, 1); },
         {0xC0, 0x00, 0xF8, 0x28, 0xD1, 0xEC, 0x13, 0xC8, 0x19, 0xF8, 0x2F, 0xC0, 0x02, 0xF8, 0x30, 0xC0, 0x01,
          0xF8, 0x26, 0x43}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's label
    // tells which form failed.
    for (const Case& c : cases) EXPECT_EQ(bytesOf(c.write), c.expected) << c.what;
}

namespace {

using namespace pclxl;

// Lowest byte first, whatever the byte order of the machine running the test. Reals are given as
// their IEEE bit patterns: 1.0 is 0x3F800000 and yields 00 00 80 3F.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// The left operand is taken by value, so appending to it leaves the caller's vector alone and a
// shared tail can be reused. A bare braced list can't be an operand of +, which is why the tables
// spell out Bytes{...} for each piece.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const uint8_t kRGB[] = {255, 0, 16};
const uint8_t kPalette[] = {0, 255};
const uint16_t kDashes[] = {10, 5};
const uint8_t kABC[] = {'A', 'B', 'C'};
// All three values lie in 0 to 255, so when this is the only spacing array it goes out as bytes
// under tag C8.
const int16_t kByteSpacing[] = {0, 12, 255};
// 256 and -1 both fall outside an unsigned byte, which forces signed 16-bit elements under tag CB.
// -1 becomes FF FF.
const int16_t kWideSpacing[] = {0, 256, -1};
// Both values fit a byte, so the scan line is marked with type 0 and carries one byte per value.
const uint16_t kNarrowPairs[] = {10, 20};
// One value above 255 widens the whole line: the type becomes 2, and 10 is written as 0A 00 beside
// 300 as 2C 01.
const uint16_t kWidePairs[] = {10, 300};
const uint8_t kFontName[] = {'F', '1'};

}  // namespace

// The template argument or the argument's own type picks the value tag, so the casts in these rows
// matter. An int16_t box is E3, int32_t is E4 and GReal is E5. Dropping the int16_t from the
// pattern or rotation argument could change the tag as well as the width.
TEST(XlOperators, EveryDrawingFormHasItsBytes) {
    struct Case {
        const char* what;
        std::function<void(GXLStream*)> write;
        Bytes expected;
    };
    // Some tags depend on more than the coordinate type. With int32_t, xlRoundRectangle tags the
    // corner pair D2 for kRoundRectangle but D4 for kRoundRectanglePath. Spacing arrays that would
    // fit in bytes stay 16-bit when xlText gets both of them. The scan line header counts data
    // still to come: 8 bytes of its own plus two pairs of 16-bit values make the 16 after FB.
    const Case cases[] = {
        {"NewPath PaintPath CloseSubPath", [](GXLStream* s) { xlNewPath(s); xlPaintPath(s); xlCloseSubPath(s); },
         {0x85, 0x86, 0x84}},
        {"SetCursor", [](GXLStream* s) { xlSetCursor<int16_t>(s, 100, -2); },
         {0xD3, 0x64, 0x00, 0xFE, 0xFF, 0xF8, 0x4C, 0x6B}},
        {"LineRelPath list", [](GXLStream* s) { xlPointList(s, op::kLineRelPath, 6, kPointTypeByte); },
         {0xC1, 0x06, 0x00, 0xF8, 0x4D, 0xC0, 0x01, 0xF8, 0x50, 0x9D}},
        {"BezierRelPath list", [](GXLStream* s) { xlPointList(s, op::kBezierRelPath, 3, kPointTypeSInt16); },
         {0xC1, 0x03, 0x00, 0xF8, 0x4D, 0xC0, 0x03, 0xF8, 0x50, 0x95}},
        {"ArcPath", [](GXLStream* s) { xlArcPath<int16_t>(s, 0, 0, 100, 50, 10, 0, 0, 20, 1); },
         {0xE3, 0, 0, 0, 0, 100, 0, 50, 0, 0xF8, 0x42, 0xD3, 10, 0, 0, 0, 0xF8, 0x4F, 0xD3, 0, 0, 20, 0, 0xF8,
          0x45, 0xC0, 0x01, 0xF8, 0x41, 0x91}},
        {"ChordPath", [](GXLStream* s) { xlBoxAndPoints<int16_t>(s, op::kChordPath, 1, 2, 3, 4, 5, 6, 7, 8); },
         {0xE3, 1, 0, 2, 0, 3, 0, 4, 0, 0xF8, 0x42, 0xD3, 5, 0, 6, 0, 0xF8, 0x4F, 0xD3, 7, 0, 8, 0, 0xF8, 0x45,
          0x97}},
        {"RectanglePath", [](GXLStream* s) { xlBox<int16_t>(s, op::kRectanglePath, 10, 20, 30, 40); },
         {0xE3, 10, 0, 20, 0, 30, 0, 40, 0, 0xF8, 0x42, 0xA1}},
        {"EllipsePath real", [](GXLStream* s) { xlBox<GReal>(s, op::kEllipsePath, 1.0f, 0.0f, 0.0f, 2.0f); },
         Bytes{0xE5} + le32(0x3F800000) + le32(0) + le32(0) + le32(0x40000000) + Bytes{0xF8, 0x42, 0x99}},
        {"RoundRectanglePath",
         [](GXLStream* s) { xlRoundRectangle<int16_t>(s, op::kRoundRectanglePath, 0, 0, 10, 10, 4, 4); },
         {0xE3, 0, 0, 0, 0, 10, 0, 10, 0, 0xF8, 0x42, 0xD1, 4, 0, 4, 0, 0xF8, 0x44, 0xA3}},
        {"RoundRectangle sint32",
         [](GXLStream* s) { xlRoundRectangle<int32_t>(s, op::kRoundRectangle, 0, 0, 1, 1, 2, 3); },
         Bytes{0xE4} + le32(0) + le32(0) + le32(1) + le32(1) + Bytes{0xF8, 0x42, 0xD2} + le32(2) + le32(3) +
             Bytes{0xF8, 0x44, 0xA2}},
        {"RoundRectanglePath sint32",
         [](GXLStream* s) { xlRoundRectangle<int32_t>(s, op::kRoundRectanglePath, 0, 0, 1, 1, 2, 3); },
         Bytes{0xE4} + le32(0) + le32(0) + le32(1) + le32(1) + Bytes{0xF8, 0x42, 0xD4} + le32(2) + le32(3) +
             Bytes{0xF8, 0x44, 0xA3}},
        {"brush gray", [](GXLStream* s) { xlSourceGray(s, 0, uint8_t{128}); }, {0xC0, 0x80, 0xF8, 0x09, 0x63}},
        {"pen RGB", [](GXLStream* s) { xlSourceRGB(s, 1, kRGB, 3); },
         {0xC8, 0xC1, 3, 0, 255, 0, 16, 0xF8, 0x0B, 0x79}},
        {"NullPen", [](GXLStream* s) { xlSourceNull(s, 1, 0); }, {0xC0, 0x00, 0xF8, 0x05, 0x79}},
        {"NullBrush", [](GXLStream* s) { xlSourceNull(s, 0, 0); }, {0xC0, 0x00, 0xF8, 0x04, 0x63}},
        {"brush pattern", [](GXLStream* s) { xlSourcePattern(s, 0, int16_t{1}); },
         {0xC3, 0x01, 0x00, 0xF8, 0x08, 0x63}},
        {"SetColorSpace", [](GXLStream* s) { xlSetColorSpace(s, kColorSpaceGray); }, {0xC0, 0x01, 0xF8, 0x03, 0x6A}},
        {"SetColorSpace palette", [](GXLStream* s) { xlSetColorSpace(s, kColorSpaceGray, kPaletteDepth8, kPalette, 2); },
         {0xC0, 0x01, 0xF8, 0x03, 0xC0, 0x02, 0xF8, 0x02, 0xC8, 0xC1, 2, 0, 0, 255, 0xF8, 0x06, 0x6A}},
        {"SolidLine", [](GXLStream* s) { xlSetLineSolid(s, 0); }, {0xC0, 0x00, 0xF8, 0x4E, 0x70}},
        {"LineDashStyle", [](GXLStream* s) { xlSetLineDash(s, kDashes, 2, 3); },
         {0xC9, 0xC1, 2, 0, 10, 0, 5, 0, 0xF8, 0x4A, 0xC1, 3, 0, 0xF8, 0x43, 0x70}},
        {"SetPenWidth", [](GXLStream* s) { xlSetPenWidth(s, uint16_t{7}); }, {0xC1, 7, 0, 0xF8, 0x4B, 0x7A}},
        {"SetLineCap", [](GXLStream* s) { xlSetLineCap(s, 1); }, {0xC0, 1, 0xF8, 0x47, 0x71}},
        {"SetLineJoin", [](GXLStream* s) { xlSetLineJoin(s, 0); }, {0xC0, 0, 0xF8, 0x48, 0x72}},
        {"SetMiterLimit", [](GXLStream* s) { xlSetMiterLimit(s, uint16_t{10}); }, {0xC1, 10, 0, 0xF8, 0x49, 0x73}},
        {"SetFillMode", [](GXLStream* s) { xlSetFillMode(s, 1); }, {0xC0, 1, 0xF8, 0x46, 0x6E}},
        {"SetROP", [](GXLStream* s) { xlSetROP(s, 0xCC); }, {0xC0, 0xCC, 0xF8, 0x2C, 0x7B}},
        {"SetPatternTxMode", [](GXLStream* s) { xlSetPatternTxMode(s, 1); }, {0xC0, 1, 0xF8, 0x2D, 0x78}},
        {"SetSourceTxMode", [](GXLStream* s) { xlSetSourceTxMode(s, 0); }, {0xC0, 0, 0xF8, 0x2D, 0x7C}},
        {"SetClipToPage", [](GXLStream* s) { xlSetClipToPage(s); }, {0x69}},
        {"SetClipRectangle", [](GXLStream* s) { xlSetClipRectangle<int16_t>(s, 1, 2, 3, 4, 0); },
         {0xE3, 1, 0, 2, 0, 3, 0, 4, 0, 0xF8, 0x42, 0xC0, 0, 0xF8, 0x53, 0x68}},
        {"SetClipReplace", [](GXLStream* s) { xlSetClipReplace(s, 1); }, {0xC0, 1, 0xF8, 0x53, 0x62}},
        {"page transform",
         [](GXLStream* s) {
             // Four writers share this row, so the expected bytes also fix their order: operators
             // 74, 75, 76 and 77, with the first taking no attributes.
             xlSetPageDefaultCTM(s);
             xlSetPageOrigin<int16_t>(s, 10, 20);
             xlSetPageRotation(s, int16_t{90});
             // Both factors are GReal, so they travel as one D5 pair, 1.0 before 2.0, not as two
             // separate attributes.
             xlSetPageScale(s, GReal(1.0f), GReal(2.0f));
         },
         Bytes{0x74, 0xD3, 10, 0, 20, 0, 0xF8, 0x2A, 0x75, 0xC3, 90, 0, 0xF8, 0x29, 0x76, 0xD5} + le32(0x3F800000) +
             le32(0x40000000) + Bytes{0xF8, 0x2B, 0x77}},
        {"colour map", [](GXLStream* s) { xlVendorUnique16(s, kVendorColorMap, 3, 0); },
         {0xC2, 0x01, 0x10, 0x76, 0x71, 0xF8, 0x91, 0xC0, 3, 0xF8, 0x93, 0xC1, 0, 0, 0xF8, 0x94, 0x46}},
        {"BeginImage", [](GXLStream* s) { xlBeginImage(s, 0, 0, 8, 4, 16, 8); },
         {0xC0, 0, 0xF8, 0x64, 0xC0, 0, 0xF8, 0x62, 0xC1, 8, 0, 0xF8, 0x6C, 0xC1, 4, 0, 0xF8, 0x6B, 0xD1, 16, 0, 8,
          0, 0xF8, 0x67, 0xB0}},
        {"ReadImage EndImage", [](GXLStream* s) { xlReadImage(s, 0, 4, 1); xlEndImage(s); },
         {0xC1, 0, 0, 0xF8, 0x6D, 0xC1, 4, 0, 0xF8, 0x63, 0xC0, 1, 0xF8, 0x65, 0xB1, 0xB2}},
        {"BeginRastPattern", [](GXLStream* s) { xlBeginRastPattern(s, 0, 0, 8, 4, 16, 16, 1, 0); },
         {0xC0, 0, 0xF8, 0x64, 0xC0, 0, 0xF8, 0x62, 0xC1, 8, 0, 0xF8, 0x6C, 0xC1, 4, 0, 0xF8, 0x6B, 0xD1, 16, 0, 16,
          0, 0xF8, 0x67, 0xC3, 1, 0, 0xF8, 0x69, 0xC0, 0, 0xF8, 0x68, 0xB3}},
        {"ReadRastPattern EndRastPattern", [](GXLStream* s) { xlReadRastPattern(s, 0, 4, 0); xlEndRastPattern(s); },
         {0xC1, 0, 0, 0xF8, 0x6D, 0xC1, 4, 0, 0xF8, 0x63, 0xC0, 0, 0xF8, 0x65, 0xB4, 0xB5}},
        {"ScanLineRel header", [](GXLStream* s) { xlScanLineHeader(s, 10, 20, 2); },
         {0xB9, 0xFB, 16, 3, 10, 0, 20, 0, 2, 0, 2}},
        {"scan line of bytes", [](GXLStream* s) { xlScanLine(s, 10, 20, kNarrowPairs, 2); },
         {0xB9, 0xFB, 10, 3, 10, 0, 20, 0, 1, 0, 0, 10, 20}},
        {"scan line of 16-bit values", [](GXLStream* s) { xlScanLine(s, 10, 20, kWidePairs, 2); },
         {0xB9, 0xFB, 12, 3, 10, 0, 20, 0, 1, 0, 2, 10, 0, 0x2C, 1}},
        {"Text, byte spacing", [](GXLStream* s) { xlText(s, op::kText, kABC, 3, kByteSpacing, nullptr, 3); },
         {0xC8, 0xC1, 3, 0, 'A', 'B', 'C', 0xF8, 0xAB, 0xC8, 0xC1, 3, 0, 0, 12, 255, 0xF8, 0xAF, 0xA8}},
        {"Text, wide spacing", [](GXLStream* s) { xlText(s, op::kText, kABC, 3, kWideSpacing, nullptr, 3); },
         {0xC8, 0xC1, 3, 0, 'A', 'B', 'C', 0xF8, 0xAB, 0xCB, 0xC1, 3, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xF8, 0xAF, 0xA8}},
        {"TextPath, both spacings",
         [](GXLStream* s) { xlText(s, op::kTextPath, kABC, 3, kByteSpacing, kByteSpacing, 3); },
         {0xC8, 0xC1, 3, 0, 'A', 'B', 'C', 0xF8, 0xAB, 0xCB, 0xC1, 3, 0, 0, 0, 12, 0, 255, 0, 0xF8, 0xAF, 0xCB, 0xC1,
          3, 0, 0, 0, 12, 0, 255, 0, 0xF8, 0xB0, 0xA9}},
        {"SetFont", [](GXLStream* s) { xlSetFont(s, kFontName, 2, GReal(12.0f), 629); },
         Bytes{0xC8, 0xC1, 2, 0, 'F', '1', 0xF8, 0xA8, 0xC5} + le32(0x41400000) +
             Bytes{0xF8, 0xA6, 0xC1, 0x75, 0x02, 0xF8, 0xAA, 0x6F}},
    };
    // The lambdas run only here, one stream capture per row, so no row sees bytes left by another.
    for (const Case& c : cases) EXPECT_EQ(bytesOf(c.write), c.expected) << c.what;
}

// Block writers put the length in twice: as an attribute before the operator and as a data length
// after it. The attribute's width is fixed by the operator, 16 bits (C1) for a font header and 32
// bits (C2) for a character or stream. The data length varies: FB with one byte for 3, FA with
// four bytes for 300.
TEST(XlOperators, EveryFontAndStreamFormHasItsBytes) {
    struct Case {
        const char* what;
        std::function<void(GXLStream*)> write;
        Bytes expected;
    };
    // 300 is past what a single length byte can hold, so it reaches the FA form: 0x012C is written
    // as 2C 01 00 00. The vector is declared before the table because two lambdas keep a reference
    // to it.
    const Bytes header300(300, 0x5A);
    const Case cases[] = {
        {"BeginFontHeader", [](GXLStream* s) { xlBeginFontHeader(s, kFontName, 2, 0); },
         {0xC8, 0xC1, 2, 0, 'F', '1', 0xF8, 0xA8, 0xC0, 0, 0xF8, 0xA9, 0x4F}},
        {"ReadFontHeader", [](GXLStream* s) { xlReadFontHeader(s, kABC, 3); },
         {0xC1, 3, 0, 0xF8, 0xA7, 0x50, 0xFB, 3, 'A', 'B', 'C'}},
        {"ReadFontHeader of 300 bytes", [&](GXLStream* s) { xlReadFontHeader(s, header300.data(), 300); },
         Bytes{0xC1, 0x2C, 1, 0xF8, 0xA7, 0x50, 0xFA, 0x2C, 1, 0, 0} + header300},
        {"EndFontHeader", [](GXLStream* s) { xlEndFontHeader(s); }, {0x51}},
        {"BeginChar", [](GXLStream* s) { xlBeginChar(s, kFontName, 2); },
         {0xC8, 0xC1, 2, 0, 'F', '1', 0xF8, 0xA8, 0x52}},
        {"ReadChar", [](GXLStream* s) { xlReadChar(s, 0x141, kABC, 3); },
         {0xC1, 0x41, 1, 0xF8, 0xA2, 0xC2, 3, 0, 0, 0, 0xF8, 0xA3, 0x53, 0xFB, 3, 'A', 'B', 'C'}},
        {"EndChar", [](GXLStream* s) { xlEndChar(s); }, {0x54}},
        {"BeginStream", [](GXLStream* s) { xlBeginStream(s, kFontName, 2); },
         {0xC8, 0xC1, 2, 0, 'F', '1', 0xF8, 0x8B, 0x5B}},
        {"ReadStream", [](GXLStream* s) { xlReadStream(s, kABC, 3); },
         {0xC2, 3, 0, 0, 0, 0xF8, 0x8C, 0x5C, 0xFB, 3, 'A', 'B', 'C'}},
        {"ReadStream of 300 bytes", [&](GXLStream* s) { xlReadStream(s, header300.data(), 300); },
         Bytes{0xC2, 0x2C, 1, 0, 0, 0xF8, 0x8C, 0x5C, 0xFA, 0x2C, 1, 0, 0} + header300},
        {"EndStream", [](GXLStream* s) { xlEndStream(s); }, {0x5D}},
        {"ExecStream", [](GXLStream* s) { xlExecStream(s, kFontName, 2); },
         {0xC8, 0xC1, 2, 0, 'F', '1', 0xF8, 0x8B, 0x5E}},
        {"RemoveStream", [](GXLStream* s) { xlRemoveStream(s, kFontName, 2); },
         {0xC8, 0xC1, 2, 0, 'F', '1', 0xF8, 0x8B, 0x5F}},
    };
    for (const Case& c : cases) EXPECT_EQ(bytesOf(c.write), c.expected) << c.what;
}

// The index is a position in the table and not part of the code: 0 gives 0x7176301B, while 29
// gives 0x7176301A. Indexes 0 and 29 are the accepted ends, and 30 must write nothing. The level
// of an entry decides which fields of the value set follow its code.
TEST(XlOperators, TheVendorTableGivesEachCodeItsValues) {
    GXLVendorValues v;
    // Each field gets a different number, so a field written under the wrong attribute id changes
    // the bytes. The numbers 1 to 5 follow the order of writing, which runs from value4 down to
    // value1.
    v.value32 = 1;
    v.value4 = 2;
    v.value3 = 3;
    v.value2 = 4;
    v.value1 = 5;
    v.byteValue = 6;
    v.value16 = 7;
    v.real1 = GReal(1.0f);
    v.real2 = GReal(2.0f);
    // Level 5: the code alone.
    EXPECT_EQ(bytesOf([&](GXLStream* s) { xlVendorUniqueTable(s, 0, v); }),
              (Bytes{0xC2, 0x1B, 0x30, 0x76, 0x71, 0xF8, 0x91, 0x46}));
    // The value set is the same as for the other indexes, so this shows that filled-in fields are
    // ignored when the entry's level doesn't use them.
    EXPECT_EQ(bytesOf([&](GXLStream* s) { xlVendorUniqueTable(s, 29, v); }),
              (Bytes{0xC2, 0x1A, 0x30, 0x76, 0x71, 0xF8, 0x91, 0x46}));
    // Level 4: and the 32-bit value.
    EXPECT_EQ(bytesOf([&](GXLStream* s) { xlVendorUniqueTable(s, 4, v); }),
              (Bytes{0xC2, 0x01, 0x30, 0x76, 0x71, 0xF8, 0x91, 0xC2, 1, 0, 0, 0, 0xF8, 0x97, 0x46}));
    // The part common to the next two levels: the 32-bit value under id 97, then value4 to value1
    // under ids 96 down to 93. Each test vector puts its code in front and its own ending behind.
    const Bytes level3Tail = {0xC2, 1, 0, 0, 0, 0xF8, 0x97, 0xC1, 2, 0, 0xF8, 0x96, 0xC1, 3, 0, 0xF8, 0x95,
                              0xC1, 4, 0,    0xF8, 0x94, 0xC1, 5, 0, 0xF8, 0x93};
    // Level 2 (0x300A): the four 16-bit values, the byte, the last 16-bit value.
    const Bytes level2 = Bytes{0xC2, 0x0A, 0x30, 0x76, 0x71, 0xF8, 0x91} + level3Tail +
                         Bytes{0xC0, 6, 0xF8, 0x98, 0xC1, 7, 0, 0xF8, 0x9B, 0x46};
    EXPECT_EQ(bytesOf([&](GXLStream* s) { xlVendorUniqueTable(s, 13, v); }), level2);
    // Level 1 (0x300C): the two reals instead of the last 16-bit value.
    const Bytes level1 = Bytes{0xC2, 0x0C, 0x30, 0x76, 0x71, 0xF8, 0x91} + level3Tail +
                         Bytes{0xC0, 6, 0xF8, 0x98, 0xC5} + le32(0x3F800000) + Bytes{0xF8, 0x9A, 0xC5} +
                         le32(0x40000000) + Bytes{0xF8, 0x99, 0x46};
    // real1 comes first under id 9A and real2 second under 99, so the ids run downwards here too.
    EXPECT_EQ(bytesOf([&](GXLStream* s) { xlVendorUniqueTable(s, 15, v); }), level1);
    // Outside the table: nothing.
    EXPECT_TRUE(bytesOf([&](GXLStream* s) { xlVendorUniqueTable(s, 30, v); }).empty());
}

// The capacity passed to xlScanBatchReset counts 16-bit words, not bytes. The batch keeps its
// state in the caller's array, which starts uninitialised here, so reset has to come before the
// first add. Emit sends whatever is still held.
TEST(XlOperators, ScanLinesBatchUpToTheirCapacity) {
    // Below ten words there is no batching: each line framed by itself.
    uint16_t small[9];
    // B6 and B8 enclose the single line and there is no line count between them. The final emit
    // adds nothing, because the line was already written when it was added.
    EXPECT_EQ(bytesOf([&](GXLStream* s) {
                  xlScanBatchReset(small, 9);
                  xlScanBatchAdd(s, small, 10, 20, kNarrowPairs, 2);
                  xlScanBatchEmit(s, small);
              }),
              (Bytes{0xB6, 0xB9, 0xFB, 10, 3, 10, 0, 20, 0, 1, 0, 0, 10, 20, 0xB8}));
    // An empty batch emits nothing, not even BeginScan.
    uint16_t batch[32];
    EXPECT_TRUE(bytesOf([&](GXLStream* s) {
                    xlScanBatchReset(batch, 32);
                    xlScanBatchEmit(s, batch);
                }).empty());
    // Two lines in one ScanLineRel with their count.
    const uint16_t mixed[] = {300, 5};
    // C1 02 00 F8 73 gives the number of lines. The data length is 21: one leading byte 3, then 10
    // - 1 = 9 bytes for the first line and 11 for the second. Each line keeps its own value width,
    // so the 300 in the second doesn't widen the first.
    EXPECT_EQ(bytesOf([&](GXLStream* s) {
                  xlScanBatchReset(batch, 32);
                  xlScanBatchAdd(s, batch, 1, 2, kNarrowPairs, 2);
                  xlScanBatchAdd(s, batch, 3, 4, mixed, 2);
                  xlScanBatchEmit(s, batch);
              }),
              (Bytes{0xB6, 0xC1, 2, 0, 0xF8, 0x73, 0xB9, 0xFB, 21, 3, 1, 0, 2, 0, 1, 0, 0, 10, 20, 3, 0, 4, 0, 1, 0, 2,
                     0x2C, 1, 5, 0, 0xB8}));
    // A line that does not fit empties the batch first.
    uint16_t tight[14];
    // Fourteen words are enough to turn batching on but hold just one of these lines. The second
    // add therefore sends the first line, and the closing emit sends the second.
    const Bytes out = bytesOf([&](GXLStream* s) {
        xlScanBatchReset(tight, 14);
        xlScanBatchAdd(s, tight, 1, 2, kNarrowPairs, 2);
        xlScanBatchAdd(s, tight, 3, 4, kNarrowPairs, 2);
        xlScanBatchEmit(s, tight);
    });
    // Counting raw bytes works because no coordinate, length or tag in this output equals B6.
    // Other test values could break that.
    EXPECT_EQ(std::count(out.begin(), out.end(), uint8_t{0xB6}), 2) << "two batches of one line";
}

// The earlier tests compare isolated forms. Here the order matters as well, since the reader
// checks a complete stream: colour space before colour, cursor before relative points, palette
// before indexed image, pattern before its use.
TEST(XlOperators, EveryDrawingFormIsAcceptedInItsPlace) {
    // Declared before the stream that writes to it, and read after that stream is destroyed, so it
    // must outlive it.
    GOutputMemorySink sink;
    GXLStream* s = xlStreamCreate(8192, &sink, nullptr);
    xlWriteStreamHeader(s, 2, 1, "", 0);
    xlBeginSession(s, 600, 600, 0, 3);
    xlOpenDataSource(s, 0, 1);
    xlBeginPage(s, 0, 2, nullptr, 0, -1);
    xlSetColorSpace(s, kColorSpaceGray);
    xlSourceGray(s, 0, uint8_t{128});
    xlSourceNull(s, 1, 0);
    xlSetLineDash(s, kDashes, 2, 0);
    xlSetLineSolid(s, 0);
    xlSetPenWidth(s, uint16_t{3});
    xlSetLineCap(s, 1);
    xlSetLineJoin(s, 2);
    xlSetMiterLimit(s, uint16_t{10});
    xlSetFillMode(s, 1);
    xlSetROP(s, 0xCC);
    xlSetPatternTxMode(s, 1);
    xlSetSourceTxMode(s, 1);
    xlSetClipMode(s, 1);
    xlSetClipRectangle<int16_t>(s, 0, 0, 100, 100, 0);
    xlNewPath(s);
    xlBox<int16_t>(s, op::kRectanglePath, 0, 0, 100, 100);
    // This works on the current path, so the rectangle has to be added first. The next call puts
    // the clip back to the page so the later drawing isn't limited by it.
    xlSetClipReplace(s, 0);
    xlSetClipToPage(s);
    xlSetPageDefaultCTM(s);
    xlSetPageOrigin<int16_t>(s, 0, 0);
    xlSetPageRotation(s, int16_t{0});
    xlSetPageScale(s, GReal(1.0f), GReal(1.0f));
    xlNewPath(s);
    xlSetCursor<int16_t>(s, 10, 10);
    xlPointList(s, op::kLineRelPath, 2, kPointTypeByte);
    // xlPointList writes only the count and the type, so the caller adds the data length and the
    // points. Two points of two one-byte coordinates make 4.
    xlDataLength(s, 4);
    xlRawBytes(s, "\x05\x05\xFB\x05", 4);
    xlPointList(s, op::kBezierRelPath, 3, kPointTypeSInt16);
    xlDataLength(s, 12);
    // Three points, the number one curve segment takes, with two 16-bit coordinates each: 3 x 2 x
    // 2 = 12 bytes.
    xlRawBytes(s, "\x01\x00\x01\x00\x02\x00\x02\x00\x03\x00\x03\x00", 12);
    xlCloseSubPath(s);
    xlArcPath<int16_t>(s, 0, 0, 100, 50, 10, 0, 0, 20, 1);
    xlBoxAndPoints<int16_t>(s, op::kChordPath, 0, 0, 100, 50, 10, 0, 0, 20);
    xlBoxAndPoints<int16_t>(s, op::kPiePath, 0, 0, 100, 50, 10, 0, 0, 20);
    xlBox<int16_t>(s, op::kEllipsePath, 0, 0, 100, 50);
    xlRoundRectangle<int16_t>(s, op::kRoundRectanglePath, 0, 0, 100, 50, 8, 8);
    xlPaintPath(s);
    xlBeginScan(s);
    // Unlike the point lists, this header already includes its data length, so no xlDataLength
    // follows. One pair is announced, and the two 16-bit values after it must match that.
    xlScanLineHeader(s, 10, 20, 1);
    xlRaw16(s, 0);
    xlRaw16(s, 30);
    xlEndScan(s);
    // Indexed pixels need a palette in the current colour space. Two gray entries cover both
    // values of a one-bit pixel.
    xlSetColorSpace(s, kColorSpaceGray, kPaletteDepth8, kPalette, 2);
    xlSetCursor<int16_t>(s, 0, 0);
    xlBeginImage(s, kColorMappingIndexed, 0, 8, 1, 8, 1);
    xlReadImage(s, 0, 1, 0);
    xlDataLength(s, 4);
    // Eight one-bit pixels fill one byte, and the row is padded to four. The explicit length is
    // needed because the literal contains zero bytes.
    xlRawBytes(s, "\xAA\0\0\0", 4);
    xlEndImage(s);
    xlBeginRastPattern(s, kColorMappingIndexed, 0, 8, 1, 8, 8, 1, 0);
    xlReadRastPattern(s, 0, 1, 0);
    xlDataLength(s, 4);
    xlRawBytes(s, "\xAA\0\0\0", 4);
    xlEndRastPattern(s);
    xlSetColorSpace(s, kColorSpaceGray);
    // Selects the pattern defined above under the same number, 1, so the definition has to come
    // first.
    xlSourcePattern(s, 0, int16_t{1});
    xlSetColorSpace(s, kColorSpaceRGB);
    xlSourceRGB(s, 1, kRGB, 3);
    xlEndPage(s, 1);
    xlCloseDataSource(s);
    xlEndSession(s);
    // Flushing first moves buffered bytes to the sink, so the status check covers the last write
    // too. The status must be read before the stream is destroyed.
    xlStreamFlush(s);
    EXPECT_EQ(s->status, 0);
    xlStreamDestroy(s);
    qvtest::PclXlReader r(sink.bytes());
    std::string errors;
    for (const std::string& e : r.errors()) errors += e + "\n";
    EXPECT_TRUE(r.errors().empty()) << errors;
    EXPECT_EQ(r.pages(), 1);
    const auto lines = r.find("LineRelPath");
    // ASSERT stops the test here, because the next line dereferences the first entry.
    ASSERT_EQ(lines.size(), 1u);
    // The bytes 05 05 FB 05 read as signed offsets, so FB is -5 and the points are (5, 5) and (-5,
    // 5).
    EXPECT_EQ(qvtest::relativePoints(*lines[0]), (std::vector<std::pair<int, int>>{{5, 5}, {-5, 5}}));
}
