/*
 * Implements the stages that read a bitmap row by row, place it, scale it, cut it to a clip and
 * dither it to one bit per pixel. A stage is linked to its upstream, then started, and start()
 * works out sizes, phases and buffers from what the upstream reports; an answer of 0 means the
 * stage cannot work. Rows are pulled: produceRow fetches from the upstream, changes the row and
 * fills in its index, length and repeat count. A row of length 0 with kFetchOk marks the end of
 * the image. Skipping moves the position of the stages above without delivering rows, and later
 * row indices still count the skipped ones.
 */
#include "graphics/raster_stages.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/dither_matrix.h"
#include "runtime/heap.h"

using namespace graphics;

namespace {

uint8_t* allocate(uint32_t size) {
    // At least one byte is asked for, so a null answer means failure even for size 0.
    auto* block = static_cast<uint8_t*>(runtime::malloc(size ? size : 1));
    if (block) std::memset(block, 0, size ? size : 1);
    return block;
}

void release(uint8_t*& block) {
    runtime::free(block);
    // Cleared so that start() can run again, and the destructor after it, without freeing the
    // block twice.
    block = nullptr;
}

#if defined(__SSE2__)
// Each byte with its bits in the reverse order.
constexpr std::array<uint8_t, 256> reversedBits() {
    std::array<uint8_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = 0;
        // Bit b moves to bit 7 - b: 0x16 (00010110) becomes 0x68 (01101000).
        for (uint32_t b = 0; b < 8; ++b) r |= ((i >> b) & 1u) << (7 - b);
        table[i] = static_cast<uint8_t>(r);
    }
    return table;
}
constexpr std::array<uint8_t, 256> kReversedBits = reversedBits();
#endif

// An inverted rectangle gives 0 rather than a huge unsigned width.
uint32_t widthOf(const GRect16& r) { return r.right > r.left ? static_cast<uint32_t>(r.right - r.left) : 0; }
uint32_t heightOf(const GRect16& r) { return r.bottom > r.top ? static_cast<uint32_t>(r.bottom - r.top) : 0; }

// The colour of a palette entry as red, green, blue; false for an entry
// that is no colour.
bool rgbOf(const GColor* colour, uint8_t& red, uint8_t& green, uint8_t& blue) {
    const auto* rgb = dynamic_cast<const GRGBColor*>(colour);
    if (!rgb) return false;
    red = rgb->red();
    green = rgb->green();
    blue = rgb->blue();
    return true;
}

// The pixel at index x of a packed row of `bits` bits per pixel (1, 2, 4
// or 8), as its value.
inline uint32_t pixelAt(const uint8_t* row, uint32_t x, uint32_t bits) {
    if (bits == 8) return row[x];
    const uint32_t bit = x * bits;
    // The first pixel of a byte sits in its high bits. With 2 bits and x = 5, bit is 10 and shift
    // is 4, which picks bits 5 and 4 of byte 1.
    const uint32_t shift = 8 - bits - bit % 8;
    return (row[bit / 8] >> shift) & ((1u << bits) - 1u);
}

inline void putPixel(uint8_t* row, uint32_t x, uint32_t bits, uint32_t value) {
    if (bits == 8) {
        row[x] = static_cast<uint8_t>(value);
        return;
    }
    const uint32_t bit = x * bits;
    const uint32_t shift = 8 - bits - bit % 8;
    // Bits are only added, so the row must be zeroed beforehand and the value must fit in the
    // given number of bits.
    row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (value << shift));
}

}  // namespace

// ---------------------------------------------------------------------------
// The bitmap source

