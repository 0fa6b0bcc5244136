// GFont and GFontImp: a font that the text path realised for one of the
// engine's font objects.
//
// GFontImp is the shared implementation: the text metrics (GTextMetrics),
// the rendering attributes (GFontParams), the engine font object currently
// behind the font, the font-metrics service, the download record that the
// page language attached, the codes used with the font and what the font
// database needs to write it out and find it again (font id, glyph
// generation, save mark). GFont is the small handle that graphics, the font
// repository and the generators hold, copy and store; handles share one
// implementation through its 16-bit count, and the font database holds its
// own reference to every implementation it keeps.
//
// Both are abstract: the bitmap and TrueType pairs supply the glyphs. Every
// operation a handle forwards answers its failure value (0, null, an empty
// name) when the handle has no implementation, as a handle restored without
// its font has none.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "engine/ddi.h"
#include "fonts/font_metrics.h"
#include "fonts/sparse_bit_set.h"
#include "framework/object.h"
#include "framework/object_ptr.h"
#include "framework/real.h"

class GDevice;
class GFont;
class GDownloadHandle;
class GSharedArray;
class GTextString;

namespace fonts {
// Render flags: the driver makes the glyphs as bitmaps; the text is printed
// with a printer font and needs no glyphs from the driver.
inline constexpr uint32_t kRenderBitmapGlyphs = 1;
inline constexpr uint32_t kRenderPrinterFont = 2;
// The glyph generation that never grows again.
inline constexpr uint32_t kFrozenGeneration = 0xFFFFFFFF;
}  // namespace fonts

// The text metrics of a realised font.
struct GTextMetrics {
    int16_t resolutionY = 0;
    int16_t resolutionX = 0;
    int16_t ascent = 0;
    int16_t internalLeading = 0;
    int16_t externalLeading = 0;
    int32_t italic = 0;
    int32_t underlined = 0;
    int32_t struckOut = 0;
    uint16_t weight = 0;
    int32_t charSet = 0;
    GReal scaleX;
    GReal scaleY;
    int16_t emHeight = 0;
    int32_t fixedPitch = 0;
    int32_t family = 0;
    int16_t averageCharWidth = 0;
    int16_t maxCharWidth = 0;
    uint16_t firstChar = 0;
    uint16_t lastChar = 0;
    uint16_t defaultChar = 0;
    uint16_t breakChar = 0;
    // In the system code page, without a leading at-sign.
    RWCString faceName;
    // 1 when the family name began with an at-sign (vertical writing).
    int32_t vertical = 0;
    int16_t unitsPerEm = 0;

    // Takes a family name: a leading at-sign is dropped and sets vertical.
    void setFamilyName(const RWCString& name);
    // Every field equal, the reals compared as numbers.
    bool operator==(const GTextMetrics& other) const;
};

// The rendering attributes of a realisation. Angles are in degrees.
struct GFontParams {
    GReal escapementAngle;
    GReal renderAngle;
    // The weight to print with: above the face's weight when the engine asks
    // for emboldening.
    uint16_t effectiveWeight = 0;
    int32_t effectiveItalic = 0;
    int32_t effectiveUnderline = 0;
    int32_t effectiveStrikeOut = 0;
    // fonts::kRenderBitmapGlyphs, fonts::kRenderPrinterFont and flags the
    // text path and the generators give their own meaning.
    uint32_t renderFlags = 0;
    GReal orientationAngle;
    // Handed unchanged to the TrueType file when a glyph is fetched.
    int32_t glyphOption = 0;
    // Carried, compared and stored; not interpreted here.
    uint32_t extraWord = 0;
    // The mirror signs of the engine font's transform: -0 when it mirrors
    // that axis of the face, +0 when it does not. Glyph images made from
    // the font object are mirrored already; an outline the printer scales
    // is mirrored by the page-language generator.
    GReal mirrorX;
    GReal mirrorY;

    bool mirrorsX() const { return (mirrorX.bits() & real_bits::kMinusZero) != 0; }
    bool mirrorsY() const { return (mirrorY.bits() & real_bits::kMinusZero) != 0; }
    bool mirrored() const { return mirrorsX() || mirrorsY(); }
};

