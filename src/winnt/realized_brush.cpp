/*
 * Packs a hatch or pattern brush into one flat block of engine memory and later turns that block
 * into a paint. allocate sizes the block with sizeFor and has fill write it; fromBlock checks a
 * block the engine hands back before it is used as a record, and makePaint builds the paint from
 * its fields. A record is a view laid over the block, not a constructed object: `this` is the
 * block's address, and fill and the accessors must agree on the offsets.
 */
#include "winnt/realized_brush.h"

#include <cstring>

#include "framework/persistent_composite.h"
#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "graphics/paint.h"
#include "graphics/palette_table.h"
#include "runtime/byte_order.h"

using namespace winnt;

namespace {

// The accessors in the header repeat these offsets as plain numbers, so both places must change
// together. Height comes before width, bytes 18 and 19 stay zero, and the byte count at 24 ends
// the fixed part at 28, kRealizedBrushHeader.
constexpr uint32_t kOffsetMarker = 0;
constexpr uint32_t kOffsetSize = 4;
constexpr uint32_t kOffsetCount = 8;
constexpr uint32_t kOffsetKind = 10;
constexpr uint32_t kOffsetBits = 12;
constexpr uint32_t kOffsetHeight = 14;
constexpr uint32_t kOffsetWidth = 16;
constexpr uint32_t kOffsetBottomUp = 20;
constexpr uint32_t kOffsetBytes = 24;
constexpr uint32_t kMaxField = 0xFFFF;
constexpr uint32_t kMarkerSize = 4;
constexpr uint32_t kRowAlignment = 4;
// The DDI numbers the cross 4 and the diagonal cross 5, while GHatchPattern is given 5 and 4, so
// makePaint swaps the two.
constexpr uint32_t kHatchStyleCross = 5;
constexpr uint32_t kHatchStyleDiagonalCross = 4;

// A format outside the list, a run-length one for example, gives 0: fill still records the brush,
// and makePaint then answers null.
uint16_t bitsOfFormat(ULONG format) {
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

// 0x00RRGGBB as an opaque colour.
GRGBColor colourOf(uint32_t value) {
    return GRGBColor(static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value),
                     graphics::kOpaque);
}

}  // namespace

uint32_t GRealizedBrush::sizeFor(uint32_t bytes, uint32_t colours) {
    if (colours > kMaxField) return 0;
    // Summed in 64 bits so that an overflow is seen instead of wrapping. A hatch with two colours
    // takes 0 + 8 + 35 = 43 bytes, where 35 is the 28-byte header, the 4-byte end marker and 3
    // spare bytes before it.
    const uint64_t size = uint64_t{bytes} + 4 * uint64_t{colours} + kRealizedBrushExtra;
    return size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}

GRealizedBrush* GRealizedBrush::allocate(BRUSHOBJ* brush, SURFOBJ* pattern, XLATEOBJ* translation, ULONG hatch) {
    if (!brush) return nullptr;
    const uint32_t colours = translation ? translation->cEntries : 0;
    // A pattern brush without a surface is sized with 0 bytes here and then refused by fill.
    const uint32_t bytes = hatch >= HS_DDI_MAX && pattern ? pattern->cjBits : 0;
    const uint32_t size = sizeFor(bytes, colours);
    if (!size) return nullptr;
    void* block = BRUSHOBJ_pvAllocRbrush(brush, size);
    if (!block) return nullptr;
    auto* record = static_cast<GRealizedBrush*>(block);
    return record->fill(size, pattern, translation, hatch) ? record : nullptr;
}

bool GRealizedBrush::fill(uint32_t size, SURFOBJ* pattern, XLATEOBJ* translation, ULONG hatch) {
    const uint32_t colours = translation ? translation->cEntries : 0;
    const bool isPattern = hatch >= HS_DDI_MAX;
    if (isPattern && (!pattern || (pattern->cjBits && !pattern->pvBits))) return false;
    const uint32_t bytes = isPattern ? pattern->cjBits : 0;
    // The size must be the one these same inputs give, because the copies below and the place of
    // the end marker rest on it.
    if (size == 0 || size != sizeFor(bytes, colours)) return false;
    if (colours && !translation->pulXlate) return false;
    uint8_t* at = this->bytes();
    std::memset(at, 0, size);
    runtime::putLittleEndian32(at + kOffsetMarker, kRealizedBrushMarker);
    runtime::putLittleEndian32(at + kOffsetSize, size);
    runtime::putLittleEndian16(at + kOffsetCount, colours);
    if (colours) std::memcpy(at + kRealizedBrushHeader, translation->pulXlate, 4 * colours);
    if (isPattern) {
        // The sides have to fit 16-bit fields. Leaving here keeps the end marker zero, so
        // fromBlock rejects the half-written record.
        if (pattern->sizlBitmap.cx < 0 || pattern->sizlBitmap.cy < 0 ||
            static_cast<uint32_t>(pattern->sizlBitmap.cx) > kMaxField ||
            static_cast<uint32_t>(pattern->sizlBitmap.cy) > kMaxField)
            return false;
        runtime::putLittleEndian16(at + kOffsetKind, kRealizedPatternKind);
        runtime::putLittleEndian16(at + kOffsetBits, bitsOfFormat(pattern->iBitmapFormat));
        runtime::putLittleEndian16(at + kOffsetWidth, static_cast<uint32_t>(pattern->sizlBitmap.cx));
        runtime::putLittleEndian16(at + kOffsetHeight, static_cast<uint32_t>(pattern->sizlBitmap.cy));
        runtime::putLittleEndian32(at + kOffsetBytes, bytes);
        runtime::putLittleEndian32(at + kOffsetBottomUp, (pattern->fjBitmap & BMF_TOPDOWN) ? 0 : 1);
        // The bits follow the colour table directly: with 16 colours they start at 28 + 64 = 92.
        // pvBits is the start of the buffer whichever way the rows run, and the flag above keeps
        // the direction.
        if (bytes) std::memcpy(at + kRealizedBrushHeader + 4 * colours, pattern->pvBits, bytes);
    } else {
        runtime::putLittleEndian16(at + kOffsetKind, hatch);
        runtime::putLittleEndian16(at + kOffsetBits, 1);
    }
    runtime::putLittleEndian32(at + size - kMarkerSize, kRealizedBrushMarker);
    return true;
}

