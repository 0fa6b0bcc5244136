// GFont: the handle of a font that the text path realised. The graphics
// that carry a font (the font download request, text strings) hold one,
// copy it, compare it and store it. The font layer's concrete fonts derive
// from it and answer the operations below; the base answers 0 for each, so
// a handle that knows nothing downloads nothing.
#pragma once

#include <cstdint>

#include "framework/object.h"

class GFont : public GObject {
    QV_KIND(GFont)
public:
    GFont() = default;
    explicit GFont(const uint32_t& id) : GObject(id) {}
    GFont(const GFont& other) = default;

    // The font's type code (1 bitmap, 3 TrueType in the concrete fonts).
    virtual int32_t fontType() const;
    // Makes sure the glyphs of the character codes 32 to 255 exist, for the
    // glyph mode (1 bitmap glyphs, 2 outline glyphs) and character set
    // given; 1 when they do.
    virtual int ensureCharRangeGlyphs(int32_t mode, int32_t charSet);
    // The number under which the font is downloaded (0: none yet).
    virtual uint16_t fontNumber() const;
};
