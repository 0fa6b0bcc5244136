// Text of the PCL 5e generator: what the generator remembers of the text
// selections beyond its members, and the limits of the text paths.
//
// A string is printed with its font's download: a TrueType soft font or a
// bitmap soft font selected by number, its characters as PCL text at
// absolute cursor positions (transparent printing for control codes) or,
// when the text is rotated or a character is only partly visible, as GL/2
// labels in the same font, so that the printer clips them. Text the printer
// cannot render as asked (synthetic styles without the printer's help,
// codes above 255 on a printer without 16-bit soft fonts, a font whose
// header never reached the printer) goes out in per-block bitmap soft
// fonts (pcl5e_block_font.cpp).
#pragma once

#include <cstdint>

#include "framework/real.h"

class GDeviceFontDescription;
class GFont;
struct GTextMetrics;
namespace fonts {
class SymbolSetCoverage;
}
class GPcl5e;
class GTextStringGraphic;

namespace pcl {
// Text bytes are gathered and written in blocks of at most this many.
inline constexpr int32_t kTextGatherBytes = 96;
// The label terminator of GL/2.
inline constexpr uint8_t kLabelTerminator = 3;
// The space of Unicode text: it marks nothing.
inline constexpr uint16_t kSpaceCode = 0x20;
// Font-handling answers.
inline constexpr int kFontAsGraphics = 128;
inline constexpr int kFontPrinterResident = 8;
inline constexpr int kFontMassStorage = 64;
// The symbol set the block fonts are selected with.
inline constexpr int16_t kBlockSymbolSet = 2;

// The selection details the generator's font state does not hold.
struct GPcl5eTextState {
    // The label direction of the selection (degrees), and the one last
    // sent with "DI" (the printer's default, 0, after its reset).
    GReal direction;
    GReal directionSent;
    // -1 for a vertical selection, else 0.
    int32_t vertical = 0;
    // 1 when the selection was made in GL/2 (rotated text).
    int32_t inLabels = 0;
};

// The text handler: one run of text in its font's download, a printer
// font or block fonts (see above); answers the write status, the
// out-of-memory status when an allocation failed on the way.
uint16_t pcl5eTextString(GPcl5e& generator, GTextStringGraphic& graphic);
// How a realised font can be printed: kFontAsGraphics, else 32 for a
// bitmap font and 48 for a TrueType font, or the printer-resident answers
// when a printer font matches.
int pcl5eFontHandling(GPcl5e& generator, GFont* font);
// Which printer-resident font can stand in for a font of the metrics (see
// GPdlPeripheral::deviceFontHandling): the matching description, and its
// coverage table (the font-list's, else the characters of the symbol set
// it is selected in, built into `symbolSetCoverage`).
int pcl5eDeviceFontHandling(GPcl5e& generator, fonts::SymbolSetCoverage& symbolSetCoverage,
                            const GTextMetrics& metrics, int32_t kind, int32_t coverageMode,
                            const uint16_t** coverage, int32_t italic, int32_t weight,
                            GDeviceFontDescription** description);
// The characters of a run in the selected font: PCL text, or GL/2 labels
// for rotated and partly visible characters. `printerFont` (with the code
// type it is selected in) for a printer-resident font.
void pcl5eDrawText(GPcl5e& generator, GTextStringGraphic& graphic, const uint16_t* charCodes, uint32_t count,
                   int32_t downloadKind, GFont& font, const GDeviceFontDescription* printerFont = nullptr,
                   int32_t codeType = 0);
}  // namespace pcl