GBitmapSource::GBitmapSource(int mode, const GRect16& source, const GBitmap& bitmap)
    : bitmap_(bitmap), mode_(mode) {
    // Never outside the bitmap.
    const auto w = static_cast<int32_t>(std::min<uint32_t>(bitmap_.width(), 0x7FFF));
    // Capped at 0x7FFF because rectangle edges are 16-bit signed.
    const auto h = static_cast<int32_t>(std::min<uint32_t>(bitmap_.height(), 0x7FFF));
    source_.left = static_cast<int16_t>(std::clamp<int32_t>(source.left, 0, w));
    // Clamped from the left edge already fixed, so a rectangle outside the bitmap or inverted
    // becomes empty: for a width of 100, 120 to 150 becomes 100 to 100.
    source_.right = static_cast<int16_t>(std::clamp<int32_t>(source.right, source_.left, w));
    source_.top = static_cast<int16_t>(std::clamp<int32_t>(source.top, 0, h));
    source_.bottom = static_cast<int16_t>(std::clamp<int32_t>(source.bottom, source_.top, h));
    currentRow_ = source_.top;
    const uint32_t depth = bitmap_.bitsPerPixel();
    toGray_ = depth == 24 && (mode == kRasterModeGray || mode == kRasterModeGrayComplemented ||
                              mode == kRasterModeGrayInverted);
    // Later stages size and read their rows by this depth, so a 24-bit bitmap read as gray must
    // report 8.
    bits_ = static_cast<uint8_t>(toGray_ ? 8 : depth);
    rowBytes_ = bitmap_.bytesForSpan(static_cast<uint32_t>(source_.left), static_cast<uint32_t>(source_.right));
    GPaletteTable* own = bitmap_.palette();
    if (mode == kRasterModeGrayComplemented && own && !toGray_) {
        // Without it the rows would be read through the bitmap's own
        // colours, uncomplemented.
        auto* table = new GPaletteTable(nullptr, 0);
        if (table) {
            for (uint32_t i = 0; i < own->entries(); ++i) {
                uint8_t r = 0, g = 0, b = 0;
                if (!rgbOf(own->entry(i), r, g, b)) continue;
                if (!table->append(GRGBColor(static_cast<uint8_t>(255 - r), static_cast<uint8_t>(255 - g),
                                             static_cast<uint8_t>(255 - b), graphics::kOpaque)))
                    lacksMemory_ = true;
            }
            complemented_ = GCountedHandle<GPaletteTable>(table);
        } else {
            lacksMemory_ = true;
        }
    }
}

GBitmapSource::~GBitmapSource() = default;

void GBitmapSource::skipRows(uint32_t count) {
    // The 64-bit sum cannot wrap for a large count, and the position stops at the bottom edge.
    const int64_t next = std::min<int64_t>(int64_t{currentRow_} + count, source_.bottom);
    currentRow_ = static_cast<int32_t>(next);
    // Counts the skipped rows too, so the next row's index is still its distance from the top of
    // the source rectangle; the clip stage relies on this.
    outputRow_ += count;
}

GPaletteTable* GBitmapSource::palette() const {
    // Rows turned to gray hold the levels themselves; with no palette, the dither stage takes
    // 8-bit values as they are.
    if (toGray_) return nullptr;
    if (mode_ == kRasterModeGrayComplemented && complemented_) return complemented_.get();
    return bitmap_.palette();
}

uint16_t GBitmapSource::produceRow(uint8_t* buffer, GScanlineRow& row) {
    // The row is left untouched here, which the stages below read as length 0, the end of the
    // image.
    if (currentRow_ >= source_.bottom || !rowBytes_) return kFetchOk;
    const uint32_t n = bitmap_.readSpan(buffer, static_cast<uint32_t>(source_.left),
                                        static_cast<uint32_t>(source_.right), static_cast<uint32_t>(currentRow_),
                                        mode_);
    if (!n) return kFetchOk;
    ++currentRow_;
    // In complemented mode a bitmap with a palette keeps its bytes, because palette() already
    // answers the complemented colours; flipping the indices as well would look up the wrong
    // entries. Inverted mode flips the bytes at any depth.
    if ((mode_ == kRasterModeGrayComplemented && toGray_) || mode_ == kRasterModeGrayInverted) {
        for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
    }
    row.index = static_cast<uint16_t>(outputRow_++);
    row.length = n;
    row.repeat = 1;
    row.covered = 1;
    return kFetchOk;
}

// ---------------------------------------------------------------------------
// The place stage

void GPlaceStage::skipRows(uint32_t count) {
    // A clip stage after this one skips its top rows through here.
    if (upstream_) upstream_->skipRows(count);
}

uint16_t GPlaceStage::produceRow(uint8_t* buffer, GScanlineRow& row) {
    // The row lands straight in the caller's buffer with its index and repeat unchanged.
    return fetchUpstream(buffer, rowBufferSize(), row);
}

