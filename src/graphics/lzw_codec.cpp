/*
 * Compresses and expands byte streams with LZW codes of growing width, and uses the expansion to
 * turn compressed bitmaps into plain ones. Bytes travel through GByteInput and GByteOutput, while
 * GBitWriter and GBitReader pack and unpack the codes. Both directions of GLzwCodec share one
 * paged table but use it differently: compress hashes (prefix, byte) into a slot, decompress
 * indexes the slot by the code itself. Each run therefore allocates its pages anew and calls
 * reset() before it reads an entry.
 */
#include "graphics/lzw_codec.h"

#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/palette_table.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"

using namespace graphics;

// --- Byte streams ----------------------------------------------------------------------------------

GByteInput::~GByteInput() = default;
bool GByteInput::get(uint8_t&) { return false; }

GByteOutput::~GByteOutput() = default;
bool GByteOutput::put(uint8_t) { return false; }
// Succeeds by default, which GMemoryByteOutput relies on: it buffers nothing and overrides only
// put.
bool GByteOutput::flush() { return true; }

bool GMemoryByteInput::get(uint8_t& byte) {
    if (position_ >= size_) return false;
    byte = data_[position_++];
    return true;
}

bool GMemoryByteOutput::put(uint8_t byte) {
    if (written_ >= capacity_) return false;
    data_[written_++] = byte;
    return true;
}

// --- Bit streams -----------------------------------------------------------------------------------

GBitWriter::~GBitWriter() { flush(); }

int GBitWriter::writeBit(int flag) {
    if (!ok_) return 0;
    if (flag) current_ |= mask_;
    mask_ >>= 1;
    if (mask_ == 0) {
        // Without a stream a full byte is dropped and still counts as written. A refused byte
        // clears ok_ for good, so later calls write nothing.
        if (output_ && !output_->put(current_)) {
            ok_ = 0;
            return 0;
        }
        current_ = 0;
        mask_ = 0x80;
    }
    return ok_;
}

int GBitWriter::writeBits(uint32_t value, int count) {
    if (count > 32) count = 32;
    for (int bit = count - 1; bit >= 0 && ok_; --bit) writeBit(static_cast<int>((value >> bit) & 1u));
    return ok_;
}

// Detaches the stream before anything else, so the destructor's flush after an explicit one does
// nothing. The stream must outlive a writer that has not been flushed.
int GBitWriter::flush() {
    if (!output_) return 1;
    GByteOutput* output = output_;
    output_ = nullptr;
    if (!ok_) return 0;
    // mask_ stands at 0x80 only on a byte boundary, so no empty byte follows a complete one. Two
    // 9-bit codes make 18 bits: two full bytes and a third holding the last 2 bits.
    if (mask_ != 0x80 && !output->put(current_)) ok_ = 0;
    current_ = 0;
    mask_ = 0x80;
    if (!output->flush()) ok_ = 0;
    return ok_;
}

int GBitReader::readBit(int& flag) {
    flag = 0;
    if (!ok_) return 0;
    // A byte is fetched only when its first bit is asked for, so the reader never takes input
    // beyond the last bit requested.
    if (mask_ == 0x80) {
        uint8_t byte = 0;
        if (!input_ || !input_->get(byte)) {
            current_ = -1;
            ok_ = 0;
            return 0;
        }
        current_ = byte;
    }
    flag = (current_ & mask_) ? 1 : 0;
    mask_ >>= 1;
    if (mask_ == 0) mask_ = 0x80;
    return 1;
}

int GBitReader::readBits(uint32_t& value, int count) {
    value = 0;
    if (count > 32) count = 32;
    for (int i = 0; i < count; ++i) {
        int bit = 0;
        if (!readBit(bit)) return 0;
        value = (value << 1) | static_cast<uint32_t>(bit);
    }
    return ok_;
}

// --- The codec -------------------------------------------------------------------------------------

