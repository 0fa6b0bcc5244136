// The Windows NT device's bitmap output: the engine's bit-block transfers
// become raster graphics (or rectangle fills when there is no source), and
// the same transfers onto a band bitmap are drawn there by the engine once
// the source is in the band's format.
#include "winnt/device_nt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

#include "driver/driver_ids.h"
#include "framework/value_attribute.h"
#include "graphics/brush.h"
#include "graphics/color.h"
#include "graphics/command.h"
#include "graphics/graphic_bundle.h"
#include "graphics/lzw_codec.h"
#include "graphics/paint.h"
#include "graphics/palette_table.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_encoder.h"
#include "graphics/raster_graphic.h"
#include "graphics/raster_pipeline.h"
#include "graphics/raster_stages.h"
#include "runtime/heap.h"
#include "winnt/device_nt_constants.h"

using namespace driver;

namespace {

using winnt::kNoMix;
constexpr ROP4 kSourceCopy = 0xCCCC;
constexpr ROP4 kSourceWhereMask = 0xAACC;
constexpr LONG kLargestSide = 32767;
// The pieces of a larger source: at most this many pixels a side (32767
// rounded down to whole 32-pixel groups, so that a piece's first pixel
// starts a byte at every depth) and about this many bytes each.
constexpr LONG kPieceSide = 32736;
constexpr LONG kPieceAlignment = 32;
constexpr uint64_t kMostPieceBytes = uint64_t{32} << 20;
constexpr uint32_t kRowMultiple = 4;
constexpr std::size_t kSmallestCompressed = 12;
constexpr std::size_t kCompressionSlack = 5;
constexpr uint32_t kGrayEntries = 256;
constexpr uint8_t kOpaque = 255;
constexpr LONG kHalftoneCell = 16;
// The settings that ask for gray rows: booklet, duplex with printing on
// the back side, and the gray-bitmap switch.
constexpr uint32_t kAttrGrayBitmaps = 710;

using winnt::clamp16;

GRect16 normalised(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    GRect16 r;
    r.left = clamp16(std::min(left, right));
    r.right = clamp16(std::max(left, right));
    r.top = clamp16(std::min(top, bottom));
    r.bottom = clamp16(std::max(top, bottom));
    return r;
}

uint32_t bitsOfFormat(ULONG format) {
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
    }
}

bool rgbOrdered(USHORT type) { return type == 0 || type == PAL_RGB; }

// A palette entry from a 0x00RRGGBB (or, swapped, 0x00BBGGRR) value.
GRGBColor colourOf(ULONG v, bool swapped) {
    const auto hi = static_cast<uint8_t>(v >> 16), mid = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v);
    return swapped ? GRGBColor(lo, mid, hi, kOpaque) : GRGBColor(hi, mid, lo, kOpaque);
}

// The palette a translation gives a bitmap of fewer than 16 bits per pixel;
// null when it gives none, or when there is no memory for it (then
// `lacksMemory` is set). An indexed source's colours are what the
// translation makes of each index (the vector's entry where there is one).
GPaletteTable* paletteOf(XLATEOBJ* translation, bool& lacksMemory) {
    if (!translation) return nullptr;
    ULONG* vector = translation->pulXlate;
    if (!vector && translation->iSrcType == PAL_INDEXED) vector = XLATEOBJ_piVector(translation);
    const ULONG count = std::min<ULONG>(translation->cEntries, kGrayEntries);
    if (!vector || count == 0) return nullptr;
    const USHORT src = translation->iSrcType, dst = translation->iDstType;
    const bool indexed = src == PAL_INDEXED || src == PAL_BITFIELDS;
    const bool orderedSource = rgbOrdered(src) || src == PAL_BGR;
    if (!indexed && !orderedSource) return nullptr;
    if (indexed && !rgbOrdered(dst) && dst != PAL_BGR) return nullptr;
    if (orderedSource && !rgbOrdered(dst) && dst != PAL_BGR) return nullptr;
    auto* table = new GPaletteTable(nullptr, 0);  // empty: the default one starts white, black
    if (!table) {
        lacksMemory = true;
        return nullptr;
    }
    for (ULONG i = 0; i < count; ++i) {
        GRGBColor colour;
        if (indexed) colour = colourOf(XLATEOBJ_iXlate(translation, i), dst == PAL_BGR);
        else colour = colourOf(vector[i], rgbOrdered(src) != rgbOrdered(dst));
        if (!table->append(colour)) {
            framework::releaseObject(table);
            lacksMemory = true;
            return nullptr;
        }
    }
    return table;
}

// A transfer whose bitmap could not be made for want of memory: the page
// would print without the image, so the job fails as the other drawing
// calls do when their graphic cannot be made.
BOOL failForMemory(GDeviceNT& device) {
    GDeviceNT::reportStatus(status::kNoMemory);
    device.setState(kDeviceAborted);
    return FALSE;
}

