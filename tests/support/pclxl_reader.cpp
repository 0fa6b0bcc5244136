/*
 * Reads a binary PCL XL stream and records breaches of the protocol with their byte offsets,
 * keeping the operators for tests to query. read() checks the header line and then goes tag by
 * tag: values and attribute identifiers gather until an operator takes them, then readData fetches
 * its data and checkOperator and checkNesting judge it. Damage that loses the reading position
 * ends the run, while a broken rule is noted and reading goes on. collectFonts works afterwards on
 * the finished operator list and assembles the downloaded fonts with their characters.
 */
#include "support/pclxl_reader.h"

#include <cstring>
#include <set>
#include <sstream>

#include "runtime/byte_order.h"
#include "support/print_stream_reader.h"

namespace qvtest {

namespace {

// Protocol names of the operators (classes 1.1 to 3.0).
const std::map<uint8_t, const char*>& operatorNames() {
    // A tag missing here ends the reading as unknown. A name listed here but not in rules(), such
    // as Query, is still read, but checkOperator reports that it has no rules.
    static const std::map<uint8_t, const char*> names = {
        {0x41, "BeginSession"}, {0x42, "EndSession"}, {0x43, "BeginPage"}, {0x44, "EndPage"},
        {0x46, "VendorUnique"}, {0x47, "Comment"}, {0x48, "OpenDataSource"}, {0x49, "CloseDataSource"},
        {0x4A, "EchoComment"}, {0x4B, "Query"}, {0x4C, "Diagnostic3"}, {0x4F, "BeginFontHeader"},
        {0x50, "ReadFontHeader"}, {0x51, "EndFontHeader"}, {0x52, "BeginChar"}, {0x53, "ReadChar"},
        {0x54, "EndChar"}, {0x55, "RemoveFont"}, {0x56, "SetCharAttributes"}, {0x57, "SetDefaultGS"},
        {0x58, "SetColorTreatment"}, {0x5B, "BeginStream"}, {0x5C, "ReadStream"}, {0x5D, "EndStream"},
        {0x5E, "ExecStream"}, {0x5F, "RemoveStream"}, {0x60, "PopGS"}, {0x61, "PushGS"},
        {0x62, "SetClipReplace"}, {0x63, "SetBrushSource"}, {0x64, "SetCharAngle"}, {0x65, "SetCharScale"},
        {0x66, "SetCharShear"}, {0x67, "SetClipIntersect"}, {0x68, "SetClipRectangle"},
        {0x69, "SetClipToPage"}, {0x6A, "SetColorSpace"}, {0x6B, "SetCursor"}, {0x6C, "SetCursorRel"},
        {0x6D, "SetHalftoneMethod"}, {0x6E, "SetFillMode"}, {0x6F, "SetFont"}, {0x70, "SetLineDash"},
        {0x71, "SetLineCap"}, {0x72, "SetLineJoin"}, {0x73, "SetMiterLimit"}, {0x74, "SetPageDefaultCTM"},
        {0x75, "SetPageOrigin"}, {0x76, "SetPageRotation"}, {0x77, "SetPageScale"},
        {0x78, "SetPatternTxMode"}, {0x79, "SetPenSource"}, {0x7A, "SetPenWidth"}, {0x7B, "SetROP"},
        {0x7C, "SetSourceTxMode"}, {0x7D, "SetCharBoldValue"}, {0x7E, "SetNeutralAxis"},
        {0x7F, "SetClipMode"}, {0x80, "SetPathToClip"}, {0x81, "SetCharSubMode"},
        {0x82, "BeginUserDefinedLineCap"}, {0x83, "EndUserDefinedLineCap"}, {0x84, "CloseSubPath"},
        {0x85, "NewPath"}, {0x86, "PaintPath"}, {0x91, "ArcPath"}, {0x92, "SetColorTrapping"},
        {0x93, "BezierPath"}, {0x94, "SetAdaptiveHalftoning"}, {0x95, "BezierRelPath"}, {0x96, "Chord"},
        {0x97, "ChordPath"}, {0x98, "Ellipse"}, {0x99, "EllipsePath"}, {0x9B, "LinePath"},
        {0x9D, "LineRelPath"}, {0x9E, "Pie"}, {0x9F, "PiePath"}, {0xA0, "Rectangle"},
        {0xA1, "RectanglePath"}, {0xA2, "RoundRectangle"}, {0xA3, "RoundRectanglePath"}, {0xA8, "Text"},
        {0xA9, "TextPath"}, {0xB0, "BeginImage"}, {0xB1, "ReadImage"}, {0xB2, "EndImage"},
        {0xB3, "BeginRastPattern"}, {0xB4, "ReadRastPattern"}, {0xB5, "EndRastPattern"},
        {0xB6, "BeginScan"}, {0xB8, "EndScan"}, {0xB9, "ScanLineRel"}, {0xBF, "PassThrough"},
    };
    return names;
}

// Attribute identifiers used below, by their protocol names.
enum Attr {
    // The enum is unscoped so that its values convert to int, the key of the attribute maps and of
    // the tables below.
    DeviceMatrix = 33, DitherMatrixDataType = 34, DitherOrigin = 35, MediaDestination = 36,
    MediaSize = 37, MediaSource = 38, MediaType = 39, Orientation = 40, CustomMediaSize = 47,
    CustomMediaSizeUnits = 48, PageCopies = 49, DitherMatrixSize = 50, DitherMatrixDepth = 51,
    SimplexPageMode = 52, DuplexPageMode = 53, DuplexPageSide = 54, ClipMode = 84, CommentData = 129,
    DataOrg = 130, Measure = 134, SourceType = 136, UnitsPerMeasure = 137, ErrorReport = 143,
    VendorCode = 145, VendorDataLength = 146, FontName = 168,
    PaletteDepth = 2, ColorSpace = 3, NullBrush = 4, NullPen = 5, PaletteData = 6, PatternSelectID = 8,
    GrayLevel = 9, RGBColor = 11, PatternOrigin = 12, NewDestinationSize = 13, PrimaryArray = 14,
    PrimaryDepth = 15, PageAngle = 41, PageOrigin = 42, PageScale = 43, ROP3 = 44, TxMode = 45,
    ArcDirection = 65, BoundingBox = 66, DashOffset = 67, EllipseDimension = 68, EndPoint = 69,
    FillMode = 70, LineCapStyle = 71, LineJoinStyle = 72, MiterLength = 73, LineDashStyle = 74,
    PenWidth = 75, Point = 76, NumberOfPoints = 77, SolidLine = 78, StartPoint = 79, PointType = 80,
    ControlPoint1 = 81, ControlPoint2 = 82, ClipRegion = 83, ColorDepth = 98, BlockHeight = 99,
    ColorMapping = 100, CompressMode = 101, DestinationSize = 103, PatternPersistence = 104,
    PatternDefineID = 105, SourceHeight = 107, SourceWidth = 108, StartLine = 109, PadBytesMultiple = 110,
    BlockByteLength = 111, NumberOfScanLines = 115, CharAngle = 161, CharScale = 164, CharShear = 165,
    CharSize = 166, SymbolSet = 170, TextData = 171, CharSubModeArray = 172, WritingMode = 173,
    XSpacingData = 175, YSpacingData = 176, CharBoldValue = 177, CharCode = 162, CharDataSize = 163,
    FontHeaderLength = 167, FontFormat = 169, StreamName = 139, StreamDataLength = 140,
};

// The colour sources of SetBrushSource and SetPenSource (one of them).
const std::set<int> kSourceAttributes = {GrayLevel, RGBColor, PatternSelectID, PrimaryArray};

// The attributes an operator takes: those it needs and those it may have.
struct Rule {
    std::set<int> required;
    // An attribute found in neither set is reported as one the operator does not take.
    std::set<int> optional;
};

// An empty entry, as for EndSession, means that the operator takes no attributes at all. A new
// operator needs a row here as well as in operatorNames(), under the same spelling. A std::map
// keeps the first of two rows with one key, so a changed copy further down would have no effect.
const std::map<std::string, Rule>& rules() {
    static const std::map<std::string, Rule> table = {
        {"BeginSession", {{UnitsPerMeasure, Measure}, {ErrorReport}}},
        {"EndSession", {}},
        {"OpenDataSource", {{SourceType, DataOrg}, {}}},
        {"CloseDataSource", {}},
        {"BeginPage",
         {{Orientation},
          {MediaSize, CustomMediaSize, CustomMediaSizeUnits, MediaSource, MediaType, MediaDestination,
           SimplexPageMode, DuplexPageMode, DuplexPageSide}}},
        {"EndPage", {{}, {PageCopies}}},
        {"Comment", {{}, {CommentData}}},
        {"VendorUnique", {{VendorCode}, {146, 147, 148, 149, 150, 151, 152, 153, 154, 155}}},
        {"SetClipMode", {{ClipMode}, {}}},
        {"SetHalftoneMethod",
         {{}, {DeviceMatrix, DitherMatrixDataType, DitherOrigin, DitherMatrixSize, DitherMatrixDepth}}},
        {"RemoveFont", {{FontName}, {}}},
        {"SetPageDefaultCTM", {}},
        {"PushGS", {}},
        {"PopGS", {}},
        {"NewPath", {}},
        {"CloseSubPath", {}},
        {"SetClipToPage", {}},
        {"SetPathToClip", {}},
        {"PaintPath", {}},
        {"SetCursor", {{Point}, {}}},
        {"SetCursorRel", {{Point}, {}}},
        {"ArcPath", {{BoundingBox, StartPoint, EndPoint}, {ArcDirection}}},
        {"ChordPath", {{BoundingBox, StartPoint, EndPoint}, {}}},
        {"Chord", {{BoundingBox, StartPoint, EndPoint}, {}}},
        {"PiePath", {{BoundingBox, StartPoint, EndPoint}, {}}},
        {"Pie", {{BoundingBox, StartPoint, EndPoint}, {}}},
        {"EllipsePath", {{BoundingBox}, {}}},
        {"Ellipse", {{BoundingBox}, {}}},
        {"RectanglePath", {{BoundingBox}, {}}},
        {"Rectangle", {{BoundingBox}, {}}},
        {"RoundRectanglePath", {{BoundingBox, EllipseDimension}, {}}},
        {"RoundRectangle", {{BoundingBox, EllipseDimension}, {}}},
        {"LinePath", {{}, {EndPoint, NumberOfPoints, PointType}}},
        {"LineRelPath", {{}, {EndPoint, NumberOfPoints, PointType}}},
        {"BezierPath", {{}, {ControlPoint1, ControlPoint2, EndPoint, NumberOfPoints, PointType}}},
        {"BezierRelPath", {{}, {ControlPoint1, ControlPoint2, EndPoint, NumberOfPoints, PointType}}},
        {"SetBrushSource",
         {{}, {GrayLevel, RGBColor, NullBrush, PatternSelectID, PatternOrigin, NewDestinationSize, PrimaryArray,
               PrimaryDepth}}},
        {"SetPenSource",
         {{}, {GrayLevel, RGBColor, NullPen, PatternSelectID, PatternOrigin, NewDestinationSize, PrimaryArray,
               PrimaryDepth}}},
        {"SetColorSpace", {{}, {ColorSpace, PaletteDepth, PaletteData, 17, 18, 19, 20, 21}}},
        {"SetLineDash", {{}, {LineDashStyle, DashOffset, SolidLine}}},
        {"SetPenWidth", {{PenWidth}, {}}},
        {"SetLineCap", {{LineCapStyle}, {}}},
        {"SetLineJoin", {{LineJoinStyle}, {}}},
        {"SetMiterLimit", {{MiterLength}, {}}},
        {"SetFillMode", {{FillMode}, {}}},
        {"SetROP", {{ROP3}, {}}},
        {"SetPatternTxMode", {{TxMode}, {}}},
        {"SetSourceTxMode", {{TxMode}, {}}},
        {"SetClipReplace", {{ClipRegion}, {}}},
        {"SetClipIntersect", {{ClipRegion}, {}}},
        {"SetClipRectangle", {{BoundingBox, ClipRegion}, {}}},
        {"SetPageOrigin", {{PageOrigin}, {}}},
        {"SetPageRotation", {{PageAngle}, {}}},
        {"SetPageScale", {{PageScale}, {Measure, UnitsPerMeasure}}},
        {"BeginImage", {{ColorMapping, ColorDepth, SourceWidth, SourceHeight, DestinationSize}, {}}},
        {"ReadImage", {{StartLine, BlockHeight, CompressMode}, {PadBytesMultiple, BlockByteLength}}},
        {"EndImage", {}},
        {"BeginRastPattern",
         {{ColorMapping, ColorDepth, SourceWidth, SourceHeight, DestinationSize, PatternDefineID},
          {PatternPersistence}}},
        {"ReadRastPattern", {{StartLine, BlockHeight, CompressMode}, {PadBytesMultiple, BlockByteLength}}},
        {"EndRastPattern", {}},
        {"BeginScan", {}},
        {"EndScan", {}},
        {"ScanLineRel", {{}, {NumberOfScanLines}}},
        {"Text", {{TextData}, {XSpacingData, YSpacingData}}},
        {"TextPath", {{TextData}, {XSpacingData, YSpacingData}}},
        {"SetFont", {{FontName, CharSize, SymbolSet}, {}}},
        {"SetCharAngle", {{CharAngle}, {}}},
        {"SetCharScale", {{CharScale}, {}}},
        {"SetCharShear", {{CharShear}, {}}},
        {"SetCharBoldValue", {{CharBoldValue}, {}}},
        {"SetCharSubMode", {{CharSubModeArray}, {}}},
        {"SetCharAttributes", {{WritingMode}, {}}},
        {"BeginFontHeader", {{FontName, FontFormat}, {}}},
        {"ReadFontHeader", {{FontHeaderLength}, {}}},
        {"EndFontHeader", {}},
        {"BeginChar", {{FontName}, {}}},
        {"ReadChar", {{CharCode, CharDataSize}, {}}},
        {"EndChar", {}},
        {"RemoveFont", {{FontName}, {}}},
        {"BeginStream", {{StreamName}, {}}},
        {"ReadStream", {{StreamDataLength}, {}}},
        {"EndStream", {}},
        {"ExecStream", {{StreamName}, {}}},
        {"RemoveStream", {{StreamName}, {}}},
    };
    return table;
}

// Which data types an attribute may carry: "shape:type" keys.
std::string typeKey(XlShape shape, XlType type) {
    // The words are picked by the enumerators' numeric values, so both lists have to follow the
    // order in which XlShape and XlType are declared. The result, such as "xy uint16", has to
    // match the spelling used in attributeTypes() letter for letter.
    static const char* shapes[] = {"scalar", "xy", "box", "array"};
    static const char* types[] = {"ubyte", "uint16", "uint32", "sint16", "sint32", "real32"};
    return std::string(shapes[static_cast<int>(shape)]) + " " + types[static_cast<int>(type)];
}

// An attribute without a row here, such as PatternOrigin or PrimaryArray, is accepted with
// whatever type it has, because checkOperator compares types only when it finds an entry.
const std::map<int, std::set<std::string>>& attributeTypes() {
    static const std::map<int, std::set<std::string>> table = {
        {UnitsPerMeasure, {"xy uint16", "xy real32"}},
        {Measure, {"scalar ubyte"}},
        {ErrorReport, {"scalar ubyte"}},
        {SourceType, {"scalar ubyte"}},
        {DataOrg, {"scalar ubyte"}},
        {Orientation, {"scalar ubyte"}},
        {MediaSize, {"scalar ubyte", "array ubyte"}},
        {MediaSource, {"scalar ubyte"}},
        {MediaType, {"array ubyte"}},
        {CustomMediaSize, {"xy uint16", "xy real32"}},
        {CustomMediaSizeUnits, {"scalar ubyte"}},
        {PageCopies, {"scalar uint16"}},
        {CommentData, {"array ubyte", "array uint16"}},
        {ClipMode, {"scalar ubyte"}},
        {DeviceMatrix, {"scalar ubyte"}},
        {DitherMatrixDataType, {"scalar ubyte"}},
        {DitherMatrixSize, {"xy uint16"}},
        {DitherMatrixDepth, {"scalar ubyte"}},
        {DitherOrigin, {"xy sint16"}},
        {VendorCode, {"scalar uint32"}},
        {VendorDataLength, {"scalar uint32"}},
        {FontName, {"array ubyte"}},
        {BoundingBox, {"box sint16", "box uint16", "box sint32", "box uint32", "box real32"}},
        {Point, {"xy sint16", "xy uint16", "xy sint32", "xy uint32", "xy real32"}},
        {StartPoint, {"xy sint16", "xy uint16", "xy sint32", "xy uint32", "xy real32"}},
        {EndPoint, {"xy sint16", "xy uint16", "xy sint32", "xy uint32", "xy real32"}},
        {ControlPoint1, {"xy sint16", "xy uint16", "xy sint32", "xy uint32", "xy real32"}},
        {ControlPoint2, {"xy sint16", "xy uint16", "xy sint32", "xy uint32", "xy real32"}},
        {EllipseDimension, {"xy uint16", "xy sint16", "xy uint32", "xy sint32", "xy real32"}},
        {PageOrigin, {"xy sint16", "xy uint16", "xy sint32", "xy real32"}},
        {PageAngle, {"scalar sint16", "scalar real32"}},
        {PageScale, {"xy real32", "xy uint16"}},
        {ArcDirection, {"scalar ubyte"}},
        {NumberOfPoints, {"scalar uint16"}},
        {PointType, {"scalar ubyte"}},
        {GrayLevel, {"scalar ubyte", "scalar real32"}},
        {RGBColor, {"array ubyte", "array real32"}},
        {NullBrush, {"scalar ubyte"}},
        {NullPen, {"scalar ubyte"}},
        {PatternSelectID, {"scalar sint16"}},
        {NewDestinationSize, {"xy uint16"}},
        {ColorSpace, {"scalar ubyte"}},
        {PaletteDepth, {"scalar ubyte"}},
        {PaletteData, {"array ubyte"}},
        {LineDashStyle, {"array uint16", "array ubyte", "array sint16"}},
        {DashOffset, {"scalar uint16", "scalar sint16"}},
        {SolidLine, {"scalar ubyte"}},
        {PenWidth, {"scalar uint16", "scalar real32", "scalar ubyte"}},
        {LineCapStyle, {"scalar ubyte"}},
        {LineJoinStyle, {"scalar ubyte"}},
        {MiterLength, {"scalar uint16", "scalar real32", "scalar ubyte"}},
        {FillMode, {"scalar ubyte"}},
        {ROP3, {"scalar ubyte"}},
        {TxMode, {"scalar ubyte"}},
        {ClipRegion, {"scalar ubyte"}},
        {ColorMapping, {"scalar ubyte"}},
        {ColorDepth, {"scalar ubyte"}},
        {SourceWidth, {"scalar uint16", "scalar uint32"}},
        {SourceHeight, {"scalar uint16", "scalar uint32"}},
        {DestinationSize, {"xy uint16", "xy uint32"}},
        {StartLine, {"scalar uint16", "scalar uint32"}},
        {BlockHeight, {"scalar uint16", "scalar uint32"}},
        {CompressMode, {"scalar ubyte"}},
        {PatternDefineID, {"scalar sint16"}},
        {PatternPersistence, {"scalar ubyte"}},
        {NumberOfScanLines, {"scalar uint16"}},
        {TextData, {"array ubyte", "array uint16"}},
        {XSpacingData, {"array ubyte", "array sint16"}},
        {YSpacingData, {"array ubyte", "array sint16"}},
        {CharSize, {"scalar real32", "scalar uint16"}},
        {SymbolSet, {"scalar uint16"}},
        {CharAngle, {"scalar sint16", "scalar real32"}},
        {CharScale, {"xy real32"}},
        {CharShear, {"xy real32", "xy sint16"}},
        {CharBoldValue, {"scalar real32"}},
        {CharSubModeArray, {"array ubyte"}},
        {WritingMode, {"scalar ubyte"}},
        {FontFormat, {"scalar ubyte"}},
        {FontHeaderLength, {"scalar uint16"}},
        {CharCode, {"scalar uint16"}},
        // The format gives uint16; uint32 is taken by interpreters as well.
        {CharDataSize, {"scalar uint16", "scalar uint32"}},
        {StreamName, {"array ubyte", "array uint16"}},
        {StreamDataLength, {"scalar uint32"}},
    };
    return table;
}

// Enumerated attributes: the values a strict interpreter takes.
const std::map<int, std::pair<int, int>>& enumerations() {
    // Both bounds are inclusive: Orientation takes 0, 1, 2 and 3. Attributes without a row are not
    // checked for their value, and checkOperator applies the range to scalars only.
    static const std::map<int, std::pair<int, int>> table = {
        {Measure, {0, 2}},      {ErrorReport, {0, 6}},        {SourceType, {0, 0}},
        {DataOrg, {0, 1}},      {FontFormat, {0, 0}},      {Orientation, {0, 3}},        {CustomMediaSizeUnits, {0, 2}},
        {ClipMode, {0, 1}},     {DitherMatrixDataType, {0, 0}}, {DitherMatrixDepth, {0, 2}},
        {DeviceMatrix, {0, 1}}, {SimplexPageMode, {0, 0}},    {DuplexPageMode, {0, 1}},
        {DuplexPageSide, {0, 1}},
        {ArcDirection, {0, 1}},   {PointType, {0, 3}},          {ColorSpace, {1, 2}},
        {PaletteDepth, {2, 2}},   {SolidLine, {0, 0}},          {LineCapStyle, {0, 3}},
        {LineJoinStyle, {0, 3}},  {FillMode, {0, 1}},           {TxMode, {0, 1}},
        {ClipRegion, {0, 1}},     {ColorMapping, {0, 1}},       {ColorDepth, {0, 2}},
        {CompressMode, {0, 3}},   {PatternPersistence, {0, 2}}, {WritingMode, {0, 1}},
        {NullBrush, {0, 0}},      {NullPen, {0, 0}},
    };
    return table;
}

// CompressMode 5: an adaptive row compression some printers take beside
// the public modes 0 to 3; listed as an extension, never an error.
constexpr int kAdaptiveCompression = 5;

// These bytes are skipped between tags. Inside values and data blocks they are ordinary content,
// since those are consumed by their length.
bool isWhitespace(uint8_t b) { return b == 0x00 || (b >= 0x09 && b <= 0x0D) || b == 0x20; }

// Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0, where a cast
// would give 1065353216.
double decodeReal(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::string hex(unsigned value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << value;
    return out.str();
}

}  // namespace

// Turns each number into one char, so 65, 66 gives "AB". Of a uint16 element above 255 just the
// low byte survives.
std::string XlValue::text() const {
    std::string out;
    for (double n : numbers) out.push_back(static_cast<char>(static_cast<int>(n)));
    return out;
}

// Gives nullptr when the attribute is missing, so callers test the result or ask has() first. The
// pointer leads into this operator's own map and is good only as long as that entry lives.
const XlValue* XlOperator::attribute(int id) const {
    auto it = attributes.find(id);
    return it == attributes.end() ? nullptr : &it->second;
}

void PclXlReader::error(std::size_t at, const std::string& what) {
    errors_.push_back("at " + std::to_string(at) + ": " + what);
}

// The subtraction cannot wrap, because pos_ does not pass the end of the stream; adding n to pos_
// instead could overflow for a huge length.
bool PclXlReader::need(std::size_t n) { return in_.size() - pos_ >= n; }

// Reads little-endian, so 34 12 gives 0x1234, and moves pos_ on. It does not check bounds: the
// caller has to ask need(n) first, and n may be 4 at most to fit the result.
uint32_t PclXlReader::get(std::size_t n) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(in_[pos_ + i]) << (8 * i);
    pos_ += n;
    return v;
}

// Replaces the results of an earlier call, so one reader can serve several streams in turn.
// Nothing is returned or thrown for a bad stream; the caller has to look at the recorded errors.
// An early return skips endChecks, so a stream given up halfway is not blamed as well for the page
// or session still open at that point.
void PclXlReader::read(const std::vector<uint8_t>& stream) {
    *this = PclXlReader();
    in_ = stream;
    readHeader();
    // Any complaint about the header ends the run, an unknown protocol class included.
    if (!errors_.empty()) return;
    // A value comes first, then the identifier that names it, and the operator follows its whole
    // list. So C0 01 F8 03 6A is the ubyte 1, as attribute 3 (ColorSpace), for SetColorSpace.
    std::map<int, XlValue> pending;
    bool haveValue = false;
    XlValue value;
    while (pos_ < in_.size()) {
        std::size_t at = pos_;
        uint8_t tag = in_[pos_++];
        if (isWhitespace(tag)) continue;
        // The four ranges are scalars, arrays, pairs and boxes. The low three bits give the number
        // type, 0 to 5, which is why each range stops short of 6 and 7.
        if ((tag >= 0xC0 && tag <= 0xC5) || (tag >= 0xC8 && tag <= 0xCD) || (tag >= 0xD0 && tag <= 0xD5) ||
            (tag >= 0xE0 && tag <= 0xE5)) {
            // Only noted: the new value replaces the unnamed one and reading goes on.
            if (haveValue) error(at, "a value not followed by an attribute identifier");
            if (!readValue(tag, &value)) return;
            haveValue = true;
        } else if (tag == 0xF8 || tag == 0xF9) {
            std::size_t width = tag == 0xF8 ? 1 : 2;
            if (!need(width)) {
                error(at, "attribute identifier cut short");
                return;
            }
            // The identifier is consumed before the check for a value, so reading can carry on
            // behind it when the value is missing.
            int id = static_cast<int>(get(width));
            if (!haveValue) {
                error(at, "attribute " + std::to_string(id) + " without a value");
                continue;
            }
            // The later value replaces the earlier one, so the operator sees the last one given.
            if (pending.count(id) != 0) error(at, "attribute " + std::to_string(id) + " given twice");
            pending[id] = value;
            haveValue = false;
        } else if (tag == 0xFA || tag == 0xFB) {
            // readData consumes the data that belong to an operator, so a data tag met here
            // follows something that announced none.
            error(at, "embedded data where no operator expects it");
            return;
        } else if (tag == 0xBA) {
            // Pass-through has its own form: the tag, a two-byte length and raw bytes. It is kept
            // apart in passThroughs_ and does not show up among the operators. Attributes already
            // waiting are left in place for the next operator.
            if (haveValue || !pending.empty()) error(at, "pass-through inside an attribute list");
            if (!need(2)) {
                error(at, "pass-through length cut short");
                return;
            }
            std::size_t length = get(2);
            if (!need(length)) {
                error(at, "pass-through data cut short");
                return;
            }
            XlPassThrough pass;
            pass.offset = at;
            pass.data.assign(in_.begin() + static_cast<std::ptrdiff_t>(pos_),
                             in_.begin() + static_cast<std::ptrdiff_t>(pos_ + length));
            pos_ += length;
            passThroughs_.push_back(std::move(pass));
        } else if (operatorNames().count(tag) != 0) {
            if (haveValue) error(at, "a value not followed by an attribute identifier");
            haveValue = false;
            XlOperator op;
            op.code = tag;
            op.name = operatorNames().at(tag);
            op.offset = at;
            op.attributes = std::move(pending);
            // A moved-from map is valid but its contents are unspecified, so it is emptied before
            // the next operator's attributes go in.
            pending.clear();
            // Has to run before the next tag is read, as it moves pos_ past the operator's data.
            // The two checks need the operator whole, so they come before it is moved into the
            // list.
            readData(op);
            checkOperator(op);
            checkNesting(op);
            operators_.push_back(std::move(op));
        } else {
            error(at, "unknown tag " + hex(tag));
            return;
        }
    }
    // A complete stream leaves nothing waiting, because each operator takes the whole list in
    // front of it.
    if (haveValue || !pending.empty()) error(pos_, "attributes at the end with no operator");
    endChecks();
}

void PclXlReader::readHeader() {
    if (in_.empty()) {
        error(0, "empty stream");
        return;
    }
    // The first byte names the binding. Just the little-endian one is read here, which get()
    // relies on for its byte order.
    if (in_[0] != ')') {
        error(0, "the stream does not announce the binary little-endian binding");
        return;
    }
    std::size_t lf = 0;
    while (lf < in_.size() && in_[lf] != 0x0A) ++lf;
    if (lf == in_.size()) {
        error(0, "the header line has no line feed");
        return;
    }
    header_.assign(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(lf));
    // The tags start right behind the line feed.
    pos_ = lf + 1;
    // ") <text>;<class>;<revision>[;...]"
    std::size_t first = header_.find(';');
    // The length test has to precede the look at the second character. A line such as ")
    // text;2;1;more" passes and gives class 2 and revision 1.
    if (first == std::string::npos || header_.size() < 2 || header_[1] != ' ') {
        error(0, "malformed header line: " + header_);
        return;
    }
    char* end = nullptr;
    protocolClass_ = static_cast<int>(std::strtol(header_.c_str() + first + 1, &end, 10));
    // strtol stops at the first character that is not part of the number, which has to be the next
    // semicolon. With no digits between the semicolons the class becomes 0, and the range check
    // below refuses it.
    if (end == nullptr || *end != ';') {
        error(0, "header line without a protocol revision: " + header_);
        return;
    }
    // The revision is not checked: if no number follows the semicolon it is 0.
    protocolRevision_ = static_cast<int>(std::strtol(end + 1, &end, 10));
    if (protocolClass_ < 1 || protocolClass_ > 3) error(0, "unknown protocol class in " + header_);
}

// Called with the tag already consumed, so the value's offset is one byte back. On false the
// position is no longer on a tag boundary and read() has to stop. On success `value` is wholly
// overwritten, so the caller can use the same object again.
bool PclXlReader::readValue(uint8_t tag, XlValue* value) {
    std::size_t at = pos_ - 1;
    static const XlType kTypes[] = {XlType::UByte, XlType::UInt16, XlType::UInt32,
                                    XlType::SInt16, XlType::SInt32, XlType::Real32};
    static const std::size_t kWidths[] = {1, 2, 4, 2, 4, 4};
    int typeIndex = tag & 0x07;
    if (typeIndex > 5) {
        error(at, "unknown data type tag " + hex(tag));
        return false;
    }
    value->type = kTypes[typeIndex];
    value->numbers.clear();
    std::size_t width = kWidths[typeIndex];
    std::size_t count = 1;
    // The upper five bits give the shape and the lower three the type. 0xD3 is 0xD0, a pair, with
    // type 3, sint16: two numbers of 2 bytes each.
    switch (tag & 0xF8) {
        case 0xC0: value->shape = XlShape::Scalar; break;
        case 0xD0: value->shape = XlShape::XY; count = 2; break;
        case 0xE0: value->shape = XlShape::Box; count = 4; break;
        default: {  // 0xC8 arrays: a ubyte or uint16 count
            value->shape = XlShape::Array;
            if (!need(1)) {
                error(at, "array cut short");
                return false;
            }
            // The length of an array is itself a tagged scalar: C8 C0 03 41 42 43 is an array of
            // three ubytes.
            uint8_t countTag = in_[pos_++];
            if (countTag != 0xC0 && countTag != 0xC1) {
                error(at, "array length is neither a ubyte nor a uint16");
                return false;
            }
            std::size_t n = countTag == 0xC0 ? 1 : 2;
            if (!need(n)) {
                error(at, "array length cut short");
                return false;
            }
            count = get(n);
        }
    }
    // Tests the whole value at once, so the get() calls in the loop below stay within the stream.
    if (!need(width * count)) {
        error(at, "value cut short");
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t raw = get(width);
        // A double holds 32-bit integers, signed or unsigned, and real32 values exactly, so one
        // list of numbers serves the six types.
        double v = 0;
        switch (value->type) {
            case XlType::UByte:
            case XlType::UInt16:
            case XlType::UInt32: v = raw; break;
            // get() returns an unsigned number; the cast to 16 bits brings the sign back, so
            // 0xFFFF becomes -1.
            case XlType::SInt16: v = static_cast<int16_t>(raw); break;
            case XlType::SInt32: v = static_cast<int32_t>(raw); break;
            case XlType::Real32: v = decodeReal(raw); break;
        }
        value->numbers.push_back(v);
    }
    return true;
}

// Decides from the operator's name and attributes whether data must follow, then takes them in and
// moves pos_ behind them. An operator that matches no case is left without data, and a data tag
// after it is then reported by read() as unexpected.
void PclXlReader::readData(XlOperator& op) {
    // The operators that carry data, and how much they announce.
    long expected = -1;  // -1: no data; -2: some data, length not checked here
    if (op.name == "SetHalftoneMethod" && op.has(DitherMatrixSize)) {
        const XlValue* size = op.attribute(DitherMatrixSize);
        // One byte a cell: a matrix of 16 x 16 announces 256 bytes.
        expected = static_cast<long>(size->number(0) * size->number(1));
    } else if (op.name == "VendorUnique" && op.has(VendorDataLength)) {
        expected = static_cast<long>(op.attribute(VendorDataLength)->number());
    } else if ((op.name == "LinePath" || op.name == "LineRelPath" || op.name == "BezierPath" ||
                op.name == "BezierRelPath") &&
               op.has(NumberOfPoints)) {
        // Each point an x and a y of the PointType's width: 0 and 1 bytes,
        // 2 and 3 16-bit values.
        const double type = op.has(PointType) ? op.attribute(PointType)->number() : 0;
        // Three points of type 2 need 3 * 2 * 2 = 12 bytes; of type 0 they need 6.
        expected = static_cast<long>(op.attribute(NumberOfPoints)->number()) * 2 * (type >= 2 ? 2 : 1);
    } else if (op.name == "ReadStream" && op.has(StreamDataLength)) {
        expected = static_cast<long>(op.attribute(StreamDataLength)->number());
    } else if (op.name == "ReadImage" || op.name == "ReadRastPattern" || op.name == "ReadFontHeader" ||
               op.name == "ReadChar" || op.name == "ScanLineRel" || op.name == "ReadStream") {
        expected = -2;
    }
    if (expected == -1) return;
    // VendorUnique data follows raw, without a length tag.
    if (op.name == "VendorUnique") {
        if (!need(static_cast<std::size_t>(expected))) {
            error(op.offset, "VendorUnique data cut short");
            // This method returns nothing, so moving to the end is how it stops read()'s loop. The
            // end checks still run.
            pos_ = in_.size();
            return;
        }
        op.hasData = true;
        op.data.assign(in_.begin() + static_cast<std::ptrdiff_t>(pos_),
                       in_.begin() + static_cast<std::ptrdiff_t>(pos_ + static_cast<std::size_t>(expected)));
        pos_ += static_cast<std::size_t>(expected);
        return;
    }
    // Applies also when the announced length is 0: the tag has to be there. If it is missing pos_
    // stays put, and read() takes the same byte as the next tag.
    if (!need(1) || (in_[pos_] != 0xFA && in_[pos_] != 0xFB)) {
        error(op.offset, op.name + " without its embedded data");
        return;
    }
    // 0xFA is followed by a four-byte length, 0xFB by a one-byte length.
    std::size_t width = in_[pos_++] == 0xFA ? 4 : 1;
    if (!need(width)) {
        error(op.offset, op.name + ": data length cut short");
        pos_ = in_.size();
        return;
    }
    std::size_t length = get(width);
    if (!need(length)) {
        error(op.offset, op.name + ": embedded data cut short");
        pos_ = in_.size();
        return;
    }
    op.hasData = true;
    op.data.assign(in_.begin() + static_cast<std::ptrdiff_t>(pos_),
                   in_.begin() + static_cast<std::ptrdiff_t>(pos_ + length));
    pos_ += length;
    // The block's own length has already been used to move on, so a mismatch does not put the
    // reading out of step. A value of -2 is below zero and skips the comparison.
    if (expected >= 0 && static_cast<long>(length) != expected) {
        error(op.offset, op.name + ": " + std::to_string(length) + " data bytes where " +
                             std::to_string(expected) + " are announced");
    }
}

// Judges the attributes of one operator, against the tables first and then by rules that tie
// several attributes together. It also keeps colorSpace_ and paletteEntries_ up to date, which
// later operators are judged by, so operators have to pass through here in stream order. Whatever
// it finds, the operator is kept.
void PclXlReader::checkOperator(const XlOperator& op) {
    auto rule = rules().find(op.name);
    if (rule == rules().end()) {
        error(op.offset, op.name + ": the reader has no attribute rules for this operator");
        return;
    }
    for (int id : rule->second.required) {
        if (!op.has(id)) error(op.offset, op.name + " lacks attribute " + std::to_string(id));
    }
    for (const auto& [id, value] : op.attributes) {
        if (rule->second.required.count(id) == 0 && rule->second.optional.count(id) == 0) {
            error(op.offset, op.name + " does not take attribute " + std::to_string(id));
            continue;
        }
        auto types = attributeTypes().find(id);
        if (types != attributeTypes().end() && types->second.count(typeKey(value.shape, value.type)) == 0) {
            error(op.offset, op.name + ": attribute " + std::to_string(id) + " of type " +
                                 typeKey(value.shape, value.type));
        }
        // Has to come before the range check, because the enumeration of CompressMode ends at 3
        // and would make 5 an error.
        if (id == CompressMode && value.shape == XlShape::Scalar && value.number() == kAdaptiveCompression) {
            extensions_.push_back(op.name + " at " + std::to_string(op.offset) + ": CompressMode " +
                                  std::to_string(kAdaptiveCompression));
            continue;
        }
        auto range = enumerations().find(id);
        if (range != enumerations().end() && value.shape == XlShape::Scalar &&
            (value.number() < range->second.first || value.number() > range->second.second)) {
            error(op.offset, op.name + ": attribute " + std::to_string(id) + " has the value " +
                                 std::to_string(static_cast<long>(value.number())) + " outside its enumeration");
        }
    }
    if (op.name == "BeginPage") {
        if (!op.has(MediaSize) && !op.has(CustomMediaSize)) error(op.offset, "BeginPage without a media size");
        if (op.has(MediaSize) && op.has(CustomMediaSize)) error(op.offset, "BeginPage with two media sizes");
        // The comparison is true when just one of the two is present.
        if (op.has(CustomMediaSize) != op.has(CustomMediaSizeUnits)) {
            error(op.offset, "BeginPage: CustomMediaSize and its units go together");
        }
    }
    if (op.name == "SetBrushSource" || op.name == "SetPenSource") {
        int sources = 0;
        for (int id : kSourceAttributes) sources += op.has(id) ? 1 : 0;
        // A null brush or pen counts as a source too: GrayLevel together with NullBrush makes two
        // and is reported, and so is an operator with none.
        sources += (op.has(NullBrush) || op.has(NullPen)) ? 1 : 0;
        if (sources != 1) error(op.offset, op.name + " needs exactly one source");
        if (op.has(RGBColor) && op.attribute(RGBColor)->numbers.size() != 3)
            error(op.offset, op.name + ": RGBColor needs three values");
        // colorSpace_ is 1 for gray, 2 for RGB and 0 after BeginPage, so a colour set in a page
        // before its SetColorSpace is reported in either form.
        if (op.has(RGBColor) && colorSpace_ != 2) error(op.offset, op.name + ": RGBColor outside the RGB space");
        if (op.has(GrayLevel) && colorSpace_ != 1) error(op.offset, op.name + ": GrayLevel outside the gray space");
    }
    if (op.name == "SetColorSpace" && op.has(ColorSpace)) {
        colorSpace_ = static_cast<int>(op.attribute(ColorSpace)->number());
        // A colour space sent without a palette has none, so the count of an earlier palette must
        // not survive it.
        paletteEntries_ = 0;
        if (op.has(PaletteData)) {
            const std::size_t components = colorSpace_ == 2 ? 3 : 1;
            // With three bytes an entry in RGB, 768 bytes make 256 entries. A remainder is
            // reported and the count rounded down.
            const std::size_t n = op.attribute(PaletteData)->numbers.size();
            if (n % components != 0) error(op.offset, "SetColorSpace: palette of partial entries");
            paletteEntries_ = static_cast<int>(n / components);
        }
    }
    if ((op.name == "BeginImage" || op.name == "BeginRastPattern") && op.has(ColorMapping) && op.has(ColorDepth)) {
        static const int kBits[] = {1, 4, 8};
        const int depth = static_cast<int>(op.attribute(ColorDepth)->number());
        const int bits = kBits[depth < 0 || depth > 2 ? 0 : depth];
        // Depth code 1 means 4 bits and calls for exactly 16 entries; a longer palette is reported
        // just like a shorter one.
        if (op.attribute(ColorMapping)->number() == 1 && paletteEntries_ != (1 << bits))
            error(op.offset, op.name + ": an indexed image whose palette does not have 2^depth entries");
    }
    // Equal answers mean that both are present or both are missing, and each of these is wrong.
    if ((op.name == "LinePath" || op.name == "LineRelPath" || op.name == "BezierPath" ||
         op.name == "BezierRelPath") &&
        op.has(NumberOfPoints) == op.has(EndPoint)) {
        error(op.offset, op.name + ": either a point list or an end point");
    }
    if (op.name == "SetHalftoneMethod" && op.has(DitherMatrixSize) &&
        (!op.has(DitherMatrixDepth) || !op.has(DitherMatrixDataType))) {
        error(op.offset, "SetHalftoneMethod: a dither matrix needs its depth and data type");
    }
}

// Follows session, data source, page and block as flags that the operators switch. After a
// complaint the flag is still set as the operator asks, so that one misplaced operator does not
// bring a complaint about each one after it.
void PclXlReader::checkNesting(const XlOperator& op) {
    const std::string& n = op.name;
    auto wrong = [&](const char* why) { error(op.offset, n + " " + why); };
    if (!block_.empty()) {
        // Keyed by the operator's name without "Begin", which is what block_ holds. at() throws
        // for a name not listed, so a new kind of block needs a row here as well as the line that
        // sets block_.
        static const std::map<std::string, std::pair<std::string, std::string>> blocks = {
            {"Image", {"ReadImage", "EndImage"}},          {"RastPattern", {"ReadRastPattern", "EndRastPattern"}},
            {"Scan", {"ScanLineRel", "EndScan"}},          {"FontHeader", {"ReadFontHeader", "EndFontHeader"}},
            {"Char", {"ReadChar", "EndChar"}},             {"Stream", {"ReadStream", "EndStream"}},
        };
        const auto& [inside, end] = blocks.at(block_);
        if (n == end) {
            block_.clear();
        } else if (n != inside) {
            // The block stays open and the flags below are not touched, so an EndPage inside an
            // image neither closes nor counts the page.
            wrong(("inside a " + block_ + " block").c_str());
        }
        return;
    }
    if (n == "BeginSession") {
        if (inSession_) wrong("inside a session");
        inSession_ = true;
    } else if (n == "EndSession") {
        // The counter goes up just for a session closed in order, so sessions_ can be lower than
        // the number of EndSession operators.
        if (!inSession_ || inSource_) wrong("without an open session or with the data source open");
        else ++sessions_;
        inSession_ = false;
    } else if (n == "OpenDataSource") {
        if (!inSession_ || inSource_) wrong("outside a session or with a data source open");
        inSource_ = true;
    } else if (n == "CloseDataSource") {
        if (!inSource_ || inPage_) wrong("without a data source or inside a page");
        inSource_ = false;
    } else if (n == "BeginPage") {
        if (!inSource_ || inPage_) wrong("outside a data source or inside a page");
        inPage_ = true;
        // A page starts without a colour space a colour could be read in.
        colorSpace_ = 0;
        paletteEntries_ = 0;
    } else if (n == "EndPage") {
        if (!inPage_) wrong("outside a page");
        else ++pages_;
        inPage_ = false;
    } else if (n == "BeginFontHeader" || n == "BeginChar" || n == "BeginStream") {
        // Fonts, characters and streams may be sent between pages, so an open data source is
        // enough and no page is asked for.
        if (!inSource_) wrong("outside a data source");
        // Drops the five letters of "Begin": "BeginFontHeader" leaves "FontHeader".
        block_ = n.substr(5);
    } else if (n == "Comment" || n == "VendorUnique" || n == "RemoveFont" || n == "EchoComment" ||
               n == "ExecStream" || n == "RemoveStream") {
        // A Comment may stand even outside a session; the others of this group may not.
        if (!inSession_ && n != "Comment") wrong("outside a session");
    } else {
        // Everything else draws or sets page state.
        if (!inPage_) wrong("outside a page");
        if (n == "BeginImage" || n == "BeginRastPattern" || n == "BeginScan") block_ = n.substr(5);
    }
}

// The checks are independent: a stream cut inside an image, with the page, source and session
// still open, gives four messages.
void PclXlReader::endChecks() {
    if (!block_.empty()) error(pos_, "the stream ends inside a " + block_ + " block");
    if (inPage_) error(pos_, "the stream ends inside a page");
    if (inSource_) error(pos_, "the stream ends with the data source open");
    if (inSession_) error(pos_, "the stream ends inside a session");
}

// Decodes the point list that readData stored with a path operator. The pairs come as they are in
// the stream, without being added up. The result is empty both when there is no point list and
// when the data are too short for the announced number.
std::vector<std::pair<int, int>> relativePoints(const XlOperator& op) {
    std::vector<std::pair<int, int>> out;
    if (!op.has(NumberOfPoints)) return out;
    // A missing PointType is read as 0, as in readData, so that both agree on the width of a
    // coordinate.
    const int type = static_cast<int>(op.attribute(PointType) ? op.attribute(PointType)->number() : 0);
    const std::size_t width = type >= 2 ? 2 : 1;
    const std::size_t n = static_cast<std::size_t>(op.attribute(NumberOfPoints)->number());
    if (op.data.size() < n * 2 * width) return out;
    // `i` counts coordinates, not points: point 1 has its x at 2 and its y at 3. The byte FE is
    // 254 under type 0 and -2 under type 1; types 2 and 3 differ in the same way over two
    // little-endian bytes.
    auto value = [&](std::size_t i) -> int {
        const uint8_t* p = op.data.data() + i * width;
        switch (type) {
            case 0: return p[0];
            case 1: return static_cast<int8_t>(p[0]);
            case 2: return p[0] | (p[1] << 8);
            default: return static_cast<int16_t>(p[0] | (p[1] << 8));
        }
    };
    for (std::size_t i = 0; i < n; ++i) out.emplace_back(value(2 * i), value(2 * i + 1));
    return out;
}

// Lists the matches in stream order. The pointers lead into operators_, so another read() or the
// end of the reader makes them invalid.
std::vector<const XlOperator*> PclXlReader::find(std::string_view name) const {
    std::vector<const XlOperator*> out;
    for (const XlOperator& op : operators_) {
        if (op.name == name) out.push_back(&op);
    }
    return out;
}

std::size_t PclXlReader::count(std::string_view name) const { return find(name).size(); }

std::vector<std::string> PclXlReader::names() const {
    std::vector<std::string> out;
    for (const XlOperator& op : operators_) out.push_back(op.name);
    return out;
}

// Gives the first raw item that follows the switch to PCL XL, or an empty vector when the job has
// none.
std::vector<uint8_t> pclXlPart(const std::vector<uint8_t>& job) {
    PrintStreamReader reader(job);
    bool entered = false;
    for (const PrintItem& item : reader.items()) {
        if (item.kind == PrintItemKind::Pjl) {
            // Assigned for each PJL line, not just set once: a further PJL line after the switch
            // takes it back. The line has to match exactly, spaces and case included.
            entered = item.text == "@PJL ENTER LANGUAGE=PCLXL";
        } else if (item.kind == PrintItemKind::Raw && entered) {
            return item.data;
        }
    }
    return {};
}

}  // namespace qvtest

