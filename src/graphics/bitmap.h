// GBitmap: the driver's image value, a small handle sharing one reference-
// counted GBitmapImp. The implementation owns (or borrows) the pixel rows,
// owns the palette and describes the format, and turns any stored format
// into the forms the generators want (8-bit gray, 24-bit colour in either
// component order, or the stored indices), span by span.
//
// Layout: rows follow each other; a row of several planes holds its planes
// one after another, each `stride` bytes long, so row y starts at
// data + y * planes * stride. Row bytes = (bits per sample * width + 7) / 8;
// the stride is the row bytes rounded up to the row alignment.
//
// Compressions: 0 none; 1 and 2 the 4- and 8-bit run-length encodings of
// device-independent bitmaps (expanded when the bitmap is built, after
// which the compression is 0); 3 LZW (size word first, lzw_codec.h), which
// consumers expand before reading rows.
//
// Everything that reaches the pixels is checked: a bitmap whose format is
// not one of the known depths and plane counts, whose rectangle is
// inverted, or whose uncompressed data are shorter than stride * planes *
// height is never built (the handle stays empty) and never restored; spans
// are clamped to the image; run-length data never write outside the buffer
// nor read past their end.
//
// Stored forms. GBitmap after the root part: version 1, the implementation
// as an object record (null allowed; a shared implementation is written
// once per stream and comes back shared). GBitmapImp after the root part:
// version 2; owns bits (i32); data size (u32); left, top, right, bottom
// (i16 each); bits per sample, planes (a byte each); colour order,
// compression, bottom-up (i32 each); row alignment (byte); rows per segment
// (u16); layout value (u32); segment step (u16); expanded-size cache (u32)
// and its valid flag (i32); stride and row bytes (u32 each); masks given
// (i32); red, green, blue in turn: mask (u32), shift (byte), count (byte);
// the palette as an object record (null allowed); mirror (i32); then the
// data size's worth of pixel bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/gray_conversion.h"
#include "framework/object.h"
#include "framework/object_ptr.h"
#include "graphics/palette_table.h"
#include "graphics/rect16.h"

namespace graphics {
inline constexpr uint32_t kBitmapVersion = 1;
inline constexpr uint32_t kBitmapImpVersion = 2;
inline constexpr uint32_t kHatchPatternVersion = 1;

inline constexpr int32_t kCompressionNone = 0;
inline constexpr int32_t kCompressionRle4 = 1;
inline constexpr int32_t kCompressionRle8 = 2;
inline constexpr int32_t kCompressionLzw = 3;

inline constexpr int32_t kColorOrderRGB = 1;
inline constexpr int32_t kColorOrderBGR = 0;

// Span modes: 0, 1 and 4 give gray for 24-bit pixels; 2 colour bytes in
// blue, green, red order; 3 red, green, blue order (and indices as stored).
inline constexpr int kSpanGray = 0;
inline constexpr int kSpanGrayAlternate = 1;
inline constexpr int kSpanBGR = 2;
inline constexpr int kSpanRGB = 3;
inline constexpr int kSpanGrayThird = 4;

// Palette reduction works on at most this many pixels and colours.
inline constexpr uint32_t kReduceMaxPixels = 0x7fff;
inline constexpr uint32_t kReduceMaxColors = 256;

bool registerBitmapClasses();

// Expands 4-bit (compression 1) or 8-bit (compression 2) run-length data
// into `out`, a zeroed buffer of `rows` rows of `stride` bytes holding
// `width` pixels each, rows in stored order. Every write stays inside the
// buffer and every read inside the encoded data; decoding ends at the end-
// of-image code, at the end of the data, or at a move that leaves the
// image. Answers the number of pixels written.
uint32_t expandRunLength(int32_t compression, const uint8_t* encoded, std::size_t encodedSize, uint8_t* out,
                         uint32_t stride, uint32_t rows, uint32_t width);
}  // namespace graphics

class GBitmapImp : public GObject {
    QV_PERSISTENT(GBitmapImp)
    QV_STORED_FIELDS()
public:
    // Empty: no data, zero rectangle, 1 bit, 1 plane, reference count 1.
    GBitmapImp();
    // Deep copy: own pixel data, a copy of the palette, every field, and
    // reference count 1. Without memory for the pixels the copy has none
    // (and, its data short of its layout, reads no rows).
    GBitmapImp(const GBitmapImp& other);
    // The same deep copy; the share count of this implementation stays.
    GBitmapImp& operator=(const GBitmapImp& other);
    // Frees owned data.
    ~GBitmapImp() override;

    // Identical, or the same class with every field and the pixel bytes
    // equal, and palettes equal when both have one.
    bool equals(const GObject& other) const override;

private:
    friend class GBitmap;

    void freeData();
    // Row bytes, stride and masks from the format.
    void computeLayout();
    // Whether the format can be read safely: a known depth and plane count,
    // a rectangle that is not inverted, and enough uncompressed data.
    bool isSound() const;
    void copyFrom(const GBitmapImp& other);
    const uint8_t* planeRow(uint32_t row, uint32_t plane) const;

    int32_t ownsBits_ = 0;
    uint32_t dataSize_ = 0;
    GRect16 bounds_;
    uint8_t bitsPerSample_ = 1;
    uint8_t planes_ = 1;
    int32_t compression_ = 0;
    int32_t colorOrder_ = 0;
    int32_t bottomUp_ = 0;
    uint8_t* data_ = nullptr;
    uint8_t rowAlignment_ = 1;
    GCountedHandle<GPaletteTable> palette_;
    int16_t referenceCount_ = 1;
    uint16_t rowsPerSegment_ = 0;
    uint32_t layoutValue_ = 0;
    uint16_t segmentStep_ = 0;
    uint32_t expandedSize_ = 0;
    int32_t expandedSizeValid_ = 0;
    uint32_t rowBytes_ = 0;
    uint32_t stride_ = 0;
    int32_t masksGiven_ = 0;
    uint32_t masks_[3] = {};
    uint8_t shifts_[3] = {};
    uint8_t counts_[3] = {};
    int32_t mirror_ = 0;
    GrayConversion gray_ = nullptr;
};