// A digest of a colour translation: its flags, types and table (FNV-1a),
// 0 without one.
uint64_t translationDigest(const XLATEOBJ* translation) {
    if (!translation) return 0;
    uint64_t h = 0xCBF29CE484222325u;
    auto mix = [&h](uint64_t v) {
        for (int i = 0; i < 8; ++i, v >>= 8) {
            h ^= v & 0xFF;
            h *= 0x100000001B3u;
        }
    };
    mix(translation->flXlate);
    mix((uint64_t{translation->iSrcType} << 16) | translation->iDstType);
    mix(translation->cEntries);
    if (translation->pulXlate)
        for (ULONG i = 0; i < translation->cEntries; ++i) mix(translation->pulXlate[i]);
    return h | 1;
}

// Frees a temporary engine bitmap made for one call.
void releaseTemporary(SURFOBJ* surface) {
    if (!surface) return;
    HSURF handle = surface->hsurf;
    EngUnlockSurface(surface);
    EngDeleteSurface(handle);
}

bool oversized(const SURFOBJ* source) {
    return source && (source->sizlBitmap.cx > kLargestSide || source->sizlBitmap.cy > kLargestSide);
}

// A piece of a source too large for one raster graphic: the pixels of
// `area` (within the source) in a top-down engine bitmap of its own, in the
// source's format (a run-length source's 8-bit indices). The piece has no
// iUniq: nothing keeps its bitmap once it is gone.
class SourcePiece {
public:
    SourcePiece(SURFOBJ* source, const RECTL& area) {
        const SIZEL size{area.right - area.left, area.bottom - area.top};
        const bool runLength = source->iBitmapFormat == BMF_4RLE || source->iBitmapFormat == BMF_8RLE;
        const ULONG format = runLength ? BMF_8BPP : source->iBitmapFormat;
        const uint32_t bits = bitsOfFormat(format);
        if (bits == 0 || size.cx <= 0 || size.cy <= 0) return;
        handle_ = EngCreateBitmap(size, 0, format, BMF_TOPDOWN, nullptr);
        noMemory_ = !handle_ && EngGetLastError() == ERROR_NOT_ENOUGH_MEMORY;
        surface_ = handle_ ? EngLockSurface(reinterpret_cast<HSURF>(handle_)) : nullptr;
        if (!surface_ || !surface_->pvScan0) return;
        if (runLength) {
            // The engine reads run-length data; the indices are kept (the
            // call's translation gives their colours, as for any 8-bit source).
            RECTL whole{0, 0, size.cx, size.cy};
            POINTL from{area.left, area.top};
            copied_ = EngCopyBits(surface_, source, nullptr, nullptr, &whole, &from) != FALSE;
            return;
        }
        if (!source->pvScan0) return;
        const std::size_t bytes = (std::size_t{bits} * static_cast<std::size_t>(size.cx) + 7) / 8;
        const std::size_t skip = std::size_t{bits} * static_cast<std::size_t>(area.left) / 8;
        for (LONG y = 0; y < size.cy; ++y) {
            const auto* from = static_cast<const uint8_t*>(source->pvScan0) +
                               int64_t{area.top + y} * source->lDelta + static_cast<int64_t>(skip);
            auto* to = static_cast<uint8_t*>(surface_->pvScan0) + int64_t{y} * surface_->lDelta;
            std::memcpy(to, from, bytes);
        }
        copied_ = true;
    }
    ~SourcePiece() {
        if (surface_) EngUnlockSurface(surface_);
        if (handle_) EngDeleteSurface(reinterpret_cast<HSURF>(handle_));
    }
    SourcePiece(const SourcePiece&) = delete;
    SourcePiece& operator=(const SourcePiece&) = delete;

    // The piece, or null when it could not be made.
    SURFOBJ* surface() const {
        if (!copied_) return nullptr;
        surface_->iUniq = 0;
        return surface_;
    }
    bool noMemory() const { return noMemory_; }

private:
    HBITMAP handle_ = nullptr;
    SURFOBJ* surface_ = nullptr;
    bool copied_ = false;
    bool noMemory_ = false;
};

// Where a transfer from source rectangle `from` to target `to` (given in the
// target's own orientation) puts the source's column or row `at`: the
// target's edge moved by the share of the source before it, rounded, so
// that pieces meeting in the source meet in the target.
LONG placed(LONG at, LONG fromStart, LONG fromEnd, LONG toStart, LONG toEnd) {
    const int64_t span = int64_t{fromEnd} - fromStart;
    if (span <= 0) return toStart;
    const int64_t moved = (int64_t{at} - fromStart) * (int64_t{toEnd} - toStart);
    const int64_t half = span / 2;
    const int64_t q = moved >= 0 ? (moved + half) / span : -((-moved + half) / span);
    return static_cast<LONG>(std::clamp<int64_t>(int64_t{toStart} + q, INT32_MIN, INT32_MAX));
}

