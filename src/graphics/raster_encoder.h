// The PCL raster encoders: the last stage of a raster chain, turning each
// row into the form of a PCL raster compression method.
//
//   GUncompressedEncoder  method 0: the row as it is
//   GTiffEncoder          method 2: TIFF PackBits
//   GDeltaRowEncoder      method 3: delta row against the previous row
//   GAdaptiveEncoder      method 5: per row the smallest of 0, 2 and 3,
//                         each row a block (method byte, byte count as 16
//                         bits high byte first, the bytes), repeats as a
//                         duplicate-row block (5, count)
//
// Each is constructed from the row-byte multiple and the invert flag, given
// its upstream and started once. For the compressing encoders the row is
// len = (bits per pixel x width + 7) / 8 bytes of the upstream's bounds,
// followed by pad zero bytes up to the multiple (method 3 encodes the len
// data bytes only; the printer's seed row supplies the rest).
#pragma once

#include <cstdint>

#include "graphics/scanline_source.h"

namespace graphics {
inline constexpr uint8_t kPclMethodUncompressed = 0;
inline constexpr uint8_t kPclMethodPackBits = 2;
inline constexpr uint8_t kPclMethodDeltaRow = 3;
inline constexpr uint8_t kPclMethodDuplicateRows = 5;  // within method 5 blocks
inline constexpr uint32_t kPackBitsPacketMax = 128;
inline constexpr uint32_t kDeltaReplacementMax = 8;
inline constexpr uint32_t kDeltaOffsetInline = 31;  // offsets 0 to 30 fit the command byte
inline constexpr uint32_t kAdaptiveBlockHead = 3;

// Upper bound of the PackBits form of `size` bytes.
uint32_t packBitsBound(uint32_t size);
// PackBits of `len` bytes at `in` (complemented with `invert`) followed by
// `pad` zero bytes, into `out` (room for packBitsBound(len + pad) bytes).
// Answers the encoded size; with a `limit`, a size above it may be given
// up early and answered as limit + 1.
uint32_t packBits(const uint8_t* in, uint32_t len, uint32_t pad, int invert, uint8_t* out,
                  uint32_t limit = 0xFFFFFFFFu);
// Upper bound of the delta-row form of `len` bytes.
uint32_t deltaRowBound(uint32_t len);
// Delta row of `len` bytes at `row` against `seed` into `out` (room for
// deltaRowBound(len)), replacement bytes complemented with `invert`. The
// seed row is left as it is. Answers the encoded size; with a `limit`, as
// packBits.
uint32_t deltaRow(const uint8_t* row, const uint8_t* seed, uint32_t len, int invert, uint8_t* out,
                  uint32_t limit = 0xFFFFFFFFu);
// Lower bounds of the sizes packBits (without padding) and deltaRow give,
// found in one cheap pass: a caller that only wants a form below some size
// can skip encoding one that cannot get there (photographic rows, where
// neither shrinks). PackBits: each run of equal bytes costs at least one
// byte (two from a length of two on), and single bytes travel in literals
// of at most 128 with a header each. Delta row: every byte unlike the
// seed is sent, eight at most to a command byte.
uint32_t packBitsFloor(const uint8_t* in, uint32_t len);
uint32_t deltaRowFloor(const uint8_t* row, const uint8_t* seed, uint32_t len);
}  // namespace graphics

class GUncompressedEncoder : public GScanlineEncoder {
public:
    GUncompressedEncoder(uint16_t rowByteMultiple, int invert);
    // Fails without an upstream. Row-buffer size: the upstream's plus one
    // multiple.
    int start() override;

protected:
    uint16_t produceRow(uint8_t* buffer, GScanlineRow& row) override;
};

class GTiffEncoder : public GScanlineEncoder {
public:
    GTiffEncoder(uint16_t rowByteMultiple, int invert);
    ~GTiffEncoder() override;
    // Fails without an upstream or memory for the input row.
    int start() override;
    // PackBits of the len data bytes and the padding into `out` (room for
    // rowBufferSize bytes); the encoded size.
    uint32_t encodeRow(const uint8_t* row, uint8_t* out) const;

protected:
    uint16_t produceRow(uint8_t* buffer, GScanlineRow& row) override;

private:
    uint8_t* input_ = nullptr;
    uint32_t inputSize_ = 0;
};

class GDeltaRowEncoder : public GScanlineEncoder {
public:
    // With `lengthPrefix` each row starts with its encoded length (16 bits,
    // low byte first, not counting itself).
    GDeltaRowEncoder(uint16_t rowByteMultiple, int invert, int lengthPrefix);
    ~GDeltaRowEncoder() override;
    // Fails without an upstream or memory for the rows, or for rows whose
    // prefix cannot count them. The seed row starts as the printer's (zero
    // bytes as sent).
    int start() override;
    // Delta row of `row` (len bytes) against the seed row, which then holds
    // the row; the encoded size (without a prefix).
    uint32_t encodeRow(const uint8_t* row, uint8_t* out);
    // The seed row back to the printer's start (zero bytes as sent).
    void resetSeed();
    // The seed row (len bytes), shared with the adaptive encoder.
    uint8_t* seedRow() const { return seed_; }
    uint32_t rowLength() const { return len_; }

protected:
    uint16_t produceRow(uint8_t* buffer, GScanlineRow& row) override;

private:
    int lengthPrefix_;
    uint8_t* input_ = nullptr;
    uint32_t inputSize_ = 0;
    uint8_t* seed_ = nullptr;
};

class GAdaptiveEncoder : public GScanlineEncoder {
public:
    GAdaptiveEncoder(uint16_t rowByteMultiple, int invert);
    ~GAdaptiveEncoder() override;
    // Fails without an upstream or memory. Creates and starts its PackBits
    // and delta-row encoders over the same upstream and shares the delta
    // encoder's seed row.
    int start() override;
    // Resets the seed row; the next row is treated as the first (never
    // delta-encoded), as where the printer starts a new seed row.
    void resetSeedRow();

protected:
    uint16_t produceRow(uint8_t* buffer, GScanlineRow& row) override;

private:
    // The method the row statistics suggest (0, 2 or 3).
    uint8_t suggestedMethod(const uint8_t* row) const;

    GTiffEncoder* tiff_ = nullptr;
    GDeltaRowEncoder* delta_ = nullptr;
    uint8_t* input_ = nullptr;
    uint32_t inputSize_ = 0;
    uint8_t* packed_ = nullptr;
    uint8_t* deltas_ = nullptr;
    uint32_t threshold_ = 0;
    int firstRow_ = 1;
};