class GBitmap : public GObject {
    QV_PERSISTENT(GBitmap)
    QV_STORED_FIELDS()
public:
    // Empty.
    GBitmap();
    // A new implementation (reference count 1) over the data; an owned
    // buffer must come from the driver heap, and is freed with the bitmap
    // (also when the bitmap cannot be built). The palette is adopted.
    // Compressions 1 and 2 are expanded at once. A format that cannot be
    // read safely, or memory running out, leaves the bitmap empty.
    GBitmap(int32_t ownsBits, uint8_t* data, uint32_t dataSize, uint8_t rowAlignment, int16_t left, int16_t top,
            int16_t right, int16_t bottom, uint8_t bitsPerSample, uint8_t planes, int32_t colorOrder,
            int32_t compression, GPaletteTable* palette, int32_t bottomUp, int32_t mirror = 0,
            int32_t masksGiven = 0, uint32_t redMask = 0, uint32_t greenMask = 0, uint32_t blueMask = 0,
            uint16_t segmentStep = 0, uint16_t rowsPerSegment = 0, uint32_t layoutValue = 0);
    // Shares the implementation.
    GBitmap(const GBitmap& other);
    GBitmap& operator=(const GBitmap& other);
    ~GBitmap() override;

    // Identical, or the same class and the same or equal implementations.
    bool equals(const GObject& other) const override;

    bool isNull() const { return imp_ == nullptr; }
    GRect16 bounds() const;
    uint32_t width() const;
    uint32_t height() const;
    uint32_t dataSize() const;
    const uint8_t* data() const;
    GPaletteTable* palette() const;
    uint8_t rowAlignment() const;
    int32_t compression() const;
    int32_t isBottomUp() const;
    int32_t isMirrored() const;
    int32_t masksGiven() const;
    uint32_t redMask() const;
    uint32_t greenMask() const;
    uint32_t blueMask() const;
    uint16_t rowsPerSegment() const;
    uint32_t layoutValue() const;
    uint16_t segmentStep() const;
    int32_t isSegmented() const;
    uint8_t bitsPerSample() const;
    uint8_t planes() const;
    int32_t colorOrder() const;
    uint32_t stride() const;
    uint32_t rowBytes() const;
    int32_t ownsBits() const;
    // Handles sharing the implementation (0 when empty).
    int16_t referenceCount() const;

    // Bits per sample x planes; 1 bit x 3 planes gives 4, 16 and 32 bits
    // give 24 (delivered as 24-bit colour).
    uint32_t bitsPerPixel() const;
    uint32_t bytesForSpan(uint32_t x0, uint32_t x1) const;
    int32_t isCompressed() const { return compression() != 0; }
    // Twice the data size when compressed, else the data size; computed
    // once.
    uint32_t expandedSizeEstimate() const;

    // Deletes the old palette and adopts the new one (null: none).
    void setPalette(GPaletteTable* palette);
    // Borrowed pixel data become an own copy (kept borrowed when memory ran
    // out).
    void makeBitsPrivate();
    void setGrayConversion(GrayConversion conversion);

    // One span of one row into `buffer` (at least bytesForSpan(x0, x1)
    // bytes): pixels x0 to x1 (exclusive) of row `row` counted from the
    // top, in `mode` (graphics::kSpan*). Answers the bytes written; 0 for
    // an empty, compressed or segmented bitmap or a row outside it. x1 is
    // clamped to the width.
    uint32_t readSpan(uint8_t* buffer, uint32_t x0, uint32_t x1, uint32_t row, int mode) const;
    // The image with a palette of few colours where that is possible (see
    // the source); otherwise the result shares this implementation.
    void reduceToPalette(GBitmap& result) const;

protected:
    // Holds the implementation and counts this handle in its share count.
    void take(GBitmapImp* imp);
    void release();

    // The share count says how many handles share the implementation; its
    // lifetime rides on the object's own (locked) reference count, so an
    // implementation that a damaged stream also hands to another holder is
    // never freed twice.
    GCountedHandle<GBitmapImp> imp_;
};

// GHatchPattern: the 8 x 8 two-colour bitmap of a hatch brush. Bit 0
// selects palette entry 0, so the lines (0 bits) take the first colour.
// It shares class id 551 with GBitmap, which the factory keeps, so it is
// only ever built, copied into a GBitmap handle and destroyed.
class GHatchPattern : public GBitmap {
    QV_PERSISTENT(GHatchPattern)
    QV_STORED_FIELDS()
public:
    GHatchPattern() = default;
    // Styles 0 to 4 as drawn in hatch_rows; any other a grid.
    GHatchPattern(int32_t style, const GColor& colour0, const GColor& colour1);
    GHatchPattern(const GHatchPattern& other) = default;

    // The eight row bytes of a style.
    static const uint8_t* rowsOf(int32_t style);
};

namespace graphics {
// The side, in drawing units, of a hatch tile `dots` device dots wide on a
// page drawn at `scale` device dots to the unit (a page filter's N-up or
// scaled page): as much larger as the page is drawn smaller, so that the
// lines keep their width and pitch in dots; at least 1, at most 16 bits.
// A scale that is not above 0 counts as 1.
int16_t hatchSideOnPage(int64_t dots, float scale);
}  // namespace graphics