RECTL ordered(const RECTL& r) {
    return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}

// What a transfer at its own size reads of its source: the target's
// extent from the source point on.
RECTL sameSizeSource(const POINTL* sourcePoint, const RECTL& to) {
    const POINTL at = sourcePoint ? *sourcePoint : POINTL{0, 0};
    auto end = [](LONG start, int64_t extent) {
        return static_cast<LONG>(std::clamp<int64_t>(int64_t{start} + extent, INT32_MIN, INT32_MAX));
    };
    return RECTL{at.x, at.y, end(at.x, int64_t{to.right} - to.left), end(at.y, int64_t{to.bottom} - to.top)};
}

bool fits16(const RECTL& r) {
    auto in = [](LONG v) { return v >= INT16_MIN && v <= INT16_MAX; };
    return in(r.left) && in(r.top) && in(r.right) && in(r.bottom);
}

}  // namespace

// Deviation: a source wider or taller than 32767 pixels, more than a
// raster graphic's 16-bit rectangles hold, goes in pieces that fit, each
// drawn by the call itself from its own copy of the pixels, rather than
// being left out while the call answers that it drew. A piece lies where
// its share of the source puts it in the target; pieces wholly outside the
// call's clip are left out, as the engine would draw nothing of them. A
// piece that would land beyond what 16-bit coordinates reach, inside the
// clip, fails the call with the parameter error: it cannot be placed.
BOOL GDeviceNT::drawInPieces(SURFOBJ* source, const RECTL& from, const RECTL& to, CLIPOBJ* clip,
                             const std::function<BOOL(SURFOBJ*, const RECTL&, const RECTL&)>& draw) {
    const bool runLength = source->iBitmapFormat == BMF_4RLE || source->iBitmapFormat == BMF_8RLE;
    // A format that cannot be read draws nothing, as at any size.
    if (!runLength && bitsOfFormat(source->iBitmapFormat) == 0) return TRUE;
    const LONG left = std::max<LONG>(from.left, 0), top = std::max<LONG>(from.top, 0);
    const LONG right = std::min(from.right, source->sizlBitmap.cx), bottom = std::min(from.bottom, source->sizlBitmap.cy);
    if (left >= right || top >= bottom) return TRUE;
    // What can be drawn on: the clip's bounds, else the page's surface.
    const bool clipped = (clip && clip->iDComplexity != DC_TRIVIAL) || pageSurface_;
    const RECTL bounds = clip && clip->iDComplexity != DC_TRIVIAL ? clip->rclBounds
                         : pageSurface_ ? RECTL{0, 0, pageSurface_->sizlBitmap.cx, pageSurface_->sizlBitmap.cy}
                                        : RECTL{};
    const uint32_t bits = std::max<uint32_t>(bitsOfFormat(source->iBitmapFormat), 8);
    for (LONG x0 = left; x0 < right;) {
        // Each piece starts on a whole group of pixels and spans at most a
        // piece's side from there.
        const LONG start = x0 - x0 % kPieceAlignment;
        const LONG x1 = std::min<LONG>(right, start + kPieceSide);
        const uint64_t rowBytes = (uint64_t{bits} * static_cast<uint64_t>(x1 - start) + 7) / 8;
        const LONG rows = static_cast<LONG>(std::clamp<uint64_t>(kMostPieceBytes / std::max<uint64_t>(rowBytes, 1), 1,
                                                                 static_cast<uint64_t>(kPieceSide)));
        for (LONG y0 = top; y0 < bottom;) {
            const LONG y1 = std::min<LONG>(bottom, y0 + rows);
            const RECTL target{placed(x0, from.left, from.right, to.left, to.right),
                               placed(y0, from.top, from.bottom, to.top, to.bottom),
                               placed(x1, from.left, from.right, to.left, to.right),
                               placed(y1, from.top, from.bottom, to.top, to.bottom)};
            const RECTL lands = ordered(target);
            const bool shown = lands.left < lands.right && lands.top < lands.bottom &&
                               (!clipped || (lands.left < bounds.right && bounds.left < lands.right &&
                                             lands.top < bounds.bottom && bounds.top < lands.bottom));
            if (shown) {
                if (!fits16(target)) {
                    reportStatus(status::kBadParameter);
                    return FALSE;
                }
                SourcePiece piece(source, RECTL{start, y0, x1, y1});
                if (!piece.surface()) {
                    if (piece.noMemory()) return failForMemory(*this);
                    reportStatus(status::kBadParameter);
                    return FALSE;
                }
                const bool kept = piecePixels_;
                piecePixels_ = true;
                const BOOL drawn = draw(piece.surface(), RECTL{x0 - start, 0, x1 - start, y1 - y0}, target);
                piecePixels_ = kept;
                if (!drawn) return FALSE;
            }
            y0 = y1;
        }
        x0 = x1;
    }
    return TRUE;
}

