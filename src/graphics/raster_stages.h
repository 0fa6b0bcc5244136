// The stages of a raster chain before its encoder:
//
//   GBitmapSource  reads a rectangle of a bitmap in one of the raster modes
//   GPlaceStage    puts the rows at the destination unchanged
//   GScaleStage    resamples to the destination size (nearest neighbour)
//   GClipStage     crops the rows to the clip's bounding rectangle
//   GDitherStage   dithers 1-, 4- and 8-bit rows to 1 bit with a matrix
//
// Raster modes (how the bitmap source delivers rows):
//   0  24-bit images as 8-bit gray; others the stored values
//   1  24-bit images as complemented gray; others the stored values with
//      a palette of complemented entries
//   2  24-bit colour blue, green, red; others the stored values
//   3  24-bit colour red, green, blue; others the stored values
//   4  24-bit images as complemented gray; others the stored values, every
//      byte complemented
//
// Every stage that runs out of rows, or reaches the bottom of what it
// delivers, reports the end of the image (length 0).
#pragma once

#include <cstdint>

#include "framework/gray_conversion.h"
#include "framework/object_ptr.h"
#include "graphics/bitmap.h"
#include "graphics/palette_table.h"
#include "graphics/rect16.h"
#include "graphics/scanline_source.h"

class GClip;
class GDitherMatrix;

namespace graphics {
inline constexpr int kRasterModeGray = 0;
inline constexpr int kRasterModeGrayComplemented = 1;
inline constexpr int kRasterModeBGR = 2;
inline constexpr int kRasterModeRGB = 3;
inline constexpr int kRasterModeGrayInverted = 4;
// The widest dither matrix the dither stage tiles.
inline constexpr uint32_t kDitherRowMax = 64;
// The most rows one delivered row may stand for.
inline constexpr uint32_t kRepeatMax = 255;
}  // namespace graphics

class GBitmapSource : public GScanlineSource {
public:
    // The rectangle is clamped to the bitmap. In mode 1 a palette bitmap
    // gets its own palette of complemented entries.
    GBitmapSource(int mode, const GRect16& source, const GBitmap& bitmap);
    ~GBitmapSource() override;

    // Moves down the rows, never past the bottom.
    void skipRows(uint32_t count) override;
    uint32_t rowBufferSize() const override { return rowBytes_; }
    using GScanlineSource::bounds;
    GRect16 bounds(GRect16& rect) const override { return rect = source_; }
    uint8_t bitsPerPixel() const override { return bits_; }
    // None for rows converted to gray; the complemented palette in mode 1;
    // else the bitmap's.
    GPaletteTable* palette() const override;

protected:
    uint16_t produceRow(uint8_t* buffer, GScanlineRow& row) override;

private:
    GBitmap bitmap_;
    GRect16 source_;
    int32_t currentRow_;
    uint32_t outputRow_ = 0;
    int mode_;
    uint8_t bits_;
    bool toGray_;
    uint32_t rowBytes_;
    GCountedHandle<GPaletteTable> complemented_;
};

// A stage that delivers its rows over a destination rectangle.
class GTargetStage : public GScanlineSource {
public:
    explicit GTargetStage(const GRect16& destination) : destination_(destination) {}
    using GScanlineSource::bounds;
    GRect16 bounds(GRect16& rect) const override { return rect = destination_; }

protected:
    GRect16 destination_;
};

// The rows of the upstream, unchanged, at the destination (of the same
// size). Skips go on to the upstream.
class GPlaceStage : public GTargetStage {
public:
    explicit GPlaceStage(const GRect16& destination) : GTargetStage(destination) {}
    void skipRows(uint32_t count) override;

protected:
    uint16_t produceRow(uint8_t* buffer, GScanlineRow& row) override;
};

// Nearest-neighbour resampling of the upstream's rows to the destination
// size: across in 16.16 fixed point for 1, 4, 8 and 24 bits per pixel;
// down by repeat counts when enlarging and by skipping upstream rows when
// reducing.
class GScaleStage : public GTargetStage {
public:
    explicit GScaleStage(const GRect16& destination) : GTargetStage(destination) {}
    ~GScaleStage() override;

