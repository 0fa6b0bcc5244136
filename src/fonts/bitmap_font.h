// The two concrete font kinds on the handle/implementation pair.
//
// GBitmapFont / GBitmapFontImp: a font whose glyphs the driver renders as
// bitmaps through a bitmap font manager (the glyph source, made by the
// operating-system services), which asks the engine for glyph images of the
// engine's font object.
//
// GTTFont / GTTFontImp: a TrueType font. It is a bitmap font as well and
// adds a handle on the pooled TrueType font file of the face, through which
// the page-language generators read tables, glyph data and metrics to
// download the font as an outline font.
//
// An implementation restored without its glyph source or font file (or a
// default-constructed one) is inert: every glyph and file operation answers
// its failure value.
//
// Download flags: 1 asks for bitmap glyphs, 2 for outline data. A bitmap
// font prepares glyphs only for 1 and a TrueType font only for 2; a flag
// word without its value needs nothing and answers 1. Deviation: a
// TrueType font that may be printed as bitmaps (GTTFontImp::keepsBitmaps)
// renders its glyphs' bitmaps into its glyph cache for flag 2 as well: a
// spooled page is replayed here without the engine's font object, so the
// bitmaps the generator needs then must have been kept with the page.
//
// Stored forms: each level writes version 1 after its base's fields; the
// implementations then add the glyph source and the font file as object
// references.
#pragma once

#include <cstdint>

#include "fonts/font.h"
#include "fonts/glyph_metrics.h"

class GBitmapFontManager;
class GByteBuffer;
class GTTFontFile;

namespace fonts {
inline constexpr int32_t kBitmapFontType = 1;
inline constexpr int32_t kTrueTypeFontType = 3;
inline constexpr int32_t kDownloadBitmapGlyphs = 1;
inline constexpr int32_t kDownloadOutlineData = 2;
inline constexpr uint32_t kBitmapFontVersion = 1;
}  // namespace fonts

class GBitmapFontImp : public GFontImp {
    QV_PERSISTENT(GBitmapFontImp)
    QV_STORED_FIELDS()
public:
    GBitmapFontImp() = default;
    // The base's realisation, and a glyph source from the services factory.
    GBitmapFontImp(FONTOBJ* systemFont, const GTextMetrics& metrics, const GFontParams& params);
    // The GObject part only: no glyph source.
    GBitmapFontImp(const GBitmapFontImp& other) : GFontImp(other) {}
    ~GBitmapFontImp() override;

    // Same class, the base's equality, and the same or equal glyph sources.
    bool equals(const GObject& other) const override;

    int32_t fontType() const override;
    // 1 with a glyph source.
    int isUsable() const override;
    // Deletes its own glyph source and takes the other's (which is left
    // without one), and with it the other's font file; nothing when the
    // other is not a bitmap-capable font.
    void adoptGlyphStore(GFontImp& other) override;
    // Renders and caches the glyph of the code (emboldened when the
    // effective weight is above the face's); a grown cache raises the glyph
    // generation. 1; 0 without a glyph source.
    int ensureGlyph(uint16_t code, int32_t charSet) override;
    // For flag 1: the codes 32-255 in order, stopping with 0 at the first
    // failure; 1 otherwise.
    int ensureCharRangeGlyphs(int32_t flags, int32_t charSet) override;
    // For flag 1: every code of the text with its encoding, stopping with 0
    // at the first failure; 1 otherwise.
    int ensureStringGlyphs(const GTextString& text, int32_t flags) override;

    // The glyph's bitmap (a buffer the caller deletes) and placement; the
    // bitmap's size, 0 when there is none (the bitmap stays null without a
    // glyph source).
    virtual uint32_t glyph(uint16_t code, int32_t charSet, GGlyphMetrics& metrics, GByteBuffer*& bitmap);
    // 1 with the glyph's placement, else 0.
    virtual int32_t glyphMetrics(uint16_t code, GGlyphMetrics& metrics);
    // Whether glyph() gives the glyph itself (see
    // GBitmapFontManager::holdsGlyph): false when it cannot be had, as on
    // a replayed page whose font kept too little.
    virtual bool glyphHeld(uint16_t code) const;

