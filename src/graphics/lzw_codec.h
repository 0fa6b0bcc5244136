// Byte streams, MSB-first bit streams and the variable-width LZW codec.
//
// GLzwCodec compresses a byte stream into codes of 9 to 15 bits and back.
// Codes 0 to 255 are the bytes themselves; 256 ends the data, 257 widens
// the code by one bit, 258 starts the dictionary over; the first string
// code is 259. Codes are packed most significant bit first.
//
// A compressed bitmap (compression 3) holds the expanded byte count as a
// 32-bit little-endian value followed by the LZW stream of those bytes.
//
// The decoder takes its input from applications, spool files and DEVMODE
// blobs, so it trusts nothing: a code beyond the dictionary, a first code
// that is not a byte, a code wider than 15 bits or a dictionary that would
// overflow ends the run with a failure, and no write leaves its buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/object_memory.h"

class GBitmap;

// An input byte stream: get answers false at the end of the input.
class GByteInput {
public:
    virtual ~GByteInput();
    virtual bool get(uint8_t& byte);
};

// An output byte stream: put answers false when the byte is refused.
class GByteOutput {
public:
    virtual ~GByteOutput();
    virtual bool put(uint8_t byte);
    virtual bool flush();
};

// Bytes read from memory the caller keeps.
class GMemoryByteInput : public GByteInput {
public:
    GMemoryByteInput(const uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}
    bool get(uint8_t& byte) override;
    std::size_t position() const { return position_; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Bytes written into a fixed buffer the caller keeps; a full buffer
// refuses the next byte.
class GMemoryByteOutput : public GByteOutput {
public:
    GMemoryByteOutput(uint8_t* data, std::size_t capacity) : data_(data), capacity_(data ? capacity : 0) {}
    bool put(uint8_t byte) override;
    std::size_t written() const { return written_; }

private:
    uint8_t* data_;
    std::size_t capacity_;
    std::size_t written_ = 0;
};

// Writes bits, most significant first, into an output stream (or nowhere).
class GBitWriter {
public:
    explicit GBitWriter(GByteOutput* output) : output_(output) {}
    ~GBitWriter();
    GBitWriter(const GBitWriter&) = delete;
    GBitWriter& operator=(const GBitWriter&) = delete;

    // Sets the next bit when `flag` is nonzero. Answers the ok flag.
    int writeBit(int flag);
    // The `count` low bits of `value` (at most 32), most significant first.
    int writeBits(uint32_t value, int count);
    // Puts a partly filled byte (low bits 0), flushes and detaches the
    // stream. 1 unless the stream failed; 1 without a stream.
    int flush();
    int ok() const { return ok_; }

private:
    GByteOutput* output_;
    uint8_t current_ = 0;
    uint8_t mask_ = 0x80;
    int ok_ = 1;
};

// Reads bits, most significant first, from an input stream.
class GBitReader {
public:
    explicit GBitReader(GByteInput* input) : input_(input) {}
    GBitReader(const GBitReader&) = delete;
    GBitReader& operator=(const GBitReader&) = delete;

    // Both answer the ok flag, which the end of the input clears; the value
    // means something only when it is 1.
    int readBit(int& flag);
    // `count` bits (at most 32) into `value`.
    int readBits(uint32_t& value, int count);
    int ok() const { return ok_; }

private:
    GByteInput* input_;
    int current_ = 0;
    uint8_t mask_ = 0x80;
    int ok_ = 1;
};

namespace graphics {
inline constexpr uint32_t kLzwEndCode = 256;
inline constexpr uint32_t kLzwWidenCode = 257;
inline constexpr uint32_t kLzwResetCode = 258;
inline constexpr uint32_t kLzwFirstCode = 259;
inline constexpr uint32_t kLzwLastCode = 0x7FFF;
inline constexpr int kLzwFirstWidth = 9;
inline constexpr int kLzwMaxWidth = 15;
inline constexpr uint32_t kLzwFirstLimit = 511;
// Dictionary slots (a prime, so the probe reaches every slot) and pages.
inline constexpr uint32_t kLzwTableSize = 35023;
inline constexpr uint32_t kLzwPageEntries = 256;
inline constexpr uint32_t kLzwPageCount = (kLzwTableSize + kLzwPageEntries - 1) / kLzwPageEntries;  // 137
// Bytes of the expanded-size word in front of a compressed bitmap's stream.
inline constexpr std::size_t kLzwSizeWordBytes = 4;
}  // namespace graphics

class GLzwCodec : public GHeapObject {
public:
    // Allocates the page table and the decode stack (a codec without them
    // answers 0 from every run).
    GLzwCodec();
    ~GLzwCodec();
    GLzwCodec(const GLzwCodec&) = delete;
    GLzwCodec& operator=(const GLzwCodec&) = delete;

    // 1 on success; 0 when the pages cannot be had or the output fails.
    int compress(GByteInput& input, GByteOutput& output);
    // 1 when the end code is reached; 0 when the pages cannot be had, the
    // input ends early or is not a stream this codec writes, or the output
    // fails.
    int decompress(GByteInput& input, GByteOutput& output);

    // Memory to memory: the bytes written in `written`. Same answers.
    int compress(const uint8_t* data, std::size_t size, uint8_t* out, std::size_t capacity, std::size_t& written);
    int decompress(const uint8_t* data, std::size_t size, uint8_t* out, std::size_t capacity, std::size_t& written);

private:
    struct Entry {
        int32_t code;
        int32_t prefix;
        uint8_t byte;
    };

    bool allocatePages();
    void freePages();
    void reset();
    Entry& entry(uint32_t index) { return pages_[index / graphics::kLzwPageEntries][index % graphics::kLzwPageEntries]; }
    // The slot holding (prefix, byte), or the first free slot on its probe.
    uint32_t lookup(uint32_t prefix, uint8_t byte);

    Entry** pages_ = nullptr;
    uint8_t* stack_ = nullptr;
    uint32_t nextCode_ = graphics::kLzwFirstCode;
    int width_ = graphics::kLzwFirstWidth;
    uint32_t limit_ = graphics::kLzwFirstLimit;
};

namespace graphics {
// Expands a compressed bitmap's data (size word, then the LZW stream) into
// a new buffer of the stated size taken from the driver heap (the caller
// frees it with runtime::free). `maxSize` bounds the stated size. Answers
// null when the data are short, the size is 0 or above `maxSize`, memory
// runs out, or the stream does not decode to exactly that many bytes.
uint8_t* expandLzwBitmapData(const uint8_t* data, std::size_t size, uint32_t maxSize, uint32_t& expandedSize);
// An LZW-compressed bitmap as an uncompressed one of the same format (other
// bitmaps as they are). When the data do not expand to exactly the
// bitmap's rows the bitmap comes back still compressed; `lacksMemory` is
// set when memory ran out on the way.
GBitmap expandedBitmap(const GBitmap& bitmap, bool* lacksMemory = nullptr);
}  // namespace graphics
