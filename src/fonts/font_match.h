// Matching a realised font to what the printer already holds, shared by
// the page-language generators: a download in the generator's list made
// for the same face and rendering, or a printer-resident font in the
// printer's font lists, with the table of characters that font covers.
//
// A download list's match (findDownloadFor) wants kind 1 for a font printed
// with a printer font (render flag 2), else kind 3 for a TrueType font
// (font type bit 2), else kind 2 (bitmap). An entry is considered when its
// kind is the wanted one, its face name, italic, weight and character set
// equal the font's and its glyphs come from the font's file (sameFontFile);
// it then matches:
//   kind 1: when its printer font is scalable (format 1), or else at the
//     same rendering (sameRendering);
//   kind 3: at the same vertical flag, whatever the size;
//   kind 2: for a bitmap font (font type bit 1) at the same rendering.
// The first match's handle is cloned and the clone attached to the font
// (whose implementation owns it from then on, deleting the one it held)
// and answered; null without a match, when the clone cannot be made, or
// when the font has no implementation to attach it to.
#pragma once

#include <cstdint>

#include "fonts/device_font_list.h"
#include "fonts/font.h"

class GDownloadHandle;
class GDownloadList;
class RWCString;

namespace fonts {

// Bits of a font's type (GFont::fontType) the matches look at.
inline constexpr int32_t kFontTypeBitmapBit = 1;
inline constexpr int32_t kFontTypeTrueTypeBit = 2;
// A printer font's scalable format that prints at every size.
inline constexpr int32_t kScalableAnySize = 1;

// Face names equal byte for byte, at the same length.
bool sameFace(const RWCString& a, const RWCString& b);

// Whether the download's glyphs come from the font's file: the file
// identity the record was made with is the font's (0, a file not known,
// only matches 0).
// Deviation: the download match compares the file as well as the face
// name, weight and slant. A face installed under another face's family
// name (a condensed face renamed after the regular one) would otherwise
// print in the first face's download: its glyphs at the second face's
// widths, or the first face itself. Fonts of one file share their
// downloads as before.
bool sameFontFile(const GDownloadHandle& download, const GFont& font);

// The size and the rendering a fixed-size download is made for: the em
// height, effective italic and weight, vertical flag, render angle, x and
// y scales and mirror signs. The reals compare by single-precision value,
// so +0 and -0 are one angle or scale (their glyphs are the same), and a
// NaN matches nothing, not even itself: such a font gets a download of its
// own. The mirror signs compare as signs: a mirrored face's glyphs are not
// the unmirrored face's.
bool sameRendering(const GTextMetrics& metrics, const GFontParams& params, const GTextMetrics& entryMetrics,
                   const GFontParams& entryParams);

// Whether the printer font a kind-1 download stands for is scalable; the
// page language's own handle knows its record.
using ScalablePrinterFont = bool (*)(const GDownloadHandle& handle);

// The download list's match of a realised font (see above).
GDownloadHandle* findDownloadFor(const GDownloadList& list, GFont& font, ScalablePrinterFont scalable);
// A new handle on the download's record attached to the font, whose
// implementation owns it from then on (deleting the handle it held);
// answered, or null when the clone cannot be made.
GDownloadHandle* attachDownload(GFont& font, const GDownloadHandle& download);

// The first description of the printer's font lists, in list order, that
// the predicate answers nonzero for, and its list (through `listOut` when
// given); null when none does or there are no lists.
const GDeviceFontDescription* findPrinterFont(GDeviceFontListComposite* lists, GDeviceFontList::Predicate predicate,
                                              void* userData, GDeviceFontList** listOut = nullptr);

// The table of the characters a matched printer font covers, from its
// list's maps: by the font's code (coverage mode 0, for a font with a
// code) or by the character set (mode 1). The table is a text whose first
// 16-bit word counts its words; it is handed out only when the text holds
// that many words and is aligned for them. Null otherwise.
const uint16_t* printerFontCoverage(const GDeviceFontList& list, const GDeviceFontDescription& font,
                                    int32_t coverageMode, int32_t charSet);

}  // namespace fonts
