// A reader of PCL XL streams for tests, written from the public format
// (binary little-endian binding): the stream header line, data-type tags,
// attribute identifiers, embedded data and operators. It checks what a
// strict interpreter would refuse: unknown tags, values not followed by an
// attribute, attributes an operator does not take or lacks, values of the
// wrong data type or outside an enumeration, embedded data where none is
// expected or of the wrong length, and operators out of their nesting
// (session > data source > page; image, raster pattern, scan line, font
// header and character blocks). It knows nothing of how the driver writes.
//
// One extension is recognised: the byte 0xBA followed by a 16-bit
// little-endian length and that many bytes, data passed through to the
// printer as it is. It is no PCL XL tag; the reader lists it as an
// extension (never silently) and does not count it as an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvtest {

enum class XlShape { Scalar, XY, Box, Array };
enum class XlType { UByte, UInt16, UInt32, SInt16, SInt32, Real32 };

struct XlValue {
    XlShape shape = XlShape::Scalar;
    XlType type = XlType::UByte;
    std::vector<double> numbers;  // 1, 2 or 4 values, or the array's elements

    double number(std::size_t i = 0) const { return i < numbers.size() ? numbers[i] : 0; }
    // An array's elements as bytes (ubyte arrays: names, texts).
    std::string text() const;
};

struct XlOperator {
    uint8_t code = 0;
    std::string name;                     // the protocol name, e.g. "BeginPage"
    std::map<int, XlValue> attributes;    // by attribute identifier
    std::vector<uint8_t> data;            // embedded data after the operator
    bool hasData = false;
    std::size_t offset = 0;               // of the operator byte

    bool has(int id) const { return attributes.count(id) != 0; }
    const XlValue* attribute(int id) const;
};

// The 0xBA extension: bytes passed through to the printer.
struct XlPassThrough {
    std::vector<uint8_t> data;
    std::size_t offset = 0;
};

class PclXlReader {
public:
    PclXlReader() = default;
    explicit PclXlReader(const std::vector<uint8_t>& stream) { read(stream); }

    // Reads a whole stream: header line, then operators to the end.
    void read(const std::vector<uint8_t>& stream);

    // The header line without its line feed, e.g. ") QV-PCL XL;2;1;Comment ...".
    const std::string& header() const { return header_; }
    int protocolClass() const { return protocolClass_; }
    int protocolRevision() const { return protocolRevision_; }

    const std::vector<XlOperator>& operators() const { return operators_; }
    const std::vector<XlPassThrough>& passThroughs() const { return passThroughs_; }
    // Empty for a stream a strict interpreter reads whole.
    const std::vector<std::string>& errors() const { return errors_; }
    // Values outside the public format that some printers take (listed,
    // not counted as errors): CompressMode 5.
    const std::vector<std::string>& extensions() const { return extensions_; }

    std::vector<const XlOperator*> find(std::string_view name) const;
    std::size_t count(std::string_view name) const;
    // Operator names in order.
    std::vector<std::string> names() const;
    // Sessions and pages opened and properly closed.
    int sessions() const { return sessions_; }
    int pages() const { return pages_; }

private:
    void readHeader();
    bool readValue(uint8_t tag, XlValue* value);
    bool readOperator(uint8_t code);
    void readData(XlOperator& op);
    void checkOperator(const XlOperator& op);
    void checkNesting(const XlOperator& op);
    void endChecks();
    bool need(std::size_t n);
    uint32_t get(std::size_t n);
    void error(std::size_t at, const std::string& what);

    std::vector<uint8_t> in_;
    std::size_t pos_ = 0;
    std::string header_;
    int protocolClass_ = -1;
    int protocolRevision_ = -1;
    std::vector<XlOperator> operators_;
    std::vector<XlPassThrough> passThroughs_;
    std::vector<std::string> errors_;
    std::vector<std::string> extensions_;
    // The colour space in force (0: none set on the page) and its
    // palette's entries.
    int colorSpace_ = 0;
    int paletteEntries_ = 0;
    // Nesting state.
    bool inSession_ = false;
    bool inSource_ = false;
    bool inPage_ = false;
    std::string block_;  // "Image", "RastPattern", "Scan", "FontHeader", "Char", "Stream" or ""
    int sessions_ = 0;
    int pages_ = 0;
};

// The points of a LineRelPath, LinePath, BezierRelPath or BezierPath point
// list, decoded from its embedded data by its PointType (empty without
// one).
std::vector<std::pair<int, int>> relativePoints(const XlOperator& op);

// Soft fonts of a stream, parsed from the public format: a font header
// (BeginFontHeader, ReadFontHeader portions, EndFontHeader) is a descriptor
// of 8 bytes (format, orientation, symbol set, scaling technology, variety,
// number of characters; numbers big-endian) and segments (two letters, a
// 32-bit size, the data) up to the null segment 0xFFFF; the "GT" segment
// holds a TrueType table directory whose offsets count from its start.
// Characters (BeginChar, ReadChar with CharCode and CharDataSize, EndChar)
// are bitmaps (format 0, class 0: left and top offset, width, height, the
// rows in whole bytes) or TrueType glyphs (format 1, class 1: size, left
// side bearing, advance, glyph id, glyph data; class 2 adds the top side
// bearing before the glyph id).
struct XlChar {
    int code = 0;
    int format = -1;
    int charClass = -1;
    // Bitmaps.
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> bitmap;
    // TrueType glyphs.
    int lsb = 0, advance = 0, tsb = 0, glyphId = -1;
    std::vector<uint8_t> glyph;
};
struct XlFont {
    std::string name;
    int format = -1, orientation = -1, symbolSet = -1, scaling = -1, variety = -1, declared = -1;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> segments;  // in order
    std::map<std::string, std::vector<uint8_t>> tables;                  // of the "GT" segment
    std::map<int, XlChar> chars;                                         // the last one of each code
    std::vector<XlChar> all;                                             // every character in order
    std::vector<std::string> errors;                                     // where the data breaks the format
};
// The fonts the stream downloads, in the order their headers began (a font
// removed and defined again is a new entry).
std::vector<XlFont> collectFonts(const PclXlReader& reader);

// The PCL XL part of a PJL-framed job: the bytes after "@PJL ENTER
// LANGUAGE=PCLXL" up to the next Universal Exit Language. Empty when the
// job has no such part.
std::vector<uint8_t> pclXlPart(const std::vector<uint8_t>& job);

}  // namespace qvtest
