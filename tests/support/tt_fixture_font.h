// Synthetic TrueType fonts for the font tests, and a font-file
// implementation over the raw bytes of a file.
//
// FontBuilder collects tables by tag and writes an sfnt file (or a
// collection of several); the table helpers make just enough of each table
// for the reader's needs: header values, metrics, "loca"/"glyf", cmap
// subtables of formats 4 and 2, "mort" and GSUB vertical substitutions.
// MemoryFontFile is the test platform: it answers table lengths and reads
// from the bytes of one member of a file, counting the platform calls.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fonts/tt_font_file.h"

namespace fontfixture {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path);

// A table set written as one sfnt font.
class FontBuilder {
public:
    void table(const char* tag, Bytes bytes) { tables_[tag] = std::move(bytes); }
    void remove(const char* tag) { tables_.erase(tag); }
    Bytes* find(const char* tag);
    Bytes build() const;
    // A "ttcf" collection of the given fonts (each made by build()).
    static Bytes collection(const std::vector<Bytes>& fonts);
    // The tables of a font file (not a collection), to change and build
    // again; none when its directory cannot be read.
    static FontBuilder parse(const Bytes& font);

private:
    std::map<std::string, Bytes> tables_;
};

// "head" with the bounding box and the "loca" format.
Bytes head(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax, uint16_t indexToLocFormat);
Bytes maxp(uint16_t glyphs);
// "hhea"/"vhea" with the count of long metrics at offset 34.
Bytes metricsHeader(uint16_t longMetrics);
// Long metrics for the first `advances.size()` glyphs, then bearings only.
Bytes metricsTable(const std::vector<std::pair<uint16_t, int16_t>>& longMetrics, const std::vector<int16_t>& bearings);
// "OS/2" (78 bytes) with usFirstCharIndex, usLastCharIndex and sTypoDescender.
Bytes os2(uint16_t firstChar, uint16_t lastChar, int16_t typoDescender);
// "loca" (short when `longOffsets` is false; offsets must then be even) and
// the glyph data it indexes.
Bytes loca(const std::vector<uint32_t>& offsets, bool longOffsets);
// A simple glyph's data (one contour, a few points) and a composite's
// (each component with word arguments, no transform, flags or-ed in).
Bytes simpleGlyph(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax);
Bytes compositeGlyph(const std::vector<uint16_t>& components, uint16_t extraFlags = 0);
// "glyf" and "loca" together from a list of glyph data.
std::pair<Bytes, Bytes> glyphTables(const std::vector<Bytes>& glyphs, bool longOffsets);

// A cmap subtable of format 4 built from a code → glyph map: consecutive
// codes with consecutive glyphs share a delta segment; `viaRanges` uses
// idRangeOffset arrays instead.
Bytes cmapFormat4(const std::map<uint16_t, uint16_t>& map, bool viaRanges = false);
// Format 2: single bytes below 0x80, two-byte codes with lead bytes from
// 0x81 on.
Bytes cmapFormat2(const std::map<uint16_t, uint16_t>& map);
// Format 12 (groups of consecutive codes, 32 bits) and format 6 (one run
// of 16-bit codes from the first key) from a code → glyph map.
Bytes cmapFormat12(const std::map<uint32_t, uint16_t>& map);
Bytes cmapFormat6(const std::map<uint16_t, uint16_t>& map);
// A "cmap" table from (platform, encoding, subtable) records, in order.
Bytes cmap(const std::vector<std::tuple<uint16_t, uint16_t, Bytes>>& subtables);
// A "mort" table that matches the vertical template, with its pairs.
Bytes mort(const std::vector<std::pair<uint16_t, uint16_t>>& pairs);
// A GSUB with one feature per tag, each using the given lookups; every
// lookup is a single substitution (type 1, format 2 with coverage format 1)
// unless its type says otherwise (then it has no subtables).
struct GsubLookup {
    uint16_t type = 1;
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    bool format1Delta = false;  // format 1 with a delta over a range coverage
    int16_t delta = 0;
    uint16_t rangeStart = 0, rangeEnd = 0;
};
Bytes gsub(const std::vector<std::pair<std::string, std::vector<uint16_t>>>& features,
           const std::vector<GsubLookup>& lookups);

// A "name" table (format 0) with Windows Unicode English records for the
// family (1), subfamily (2) and full name (4), stored in UTF-16BE.
Bytes nameTable(const std::u16string& family, const std::u16string& subfamily, const std::u16string& full);

// A complete small font: 8 glyphs (0 empty... 5 composite of 1 and 2, 6
// composite of 5 and 3), a (3,1) format-4 cmap for 'A'..'E', metrics with
// 4 long entries.
FontBuilder basicFont(bool longLoca = false);
// The basic font under another family name ("<family> Regular" in full).
FontBuilder renamedFont(const std::u16string& family, bool longLoca = false);

}  // namespace fontfixture

// The test platform over a file's bytes (a font, or member `member` of a
// collection). Tables outside the file count as absent.
class MemoryFontFile : public GTTFontFileImp {
public:
    explicit MemoryFontFile(fontfixture::Bytes file, uint32_t member = 0, uint32_t key = 0);
    MemoryFontFile() = default;

    uint32_t loadWholeTable(void* fontObject, uint32_t tag, GByteBuffer** out, uint32_t length) override;
    uint32_t readTableBytes(void* fontObject, uint32_t tag, uint32_t offset, void* destination,
                            uint32_t length) override;
    uint32_t tableLengthByTag(void* fontObject, uint32_t tag) override;
    int32_t allowsTableCaching() override { return caching; }
    uint32_t glyphOutline(void* fontObject, int32_t cache, uint32_t glyphOrCode, uint16_t code, GByteBuffer** out,
                          uint32_t word1, uint32_t word2, const GTextMetrics& metrics) override;

    int32_t caching = 1;
    // Platform calls so far.
    uint32_t lengthCalls = 0, loadCalls = 0, readCalls = 0, outlineCalls = 0;
    // The glyph-or-code values the outline calls were given.
    std::vector<uint32_t> outlineRequests;

private:
    bool locate(uint32_t tag, uint32_t& offset, uint32_t& length) const;
    fontfixture::Bytes file_;
    uint32_t base_ = 0;
};
