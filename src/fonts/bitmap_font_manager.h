// The bitmap font manager: makes and keeps the glyph bitmaps of one realised
// font. The page-language generators download these bitmaps as bitmap soft
// fonts when a font must be sent as bitmaps.
//
// For each glyph the manager asks the platform for its bitmap at the
// realised size, stores it with rows padded to 32 bits together with its
// placement, and emboldens it when the text asks for a heavier weight than
// the face has (simulated bold): the glyph is smeared along the text's
// direction and across it. A glyph cache of bitmap nodes keeps what was
// rendered; it is written and read with the font's implementation.
//
// Glyph bitmaps: 1 bit per pixel, most significant bit leftmost, top row
// first, each row padded with zero bits to a multiple of 32 bits.
// Placement (GGlyphMetrics): originX from the character origin to the left
// edge, originY from the baseline up to the top row, width = bits per row as
// stored, height = rows, advance = the glyph's width as the platform gave
// it. The cache keeps the first four; a glyph served from the cache leaves
// advance as the caller set it.
//
// Stored forms (after the root part): the base writes version 1 and the
// glyph cache as an object reference (nil when absent); the NT class then
// writes its own version 1, read back without a check.
//
// The manager has no lock: the font implementation that owns it serialises.
#pragma once

#include <cstdint>

#include "engine/ddi.h"
#include "fonts/glyph_metrics.h"
#include "framework/object.h"
#include "framework/real.h"

class GByteBuffer;
class GGlyphCache;

namespace fonts {
inline constexpr uint32_t kBitmapFontManagerVersion = 1;
inline constexpr uint32_t kBitmapFontManagerNTVersion = 1;
// The embolden amount per pixel of em height.
inline constexpr float kEmboldenPerEm = 0.029909f;
// The largest row width in bits and row count a glyph bitmap may have:
// the placement is kept in 16-bit fields.
inline constexpr uint32_t kMaxGlyphExtent = 0x7FE0;
// The largest em, in pixels, whose glyphs are made as bitmaps (about 123
// points at 600 dpi): a bitmap grows with the square of the em, and
// emboldening it with its cube. Beyond it an outline font measures its
// glyphs by their outlines (GTTFontImp::glyphMetrics), and the device
// prints text whose glyphs would go out as bitmaps as their outlines.
inline constexpr int32_t kMostBitmapEmPixels = 1024;

// The placement the glyph's bitmap would have (originX, originY, width
// padded to 32 bits, height, advance the unpadded width), taken from the
// bounds of the engine's outline of the glyph, without making the bitmap.
// False when the engine has no outline of it or the outline is empty.
bool outlineGlyphMetrics(FONTOBJ* fontObject, uint16_t glyph, GGlyphMetrics& metrics);
}  // namespace fonts

// What to render: the arguments of renderGlyph besides its outputs.
struct GGlyphRenderRequest {
    FONTOBJ* fontObject = nullptr;
    // Handed to the engine as the glyph handle; the cache key.
    uint16_t glyph = 0;
    // Nonzero: the result is kept in the glyph cache.
    int32_t cache = 0;
    GReal renderAngle;
    int16_t emHeight = 0;
    GReal scaleX;
    GReal scaleY;
    // 1: the glyph is emboldened.
    int32_t embolden = 0;
};

class GBitmapFontManager : public GObject {
    QV_KIND(GBitmapFontManager)
    QV_STORED_FIELDS()
public:
    GBitmapFontManager() = default;
    explicit GBitmapFontManager(const uint32_t& id) : GObject(id) {}
    // Copies the glyph cache (an empty manager when memory ran out).
    GBitmapFontManager(const GBitmapFontManager& other);
    GBitmapFontManager& operator=(const GBitmapFontManager&) = delete;
    ~GBitmapFontManager() override;

    // The root parts, then the same glyph cache or equal ones; one missing
    // makes the managers differ.
    bool equals(const GObject& other) const override;

