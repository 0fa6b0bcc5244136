/*
 * Holds pixel images and hands out their rows in a few output forms. A GBitmap is a handle on a
 * shared GBitmapImp, which keeps the bytes, the format and the layout worked out from it; a change
 * made through one handle shows in the others. The long constructor and the stream reader fill an
 * implementation, check its layout and end in isSound, whose limits on depth and planes readSpan
 * relies on. Run-length data is expanded in that constructor, so it never reaches readSpan.
 * reduceToPalette reads spans and builds smaller bitmaps through the same constructor, and
 * GHatchPattern wraps a small one-bit tile the same way.
 */
#include "graphics/bitmap.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "runtime/heap.h"

using namespace graphics;

namespace {

// Index the mask, shift and count arrays alike. The stream record writes the three in this order,
// so renumbering them would change the stored form.
constexpr int kRed = 0;
constexpr int kGreen = 1;
constexpr int kBlue = 2;

// Each depth here has a case in readSpan's switch; a new one needs both.
bool knownDepth(uint8_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// The operands widen to int before the subtraction, so -32768 to 32767 gives 65535 without
// overflow. An inverted pair gives 0 instead of wrapping to a huge unsigned number.
uint32_t spanOf(int16_t low, int16_t high) { return high > low ? static_cast<uint32_t>(high - low) : 0; }

// Position and set-bit count of a mask.
void describeMask(uint32_t mask, uint8_t& shift, uint8_t& count) {
    // For 0x7e0 this gives shift 5 and count 6.
    shift = 0;
    count = 0;
    // Without a set bit the loop below would shift past the width of the word, so a zero mask
    // leaves here with both results 0.
    if (!mask) return;
    while (!((mask >> shift) & 1u)) ++shift;
    // Each turn clears the lowest set bit, so this counts bits and not the distance they cover: a
    // mask with a gap has a count smaller than its span.
    for (uint32_t m = mask; m; m &= m - 1) ++count;
}

// A component of `count` bits brought to 8 bits. A count of 0 gives 0;
// the arithmetic is 64-bit, so a full 32-bit mask cannot overflow.
uint8_t scaleComponent(uint32_t value, uint8_t count) {
    // layoutOf leaves a count of 0 for an empty mask; going on would make top 0 and divide by it
    // below.
    if (count == 0) return 0;
    // A mask of eight bits with a gap, such as 0x17F, can yield 383, hence the cap.
    if (count == 8) return static_cast<uint8_t>(value > 255 ? 255 : value);
    // The largest number that `count` adjoining bits can hold, 31 for 5 bits and 1023 for 10.
    const uint64_t top = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    uint64_t result = 0;
    if (count > 8) {
        // Ten bits: 1023 / 255 is 4, and 1023 / 4 is 255 again, so the full value stays full.
        const uint64_t divisor = top / 255;
        result = divisor ? value / divisor : value;
    } else {
        // The factor is a whole number: 4 bits use 255 / 15 = 17, so 15 becomes 255; 5 bits use
        // 255 / 31 = 8, so 31 becomes 248.
        result = static_cast<uint64_t>(value) * (255 / top);
    }
    // Values above top, which masks with gaps can give, are capped here instead of wrapping in the
    // cast.
    return static_cast<uint8_t>(result > 255 ? 255 : result);
}

// Null means either nothing to copy or no memory; a caller that cares must look at the size. The
// copy belongs to the caller and goes back through runtime::free.
uint8_t* copyBytes(const uint8_t* data, uint32_t size) {
    if (!data || !size) return nullptr;
    auto* copy = static_cast<uint8_t*>(runtime::malloc(size));
    if (copy) std::memcpy(copy, data, size);
    return copy;
}

// Bit i (from the most significant) of a packed row.
int bitAt(const uint8_t* row, uint32_t i) { return (row[i / 8] >> (7 - i % 8)) & 1; }
// The even pixel sits in the high half: 0xA5 holds 0xA for pixel 0 and 5 for pixel 1.
uint8_t nibbleAt(const uint8_t* row, uint32_t i) {
    return static_cast<uint8_t>((i % 2) ? (row[i / 2] & 0x0F) : (row[i / 2] >> 4));
}

}  // namespace

// --- Run-length expansion --------------------------------------------------------------------------

namespace graphics {

namespace {

// Writes pixels into the buffer at a moving position; a full row continues
// on the next one; nothing is written past the last row.
class RunWriter {
public:
    // The stride is in bytes, the width in pixels. Nothing here compares the two, so the caller
    // must first make sure that a row of that width fits the stride, as expandRunLength does.
    RunWriter(uint8_t* out, uint32_t stride, uint32_t rows, uint32_t width, int bits)
        : out_(out), stride_(stride), rows_(rows), width_(width), bits_(bits) {}

