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
}  // namespace pcl
