// GDownloadFace: asks the page-language generator to download a font. The
// device builds it with the font and the font's character set and then
// notes the font's number; before the request is kept or stored, the
// font's glyphs for the codes 32 to 255 are completed (makeDataPrivate).
//
// The command holds its font by a counted reference: the font it was given
// belongs to it, and a font it lets go of (replaced by setFont, or with the
// command) is deleted unless someone else still holds it.
//
// Stored form (after the command part): version 1, the font's record, the
// character set (int).
#pragma once

#include <cstdint>

#include "graphics/command.h"

class GFont;

class GDownloadFace : public GCommand {
    QV_PERSISTENT(GDownloadFace)
    // Storing completes the glyphs first, as makeDataPrivate does.
    QV_STORED_FIELDS()
public:
    // No font; character set and font number 0.
    GDownloadFace();
    // Adopts the font.
    GDownloadFace(GFont* font, int32_t charSet, const uint32_t& id = 0);
    // Holds a copy of the source's font (its copy); character set and font
    // number are copied.
    GDownloadFace(const GDownloadFace& other);
    ~GDownloadFace() override;

    // Same class, the same character set and the same or equal fonts.
    bool equals(const GObject& other) const override;
    // Asks the font for the glyphs of its character range: mode 1 for a
    // bitmap font (type 1), mode 2 for the others.
    void makeDataPrivate() override;
    // The peripheral's onDownloadFace.
    uint16_t accept(GPeripheral& peripheral) override;

    GFont* font() const { return font_.get(); }
    // Adopts the font; the previous one is let go. Answers 1.
    int setFont(GFont* font);
    int32_t charSet() const { return charSet_; }
    uint16_t fontId() const { return fontId_; }
    // Answers 1.
    int setFontId(uint16_t fontId);

private:
    void completeGlyphs() const;

    GCountedHandle<GFont> font_;
    int32_t charSet_ = 0;
    uint16_t fontId_ = 0;
};

namespace graphics {
inline constexpr uint32_t kDownloadFaceVersion = 1;
bool registerDownloadFaceClasses();
}  // namespace graphics