    void put(uint8_t value) {
        // With no columns each pixel would count as the start of a new row and be written at
        // column 0.
        if (width_ == 0) return;
        // The step to the next row waits for a pixel that needs it. A row just filled keeps x_
        // equal to width_, which full() uses to recognise a finished last row.
        if (x_ >= width_) {
            x_ = 0;
            ++row_;
        }
        if (row_ >= rows_) return;
        uint8_t* row = out_ + static_cast<std::size_t>(row_) * stride_;
        if (bits_ == 8) {
            row[x_] = value;
        } else if (x_ % 2 == 0) {
            // The other half of the byte is kept, because a neighbouring pixel may already be
            // there.
            row[x_ / 2] = static_cast<uint8_t>((row[x_ / 2] & 0x0F) | (value << 4));
        } else {
            row[x_ / 2] = static_cast<uint8_t>((row[x_ / 2] & 0xF0) | (value & 0x0F));
        }
        ++x_;
        // Counts stored pixels only; those skipped by move() or dropped after the last row are not
        // in it.
        ++written_;
    }
    void endLine() {
        if (x_ > 0) {
            x_ = 0;
            ++row_;
        }
    }
    // False when the move leaves the image.
    bool move(uint32_t right, uint32_t down) {
        // The sums are 64-bit so that they cannot wrap and pass the test. A column equal to the
        // width is allowed, since the next put() moves on from it; a row equal to the row count is
        // not.
        const uint64_t x = uint64_t{x_} + right;
        const uint64_t row = uint64_t{row_} + down;
        if (x > width_ || row >= rows_) return false;
        x_ = static_cast<uint32_t>(x);
        row_ = static_cast<uint32_t>(row);
        return true;
    }
    // Also true for an image without rows, so the decoding loop does not start on one.
    bool full() const { return row_ >= rows_ || (row_ + 1 == rows_ && x_ >= width_); }
    uint32_t written() const { return written_; }

private:
    uint8_t* out_;
    uint32_t stride_;
    uint32_t rows_;
    uint32_t width_;
    int bits_;
    uint32_t x_ = 0;
    uint32_t row_ = 0;
    uint32_t written_ = 0;
};

}  // namespace

// Works through the codes two bytes at a time and lets a RunWriter keep the position. The answer
// is the number of pixels stored. Data that breaks off early is no error: what was decoded before
// stays in `out`, so the caller should clear the buffer first.
uint32_t expandRunLength(int32_t compression, const uint8_t* encoded, std::size_t encodedSize, uint8_t* out,
                         uint32_t stride, uint32_t rows, uint32_t width) {
    if (!out || !encoded || (compression != kCompressionRle4 && compression != kCompressionRle8)) return 0;
    const int bits = compression == kCompressionRle4 ? 4 : 8;
    // This is the check RunWriter relies on. Five 4-bit pixels need 3 bytes, so a stride of 2 is
    // refused.
    if ((uint64_t{width} * static_cast<uint32_t>(bits) + 7) / 8 > stride) return 0;
    RunWriter writer(out, stride, rows, width, bits);
    std::size_t at = 0;
    // Both bytes of a code must be present; a single byte left over at the end is ignored.
    while (at + 2 <= encodedSize && !writer.full()) {
        const uint8_t first = encoded[at];
        const uint8_t second = encoded[at + 1];
        at += 2;
        if (first != 0) {
            // A run: `first` pixels of one byte (4-bit: its nibbles in turn).
            for (uint32_t i = 0; i < first; ++i) {
                // In 4-bit data the pair 0x05 0x12 gives the pixels 1, 2, 1, 2, 1.
                writer.put(bits == 8 ? second : static_cast<uint8_t>(i % 2 ? second & 0x0F : second >> 4));
            }
            continue;
        }
        // After a zero first byte the second is a command: 0 ends the line, 1 ends the image, 2
        // moves the position by the two bytes that follow, and 3 or more is a count of literal
        // pixels.
        if (second == 0) {
            writer.endLine();
        } else if (second == 1) {
            break;
        } else if (second == 2) {
            if (at + 2 > encodedSize) break;
            const uint8_t right = encoded[at];
            const uint8_t down = encoded[at + 1];
            at += 2;
            // The skipped pixels are not written and keep whatever the buffer held. A move out of
            // the image ends the decoding.
            if (!writer.move(right, down)) break;
        } else {
            // `second` literal pixels, padded to an even number of bytes.
            const std::size_t bytes = bits == 8 ? second : (static_cast<std::size_t>(second) + 1) / 2;
            // A literal block that is cut short is dropped whole, so the loop below reads only
            // bytes that are there.
            if (at + bytes > encodedSize) break;
            for (uint32_t i = 0; i < second; ++i) {
                writer.put(bits == 8 ? encoded[at + i] : nibbleAt(encoded + at, i));
            }
            // Five 4-bit literals take 3 bytes and one of padding, so `at` moves by 4. If the
            // padding itself is missing, `at` ends up past the data and the loop condition stops
            // there.
            at += bytes + (bytes % 2);
        }
    }
    return writer.written();
}

}  // namespace graphics

// --- GBitmapImp ------------------------------------------------------------------------------------

GBitmapImp::GBitmapImp() { computeLayout(); }

// A deep copy: bytes and palette are duplicated, unlike a copied GBitmap, which shares its
// implementation.
GBitmapImp::GBitmapImp(const GBitmapImp& other) : GObject(other) { copyFrom(other); }

// Replaces the content in place, so every handle on this implementation sees the new image.
GBitmapImp& GBitmapImp::operator=(const GBitmapImp& other) {
    if (this == &other) return *this;
    GObject::operator=(other);
    // The handles that share this implementation still do.
    const int16_t shares = referenceCount_;
    // copyFrom overwrites data_ without freeing it and sets the count to 1. The old bytes
    // therefore go first, and the saved count is put back afterwards.
    freeData();
    copyFrom(other);
    referenceCount_ = shares;
    return *this;
}

GBitmapImp::~GBitmapImp() { freeData(); }

// Borrowed bytes are only forgotten, not freed. Clearing the pointer and the flag makes a second
// call harmless. dataSize_ is left as it was, so a caller that goes on using the object must set
// it.
void GBitmapImp::freeData() {
    if (ownsBits_) runtime::free(data_);
    data_ = nullptr;
    ownsBits_ = 0;
}

// Expects that this object holds no bytes of its own, since data_ is simply overwritten. The copy
// owns its bytes even where the source only borrows them. If there is no memory the size becomes 0
// while the format stays, and planeRow then answers null for each row.
void GBitmapImp::copyFrom(const GBitmapImp& o) {
    data_ = copyBytes(o.data_, o.dataSize_);
    ownsBits_ = 1;
    dataSize_ = data_ ? o.dataSize_ : 0;
    bounds_ = o.bounds_;
    bitsPerSample_ = o.bitsPerSample_;
    planes_ = o.planes_;
    compression_ = o.compression_;
    colorOrder_ = o.colorOrder_;
    bottomUp_ = o.bottomUp_;
    rowAlignment_ = o.rowAlignment_;
    // The palette is duplicated as well, so an edit to one image's colours does not reach the
    // other.
    GPaletteTable* palette = o.palette_ ? new GPaletteTable(*o.palette_) : nullptr;
    palette_.assign(palette);
    referenceCount_ = 1;
    rowsPerSegment_ = o.rowsPerSegment_;
    layoutValue_ = o.layoutValue_;
    segmentStep_ = o.segmentStep_;
    expandedSize_ = o.expandedSize_;
    expandedSizeValid_ = o.expandedSizeValid_;
    rowBytes_ = o.rowBytes_;
    stride_ = o.stride_;
    masksGiven_ = o.masksGiven_;
    for (int i = 0; i < 3; ++i) {
        masks_[i] = o.masks_[i];
        shifts_[i] = o.shifts_[i];
        counts_[i] = o.counts_[i];
    }
    mirror_ = o.mirror_;
    gray_ = o.gray_;
}

namespace {

// Row bytes, stride, masks, shifts and counts of a format. A row alignment
// of 0 counts as 1.
struct Layout {
    uint32_t rowBytes = 0;
    uint32_t stride = 0;
    uint32_t masks[3] = {};
    uint8_t shifts[3] = {};
    uint8_t counts[3] = {};
};

// Works on plain values and touches no object, so readOwnFields can test a record's layout before
// it stores anything.
Layout layoutOf(const GRect16& bounds, uint8_t bitsPerSample, uint8_t rowAlignment, int32_t masksGiven,
                const uint32_t* masks) {
    Layout l;
    const uint32_t width = spanOf(bounds.left, bounds.right);
    // Rounded up to whole bytes: 10 pixels of 1 bit take 2 bytes, 10 pixels of 24 bits take 30.
    l.rowBytes = static_cast<uint32_t>((uint64_t{bitsPerSample} * width + 7) / 8);
    const uint32_t align = rowAlignment ? rowAlignment : 1;
    // Rounded up to the alignment: 30 bytes with an alignment of 4 give a stride of 32.
    l.stride = static_cast<uint32_t>((uint64_t{l.rowBytes} + align - 1) / align * align);
    // Only these depths pack the components into one word. For the others the masks stay 0, even
    // when the caller passed some.
    if (bitsPerSample == 16 || bitsPerSample == 32) {
        if (masksGiven) {
            for (int i = 0; i < 3; ++i) l.masks[i] = masks[i];
        } else if (bitsPerSample == 32) {
            l.masks[kRed] = 0xff0000;
            l.masks[kGreen] = 0xff00;
            l.masks[kBlue] = 0xff;
        } else {
            // The default for 16 bits is five bits for each colour, with the top bit unused.
            l.masks[kRed] = 0x7c00;
            l.masks[kGreen] = 0x3e0;
            l.masks[kBlue] = 0x1f;
        }
        // Given masks go through this too, so the shifts and counts always follow from the masks.
        for (int i = 0; i < 3; ++i) describeMask(l.masks[i], l.shifts[i], l.counts[i]);
    }
    return l;
}

}  // namespace

// Must run again after a change to the bounds, the depth, the alignment or the masks, since
// planeRow and readSpan use the stored results. masks_ is both input and output; the layout is
// returned by value, so the old masks are read before they are overwritten.
void GBitmapImp::computeLayout() {
    const Layout l = layoutOf(bounds_, bitsPerSample_, rowAlignment_, masksGiven_, masks_);
    rowBytes_ = l.rowBytes;
    stride_ = l.stride;
    for (int i = 0; i < 3; ++i) {
        masks_[i] = l.masks[i];
        shifts_[i] = l.shifts[i];
        counts_[i] = l.counts[i];
    }
}

// What has to hold before a handle takes an implementation built from given values or from a
// stream. It uses stride_, so the layout must be worked out first.
bool GBitmapImp::isSound() const {
    if (!knownDepth(bitsPerSample_) || (planes_ != 1 && planes_ != 3)) return false;
    // Three planes are read only at 1 and 8 bits; readSpan's other cases look at the first plane
    // alone.
    if (planes_ == 3 && bitsPerSample_ != 1 && bitsPerSample_ != 8) return false;
    if (bounds_.right < bounds_.left || bounds_.bottom < bounds_.top) return false;
    // Run-length data is not accepted here, because the constructor has expanded it by this point.
    if (compression_ != kCompressionNone && compression_ != kCompressionLzw) return false;
    if (dataSize_ && !data_) return false;
    if (compression_ == kCompressionNone) {
        // 100 x 50 pixels of 24 bits with an alignment of 4 need 300 * 50 = 15000 bytes. More is
        // allowed, as with the spare row after a run-length expansion. Compressed data is not
        // measured, since its length does not follow from the layout.
        const uint64_t need = uint64_t{stride_} * planes_ * spanOf(bounds_.top, bounds_.bottom);
        if (dataSize_ < need) return false;
    }
    return true;
}

// The planes of one row follow each other before the next row begins: with 3 planes and a stride
// of 100, plane 1 of row 2 starts at (2 * 3 + 1) * 100 = 700. `row` counts stored rows; turning a
// bottom-up image is the caller's work.
const uint8_t* GBitmapImp::planeRow(uint32_t row, uint32_t plane) const {
    const uint64_t offset = (uint64_t{row} * planes_ + plane) * stride_;
    // Tested on each call against the actual size, in 64 bits, so a row that is not wholly there
    // gives null instead of a pointer past the data.
    if (!data_ || offset + rowBytes_ > dataSize_) return nullptr;
    return data_ + offset;
}

QV_DEFINE_PERSISTENT(GBitmapImp, GObject, classid::GBitmapImp)
QV_DEFINE_STORED_FIELDS(GBitmapImp, GObject)

bool GBitmapImp::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* o = dynamic_cast<const GBitmapImp*>(&other);
    // The cast alone would let a derived class through; the class ids must match as well.
    if (!o || other.isA() != isA()) return false;
    // ownsBits_, referenceCount_ and gray_ are left out: they say how the object is held or used,
    // not what it contains.
    if (dataSize_ != o->dataSize_ || expandedSize_ != o->expandedSize_ ||
        expandedSizeValid_ != o->expandedSizeValid_ || bounds_ != o->bounds_ ||
        bitsPerSample_ != o->bitsPerSample_ || planes_ != o->planes_ || colorOrder_ != o->colorOrder_ ||
        compression_ != o->compression_ || bottomUp_ != o->bottomUp_ || rowAlignment_ != o->rowAlignment_ ||
        rowsPerSegment_ != o->rowsPerSegment_ || layoutValue_ != o->layoutValue_ ||
        segmentStep_ != o->segmentStep_ || stride_ != o->stride_ || rowBytes_ != o->rowBytes_ ||
        masksGiven_ != o->masksGiven_ || mirror_ != o->mirror_)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (masks_[i] != o->masks_[i] || shifts_[i] != o->shifts_[i] || counts_[i] != o->counts_[i]) return false;
    }
    if (palette_ && o->palette_ && !palette_->equals(*o->palette_)) return false;
    // The bytes come last, as the costliest test; the sizes are known to be equal here, so one
    // length serves both.
    if (dataSize_ && (!data_ || !o->data_ || std::memcmp(data_, o->data_, dataSize_) != 0)) return false;
    return true;
}