// What a concrete font is built from: the implementation takes the first
// three, the handle the device.
struct GFontRequest {
    FONTOBJ* systemFont = nullptr;
    GTextMetrics metrics;
    GFontParams params;
    GDevice* device = nullptr;
};

// The metrics and attributes of a font: the implementation holds them and
// the handle forwards them (answering the failure value given here when it
// has no implementation). X(type, name, failure) for a value, R(name) for
// an angle or scale handed back through the caller's GReal.
#define QV_FONT_METRICS(X, R) \
    X(const GTextMetrics*, textMetrics, nullptr) \
    X(const GFontParams*, renderAttributes, nullptr) \
    X(FONTOBJ*, systemFont, nullptr) \
    X(int16_t, resolutionX, 0) \
    X(int16_t, resolutionY, 0) \
    X(int16_t, ascent, 0) \
    X(int16_t, internalLeading, 0) \
    X(int16_t, externalLeading, 0) \
    X(int32_t, isItalic, 0) \
    X(int32_t, isUnderlined, 0) \
    X(int32_t, isStruckOut, 0) \
    X(uint16_t, weight, 0) \
    X(int32_t, charSet, 0) \
    R(scaleX) \
    R(scaleY) \
    X(int16_t, emHeight, 0) \
    X(int32_t, isFixedPitch, 0) \
    X(int32_t, family, 0) \
    X(int16_t, averageCharWidth, 0) \
    X(int16_t, maxCharWidth, 0) \
    X(uint16_t, firstChar, 0) \
    X(uint16_t, lastChar, 0) \
    X(uint16_t, defaultChar, 0) \
    X(uint16_t, breakChar, 0) \
    X(int32_t, isVertical, 0) \
    R(escapementAngle) \
    R(renderAngle) \
    R(orientationAngle) \
    X(int32_t, effectiveItalic, 0) \
    X(int32_t, effectiveUnderline, 0) \
    X(int32_t, effectiveStrikeOut, 0) \
    X(uint16_t, effectiveWeight, 0) \
    X(uint32_t, renderFlags, 0)

#define QV_FONT_DECLARE_METRIC(Type, name, failure) virtual Type name() const;
#define QV_FONT_DECLARE_REAL(name) virtual GReal& name(GReal& result) const;

class GFontImp : public GObject {
    QV_KIND(GFontImp)
    QV_STORED_FIELDS()
public:
    // Empty metrics and params, no metrics service, font id 0: for the class
    // factory and restoring.
    GFontImp();
    // Copies the request's metrics and params, draws a font id from the
    // driver-wide counter and asks the services factory for the metrics
    // service.
    GFontImp(FONTOBJ* systemFont, const GTextMetrics& metrics, const GFontParams& params);
    // Copies the GObject part only.
    GFontImp(const GFontImp& other);
    GFontImp& operator=(const GFontImp&) = delete;
    // Deletes the metrics service and the download record.
    ~GFontImp() override;

    // The GObject parts, every metrics field, the escapement and render
    // angles, effectiveWeight and the three styles, extraWord and
    // glyphOption, the mirror signs, the font file, and equal (or the same,
    // or both missing) metrics services. renderFlags and orientationAngle
    // are not compared.
    bool equals(const GObject& other) const override;

    // --- Operations the concrete kinds answer (0 here).
    // 1 bitmap, 3 TrueType.
    virtual int32_t fontType() const;
    virtual int isUsable() const;

    // --- Metrics and attributes.
    QV_FONT_METRICS(QV_FONT_DECLARE_METRIC, QV_FONT_DECLARE_REAL)
    virtual const RWCString& faceName() const;

    // --- Saving, glyph store.
    // Marks the implementation for the font database's next write; the
    // device id is for the kinds that attach a file to the device.
    virtual void markForSave(uint32_t deviceId);
    // Takes over the glyph store of another implementation of the same
    // class; nothing here.
    virtual void adoptGlyphStore(GFontImp& other);
    // The generation plus one, unless it is frozen; answers the new value.
    virtual uint32_t bumpGlyphGeneration();

