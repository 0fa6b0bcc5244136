// Text on bitmap surfaces: the glyph bits the font object serves are used
// as masks of a blit with the foreground brush, so clips, brushes (their
// halftone into 1-bit targets included) and mixes behave exactly as in the
// other drawing calls. Solid brushes are the target's own values, so white
// text (1 on a 1-bit surface, 255 on an 8-bit one) stays white. The glyphs
// of a font too large for glyph bitmaps are filled from their outlines
// with the same brush and mix.
#include "engine/ddi.h"
#include "drawing_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr ULONG kCopyPen = 13;      // the binary mix that puts the brush
constexpr ULONG kLeaveAlone = 0xAA;  // the ternary operation D
// Extra rectangles end at an all-zero one; a longer list than this is
// taken as damaged and read no further.
constexpr ULONG kMaxExtraRectangles = 64;
// Glyphs of a font this wide (pixels) or wider are first looked at by their
// outlines: one that lies off the surface and the clip is not rendered. A
// band of a page of thousand-point text would otherwise render every glyph
// of the line (megabytes each) however few of them fall on it.
constexpr ULONG kLargeGlyphPixels = 256;
// Glyphs of a font whose em is wider than this many pixels are filled from
// their outlines rather than drawn from glyph bitmaps: a bitmap grows with
// the square of the em (a thousand-point glyph at 600 dpi is megabytes, at
// a scaled band's resolution hundreds), an outline does not, and the fill
// draws only what falls on the surface and the clip.
constexpr ULONG kMostBitmapEmPixels = 1024;

// The ternary raster operation (pattern, source, destination) doing what
// the binary mix (1-16, pen and destination) does; a value outside the
// range is a copy of the brush.
uint8_t ternaryOf(ULONG mix2) {
    if (mix2 < 1 || mix2 > 16) mix2 = kCopyPen;
    const ULONG table = mix2 - 1;  // bit (2 * pen + destination)
    uint8_t code = 0;
    for (int index = 0; index < 8; ++index) {
        const int pen = (index >> 2) & 1, destination = index & 1;
        if ((table >> (2 * pen + destination)) & 1) code = static_cast<uint8_t>(code | (1u << index));
    }
    return code;
}

bool emptyRect(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// Fills a rectangle with the brush through the mix, inside the clip.
bool fillRect(SURFOBJ* pso, CLIPOBJ* pco, RECTL rect, BRUSHOBJ* pbo, POINTL* origin, uint8_t code) {
    if (emptyRect(rect)) return true;
    return EngBitBlt(pso, nullptr, nullptr, pco, nullptr, &rect, nullptr, nullptr, pbo, origin,
                     static_cast<ROP4>(code) | (static_cast<ROP4>(code) << 8)) != FALSE;
}

// Draws one glyph's bits with its top-left pixel at the glyph origin plus
// the bits' offset: set bits get the brush through the mix, clear ones
// leave the target as it is.
bool drawGlyph(SURFOBJ* pso, CLIPOBJ* pco, const GLYPHBITS* gb, POINTL at, BRUSHOBJ* pbo, POINTL* origin,
               uint8_t code) {
    const LONG cx = gb->sizlBitmap.cx, cy = gb->sizlBitmap.cy;
    if (cx <= 0 || cy <= 0) return true;  // a blank glyph (a space) has no bits
    const auto stride = static_cast<LONG>((static_cast<ULONG>(cx) + 7) / 8);
    SURFOBJ mask{};
    mask.sizlBitmap = SIZEL{cx, cy};
    mask.iBitmapFormat = BMF_1BPP;
    mask.iType = STYPE_BITMAP;
    mask.fjBitmap = BMF_TOPDOWN;
    mask.pvBits = const_cast<BYTE*>(gb->aj);
    mask.pvScan0 = mask.pvBits;
    mask.lDelta = stride;
    mask.cjBits = static_cast<ULONG>(stride) * static_cast<ULONG>(cy);
    const int64_t left = int64_t{at.x} + gb->ptlOrigin.x, top = int64_t{at.y} + gb->ptlOrigin.y;
    // A glyph that cannot lie on any surface is skipped, not wrapped round.
    if (left < INT32_MIN / 2 || left > INT32_MAX / 2 || top < INT32_MIN / 2 || top > INT32_MAX / 2) return true;
    RECTL rect{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + cx),
               static_cast<LONG>(top + cy)};
    POINTL maskOrigin{0, 0};
    return EngBitBlt(pso, nullptr, &mask, pco, nullptr, &rect, nullptr, &maskOrigin, pbo, origin,
                     static_cast<ROP4>(code) | (static_cast<ROP4>(kLeaveAlone) << 8)) != FALSE;
}

// The glyph's bits: those the position carries, else the font object's.
const GLYPHBITS* bitsOf(FONTOBJ* pfo, const GLYPHPOS& gp) {
    if (gp.pgdf && gp.pgdf->pgb) return gp.pgdf->pgb;
    HGLYPH hg = gp.hg;
    PVOID glyph = nullptr;
    if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, &glyph) != 1 || !glyph) return nullptr;
    return static_cast<GLYPHDATA*>(glyph)->gdf.pgb;
}

