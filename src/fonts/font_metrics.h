// GFontMetrics: the service a font implementation asks for character
// widths and for the underline and strike-out lines before it works them
// out by other means. GFontMetricsNT answers every request with 0 (not
// available), so the implementation's own fallbacks always run. Stored
// with its font implementation.
#pragma once

#include <cstdint>

#include "engine/ddi.h"
#include "framework/object.h"

class GFontMetrics : public GObject {
    QV_KIND(GFontMetrics)
    QV_STORED_FIELDS()
public:
    GFontMetrics() = default;
    explicit GFontMetrics(const uint32_t& id) : GObject(id) {}
    GFontMetrics(const GFontMetrics& other) = default;

    // Each answers nonzero on success and leaves its outputs untouched on
    // failure; this level has no source of metrics and answers 0.
    // The widths of the codes first..last into widths[0..last-first].
    virtual int rangeWidths(FONTOBJ* fontObject, uint32_t first, uint32_t last, int16_t* widths);
    virtual int charWidth(FONTOBJ* fontObject, uint32_t code, int16_t& width);
    virtual int underlineMetrics(FONTOBJ* fontObject, int16_t cellHeight, int16_t& position, int16_t& thickness);
    virtual int strikeOutMetrics(FONTOBJ* fontObject, int16_t cellHeight, int16_t& position, int16_t& thickness);
};

class GFontMetricsNT : public GFontMetrics {
    QV_PERSISTENT(GFontMetricsNT)
    QV_STORED_FIELDS()
public:
    GFontMetricsNT() = default;
    explicit GFontMetricsNT(const uint32_t& id) : GFontMetrics(id) {}
    GFontMetricsNT(const GFontMetricsNT& other) = default;

    int rangeWidths(FONTOBJ* fontObject, uint32_t first, uint32_t last, int16_t* widths) override;
    int charWidth(FONTOBJ* fontObject, uint32_t code, int16_t& width) override;
    int underlineMetrics(FONTOBJ* fontObject, int16_t cellHeight, int16_t& position, int16_t& thickness) override;
    int strikeOutMetrics(FONTOBJ* fontObject, int16_t cellHeight, int16_t& position, int16_t& thickness) override;
};

namespace fonts {
// Registers GFontMetricsNT with the class factory.
bool registerFontMetricsClasses();
}  // namespace fonts
