// A TrueType soft font read back from a print stream, made a font file
// again, and glyphs rendered by FreeType: what the printer would draw from
// the download, to compare with the original font. Header-only, for the
// test programs that link FreeType.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <vector>

#include "runtime/byte_order.h"
#include "support/soft_font_reader.h"
#include "support/tt_fixture_font.h"

namespace qvtest {

// A font file from a download: the "GT" tables with "glyf"/"loca" made
// from the glyphs sent (every other glyph empty) and a name table; empty
// when the download has no "head" or "maxp".
inline std::vector<uint8_t> rebuildSoftFont(const StreamSoftFont& f) {
    fontfixture::FontBuilder builder;
    for (const auto& t : f.header.tables)
        if (t.tag != "gdir") builder.table(t.tag.c_str(), t.data);
    std::vector<uint8_t>* head = builder.find("head");
    std::vector<uint8_t>* maxp = builder.find("maxp");
    if (!head || !maxp || maxp->size() < 6) return {};
    const uint32_t glyphs = uint32_t((*maxp)[4]) << 8 | (*maxp)[5];
    std::vector<std::vector<uint8_t>> all(glyphs);
    for (const auto& [code, ch] : f.chars)
        if (ch.glyphIndex < glyphs) all[ch.glyphIndex] = ch.glyphData;
    for (std::vector<uint8_t>& g : all)
        while (g.size() % 4) g.push_back(0);
    auto [glyf, loca] = fontfixture::glyphTables(all, true);
    runtime::putBigEndian16((*head).data() + 50, 1);
    builder.table("glyf", glyf);
    builder.table("loca", loca);
    builder.table("name", fontfixture::nameTable(u"Rebuilt", u"Regular", u"Rebuilt Regular"));
    return builder.build();
}

// One glyph as FreeType renders it (all zero when it cannot).
struct RenderedGlyph {
    int width = 0, rows = 0, left = 0, top = 0;
    long advance = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const RenderedGlyph&) const = default;
};

inline RenderedGlyph renderGlyph(FT_Face face, uint32_t glyph) {
    RenderedGlyph r;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) return r;
    const FT_Bitmap& b = face->glyph->bitmap;
    r.width = static_cast<int>(b.width);
    r.rows = static_cast<int>(b.rows);
    r.left = face->glyph->bitmap_left;
    r.top = face->glyph->bitmap_top;
    r.advance = face->glyph->advance.x;
    for (unsigned y = 0; y < b.rows; ++y)
        r.pixels.insert(r.pixels.end(), b.buffer + y * b.pitch, b.buffer + y * b.pitch + b.width);
    return r;
}

}  // namespace qvtest