    // Fails without an upstream, for an empty source or destination, or
    // for a depth it cannot resample across.
    int start() override;
    // Skips output rows: the source rows they stand for are skipped above.
    void skipRows(uint32_t count) override;
    // The larger of the upstream's rows and the resampled rows.
    uint32_t rowBufferSize() const override;

protected:
    uint16_t produceRow(uint8_t* buffer, GScanlineRow& row) override;

private:
    void resampleRow(const uint8_t* in, uint8_t* out) const;
    // 24-bit rows: by an error term, output pixel x taking source pixel
    // floor(x x source width / destination width).
    void resampleColourRow(const uint8_t* in, uint8_t* out) const;

    uint32_t sourceWidth_ = 0;
    uint32_t sourceHeight_ = 0;
    uint32_t destWidth_ = 0;
    uint32_t destHeight_ = 0;
    uint8_t bits_ = 0;
    bool across_ = false;
    uint32_t outBytes_ = 0;
    uint32_t remainder_ = 0;
    uint32_t outputRow_ = 0;
    uint8_t* sourceRow_ = nullptr;
    uint32_t sourceRowSize_ = 0;
    // A row standing for more rows than one delivery can say.
    uint8_t* heldRow_ = nullptr;
    uint32_t heldLength_ = 0;
    uint32_t heldRepeats_ = 0;
};

// Crops the rows to the bounding rectangle of an inclusive clip. The clip
// is read when the stage starts and must live until then.
class GClipStage : public GScanlineSource {
public:
    explicit GClipStage(const GClip* clip) : clip_(clip) {}

    // Fails without an upstream or clip, for an exclusive clip or one
    // without a bounding rectangle, and when the clip leaves nothing or
    // everything of the upstream's rows.
    int start() override;
    void skipRows(uint32_t count) override;
    uint32_t rowBufferSize() const override;
    using GScanlineSource::bounds;
    GRect16 bounds(GRect16& rect) const override;

protected:
    uint16_t produceRow(uint8_t* buffer, GScanlineRow& row) override;

private:
    const GClip* clip_;
    GRect16 clipped_;
    uint32_t skip_ = 0;
    uint32_t leftOffset_ = 0;
    uint32_t bitOffset_ = 0;
    uint32_t outBytes_ = 0;
    uint8_t bits_ = 0;
    uint8_t lastMask_ = 0xFF;
    bool skipped_ = false;
    uint32_t reached_ = 0;  // rows delivered down to here
};

// Ordered dithering to 1 bit per pixel: a pixel whose gray is at or above
// the matrix's threshold at its position becomes 1 (white).
class GDitherStage : public GScanlineSource {
public:
    // The matrix is borrowed and must outlive the stage.
    GDitherStage(const GRect16& destination, const GDitherMatrix* matrix, GrayConversion gray);
    ~GDitherStage() override;

    // Fails without an upstream, for depths other than 1, 4 and 8, and
    // without a matrix of 1 to 64 columns and at least one row.
    int start() override;
    uint32_t rowBufferSize() const override { return outBytes_; }
    uint8_t bitsPerPixel() const override { return 1; }
    // Black (0) and white (1).
    GPaletteTable* palette() const override { return palette_.get(); }

protected:
    uint16_t produceRow(uint8_t* buffer, GScanlineRow& row) override;

private:
    GRect16 destination_;
    const GDitherMatrix* matrix_;
    GrayConversion gray_;
    uint8_t table_[256] = {};
    uint8_t thresholds_[graphics::kDitherRowMax] = {};
    // The threshold row repeated over a period of both the matrix width and
    // 16 pixels, so 8-bit rows are dithered 16 pixels at a time; `spanRow_`
    // is the matrix row it holds, or none yet.
    uint8_t span_[16 * graphics::kDitherRowMax] = {};
    // How 8-bit values are their grays: through the table, as they are, or
    // complemented (what a source of inverted levels gives).
    enum class GrayOfValue : uint8_t { table, same, complement };
    GrayOfValue grayOfValue_ = GrayOfValue::table;
    uint32_t spanLength_ = 0;
    uint32_t spanRow_ = UINT32_MAX;
    uint32_t xPhase_ = 0;
    uint32_t yPhase_ = 0;
    uint32_t width_ = 0;
    uint32_t outBytes_ = 0;
    uint8_t bits_ = 0;
    uint8_t* input_ = nullptr;
    uint32_t inputSize_ = 0;
    uint32_t pending_ = 0;
    uint32_t nextIndex_ = 0;
    GCountedHandle<GPaletteTable> palette_;
};
