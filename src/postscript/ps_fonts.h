// The PostScript generator's font downloads: records, handles and the list
// of what a job has downloaded, and the character-code allocator.
//
// A TrueType font goes out as a Type 42 font: one string array (the sfnts)
// per font, holding the font's tables with a zero-filled glyf that the
// glyphs are put into as text needs them, and one font dictionary per
// sub-font of 256 codes. The codes are glyph indices: glyph g prints as
// code g % 256 of sub-font g / 256, so every sub-font shares the one
// string array.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "fonts/char_id_allocator.h"
#include "fonts/download_handle.h"
#include "fonts/download_list.h"
#include "fonts/download_record.h"

namespace postscript {
// A Type 42 string holds at most this many bytes.
inline constexpr uint32_t kSfntsStringLimit = 65534;
// At most this many strings hold a font's glyf.
inline constexpr uint32_t kSfntsPieceLimit = 256;
}  // namespace postscript

// Codes up to 255 keep their value; a higher code gets the next compact
// code on first use, never one whose low byte is below 33.
class GPostScript;
class GPslibContext;

namespace postscript {
// The Type 42 procedures.
extern const char kType42Procedures[];
// Where each glyph starts in glyf (glyphCount + 1 offsets, each clamped to
// glyf's length) from a loca table of short or long offsets; empty when
// loca is too short for the glyphs.
std::vector<uint32_t> type42GlyphStarts(const uint8_t* loca, uint32_t locaLength, bool longOffsets,
                                        uint32_t glyphCount, uint32_t glyfLength);
// The starts of the strings that hold glyf, each at most the string limit
// long and cut on an even glyph boundary, and at the end glyf's padded
// length; empty when a glyph is longer than a string or more strings than
// the limit would be needed.
std::vector<uint32_t> type42Pieces(const std::vector<uint32_t>& starts, uint32_t glyfLength);
// The font procedures inside the standard set's dictionary, once per job,
// with the encoding tables when asked.
void sendFontProcedures(GPostScript& g, GPslibContext& ps, bool encodings);
}  // namespace postscript

class GPSCharIdAllocator : public GCharIdAllocator {
public:
    GPSCharIdAllocator();
    uint16_t idFor(uint16_t code) override;
    void reset() override;
    void advance() override;
    // 1, 2, 3, ... one per call.
    uint32_t runningNumber() { return ++running_; }

private:
    uint32_t running_ = 0;
};

class GPSDownloadRecord : public GDownloadRecord {
public:
    explicit GPSDownloadRecord(GPdlPeripheral* owner = nullptr) : GDownloadRecord(owner) {}
    // With printer memory held: the font-delete lines for every sub-font
    // whose header went out (not for printer fonts), the marks cleared,
    // then the base's release.
    void release() override;

    int32_t fontId() const { return fontId_; }
    void setFontId(int32_t id) { fontId_ = id; }
    // Whether the header of a sub-font is in the job; kept per record so a
    // header is never sent again over glyphs already in the printer.
    bool subFontSent(uint32_t sub) const { return subFonts_.test(sub & 0xFF); }
    void markSubFont(uint32_t sub) { subFonts_.set(sub & 0xFF); }
    const std::bitset<256>& subFonts() const { return subFonts_; }
    bool stringsSent() const { return stringsSent_; }
    void setStringsSent(bool sent) { stringsSent_ = sent; }

    // The Type 42 layout of the font's glyf: where each string starts
    // inside glyf (the last entry is glyf's padded end) and where glyf
    // starts in the sfnt.
    std::vector<uint32_t> pieceStarts;
    // Where each glyph starts in glyf (one more than the glyphs).
    std::vector<uint32_t> glyphStartsTable;
    uint32_t glyphCount = 0;
    // The array index of glyf's first string.
    uint32_t firstGlyfString = 0;

private:
    int32_t fontId_ = 0;
    std::bitset<256> subFonts_;
    bool stringsSent_ = false;
};

class GPSDownloadHandle : public GDownloadHandle {
public:
    // A handle on a new record.
    explicit GPSDownloadHandle(GPdlPeripheral* owner);
    // A handle on the record.
    explicit GPSDownloadHandle(GPSDownloadRecord* record) : GDownloadHandle(record) {}
    GDownloadHandle* clone() const override;
    GPSDownloadRecord* psRecord() const { return static_cast<GPSDownloadRecord*>(record()); }
};

class GPSDownloadList : public GDownloadList {
public:
    // The first entry for the same face, weight and italic whose kind fits
    // the font (printer-resident, bitmap or TrueType outlines).
    GDownloadHandle* findFont(GFont& font) override;
    // The least recently used font with printer memory, Type 42 included.
    uint32_t evictOne() override;
    void releaseAll() override;
    bool isEncodingSent(int32_t charSet) const;
    void markEncodingSent(int32_t charSet);

private:
    std::bitset<256> encodings_;
};
