// Text graphics.
//
// GTextGraphic: what one text call of the engine becomes: a graphic
// composite holding, in drawing order, an optional opaque-background
// rectangle, the GTextStringGraphic with the run of glyphs, and optional
// underline and strike-out rectangles, each with its own bundle. The
// composite has no bundle of its own. The pipeline splits it like every
// composite, so the generators receive its pieces (onTextString,
// onRectangle); its own accept calls onText.
//
// GTextStringGraphic: one run of glyphs: its font, its text (the codes, 8
// or 16 bits, and their encoding), its escapements (x and y advances, each
// present only when some glyph moves that way), the total advance when the
// run was built from widths, whether the engine placed the glyphs itself
// (so the font's own advances apply) and the position of the first glyph.
// It owns its font, text and escapements. Its codes may be borrowed from
// the engine's call until makeDataPrivate, which first makes sure the font
// holds the run's glyphs.
//
// Stored forms: GTextGraphic writes the composite part and version 1.
// GTextStringGraphic writes, after the graphic part: version 1; the font,
// the text and the escapements as object records (null allowed); the total
// advance (u16); the default-placement flag (i32); start x and y (i16
// each). Storing makes sure the font holds the glyphs first, so a stored
// run can be replayed with them. Version 2 adds the ink box of each glyph
// of the run (u16 count, then per glyph origin x and y, width and height,
// i16 each; all 0 for a glyph the font did not know): a font restored
// without its glyph source measures nothing, and a replayed page still
// needs to know which characters stand on it. Version 1 still reads.
#pragma once

#include <cstdint>
#include <vector>

#include "fonts/glyph_metrics.h"
#include "framework/object_ptr.h"
#include "graphics/graphic_composite.h"
#include "graphics/transform_attribute.h"

class GFont;
class GSpacingDistributor;
class GTextEscapements;
class GTextString;

namespace graphics {
inline constexpr uint32_t kTextGraphicVersion = 1;
inline constexpr uint32_t kTextStringGraphicVersion = 2;
inline constexpr uint32_t kTextStringGraphicVersionWithoutGlyphBoxes = 1;
// Encodings of a run (character-set codes): glyph indices and Unicode are
// 16-bit codes, 17 to 23 the double-byte code pages, the rest single bytes.
inline constexpr int32_t kEncodingGlyphIndices = 1;
inline constexpr int32_t kEncodingSymbol = 3;
inline constexpr int32_t kEncodingUnicode = 16;
inline constexpr int32_t kFirstDoubleByteEncoding = 17;
inline constexpr int32_t kLastDoubleByteEncoding = 23;
// The longest run a text string can hold.
inline constexpr uint32_t kMaxRunLength = 0xFFFF;
// Whether the byte starts a two-byte code in the double-byte encoding.
bool isLeadByte(int32_t encoding, uint8_t byte);
// The ink box of the character `code` (in `encoding`) as the font renders
// it: through the face's own map for a TrueType font, the font's glyph
// metrics. False when the font has no such glyph (or renders none).
bool glyphBoxOf(GFont& font, uint16_t code, int32_t encoding, GGlyphMetrics& box);
bool registerTextGraphicClasses();
}  // namespace graphics

class GTextGraphic : public GGraphicComposite {
    QV_PERSISTENT(GTextGraphic)
    QV_STORED_FIELDS()
public:
    // An empty composite; the text conversion passes no bundle.
    explicit GTextGraphic(GGraphicBundle* bundle = nullptr, const uint32_t& id = 0);
    GTextGraphic(const GTextGraphic& other) = default;
    ~GTextGraphic() override;

    // The peripheral's onText.
    uint16_t accept(GPeripheral& peripheral) override;
};

class GTextStringGraphic : public GGraphic {
    QV_PERSISTENT(GTextStringGraphic)
    QV_STORED_FIELDS()
public:
    GTextStringGraphic();
    // A run from the engine's glyph positions. Takes the font. The text is
    // count 16-bit codes in the encoding: taken over when codesOwned is 1
    // (a block from the driver heap), otherwise borrowed. The start is the
    // first position; the escapements are the differences of the positions
    // (an x array only when some x differs from the next, its last value 0;
    // the same for y). Runs longer than 65535 glyphs keep the first 65535.
    GTextStringGraphic(GFont* font, uint16_t* codes, int32_t codesOwned, int32_t encoding,
                       const GPoint16* positions, int32_t defaultPlacement, uint32_t count, GGraphicBundle* bundle,
                       const uint32_t& id = 0);
    // A run from a byte string and widths (null: the font's widths). For
    // glyph indices and Unicode the string is count 16-bit codes (narrowed
    // to an owned 8-bit copy when none exceeds 255, else borrowed); for the
    // double-byte encodings a lead byte and the byte after it form one code
    // whose width is the sum of both (codes and widths become owned); any
    // other encoding takes the bytes as 8-bit codes, borrowed. An active
    // distributor widens each width by its break or character extra; the
    // total advance is the sum of the widths, and the escapements follow
    // the widths along the font's escapement angle.
    GTextStringGraphic(GFont* font, int32_t encoding, const void* bytes, const int16_t* widths,
                       int32_t defaultPlacement, uint32_t count, const GPoint16& start,
                       GSpacingDistributor* distributor, GGraphicBundle* bundle, const uint32_t& id = 0);
    // Copies of the font, the text and the escapements; the same total
    // advance, start, default placement and bundle (shared).
    GTextStringGraphic(const GTextStringGraphic& other);
    GTextStringGraphic& operator=(const GTextStringGraphic&) = delete;
    ~GTextStringGraphic() override;

    // Same class, equal command parts, the same total advance and start,
    // and fonts, texts and escapements each the same object or equal.
    bool equals(const GObject& other) const override;
    // Makes sure the font holds the run's glyphs (mode 1 for a bitmap font,
    // 2 otherwise), then gives the text its own codes.
    void makeDataPrivate() override;
    // The peripheral's onTextString.
    uint16_t accept(GPeripheral& peripheral) override;

    GFont* font() const { return font_.get(); }
    GTextString* text() const { return text_.get(); }
    GTextEscapements* escapements() const { return escapements_.get(); }
    int32_t defaultPlacement() const { return defaultPlacement_; }
    const GPoint16& start() const { return start_; }
    uint16_t totalAdvance() const { return totalAdvance_; }
    // Takes the font; the previous one is let go.
    void setFont(GFont* font);
    // The ink box of glyph `i` of the run that came with the stored run,
    // for a font that can no longer measure it; null when none came.
    const GGlyphMetrics* storedGlyphBox(uint32_t i) const;

private:
    void ensureGlyphs() const;

    GCountedHandle<GFont> font_;
    GCountedHandle<GTextString> text_;
    GCountedHandle<GTextEscapements> escapements_;
    uint16_t totalAdvance_ = 0;
    int32_t defaultPlacement_ = 0;
    GPoint16 start_;
    std::vector<GGlyphMetrics> glyphBoxes_;  // read with the stored run
};
