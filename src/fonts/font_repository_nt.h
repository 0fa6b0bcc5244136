// The Windows NT repository: fonts are kept under the engine font object's
// iUniq and an index, and the driver-wide registry is kept in step so that
// a destroyed font object leaves no realized font behind on any device.
#pragma once

#include "fonts/font_metrics_registry_nt.h"
#include "fonts/font_repository.h"

class GFontRepositoryNT : public GFontRepository, public GRealizedFontOwner {
public:
    // Index of the path that downloads a face on request; the text path uses
    // 0-15 and 17-19.
    static constexpr uint32_t kDownloadFaceIndex = 16;
    static constexpr uint32_t kKeyShift = 5;

    // Makes the registry when there is none yet.
    explicit GFontRepositoryNT(GDevice* device);
    // Forgets every registry record of this repository first.
    ~GFontRepositoryNT() override;

    static uint32_t keyOf(uint32_t fontId, uint32_t index) { return (fontId << kKeyShift) + index; }

    using GFontRepository::containsFont;
    using GFontRepository::getFont;
    using GFontRepository::putFont;
    using GFontRepository::removeFont;
    using GFontRepository::takeFont;

    // The font-keyed operations take the font object's iUniq and the index.
    // A font object with iUniq 0 is never stored (nothing may be cached for
    // it), nor one whose iUniq does not fit a key whole (above 0x7FFFFFF);
    // indexes from 20 on are refused.
    virtual void putFont(uint32_t fontId, GFont* font, uint32_t index);
    virtual int removeFont(uint32_t fontId, uint32_t index);
    virtual GFont* takeFont(uint32_t fontId, uint32_t index);
    // Null unless the registry records the pair for this repository.
    virtual GFont* getFont(uint32_t fontId, uint32_t index);
    virtual int containsFont(uint32_t fontId, uint32_t index);
    void clear() override;
    void transferFonts(GFontRepository& other) override;

    // The registry's call when the font object is destroyed: drops the font
    // without calling the registry back.
    void removeRealizedFont(uint32_t fontId, uint32_t index) override;
};

// Drops every realized font of the engine font object `fontId` (its iUniq)
// from every repository holding one; the registry's answer (1 when any
// repository held one, 0 otherwise or without a registry).
uint32_t releaseFontObject(uint32_t fontId);
