// Shared pieces of the PCL 5e soft-font downloads (TrueType and bitmap).
#pragma once

#include <cstdint>

class GPcl5e;
class GPclFontHandle;
class GScaledFont;
struct GGlyphMetrics;

namespace pcl {
// A character block larger than this goes out as a first block of
// kSoftFontFirstBlock bytes and continuation blocks, so that no byte count
// leaves the range every PCL interpreter takes.
inline constexpr uint32_t kSoftFontSplitAt = 32768;
inline constexpr uint32_t kSoftFontFirstBlock = 16400;
inline constexpr uint32_t kSoftFontContinuation = 16400;
// The character code of glyph 0 and of composite components.
inline constexpr uint16_t kComponentCharCode = 0xFFFF;
// Sent characters of glyphs are noted above the 16-bit codes.
inline constexpr uint32_t kGlyphMark = 0x10000;
// Printer memory estimated per new TrueType character.
inline constexpr uint32_t kTrueTypeCharEstimate = 250;

// Values the soft-font headers declare.
inline constexpr uint32_t kTrueTypeSymbolSet = 513;  // 16A
inline constexpr uint32_t kBitmapSymbolSet = 21;     // 0U
inline constexpr uint32_t kBitmapPitch = 108;
inline constexpr uint8_t kQualityLetter = 2;
inline constexpr uint8_t kTypefaceHigh = 0xF0;
inline constexpr uint8_t kScalingTrueType = 1;
inline constexpr uint8_t kScalingBitmap = 0xFE;
inline constexpr int8_t kBitmapUnderline = -7;
// A font of character set 17 has its currency sign ready: code 165 for
// code types 17 and 2, 65381 (its full-width form) for code type 16.
inline constexpr int32_t kYenCharSet = 17;
inline constexpr uint16_t kYenCode = 165;
inline constexpr uint16_t kWideYenCode = 65381;

// A bitmap soft font's descriptor as the two bitmap downloads send it: a
// font downloaded for text (format 20, or on a printer that takes the
// universal format, format 16 with the font's resolution in a "BR" segment
// and the checksum) and the per-block fonts of block text (format 20).
struct BitmapDescriptorForm {
    bool universal = false;
    uint16_t symbolSet = kBitmapSymbolSet;
    uint8_t typefaceLow = 0;  // the low byte of the typeface number
};
inline constexpr uint32_t kBitmapDescriptorSize = 68;          // format 20
inline constexpr uint32_t kUniversalBitmapDescriptorSize = 90;  // format 16 with its segments
// Writes the descriptor of the scaled font into `out` (room for
// kUniversalBitmapDescriptorSize bytes) and answers its length.
uint32_t writeBitmapDescriptor(GScaledFont& font, const BitmapDescriptorForm& form, uint8_t* out);
// The 16-byte descriptor of one bitmap character (format 4, class 1) of
// the glyph's metrics.
inline constexpr uint32_t kBitmapCharDescriptorSize = 16;
void writeBitmapCharDescriptor(const GGlyphMetrics& glyph, uint8_t* out);

// The stroke weight of a font weight (a signed byte).
int8_t strokeWeightFor(uint32_t weight);
// Sends one character (descriptor and data in `block`, format byte first)
// after its "*c#E" was sent: in one "(s#W" block, or split with
// continuation blocks (a first block of 16400 bytes, then blocks that
// start with the format byte and 1).
void sendCharacterBlocks(GPcl5e& generator, const uint8_t* block, uint32_t length);
// How many of the characters the font has not received; when it cannot
// take that many more, it is started afresh first and all of them count.
uint32_t charsToSend(GPclFontHandle& handle, const uint16_t* charCodes, uint32_t count);
}  // namespace pcl
