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
#include <string>
#include <vector>

#include "framework/real.h"

#include "graphics/rect16.h"

class GClipToRectangle;
class GDeviceFontDescription;
class GFont;
class GPclFontHandle;
class GScaledFont;
struct GGlyphMetrics;
struct GTextMetrics;
namespace fonts {
class SymbolSetCoverage;
}
class GPcl5e;
class GTextStringGraphic;
class RWCString;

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

// --- Selections, each sending only what differs from what the printer
// holds: a TrueType soft font (at the font's render angle: PCL at 0, GL/2
// otherwise), a bitmap soft font, a font number, a text path and the label
// direction of the current selection.
void pcl5eSelectTrueTypeFont(GPcl5e& generator, GFont& font, int32_t codeType);
void pcl5eSelectBitmapFont(GPcl5e& generator, GScaledFont& font, int32_t codeType);
void pcl5eSelectFontNumber(GPcl5e& generator, int32_t number);
void pcl5eSetTextPath(GPcl5e& generator, int32_t path);
void pcl5eSetLabelDirection(GPcl5e& generator);

// Which characters of a run lie whole in the rectangles of a clip (their
// boxes covered by them): a flag a character. `codes` stand for the run's
// characters where it has no string of its own.
std::vector<char> pcl5eCharsWholeIn(const GClipToRectangle& clip, GTextStringGraphic& graphic, GFont& font,
                                    const GTextMetrics& metrics, const uint16_t* codes, uint32_t count);

// Where the character at (x, y) stands against the visible rectangle
// (GPdlPeripheral::charVisibility); a printer font that sits in a marked
// DIMM prints whole where it is partly inside.
int pcl5eCharVisibility(uint16_t code, GFont& font, const GTextMetrics& metrics, const GRect16& visible, int32_t x,
                        int32_t y, int32_t encoding, const GGlyphMetrics* stored = nullptr);

// When an allocation failed since `failedBefore` (runtime's count): stops
// the output with the out-of-memory status, unless it has stopped already,
// and answers true. Text that went on without the font header, a character
// or a table would print other characters, in another font or at other
// places.
bool pcl5eStopForMemory(GPcl5e& generator, uint32_t failedBefore);

// --- Printer-resident fonts (pcl5e_text_printer.cpp): the download record
// of a printer font that matches the font, and its selection in PCL, in
// GL/2, or as the "SD" form of a label.
GPclFontHandle* pcl5eFindPrinterFont(GPcl5e& generator, GFont& font);
void pcl5eSelectPrinterFont(GPcl5e& generator, GFont& font, const GDeviceFontDescription& description,
                            int32_t codeType);
RWCString pcl5eSelectLabelPrinterFont(GPcl5e& generator, GFont& font, const GDeviceFontDescription& description,
                                      int32_t codeType);
// The template a printer font's selection string (of a font in the
// printer's memory, not on its disk) is expanded as: its size placeholders
// #HEIGHT, #WIDTH and #PITCH replaced by the formulas over the height in
// hundredths of a point (A) and the resolution (B) the selection loads.
std::string pcl5ePrinterFontTemplate(const std::string& selection);

// --- Block fonts (pcl5e_block_font.cpp): a run printed with per-block
// bitmap soft fonts, and its steps (the block font's header and
// characters, its selection, a character as PCL text or as a label, and
// the moves to it).
uint16_t pcl5eDrawTextAsBitmapFont(GPcl5e& generator, GTextStringGraphic& graphic);
void pcl5eDownloadBlockHeader(GPcl5e& generator, GFont& font, uint32_t fontNumber);
void pcl5eSendBlockHeader(GPcl5e& generator, GScaledFont& font, uint32_t fontNumber);
// False when the character has ink and its bitmap cannot be had (no
// glyph cache entry, no engine font object): nothing is sent for it.
bool pcl5eDownloadBlockChar(GPcl5e& generator, GScaledFont& font, uint16_t code, uint16_t downloadId,
                            uint32_t fontNumber);
void pcl5eSelectBlockFont(GPcl5e& generator, GScaledFont& font, uint32_t fontNumber);
void pcl5ePrintBlockChar(GPcl5e& generator, uint16_t downloadId);
void pcl5eLabelMoveTo(GPcl5e& generator, int32_t x, int32_t y);
void pcl5eMoveToCharPosition(GPcl5e& generator, int32_t x, int32_t y);
void pcl5eDrawBlockLabel(GPcl5e& generator, uint16_t downloadId, uint32_t fontNumber);
}  // namespace pcl
