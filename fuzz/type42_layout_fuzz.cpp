// Fuzz target: the Type 42 layout of a font's glyf read from its loca
// table (untrusted font data): the glyph starts and the strings glyf is cut
// into. Input: a flags byte (bit 0: long offsets), the glyph count (16
// bits) and glyf's length (32 bits), big-endian, then the loca bytes.
#include <algorithm>
#include <cstdlib>

#include "fuzz_target.h"
#include "postscript/ps_fonts.h"
#include "runtime/byte_order.h"

QV_FUZZ_TARGET(type42_layout) {
    if (size < 7) return 0;
    const bool longOffsets = (data[0] & 1u) != 0;
    const uint32_t glyphs = runtime::getBigEndian16(data + 1);
    const uint32_t glyf = runtime::getBigEndian32(data + 3);
    const std::vector<uint32_t> starts =
        postscript::type42GlyphStarts(data + 7, static_cast<uint32_t>(size - 7), longOffsets, glyphs, glyf);
    if (!starts.empty() && starts.size() != size_t{glyphs} + 1) std::abort();
    for (uint32_t s : starts)
        if (s > glyf) std::abort();
    const std::vector<uint32_t> pieces = postscript::type42Pieces(starts, glyf);
    if (pieces.empty()) return 0;
    // Strings from 0 to glyf's padded end, ascending, none too long, none
    // cutting a glyph that lies in order.
    if (pieces.front() != 0 || pieces.back() != ((uint64_t{glyf} + 3u) & ~uint64_t{3}) ||
        pieces.size() - 1 > postscript::kSfntsPieceLimit)
        std::abort();
    for (size_t i = 1; i < pieces.size(); ++i)
        if (pieces[i] <= pieces[i - 1] || pieces[i] - pieces[i - 1] > postscript::kSfntsStringLimit) std::abort();
    for (size_t g = 0; g + 1 < starts.size(); ++g) {
        const uint32_t from = starts[g], to = starts[g + 1];
        if (to <= from || ((from | to) & 1u)) continue;
        const auto after = std::upper_bound(pieces.begin(), pieces.end(), from);
        if (after != pieces.end() && to > *after) std::abort();
    }
    return 0;
}