    GBitmapFontManager* glyphSource() const { return glyphSource_; }

protected:
    // The embolden flag of this realisation.
    int32_t emboldens() const { return params_.effectiveWeight > metrics_.weight ? 1 : 0; }

private:
    GBitmapFontManager* glyphSource_ = nullptr;
};

class GTTFontImp : public GBitmapFontImp {
    QV_PERSISTENT(GTTFontImp)
    QV_STORED_FIELDS()
public:
    GTTFontImp() = default;
    // The bitmap font's realisation, and the pooled font file of the face.
    GTTFontImp(FONTOBJ* systemFont, const GTextMetrics& metrics, const GFontParams& params);
    // The GObject part only: no glyph source, no font file.
    GTTFontImp(const GTTFontImp& other) : GBitmapFontImp(other) {}
    ~GTTFontImp() override;

    // The bitmap font's equality and the same or equal font files.
    bool equals(const GObject& other) const override;

    int32_t fontType() const override;
    // The face has every required table.
    int isUsable() const override;
    // Marks the implementation and attaches its font file to the device, so
    // that the pool writes the file with the device's share.
    void markForSave(uint32_t deviceId) override;
    int underlineMetrics(int16_t& position, int16_t& thickness) override;
    // The position starts as the ascent.
    int strikeOutMetrics(int16_t& position, int16_t& thickness) override;
    // The font file's preload for the character set.
    int canRenderGlyphs() override;
    // The glyph index of the code (vertical-aware), then the font file's
    // preparation of that glyph.
    int ensureGlyph(uint16_t code, int32_t charSet) override;
    // For flag 2: every code 32-255 (or of the text), all tried; 1 only
    // when each succeeded. 1 without the flag. When the font keeps its
    // bitmaps too (keepsBitmaps), flag 2 also renders each glyph's bitmap
    // into the glyph cache, as a bitmap font does for flag 1.
    int ensureCharRangeGlyphs(int32_t flags, int32_t charSet) override;
    int ensureStringGlyphs(const GTextString& text, int32_t flags) override;
    // The bitmap font's placement of the glyph, except for a font above
    // fonts::kMostBitmapEmPixels that keeps no bitmaps: its placement comes
    // from the glyph's outline (fonts::outlineGlyphMetrics).
    int32_t glyphMetrics(uint16_t code, GGlyphMetrics& metrics) override;

    // A font a generator may print as bitmaps keeps its glyphs' bitmaps
    // beside the outline data: a page kept for later (a spooled page,
    // replayed without the engine's font object) can render them from
    // nothing else. The device says so for its fonts (a PostScript printer
    // taking printer fonts only); a face whose units per em lie outside 16
    // to 16384 keeps them always, as no outline font carries such a face.
    // What the device said is not stored: a replayed font has its cache.
    void setKeepBitmaps(bool keep) { keepBitmaps_ = keep; }
    bool keepsBitmaps() const;

    // --- The font file's operations with the engine font object.
    virtual uint32_t loadTable(uint32_t index, int32_t cache, GByteBuffer** out);
    virtual uint32_t readTable(uint32_t index, uint32_t offset, int32_t cache, void* destination, uint32_t length);
    virtual uint32_t glyphData(int32_t cache, uint16_t glyph, GByteBuffer** out);
    virtual uint32_t glyphOutline(int32_t cache, uint16_t glyph, uint16_t code, GByteBuffer** out, uint32_t word1,
                                  uint32_t word2);
    virtual uint32_t glyphOutlineSize(uint16_t glyph, uint16_t code, uint32_t word);
    virtual uint32_t glyphOffset(uint16_t glyph);
    virtual int32_t fontBoundingBox(int16_t* xMin, int16_t* yMin, int16_t* xMax, int16_t* yMax);
    virtual uint16_t glyphIndex(uint16_t code, int32_t charSet);
    virtual int32_t glyphCount(uint16_t* count);
    virtual int32_t typoDescender(int16_t* descender);
    virtual int32_t horizontalMetrics(uint16_t glyph, uint16_t* advance, int16_t* bearing);
    virtual int32_t verticalMetrics(uint16_t glyph, uint16_t* advance, int16_t* bearing);
    virtual uint32_t tableLength(uint32_t index);

