// An engine font object (the stand-in's, over FreeType) with the driver's
// per-font record hung from it, read as the NT font file reads it: what the
// font tests hand to the driver's font classes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ddi.h"
#include "engine/testing.h"
#include "fonts/tt_font_file_nt.h"

namespace qvtest {

// The folder of the DejaVu faces (the fonts-dejavu-core package).
inline const std::string kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";

struct RecordedFont {
    // `file`: a face of the DejaVu folder, or a path starting with '/'.
    explicit RecordedFont(const std::string& file, ULONG ppem = 40);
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

}  // namespace qvtest
