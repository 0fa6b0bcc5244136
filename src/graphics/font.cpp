/*
 * Gives the base font neutral answers: 0 for type, glyph request and number.
 */
#include "graphics/font.h"

QV_DEFINE_KIND(GFont, GObject, classid::GFont)

int32_t GFont::fontType() const { return 0; }

int GFont::ensureCharRangeGlyphs(int32_t, int32_t) { return 0; }

uint16_t GFont::fontNumber() const { return 0; }
