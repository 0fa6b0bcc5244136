// Fonts the PCL XL generator downloads: the font headers (bitmap; TrueType
// with its global tables as a "GT" segment) and the characters (class 0
// bitmaps from a scaled view of the font; TrueType glyphs of class 1, or
// class 2 with the top side bearing for a vertical font sent with its
// vertical metrics), with the printer-memory estimates that make room
// before a download.
//
// A header declares at most 1024 characters (the font's last - first + 1);
// the declared count is kept as the record's id, 0 meaning that the header
// could not be sent. A font about to hold more characters than it declared
// is removed and started afresh.
//
// Font files are untrusted: tables are taken at the length they load with,
// a composite's component walk stays inside its glyph's data and nests at
// most 16 deep, and a glyph is marked sent (under its index + 0x10000)
// before it is sent, so a composite that names itself ends.
#pragma once

#include <cstdint>

class GKorval;
class GKorvalDownloadHandle;
class GScaledFont;
class GTTFont;
struct GTextMetrics;

namespace pclxl {

inline constexpr uint32_t kMaxDeclaredChars = 1024;
// The code of glyph 0 and of composite components.
inline constexpr uint16_t kComponentCode = 0xFFFF;
inline constexpr uint32_t kGlyphMark = 0x10000;
// The largest ReadFontHeader portion.
inline constexpr uint32_t kHeaderPortion = 65535;
inline constexpr uint32_t kTrueTypeCharEstimate = 250;

// The printer's symbol set of a character-set code (0 for one it lacks).
uint16_t symbolSetFor(int32_t code);

// The 256-character blocks of a font's declared characters and whether
// there is more than one.
struct FontBlocks {
    uint32_t count = 0;  // declared characters (at most 1024)
    uint32_t blocks = 1;
    uint32_t flag = 0;
};
FontBlocks fontBlocks(const GTextMetrics& metrics);

class GKorvalFontDownload {
public:
    explicit GKorvalFontDownload(GKorval& g) : g_(g) {}

    // The TrueType header; false (nothing sent, id 0) when the font lacks
    // head, maxp, hhea or hmtx, a glyph count, or (vertical) a typographic
    // descender.
    bool sendTrueTypeHeader(GTTFont& font, GKorvalDownloadHandle& handle);
    // Glyph 0 under 0xFFFF and, for character set 17, the currency sign.
    void sendInitialGlyphs(GTTFont& font, GKorvalDownloadHandle& handle);
    // The characters of the string not sent yet (codes: the string's own;
    // ids: what they are downloaded under).
    void sendTrueTypeChars(GTTFont& font, GKorvalDownloadHandle& handle, const uint16_t* codes, const uint16_t* ids,
                           uint32_t count, int32_t encoding);
    void sendBitmapHeader(GScaledFont& font, GKorvalDownloadHandle& handle);
    void sendBitmapChars(GScaledFont& font, GKorvalDownloadHandle& handle, const uint16_t* codes,
                         const uint16_t* ids, uint32_t count);
    // Whether a character with ink could not be had (a replayed page whose
    // font kept too little: no bitmap in the glyph cache, no glyph data in
    // the font file, and no engine font object to ask). Such a character
    // is neither sent as an empty glyph nor noted as sent: the text fails.
    // A glyph that is had and empty (a space) goes as before.
    bool glyphsMissing() const { return glyphsMissing_; }

private:
    // One glyph and, for a composite, its components not sent yet; the
    // bytes sent.
    uint32_t sendGlyph(GTTFont& font, GKorvalDownloadHandle& handle, uint16_t glyph, uint16_t code, uint32_t depth,
                       bool& charOpen);
    // Evicts fonts while free printer memory is below `estimate`.
    void makeRoom(uint64_t estimate);
    // How many of the ids the font lacks; when it cannot take that many
    // more it is released first and all of them count.
    uint32_t unsent(GKorvalDownloadHandle& handle, const uint16_t* ids, uint32_t count);

    GKorval& g_;
    bool glyphsMissing_ = false;
};

}  // namespace pclxl
