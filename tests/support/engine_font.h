// An engine font object (the stand-in's, over FreeType) with the driver's
// per-font record hung from it, read as the NT font file reads it: what the
// font tests hand to the driver's font classes; and the text metrics of a
// DejaVu Sans realisation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ddi.h"
#include "engine/testing.h"
#include "fonts/font.h"
#include "fonts/tt_font_file_nt.h"

namespace qvtest {

// The folder of the DejaVu faces (the fonts-dejavu-core package).
inline const std::string kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";

struct RecordedFont {
    // `file`: a face of the DejaVu folder, or a path starting with '/';
    // `flags` the engine's simulations (FO_SIM_BOLD, FO_SIM_ITALIC).
    explicit RecordedFont(const std::string& file, ULONG ppem = 40, FLONG flags = 0);
    // A font file in memory (kept by the engine).
    explicit RecordedFont(const std::vector<uint8_t>& bytes, ULONG ppem = 40);
    ~RecordedFont();
    RecordedFont(const RecordedFont&) = delete;
    RecordedFont& operator=(const RecordedFont&) = delete;

    FONTOBJ* fo = nullptr;  // null when the engine refused the font
    fonts::NTFontFileRecord record;

private:
    void make(const QVEngFontSpec& spec);
};

// The metrics of a 600-dpi realisation of DejaVu Sans with an em height of
// `em` dots: ascent three quarters of the em, characters 32 to 255, 2048
// units to the em, no scaling.
inline GTextMetrics dejaVuMetrics(int16_t em, uint16_t weight) {
    GTextMetrics m;
    m.resolutionX = m.resolutionY = 600;
    m.ascent = static_cast<int16_t>(em * 3 / 4);
    m.emHeight = em;
    m.weight = weight;
    m.scaleX = GReal(int32_t{1});
    m.scaleY = GReal(int32_t{1});
    m.firstChar = 32;
    m.lastChar = 255;
    m.faceName = RWCString("DejaVu Sans");
    m.unitsPerEm = 2048;
    return m;
}

// A 600-dpi realisation of a face with DejaVu Sans's metrics at an em of
// `em` dots, printed with soft fonts.
inline GFontRequest dejaVuRequest(FONTOBJ* fo, int16_t em, const char* face = "DejaVu Sans") {
    GTextMetrics m = dejaVuMetrics(em, 400);
    m.faceName = RWCString(face);
    m.internalLeading = static_cast<int16_t>(em / 8);
    m.maxCharWidth = em;
    m.averageCharWidth = static_cast<int16_t>(em / 2);
    GFontParams p;
    p.effectiveWeight = 400;
    return GFontRequest{fo, m, p, nullptr};
}

}  // namespace qvtest
