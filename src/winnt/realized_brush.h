// GRealizedBrush: the record DrvRealizeBrush leaves with the engine for a
// hatch or pattern brush (the engine allocates the block and hands it back
// through BRUSHOBJ_pvGetRbrush), and the paint the drawing conversion makes
// of it.
//
// Layout of the block (native byte order, it never leaves the process):
//   marker (u32), total size (u32), colour count (u16), kind (u16: 0-5 the
//   hatch index, 6 a pattern), bits per pixel (u16: 1, 4, 8, 16, 24, 32; 0
//   for a format the driver does not know; 1 for a hatch), height (u16),
//   width (u16; 0 for a hatch), reserved (u16, 0), bottom-up flag (u32),
//   pattern byte count (u32), the colour table (colour count x u32,
//   0x00RRGGBB), the pattern bits, and the marker again in the last four
//   bytes.
// Total size = byte count + 4 x colour count + 35.
// Deviation: the pattern byte count is 32 bits (after the bottom-up flag)
// and 32-bit patterns are recorded. With a 16-bit count a pattern of more
// than 64 KB (a 24-bit brush of 160 x 160) was not realised, nor was a
// 32-bit one: the fill got no brush and printed nothing while the call
// answered success.
#pragma once

#include <cstdint>

#include "engine/ddi.h"

class GPaint;

namespace winnt {
inline constexpr uint32_t kRealizedBrushMarker = 0x42525651;  // "QVRB"
inline constexpr uint32_t kRealizedBrushHeader = 28;
inline constexpr uint32_t kRealizedBrushExtra = 35;
inline constexpr uint16_t kRealizedPatternKind = 6;
}  // namespace winnt

class GRealizedBrush {
public:
    // The block's size for a pattern of `bytes` bytes and `colours` table
    // entries; 0 when the colours are past what the record's 16-bit count
    // holds or the size would pass 32 bits.
    static uint32_t sizeFor(uint32_t bytes, uint32_t colours);
    // Asks the engine for a block for the brush and fills it; null when the
    // engine gives none or the pattern cannot be recorded.
    static GRealizedBrush* allocate(BRUSHOBJ* brush, SURFOBJ* pattern, XLATEOBJ* translation, ULONG hatch);
    // The record at a block the engine handed back, or null when the block
    // does not hold a sound record (markers, size, counts).
    static const GRealizedBrush* fromBlock(const void* block);

    // Writes the record into a block of `size` bytes (sizeFor). False when
    // the pattern surface is missing for a pattern brush or its bits do
    // not fit.
    bool fill(uint32_t size, SURFOBJ* pattern, XLATEOBJ* translation, ULONG hatch);

    // The paint of the record: a hatch pattern (raster paint, hatch flag
    // set) or the pattern bitmap with its colour table; null when nothing
    // can be made.
    GPaint* makePaint() const;

    uint16_t colourCount() const { return field16(8); }
    uint16_t kind() const { return field16(10); }
    uint16_t bitsPerPixel() const { return field16(12); }
    uint16_t height() const { return field16(14); }
    uint16_t width() const { return field16(16); }
    uint32_t byteCount() const { return field32(24); }
    uint32_t bottomUp() const { return field32(20); }
    uint32_t totalSize() const { return field32(4); }
    uint32_t colour(uint32_t index) const;
    const uint8_t* bits() const;

private:
    GRealizedBrush() = delete;
    uint16_t field16(uint32_t offset) const;
    uint32_t field32(uint32_t offset) const;
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this); }
};