// ---------------------------------------------------------------------------
// The scale stage

GScaleStage::~GScaleStage() {
    release(sourceRow_);
    release(heldRow_);
}

// Prepares a nearest-pixel scaler. Rows are picked by an error term kept in remainder_, pixels by
// resampleRow, and the two directions are independent. It can be called again, since the counters
// are reset and the old buffers released.
int GScaleStage::start() {
    if (!upstream_) return 0;
    const GRect16 source = upstream_->bounds();
    sourceWidth_ = widthOf(source);
    sourceHeight_ = heightOf(source);
    destWidth_ = widthOf(destination_);
    destHeight_ = heightOf(destination_);
    // Both sizes are divisors later on, so an empty source or destination is refused.
    if (!sourceWidth_ || !sourceHeight_ || !destWidth_ || !destHeight_) return 0;
    bits_ = upstream_->bitsPerPixel();
    across_ = sourceWidth_ != destWidth_;
    // The depth matters only when the width changes; rows of equal width are passed on as bytes
    // whatever they hold.
    if (across_ && bits_ != 1 && bits_ != 4 && bits_ != 8 && bits_ != 24) return 0;
    outBytes_ = static_cast<uint32_t>((uint64_t{bits_} * destWidth_ + 7) / 8);
    // When reducing, starting at the source height makes the first step take source row 0 without
    // a skip; when enlarging the term starts at 0.
    remainder_ = destHeight_ < sourceHeight_ ? sourceHeight_ : 0;
    outputRow_ = 0;
    heldRepeats_ = 0;
    release(sourceRow_);
    release(heldRow_);
    if (across_) {
        // Rows of a different width need a buffer of their own, because resampling cannot read and
        // write the same one.
        sourceRowSize_ = upstream_->rowBufferSize();
        sourceRow_ = allocate(sourceRowSize_);
        if (!sourceRow_) return noMemory();
    }
    // Only enlarging in height makes a source row stand for several output rows, so only then may
    // repeats have to be held back.
    if (destHeight_ > sourceHeight_) {
        heldRow_ = allocate(rowBufferSize());
        if (!heldRow_) return noMemory();
    }
    return GScanlineSource::start();
}

uint32_t GScaleStage::rowBufferSize() const {
    const uint32_t upstream = upstream_ ? upstream_->rowBufferSize() : 0;
    // Has room for either form, since with equal widths the upstream writes its row directly into
    // the caller's buffer. outBytes_ must therefore be set before this is used in start().
    return std::max(upstream, outBytes_);
}

// Brings the error term to where `count` single output rows would have left it, and skips upstream
// the source rows used up on the way.
void GScaleStage::skipRows(uint32_t count) {
    if (!upstream_ || !started_ || !count) return;
    heldRepeats_ = 0;
    const uint64_t n = count;
    const uint64_t s = sourceHeight_;
    const uint64_t d = destHeight_;
    uint64_t skip = 0;
    if (d < s) {
        // The step in produceRow done n times at once. Reducing 5 rows to 2, the term starts at 5;
        // skipping 2 rows gives skip = (10 + 2 - 5) / 2 = 3 and a new term of 6 + 5 - 10 = 1.
        skip = (n * s + d - remainder_) / d;
        remainder_ = static_cast<uint32_t>(d * skip + remainder_ - n * s);
    } else {
        const uint64_t t = n * s + remainder_;
        // Only source rows that are wholly passed are skipped. Enlarging 2 rows to 5, skipping 1
        // gives t = 2, so no source row is skipped and source row 0 still stands for the next 2
        // output rows.
        skip = t / d;
        remainder_ = static_cast<uint32_t>(t % d);
    }
    outputRow_ += count;
    if (skip) upstream_->skipRows(static_cast<uint32_t>(std::min<uint64_t>(skip, 0xFFFFFFFFu)));
}