    // --- Widths and lines.
    // The width of every character of the text into widths (made private
    // first; positions beyond it are not written); a code without a width
    // gets the default character's, asked once. 0 when a width is missing
    // and the default character has none either; else 1.
    virtual int stringWidths(const GTextString& text, GSharedArray& widths);
    // The widths of the codes first..last into widths (position 0 is code
    // first), which must hold them all. Codes outside firstChar..lastChar,
    // and those the service cannot answer one by one, get the default
    // character's width. 0 when a default width is needed and missing, or
    // when the range or the array is unfit; else 1.
    virtual int charWidths(uint16_t first, uint16_t last, GSharedArray& widths);
    // Asks the metrics service, with the cell height internalLeading +
    // emHeight; its answer (0 without a service).
    virtual int underlineMetrics(int16_t& position, int16_t& thickness);
    virtual int strikeOutMetrics(int16_t& position, int16_t& thickness);

    // --- Glyphs (the concrete kinds make them; 0 here).
    virtual int canRenderGlyphs();
    virtual int ensureGlyph(uint16_t code, int32_t charSet);
    virtual int ensureCharRangeGlyphs(int32_t flags, int32_t charSet);
    virtual int ensureStringGlyphs(const GTextString& text, int32_t flags);

    // --- Generator words.
    virtual uint16_t fontNumber() const;
    virtual uint16_t setFontNumber(uint16_t number);
    virtual int32_t isInitialized() const;
    virtual int32_t setInitialized(int32_t value);

    // --- Non-virtual members.
    // The engine font object bound for one use (the text path binds it on
    // every use): the first holder that goes forgets it.
    void setSystemFont(FONTOBJ* font) {
        systemFont_ = font;
        systemFontKeeper_ = nullptr;
    }
    // The handle made from the engine object the implementation was built
    // with: it keeps that object bound while it lives, whatever copies of it
    // come and go (null: bound for one use).
    const GFont* systemFontKeeper() const { return systemFontKeeper_; }
    void setSystemFontKeeper(const GFont* keeper) { systemFontKeeper_ = keeper; }
    uint32_t fontId() const { return fontId_; }
    uint32_t glyphGeneration() const { return glyphGeneration_; }
    void setGlyphGeneration(uint32_t generation) { glyphGeneration_ = generation; }
    int32_t saveMark() const { return saveMark_; }
    void clearSaveMark() { saveMark_ = 0; }
    GFontMetrics* fontMetrics() const { return fontMetrics_.get(); }
    void setFontMetrics(GFontMetrics* metrics) { fontMetrics_.assign(metrics); }
    GDownloadHandle* downloadRecord() const { return downloadRecord_; }
    // Replaces the record without deleting the old one. A record no font
    // took before is marked as made from this implementation's file.
    void setDownloadRecord(GDownloadHandle* record);
    // Detaches the record and hands it to the caller.
    GDownloadHandle* takeDownloadRecord();
    GSparseBitSet& usedChars() { return usedChars_; }
    const GSparseBitSet& usedChars() const { return usedChars_; }
    GTextMetrics& metrics() { return metrics_; }
    GFontParams& params() { return params_; }
    // The font file the implementation was realised from
    // (fonts::fontFileIdentity of its engine font object; 0 for a raster
    // font). Kept with the implementation when it is saved.
    uint64_t fileIdentity() const { return fileIdentity_; }

    // The holders' count (handles and font databases). addHolder answers
    // false when the count is full: the implementation then stays for good
    // rather than be deleted under a holder. removeHolder answers the count
    // left; the caller deletes the implementation at 0.
    uint16_t holders() const { return refCount_; }
    bool addHolder();
    uint16_t removeHolder();

protected:
    void setFileIdentity(uint64_t identity) { fileIdentity_ = identity; }

    GTextMetrics metrics_;
    GFontParams params_;

private:
    bool widthOf(uint16_t code, int16_t& width);