// --- Device variants ---------------------------------------------------------------------------

// Whether a blit's destination is already at the printed size. Pages drawn
// as raster are: the band manager draws a scaled page at its scaled size,
// so its bands go out pixel for pixel. A page drawn as vectors keeps the
// page's own coordinates even when a filter scales it (N-up, a scale, a
// fit to other paper): its images are placed and sized by the page
// transform like every other drawing, or they would print at their
// unscaled size, away from the rest of the page. So are the bands of a
// page whose scale the chain does not tell: they are drawn at the page's
// own size.
bool GDeviceNT::preScaledBlits() const { return rendersAsRaster(0) != 0 && !pageScaleUntold(); }

BOOL GDeviceNT::bitBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* translation, RECTL* target,
                       POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4) {
    ++bitBltCount_;
    startDrawingCall();
    if (checkCallOrder(kCallDrawing) || ignoreOutput() || !target) return TRUE;
    if (oversized(source)) {
        const RECTL to = ordered(*target);
        return drawInPieces(source, sameSizeSource(sourcePoint, to), to, clip, [&](SURFOBJ* piece, const RECTL& part, const RECTL& place) {
            RECTL pieceTarget = place;
            POINTL pieceFrom{part.left, part.top};
            return bitBlt(piece, mask, clip, translation, &pieceTarget, &pieceFrom, maskPoint, brush, brushOrigin,
                          rop4);
        });
    }
    GGraphicBundle* bundle = buildGraphicBundle(clip, brush, brushOrigin, nullptr, nullptr, nullptr, nullptr, kNoMix);
    if (bundle) bundle->setRasterOperation(rasterOperation(static_cast<uint16_t>(rop4)));
    const GRect16 d = normalised(target->left, target->top, target->right, target->bottom);
    GGraphic* graphic = nullptr;
    if (source) {
        const POINTL from = sourcePoint ? *sourcePoint : POINTL{0, 0};
        const GRect16 s = normalised(from.x, from.y, int64_t{from.x} + (int64_t{target->right} - target->left),
                                     int64_t{from.y} + (int64_t{target->bottom} - target->top));
        bool lacksMemory = false;
        GBitmap bitmap = bitmapFromSurface(
            source, translation, GRect16{0, 0, clamp16(source->sizlBitmap.cx), clamp16(source->sizlBitmap.cy)}, 0, 0,
            graphics::kColorOrderBGR, &lacksMemory);
        if (bitmap.isNull()) {
            framework::releaseObject(bundle);
            return lacksMemory ? failForMemory(*this) : TRUE;
        }
        if (preScaledBlits())
            graphic = new GPreScaledRasterGraphic(bitmap, bundle, s, d, GBitmap());
        else
            graphic = new GRasterGraphic(bitmap, bundle, s, d, GBitmap());
    } else {
        if (rop4 == 0 && !brush && bundle) {
            GRGBColor* black = new GRGBColor(0, 0, 0, kOpaque);
            GPaint* paint = black ? new GColorPaint(black) : nullptr;
            if (black && !paint) framework::releaseObject(black);
            GBrush* solid = paint ? new GBrush(paint) : nullptr;
            if (paint && !solid) framework::releaseObject(paint);
            if (solid) bundle->setBrush(solid);
        }
        graphic = new GRectangleGraphic(d, bundle);
    }
    if (!graphic) {
        framework::releaseObject(bundle);
        return failForMemory(*this);
    }
    return sendGraphic(graphic) ? FALSE : TRUE;
}

BOOL GDeviceNT::stretchBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* translation,
                           COLORADJUSTMENT* adjustment, POINTL* halftoneOrigin, RECTL* target,
                           RECTL* sourceRect, POINTL* maskPoint, ULONG mode) {
    startDrawingCall();
    if (checkCallOrder(kCallDrawing) || ignoreOutput() || !target || !source || !sourceRect) return TRUE;
    if (oversized(source)) {
        return drawInPieces(source, ordered(*sourceRect), *target, clip,
                            [&](SURFOBJ* piece, const RECTL& part, const RECTL& place) {
            RECTL pieceTarget = place, pieceSource = part;
            return stretchBlt(piece, mask, clip, translation, adjustment, halftoneOrigin, &pieceTarget, &pieceSource,
                              maskPoint, mode);
        });
    }
    GGraphicBundle* bundle = buildGraphicBundle(clip, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kNoMix);
    if (bundle) bundle->setRasterOperation(rasterOperation(mask ? kSourceWhereMask : kSourceCopy));
    const GRect16 s = normalised(sourceRect->left, sourceRect->top, sourceRect->right, sourceRect->bottom);
    const GRect16 d = normalised(target->left, target->top, target->right, target->bottom);
    const int flipHorizontal = target->right < target->left ? 1 : 0;
    const int flipVertical = target->bottom < target->top ? 1 : 0;
    bool lacksMemory = false;
    GBitmap bitmap = bitmapFromSurface(source, translation,
                                       GRect16{0, 0, clamp16(source->sizlBitmap.cx), clamp16(source->sizlBitmap.cy)},
                                       flipVertical, flipHorizontal, graphics::kColorOrderBGR, &lacksMemory);
    if (bitmap.isNull()) {
        framework::releaseObject(bundle);
        return lacksMemory ? failForMemory(*this) : TRUE;
    }
    GGraphic* graphic = pageScaled() && preScaledBlits() ? new GPreScaledRasterGraphic(bitmap, bundle, s, d, GBitmap())
                                                         : new GRasterGraphic(bitmap, bundle, s, d, GBitmap());
    if (!graphic) {
        framework::releaseObject(bundle);
        return failForMemory(*this);
    }
    return sendGraphic(graphic) ? FALSE : TRUE;
}