void GScaleStage::resampleRow(const uint8_t* in, uint8_t* out) const {
    if (bits_ == 24) {
        resampleColourRow(in, out);
        return;
    }
    // Needed because putPixel only adds bits; it also clears the padding after the last pixel.
    std::memset(out, 0, outBytes_);
    // Source pixel k stands for the output pixels from floor(k x step) to
    // floor((k + 1) x step), step = destination / source width in 16.16.
    const uint64_t step = (uint64_t{destWidth_} * 65536 + sourceWidth_ - 1) / sourceWidth_;
    uint64_t accumulator = 0;
    uint32_t x = 0;
    for (uint32_t k = 0; k < sourceWidth_ && x < destWidth_; ++k) {
        const uint64_t before = accumulator >> 16;
        accumulator += step;
        uint64_t count = (accumulator >> 16) - before;
        // When reducing, a source pixel that crosses no whole output position is dropped: from 5
        // to 2 pixels, only pixels 2 and 4 are written.
        if (!count) continue;
        const uint32_t value = pixelAt(in, k, bits_);
        for (; count && x < destWidth_; --count, ++x) putPixel(out, x, bits_, value);
    }
}

void GScaleStage::resampleColourRow(const uint8_t* in, uint8_t* out) const {
    // An error term e, starting at the source width S, steps through the
    // source as output pixel x takes source pixel floor(x x S / D) (D the
    // destination width), as the rows are chosen.
    const uint64_t s = sourceWidth_;
    const uint64_t d = destWidth_;
    uint64_t e = s;
    uint32_t k = 0;
    const auto put = [&](uint32_t x) {
        // The index is held at the last source pixel, so a step past the end cannot read beyond
        // the row.
        std::memcpy(out + 3 * std::size_t{x}, in + 3 * std::size_t{std::min<uint32_t>(k, sourceWidth_ - 1)}, 3);
    };
    if (d > s) {
        // Enlarging: each source pixel is written until e, growing by S for
        // each output pixel, has reached D (then e loses D).
        for (uint32_t x = 0; x < destWidth_; ++x) {
            put(x);
            // From 2 to 5 pixels, e is 2, 4, 6, 3, 5 at this test, so the source pixels taken are
            // 0, 0, 0, 1, 1.
            if (e >= d) {
                e -= d;
                ++k;
            }
            e += s;
        }
        return;
    }
    // Reducing: each output pixel takes one source pixel; the source pixels
    // before it are skipped while e, growing by D, stays at or below S (then
    // e loses S).
    for (uint32_t x = 0; x < destWidth_; ++x) {
        e += d;
        // From 5 to 2 pixels, e is 7 for the first output pixel, which takes source pixel 0; for
        // the second it is 4, so pixel 1 is passed over and pixel 2 is taken.
        while (e <= s) {
            ++k;
            e += d;
        }
        put(x);
        e -= s;
        ++k;
    }
}

uint16_t GScaleStage::produceRow(uint8_t* buffer, GScanlineRow& row) {
    if (heldRepeats_) {
        // The rest of a row that stands for more rows than one delivery says.
        std::memcpy(buffer, heldRow_, heldLength_);
        // The repeat count travels in one byte, so a long run goes out in several deliveries.
        const uint32_t now = std::min(heldRepeats_, kRepeatMax);
        heldRepeats_ -= now;
        row.index = static_cast<uint16_t>(outputRow_);
        row.length = heldLength_;
        row.repeat = static_cast<uint8_t>(now);
        row.covered = 1;
        outputRow_ += now;
        return kFetchOk;
    }
    if (!started_ || outputRow_ >= destHeight_) return kFetchOk;

    // How many output rows the next source row stands for.
    uint32_t stands = 1;
    const uint32_t s = sourceHeight_;
    const uint32_t d = destHeight_;
    if (d > s) {
        // Enlarging 2 rows to 5: the first row has left = 5, stands for 3 rows and leaves a term
        // of 1; the second has left = 4, stands for 2 and leaves 0.
        const uint32_t left = d - remainder_;
        stands = left / s;
        if (left % s) {
            ++stands;
            remainder_ = s - left % s;
        } else {
            remainder_ = 0;
        }
    } else if (d < s) {
        // c is how far to move in the source, the row delivered included. Reducing 5 rows to 2, c
        // is 1 and then 2, so source rows 0 and 2 are delivered and row 1 is skipped.
        const uint32_t c = (s + d - remainder_) / d;
        remainder_ = d * c + remainder_ - s;
        if (c > 1) upstream_->skipRows(c - 1);
    }
    // Keeps the repeats from running past the bottom of the destination.
    stands = std::min(stands, destHeight_ - outputRow_);

    GScanlineRow in;
    uint8_t* target = across_ ? sourceRow_ : buffer;
    const uint32_t room = across_ ? sourceRowSize_ : rowBufferSize();
    const uint16_t status = fetchUpstream(target, room, in);
    if (status) return status;
    if (in.length == 0) return kFetchOk;  // the upstream is exhausted
    uint32_t length = in.length;
    if (across_) {
        if (in.length < (uint64_t{bits_} * sourceWidth_ + 7) / 8) {
            // The buffer still holds the previous row, so the tail of a short row is zeroed lest
            // old pixels be resampled into this one.
            std::memset(sourceRow_ + in.length, 0, sourceRowSize_ - std::min(in.length, sourceRowSize_));
        }
        resampleRow(sourceRow_, buffer);
        length = outBytes_;
    }
    if (stands == 0) stands = 1;
    const uint32_t now = std::min(stands, kRepeatMax);
    if (stands > now && heldRow_) {
        // Kept because the caller's buffer belongs to the caller between deliveries; the next
        // calls copy the row from here until heldRepeats_ is 0.
        std::memcpy(heldRow_, buffer, length);
        heldLength_ = length;
        heldRepeats_ = stands - now;
    }
    row.index = static_cast<uint16_t>(outputRow_);
    row.length = length;
    row.repeat = static_cast<uint8_t>(now);
    row.covered = 1;
    outputRow_ += now;
    return kFetchOk;
}