    GTTFontFile* fontFile() const { return fontFile_; }

private:
    // Renders the glyph of the code into the glyph cache (the glyph index,
    // as the generators ask for a TrueType font's bitmaps). 0 without a
    // glyph source.
    int ensureBitmap(uint16_t code, int32_t charSet);

    GTTFontFile* fontFile_ = nullptr;
    bool keepBitmaps_ = false;
};

class GBitmapFont : public GFont {
    QV_PERSISTENT(GBitmapFont)
    QV_STORED_FIELDS()
public:
    GBitmapFont() = default;
    explicit GBitmapFont(const uint32_t& id) : GFont(id) {}
    // A new bitmap implementation of the request, bound to its device.
    explicit GBitmapFont(const GFontRequest& request, const uint32_t& id = 0);
    GBitmapFont(const GBitmapFont& other) = default;

    int32_t fontType() const override;
    int isUsable() const override;
    virtual uint32_t glyph(uint16_t code, int32_t charSet, GGlyphMetrics& metrics, GByteBuffer*& bitmap);
    virtual int32_t glyphMetrics(uint16_t code, GGlyphMetrics& metrics);
    virtual bool glyphHeld(uint16_t code) const;

protected:
    // Binds a handle to an implementation it made (null when memory ran
    // out).
    GBitmapFont(GFontImp* implementation, GDevice* device, const uint32_t& id) : GFont(implementation, device, id) {}
    GBitmapFontImp* bitmapImplementation() const;
};

class GTTFont : public GBitmapFont {
    QV_PERSISTENT(GTTFont)
    QV_STORED_FIELDS()
public:
    GTTFont() = default;
    explicit GTTFont(const uint32_t& id) : GBitmapFont(id) {}
    // A new TrueType implementation of the request, bound to its device.
    explicit GTTFont(const GFontRequest& request, const uint32_t& id = 0);
    GTTFont(const GTTFont& other) = default;

    virtual uint32_t loadTable(uint32_t index, int32_t cache, GByteBuffer** out);
    virtual uint32_t readTable(uint32_t index, uint32_t offset, int32_t cache, void* destination, uint32_t length);
    virtual uint32_t glyphData(int32_t cache, uint16_t glyph, GByteBuffer** out);
    virtual uint32_t glyphOutline(int32_t cache, uint16_t glyph, uint16_t code, GByteBuffer** out, uint32_t word1,
                                  uint32_t word2);
    virtual uint32_t glyphOutlineSize(uint16_t glyph, uint16_t code, uint32_t word);
    virtual uint32_t glyphOffset(uint16_t glyph);
    virtual int32_t fontBoundingBox(int16_t* xMin, int16_t* yMin, int16_t* xMax, int16_t* yMax);
    virtual uint16_t glyphIndex(uint16_t code, int32_t charSet);
    virtual int32_t glyphCount(uint16_t* count);
    virtual int32_t typoDescender(int16_t* descender);
    virtual int32_t horizontalMetrics(uint16_t glyph, uint16_t* advance, int16_t* bearing);
    virtual int32_t verticalMetrics(uint16_t glyph, uint16_t* advance, int16_t* bearing);
    virtual uint32_t tableLength(uint32_t index);

private:
    GTTFontImp* trueTypeImplementation() const;
};

namespace fonts {
// Registers the four classes with the class factory.
bool registerBitmapFontClasses();
}  // namespace fonts
