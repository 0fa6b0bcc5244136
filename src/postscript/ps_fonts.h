// The PostScript generator's font downloads: records, handles and the list
// of what a job has downloaded, and the character-code allocator.
//
// A TrueType font goes out as a Type 42 font: one string array (the sfnts)
// per font, holding the font's tables with a zero-filled glyf that the
// glyphs are put into as text needs them, and one font dictionary per
// sub-font of 256 codes. The codes are glyph indices: glyph g prints as
// code g % 256 of sub-font g / 256, so every sub-font shares the one
// string array.
//
// A font the printer gets as bitmaps goes out as a Type 3 font: one font
// per sub-font of 256 codes, each glyph a procedure that draws its bitmap
// with imagemask, added as text needs it.
//
// Every font of a job has its own id, written into the names of its fonts
// (/Fiiisss the font text selects, /DDLiiisss the font the procedures
// define), and the font-delete lines name them when it is evicted.
//
// What the driver defines for the rest of the job (these fonts, their
// string arrays under names in globaldict, the procedures the fonts hold
// parts of, the printer fonts' encodings and re-encoded printer fonts) is
// made in global VM. Application PostScript passed through may open a save
// level around driver text; its restore leaves global VM as it is, so what
// the download list records as sent is still in the printer afterwards.
// (Forgetting every download at each passthrough would send the fonts
// again after every piece of application data.)
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "fonts/char_id_allocator.h"
#include "fonts/download_handle.h"
#include "fonts/download_list.h"
#include "fonts/download_record.h"
#include "fonts/glyph_metrics.h"

namespace postscript {
// A Type 42 string holds at most this many bytes.
inline constexpr uint32_t kSfntsStringLimit = 65534;
// At most this many strings hold a font's glyf.
inline constexpr uint32_t kSfntsPieceLimit = 256;
}  // namespace postscript

class GDeviceFontDescription;
class GPostScript;
class GPslibContext;

namespace postscript {
// One glyph of a Type 3 font: the AddImg (or AddImgStd) line of its code,
// advance, origin, size and sub-font, then its rows as hex, each row's
// whole bytes taken from the 32-bit aligned rows of `bitmap`. A bitmap
// shorter than its rows goes as an empty glyph.
std::string type3GlyphText(const char* procedure, int32_t id, uint32_t code, const GGlyphMetrics& metrics,
                           const uint8_t* bitmap, size_t length, uint32_t sub);
// The font procedures (names, Type 3, Type 42).
std::string fontProcedureSets();
// The glyph names of the printer-font encodings: mappings entries 0 to 4
// (Windows Latin 1 with the Euro sign, Central European, Turkish, Baltic,
// Symbol), 256 names each as "/name " words; entry 5 is empty.
inline constexpr int kMappingsEntries = 6;
const char* mappingsNames(int entry);
// The symbol-set number of a character set (0 when it has none) and the
// mappings entry its printer fonts are re-encoded with.
uint16_t symbolSetOf(int32_t charSet);
int mappingsEntryOf(int32_t charSet);
// "mappings N [ names ] put " for one entry.
std::string mappingsLine(int entry);
// Every entry's line, for jobs whose application calls on them.
std::string allMappingsLines();
// The Unicode character of each Windows Latin 1 code.
char16_t windowsLatin1Char(uint8_t code);
// A PostScript string literal of the bytes: parentheses and backslashes
// escaped, bytes outside printable ASCII as a backslash and three octal
// digits.
std::string stringLiteral(const std::string& bytes);
// Where each glyph starts in glyf (glyphCount + 1 offsets, each clamped to
// glyf's length) from a loca table of short or long offsets; empty when
// loca is too short for the glyphs.
std::vector<uint32_t> type42GlyphStarts(const uint8_t* loca, uint32_t locaLength, bool longOffsets,
                                        uint32_t glyphCount, uint32_t glyfLength);
// The starts of the strings that hold glyf, each at most the string limit
// long and cut on an even glyph boundary, and at the end glyf's padded
// length; empty for an empty glyf, when a glyph is longer than a string or
// lies across a cut (glyphs that overlap), or when more strings than the
// limit would be needed.
std::vector<uint32_t> type42Pieces(const std::vector<uint32_t>& starts, uint32_t glyfLength);
// The font procedures inside the standard set's dictionary, once per job,
// with the encoding tables when asked.
void sendFontProcedures(GPostScript& g, GPslibContext& ps, bool encodings);
}  // namespace postscript