// ---------------------------------------------------------------------------
// The clip stage

int GClipStage::start() {
    // Only a clip that keeps the inside of its rectangle can be applied by cutting rows, so an
    // exclusive one is refused.
    if (!upstream_ || !clip_ || clip_->isExclusive() != 0) return 0;
    GRect16 rect;
    if (!clip_->boundingRectangle(rect)) return 0;
    const GRect16 up = upstream_->bounds();
    GRect16 c;
    c.left = std::max(up.left, rect.left);
    c.top = std::max(up.top, rect.top);
    c.right = std::min(up.right, rect.right);
    c.bottom = std::min(up.bottom, rect.bottom);
    // Refused when nothing would remain or when nothing would be cut; in both cases the chain goes
    // on without this stage.
    if (c.right <= c.left || c.bottom <= c.top || c == up) return 0;
    clipped_ = c;
    bits_ = upstream_->bitsPerPixel();
    skip_ = static_cast<uint32_t>(c.top - up.top);
    leftOffset_ = static_cast<uint32_t>(c.left - up.left);
    // The left edge may fall inside a byte: 1-bit pixels cut by 10 start one whole byte and 2 bits
    // in.
    bitOffset_ = (uint32_t{bits_} * leftOffset_) % 8;
    const uint64_t bitsWide = uint64_t{bits_} * widthOf(c);
    outBytes_ = static_cast<uint32_t>((bitsWide + 7) / 8);
    // Keeps the used high bits of the last byte: 13 bits wide leaves 5 over, and 0xFF00 >> 5 has
    // the low byte 0xF8.
    lastMask_ = bitsWide % 8 ? static_cast<uint8_t>(0xFF00u >> (bitsWide % 8)) : 0xFF;
    skipped_ = false;
    reached_ = 0;
    return GScanlineSource::start();
}

void GClipStage::skipRows(uint32_t count) {
    if (upstream_) upstream_->skipRows(count);
}

// One byte more than the upstream asks for; produceRow offers the upstream the size without it.
uint32_t GClipStage::rowBufferSize() const { return upstream_ ? upstream_->rowBufferSize() + 1 : 0; }

GRect16 GClipStage::bounds(GRect16& rect) const {
    if (!started_) return GScanlineSource::bounds(rect);
    // Once started, the stages below see the clipped rectangle; the dither stage takes its width
    // and pattern phase from it.
    return rect = clipped_;
}