GLzwCodec::GLzwCodec() {
    pages_ = static_cast<Entry**>(runtime::malloc(kLzwPageCount * sizeof(Entry*)));
    stack_ = static_cast<uint8_t*>(runtime::malloc(kLzwTableSize));
    if (pages_) std::memset(pages_, 0, kLzwPageCount * sizeof(Entry*));
    if (stack_) std::memset(stack_, 0, kLzwTableSize);
}

GLzwCodec::~GLzwCodec() {
    freePages();
    runtime::free(pages_);
    runtime::free(stack_);
}

void GLzwCodec::freePages() {
    if (!pages_) return;
    for (uint32_t i = 0; i < kLzwPageCount; ++i) {
        runtime::free(pages_[i]);
        pages_[i] = nullptr;
    }
}

// Releases the pages of an earlier run, then takes all 137 or none. They hold 137 * 256 = 35072
// entries, enough for the 35023 slots, and their contents are undefined until reset().
bool GLzwCodec::allocatePages() {
    if (!pages_ || !stack_) return false;
    freePages();
    for (uint32_t i = 0; i < kLzwPageCount; ++i) {
        pages_[i] = static_cast<Entry*>(runtime::malloc(kLzwPageEntries * sizeof(Entry)));
        if (!pages_[i]) {
            freePages();
            return false;
        }
    }
    return true;
}

// A negative code marks a slot free. Prefix and byte may stay stale, because both directions check
// the code before they use them.
void GLzwCodec::reset() {
    for (uint32_t i = 0; i < kLzwTableSize; ++i) entry(i).code = -1;
    nextCode_ = kLzwFirstCode;
    width_ = kLzwFirstWidth;
    limit_ = kLzwFirstLimit;
}

// Open addressing with a step derived from the first index. Prefix 65 and byte 66 give 65 ^ 8448 =
// 8513 and a step of 35023 - 8513 = 26510, so the next probe is 8513 - 26510 + 35023 = 17026.
// Prefix and shifted byte both fit 15 bits, so the first index is below 32768 and inside the
// table. Index 0 takes step 1, since a step of the whole table size would never move.
uint32_t GLzwCodec::lookup(uint32_t prefix, uint8_t byte) {
    int32_t index = static_cast<int32_t>(prefix ^ (static_cast<uint32_t>(byte) << 7));
    const int32_t size = static_cast<int32_t>(kLzwTableSize);
    const int32_t step = index == 0 ? 1 : size - index;
    // The dictionary never holds more than 0x7FFF - 258 strings, so the
    // probe always meets a free slot within one round of the table.
    for (uint32_t probes = 0; probes < kLzwTableSize; ++probes) {
        const Entry& e = entry(static_cast<uint32_t>(index));
        if (e.code < 0 || (static_cast<uint32_t>(e.prefix) == prefix && e.byte == byte)) break;
        index -= step;
        if (index < 0) index += size;
    }
    return static_cast<uint32_t>(index);
}

int GLzwCodec::compress(GByteInput& input, GByteOutput& output) {
    if (!allocatePages()) return 0;
    reset();
    GBitWriter writer(&output);
    uint8_t byte = 0;
    // For empty input string stays the end code, so the two writes after the loop send 256 twice
    // and the decoder stops at the first.
    uint32_t string = input.get(byte) ? byte : kLzwEndCode;
    if (string != kLzwEndCode) {
        while (input.get(byte)) {
            const uint32_t slot = lookup(string, byte);
            Entry& e = entry(slot);
            // The string with this byte added is already known: keep extending it and write
            // nothing yet.
            if (e.code >= 0) {
                string = static_cast<uint32_t>(e.code);
                continue;
            }
            e.code = static_cast<int32_t>(nextCode_++);
            e.prefix = static_cast<int32_t>(string);
            e.byte = byte;
            if (!writer.writeBits(string, width_)) return 0;
            // This test must come before the widening one. At 15 bits limit_ is also 32767, so the
            // other order would widen to 16 bits, which decompress refuses.
            if (nextCode_ > kLzwLastCode) {
                if (!writer.writeBits(kLzwResetCode, width_)) return 0;
                reset();
            } else if (nextCode_ > limit_) {
                // The signal still goes out at the old width. Once code 511 is assigned nextCode_
                // is 512, so 257 is written in 9 bits, the following codes take 10 and limit_
                // becomes 1023.
                if (!writer.writeBits(kLzwWidenCode, width_)) return 0;
                ++width_;
                limit_ = limit_ * 2 + 1;
            }
            // The byte that ended the match opens the next string. After a reset the first code
            // sent is thus a plain byte, as decompress demands.
            string = byte;
        }
    }
    if (!writer.writeBits(string, width_)) return 0;
    if (!writer.writeBits(kLzwEndCode, width_)) return 0;
    return writer.flush();
}