// The order and width of these fields are the record format, and readOwnFields must take them in
// the same order. A change to either needs a new kBitmapImpVersion. The share count and the gray
// function are not stored, since they mean something only in the running program.
void GBitmapImp::writeOwnFields(GFieldWriter& out) const {
    out.version(kBitmapImpVersion);
    out.i32(ownsBits_);
    out.u32(dataSize_);
    out.i16(bounds_.left);
    out.i16(bounds_.top);
    out.i16(bounds_.right);
    out.i16(bounds_.bottom);
    out.u8(bitsPerSample_);
    out.u8(planes_);
    out.i32(colorOrder_);
    out.i32(compression_);
    out.i32(bottomUp_);
    out.u8(rowAlignment_);
    out.u16(rowsPerSegment_);
    out.u32(layoutValue_);
    out.u16(segmentStep_);
    out.u32(expandedSize_);
    out.i32(expandedSizeValid_);
    out.u32(stride_);
    out.u32(rowBytes_);
    out.i32(masksGiven_);
    for (int i = 0; i < 3; ++i) {
        out.u32(masks_[i]);
        out.u8(shifts_[i]);
        out.u8(counts_[i]);
    }
    out.object(palette_.get());
    out.i32(mirror_);
    // The bytes carry no length of their own; the reader uses dataSize_ from the start of the
    // record.
    if (dataSize_ && data_) out.bytes(data_, dataSize_);
}