BOOL GDeviceNT::copyBits(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* translation, RECTL* target, POINTL* sourcePoint) {
    startDrawingCall();
    if (checkCallOrder(kCallDrawing) || ignoreOutput() || !target || !source) return TRUE;
    if (oversized(source)) {
        const RECTL to = ordered(*target);
        return drawInPieces(source, sameSizeSource(sourcePoint, to), to, clip, [&](SURFOBJ* piece, const RECTL& part, const RECTL& place) {
            RECTL pieceTarget = place;
            POINTL pieceFrom{part.left, part.top};
            return copyBits(piece, clip, translation, &pieceTarget, &pieceFrom);
        });
    }
    GGraphicBundle* bundle = buildGraphicBundle(clip, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kNoMix);
    if (bundle) bundle->setRasterOperation(rasterOperation(kSourceCopy));
    const GRect16 d = normalised(target->left, target->top, target->right, target->bottom);
    const POINTL from = sourcePoint ? *sourcePoint : POINTL{0, 0};
    const GRect16 s = normalised(from.x, from.y, int64_t{from.x} + (d.right - d.left),
                                 int64_t{from.y} + (d.bottom - d.top));
    bool lacksMemory = false;
    GBitmap bitmap = bitmapFromSurface(source, translation,
                                       GRect16{0, 0, clamp16(source->sizlBitmap.cx), clamp16(source->sizlBitmap.cy)},
                                       0, 0, graphics::kColorOrderBGR, &lacksMemory);
    if (bitmap.isNull()) {
        framework::releaseObject(bundle);
        return lacksMemory ? failForMemory(*this) : TRUE;
    }
    GGraphic* graphic = new GRasterGraphic(bitmap, bundle, s, d, GBitmap());
    if (!graphic) {
        framework::releaseObject(bundle);
        return failForMemory(*this);
    }
    return sendGraphic(graphic) ? FALSE : TRUE;
}

// --- Bitmaps from surfaces ----------------------------------------------------------------------