uint16_t GClipStage::produceRow(uint8_t* buffer, GScanlineRow& row) {
    if (!started_) return fetchUpstream(buffer, rowBufferSize(), row);
    if (!skipped_) {
        // Done once, at the first row asked for, since a second skip would lose visible rows.
        skipped_ = true;
        if (skip_) upstream_->skipRows(skip_);
    }
    const uint32_t height = heightOf(clipped_);
    // The bottom is reached: nothing more is read from above.
    if (reached_ >= height) return kFetchOk;
    const uint32_t room = rowBufferSize() - 1;
    GScanlineRow in;
    for (;;) {
        const uint16_t status = fetchUpstream(buffer, room, in);
        if (status) return status;
        if (in.length == 0) return kFetchOk;
        // Rows above the clipped top (from a stage that did not skip them)
        // are passed over; a repeat that reaches into the clip is cut.
        const uint32_t repeat = in.repeat ? in.repeat : 1;
        // Indices count from the top of the upstream's image whether or not it honoured the skip.
        // With skip_ 10, a row at 8 repeated 2 times ends above the clip and is dropped; repeated
        // 5 times it becomes row 10 repeated 3 times.
        if (in.index + repeat <= skip_) continue;
        if (in.index < skip_) {
            in.repeat = static_cast<uint8_t>(in.index + repeat - skip_);
            in.index = static_cast<uint16_t>(skip_);
        }
        break;
    }
    // From here on, rows are counted from the top of the clipped rectangle.
    const uint32_t index = in.index - skip_;
    // Below the clipped bottom: the image ends here.
    if (index >= height) return kFetchOk;
    uint32_t repeat = in.repeat ? in.repeat : 1;
    if (index + repeat > height) repeat = height - index;
    // Remembered so that the next call ends the image without fetching another row.
    reached_ = index + repeat;

    const uint32_t length = in.length;
    const uint32_t shift = uint32_t{bits_} * leftOffset_ / 8;
    // Bytes past the end of a short row read as zero, not as leftovers in the buffer.
    auto byteAt = [&](uint32_t i) -> uint8_t { return i < length ? buffer[i] : 0; };
    if (bitOffset_ == 0) {
        // Moving within one buffer works because each byte is read from its own position or
        // further on, never from one already written.
        for (uint32_t i = 0; i < outBytes_; ++i) buffer[i] = byteAt(shift + i);
    } else {
        for (uint32_t i = 0; i < outBytes_; ++i) {
            // With a bit offset of 2, an output byte is the low 6 bits of one input byte followed
            // by the high 2 bits of the next.
            buffer[i] = static_cast<uint8_t>((byteAt(shift + i) << bitOffset_) |
                                             (byteAt(shift + i + 1) >> (8 - bitOffset_)));
        }
    }
    // Clears the bits to the right of the clip edge, which still hold pixels from outside it.
    if (outBytes_) buffer[outBytes_ - 1] &= lastMask_;
    row.index = static_cast<uint16_t>(index);
    row.length = outBytes_;
    row.repeat = static_cast<uint8_t>(repeat);
    row.covered = in.covered;
    return kFetchOk;
}

// ---------------------------------------------------------------------------
// The dither stage

GDitherStage::GDitherStage(const GRect16& destination, const GDitherMatrix* matrix, GrayConversion gray)
    : destination_(destination), matrix_(matrix), gray_(gray ? gray : &defaultGray) {
    // The order gives the output bits their meaning: 0 is black, and 1, set where the gray reaches
    // the threshold, is white.
    GRGBColor black(0, 0, 0, kOpaque);
    GRGBColor white(255, 255, 255, kOpaque);
    const GColor* colours[] = {&black, &white};
    auto* palette = new GPaletteTable(colours, 2);
    // Checking the count also catches a palette that was made but could not take both colours.
    if (!palette || palette->entries() != 2) lacksMemory_ = true;
    palette_ = GCountedHandle<GPaletteTable>(palette);
}

GDitherStage::~GDitherStage() { release(input_); }