void GBitmapImp::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    // A record of another version is not read any further, and the object stays as it was.
    if (!in.version(version) || version != kBitmapImpVersion) return;
    // Read whole and checked before anything is replaced; a record that
    // fails is refused as a whole.
    int32_t ownsBits = 0, colorOrder = 0, compression = 0, bottomUp = 0, expandedValid = 0, masksGiven = 0;
    int32_t mirror = 0;
    uint32_t dataSize = 0, layoutValue = 0, expandedSize = 0, stride = 0, rowBytes = 0;
    GRect16 bounds;
    uint8_t bitsPerSample = 0, planes = 0, rowAlignment = 0;
    uint16_t rowsPerSegment = 0, segmentStep = 0;
    uint32_t masks[3] = {};
    uint8_t shifts[3] = {}, counts[3] = {};
    // The chain stops at the first read that fails, so no later field is taken from a wrong
    // position.
    bool ok = in.i32(ownsBits) && in.u32(dataSize) && in.i16(bounds.left) && in.i16(bounds.top) &&
              in.i16(bounds.right) && in.i16(bounds.bottom) && in.u8(bitsPerSample) && in.u8(planes) &&
              in.i32(colorOrder) && in.i32(compression) && in.i32(bottomUp) && in.u8(rowAlignment) &&
              in.u16(rowsPerSegment) && in.u32(layoutValue) && in.u16(segmentStep) && in.u32(expandedSize) &&
              in.i32(expandedValid) && in.u32(stride) && in.u32(rowBytes) && in.i32(masksGiven);
    for (int i = 0; ok && i < 3; ++i) ok = in.u32(masks[i]) && in.u8(shifts[i]) && in.u8(counts[i]);
    if (!ok) return;
    // The palette is held at once: the stream's table may name it again.
    GCountedHandle<GPaletteTable> palette(in.objectAs<GPaletteTable>());
    if (!in.good() || !in.i32(mirror)) return;
    // The layout must be the one the format gives.
    const Layout l = layoutOf(bounds, bitsPerSample, rowAlignment, masksGiven, masks);
    // Stride, row bytes, shifts and counts are stored but could be worked out, so they are worked
    // out again and compared. Otherwise a record could carry a row length that does not match its
    // width, and readSpan would read beyond the row.
    bool sound = l.stride == stride && l.rowBytes == rowBytes;
    for (int i = 0; sound && i < 3; ++i) sound = l.masks[i] == masks[i] && l.shifts[i] == shifts[i] && l.counts[i] == counts[i];
    // Asked before the allocation, so a size the stream refuses never reaches malloc.
    if (!sound || !in.canHold(dataSize)) {
        in.markFailed();
        return;
    }
    uint8_t* data = nullptr;
    if (dataSize) {
        data = static_cast<uint8_t*>(runtime::malloc(dataSize));
        if (!data || !in.bytes(data, dataSize)) {
            runtime::free(data);
            in.markFailed();
            return;
        }
    }
    freeData();
    data_ = data;
    // The stored flag is read only to keep its place in the record. The bytes were allocated just
    // above, so this object has to free them whatever the writer did.
    ownsBits_ = 1;
    dataSize_ = dataSize;
    bounds_ = bounds;
    bitsPerSample_ = bitsPerSample;
    planes_ = planes;
    colorOrder_ = colorOrder;
    compression_ = compression;
    bottomUp_ = bottomUp;
    rowAlignment_ = rowAlignment;
    palette_ = palette;
    rowsPerSegment_ = rowsPerSegment;
    layoutValue_ = layoutValue;
    segmentStep_ = segmentStep;
    expandedSize_ = expandedSize;
    expandedSizeValid_ = expandedValid;
    stride_ = stride;
    rowBytes_ = rowBytes;
    masksGiven_ = masksGiven;
    for (int i = 0; i < 3; ++i) {
        masks_[i] = masks[i];
        shifts_[i] = shifts[i];
        counts_[i] = counts[i];
    }
    mirror_ = mirror;
    // Handles that take this implementation count themselves.
    referenceCount_ = 0;
    // isSound looks at the members, so it can run only after they are set. A failure is passed on
    // through the stream: GBitmap::readOwnFields asks good() before it takes the object.
    if (!isSound()) in.markFailed();
}

// --- GBitmap ---------------------------------------------------------------------------------------

GBitmap::GBitmap() = default;

// Builds an implementation and takes it only if it is sound; otherwise the bitmap stays null,
// which callers test with isNull. With ownsBits set, `data` belongs to this call from the start
// and is freed on every failing path, so the caller must not free it again. Without it the buffer
// is borrowed and must outlive the bitmap or a call to makeBitsPrivate.
GBitmap::GBitmap(int32_t ownsBits, uint8_t* data, uint32_t dataSize, uint8_t rowAlignment, int16_t left, int16_t top,
                 int16_t right, int16_t bottom, uint8_t bitsPerSample, uint8_t planes, int32_t colorOrder,
                 int32_t compression, GPaletteTable* palette, int32_t bottomUp, int32_t mirror, int32_t masksGiven,
                 uint32_t redMask, uint32_t greenMask, uint32_t blueMask, uint16_t segmentStep,
                 uint16_t rowsPerSegment, uint32_t layoutValue) {
    // Holds the palette for the whole call, so that an early return lets go of it too and the
    // caller has nothing to clean up.
    GCountedHandle<GPaletteTable> heldPalette(palette);
    auto* imp = new GBitmapImp;
    if (!imp) {
        if (ownsBits) runtime::free(data);
        return;
    }
    imp->ownsBits_ = ownsBits ? 1 : 0;
    imp->data_ = data;
    // A null pointer with a size would claim bytes that do not exist. With size 0, isSound refuses
    // an uncompressed image that has any pixels.
    imp->dataSize_ = data ? dataSize : 0;
    imp->rowAlignment_ = rowAlignment;
    imp->bounds_ = GRect16{left, top, right, bottom};
    imp->bitsPerSample_ = bitsPerSample;
    imp->planes_ = planes;
    imp->colorOrder_ = colorOrder;
    imp->compression_ = compression;
    imp->palette_ = heldPalette;
    imp->bottomUp_ = bottomUp;
    imp->mirror_ = mirror;
    imp->masksGiven_ = masksGiven;
    imp->masks_[kRed] = redMask;
    imp->masks_[kGreen] = greenMask;
    imp->masks_[kBlue] = blueMask;
    imp->segmentStep_ = segmentStep;
    imp->rowsPerSegment_ = rowsPerSegment;
    imp->layoutValue_ = layoutValue;
    // Has to come before the expansion, which uses stride_ for the buffer size and the row
    // positions.
    imp->computeLayout();

    if (compression == kCompressionRle4 || compression == kCompressionRle8) {
        // The expansion keeps the depth, so 4-bit codes need a 4-bit image and 8-bit codes an
        // 8-bit one, in a single plane.
        const bool fits = planes == 1 && bitsPerSample == (compression == kCompressionRle4 ? 4 : 8) &&
                          bottom >= top && right >= left;
        // One row more than the image has: 10 rows with a stride of 100 take 1100 bytes. It is
        // worked out in 64 bits and refused above 32, because dataSize_ could not hold it.
        const uint64_t size = uint64_t{imp->stride_} * (spanOf(top, bottom) + 1);
        auto* expanded = fits && size <= 0xFFFFFFFFu ? static_cast<uint8_t*>(runtime::malloc(size)) : nullptr;
        if (!expanded) {
            delete imp;
            return;
        }
        // Pixels that the codes skip, or that a short stream never reaches, stay at index 0.
        std::memset(expanded, 0, size);
        // The row after the image stays zero: nothing is written below it.
        expandRunLength(compression, data, imp->dataSize_, expanded, imp->stride_, spanOf(top, bottom),
                        spanOf(left, right));
        // Only now, since the expansion has just read from these bytes. Borrowed input is left to
        // its owner.
        imp->freeData();
        imp->data_ = expanded;
        imp->dataSize_ = static_cast<uint32_t>(size);
        imp->ownsBits_ = 1;
        imp->compression_ = kCompressionNone;
    }
    if (!imp->isSound()) {
        delete imp;
        return;
    }
    // No handle holds it yet; take() counts this one and brings it to 1.
    imp->referenceCount_ = 0;
    take(imp);
}

