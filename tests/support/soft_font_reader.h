// A reader of PCL soft fonts for tests, written from the public soft-font
// format: font headers (the 64-byte common descriptor part, the bitmap and
// scalable extensions, the segments of formats 15 and 16 up to the null
// segment, the "GT" TrueType table directory, the header checksum byte) and
// character blocks (bitmap format 4 with continuation blocks, TrueType
// format 15). Every field is read inside the block; what does not fit or
// does not add up is listed in `errors`.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/print_stream_reader.h"

namespace qvtest {

struct SoftFontSegment {
    std::string id;  // two characters; "\xFF\xFF" for the null segment
    std::vector<uint8_t> data;
};

// One entry of the "GT" directory with its data (unpadded length).
struct GtTable {
    std::string tag;
    uint32_t checksum = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    std::vector<uint8_t> data;
};

struct SoftFontHeader {
    uint16_t descriptorSize = 0;
    uint8_t format = 0;
    uint8_t fontType = 0;
    uint16_t style = 0;  // high byte at 4, low byte at 23
    uint16_t baseline = 0;
    uint16_t cellWidth = 0;
    uint16_t cellHeight = 0;
    uint8_t orientation = 0;
    uint8_t spacing = 0;
    uint16_t symbolSet = 0;
    uint16_t pitch = 0;
    uint16_t height = 0;
    uint16_t xHeight = 0;
    int8_t widthType = 0;
    int8_t strokeWeight = 0;
    uint16_t typeface = 0;  // high byte at 26, low byte at 25
    uint8_t serifStyle = 0;
    uint8_t quality = 0;
    int8_t placement = 0;
    int8_t underlinePosition = 0;
    uint8_t underlineThickness = 0;
    uint16_t textHeight = 0;
    uint16_t textWidth = 0;
    uint16_t firstCode = 0;
    uint16_t lastCode = 0;
    uint16_t capHeight = 0;
    uint32_t fontNumber = 0;
    std::string name;  // up to the first zero byte of the 16
    // Format 20: resolutions at 64 and 66.
    uint16_t resolutionX = 0;
    uint16_t resolutionY = 0;
    // Formats 15 and 16.
    uint16_t scaleFactor = 0;
    int16_t masterUnderlinePosition = 0;
    uint16_t masterUnderlineThickness = 0;
    uint8_t scalingTechnology = 0;
    uint8_t variety = 0;

    std::vector<SoftFontSegment> segments;  // without the null segment
    bool nullSegment = false;
    // The "GT" segment's offset subtable and directory.
    bool hasGt = false;
    uint32_t gtVersion = 0;
    uint16_t numTables = 0;
    uint16_t searchRange = 0;
    uint16_t entrySelector = 0;
    uint16_t rangeShift = 0;
    std::vector<GtTable> tables;
    // Bytes after the null segment: reserved byte and checksum (formats 15, 16).
    bool checksumOk = false;

    std::vector<std::string> errors;

    const SoftFontSegment* segment(const std::string& id) const;
    const GtTable* table(const std::string& tag) const;
};

struct SoftFontChar {
    uint8_t format = 0;
    uint8_t continuation = 0;
    uint8_t descriptorSize = 0;
    uint8_t charClass = 0;
    // Format 4 (bitmap).
    uint8_t orientation = 0;
    int16_t leftOffset = 0;
    int16_t topOffset = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int16_t deltaX = 0;
    std::vector<uint8_t> bitmap;  // rows of (width + 7) / 8 bytes, continuations joined
    // Format 15 (TrueType).
    uint16_t dataSize = 0;
    uint16_t glyphIndex = 0;
    std::vector<uint8_t> glyphData;
    bool checksumOk = false;
    std::vector<std::string> errors;
};

// The sum of a TrueType table's data as big-endian 32-bit words, the last
// word filled with zero bytes.
uint32_t trueTypeChecksum(const uint8_t* data, std::size_t length);

SoftFontHeader decodeSoftFontHeader(const std::vector<uint8_t>& block);
// A character from its first block and the continuation blocks after it.
SoftFontChar decodeSoftFontChar(const std::vector<std::vector<uint8_t>>& blocks);

// The soft fonts of a stream: for each font id ("*c#D" in effect), the
// header (")s#W") and the characters ("*c#E" then "(s#W" blocks), in the
// order sent (a code sent again is listed again).
struct StreamSoftFont {
    bool hasHeader = false;
    SoftFontHeader header;
    std::vector<std::pair<uint32_t, SoftFontChar>> chars;  // code, character
};
struct StreamSoftFonts {
    // The fonts the printer holds at the stream's end.
    std::map<uint32_t, StreamSoftFont> fonts;
    std::vector<uint32_t> deleted;  // "*c#D" then "*c2F"
    // Every font the stream sent, as it was when it was deleted or at the
    // end (a job deletes its fonts as it ends).
    std::map<uint32_t, StreamSoftFont> sent;
    std::vector<std::string> errors;
};
StreamSoftFonts collectSoftFonts(const PrintStreamReader& reader);

}  // namespace qvtest