    int32_t saveMark_ = 0;
    FONTOBJ* systemFont_ = nullptr;
    const GFont* systemFontKeeper_ = nullptr;
    uint32_t glyphGeneration_ = 0;
    uint32_t fontId_ = 0;
    uint16_t refCount_ = 0;
    GCountedHandle<GFontMetrics> fontMetrics_;
    GDownloadHandle* downloadRecord_ = nullptr;
    GSparseBitSet usedChars_;
    uint16_t fontNumber_ = 0;
    int32_t initialized_ = 0;
    uint64_t fileIdentity_ = 0;
};

class GFont : public GObject {
    QV_KIND(GFont)
    QV_STORED_FIELDS()
public:
    // Neither implementation nor device.
    GFont() = default;
    explicit GFont(const uint32_t& id) : GObject(id) {}
    // Binds the handle: one more holder of the implementation.
    GFont(GFontImp* implementation, GDevice* device, const uint32_t& id = 0);
    // Shares the source's implementation and device.
    GFont(const GFont& other);
    GFont& operator=(const GFont&) = delete;
    // One holder less: the last deletes the implementation; otherwise the
    // implementation forgets its engine font object, unless the object is
    // kept by another handle (keepSystemFont).
    ~GFont() override;

    // The GObject parts; then the same implementation, or equal ones; a
    // handle without an implementation equals any handle whose GObject part
    // is equal.
    bool equals(const GObject& other) const override;

    // --- Operations the concrete handles answer (0 here).
    virtual int32_t fontType() const;
    virtual int isUsable() const;

    // --- Forwarded to the implementation.
    QV_FONT_METRICS(QV_FONT_DECLARE_METRIC, QV_FONT_DECLARE_REAL)
    virtual const RWCString& faceName() const;
    virtual int stringWidths(const GTextString& text, GSharedArray& widths);
    virtual int charWidths(uint16_t first, uint16_t last, GSharedArray& widths);
    virtual int underlineMetrics(int16_t& position, int16_t& thickness);
    virtual int strikeOutMetrics(int16_t& position, int16_t& thickness);
    virtual uint16_t fontNumber() const;
    virtual uint16_t setFontNumber(uint16_t number);
    virtual int32_t isInitialized() const;
    virtual int32_t setInitialized(int32_t value);

    // Makes sure the glyphs of the codes 32-255 exist for the download
    // flags and character set: 1 at once for a printer font; otherwise 0
    // unless the implementation can render glyphs, then its answer.
    virtual int ensureCharRangeGlyphs(int32_t flags, int32_t charSet);

    // --- Non-virtual members.
    GFontImp* implementation() const { return imp_; }
    GDevice* device() const { return device_; }
    // Re-homes the handle to another device (its implementation stays).
    void setDevice(GDevice* device) { device_ = device; }
    // The engine font object now behind the font (the text path sets it on
    // every use).
    void setSystemFont(FONTOBJ* font);
    GDownloadHandle* downloadRecord() const;
    void setDownloadRecord(GDownloadHandle* record);
    GDownloadHandle* takeDownloadRecord();
    // The implementation's font file (GFontImp::fileIdentity); 0 without one.
    uint64_t fileIdentity() const;
    int16_t unitsPerEm() const;
    void setUnitsPerEm(int16_t value);
    // The same gate as ensureCharRangeGlyphs, for the codes of a text.
    int ensureStringGlyphs(const GTextString& text, int32_t flags);
    // Notes every code of the text as used; answers the text's length.
    uint32_t noteStringChars(const GTextString& text);
    // ensureGlyph for every used code in ascending order with the font's
    // character set; when the last call answered nonzero, canRenderGlyphs;
    // otherwise (also with no used codes) 0.
    int ensureUsedGlyphs();

protected:
    // Makes this handle, just made from an engine font object, the keeper of
    // that object: copies that go leave it bound; it goes with this handle or
    // with the next binding (setSystemFont).
    void keepSystemFont();
    // Lets go of the implementation (deleting it when this was its last
    // holder) and binds the one given, which already counts this handle.
    void rebind(GFontImp* counted, GDevice* device);

private:
    void release();

    GFontImp* imp_ = nullptr;
    GDevice* device_ = nullptr;
};