// Rebuilds the dictionary one entry behind the encoder: the entry for a string can be made only
// when the next code reveals its last byte. Widths follow the widen codes alone; limit_ is not
// consulted.
int GLzwCodec::decompress(GByteInput& input, GByteOutput& output) {
    if (!allocatePages()) return 0;
    GBitReader reader(&input);
    for (;;) {
        // A fresh dictionary: the first code is a byte, or the end.
        reset();
        uint32_t code = 0;
        if (!reader.readBits(code, width_)) return 0;
        if (code == kLzwEndCode) return output.flush() ? 1 : 0;
        if (code > 0xFF) return 0;
        if (!output.put(static_cast<uint8_t>(code))) return 0;
        uint32_t previous = code;
        uint8_t firstByte = static_cast<uint8_t>(code);
        for (;;) {
            if (!reader.readBits(code, width_)) return 0;
            if (code == kLzwEndCode) return output.flush() ? 1 : 0;
            if (code == kLzwResetCode) break;
            if (code == kLzwWidenCode) {
                if (width_ >= kLzwMaxWidth) return 0;
                ++width_;
                // previous is kept, so the next string code still completes the entry that was
                // pending before the widening.
                continue;
            }
            // Only known strings, or the one about to be made from the
            // previous string and its own first byte.
            if (code > nextCode_) return 0;
            // A dictionary that never starts over would outgrow its table.
            if (nextCode_ > kLzwLastCode) return 0;
            uint32_t depth = 0;
            uint32_t walk = code;
            // The code names the entry still pending. "AAA" is sent as 65, 259: when 259 arrives
            // it is not yet stored, so it must be the previous string "A" plus that string's first
            // byte, giving "AA".
            if (code == nextCode_) {
                stack_[depth++] = firstByte;
                walk = previous;
            }
            // Prefixes lead from the last byte of the string to its first, so the bytes go on the
            // stack and come off in order. A stored prefix is lower than its own code, so the walk
            // ends at a plain byte.
            while (walk > 0xFF) {
                if (walk < kLzwFirstCode || walk >= nextCode_ || depth >= kLzwTableSize) return 0;
                const Entry& e = entry(walk);
                if (e.code != static_cast<int32_t>(walk)) return 0;
                stack_[depth++] = e.byte;
                walk = static_cast<uint32_t>(e.prefix);
            }
            if (depth >= kLzwTableSize) return 0;
            stack_[depth++] = static_cast<uint8_t>(walk);
            firstByte = static_cast<uint8_t>(walk);
            while (depth > 0) {
                if (!output.put(stack_[--depth])) return 0;
            }
            Entry& added = entry(nextCode_);
            added.code = static_cast<int32_t>(nextCode_);
            added.prefix = static_cast<int32_t>(previous);
            added.byte = firstByte;
            ++nextCode_;
            previous = code;
        }
    }
}

int GLzwCodec::compress(const uint8_t* data, std::size_t size, uint8_t* out, std::size_t capacity,
                        std::size_t& written) {
    GMemoryByteInput input(data, size);
    GMemoryByteOutput output(out, capacity);
    const int result = compress(input, output);
    // Set after a failed run too, when it counts the bytes put out before the failure.
    written = output.written();
    return result;
}