// Prepares everything that stays the same from row to row: the gray of each pixel value, where the
// matrix starts against the image, and the length of the repeated threshold row.
int GDitherStage::start() {
    if (!upstream_) return 0;
    bits_ = upstream_->bitsPerPixel();
    if (bits_ != 1 && bits_ != 4 && bits_ != 8) return 0;
    // Matrices come from stored configurations: only those whose rows fit
    // the threshold row, and that have cells at all, are tiled.
    if (!matrix_ || !matrix_->hasCells() || matrix_->width() > kDitherRowMax) return 0;
    inputSize_ = upstream_->rowBufferSize();
    release(input_);
    // The input needs its own buffer, because a repeated row is dithered again from it after the
    // output has been written.
    input_ = allocate(inputSize_);
    if (!input_) return noMemory();

    const uint32_t levels = 1u << bits_;
    const uint32_t positions = 8 / bits_;
    // The gray of each pixel value, found under the value in each of its
    // bit positions within a byte.
    auto fill = [&](uint32_t value, uint8_t gray) {
        // With 4 bits, value 3 is entered at 0x03 and 0x30, so a pixel masked out of its byte is
        // looked up without shifting it down.
        for (uint32_t j = 0; j < positions; ++j) table_[(value << (bits_ * j)) & 0xFF] = gray;
    };
    GPaletteTable* palette = upstream_->palette();
    if (palette) {
        // Entries beyond what the depth can address are ignored.
        const uint32_t count = std::min(palette->entries(), levels);
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t r = 0, g = 0, b = 0;
            if (rgbOf(palette->entry(i), r, g, b)) fill(i, gray_(r, g, b));
        }
    } else {
        // Without a palette the values are gray levels: 8-bit values as
        // they are, fewer bits spread over 0 to 255.
        for (uint32_t i = 0; i < levels; ++i) fill(i, static_cast<uint8_t>(i * 255 / (levels - 1)));
    }

    const GRect16 up = upstream_->bounds();
    // Taken from the upstream and not from destination_, because a clip stage may have narrowed
    // the rows.
    width_ = widthOf(up);
    outBytes_ = (width_ + 7) / 8;
    const auto w = static_cast<int32_t>(matrix_->width());
    const auto h = static_cast<int32_t>(matrix_->height());
    // The phase comes from the device position, so a clipped image keeps the pattern it would have
    // unclipped. Adding w before the second remainder handles negative edges: left -3 with w = 8
    // gives 5.
    xPhase_ = static_cast<uint32_t>(((up.left % w) + w) % w);
    yPhase_ = static_cast<uint32_t>(((up.top % h) + h) % h);
    pending_ = 0;
    // The smallest multiple of the matrix width that 16 divides, so steps of 8 or 16 pixels always
    // wrap exactly at its end: a width of 12 gives 48.
    uint32_t period = w;
    while (period % 16) period += w;
    bool same = true, complement = true;
    for (uint32_t i = 0; i < 256; ++i) {
        // Finds tables that leave values alone or complement them, so the 16-pixel loop can
        // compare the input directly without looking up each pixel.
        same = same && table_[i] == i;
        complement = complement && table_[i] == 255 - i;
    }
    grayOfValue_ = same ? GrayOfValue::same : complement ? GrayOfValue::complement : GrayOfValue::table;
    spanLength_ = period;
    // No matrix row has this number, so the first row fills the span.
    spanRow_ = UINT32_MAX;
    return GScanlineSource::start();
}