// Shares the implementation and copies no pixels.
GBitmap::GBitmap(const GBitmap& other) : GObject(other) { take(other.imp_.get()); }

GBitmap& GBitmap::operator=(const GBitmap& other) {
    if (this == &other) return *this;
    GObject::operator=(other);
    take(other.imp_.get());
    return *this;
}

GBitmap::~GBitmap() { release(); }

void GBitmap::release() {
    // Counted down first, because reset() may destroy the implementation and the count with it.
    if (imp_) --imp_->referenceCount_;
    imp_.reset();
}

void GBitmap::take(GBitmapImp* imp) {
    // Taking the same implementation again must not change its count.
    if (imp == imp_.get()) return;
    // The new share is counted before the old one goes.
    if (imp) ++imp->referenceCount_;
    if (imp_) --imp_->referenceCount_;
    // Last, since letting go of the old implementation may destroy it, and its count was still
    // being changed above.
    imp_.assign(imp);
}

QV_DEFINE_PERSISTENT(GBitmap, GObject, classid::GBitmap)
QV_DEFINE_STORED_FIELDS(GBitmap, GObject)

bool GBitmap::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* o = dynamic_cast<const GBitmap*>(&other);
    if (!o || other.isA() != isA()) return false;
    // Covers two handles on one implementation and two null bitmaps, without comparing any bytes.
    if (imp_.get() == o->imp_.get()) return true;
    return imp_ && o->imp_ && imp_->equals(*o->imp_);
}

void GBitmap::writeOwnFields(GFieldWriter& out) const {
    out.version(kBitmapVersion);
    out.object(imp_.get());
}

void GBitmap::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != kBitmapVersion) return;
    GBitmapImp* imp = in.objectAs<GBitmapImp>();
    if (!in.good()) return;
    // Goes through take() so that each bitmap read from the stream is counted as a share.
    take(imp);
}

// A null bitmap answers an empty rectangle here, and 0 or null in the accessors below, so callers
// can ask without a test of their own.
GRect16 GBitmap::bounds() const { return imp_ ? imp_->bounds_ : GRect16{}; }
uint32_t GBitmap::width() const { return imp_ ? spanOf(imp_->bounds_.left, imp_->bounds_.right) : 0; }
uint32_t GBitmap::height() const { return imp_ ? spanOf(imp_->bounds_.top, imp_->bounds_.bottom) : 0; }
uint32_t GBitmap::dataSize() const { return imp_ ? imp_->dataSize_ : 0; }
const uint8_t* GBitmap::data() const { return imp_ ? imp_->data_ : nullptr; }
GPaletteTable* GBitmap::palette() const { return imp_ ? imp_->palette_.get() : nullptr; }
uint8_t GBitmap::rowAlignment() const { return imp_ ? imp_->rowAlignment_ : 0; }
int32_t GBitmap::compression() const { return imp_ ? imp_->compression_ : 0; }
int32_t GBitmap::isBottomUp() const { return imp_ ? imp_->bottomUp_ : 0; }
int32_t GBitmap::isMirrored() const { return imp_ ? imp_->mirror_ : 0; }
int32_t GBitmap::masksGiven() const { return imp_ ? imp_->masksGiven_ : 0; }
uint32_t GBitmap::redMask() const { return imp_ ? imp_->masks_[kRed] : 0; }
uint32_t GBitmap::greenMask() const { return imp_ ? imp_->masks_[kGreen] : 0; }
uint32_t GBitmap::blueMask() const { return imp_ ? imp_->masks_[kBlue] : 0; }
uint16_t GBitmap::rowsPerSegment() const { return imp_ ? imp_->rowsPerSegment_ : 0; }
uint32_t GBitmap::layoutValue() const { return imp_ ? imp_->layoutValue_ : 0; }
uint16_t GBitmap::segmentStep() const { return imp_ ? imp_->segmentStep_ : 0; }
int32_t GBitmap::isSegmented() const { return segmentStep() != 0; }
uint8_t GBitmap::bitsPerSample() const { return imp_ ? imp_->bitsPerSample_ : 0; }
uint8_t GBitmap::planes() const { return imp_ ? imp_->planes_ : 0; }
int32_t GBitmap::colorOrder() const { return imp_ ? imp_->colorOrder_ : 0; }
uint32_t GBitmap::stride() const { return imp_ ? imp_->stride_ : 0; }
uint32_t GBitmap::rowBytes() const { return imp_ ? imp_->rowBytes_ : 0; }
int32_t GBitmap::ownsBits() const { return imp_ ? imp_->ownsBits_ : 0; }
int16_t GBitmap::referenceCount() const { return imp_ ? imp_->referenceCount_ : 0; }

// The depth of the colour spans readSpan delivers, not of the stored data. Three 1-bit planes come
// out as one nibble per pixel, hence 4; 16 and 32 bits are taken apart into three bytes, hence 24;
// three 8-bit planes give 24 by the multiplication.
uint32_t GBitmap::bitsPerPixel() const {
    if (!imp_) return 0;
    const uint32_t bits = imp_->bitsPerSample_;
    if (bits == 1 && imp_->planes_ == 3) return 4;
    if (bits == 16 || bits == 32) return 24;
    return bits * imp_->planes_;
}

// The buffer size readSpan needs for these columns: five 4-bit pixels take (20 + 7) / 8 = 3 bytes.
// The columns are not cut to the width here. A gray span fills only a third of it.
uint32_t GBitmap::bytesForSpan(uint32_t x0, uint32_t x1) const {
    if (x1 <= x0) return 0;
    return static_cast<uint32_t>((uint64_t{bitsPerPixel()} * (x1 - x0) + 7) / 8);
}

