// GScaledFont: a short-lived view of a bitmap-capable font (a bitmap or
// TrueType font) at a horizontal and a vertical scale factor. The
// page-language generators wrap a font in it when a page is printed at a
// scale and they download bitmap glyphs: the view answers the font's metrics
// and glyphs scaled and passes everything else through. It does not own the
// font.
//
// Glyphs are scaled by pixel replication: each source pixel becomes a
// block whose edges are the truncated products of its own edges and the
// factor, so neighbouring blocks meet without gaps or overlaps. A factor
// below 1 can make a block empty; thin strokes may then vanish.
//
// Sizes never wrap: scaled values are kept inside what their fields hold,
// and a glyph that would grow beyond the largest bitmap a glyph may have
// comes back empty.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "fonts/glyph_metrics.h"
#include "framework/object_memory.h"
#include "framework/real.h"

class GBitmapFont;
class GByteBuffer;
class GDownloadHandle;
struct GTextMetrics;

class GScaledFont : public GHeapObject {
public:
    // Keeps the three; a factor that is exactly 0 becomes 1.
    GScaledFont(GBitmapFont* font, const GReal& scaleX, const GReal& scaleY);
    GScaledFont(const GScaledFont&) = delete;
    GScaledFont& operator=(const GScaledFont&) = delete;
    // Leaves the font alone.
    virtual ~GScaledFont();

    GBitmapFont* font() const { return font_; }
    const GReal& scaleX() const { return scaleX_; }
    const GReal& scaleY() const { return scaleY_; }

    // --- The font's values, unscaled.
    GDownloadHandle* downloadRecord() const;
    int16_t resolutionX() const;
    int16_t resolutionY() const;
    uint16_t firstChar() const;
    uint16_t lastChar() const;
    const RWCString& faceName() const;
    GReal& renderAngle(GReal& result) const;

    // The font's em height, times scaleY unless that is exactly 1.
    int16_t emHeight() const;
    // The font's text metrics; unless both factors are exactly 1, ascent,
    // the leadings and emHeight times scaleY and the two character widths
    // times scaleX (truncated). 0 when the font has none (out unchanged).
    int textMetrics(GTextMetrics& out) const;
    // The font's glyph, scaled: `bitmap` gets a buffer the caller deletes
    // (without data when the scaled size is 0) and the metrics are scaled
    // (the stored width rounded up to whole 32-bit words). Answers the
    // bitmap's size in bytes; 0 with `bitmap` null when the font gave no
    // bitmap or memory ran out.
    uint32_t glyph(uint16_t code, int32_t charSet, GGlyphMetrics& metrics, GByteBuffer*& bitmap);

private:
    bool unscaled() const;
    void scaleMetrics(GGlyphMetrics& metrics) const;

    GBitmapFont* font_;
    GReal scaleX_;
    GReal scaleY_;
};