namespace qvtest {

namespace {

// These four have the same numbers as FontName, CharCode, CharDataSize and FontHeaderLength in
// Attr, and have to change together with them.
constexpr int kFontNameId = 168;
constexpr int kCharCodeId = 162;
constexpr int kCharDataSizeId = 163;
constexpr int kFontHeaderLengthId = 167;

// Reads a 16-bit number as two's complement: 65534 becomes -2, while 32767 stays as it is.
int signed16(int v) { return v >= 0x8000 ? v - 0x10000 : v; }

// Takes the header apart into an 8-byte descriptor and tagged segments, and the GT segment further
// into its tables. Numbers inside font data are big-endian, unlike those of the stream around
// them. After a cut segment it returns with what it has so far, and the tables are then not
// filled.
void parseHeader(XlFont& f, const std::vector<uint8_t>& h) {
    if (h.size() < 8) {
        f.errors.push_back("a header of " + std::to_string(h.size()) + " bytes has no descriptor");
        return;
    }
    f.format = h[0];
    f.orientation = h[1];
    f.symbolSet = runtime::getBigEndian16(h.data() + 2);
    f.scaling = h[4];
    f.variety = h[5];
    f.declared = runtime::getBigEndian16(h.data() + 6);
    std::size_t at = 8;
    bool ended = false;
    while (at < h.size()) {
        // A segment head is six bytes: two of tag and four of size.
        if (at + 6 > h.size()) {
            f.errors.push_back("a segment head cut short at " + std::to_string(at));
            return;
        }
        const std::string tag = {char(h[at]), char(h[at + 1])};
        const uint32_t size = runtime::getBigEndian32(h.data() + at + 2);
        at += 6;
        // Compares with what is left instead of adding size to the position; `at` is within the
        // header here, so the subtraction cannot wrap.
        if (size > h.size() - at) {
            f.errors.push_back("segment " + tag + " runs past the header");
            return;
        }
        // `at` has already moved past the head, so the tag is six bytes back. The closing segment
        // has the tag FF FF and no data, and it has to be the last thing in the header.
        if (h[at - 6] == 0xFF && h[at - 5] == 0xFF) {
            ended = size == 0 && at == h.size();
            if (!ended) f.errors.push_back("the null segment is not the header's end");
            break;
        }
        f.segments.emplace_back(tag, std::vector<uint8_t>(h.begin() + long(at), h.begin() + long(at + size)));
        at += size;
    }
    if (!ended) f.errors.push_back("no null segment");
    for (const auto& [tag, data] : f.segments) {
        if (tag != "GT") continue;
        if (data.size() < 12) {
            f.errors.push_back("GT segment without a table directory");
            continue;
        }
        const int tables = runtime::getBigEndian16(data.data() + 4);
        // The directory is 12 bytes and 16 more for each table, so three tables need 60 bytes.
        // Checking this once lets the loop read the entries without further tests.
        if (12 + 16 * std::size_t(tables) > data.size()) {
            f.errors.push_back("GT table directory runs past its segment");
            continue;
        }
        for (int i = 0; i < tables; ++i) {
            const std::size_t e = 12 + 16 * std::size_t(i);
            const std::string name(data.begin() + long(e), data.begin() + long(e + 4));
            const uint32_t offset = runtime::getBigEndian32(data.data() + e + 8), length = runtime::getBigEndian32(data.data() + e + 12);
            // Offsets count from the start of the segment. The test is in two steps because the
            // sum could wrap in 32 bits: 0xFFFFFFF0 + 0x20 would come out as 0x10 and pass.
            if (offset > data.size() || length > data.size() - offset) {
                f.errors.push_back("table " + name + " lies outside the GT segment");
                continue;
            }
            f.tables[name].assign(data.begin() + long(offset), data.begin() + long(offset + length));
        }
    }
}

// Takes apart one character: a bitmap (format 0, class 0) or an outline glyph (format 1, class 1
// or 2). A character that fails a check leaves just a message in the font's errors and is not
// added to either list.
void parseChar(XlFont& f, int code, const std::vector<uint8_t>& d) {
    XlChar c;
    c.code = code;
    auto fail = [&](const std::string& why) { f.errors.push_back("char " + std::to_string(code) + ": " + why); };
    if (d.size() < 2) return fail("no format and class");
    c.format = d[0];
    c.charClass = d[1];
    if (c.format == 0 && c.charClass == 0) {
        if (d.size() < 10) return fail("bitmap header cut short");
        c.left = signed16(runtime::getBigEndian16(d.data() + 2));
        c.top = signed16(runtime::getBigEndian16(d.data() + 4));
        c.width = runtime::getBigEndian16(d.data() + 6);
        c.height = runtime::getBigEndian16(d.data() + 8);
        // Rows are padded to whole bytes: a bitmap 10 wide and 3 high takes 2 * 3 = 6 bytes, and
        // with its header the data must be exactly 16.
        const std::size_t bytes = std::size_t((c.width + 7) / 8) * std::size_t(c.height);
        if (d.size() != 10 + bytes) return fail("bitmap of " + std::to_string(d.size() - 10) + " bytes, not " +
                                                std::to_string(bytes));
        c.bitmap.assign(d.begin() + 10, d.end());
    } else if (c.format == 1 && (c.charClass == 1 || c.charClass == 2)) {
        // Class 2 has a top bearing that class 1 lacks, which makes its header two bytes longer.
        const std::size_t head = c.charClass == 1 ? 10 : 12;
        if (d.size() < head) return fail("glyph header cut short");
        // The size field counts itself but not the format and class bytes before it: a class 1
        // character with a 20-byte glyph has 30 bytes and says 28.
        if (std::size_t(runtime::getBigEndian16(d.data() + 2)) != d.size() - 2) return fail("size field disagrees with the data");
        c.lsb = signed16(runtime::getBigEndian16(d.data() + 4));
        c.advance = runtime::getBigEndian16(d.data() + 6);
        if (c.charClass == 2) c.tsb = signed16(runtime::getBigEndian16(d.data() + 8));
        // The glyph number is the last field of either header, at byte 8 in class 1 and at byte 10
        // in class 2.
        c.glyphId = runtime::getBigEndian16(d.data() + head - 2);
        c.glyph.assign(d.begin() + long(head), d.end());
    } else {
        return fail("format " + std::to_string(c.format) + " class " + std::to_string(c.charClass));
    }
    // A character sent again replaces the earlier one under its code, while `all` keeps both in
    // the order they came.
    f.chars[code] = c;
    f.all.push_back(c);
}

}  // namespace

// Walks the operators once and gives the fonts in the order of their headers. Problems are noted
// in the font they concern, so callers have to look at the errors of each font. RemoveFont is not
// acted on: a font that the stream removes later is still in the result.
std::vector<XlFont> collectFonts(const PclXlReader& reader) {
    std::vector<XlFont> fonts;
    std::vector<uint8_t> header;
    // Points into `fonts`, which may move as it grows, so it is looked up afresh at each BeginChar
    // and dropped at EndChar.
    XlFont* current = nullptr;
    auto byName = [&](const std::string& name) -> XlFont* {
        // Searches from the newest font backwards, so characters go to the latest download when a
        // name is used again.
        for (auto it = fonts.rbegin(); it != fonts.rend(); ++it)
            if (it->name == name) return &*it;
        return nullptr;
    };
    for (const XlOperator& op : reader.operators()) {
        const XlValue* name = op.attribute(kFontNameId);
        if (op.name == "BeginFontHeader") {
            fonts.emplace_back();
            fonts.back().name = name ? name->text() : std::string();
            header.clear();
        } else if (op.name == "ReadFontHeader" && !fonts.empty()) {
            const XlValue* length = op.attribute(kFontHeaderLengthId);
            if (length && std::size_t(length->number()) != op.data.size())
                fonts.back().errors.push_back("FontHeaderLength disagrees with the data");
            // The blocks are joined and parsed only at EndFontHeader, since a segment may begin in
            // one block and end in the next.
            header.insert(header.end(), op.data.begin(), op.data.end());
        } else if (op.name == "EndFontHeader" && !fonts.empty()) {
            parseHeader(fonts.back(), header);
        } else if (op.name == "BeginChar") {
            // If no font has this name, `current` is null and the characters that follow are left
            // out without a message.
            current = name ? byName(name->text()) : nullptr;
        } else if (op.name == "ReadChar" && current) {
            const XlValue* code = op.attribute(kCharCodeId);
            const XlValue* size = op.attribute(kCharDataSizeId);
            if (size && std::size_t(size->number()) != op.data.size())
                current->errors.push_back("CharDataSize disagrees with the data");
            // The character is parsed from the data that came, even after a size mismatch. One
            // sent without a code is stored under -1.
            parseChar(*current, code ? int(code->number()) : -1, op.data);
        } else if (op.name == "EndChar") {
            current = nullptr;
        }
    }
    return fonts;
}

}  // namespace qvtest
