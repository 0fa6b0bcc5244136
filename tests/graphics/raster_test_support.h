// What the raster tests share: a stage that delivers rows the test gives,
// and decoders of the PCL raster compression methods written from the
// method definitions (0 unencoded, 2 TIFF PackBits, 3 delta row, 5
// adaptive), independent of the encoders under test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "graphics/scanline_source.h"

namespace rastertest {

using Bytes = std::vector<uint8_t>;

// Delivers the given rows, in order, each with its repeat count (1 when
// none is given), as rows of `bits` bits over `bounds`.
class RowFeeder : public GScanlineSource {
public:
    RowFeeder(std::vector<Bytes> rows, GRect16 bounds, uint8_t bits, std::vector<uint8_t> repeats = {})
        : rows_(std::move(rows)), repeats_(std::move(repeats)), bounds_(bounds), bits_(bits) {
        for (const Bytes& r : rows_) size_ = std::max<uint32_t>(size_, static_cast<uint32_t>(r.size()));
    }
    uint32_t rowBufferSize() const override { return size_; }
    using GScanlineSource::bounds;
    GRect16 bounds(GRect16& rect) const override { return rect = bounds_; }
    uint8_t bitsPerPixel() const override { return bits_; }
    void skipRows(uint32_t count) override {
        skipped += count;
        next_ += count;
        outIndex_ += count;
    }
    uint32_t skipped = 0;
    uint32_t fetched = 0;

protected:
    uint16_t produceRow(uint8_t* buffer, GScanlineRow& row) override {
        if (next_ >= rows_.size()) return 0;
        const Bytes& r = rows_[next_];
        std::copy(r.begin(), r.end(), buffer);
        row.length = static_cast<uint32_t>(r.size());
        row.repeat = next_ < repeats_.size() ? repeats_[next_] : 1;
        row.covered = 1;
        row.index = static_cast<uint16_t>(outIndex_);
        outIndex_ += row.repeat;
        ++next_;
        ++fetched;
        return 0;
    }

private:
    std::vector<Bytes> rows_;
    std::vector<uint8_t> repeats_;
    GRect16 bounds_;
    uint8_t bits_;
    uint32_t size_ = 0;
    std::size_t next_ = 0;
    uint32_t outIndex_ = 0;
};

// One fetched row with its record.
struct Fetched {
    Bytes data;
    GScanlineRow row;
};

// Every row of a stage until it reports the end (at most `limit` rows).
inline std::vector<Fetched> fetchAll(GScanlineSource& stage, std::size_t limit = 100000) {
    std::vector<Fetched> out;
    Bytes buffer(stage.rowBufferSize() + 1);
    while (out.size() < limit) {
        GScanlineRow row;
        if (stage.fetchRow(buffer.data(), stage.rowBufferSize(), row) != 0) break;
        if (row.length == 0 && row.covered == 0) break;
        out.push_back({Bytes(buffer.begin(), buffer.begin() + row.length), row});
    }
    return out;
}

// TIFF PackBits: header n 0..127 copies n + 1 bytes; 129..255 repeats the
// next byte 257 - n times; 128 is a no-op.
inline Bytes unpackBits(const uint8_t* data, std::size_t size, bool* sound = nullptr) {
    Bytes out;
    std::size_t i = 0;
    bool ok = true;
    while (i < size) {
        const uint8_t h = data[i++];
        if (h < 128) {
            const std::size_t n = h + 1u;
            if (i + n > size) {
                ok = false;
                break;
            }
            out.insert(out.end(), data + i, data + i + n);
            i += n;
        } else if (h > 128) {
            if (i >= size) {
                ok = false;
                break;
            }
            out.insert(out.end(), 257u - h, data[i++]);
        }
    }
    if (sound) *sound = ok;
    return out;
}

// PCL delta row: each command byte holds the replacement count - 1 in its
// top three bits and the offset in its low five; offset 31 continues in
// the following bytes, added up until one below 255. The offset counts
// from the byte after the previous replacement. `seed` is updated.
inline bool applyDeltaRow(const uint8_t* data, std::size_t size, Bytes& seed) {
    std::size_t i = 0;
    std::size_t at = 0;
    while (i < size) {
        const uint8_t c = data[i++];
        const std::size_t n = (c >> 5) + 1u;
        std::size_t offset = c & 31u;
        if (offset == 31) {
            for (;;) {
                if (i >= size) return false;
                const uint8_t more = data[i++];
                offset += more;
                if (more < 255) break;
            }
        }
        at += offset;
        if (i + n > size) return false;
        for (std::size_t k = 0; k < n; ++k) {
            if (at + k < seed.size()) seed[at + k] = data[i + k];
        }
        i += n;
        at += n;
    }
    return true;
}

// PCL adaptive compression: the rows of a method-5 block stream, each row
// `width` bytes (the seed row between rows, zero at the start).
inline bool decodeAdaptive(const std::vector<Bytes>& blocks, std::size_t width, std::vector<Bytes>& rows) {
    Bytes seed(width, 0);
    for (const Bytes& stream : blocks) {
        std::size_t i = 0;
        while (i < stream.size()) {
            if (i + 3 > stream.size()) return false;
            const uint8_t method = stream[i];
            const std::size_t count = (std::size_t{stream[i + 1]} << 8) | stream[i + 2];
            i += 3;
            if (method == 5) {
                for (std::size_t k = 0; k < count; ++k) rows.push_back(seed);
                continue;
            }
            if (i + count > stream.size()) return false;
            const uint8_t* d = stream.data() + i;
            i += count;
            if (method == 0) {
                Bytes row(d, d + count);
                row.resize(width, 0);
                seed = row;
            } else if (method == 2) {
                bool ok = true;
                Bytes row = unpackBits(d, count, &ok);
                if (!ok) return false;
                row.resize(width, 0);
                seed = row;
            } else if (method == 3) {
                if (!applyDeltaRow(d, count, seed)) return false;
            } else {
                return false;
            }
            rows.push_back(seed);
        }
    }
    return true;
}

// Rows of a kind: text-like (sparse short runs of ink), line art (long
// runs and rules), photo-like (noise over a gradient), random bytes,
// blank, and pairs (the dearest for the compressing methods).
enum class RowStyle { text, lineArt, photo, random, blank, pairs };

inline Bytes makeRow(RowStyle style, std::size_t size, std::mt19937& rng, std::size_t y) {
    Bytes row(size, 0);
    std::uniform_int_distribution<int> byte(0, 255);
    switch (style) {
        case RowStyle::text:
            for (std::size_t x = 0; x < size; ++x) {
                const std::size_t word = (x / 7 + y / 3) % 11;
                if (word < 6 && (y % 60) < 40) row[x] = static_cast<uint8_t>(byte(rng) & (byte(rng) | 0x3C));
            }
            break;
        case RowStyle::lineArt:
            for (std::size_t x = 0; x < size; ++x) {
                if (y % 50 < 2 || x % 97 < 1 || (x + y) % 211 < 2) row[x] = 0xFF;
            }
            break;
        case RowStyle::photo:
            for (std::size_t x = 0; x < size; ++x) {
                const int base = static_cast<int>((x * 255) / (size ? size : 1) + y) % 256;
                row[x] = static_cast<uint8_t>(std::clamp(base + (byte(rng) % 9) - 4, 0, 255));
            }
            break;
        case RowStyle::random:
            for (auto& b : row) b = static_cast<uint8_t>(byte(rng));
            break;
        case RowStyle::blank:
            break;
        case RowStyle::pairs:
            // Pairs of equal bytes, and every other byte changing from the
            // row before: the dearest rows for PackBits and delta rows.
            for (std::size_t x = 0; x < size; ++x) {
                row[x] = static_cast<uint8_t>(x % 2 == 0 || y % 2 ? (x / 2) * 37 + y : 0xA5);
            }
            break;
    }
    return row;
}

inline Bytes complemented(Bytes b) {
    for (auto& x : b) x = static_cast<uint8_t>(~x);
    return b;
}

}  // namespace rastertest