GBitmap GDeviceNT::bitmapFromSurface(SURFOBJ* surface, XLATEOBJ* translation, const GRect16& bounds,
                                     int flipVertical, int flipHorizontal, int32_t colorOrder, bool* lacksMemory) {
    if (!surface) return GBitmap();
    // Memory running out is told apart from a surface that cannot be read:
    // the caller fails the job rather than leave the image out or print it
    // otherwise. A bitmap that cannot be built says no more than that, so
    // for it the heap's count of refused requests tells.
    const uint32_t failedBefore = runtime::failedAllocations();
    auto shortOfMemory = [&]() {
        if (lacksMemory) *lacksMemory = true;
        return GBitmap();
    };
    auto unbuilt = [&]() {
        if (lacksMemory && runtime::failedAllocations() != failedBefore) *lacksMemory = true;
        return GBitmap();
    };
    // 1. The bitmap of the same unchanged surface, made the same way, is
    // shared.
    const BitmapKey key{surface->iUniq,     flipVertical, flipHorizontal, colorOrder,
                        bounds,             translationDigest(translation)};
    if (!lastBitmap_.isNull() && surface->iUniq != 0 && key == lastBitmapKey_ &&
        lastBitmap_.width() == static_cast<uint32_t>(surface->sizlBitmap.cx) &&
        lastBitmap_.height() == static_cast<uint32_t>(surface->sizlBitmap.cy) &&
        lastBitmap_.dataSize() == surface->cjBits && lastBitmap_.data() == surface->pvBits)
        return lastBitmap_;
    lastBitmap_ = GBitmap();
    lastBitmapKey_ = BitmapKey{};

    // 2. The palette of an indexed bitmap: the colours the translation
    // gives each index.
    uint32_t bits = bitsOfFormat(surface->iBitmapFormat);
    const bool runLength = surface->iBitmapFormat == BMF_4RLE || surface->iBitmapFormat == BMF_8RLE;
    bool paletteShort = false;
    GPaletteTable* palette = bits < 16 ? paletteOf(translation, paletteShort) : nullptr;
    if (paletteShort) return shortOfMemory();

    // 3. Bits per pixel; run-length sources are expanded by the engine into
    // an 8-bit copy first. The copy keeps the source's indices when the
    // palette carries the translation: translated there as well, a table's
    // colours were taken for indices and looked up in it a second time.
    SURFOBJ* pixels = surface;
    SURFOBJ* expanded = nullptr;
    bool ownCopy = false;
    if (runLength) {
        const LONG stride = (surface->sizlBitmap.cx + 3) / 4 * 4;
        HBITMAP handle = EngCreateBitmap(surface->sizlBitmap, stride, BMF_8BPP, BMF_TOPDOWN, nullptr);
        const bool noRoom = !handle && EngGetLastError() == ERROR_NOT_ENOUGH_MEMORY;
        expanded = handle ? EngLockSurface(reinterpret_cast<HSURF>(handle)) : nullptr;
        if (!expanded) {
            if (handle) EngDeleteSurface(reinterpret_cast<HSURF>(handle));
            framework::releaseObject(palette);
            return noRoom ? shortOfMemory() : GBitmap();
        }
        RECTL whole{0, 0, surface->sizlBitmap.cx, surface->sizlBitmap.cy};
        POINTL origin{0, 0};
        if (!EngCopyBits(expanded, surface, nullptr, palette ? nullptr : translation, &whole, &origin)) {
            framework::releaseObject(palette);
            releaseTemporary(expanded);
            return GBitmap();
        }
        pixels = expanded;
        bits = 8;
        ownCopy = true;
    }
    // A piece of a larger source is gone once its call ends.
    if (piecePixels_) ownCopy = true;
    if (bits == 0 || !pixels->pvBits) {
        framework::releaseObject(palette);
        releaseTemporary(expanded);
        return GBitmap();
    }
    const bool topDown = (pixels->fjBitmap & BMF_TOPDOWN) != 0;
    const int32_t bottomUp = flipVertical ? (topDown ? 1 : 0) : (topDown ? 0 : 1);

    GBitmap result;
    // 4. Gray rows when the settings ask for them.
    const bool colourSurface = surfaceColorMode() == 1;
    GAttributeComposite* settings = settingsRoot();
    const bool grayWanted =
        bits >= 16 && !colourSurface &&
        (framework::valueOr(settings, kAttrBooklet, 0) != 0 ||
         (framework::valueOr(settings, kAttrDuplex, 0) != 0 &&
          framework::valueOr(settings, setting::kPrintOnBackSide, 0) != 0) ||
         framework::valueOr(settings, kAttrGrayBitmaps, 0) != 0);
    if (grayWanted) {
        GBitmap over(0, static_cast<uint8_t*>(pixels->pvBits), pixels->cjBits, kRowMultiple, bounds.left, bounds.top,
                     bounds.right, bounds.bottom, static_cast<uint8_t>(bits), 1, colorOrder, graphics::kCompressionNone,
                     nullptr, bottomUp, flipHorizontal);
        if (over.isNull()) {
            releaseTemporary(expanded);
            return unbuilt();
        }
        over.setGrayConversion(grayConversion());
        const uint32_t width = static_cast<uint32_t>(std::max(0, bounds.right - bounds.left));
        const uint32_t height = static_cast<uint32_t>(std::max(0, bounds.bottom - bounds.top));
        const uint32_t rowBytes = (width + kRowMultiple - 1) / kRowMultiple * kRowMultiple;
        const std::size_t size = std::size_t{rowBytes} * height;
        auto* buffer = static_cast<uint8_t*>(size ? runtime::malloc(size) : nullptr);
        GRasterPipeline pipeline(new GBitmapSource(0, bounds, over), nullptr, nullptr, nullptr, nullptr,
                                 new GUncompressedEncoder(kRowMultiple, 0));
        bool ok = buffer && pipeline.stageCount() == 2 && !pipeline.lacksMemory();
        bool memoryShort = (size && !buffer) || pipeline.lacksMemory();
        uint32_t row = 0;
        if (ok) std::memset(buffer, 0, size);
        auto* scratch = static_cast<uint8_t*>(ok ? runtime::malloc(pipeline.rowBufferSize() + 1) : nullptr);
        if (ok && !scratch) memoryShort = true;
        ok = ok && scratch;
        while (ok && row < height) {
            GScanlineRow fetched;
            if (pipeline.fetchRow(scratch, pipeline.rowBufferSize() + 1, fetched) != graphics::kFetchOk ||
                fetched.covered == 0)
                break;
            const uint8_t repeat = fetched.repeat ? fetched.repeat : 1;
            for (uint8_t k = 0; k < repeat && row < height; ++k, ++row)
                std::memcpy(buffer + std::size_t{row} * rowBytes, scratch, std::min(fetched.length, rowBytes));
        }
        runtime::free(scratch);
        if (!ok) {
            runtime::free(buffer);
            releaseTemporary(expanded);
            return memoryShort ? shortOfMemory() : GBitmap();
        }
        int32_t compression = graphics::kCompressionNone;
        uint8_t* data = buffer;
        std::size_t dataSize = size;
        if (size > kSmallestCompressed) {
            // Worth it only when the code stays 5 bytes short of the rows.
            // Without room for the code the rows stay uncompressed, which
            // prints the same.
            const std::size_t codeRoom = size - kCompressionSlack;
            auto* packed = static_cast<uint8_t*>(runtime::malloc(codeRoom + graphics::kLzwSizeWordBytes));
            GLzwCodec codec;
            std::size_t written = 0;
            if (packed && codec.compress(buffer, size, packed + graphics::kLzwSizeWordBytes, codeRoom, written)) {
                const auto expandedSize = static_cast<uint32_t>(size);
                for (std::size_t i = 0; i < graphics::kLzwSizeWordBytes; ++i)
                    packed[i] = static_cast<uint8_t>(expandedSize >> (8 * i));
                runtime::free(buffer);
                data = packed;
                dataSize = written + graphics::kLzwSizeWordBytes;
                compression = graphics::kCompressionLzw;
            } else {
                runtime::free(packed);
            }
        }
        // Without the grey palette the levels would be read as something
        // else than greys.
        auto* grays = new GPaletteTable(nullptr, 0);
        for (uint32_t i = 0; grays && i < kGrayEntries; ++i) {
            if (!grays->append(GRGBColor(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                         kOpaque))) {
                framework::releaseObject(grays);
                grays = nullptr;
            }
        }
        framework::releaseObject(palette);
        if (!grays) {
            runtime::free(data);
            releaseTemporary(expanded);
            return shortOfMemory();
        }
        result = GBitmap(1, data, static_cast<uint32_t>(dataSize), kRowMultiple, bounds.left, bounds.top,
                         bounds.right, bounds.bottom, 8, 1, graphics::kColorOrderBGR, compression, grays, 0, 0);
    } else if (ownCopy) {
        // 5. The run-length copy, or a piece: the bitmap takes its own
        // pixels.
        auto* copy = static_cast<uint8_t*>(runtime::malloc(pixels->cjBits));
        if (copy) {
            std::memcpy(copy, pixels->pvBits, pixels->cjBits);
            result = GBitmap(1, copy, pixels->cjBits, kRowMultiple, bounds.left, bounds.top, bounds.right,
                             bounds.bottom, static_cast<uint8_t>(bits), 1, colorOrder, graphics::kCompressionNone,
                             palette, bottomUp, flipHorizontal);
        } else {
            framework::releaseObject(palette);
            releaseTemporary(expanded);
            return shortOfMemory();
        }
    } else {
        result = GBitmap(0, static_cast<uint8_t*>(pixels->pvBits), pixels->cjBits, kRowMultiple, bounds.left,
                         bounds.top, bounds.right, bounds.bottom, static_cast<uint8_t>(bits), 1, colorOrder,
                         graphics::kCompressionNone, palette, bottomUp, flipHorizontal);
    }
    // 6. Kept for the next call on the same surface.
    if (surface->iUniq != 0 && !result.isNull()) {
        lastBitmap_ = result;
        lastBitmapKey_ = key;
    }
    releaseTemporary(expanded);
    return result.isNull() ? unbuilt() : result;
}