int GLzwCodec::decompress(const uint8_t* data, std::size_t size, uint8_t* out, std::size_t capacity,
                          std::size_t& written) {
    GMemoryByteInput input(data, size);
    GMemoryByteOutput output(out, capacity);
    const int result = decompress(input, output);
    written = output.written();
    return result;
}

namespace graphics {

uint8_t* expandLzwBitmapData(const uint8_t* data, std::size_t size, uint32_t maxSize, uint32_t& expandedSize) {
    expandedSize = 0;
    if (!data || size < kLzwSizeWordBytes) return nullptr;
    const uint32_t stated = runtime::getLittleEndian32(data);
    if (stated == 0 || stated > maxSize) return nullptr;
    auto* out = static_cast<uint8_t*>(runtime::malloc(stated));
    if (!out) return nullptr;
    GLzwCodec* codec = new GLzwCodec;
    std::size_t written = 0;
    // The stated size is also the output capacity, so a stream that yields more fails inside
    // decompress; one that yields less is caught by comparing written.
    const int ok = codec ? codec->decompress(data + kLzwSizeWordBytes, size - kLzwSizeWordBytes, out, stated, written)
                         : 0;
    delete codec;
    if (!ok || written != stated) {
        runtime::free(out);
        return nullptr;
    }
    expandedSize = stated;
    return out;
}

}  // namespace graphics

namespace graphics {

GBitmap expandedBitmap(const GBitmap& bitmap, bool* lacksMemory) {
    if (bitmap.isNull() || bitmap.compression() != graphics::kCompressionLzw) return bitmap;
    // The stored size word is not trusted: the expansion must be exactly
    // the bitmap's own rows, every plane of each at its stride (the row of
    // its samples padded to its row alignment): what reading the rows of
    // the expanded bitmap takes. Reckoned from the delivered depth instead,
    // 16- and 32-bit and planar rows never expanded.
    const uint64_t expected = uint64_t{bitmap.stride()} * bitmap.planes() * bitmap.height();
    // The product is taken in 64 bits so that it cannot wrap before this test; past it, the cast
    // to 32 bits loses nothing.
    if (expected == 0 || expected > UINT32_MAX) return bitmap;
    // Data that do not expand are the bitmap's fault; an allocation that
    // failed on the way is not, and the caller is told.
    const uint32_t failedBefore = runtime::failedAllocations();
    auto unexpanded = [&]() -> GBitmap {
        if (lacksMemory && runtime::failedAllocations() != failedBefore) *lacksMemory = true;
        return bitmap;
    };
    uint32_t size = 0;
    uint8_t* data = graphics::expandLzwBitmapData(bitmap.data(), bitmap.dataSize(), static_cast<uint32_t>(expected), size);
    if (!data) return unexpanded();
    // The expected size was passed as the upper bound, so only a smaller stated size gets here.
    if (size != expected) {
        runtime::free(data);
        return bitmap;
    }
    GPaletteTable* palette = nullptr;
    if (const GPaletteTable* own = bitmap.palette()) {
        palette = new GPaletteTable(*own);
        // A copy with a different entry count is treated as one that ran out of memory.
        if (!palette || palette->entries() != own->entries()) {
            delete palette;
            runtime::free(data);
            if (lacksMemory) *lacksMemory = true;
            return bitmap;
        }
    }
    const GRect16 b = bitmap.bounds();
    // The new bitmap owns the data (and frees them when it cannot be made);
    // its layout is the compressed one's.
    GBitmap expanded(1, data, size, bitmap.rowAlignment(), b.left, b.top, b.right, b.bottom, bitmap.bitsPerSample(),
                     bitmap.planes(), bitmap.colorOrder(), graphics::kCompressionNone, palette, bitmap.isBottomUp(),
                     bitmap.isMirrored(), bitmap.masksGiven(), bitmap.redMask(), bitmap.greenMask(),
                     bitmap.blueMask(), bitmap.segmentStep(), bitmap.rowsPerSegment(), bitmap.layoutValue());
    return expanded.isNull() ? unexpanded() : expanded;
}

}  // namespace graphics
