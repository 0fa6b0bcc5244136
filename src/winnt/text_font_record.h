// GTextFontRecord: what the text path keeps for one engine font object, in
// the object's pvConsumer field, so that it lives as long as the font.
//
// It begins with the TrueType file record the NT font file reads (the file
// image, its size and the face's offset in a collection). Then the code
// coverage of the printer font the generator named, the double-byte flag, the Unicode-printer-font flag
// and one entry per font kind: computed, printer font usable, and the
// generator's answer flags.
#pragma once

#include <cstdint>

#include "engine/ddi.h"
#include "fonts/tt_font_file_nt.h"

namespace winnt {

// Font kinds: 0-15 the index of a character set of the face, then these.
inline constexpr int32_t kFontKindCount = 20;
inline constexpr int32_t kKindGeneral = 16;
inline constexpr int32_t kKindUnicodePrinterFont = 17;
inline constexpr int32_t kKindGlyphIndex = 18;
inline constexpr int32_t kKindUnicodeAlias = 19;

// The generator's answer flags the text path reads.
inline constexpr uint32_t kAnswerPrinterFont = 0x08;
inline constexpr uint32_t kAnswerNoBitmap = 0x40;
inline constexpr uint32_t kAnswerMarker = 0x80;

}  // namespace winnt

struct GTextFontEntry {
    int32_t computed = 0;
    int32_t usable = 0;
    uint32_t answer = 1;
};

struct GTextFontRecord {
    // Must stay first: the NT font file reads it through pvConsumer.
    fonts::NTFontFileRecord file;
    // Owned copy of the generator's coverage table, or null. The table is
    // laid out as a cmap format 4 subtable in native 16-bit words, except
    // that its first word is the table's length in words: length, language,
    // segCountX2, searchRange, entrySelector, rangeShift, endCode[n], a pad
    // word, startCode[n] (n = segCountX2 / 2, end codes ascending); what
    // follows is not read.
    uint16_t* coverage = nullptr;
    int32_t doubleByte = 0;
    int32_t unicodePrinterFont = 0;
    GTextFontEntry entries[winnt::kFontKindCount];

    GTextFontRecord() = default;
    GTextFontRecord(const GTextFontRecord&) = delete;
    GTextFontRecord& operator=(const GTextFontRecord&) = delete;
    ~GTextFontRecord();

    // A new record, or null when memory ran out.
    static GTextFontRecord* make();
    // The font's record, or null.
    static GTextFontRecord* of(FONTOBJ* font);
    // The font's record, made and attached when it has none; for a TrueType
    // font the file image is renewed on every call (and the collection
    // offset looked up when the record is new). Null without memory.
    static GTextFontRecord* attach(FONTOBJ* font, bool trueType);
    // Deletes the font's record and clears pvConsumer.
    static void release(FONTOBJ* font);

    // Keeps a copy of a coverage table when none is kept yet. A table whose
    // stated length is below 2 or cannot hold its segments is not kept.
    // Answers 1 when a table is kept afterwards.
    int keepCoverage(const uint16_t* table);
    // 1 when the code falls in a segment of the table (1 without a table).
    int covers(uint16_t code) const;
};