uint16_t GDitherStage::produceRow(uint8_t* buffer, GScanlineRow& row) {
    if (!started_) return kFetchOk;
    uint32_t index = 0;
    uint8_t covered = 1;
    // An upstream row that stands for several is dithered afresh for each of them, since each
    // meets a different matrix row; input_ still holds its pixels.
    if (pending_) {
        --pending_;
        index = nextIndex_++;
    } else {
        GScanlineRow in;
        const uint16_t status = fetchUpstream(input_, inputSize_, in);
        if (status) return status;
        if (in.length == 0) return kFetchOk;
        if (in.length < inputSize_) std::memset(input_ + in.length, 0, inputSize_ - in.length);
        index = in.index;
        nextIndex_ = index + 1u;
        pending_ = in.repeat > 1 ? in.repeat - 1u : 0;
        covered = 1;
    }
    const uint32_t w = matrix_->width();
    const uint32_t h = matrix_->height();
    const uint32_t matrixRow = (yPhase_ + index) % h;
    if (bits_ == 8) {
        // Whole bytes of pixels at a time against the repeated row.
        if (matrixRow != spanRow_) {
            matrix_->copyRow(thresholds_, kDitherRowMax, static_cast<uint16_t>(xPhase_),
                             static_cast<uint16_t>(matrixRow));
            for (uint32_t k = 0; k < spanLength_; ++k) span_[k] = thresholds_[k % w];
            spanRow_ = matrixRow;
        }
        const uint8_t* in = input_;
        uint32_t at = 0;
        uint8_t* out = buffer;
#if defined(__SSE2__)
        // Sixteen pixels a step: a lane is set where its gray reaches its
        // threshold (unsigned: the larger of the two is the gray). A
        // complemented value v reaches t where v is at most ~t.
        const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
        for (uint32_t n = width_ / 16; n; --n, in += 16, out += 2) {
            const uint8_t* grays = in;
            uint8_t looked[16];
            if (grayOfValue_ == GrayOfValue::table) {
                for (uint32_t k = 0; k < 16; ++k) looked[k] = table_[in[k]];
                grays = looked;
            }
            const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grays));
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(span_ + at));
            // For the complemented case, an input of 100 means gray 155. Against a threshold of
            // 150, ~t is 105 and 100 is at most that, so the lane is set, just as 155 reaches 150.
            const __m128i reached = grayOfValue_ == GrayOfValue::complement
                                        ? _mm_cmpeq_epi8(_mm_min_epu8(g, _mm_xor_si128(t, ones)), g)
                                        : _mm_cmpeq_epi8(_mm_max_epu8(g, t), g);
            const auto lanes = static_cast<uint32_t>(_mm_movemask_epi8(reached));
            // Lane k is bit k; the first pixel of a byte is its high bit.
            out[0] = kReversedBits[lanes & 0xFFu];
            out[1] = kReversedBits[lanes >> 8];
            at += 16;
            if (at == spanLength_) at = 0;
        }
#endif
        // Counts the groups of 8 left over from the wide loop, or all of them where that loop is
        // not compiled in. A width of 29 leaves 13 pixels: one group here and 5 in the rest below.
        const uint32_t whole = (width_ - static_cast<uint32_t>(in - input_)) / 8;
        for (uint32_t b = 0; b < whole; ++b, in += 8) {
            const uint8_t* t = span_ + at;
            uint32_t bits = 0;
            for (uint32_t k = 0; k < 8; ++k) bits = (bits << 1) | (table_[in[k]] >= t[k] ? 1u : 0u);
            out[b] = static_cast<uint8_t>(bits);
            at += 8;
            if (at == spanLength_) at = 0;
        }
        if (const uint32_t rest = width_ % 8) {
            uint32_t bits = 0;
            // No wrap is needed: `at` is a multiple of 8 below a length that is a multiple of 16,
            // so the next 7 thresholds still lie in the span.
            for (uint32_t k = 0; k < rest; ++k) bits = (bits << 1) | (table_[in[k]] >= span_[at + k] ? 1u : 0u);
            // Moves the last pixels to the high end of the byte: 5 pixels shift up by 3, and the
            // padding bits are 0.
            out[whole] = static_cast<uint8_t>(bits << (8 - rest));
        }
    } else {
        matrix_->copyRow(thresholds_, kDitherRowMax, static_cast<uint16_t>(xPhase_), static_cast<uint16_t>(matrixRow));
        // Cleared first because the loop below only sets bits.
        std::memset(buffer, 0, outBytes_);
        uint32_t position = 0;
        const uint32_t mask = (1u << bits_) - 1u;
        for (uint32_t x = 0; x < width_; ++x) {
            const uint32_t bit = x * bits_;
            const uint32_t shift = 8 - bits_ - bit % 8;
            // With 4 bits and x = 3, bit is 12 and shift is 0, so the low half of byte 1 is looked
            // up as it stands.
            const uint8_t gray = table_[input_[bit / 8] & (mask << shift)];
            if (gray >= thresholds_[position])
                buffer[x / 8] = static_cast<uint8_t>(buffer[x / 8] | (0x80u >> (x % 8)));
            // Starts the matrix row again after w pixels. The phase was already given to copyRow,
            // so position starts at 0.
            if (++position == w) position = 0;
        }
    }
    row.index = static_cast<uint16_t>(index);
    row.length = outBytes_;
    // Repeats have been spread into separate rows through pending_, so a delivery stands for one
    // row.
    row.repeat = 1;
    row.covered = covered;
    return kFetchOk;
}