// Twice the data size for compressed data, the size itself otherwise, capped at 32 bits. The first
// answer is kept in the shared implementation, so this const method writes to it once, and later
// calls return the same number.
uint32_t GBitmap::expandedSizeEstimate() const {
    if (!imp_) return 0;
    if (!imp_->expandedSizeValid_) {
        const uint64_t size = imp_->compression_ ? uint64_t{imp_->dataSize_} * 2 : imp_->dataSize_;
        imp_->expandedSize_ = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
        imp_->expandedSizeValid_ = 1;
    }
    return imp_->expandedSize_;
}

void GBitmap::setPalette(GPaletteTable* palette) {
    // Holds the palette even when there is no implementation to give it to, so it is let go of
    // properly in that case too.
    GCountedHandle<GPaletteTable> held(palette);
    if (imp_) imp_->palette_ = held;
}

// Replaces borrowed bytes by a copy, after which the lender's buffer may go away. It acts on the
// shared implementation and so serves every handle. The old pointer is not freed, because it was
// never owned.
void GBitmap::makeBitsPrivate() {
    if (!imp_ || imp_->ownsBits_ || !imp_->data_) return;
    uint8_t* copy = copyBytes(imp_->data_, imp_->dataSize_);
    // Without memory the bitmap keeps borrowing; ownsBits() tells the caller which case it is.
    if (!copy) return;
    imp_->data_ = copy;
    imp_->ownsBits_ = 1;
}

void GBitmap::setGrayConversion(GrayConversion conversion) {
    // Null brings back defaultGray, which readSpan uses when nothing is set.
    if (imp_) imp_->gray_ = conversion;
}

// Writes the pixels from x0 up to but not including x1 of shown row y into `buffer` and answers
// the bytes written, 0 when there is nothing to read. It finds the stored row and columns,
// converts by depth, then turns the result if the image is mirrored. The buffer must hold
// bytesForSpan(x0, x1) bytes. Compressed and segmented data is refused, since planeRow's simple
// offsets do not apply to it.
uint32_t GBitmap::readSpan(uint8_t* buffer, uint32_t x0, uint32_t x1, uint32_t y, int mode) const {
    if (!imp_ || !buffer || imp_->compression_ != kCompressionNone || imp_->segmentStep_ != 0) return 0;
    const GBitmapImp& b = *imp_.get();
    const uint32_t w = width();
    const uint32_t h = height();
    // A span reaching past the right edge is cut, so the answer can be shorter than what the
    // caller asked for.
    if (x1 > w) x1 = w;
    if (x0 >= x1 || y >= h) return 0;
    // A mirrored bitmap shows its stored rows right to left: the pixels
    // shown from x0 to x1 are stored from w - x1 to w - x0, read there and
    // turned below.
    if (b.mirror_) {
        // With a width of 100, the columns 10 to 30 are stored at 70 to 90. The new left edge is
        // kept aside because the new right edge still needs the old x0.
        const uint32_t storedLeft = w - x1;
        x1 = w - x0;
        x0 = storedLeft;
    }
    // In a bottom-up image of 50 rows, shown row 0 is stored row 49.
    const uint32_t row = b.bottomUp_ == 1 ? h - y - 1 : y;
    const uint32_t bpp = bitsPerPixel();
    // Only three-component output is turned to gray. Indices and packed bits go out as they are,
    // whatever the mode.
    const bool gray = bpp == 24 && (mode == kSpanGray || mode == kSpanGrayAlternate || mode == kSpanGrayThird);
    // True when the stored and the wanted order differ. Every mode other than kSpanRGB counts as
    // blue first here.
    const bool exchange = (b.colorOrder_ == kColorOrderRGB) != (mode == kSpanRGB);
    const GrayConversion toGray = b.gray_ ? b.gray_ : &defaultGray;
    const uint32_t n = x1 - x0;
    const uint32_t size = bytesForSpan(x0, x1);

    const uint8_t* rows[3] = {};
    // All planes are looked up before anything is written, so a missing row leaves the buffer
    // untouched. The array has three places, which is enough because isSound admits only 1 or 3
    // planes.
    for (uint32_t p = 0; p < b.planes_; ++p) {
        rows[p] = b.planeRow(row, p);
        if (!rows[p]) return 0;
    }
    // Every case must leave the number of bytes produced here, since both the mirroring and the
    // answer use it. The two helpers below advance it themselves.
    uint32_t out = 0;
    // Three stored components: gray from them in the stored colour order,
    // or the bytes as stored, reversed with exchange.
    auto putStored = [&](uint8_t s0, uint8_t s1, uint8_t s2) {
        if (gray) {
            // The gray function takes red first, so components stored blue first are passed in
            // reverse.
            buffer[out++] = b.colorOrder_ == kColorOrderRGB ? toGray(s0, s1, s2) : toGray(s2, s1, s0);
        } else if (exchange) {
            buffer[out++] = s2;
            buffer[out++] = s1;
            buffer[out++] = s0;
        } else {
            buffer[out++] = s0;
            buffer[out++] = s1;
            buffer[out++] = s2;
        }
    };
    // Components taken apart with the masks: red, green, blue with
    // exchange, blue, green, red without.
    auto putMasked = [&](uint8_t r, uint8_t g, uint8_t bl) {
        if (gray) {
            buffer[out++] = toGray(r, g, bl);
        } else if (exchange) {
            buffer[out++] = r;
            buffer[out++] = g;
            buffer[out++] = bl;
        } else {
            buffer[out++] = bl;
            buffer[out++] = g;
            buffer[out++] = r;
        }
    };

    switch (b.bitsPerSample_) {
    case 1:
        if (b.planes_ == 1) {
            // Cleared because the loop only sets bits. The span starts at the top bit of the first
            // byte, wherever x0 lies within its stored byte.
            std::memset(buffer, 0, size);
            for (uint32_t i = 0; i < n; ++i) {
                if (bitAt(rows[0], x0 + i)) buffer[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
            }
        } else {
            // Exchanging the order means choosing the outer planes the other way round; the middle
            // one stays.
            const int first = exchange ? 2 : 0;
            const int last = exchange ? 0 : 2;
            std::memset(buffer, 0x77, size);
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t value = static_cast<uint8_t>((bitAt(rows[first], x0 + i) << 2) |
                                                           (bitAt(rows[1], x0 + i) << 1) | bitAt(rows[last], x0 + i));
                uint8_t& byte = buffer[i / 2];
                // The even pixel sets the whole byte, which lets the odd one be added with a plain
                // or. With an odd number of pixels the last low nibble is 0.
                if (i % 2 == 0) {
                    byte = static_cast<uint8_t>(value << 4);
                } else {
                    byte = static_cast<uint8_t>(byte | value);
                }
            }
        }
        out = size;
        break;
    case 4:
        std::memset(buffer, 0, size);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t v = nibbleAt(rows[0], x0 + i);
            buffer[i / 2] |= static_cast<uint8_t>(i % 2 ? v : v << 4);
        }
        out = size;
        break;
    case 8:
        if (b.planes_ == 1) {
            // Index or level bytes need no conversion, so the mode and the colour order play no
            // part.
            std::memcpy(buffer, rows[0] + x0, n);
            out = n;
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                putStored(rows[0][x0 + i], rows[1][x0 + i], rows[2][x0 + i]);
            }
        }
        break;
    case 24: {
        // Colour rows (a page of them in a photograph) go as whole spans:
        // copied, or with the two outer components swapped, in one tight
        // loop; gray goes pixel by pixel.
        const uint8_t* from = rows[0] + 3 * static_cast<std::size_t>(x0);
        if (!gray && !exchange) {
            std::memcpy(buffer, from, 3 * static_cast<std::size_t>(n));
            out = 3 * n;
            break;
        }
        if (!gray) {
            for (uint32_t i = 0; i < n; ++i, from += 3) {
                buffer[3 * i] = from[2];
                buffer[3 * i + 1] = from[1];
                buffer[3 * i + 2] = from[0];
            }
            out = 3 * n;
            break;
        }
        // Only gray reaches this loop; both colour cases have left the switch above.
        for (uint32_t i = 0; i < n; ++i, from += 3) putStored(from[0], from[1], from[2]);
        break;
    }
    case 16:
    case 32: {
        const uint32_t bytes = b.bitsPerSample_ / 8;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* px = rows[0] + static_cast<std::size_t>(bytes) * (x0 + i);
            uint32_t word = 0;
            // The lowest byte comes first, whatever the byte order of the machine. The 16-bit
            // bytes 0x00 0x7C give 0x7C00, which is red 31 and, once scaled, 248.
            for (uint32_t k = 0; k < bytes; ++k) word |= static_cast<uint32_t>(px[k]) << (8 * k);
            uint8_t c[3];
            // An empty mask has count 0 and gives component 0. The `& 31` keeps the shift below
            // the width of the word.
            for (int k = 0; k < 3; ++k) c[k] = scaleComponent((word & b.masks_[k]) >> (b.shifts_[k] & 31), b.counts_[k]);
            putMasked(c[kRed], c[kGreen], c[kBlue]);
        }
        break;
    }
    default:
        return 0;
    }

    if (b.mirror_ && out) {
        // Turned pixel by pixel in the span's output form: one bit, a
        // nibble (4-bit and planar 1-bit pixels), or whole bytes (grey
        // levels, indices, three components).
        const bool oneBit = b.bitsPerSample_ == 1 && b.planes_ == 1;
        const bool nibbles = b.bitsPerSample_ == 4 || (b.bitsPerSample_ == 1 && b.planes_ != 1);
        if (oneBit) {
            for (uint32_t i = 0, j = n - 1; i < j; ++i, --j) {
                const int bi = bitAt(buffer, i), bj = bitAt(buffer, j);
                // Two equal bits need no exchange, and two different ones are exchanged by
                // flipping both. n is at least 1 here, so n - 1 cannot wrap.
                if (bi == bj) continue;
                buffer[i / 8] ^= static_cast<uint8_t>(0x80 >> (i % 8));
                buffer[j / 8] ^= static_cast<uint8_t>(0x80 >> (j % 8));
            }
        } else if (nibbles) {
            for (uint32_t i = 0, j = n - 1; i < j; ++i, --j) {
                // Both values are read before either is written, because the two pixels can share
                // a byte, as in a span of two. Each write then keeps the other half.
                const uint8_t vi = nibbleAt(buffer, i), vj = nibbleAt(buffer, j);
                buffer[i / 2] = static_cast<uint8_t>(i % 2 ? (buffer[i / 2] & 0xF0) | vj : (buffer[i / 2] & 0x0F) | (vj << 4));
                buffer[j / 2] = static_cast<uint8_t>(j % 2 ? (buffer[j / 2] & 0xF0) | vi : (buffer[j / 2] & 0x0F) | (vi << 4));
            }
        } else {
            // Bytes per pixel: 3 for colour, 1 for gray levels and indices. The bytes within a
            // pixel keep their order.
            const uint32_t step = out / n;
            for (uint32_t i = 0, j = n - 1; i < j; ++i, --j) {
                for (uint32_t k = 0; k < step; ++k) std::swap(buffer[i * step + k], buffer[j * step + k]);
            }
        }
    }
    return out;
}

