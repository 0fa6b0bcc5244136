#include "graphics/raster_encoder.h"
#include "runtime/byte_order.h"

#include <cstring>

namespace graphics {

namespace {
// The largest byte count a 16-bit length field (method 5 blocks, the delta
// encoder's prefix) can carry.
constexpr uint32_t kMaxCountField = 0xFFFF;

inline uint8_t maybeComplement(uint8_t b, int invert) { return invert ? static_cast<uint8_t>(~b) : b; }
}  // namespace

uint32_t packBitsBound(uint32_t size) { return size + size / kPackBitsPacketMax + 2; }

uint32_t packBits(const uint8_t* in, uint32_t len, uint32_t pad, int invert, uint8_t* out, uint32_t limit) {
    enum class Packet { none, literal, repeat };
    Packet packet = Packet::none;
    const uint32_t n = len + pad;
    uint32_t o = 0;
    uint32_t head = 0;   // position of the open packet's header
    uint32_t count = 0;  // bytes in the open packet
    uint32_t tail = 0;   // equal bytes at the end of an open literal
    uint8_t last = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t b = i < len ? maybeComplement(in[i], invert) : 0;
        if (packet == Packet::literal && b == last) {
            if (count == 1) {
                // A second equal byte: the packet becomes a repeat of 2.
                packet = Packet::repeat;
                count = 2;
                out[head] = 0xFF;
                continue;
            }
            if (tail == 2) {
                // A third equal byte: the two equal bytes leave the literal
                // and a repeat of 3 starts in their place.
                count -= 2;
                o -= 2;
                out[head] = static_cast<uint8_t>(count - 1);
                head = o;
                out[o++] = 0xFE;
                out[o++] = b;
                packet = Packet::repeat;
                count = 3;
                continue;
            }
            out[o++] = b;
            ++count;
            tail = 2;
            out[head] = static_cast<uint8_t>(count - 1);
            if (count == kPackBitsPacketMax) packet = Packet::none;
            continue;
        }
        if (packet == Packet::literal) {
            out[o++] = b;
            ++count;
            tail = 1;
            last = b;
            out[head] = static_cast<uint8_t>(count - 1);
            if (count == kPackBitsPacketMax) packet = Packet::none;
            continue;
        }
        if (packet == Packet::repeat && b == last) {
            ++count;
            out[head] = static_cast<uint8_t>(1 - static_cast<int32_t>(count));
            if (count == kPackBitsPacketMax) packet = Packet::none;
            continue;
        }
        // A new literal of one byte. The output only grows from here on
        // (a repeat taken out of a literal replaces as many bytes).
        if (o > limit) return limit + 1;
        packet = Packet::literal;
        head = o;
        out[o++] = 0;
        out[o++] = b;
        count = 1;
        tail = 1;
        last = b;
    }
    return o > limit ? limit + 1 : o;
}

uint32_t deltaRowBound(uint32_t len) { return len + (len + kDeltaReplacementMax - 1) / kDeltaReplacementMax; }

uint32_t deltaRow(const uint8_t* row, const uint8_t* seed, uint32_t len, int invert, uint8_t* out,
                  uint32_t limit) {
    uint32_t o = 0;
    uint32_t offset = 0;
    uint32_t start = 0;
    uint32_t pending = 0;
    auto emit = [&] {
        const uint32_t head = (pending - 1) << 5;
        if (offset < kDeltaOffsetInline) {
            out[o++] = static_cast<uint8_t>(head + offset);
        } else {
            out[o++] = static_cast<uint8_t>(head + kDeltaOffsetInline);
            uint32_t rest = offset - kDeltaOffsetInline;
            while (rest >= 255) {
                out[o++] = 255;
                rest -= 255;
            }
            out[o++] = static_cast<uint8_t>(rest);
        }
        for (uint32_t k = 0; k < pending; ++k) out[o++] = maybeComplement(row[start + k], invert);
        offset = 0;
        pending = 0;
    };
    for (uint32_t i = 0; i < len; ++i) {
        if (row[i] == seed[i]) {
            if (pending) {
                emit();
                if (o > limit) return limit + 1;
            }
            ++offset;
            continue;
        }
        if (!pending) start = i;
        if (++pending == kDeltaReplacementMax) {
            emit();
            if (o > limit) return limit + 1;
        }
    }
    if (pending) emit();
    return o > limit ? limit + 1 : o;
}

}  // namespace graphics

using namespace graphics;

// ---------------------------------------------------------------------------
// Method 0

GUncompressedEncoder::GUncompressedEncoder(uint16_t rowByteMultiple, int invert)
    : GScanlineEncoder(rowByteMultiple, invert) {}

int GUncompressedEncoder::start() {
    if (!measureRow()) return 0;
    rowBufferSize_ = upstream_->rowBufferSize() + multiple_;
    return GScanlineSource::start();
}