uint16_t GRealizedBrush::field16(uint32_t offset) const {
    uint16_t v = 0;
    std::memcpy(&v, bytes() + offset, sizeof v);
    return v;
}

// Copied with memcpy because a field may be unaligned: in a 43-byte record the end marker starts
// at offset 39.
uint32_t GRealizedBrush::field32(uint32_t offset) const {
    uint32_t v = 0;
    std::memcpy(&v, bytes() + offset, sizeof v);
    return v;
}

const GRealizedBrush* GRealizedBrush::fromBlock(const void* block) {
    if (!block) return nullptr;
    const auto* record = static_cast<const GRealizedBrush*>(block);
    if (record->field32(kOffsetMarker) != kRealizedBrushMarker) return nullptr;
    const uint32_t size = record->totalSize();
    // Recomputing the size from the stored counts ties the three values together before the size
    // is used to find the end marker.
    if (size != sizeFor(record->byteCount(), record->colourCount())) return nullptr;
    if (record->field32(size - kMarkerSize) != kRealizedBrushMarker) return nullptr;
    if (record->kind() > kRealizedPatternKind) return nullptr;
    return record;
}

// An index past the table gives 0, which colourOf would turn into black.
uint32_t GRealizedBrush::colour(uint32_t index) const {
    if (index >= colourCount()) return 0;
    return field32(kRealizedBrushHeader + 4 * index);
}

const uint8_t* GRealizedBrush::bits() const { return bytes() + kRealizedBrushHeader + 4 * colourCount(); }

GPaint* GRealizedBrush::makePaint() const {
    if (kind() < kRealizedPatternKind) {
        uint32_t style = kind();
        if (style == HS_CROSS) style = kHatchStyleCross;
        else if (style == HS_DIAGCROSS) style = kHatchStyleDiagonalCross;
        // Without a table the lines are black on white.
        const GRGBColor lines = colourCount() > 0 ? colourOf(colour(0)) : GRGBColor(0, 0, 0, graphics::kOpaque);
        const GRGBColor background =
            colourCount() > 1 ? colourOf(colour(1)) : GRGBColor(255, 255, 255, graphics::kOpaque);
        // The pattern's 0 bits are its lines: they take palette entry 0.
        GHatchPattern pattern(static_cast<int32_t>(style), lines, background);
        if (pattern.isNull()) return nullptr;
        // The 1 is the hatch flag; the bitmap paint at the end passes 0.
        return new GRasterPaint(pattern, 1, 0);
    }
    if (bitsPerPixel() == 0 || width() == 0 || height() == 0) return nullptr;
    GPaletteTable* palette = nullptr;
    if (colourCount()) {
        palette = new GPaletteTable(nullptr, 0);
        if (!palette) return nullptr;
        palette->removeAll();
        for (uint32_t i = 0; i < colourCount(); ++i) {
            if (!palette->append(colourOf(colour(i)))) {
                delete palette;
                return nullptr;
            }
        }
    }
    // Pixels of 16 bits and more hold colours themselves, and Windows keeps 24- and 32-bit ones
    // blue first; shallower pixels are indices into the palette.
    const int32_t order = bitsPerPixel() >= 16 ? graphics::kColorOrderBGR : graphics::kColorOrderRGB;
    GBitmap bitmap(0, const_cast<uint8_t*>(bits()), byteCount(), kRowAlignment, 0, 0, static_cast<int16_t>(width()),
                   static_cast<int16_t>(height()), static_cast<uint8_t>(bitsPerPixel()), 1, order,
                   graphics::kCompressionNone, palette, static_cast<int32_t>(bottomUp()));
    if (bitmap.isNull()) return nullptr;
    // The bitmap was laid over the bits inside the engine's block, so it needs its own copy before
    // a paint is built on it.
    bitmap.makeBitsPrivate();
    if (bitmap.ownsBits() == 0) return nullptr;  // still borrowing the engine's block: not safe to keep
    return new GRasterPaint(bitmap, 0, 0);
}