// Looks for a smaller form with the same colours. A three-component image with few colours becomes
// an 8-bit one with a palette, and an 8-bit image whose palette has at most two entries becomes a
// 1-bit one.
void GBitmap::reduceToPalette(GBitmap& result) const {
    // Set first, so that each early return below leaves the caller with the unchanged image.
    result = *this;
    if (!imp_ || bitsPerPixel() < 8 || imp_->compression_ != kCompressionNone || imp_->segmentStep_ != 0) return;
    const uint32_t w = width();
    const uint32_t h = height();
    GBitmap working(*this);
    if (bitsPerPixel() == 24) {
        // Bounds the work and the memory; beyond this size the image is left as it is.
        if (uint64_t{w} * h > kReduceMaxPixels || w == 0 || h == 0) return;
        auto* indices = static_cast<uint8_t*>(runtime::malloc(static_cast<std::size_t>(w) * h));
        auto* row = static_cast<uint8_t*>(runtime::malloc(static_cast<std::size_t>(w) * 3));
        uint32_t colours[kReduceMaxColors];  // 0xRRGGBB, in order of first appearance
        uint32_t known = 0;
        bool ok = indices && row;
        for (uint32_t y = 0; ok && y < h; ++y) {
            // The rows come as shown, already turned for bottom-up and mirrored images. A short
            // span means the row could not be read, and the whole attempt is given up.
            if (readSpan(row, 0, w, y, kSpanBGR) != w * 3) {
                ok = false;
                break;
            }
            for (uint32_t x = 0; ok && x < w; ++x) {
                const uint32_t c = (uint32_t{row[3 * x + 2]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x];
                // The index of a colour is its place in order of first appearance, so the first
                // pixel has index 0. It is stored in one byte below, so kReduceMaxColors must not
                // exceed 256.
                uint32_t i = 0;
                while (i < known && colours[i] != c) ++i;
                if (i == known) {
                    // One colour too many ends the search; nothing is approximated.
                    if (known == kReduceMaxColors) {
                        ok = false;
                        break;
                    }
                    colours[known++] = c;
                }
                indices[static_cast<std::size_t>(y) * w + x] = static_cast<uint8_t>(i);
            }
        }
        runtime::free(row);
        if (!ok) {
            runtime::free(indices);
            return;
        }
        auto* palette = new GPaletteTable(nullptr, 0);
        for (uint32_t i = 0; palette && i < known; ++i) {
            palette->adopt(new GRGBColor(static_cast<uint8_t>(colours[i] >> 16), static_cast<uint8_t>(colours[i] >> 8),
                                         static_cast<uint8_t>(colours[i]), kOpaque));
        }
        // An entry that was not added would shift the later ones or leave indices without a
        // colour, so the count must match exactly.
        if (!palette || palette->entries() != known) {
            delete palette;
            runtime::free(indices);
            return;
        }
        // Takes over `indices` and the palette, also when it fails, so neither is freed here
        // afterwards. The image is top-down and unmirrored, because readSpan has already applied
        // both.
        working = GBitmap(1, indices, w * h, 1, 0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h), 8, 1,
                          kColorOrderRGB, kCompressionNone, palette, 0);
        // A width above 32767 turns negative in the 16-bit bounds; isSound refuses it and the
        // original stays.
        if (working.isNull()) return;
    }
    // Indices need a palette to mean anything.
    GPaletteTable* palette = working.palette();
    if (!palette || working.bitsPerPixel() != 8) return;
    // Too many colours for one bit. An image that came in with 8 bits is still itself at this
    // point, so the result does not change.
    if (palette->entries() > 2) {
        result = working;
        return;
    }
    // Packed with no padding, to match the alignment of 1 given to the constructor: 10 pixels take
    // 2 bytes.
    const uint32_t rowBytes = (w + 7) / 8;
    const uint64_t size = uint64_t{rowBytes} * h;
    if (size == 0 || size > 0xFFFFFFFFu) return;
    auto* bits = static_cast<uint8_t*>(runtime::malloc(size));
    auto* row = static_cast<uint8_t*>(runtime::malloc(w));
    // Either one may have failed, so both are handed to free.
    if (!bits || !row) {
        runtime::free(bits);
        runtime::free(row);
        return;
    }
    std::memset(bits, 0, size);
    for (uint32_t y = 0; y < h; ++y) {
        // An unreadable row answers 0, the inner loop does not run, and its bits stay 0.
        const uint32_t got = working.readSpan(row, 0, w, y, kSpanRGB);
        for (uint32_t x = 0; x < got; ++x) {
            // Index 0 becomes a clear bit and any other index a set one, so the palette entries
            // keep their places.
            if (row[x]) bits[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    runtime::free(row);
    // The palette may still belong to the source image. With a copy, later changes to one do not
    // show in the other.
    auto* copy = new GPaletteTable(*palette);
    GBitmap reduced(1, bits, static_cast<uint32_t>(size), 1, 0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h), 1,
                    1, kColorOrderRGB, kCompressionNone, copy, 0);
    if (!reduced.isNull()) result = reduced;
}

// --- GHatchPattern ---------------------------------------------------------------------------------

// The page languages print the tile scaled to the printer's resolution
// (by resolution / 150: 8-dot lines 32 dots apart at 600 dpi). A page
// printed as raster keeps the graphics engine's own hatches (one-dot lines
// eight dots apart): the engine fills the band with the application's
// brush, which the driver hands on unrealised, as on any raster device;
// drawing the tile instead would mean replacing the engine's brush.
namespace {
const uint8_t kHatchRows[6][8] = {
    {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // horizontal band
    {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},  // vertical band
    {0x3F, 0x9F, 0xCF, 0xE7, 0xF3, 0xF9, 0xFC, 0x7E},  // diagonal down to the right
    {0xFC, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3F, 0x7E},  // diagonal down to the left
    {0x27, 0x8F, 0x8F, 0x27, 0x72, 0xF8, 0xF8, 0x72},  // both diagonals
    {0x00, 0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F},  // grid
};
// Serves both as the side in pixels and as the number of bytes, because eight 1-bit pixels with an
// alignment of 1 fill exactly one byte per row.
constexpr int16_t kHatchSize = 8;
}  // namespace

// Styles 0 to 4 have their own rows; every other number, negative ones included, gets the last
// one.
const uint8_t* GHatchPattern::rowsOf(int32_t style) { return kHatchRows[style >= 0 && style < 5 ? style : 5]; }

// A clear bit shows colour0 and a set bit colour1, by their places in the palette. If memory runs
// out the pattern stays a null bitmap.
GHatchPattern::GHatchPattern(int32_t style, const GColor& colour0, const GColor& colour1) {
    auto* bits = static_cast<uint8_t*>(runtime::malloc(kHatchSize));
    const GColor* colours[2] = {&colour0, &colour1};
    auto* palette = new GPaletteTable(colours, 2);
    if (!bits) {
        // No bitmap holds the palette yet, so it must be deleted by hand here; further down
        // `built` takes charge of it and of the bits.
        delete palette;
        return;
    }
    std::memcpy(bits, rowsOf(style), kHatchSize);
    GBitmap built(1, bits, kHatchSize, 1, 0, 0, kHatchSize, kHatchSize, 1, 1, kColorOrderRGB, kCompressionNone, palette,
                  0);
    // Shares the implementation of `built`. When that goes out of scope, this object remains the
    // only holder.
    GBitmap::operator=(built);
}

namespace graphics {
int16_t hatchSideOnPage(int64_t dots, float scale) {
    // 32 dots at a scale of 4 give 8 units. A scale that is zero, negative, infinite or not a
    // number leaves the dots as they are.
    const double units = scale > 0 && std::isfinite(scale) ? std::round(double(dots) / scale) : double(dots);
    // A side of 0 would make a tile that covers nothing, so the least answer is 1.
    if (!(units >= 1)) return 1;
    // Capped before the cast, because converting a double that does not fit the 16-bit type is
    // undefined.
    return units >= 0x7FFF ? int16_t{0x7FFF} : static_cast<int16_t>(units);
}
}  // namespace graphics

QV_DEFINE_PERSISTENT(GHatchPattern, GBitmap, classid::GBitmap)
QV_DEFINE_STORED_FIELDS(GHatchPattern, GBitmap)

void GHatchPattern::writeOwnFields(GFieldWriter& out) const { out.version(kHatchPatternVersion); }
// The class adds no state beyond the bitmap, so its own part of the record is just a version word,
// read to step past it and not compared.
void GHatchPattern::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    in.version(version);
}

namespace graphics {

namespace {
// GBitmap first: the factory keeps the first class registered under 551.
const framework::GClassRegistration kBitmapClasses[] = {
    {classid::GBitmap, "GBitmap", &GBitmap::createInstance},
    {classid::GBitmapImp, "GBitmapImp", &GBitmapImp::createInstance},
    {classid::GBitmap, "GHatchPattern", &GHatchPattern::createInstance},
};
framework::GClassGroup g_bitmapClasses(kBitmapClasses);
}  // namespace

bool registerBitmapClasses() { return g_bitmapClasses.registerClasses(&framework::unregisterGroup<g_bitmapClasses>); }

}  // namespace graphics
