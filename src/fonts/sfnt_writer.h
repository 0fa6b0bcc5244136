// Assembling TrueType (sfnt) data for downloads: the tables of a font
// loaded whole, and a writer that lays chosen tables out behind an offset
// table and a table directory with their checksums, all big-endian.
//
// Every page language that sends a TrueType font to the printer builds on
// these: a PCL soft font carries the font's global tables as its "GT"
// segment, a PCL XL TrueType font header carries them the same way, and a
// PostScript Type 42 font carries a whole sfnt in its string array (the
// writer tells where each table starts so the strings can be cut at table
// boundaries).
//
// The font file is untrusted: tables are taken at the length they load
// with and every word read from one is bounds-checked (0 outside it).
#pragma once

#include <cstdint>

#include "fonts/tt_font_file.h"

class GByteBuffer;
class GTTFont;

namespace fonts {

// The checksum of a table: its big-endian 32-bit words summed, the last
// one padded with zero bytes.
uint32_t sfntTableChecksum(const uint8_t* data, uint32_t length);
// A table's length rounded up to a 4-byte boundary, as tables are laid out.
inline uint32_t sfntPadded(uint32_t length) { return (length + 3u) & ~3u; }

// The tables of one TrueType font, each loaded once by its table index
// (tt_font_file.h) and owned here.
class SfntTables {
public:
    explicit SfntTables(GTTFont& font) : font_(font) {}
    ~SfntTables();
    SfntTables(const SfntTables&) = delete;
    SfntTables& operator=(const SfntTables&) = delete;

    // Loads table `index` whole (once); null when the font lacks it, it is
    // empty or it could not be had (the caller tells want of memory by the
    // run time's failed-allocation count).
    const GByteBuffer* load(uint32_t index);
    // The table as loaded before, or null.
    const GByteBuffer* table(uint32_t index) const;
    // The big-endian word at `at` of a loaded table; 0 when the table is not
    // loaded or the word is not inside it.
    uint16_t word(uint32_t index, uint32_t at) const;
    // The glyph of the space character in the font's (3,1) or else (1,0)
    // "cmap" subtable of format 4 or 0 (the "cmap" table loaded first); 0
    // when there is none.
    uint16_t spaceGlyph() const;
    // The advance width of `glyph` from "hhea" and "hmtx" (both loaded
    // first): a glyph past the long metrics takes the last one's; 0 when
    // the font has no long metrics.
    uint16_t advanceWidth(uint16_t glyph) const;

private:
    GTTFont& font_;
    GByteBuffer* loaded_[kTableCount] = {};
};

// Lays tables out as an sfnt: the offset table (version 1.0 and the
// binary-search fields), one directory entry per table sorted by tag, then
// the tables' data, each from a 4-byte boundary and padded with zeros.
class SfntWriter {
public:
    // At most this many tables (every table index of tt_font_file.h).
    static constexpr uint32_t kCapacity = kTableCount;

    // A table by its tag (makeTag("head")); the data must stay valid until
    // the sfnt is written. A table without data gets a directory entry of
    // zeros after its tag (PCL's empty "gdir"). False when the writer is
    // full.
    bool add(uint32_t tag, const uint8_t* data, uint32_t length);
    uint32_t tableCount() const { return count_; }
    // The bytes write() fills: offset table, directory and padded data.
    uint64_t size() const;
    // Writes the sfnt into `out`, which holds size() bytes.
    void write(uint8_t* out) const;
    // Where the data of the table `tag` starts in the written sfnt (0 for a
    // table without data or one not added).
    uint32_t offsetOf(uint32_t tag) const;

private:
    struct Table {
        uint32_t tag = 0;
        const uint8_t* data = nullptr;
        uint32_t length = 0;
    };
    // Kept sorted by tag as tables are added.
    Table tables_[kCapacity];
    uint32_t count_ = 0;
};

}  // namespace fonts
