// Text and font downloads of the PostScript generator (ps_text.cpp): what
// its text handlers and font records call. Each writes through the
// generator's context and does nothing while it has none.
#pragma once

#include <cstdint>
#include <string>

class GDeviceFontDescription;
class GDownloadFace;
class GFont;
class GPostScript;
class GPSDownloadRecord;
class GScaledFont;
class GTextStringGraphic;
class GTTFont;
class GTextMetrics;

namespace postscript {

// Prints a run in a printer font or a downloaded font, the glyphs it needs
// sent first.
uint16_t psTextString(GPostScript& g, GTextStringGraphic& graphic);
// The application's download of a font under the name it was given
// (/Fnnn000 with the font's number): a TrueType font as a Type 42 font of
// the codes 0 to 255, a bitmap font as a Type 3 font of them.
uint16_t psDownloadFace(GPostScript& g, GDownloadFace& command);
// 8 when a printer font matches, else 16 for TrueType outlines, 32 more
// with bitmaps, 4 when neither; 128 for double-byte character sets and
// vertical TrueType fonts.
int psFontHandling(GPostScript& g, GFont* font);
int psDeviceFontHandling(GPostScript& g, const GTextMetrics& metrics, int32_t kind, int32_t coverageMode,
                         const uint16_t** coverage, int32_t italic, int32_t weight,
                         GDeviceFontDescription** description);

// The font-delete lines of every sub-font of the record in the job.
void psDeleteFont(GPostScript& g, GPSDownloadRecord& record);
// The Type 42 string array of the font (once) and the font dictionary of
// one sub-font (once); false when the font cannot be sent. With
// `codeGlyphs` (256 glyph indices) the sub-font's codes print those glyphs
// instead of the glyphs sub * 256 + code.
bool psSendType42Header(GPostScript& g, GTTFont& font, GPSDownloadRecord& record, uint32_t sub,
                        const uint16_t* codeGlyphs = nullptr);
// The glyphs (and their components) not yet in the job.
void psSendType42Glyphs(GPostScript& g, GTTFont& font, GPSDownloadRecord& record, const uint16_t* glyphs,
                        uint32_t count);
// The Type 3 font of one sub-font (once) with glyphs of `emHeight` pixels.
void psSendType3Header(GPostScript& g, GPSDownloadRecord& record, uint32_t sub, int32_t emHeight);
// The bitmap glyphs of the codes not yet in the job: `codes` are the
// font's codes (sub-font and code in it), `sourceCodes` the codes the
// glyphs are asked for in `encoding`. False when a glyph with ink cannot
// be had (a replayed page whose font kept too little): that glyph is
// neither written nor marked sent.
bool psSendType3Glyphs(GPostScript& g, GScaledFont& font, GPSDownloadRecord& record, const uint16_t* codes,
                       const uint16_t* sourceCodes, uint32_t count, int32_t encoding);
// The re-encoding of a character set's printer fonts, once per job.
void psSendEncoding(GPostScript& g, int32_t charSet);
// Shows the codes with the current font: hex string, then SH, or XS, YS,
// XYS with the advances of more than one character. Always one byte a
// code. Deviation: the mode that shows 16-bit code words (mode 2) is not
// built, since no font
// the driver sends or selects takes two-byte codes (wide text goes out in
// sub-fonts of 256 codes, and the printer's fonts are never used for the
// double-byte character sets).
void psShowText(GPostScript& g, const uint8_t* codes, uint32_t count, const int16_t* xAdvances,
                const int16_t* yAdvances, int32_t bold);
// Selects sub-font `sub` of the downloaded font with the font's size,
// scales and angle (DF). `engineGlyphs`: the font's glyphs are bitmaps the
// engine drew with its own slant for an italic it simulates, so the
// selection adds none.
// `emSize`: the em size in device units when not the font's own (0).
void psSelectFont(GPostScript& g, GFont& font, int32_t fontId, uint32_t sub, bool engineGlyphs = false,
                  double emSize = 0);
// The same for a font named by the PostScript text `name`.
void psSelectFont(GPostScript& g, GFont& font, const std::string& name, bool engineGlyphs = false,
                  double emSize = 0);
// Makes room in printer memory for `bytes` more: evicts the least recently
// used fonts (never `keep`, which may be null) until there is room or
// nothing is left to evict.
void psMakeRoom(GPostScript& g, uint64_t bytes, GPSDownloadRecord* keep);

}  // namespace postscript