SURFOBJ* GDeviceNT::convertSurfaceForTarget(SURFOBJ* target, SURFOBJ*& source, XLATEOBJ* translation,
                                            const RECTL& targetRect, POINTL& sourcePoint, LONG width, LONG height) {
    if (!target || !source) return nullptr;
    const LONG rw = targetRect.right - targetRect.left, rh = targetRect.bottom - targetRect.top;
    if (source->iBitmapFormat == target->iBitmapFormat && rw == width && rh == height) return nullptr;
    if (rw <= 0 || rh <= 0) return nullptr;
    ULONG format = target->iBitmapFormat;
    uint32_t bits = bitsOfFormat(format);
    // Band surfaces are 1, 8 or 24 bits; anything else is taken at 24.
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        format = BMF_24BPP;
        bits = 24;
    }
    const LONG stride = static_cast<LONG>((int64_t{rw} * bits + 31) / 32 * 4);
    const FLONG flags = (source->fjBitmap & BMF_TOPDOWN) ? BMF_TOPDOWN : 0;
    HBITMAP handle = EngCreateBitmap(SIZEL{rw, rh}, stride, format, flags, nullptr);
    if (!handle) return nullptr;
    EngAssociateSurface(reinterpret_cast<HSURF>(handle), target->hdev, 0);
    SURFOBJ* made = EngLockSurface(reinterpret_cast<HSURF>(handle));
    CLIPOBJ* clip = made ? EngCreateClip() : nullptr;
    if (!clip) {
        if (made) EngUnlockSurface(made);
        EngDeleteSurface(reinterpret_cast<HSURF>(handle));
        return nullptr;
    }
    clip->iDComplexity = DC_RECT;
    clip->iFComplexity = FC_RECT;
    clip->rclBounds = RECTL{0, 0, rw, rh};
    RECTL from{sourcePoint.x, sourcePoint.y, sourcePoint.x + width, sourcePoint.y + height};
    RECTL to{0, 0, rw, rh};
    auto cell = [](LONG v) { return ((-v) % kHalftoneCell + kHalftoneCell) % kHalftoneCell; };
    POINTL halftone{cell(targetRect.left), cell(targetRect.top)};
    EngStretchBlt(made, source, nullptr, clip, translation, nullptr, &halftone, &to, &from, nullptr,
                  source->iBitmapFormat == BMF_1BPP ? BLACKONWHITE : HALFTONE);
    EngDeleteClip(clip);
    source = made;
    sourcePoint = POINTL{0, 0};
    return made;
}

