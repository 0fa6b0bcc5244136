// GDitherMatrix: a threshold table of width x height bytes that the raster
// path tiles over an image to reduce it to one bit per pixel. A device's
// configuration keeps a list of them, one per resolution and output mode;
// the generators pick one with findDitherMatrix at the start of a job.
//
// Selectors: bits per pixel (the output depth served), selector B and
// selector C; 0 in either the request or the matrix matches anything.
//
// Stored form after the root part: version 3; width, height (i16 each);
// width x height cells (a byte each, row after row); x resolution (u16);
// flags (u32); y resolution (u16); bits per pixel, selector B, selector C
// (i16 each). Version 1 has width, height, cells and the x resolution (the
// y resolution equals it), version 2 adds the flags; a version above 3
// reads like 3. A negative size, or more cells than the carrier can still
// hold, refuses the record and leaves the matrix empty.
#pragma once

#include <cstdint>

#include "framework/object.h"
#include "framework/persistent_class.h"

class GObject;

namespace graphics {
inline constexpr uint32_t kDitherMatrixVersion = 3;
// A search position before the first element of a list.
inline constexpr int32_t kBeforeFirst = -1;
bool registerDitherMatrixClasses();
}  // namespace graphics

class GDitherMatrix : public GObject {
    QV_PERSISTENT(GDitherMatrix)
    QV_STORED_FIELDS()
public:
    // Every field 0, no cells.
    GDitherMatrix();
    // A copy of the cells (zeros for null cells), both resolutions the one
    // given, selectors and flags 0. Without memory the matrix stays empty.
    GDitherMatrix(uint8_t width, uint8_t height, const uint8_t* cells, uint16_t resolution, const uint32_t& id);
    GDitherMatrix(uint8_t width, uint8_t height, const uint8_t* cells, uint16_t resolutionX, uint16_t resolutionY,
                  uint8_t bitsPerPixel, uint8_t selectorB, int16_t selectorC, const uint32_t& id);
    // Every field and an own copy of the cells, but id 0 and a new serial
    // number (the matrices of a list keep their ids).
    GDitherMatrix(const GDitherMatrix& other);
    GDitherMatrix& operator=(const GDitherMatrix&) = delete;
    ~GDitherMatrix() override;

    // The same object, or the same class, sizes, resolutions, selectors,
    // flags, cells and id.
    bool equals(const GObject& other) const override;

    // The whole 16-bit sizes: a stored matrix may be 256 or more wide.
    uint16_t width() const { return static_cast<uint16_t>(width_); }
    uint16_t height() const { return static_cast<uint16_t>(height_); }
    uint16_t resolutionX() const { return resolutionX_; }
    uint16_t resolutionY() const { return resolutionY_; }
    uint8_t bitsPerPixel() const { return static_cast<uint8_t>(bitsPerPixel_); }
    uint8_t selectorB() const { return static_cast<uint8_t>(selectorB_); }
    int16_t selectorC() const { return selectorC_; }
    uint32_t flags() const { return flags_; }
    void setFlags(uint32_t flags) { flags_ = flags; }
    // Whether the matrix has cells to tile (a width and a height above 0).
    bool hasCells() const { return cells_ && width_ > 0 && height_ > 0; }

    // The cell at (row, column); 0 outside the matrix.
    uint8_t value(int32_t row, int32_t column) const;
    // The first columns x rows cells into `buffer`; answers the count
    // (never more than the matrix holds).
    uint32_t copyCells(uint8_t* buffer, uint16_t columns, uint16_t rows) const;
    // The cursor on (column, row); nextCell answers the cell under it and
    // moves on, back to column 0 of the same row after the last column.
    void startRow(uint16_t column, uint16_t row);
    uint8_t nextCell();
    // Row `row` rotated to begin at `column` (the cells from the column to
    // the end, then those before it), at most `size` bytes of it; answers
    // the bytes written (0 when the row or column is outside the matrix).
    uint32_t copyRow(uint8_t* buffer, uint32_t size, uint16_t column, uint16_t row) const;

private:
    bool setCells(int16_t width, int16_t height, const uint8_t* cells);

    int16_t width_ = 0;
    int16_t height_ = 0;
    uint8_t* cells_ = nullptr;
    uint16_t resolutionX_ = 0;
    uint16_t resolutionY_ = 0;
    // The cursor: neither stored, copied nor compared.
    uint16_t cursorRow_ = 0;
    uint16_t cursorColumn_ = 0;
    int16_t bitsPerPixel_ = 0;
    int16_t selectorB_ = 0;
    int16_t selectorC_ = 0;
    uint32_t flags_ = 0;
};

// The first matrix in `list` (the children of a persistent or attribute
// composite: the configuration's list of matrices) after `position` (an
// index into the list; graphics::kBeforeFirst searches it whole) whose
// resolutions are equal and whose bits per pixel, selector B (compared as
// bytes) and selector C (16 bits) are equal or 0 on either side. Null when
// none, or when `list` is no such composite; still the list's. `foundAt`
// (when given) receives the matrix's index, for a search that goes on
// after it. Children that are no matrix are passed over.
GDitherMatrix* findDitherMatrix(GObject* list, uint16_t resolutionX, uint16_t resolutionY, uint8_t bitsPerPixel,
                                uint8_t selectorB, int16_t selectorC, int32_t position = graphics::kBeforeFirst,
                                int32_t* foundAt = nullptr);

namespace graphics {
// The largest side of an ordered dither.
inline constexpr uint32_t kMaxOrderedDitherSide = 16;
// The thresholds of an ordered (recursive) dither of `side` x `side` cells
// (2, 4, 8 or 16), row after row, into `cells`: the k-th cell to print has
// the threshold (2k + 1) x 128 / side^2, so that a grey g prints the cells
// whose threshold is above g, from none for white to all for black. False,
// `cells` untouched, for another side.
bool orderedDitherThresholds(uint32_t side, uint8_t* cells);
}  // namespace graphics
