/*
 * Supplies the default behaviour of a raster stage and the row arithmetic of the encoders. A
 * caller pulls a row through fetchRow, which checks the buffer and hands over to the stage's own
 * produceRow; a stage pulls its input through fetchUpstream, so one fetch can run up the chain.
 * Size, bounds, depth and palette queries pass to the upstream unless a stage overrides them.
 */
#include "graphics/scanline_source.h"

#include <cstring>

#include "runtime/heap.h"

GScanlineSource::~GScanlineSource() = default;

uint16_t GScanlineSource::fetchRow(uint8_t* buffer, uint32_t capacity, GScanlineRow& row) {
    row = GScanlineRow();
    const uint32_t needed = rowBufferSize();
    // A refusal comes before produceRow, so the stage does not advance and the caller can fetch
    // the same row with a larger buffer.
    if (capacity < needed || (needed && !buffer)) return graphics::kFetchBufferTooSmall;
    return produceRow(buffer, row);
}

uint16_t GScanlineSource::fetchRow(uint8_t* buffer, uint32_t capacity, uint16_t& rowIndex, uint32_t& length,
                                   uint8_t& repeat, uint8_t& covered) {
    GScanlineRow row;
    const uint16_t status = fetchRow(buffer, capacity, row);
    rowIndex = row.index;
    length = row.length;
    repeat = row.repeat;
    covered = row.covered;
    return status;
}

uint16_t GScanlineSource::fetchUpstream(uint8_t* buffer, uint32_t capacity, GScanlineRow& row) {
    if (!upstream_) {
        row = GScanlineRow();
        return graphics::kFetchOk;
    }
    return upstream_->fetchRow(buffer, capacity, row);
}

void GScanlineSource::skipRows(uint32_t) {}

int GScanlineSource::start() {
    started_ = 1;
    return 1;
}

uint32_t GScanlineSource::rowBufferSize() const { return upstream_ ? upstream_->rowBufferSize() : 0; }

GRect16 GScanlineSource::bounds(GRect16& rect) const {
    if (upstream_) return upstream_->bounds(rect);
    rect = GRect16();
    return rect;
}

uint8_t GScanlineSource::bitsPerPixel() const { return upstream_ ? upstream_->bitsPerPixel() : 0; }

GPaletteTable* GScanlineSource::palette() const { return upstream_ ? upstream_->palette() : nullptr; }

GScanlineEncoder::GScanlineEncoder(uint16_t rowByteMultiple, int invert)
    : multiple_(rowByteMultiple ? rowByteMultiple : 1), invert_(invert) {}

bool GScanlineEncoder::measureRow() {
    // Until this start succeeds, the encoder delivers nothing.
    started_ = 0;
    if (!upstream_) return false;
    const GRect16 r = upstream_->bounds();
    const int32_t width = r.right > r.left ? int32_t{r.right} - r.left : 0;
    // Bits round up to whole bytes: 13 pixels of 1 bit give (13 + 7) / 8 = 2.
    len_ = static_cast<uint32_t>((uint64_t{upstream_->bitsPerPixel()} * static_cast<uint32_t>(width) + 7) / 8);
    // The outer remainder turns a full multiple into no padding: with a multiple of 4, a length of
    // 2 gets 2 bytes and a length of 8 gets 4 % 4 = 0.
    pad_ = (multiple_ - len_ % multiple_) % multiple_;
    return true;
}

uint8_t* GScanlineEncoder::allocateRow(uint32_t size) {
    // One byte is requested for size 0, so null can only mean that memory ran out.
    auto* row = static_cast<uint8_t*>(runtime::malloc(size ? size : 1));
    if (row) std::memset(row, 0, size ? size : 1);
    return row;
}

void GScanlineEncoder::freeRow(uint8_t*& row) {
    runtime::free(row);
    row = nullptr;
}