uint16_t GUncompressedEncoder::produceRow(uint8_t* buffer, GScanlineRow& row) {
    if (!started_) return kFetchOk;  // nothing to read with
    const uint32_t room = rowBufferSize_ - multiple_;
    const uint16_t status = fetchUpstream(buffer, room, row);
    if (status || row.length == 0) return status;
    if (row.length > room) row.length = room;
    if (invert_) {
        for (uint32_t i = 0; i < row.length; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
    }
    while (row.length % multiple_) buffer[row.length++] = 0;
    return status;
}

// ---------------------------------------------------------------------------
// Method 2

GTiffEncoder::GTiffEncoder(uint16_t rowByteMultiple, int invert) : GScanlineEncoder(rowByteMultiple, invert) {}

GTiffEncoder::~GTiffEncoder() { freeRow(input_); }

int GTiffEncoder::start() {
    if (!measureRow()) return 0;
    const uint32_t stated = len_ + (len_ + 126) / 127 + (pad_ ? 2 : 0);
    const uint32_t bound = packBitsBound(len_ + pad_);
    rowBufferSize_ = stated > bound ? stated : bound;
    const uint32_t upstreamSize = upstream_->rowBufferSize();
    inputSize_ = upstreamSize > len_ ? upstreamSize : len_;
    freeRow(input_);
    input_ = allocateRow(inputSize_);
    if (!input_) return noMemory();
    return GScanlineSource::start();
}

uint32_t GTiffEncoder::encodeRow(const uint8_t* row, uint8_t* out) const {
    return packBits(row, len_, pad_, invert_, out);
}

uint16_t GTiffEncoder::produceRow(uint8_t* buffer, GScanlineRow& row) {
    if (!started_) return kFetchOk;  // nothing to read with
    const uint16_t status = fetchUpstream(input_, inputSize_, row);
    if (status || row.length == 0) return status;
    // A short row is completed with zero bytes rather than stale ones.
    if (row.length < len_) std::memset(input_ + row.length, 0, len_ - row.length);
    row.length = encodeRow(input_, buffer);
    return status;
}

// ---------------------------------------------------------------------------
// Method 3

GDeltaRowEncoder::GDeltaRowEncoder(uint16_t rowByteMultiple, int invert, int lengthPrefix)
    : GScanlineEncoder(rowByteMultiple, invert), lengthPrefix_(lengthPrefix) {}

GDeltaRowEncoder::~GDeltaRowEncoder() {
    freeRow(input_);
    freeRow(seed_);
}

int GDeltaRowEncoder::start() {
    if (!measureRow()) return 0;
    rowBufferSize_ = deltaRowBound(len_) + (lengthPrefix_ ? 2 : 0);
    // The prefix counts the row in 16 bits.
    if (lengthPrefix_ && deltaRowBound(len_) > kMaxCountField) return 0;
    const uint32_t upstreamSize = upstream_->rowBufferSize();
    inputSize_ = upstreamSize > len_ ? upstreamSize : len_;
    freeRow(input_);
    freeRow(seed_);
    input_ = allocateRow(inputSize_);
    seed_ = allocateRow(len_);
    if (!input_ || !seed_) return noMemory();
    resetSeed();
    return GScanlineSource::start();
}

void GDeltaRowEncoder::resetSeed() {
    // The printer's seed row starts as zero bytes. The seed row here holds
    // the rows before complementing, so with the invert flag it starts as
    // the bytes that complement to zero; otherwise the first row's zero
    // bytes would count as unchanged and reach the page uncomplemented.
    if (seed_) std::memset(seed_, invert_ ? 0xFF : 0x00, len_);
}

uint32_t GDeltaRowEncoder::encodeRow(const uint8_t* row, uint8_t* out) {
    const uint32_t size = deltaRow(row, seed_, len_, invert_, out);
    std::memcpy(seed_, row, len_);
    return size;
}

uint16_t GDeltaRowEncoder::produceRow(uint8_t* buffer, GScanlineRow& row) {
    if (!started_) return kFetchOk;  // nothing to read with
    const uint16_t status = fetchUpstream(input_, inputSize_, row);
    if (status || row.length == 0) return status;
    if (row.length < len_) std::memset(input_ + row.length, 0, len_ - row.length);
    const uint32_t at = lengthPrefix_ ? 2 : 0;
    const uint32_t size = encodeRow(input_, buffer + at);
    if (lengthPrefix_) {
        runtime::putLittleEndian16(buffer, size);
    }
    row.length = size + at;
    return status;
}

// ---------------------------------------------------------------------------
// Method 5

GAdaptiveEncoder::GAdaptiveEncoder(uint16_t rowByteMultiple, int invert)
    : GScanlineEncoder(rowByteMultiple, invert) {}

GAdaptiveEncoder::~GAdaptiveEncoder() {
    delete tiff_;
    delete delta_;
    freeRow(input_);
    freeRow(packed_);
    freeRow(deltas_);
}

int GAdaptiveEncoder::start() {
    if (!measureRow()) return 0;
    threshold_ = len_ / 3;
    const uint32_t packedRoom = packBitsBound(len_ + pad_);
    const uint32_t deltaRoom = deltaRowBound(len_);
    // Every block's count is 16 bits: longer rows cannot be expressed.
    if (len_ + pad_ > kMaxCountField) return 0;
    const uint32_t a = (len_ + 126) / 127 + (pad_ ? 2 : 0);
    const uint32_t b = (len_ + 7) / 8;
    const uint32_t stated = (a > b ? a : b) + len_ + 2 * kAdaptiveBlockHead;
    // A block never holds more than the row and its padding (the smallest
    // method is taken), plus the duplicate-row block.
    const uint32_t needed = len_ + pad_ + 2 * kAdaptiveBlockHead;
    rowBufferSize_ = stated > needed ? stated : needed;

    delete tiff_;
    delete delta_;
    tiff_ = new GTiffEncoder(multiple_, invert_);
    delta_ = new GDeltaRowEncoder(multiple_, invert_, 0);
    if (!tiff_ || !delta_) return noMemory();
    tiff_->setUpstream(upstream_);
    delta_->setUpstream(upstream_);
    if (!tiff_->start() || !delta_->start()) return tiff_->lacksMemory() || delta_->lacksMemory() ? noMemory() : 0;

    const uint32_t upstreamSize = upstream_->rowBufferSize();
    inputSize_ = upstreamSize > len_ ? upstreamSize : len_;
    freeRow(input_);
    freeRow(packed_);
    freeRow(deltas_);
    input_ = allocateRow(inputSize_);
    packed_ = allocateRow(packedRoom);
    deltas_ = allocateRow(deltaRoom);
    if (!input_ || !packed_ || !deltas_) return noMemory();
    firstRow_ = 1;
    return GScanlineSource::start();
}

void GAdaptiveEncoder::resetSeedRow() {
    if (delta_) delta_->resetSeed();
    firstRow_ = 1;
}

uint8_t GAdaptiveEncoder::suggestedMethod(const uint8_t* row) const {
    const uint8_t* seed = delta_->seedRow();
    uint32_t same = 0;
    if (!firstRow_) {
        for (uint32_t i = 0; i < len_; ++i) same += row[i] == seed[i];
    }
    uint32_t runs = 0;
    for (uint32_t i = 1; i < len_; ++i) runs += row[i] == row[i - 1];
    if (runs < threshold_ && same < threshold_) return kPclMethodUncompressed;
    if (same < runs) return kPclMethodPackBits;
    return kPclMethodDeltaRow;
}

uint16_t GAdaptiveEncoder::produceRow(uint8_t* buffer, GScanlineRow& row) {
    if (!started_) return kFetchOk;  // nothing to read with
    const uint16_t status = fetchUpstream(input_, inputSize_, row);
    if (status || row.length == 0) return status;
    if (row.length < len_) std::memset(input_ + row.length, 0, len_ - row.length);
    uint8_t* seed = delta_->seedRow();

    // The smallest of the three methods; where two give the same size, the
    // one the row statistics suggest. The delta row comes first (usually
    // the smallest on pages), and each later try gives up once it cannot
    // win. The first row after a start or reset is never a delta row.
    uint32_t sizes[4] = {len_ + pad_, 0, 0, 0};
    uint8_t method = kPclMethodUncompressed;
    bool tie = false;
    if (!firstRow_) {
        sizes[kPclMethodDeltaRow] = deltaRow(input_, seed, len_, invert_, deltas_, sizes[method]);
        if (sizes[kPclMethodDeltaRow] <= sizes[method]) {
            tie = sizes[kPclMethodDeltaRow] == sizes[method];
            method = kPclMethodDeltaRow;
        }
    }
    sizes[kPclMethodPackBits] = packBits(input_, len_, pad_, invert_, packed_, sizes[method]);
    if (sizes[kPclMethodPackBits] < sizes[method]) {
        method = kPclMethodPackBits;
        tie = false;
    } else if (sizes[kPclMethodPackBits] == sizes[method]) {
        tie = true;
    }
    if (tie) {
        const uint8_t suggested = suggestedMethod(input_);
        const bool allowed = suggested != kPclMethodDeltaRow || !firstRow_;
        if (allowed && sizes[suggested] == sizes[method]) method = suggested;
    }

    const uint32_t size = sizes[method];
    uint8_t* data = buffer + kAdaptiveBlockHead;
    if (method == kPclMethodUncompressed) {
        for (uint32_t i = 0; i < len_; ++i) data[i] = maybeComplement(input_[i], invert_);
        std::memset(data + len_, 0, pad_);
    } else if (method == kPclMethodPackBits) {
        std::memcpy(data, packed_, size);
    } else {
        std::memcpy(data, deltas_, size);
    }
    buffer[0] = method;
    runtime::putBigEndian16(buffer + 1, size);
    std::memcpy(seed, input_, len_);
    firstRow_ = 0;
    uint32_t length = kAdaptiveBlockHead + size;

    // A repeated row: the printer duplicates it, the caller must not.
    if (row.repeat > 1 && row.covered == 1) {
        const uint32_t more = row.repeat - 1u;
        buffer[length++] = kPclMethodDuplicateRows;
        runtime::putBigEndian16(buffer + length, more);
        length += 2;
        row.covered = row.repeat;
        row.repeat = 1;
    }
    row.length = length;
    return status;
}
