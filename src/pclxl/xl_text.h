// PCL XL text: what GKorval's text and font handlers forward to. A string
// prints in a printer font, a downloaded TrueType font or a downloaded
// bitmap font; the font and character attributes go only when they
// changed, then the Text operator.
#pragma once

#include <cstdint>

class GDeviceFontDescription;
class GFont;
class GKorval;
class GTextStringGraphic;
class RWCString;
struct GTextMetrics;

namespace pclxl {

uint16_t xlTextString(GKorval& g, GTextStringGraphic& graphic);
// RemoveFont; when it is the current font the next text selects its font
// again.
void xlRemoveFontDownload(GKorval& g, const RWCString& fontName);
// The answers of GKorval::fontHandling and GKorval::deviceFontHandling.
int xlFontHandling(GKorval& g, GFont* font);
int xlDeviceFontHandling(GKorval& g, const GTextMetrics& metrics, int32_t kind, int32_t coverageMode,
                         const uint16_t** coverage, GDeviceFontDescription** description);

}  // namespace pclxl