// Codes up to 255 keep their value; a higher code gets the next compact
// code on first use, never one whose low byte is below 33.
class GPSCharIdAllocator : public GCharIdAllocator {
public:
    GPSCharIdAllocator();
    uint16_t idFor(uint16_t code) override;
    void reset() override;
    void advance() override;
    // A compact code that no character code has or will get, for codes of
    // another kind; 0 once the compact codes are used up.
    uint16_t freshId();
    // 1, 2, 3, ... one per call.
    uint32_t runningNumber() { return ++running_; }

private:
    uint32_t running_ = 0;
};

class GPSDownloadRecord : public GDownloadRecord {
public:
    explicit GPSDownloadRecord(GPdlPeripheral* owner = nullptr);
    ~GPSDownloadRecord() override;
    // With printer memory held: the font-delete lines for every sub-font
    // whose header went out (not for printer fonts), the marks cleared,
    // then the base's release.
    void release() override;

    int32_t fontId() const { return fontId_; }
    void setFontId(int32_t id) { fontId_ = id; }
    // A download asked for by the application (download-face): it holds
    // the font under the name the application was given, so text never
    // shares it and eviction leaves it alone.
    bool faceDownload() const { return faceDownload_; }
    void setFaceDownload(bool face) { faceDownload_ = face; }
    // The printer font of a resident record: a copy, since the device-font
    // lists may be replaced at a document start while the record lives on.
    const GDeviceFontDescription* deviceFont() const { return deviceFont_.get(); }
    void setDeviceFont(const GDeviceFontDescription& description);
    // Whether the header of a sub-font is in the job; kept per record so a
    // header is never sent again over glyphs already in the printer.
    bool subFontSent(uint32_t sub) const { return subFonts_.test(sub & 0xFF); }
    void markSubFont(uint32_t sub) { subFonts_.set(sub & 0xFF); }
    const std::bitset<256>& subFonts() const { return subFonts_; }
    bool stringsSent() const { return stringsSent_; }
    void setStringsSent(bool sent) { stringsSent_ = sent; }
    // The code a glyph of a glyph-index string has in the record's Type 3
    // font: a compact code of its own, given on the glyph's first use, so
    // that it never meets a character code of the font's other strings.
    // 0 when no code is left.
    uint16_t glyphCode(uint16_t glyph, GPSCharIdAllocator& ids);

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
    bool faceDownload_ = false;
    std::unique_ptr<GDeviceFontDescription> deviceFont_;
    std::bitset<256> subFonts_;
    bool stringsSent_ = false;
    std::unordered_map<uint16_t, uint16_t> glyphCodes_;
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
    // the font (printer-resident, bitmap or TrueType outlines); a bitmap
    // entry also of the same rendering (size, simulated bold and italic,
    // turn and scales: fonts::sameRendering). Downloads the application
    // asked for are not shared.
    GDownloadHandle* findFont(GFont& font) override;
    // The same for the font's download (TrueType or bitmap), whatever its
    // printer font: for text its printer font cannot show.
    GDownloadHandle* findDownload(GFont& font);
    // The least recently used font with printer memory, Type 42 included
    // (not the application's downloads).
    uint32_t evictOne() override;
    void releaseAll() override;
    bool isEncodingSent(int32_t charSet) const;
    void markEncodingSent(int32_t charSet);
    // TrueType fonts print through bitmaps (Type 3): their records are
    // bitmap records.
    void setTrueTypeAsBitmaps(bool bitmaps) { trueTypeAsBitmaps_ = bitmaps; }

private:
    int32_t categoryOf(const GFont& font) const;
    GDownloadHandle* findEntry(GFont& font, int32_t category);

    std::bitset<256> encodings_;
    bool trueTypeAsBitmaps_ = false;
};

namespace postscript {
// Whether eviction may take the font out of the printer: not when it is
// larger than the printer's whole memory (it is kept for the job instead).
bool evictable(const GDownloadHandle& handle);
}  // namespace postscript
