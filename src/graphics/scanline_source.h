// GScanlineSource: one stage of a raster chain. Images reach the printer row
// by row: the first stage reads a bitmap, middle stages scale, clip and
// dither, and the last stage encodes. Every stage pulls its rows from the
// stage before it (its upstream).
//
// The fetch protocol: each fetch delivers one row into the caller's buffer.
// The caller says how many bytes the buffer holds; a buffer smaller than
// the stage's rowBufferSize gets nothing and the fetch answers
// kFetchBufferTooSmall (the needed size is rowBufferSize). Otherwise the
// fetch answers 0 with:
//   row index     output rows counted from 0;
//   length        bytes written; 0 means the image is exhausted (the one
//                 exception: a delta-row encoder without a length prefix
//                 delivers an unchanged row as 0 bytes with rows covered 1;
//                 the end always comes with rows covered 0);
//   repeat        how many times the row stands (1 normally; a vertically
//                 enlarging stage delivers a row once with a count above 1);
//   rows covered  how many image rows the data represent (1 normally).
// A stage that cannot pass a repeat on (because it changes each copy, or
// because its encoding must repeat explicitly) expands or encodes it and
// reports 1 downstream.
//
// GScanlineEncoder is the base of the encoders: rows are padded with zero
// bytes to a multiple of the row-byte multiple, and with the invert flag
// every data byte (never a padding byte) is complemented.
#pragma once

#include <cstdint>

#include "framework/object_memory.h"
#include "graphics/rect16.h"

class GPaletteTable;

namespace graphics {
inline constexpr uint16_t kFetchOk = 0;
inline constexpr uint16_t kFetchBufferTooSmall = 1;
}  // namespace graphics

// What one fetch delivered.
struct GScanlineRow {
    uint16_t index = 0;
    uint32_t length = 0;
    uint8_t repeat = 0;
    uint8_t covered = 0;
};

class GScanlineSource : public GHeapObject {
public:
    GScanlineSource() = default;
    GScanlineSource(const GScanlineSource&) = delete;
    GScanlineSource& operator=(const GScanlineSource&) = delete;
    virtual ~GScanlineSource();

    // One row into `buffer` of `capacity` bytes (see the protocol above).
    // The row record is reset to the end of the image first, so a stage
    // that delivers nothing reports the end.
    uint16_t fetchRow(uint8_t* buffer, uint32_t capacity, GScanlineRow& row);
    // The same with the four results apart.
    uint16_t fetchRow(uint8_t* buffer, uint32_t capacity, uint16_t& rowIndex, uint32_t& length, uint8_t& repeat,
                      uint8_t& covered);

    // Skips rows of the output; nothing here.
    virtual void skipRows(uint32_t count);
    // 1 when the stage can work, 0 when it cannot (the chain then leaves
    // it out). Sets the started flag here.
    virtual int start();
    // The largest row a fetch may write; the upstream's here (0 without).
    virtual uint32_t rowBufferSize() const;
    // The image rectangle of the rows delivered; the upstream's here
    // (empty without), written to `rect` and answered.
    virtual GRect16 bounds(GRect16& rect) const;
    GRect16 bounds() const {
        GRect16 r;
        return bounds(r);
    }
    // Bits per pixel of the rows; the upstream's here (0 without).
    virtual uint8_t bitsPerPixel() const;
    // The palette of the rows or null; the upstream's here. Still the
    // stage's (or its upstream's).
    virtual GPaletteTable* palette() const;

    void setUpstream(GScanlineSource* upstream) { upstream_ = upstream; }
    GScanlineSource* upstream() const { return upstream_; }
    int isStarted() const { return started_; }
    // Whether the stage went without memory it needed (in its making or in
    // its start): left out or working without it, its rows would not be
    // the image's.
    bool lacksMemory() const { return lacksMemory_; }

protected:
    // The stage's own fetch: the buffer holds at least rowBufferSize bytes.
    // `row` starts as the end of the image (all zero).
    virtual uint16_t produceRow(uint8_t* buffer, GScanlineRow& row) = 0;
    // The upstream's next row into `buffer` of `capacity` bytes; the end of
    // the image without an upstream.
    uint16_t fetchUpstream(uint8_t* buffer, uint32_t capacity, GScanlineRow& row);

    // Notes the want of memory; answers 0, the failed start.
    int noMemory() {
        lacksMemory_ = true;
        return 0;
    }

    GScanlineSource* upstream_ = nullptr;
    int started_ = 0;
    bool lacksMemory_ = false;
};

class GScanlineEncoder : public GScanlineSource {
public:
    // `multiple` 0 is taken as 1.
    GScanlineEncoder(uint16_t rowByteMultiple, int invert);

    uint16_t rowByteMultiple() const { return multiple_; }
    int isInverted() const { return invert_; }
    uint32_t rowBufferSize() const override { return rowBufferSize_; }

protected:
    // len and pad from the upstream's bounds and depth; false without an
    // upstream or for an empty or inverted rectangle.
    bool measureRow();
    // A buffer from the driver heap (null when memory ran out), zeroed.
    static uint8_t* allocateRow(uint32_t size);
    static void freeRow(uint8_t*& row);

    uint16_t multiple_;
    int invert_;
    uint32_t len_ = 0;
    uint32_t pad_ = 0;
    uint32_t rowBufferSize_ = 0;
};