// Whether the glyph's outline, with room for the bits' hinting, lies wholly
// outside `target`; false when the font object has no outline of it.
bool offTarget(FONTOBJ* pfo, const GLYPHPOS& gp, const RECTL& target) {
    HGLYPH hg = gp.hg;
    PVOID glyph = nullptr;
    if (gp.pgdf || FONTOBJ_cGetGlyphs(pfo, FO_PATHOBJ, 1, &hg, &glyph) != 1 || !glyph) return false;
    PATHOBJ* outline = static_cast<GLYPHDATA*>(glyph)->gdf.ppo;
    if (!outline) return false;
    RECTFX b{};
    PATHOBJ_vGetBounds(outline, &b);
    const int64_t margin = 8 + int64_t{pfo->cxMax} / 64;
    const int64_t left = int64_t{gp.ptl.x} + (b.xLeft >> 4) - margin, right = int64_t{gp.ptl.x} + (b.xRight >> 4) + margin;
    const int64_t top = int64_t{gp.ptl.y} + (b.yTop >> 4) - margin, bottom = int64_t{gp.ptl.y} + (b.yBottom >> 4) + margin;
    return right < target.left || left >= target.right || bottom < target.top || top >= target.bottom;
}

// The glyph's outline from the font object (borrowed: the font object's
// own), or null when it cannot make one.
PATHOBJ* outlineOf(FONTOBJ* pfo, const GLYPHPOS& gp) {
    HGLYPH hg = gp.hg;
    PVOID glyph = nullptr;
    if (FONTOBJ_cGetGlyphs(pfo, FO_PATHOBJ, 1, &hg, &glyph) != 1 || !glyph) return nullptr;
    return static_cast<GLYPHDATA*>(glyph)->gdf.ppo;
}

// Fills the glyph's outline at its position with the brush through the
// mix (nonzero winding, as a glyph's contours are drawn). False when the
// glyph has no outline, memory ran out or the fill failed.
bool fillGlyph(SURFOBJ* pso, CLIPOBJ* pco, FONTOBJ* pfo, const GLYPHPOS& gp, BRUSHOBJ* pbo, POINTL* origin,
               ULONG mix2) {
    PATHOBJ* outline = outlineOf(pfo, gp);
    return outline && engine::fillPathAt(pso, outline, gp.ptl, pco, pbo, origin, mix2 | (mix2 << 8), FP_WINDINGMODE);
}

bool drawGlyphs(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* origin,
                uint8_t code, ULONG mix2) {
    // Where a glyph can mark: the surface, within the clip's bounds.
    RECTL target{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
    if (pco && pco->iDComplexity != DC_TRIVIAL) {
        target.left = std::max(target.left, pco->rclBounds.left);
        target.top = std::max(target.top, pco->rclBounds.top);
        target.right = std::min(target.right, pco->rclBounds.right);
        target.bottom = std::min(target.bottom, pco->rclBounds.bottom);
    }
    const bool large = pfo->cxMax >= kLargeGlyphPixels;
    const bool outlines = engine::emPixels(pfo) > kMostBitmapEmPixels;
    auto drawBatch = [&](const GLYPHPOS* positions, ULONG count) {
        for (ULONG i = 0; i < count; ++i) {
            const GLYPHPOS& gp = positions[i];
            if ((large || outlines) && offTarget(pfo, gp, target)) continue;
            const bool carried = gp.pgdf && gp.pgdf->pgb;
            if (outlines && !carried) {
                if (!fillGlyph(pso, pco, pfo, gp, pbo, origin, mix2)) return false;
                continue;
            }
            // A glyph the font cannot make fails the call: the text would
            // print without it.
            const GLYPHBITS* gb = bitsOf(pfo, gp);
            if (!gb || !drawGlyph(pso, pco, gb, gp.ptl, pbo, origin, code)) return false;
        }
        return true;
    };
    STROBJ_vEnumStart(pstro);
    ULONG count = 0;
    GLYPHPOS* positions = nullptr;
    BOOL more = STROBJ_bEnum(pstro, &count, &positions);
    if (more == BOOL(DDI_ERROR)) {
        // A string the engine did not make: its own positions.
        if (pstro->cGlyphs && !pstro->pgp) return false;
        return drawBatch(pstro->pgp, pstro->cGlyphs);
    }
    for (;;) {
        if (count && positions && !drawBatch(positions, count)) return false;
        if (!more) return true;
        more = STROBJ_bEnum(pstro, &count, &positions);
        if (more == BOOL(DDI_ERROR)) return false;
    }
}

}  // namespace

extern "C" BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                           RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    if (!pso || !pso->pvScan0 || !pstro || !pfo) return FALSE;
    if (pso->iBitmapFormat < BMF_1BPP || pso->iBitmapFormat > BMF_32BPP) return FALSE;
    const ULONG foreMix = (mix & 0xFF) >= 1 && (mix & 0xFF) <= 16 ? (mix & 0xFF) : kCopyPen;
    const uint8_t foreground = ternaryOf(foreMix);
    const ULONG backMix = (mix >> 8) & 0xFF;
    const uint8_t background = ternaryOf(backMix ? backMix : kCopyPen);
    if (prclOpaque && pboOpaque && !fillRect(pso, pco, *prclOpaque, pboOpaque, pptlOrg, background)) return FALSE;
    if (!pboFore) return TRUE;  // nothing to draw the text with
    if (!drawGlyphs(pso, pstro, pfo, pco, pboFore, pptlOrg, foreground, foreMix)) return FALSE;
    if (prclExtra) {
        for (ULONG i = 0; i < kMaxExtraRectangles; ++i) {
            const RECTL& r = prclExtra[i];
            if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) break;
            if (!fillRect(pso, pco, r, pboFore, pptlOrg, foreground)) return FALSE;
        }
    }
    return TRUE;
}