// --- Unhooked variants --------------------------------------------------------------------------

GBandBlitSources::~GBandBlitSources() {
    releaseTemporary(source_);
    releaseTemporary(mask_);
}

void GBandBlitSources::use(GDeviceNT& device, SURFOBJ* surface, const RECTL* target, LONG width, LONG height,
                           SURFOBJ*& source, POINTL*& sourcePoint, XLATEOBJ*& translation, SURFOBJ*& mask,
                           POINTL*& maskPoint) {
    if (!made_ && target) {
        made_ = true;
        if (mask && maskPoint) {
            XLATEOBJ* none = nullptr;
            SURFOBJ* from = mask;
            maskAt_ = *maskPoint;
            mask_ = device.convertSurfaceForTarget(surface, from, none, *target, maskAt_, width, height);
        }
        if (source && sourcePoint) {
            SURFOBJ* from = source;
            sourceAt_ = *sourcePoint;
            source_ = device.convertSurfaceForTarget(surface, from, translation, *target, sourceAt_, width, height);
        }
    }
    if (mask_) {
        mask = mask_;
        maskPoint = &maskAt_;
    }
    if (source_) {
        source = source_;
        sourcePoint = &sourceAt_;
        translation = nullptr;  // already in the target's format
    }
}

BOOL GDeviceNT::bitBltUnhooked(SURFOBJ* surface, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                               XLATEOBJ* translation, RECTL* target, POINTL* sourcePoint, LONG width, LONG height,
                               POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4,
                               GBandBlitSources* converted) {
    GBandBlitSources own;
    (converted ? *converted : own)
        .use(*this, surface, target, width, height, source, sourcePoint, translation, mask, maskPoint);
    return EngBitBlt(surface, source, mask, clip, translation, target, sourcePoint, maskPoint, brush, brushOrigin,
                     rop4);
}

BOOL GDeviceNT::stretchBltUnhooked(SURFOBJ* surface, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                                   XLATEOBJ* translation, COLORADJUSTMENT* adjustment, POINTL* halftoneOrigin,
                                   RECTL* target, RECTL* sourceRect, POINTL* maskPoint, ULONG mode) {
    const bool narrow = clip && target && clip->iDComplexity != DC_COMPLEX && clip->iFComplexity == FC_RECT;
    const RECTL kept = clip ? clip->rclBounds : RECTL{};
    if (narrow) {
        // A target given right to left or bottom to top (a mirrored
        // stretch) covers its ordered rectangle.
        clip->rclBounds.left = std::max(clip->rclBounds.left, std::min(target->left, target->right));
        clip->rclBounds.top = std::max(clip->rclBounds.top, std::min(target->top, target->bottom));
        clip->rclBounds.right = std::min(clip->rclBounds.right, std::max(target->left, target->right));
        clip->rclBounds.bottom = std::min(clip->rclBounds.bottom, std::max(target->top, target->bottom));
    }
    if (surface && source && surface->iBitmapFormat != source->iBitmapFormat) mode = HALFTONE;
    const BOOL result = EngStretchBlt(surface, source, mask, clip, translation, adjustment, halftoneOrigin, target,
                                      sourceRect, maskPoint, mode);
    if (narrow) clip->rclBounds = kept;
    return result;
}

BOOL GDeviceNT::copyBitsUnhooked(SURFOBJ* surface, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* translation,
                                 RECTL* target, POINTL* sourcePoint, LONG width, LONG height,
                                 GBandBlitSources* converted) {
    GBandBlitSources own;
    SURFOBJ* noMask = nullptr;
    POINTL* noMaskPoint = nullptr;
    (converted ? *converted : own)
        .use(*this, surface, target, width, height, source, sourcePoint, translation, noMask, noMaskPoint);
    return EngCopyBits(surface, source, clip, translation, target, sourcePoint);
}
