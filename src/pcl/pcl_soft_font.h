// Shared pieces of the PCL 5e soft-font downloads (TrueType and bitmap).
#pragma once

#include <cstdint>

class GFont;
class GPcl5e;
class GPclFontHandle;
class GScaledFont;
class GTTFont;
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

// --- The downloads of the generator (pcl_soft_font*.cpp).
// Makes the download of a font the printer does not hold (a TrueType font
// as a scalable soft font, any other as a bitmap soft font), attaches it to
// the font and adds a copy to the download list; answers the handle the
// font holds (null when the font is of neither kind or memory ran out). A
// TrueType font whose header cannot be built keeps id 0: no character of it
// is ever sent (headerFailed tells the text path).
GPclFontHandle* pcl5eCreateDownload(GPcl5e& generator, GFont& font, int32_t codeType);
// 1 when sent; 0 when a required table is missing or unreadable, or a
// segment does not fit the header format (then nothing is sent).
int pcl5eDownloadTrueTypeHeader(GPcl5e& generator, GTTFont& font);
void pcl5eDownloadInitialTrueTypeChars(GPcl5e& generator, GTTFont& font);
// The codes of a string in its encoding and the character codes they are
// sent as. Each glyph is looked up with the string's own encoding: the
// download's code type may be another (a Unicode string's fonts are
// downloaded with code type 2), and a look-up through that would lose every
// character outside its code page.
// False when a character with ink could not be had (a replayed page whose
// face kept too little, without the engine's font object): it is neither
// sent empty nor noted as sent, and the text is to fail.
bool pcl5eDownloadTrueTypeChars(GPcl5e& generator, GTTFont& font, const uint16_t* codes, const uint16_t* charCodes,
                                uint32_t count, int32_t encoding);
// Sends the glyph (and the components of a composite not sent yet) as the
// character code; answers the bytes to charge. `lost` (when given) is set
// when the glyph or a component cannot be had (nothing sent for it).
uint32_t pcl5eDownloadTrueTypeChar(GPcl5e& generator, GTTFont& font, GPclFontHandle& handle, uint16_t glyph,
                                   uint16_t charCode, bool* lost = nullptr);
int pcl5eDownloadBitmapHeader(GPcl5e& generator, GScaledFont& font);
// False when a character with ink could not be had (no bitmap in the
// glyph cache and no engine font object to render it: a replayed page
// whose font kept too little): it is not noted as sent, and the text is to
// fail. A glyph that is had and empty (a space) is not sent.
bool pcl5eDownloadBitmapChars(GPcl5e& generator, GScaledFont& font, const uint16_t* codes,
                              const uint16_t* charCodes, uint32_t count);
// Soft-font bytes as they are, and the "*c#D" that makes the font number
// the one the next header or characters belong to.
void pcl5eSendSoftFontBytes(GPcl5e& generator, const uint8_t* data, uint32_t length);
void pcl5eSelectDownloadFont(GPcl5e& generator, uint32_t fontNumber);
// Leaves GL/2 and deletes the soft font of that number in the printer; a
// selection of that font is forgotten (pcl_font_delete.cpp).
void pcl5eDeleteFont(GPcl5e& generator, uint32_t fontNumber);

// The PCL symbol-set value of a code type (0 for unknown types).
int32_t symbolSetFor(int32_t codeType);
// The code type of a text encoding: 1 and 16 to 23 become 2.
int32_t codeTypeFor(int32_t encoding);
// True when the font's download exists but its header could not be sent
// (id 0): its text must not select the font.
bool headerFailed(const GFont& font);
}  // namespace pcl