    // --- Operations, in slot order.
    // The bitmap's size in bytes with `bitmap` set to a buffer the caller
    // owns (a view of the cached bytes, or an owned block); 0 with zero
    // metrics and an empty buffer when there is no glyph.
    virtual uint32_t renderGlyph(const GGlyphRenderRequest& request, GGlyphMetrics& metrics,
                                 GByteBuffer*& bitmap) = 0;
    // ORs `source` displaced by (dx, dy) into `destination` (rows of
    // rowBytes, positive dx right, positive dy up); what leaves the bitmap
    // is dropped.
    virtual void orShifted(const uint8_t* source, uint8_t* destination, uint32_t rowBytes, uint32_t rows, int32_t dy,
                           int32_t dx);
    // ORs the source into the destination, then smears it along (dx, dy) in
    // unit steps; before the first diagonal step the gaps a diagonal step
    // would leave are closed once (the flag tells whether that happened).
    // Answers the flag.
    virtual int32_t smear(uint8_t* source, uint8_t* destination, uint32_t rowBytes, uint32_t rows, int32_t dx,
                          int32_t dy, int32_t diagonalDone);
    // Emboldens the glyph (w by h pixels, rows of `rowBytes`) into
    // `result` through `work` (both newRowBytes by newRows, zeroed), with
    // the offsets u = (x1, y1) and v = (x2, y2); moves the origin. 1.
    virtual int32_t embolden(const uint8_t* glyph, uint32_t rowBytes, uint32_t w, uint32_t h, uint8_t* work,
                             uint8_t* result, uint32_t newRowBytes, uint32_t newRows, int32_t x1, int32_t y1,
                             int32_t x2, int32_t y2, GGlyphMetrics& metrics);
    // The smear length for an em height: at least 1.
    virtual int32_t emboldenAmount(int16_t emHeight);
    // The offsets u from (a, 0) and v from (0, b) turned to the render
    // angle; the four right angles exactly and unscaled.
    virtual void rotateOffsets(const GReal& angle, const GReal& scaleX, const GReal& scaleY, int32_t a, int32_t b,
                               int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);
    // Replaces `block` (owned, `size` bytes, w by h pixels) by the
    // emboldened glyph: `bitmap` gets an owned buffer, metrics and size
    // follow. When the glyph cannot grow (memory, sizes), `bitmap` owns the
    // unemboldened block and nothing else changes.
    virtual void emboldenGlyph(uint8_t* block, uint32_t w, uint32_t h, const GReal& angle, const GReal& scaleX,
                               const GReal& scaleY, int16_t emHeight, GGlyphMetrics& metrics, uint32_t& size,
                               GByteBuffer*& bitmap);
    // The glyph cache's entry count (0 without a cache).
    virtual uint32_t glyphCount() const;
    // 1 with the placement of the glyph, 0 when there is no font object or
    // no glyph. Nothing is cached.
    virtual int32_t glyphMetrics(FONTOBJ* fontObject, uint16_t glyph, uint32_t word1, uint32_t word2,
                                 GGlyphMetrics& metrics) = 0;

    // Stores a copy of the bitmap with the first four metrics (making the
    // cache when missing).
    void cacheGlyph(uint16_t glyph, const GByteBuffer* bitmap, const GGlyphMetrics& metrics);
    // 1 with a view of the cached bitmap (an empty buffer for an empty
    // one) and its four metrics; else 0.
    int32_t cachedGlyph(uint16_t glyph, GByteBuffer*& bitmap, GGlyphMetrics& metrics) const;
    int32_t cachedMetrics(uint16_t glyph, GGlyphMetrics& metrics) const;
    // Renders the glyph with caching on and frees what comes back. 1.
    int32_t ensureGlyph(const GGlyphRenderRequest& request);
    // Whether what renderGlyph gives for the glyph is the glyph itself: the
    // cache holds it, or there is a font object to ask. Without either, the
    // empty buffer renderGlyph gives stands for a glyph that cannot be had
    // (a replayed page that kept too little). The engine gives a glyph
    // without ink (a space) as a blank bitmap, which the cache keeps.
    bool holdsGlyph(FONTOBJ* fontObject, uint16_t glyph) const;

    GGlyphCache* glyphCache() const { return cache_; }

private:
    GGlyphCache* cache_ = nullptr;
};

class GBitmapFontManagerNT : public GBitmapFontManager {
    QV_PERSISTENT(GBitmapFontManagerNT)
    QV_STORED_FIELDS()
public:
    GBitmapFontManagerNT() = default;
    explicit GBitmapFontManagerNT(const uint32_t& id) : GBitmapFontManager(id) {}
    GBitmapFontManagerNT(const GBitmapFontManagerNT& other) = default;

    // The engine renders the glyph (FO_GLYPHBITS); the bits go through an
    // engine bitmap with 32-bit rows.
    uint32_t renderGlyph(const GGlyphRenderRequest& request, GGlyphMetrics& metrics, GByteBuffer*& bitmap) override;
    int32_t glyphMetrics(FONTOBJ* fontObject, uint16_t glyph, uint32_t word1, uint32_t word2,
                         GGlyphMetrics& metrics) override;
};

namespace fonts {
// Registers GBitmapFontManagerNT with the class factory.
bool registerBitmapFontManagerClasses();
}  // namespace fonts
