// What the NT device needs to realise an engine font for text: the angle
// and length of transformed vectors, the code-page and character-set
// tables, the code page a TrueType "name" table implies, and the choice
// between a bitmap font and a TrueType font from the printer's
// capabilities.
#pragma once

#include <cstdint>

#include "engine/ddi.h"

namespace winnt {

// Character sets and encodings the realisation names.
inline constexpr uint8_t kSymbolCharSet = 2;
inline constexpr uint8_t kDefaultCharSet = 1;
inline constexpr uint16_t kUnknownCharSet = 0xFF;
inline constexpr int32_t kEncodingGlyphIndex = 1;
inline constexpr int32_t kEncodingSymbol = 3;
inline constexpr int32_t kEncodingUnicode = 16;
// Entries of a face's character-set list.
inline constexpr uint32_t kCharSetListSize = 16;

// The smallest r with r x r >= x x x + y x y when both are nonzero,
// otherwise the absolute value of the nonzero one.
uint32_t vectorLength(int32_t x, int32_t y);
// The direction of (x, y) in whole degrees (0..359), measured from the
// positive y axis towards the positive x axis, found from a table of
// tangents of the half degrees.
int32_t vectorAngle(int32_t x, int32_t y);

// The Windows character set of a code page; 0xFF for any other.
uint16_t codePageToCharset(uint32_t codePage);
// The encoding of a character set; for the simplified Chinese one, 18 when
// the family name names GB2312 (in single-byte or full-width letters and
// digits), else 19. The name may be null.
int32_t charsetToEncoding(uint32_t charSet, const char16_t* familyName);
// Encodings of one byte per character.
bool isSingleByteEncoding(int32_t encoding);

// The code page the "name" table of a TrueType file (or of the first
// collection member that has one) implies: the first Windows-platform
// record with a Japanese, Chinese or Korean language id; 0 without one.
// The file and its tables are read only within `size` bytes.
uint32_t codePageFromNameTable(const uint8_t* file, uint32_t size);

// The choice between a bitmap and a TrueType realisation.
struct FontChoiceInput {
    int32_t kind = 16;
    int32_t bitmapRequest = 0;
    bool rasterFont = false;
    bool trueType = true;
    // The kind's per-font entry: printer font usable and the answer flags.
    int32_t entryUsable = 0;
    uint32_t entryAnswer = 1;
    // The capability record (child 112) and the bits read from it.
    bool haveCapabilities = false;
    bool cap127[32] = {};
    bool cap128[32] = {};
    bool have136 = false;
    bool cap136Bit0 = false;
    int32_t downloadOption = 0;
    int32_t downloadMode = -1;
    bool postScript = false;
    // Whether the page language can print a scaled outline mirrored.
    bool languageMirrors = true;
    int32_t overrideActive = 0;
    // From the font and its transform.
    int32_t escapementAngle = 0;
    bool mirrorX = false;
    bool mirrorY = false;
    bool simBold = false;
    bool simItalic = false;
    bool vertical = false;
    bool symbol = false;
    int16_t resolutionY = 600;
    int16_t emHeight = 0;
    uint16_t lastChar = 0;
    uint16_t osMajor = 5;
    uint16_t ansiCodePage = 1252;
};

struct FontChoice {
    bool bitmap = false;
    // The printer font stands in (after the download option).
    int32_t usable = 0;
    uint32_t renderFlags = 1;
    // The parameter flags word.
    uint32_t flagsWord = 4;
};

// Render flags and the parameter flags word.
inline constexpr uint32_t kRenderDownload = 1;
inline constexpr uint32_t kRenderPrinterFont = 2;
inline constexpr uint32_t kRenderMarker = 4;
inline constexpr uint32_t kFlagsWordStart = 4;
inline constexpr uint32_t kFlagsWordScaled = 0x10000;

FontChoice chooseFontRealization(const FontChoiceInput& in);

}  // namespace winnt
