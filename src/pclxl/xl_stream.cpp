/*
 * Turns typed values into PCL XL bytes. Public writers reduce to a few helpers that put tags and
 * numbers in stream byte order, and those reach the buffer through putItem, which does nothing
 * once the stream's status is nonzero. That shared status lets a caller issue a long series of
 * writes and look for failure once at the end. In PCL XL a value comes first, then the attribute
 * naming it, and the operator after its attributes, so callers must keep that order; nothing here
 * checks it. The run-length part at the end is separate: it touches no stream and encodes a row
 * into the caller's memory.
 */
#include "pclxl/xl_stream.h"

#include <cstdio>
#include <cstring>

#include "runtime/byte_order.h"

namespace pclxl {

namespace {

// Ranges of accepted numbers, inclusive.
struct Range {
    uint16_t first;
    uint16_t last;
};

// Both ends of a range are accepted, so a lone number is written twice, as in {0x91, 0x91}. No
// range may pass 255, because the AcceptTable constructor indexes 256 entries without a check.
constexpr Range kOperators[] = {
    {0x41, 0x44}, {0x46, 0x4C}, {0x4F, 0x56}, {0x5B, 0x82}, {0x84, 0x86}, {0x91, 0x91},
    {0x93, 0x93}, {0x95, 0x99}, {0x9B, 0x9B}, {0x9D, 0xA3}, {0xA8, 0xAA}, {0xB0, 0xB6},
    {0xB8, 0xB9}, {0xBF, 0xBF},
};

constexpr Range kAttributes[] = {
    {1, 28},    {33, 45},   {47, 54},   {65, 84},   {97, 105},  {107, 115},
    {129, 130}, {134, 134}, {136, 140}, {143, 143}, {145, 173}, {175, 177},
};

// A 256-entry table whose entry is the number itself when accepted, else 0.
struct AcceptTable {
    // Zero marks a refusal, so the number 0 itself can never be accepted.
    uint8_t entry[256] = {};
    template <std::size_t N>
    explicit AcceptTable(const Range (&ranges)[N]) {
        for (const Range& r : ranges) {
            // The counter is wider than the 16-bit bounds, so stepping past the last number cannot
            // wrap.
            for (uint32_t n = r.first; n <= r.last; ++n) entry[n] = static_cast<uint8_t>(n);
        }
    }
    // Numbers from 256 up are refused before the array is indexed.
    uint8_t lookup(uint32_t number) const { return number < 256 ? entry[number] : 0; }
};

const AcceptTable& operatorTable() {
    // Built on the first call and kept for the life of the program, so it does not depend on the
    // order in which static objects are initialised.
    static const AcceptTable table(kOperators);
    return table;
}

const AcceptTable& attributeTable() {
    static const AcceptTable table(kAttributes);
    return table;
}

}  // namespace

bool operatorAccepted(uint32_t number) { return operatorTable().lookup(number) != 0; }
bool attributeAccepted(uint32_t id) { return attributeTable().lookup(id) != 0; }

}  // namespace pclxl

namespace {

// A null stream counts as stopped, so writers that begin with this test, or go through putItem, do
// nothing for it.
bool healthy(const GXLStream* s) { return s != nullptr && s->status == pclxl::kOk; }

// Keeps the first failure as the status, since later ones are usually its consequences, while the
// counter still rises for each report. It dereferences the stream, so callers test healthy first.
void setError(GXLStream* s, int16_t code) {
    if (s->status == pclxl::kOk) s->status = code;
    ++s->errors;
}

// Places one item whole: when it does not fit in what is left, the buffer
// goes to the sink first.
void putItem(GXLStream* s, const uint8_t* bytes, int32_t n) {
    if (!healthy(s)) return;
    // A tag and its value are separate items: with 3 bytes free, a tag still fits, but the 4-byte
    // value after it no longer does and causes a flush. A delivery may therefore end between the
    // two.
    if (s->free < n) xlStreamFlush(s);
    outputStreamWrite(s, bytes, n);
}

void put8(GXLStream* s, uint8_t v) { putItem(s, &v, 1); }

// Stream values are little-endian; font, character and pattern data embedded
// in the stream keep their own big-endian order.
void writeLittleEndian16(GXLStream* s, uint16_t v) {
    // The bytes are assembled locally so that they go out as one item and are not divided by a
    // flush: 0x0102 becomes 02 01 here and 01 02 in the big-endian writer.
    uint8_t b[2];
    runtime::putLittleEndian16(b, v);
    putItem(s, b, 2);
}

void writeBigEndian16(GXLStream* s, uint16_t v) {
    uint8_t b[2];
    runtime::putBigEndian16(b, v);
    putItem(s, b, 2);
}

void writeLittleEndian32(GXLStream* s, uint32_t v) {
    uint8_t b[4];
    runtime::putLittleEndian32(b, v);
    putItem(s, b, 4);
}

void writeBigEndian32(GXLStream* s, uint32_t v) {
    uint8_t b[4];
    runtime::putBigEndian32(b, v);
    putItem(s, b, 4);
}

// A real goes out as the bits of an IEEE single.
uint32_t singleBits(const GReal& v) {
    float f = v.toFloat();
    uint32_t bits;
    // Copying the bytes reads the float's representation without breaking aliasing rules. 1.0
    // gives 0x3F800000, which goes out as 00 00 80 3F in little-endian order.
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

void writeLittleEndianReal(GXLStream* s, const GReal& v) { writeLittleEndian32(s, singleBits(v)); }
void writeBigEndianReal(GXLStream* s, const GReal& v) { writeBigEndian32(s, singleBits(v)); }

// An array's tag and 16-bit count. A longer array stops the stream
// (kArrayTooLong) and answers false: nothing of it is written.
bool arrayHeader(GXLStream* s, uint8_t tag, uint32_t count) {
    // Tested before the count, so a stream that has already stopped does not gain another error.
    if (!healthy(s)) return false;
    if (count > pclxl::kMaxArrayElements) {
        setError(s, pclxl::kArrayTooLong);
        return false;
    }
    // The count is itself a tagged uint16 value: a uint16 array of 300 elements starts C9 C1 2C
    // 01. It counts elements, unlike the embedded data lengths, which count bytes.
    put8(s, tag);
    put8(s, pclxl::kTagUInt16);
    writeLittleEndian16(s, static_cast<uint16_t>(count));
    return true;
}

// Element-wise writers shared by arrays, embedded data and raw arrays.
template <typename T, typename Put>
void eachElement(GXLStream* s, const T* values, uint32_t count, Put put) {
    if (values == nullptr) return;
    // Health is tested again for each element because a flush in the middle can stop the stream;
    // the rest of a long array is then skipped.
    for (uint32_t i = 0; i < count && healthy(s); ++i) put(values[i]);
}

}  // namespace

// GXLStream is an alias of the output core's stream, so creating, destroying and flushing pass
// straight through.
GXLStream* xlStreamCreate(int32_t size, GXLStreamSink* sink, void* cookie) {
    return outputStreamCreate(size, sink, cookie);
}

uint32_t xlStreamDestroy(GXLStream* stream) { return outputStreamDestroy(stream); }

uint16_t xlStreamFlush(GXLStream* stream) { return outputStreamFlush(stream); }

// The answers are string literals: they stay valid and must not be freed.
const char* xlErrorText(int32_t code) {
    switch (code) {
        case pclxl::kOk: return "XL Library: No Errors Detected";
        case pclxl::kInitFailed: return "XL Library: Initialization Failed";
        case pclxl::kOperatorUndefined: return "XL Library: Operator Number Undefined";
        case pclxl::kOutOfMemory: return "XL Library: Out of Memory";
        case pclxl::kZeroBufferSize: return "XL Library: A Stream Buffer Size of Zero Was Requested";
        case pclxl::kBufferOverflow: return "XL Library: Stream Output Buffer Overflowed";
        case pclxl::kFlushFailed: return "XL Library: Attempt to Flush Output Buffer Failed";
        case pclxl::kArrayTooLong: return "XL Library: Array of More Than 65535 Elements";
        default: return "XL Library: Number of Error Reported is Undefined";
    }
}

void xlWriteOperator(GXLStream* stream, uint32_t number) {
    if (!healthy(stream)) return;
    uint8_t entry = pclxl::operatorTable().lookup(number & 0xFFFF);
    if (entry == 0) {
        setError(stream, pclxl::kOperatorUndefined);
        return;
    }
    // An operator is its bare number in one byte, without a tag. A refused number has written
    // nothing by this point.
    put8(stream, entry);
}

// Names the value written just before it: xlUByte with 3 followed by attribute 40 gives C0 03 F8
// 28. The number is checked before the tag goes out, so a refusal leaves no tag without its
// identifier.
void xlWriteAttribute(GXLStream* stream, uint32_t id) {
    if (!healthy(stream)) return;
    uint8_t entry = pclxl::attributeTable().lookup(id & 0xFFFF);
    if (entry == 0) {
        setError(stream, pclxl::kAttributeUndefined);
        return;
    }
    put8(stream, pclxl::kTagAttribute);
    put8(stream, entry);
}

// The header is plain text without tags, so it goes through the raw writers and must come before
// any tagged value. The leading parenthesis announces the little-endian binary encoding used by
// the writers below.
void xlWriteStreamHeader(GXLStream* stream, uint16_t protocolClass, uint16_t revision,
                         const char* comment, int32_t commentLength) {
    char numbers[32];
    static const char kBinding[] = ") QV-PCL XL";
    xlRawString(stream, kBinding, sizeof kBinding - 1);
    // The longest result, with two five-digit numbers, is 20 characters, so it fits the buffer and
    // n is the true length.
    int n = std::snprintf(numbers, sizeof numbers, ";%d;%d;Comment", protocolClass, revision);
    xlRawString(stream, numbers, static_cast<uint32_t>(n));
    if (comment != nullptr && commentLength > 0) {
        xlRawString(stream, comment, static_cast<uint32_t>(commentLength));
    }
    // The line feed ends the header; a reader takes what follows as binary data.
    xlRawByte(stream, 0x0A);
}

// --- typed values ---

void xlUByte(GXLStream* s, uint8_t v) {
    put8(s, pclxl::kTagUByte);
    put8(s, v);
}

void xlUInt16(GXLStream* s, uint16_t v) {
    put8(s, pclxl::kTagUInt16);
    writeLittleEndian16(s, v);
}

void xlUInt32(GXLStream* s, uint32_t v) {
    put8(s, pclxl::kTagUInt32);
    writeLittleEndian32(s, v);
}

void xlSInt16(GXLStream* s, int16_t v) {
    put8(s, pclxl::kTagSInt16);
    // The cast keeps the two's complement bits: -2 goes out as C3 FE FF.
    writeLittleEndian16(s, static_cast<uint16_t>(v));
}

void xlSInt32(GXLStream* s, int32_t v) {
    put8(s, pclxl::kTagSInt32);
    writeLittleEndian32(s, static_cast<uint32_t>(v));
}

void xlReal32(GXLStream* s, const GReal& v) {
    put8(s, pclxl::kTagReal32);
    writeLittleEndianReal(s, v);
}

void xlUByteXY(GXLStream* s, uint8_t x, uint8_t y) {
    put8(s, pclxl::kTagUByteXY);
    put8(s, x);
    put8(s, y);
}

// One tag covers both coordinates: (300, 5) goes out as D1 2C 01 05 00.
void xlUInt16XY(GXLStream* s, uint16_t x, uint16_t y) {
    put8(s, pclxl::kTagUInt16XY);
    writeLittleEndian16(s, x);
    writeLittleEndian16(s, y);
}

void xlUInt32XY(GXLStream* s, uint32_t x, uint32_t y) {
    put8(s, pclxl::kTagUInt32XY);
    writeLittleEndian32(s, x);
    writeLittleEndian32(s, y);
}

void xlSInt16XY(GXLStream* s, int16_t x, int16_t y) {
    put8(s, pclxl::kTagSInt16XY);
    writeLittleEndian16(s, static_cast<uint16_t>(x));
    writeLittleEndian16(s, static_cast<uint16_t>(y));
}

void xlSInt32XY(GXLStream* s, int32_t x, int32_t y) {
    put8(s, pclxl::kTagSInt32XY);
    writeLittleEndian32(s, static_cast<uint32_t>(x));
    writeLittleEndian32(s, static_cast<uint32_t>(y));
}

void xlReal32XY(GXLStream* s, const GReal& x, const GReal& y) {
    put8(s, pclxl::kTagReal32XY);
    writeLittleEndianReal(s, x);
    writeLittleEndianReal(s, y);
}

// One tag covers all four numbers, in the order x1, y1, x2, y2, as in the other box writers.
void xlUByteBox(GXLStream* s, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
    put8(s, pclxl::kTagUByteBox);
    for (uint8_t v : {x1, y1, x2, y2}) put8(s, v);
}

void xlUInt16Box(GXLStream* s, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    put8(s, pclxl::kTagUInt16Box);
    for (uint16_t v : {x1, y1, x2, y2}) writeLittleEndian16(s, v);
}

void xlUInt32Box(GXLStream* s, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2) {
    put8(s, pclxl::kTagUInt32Box);
    for (uint32_t v : {x1, y1, x2, y2}) writeLittleEndian32(s, v);
}

void xlSInt16Box(GXLStream* s, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    put8(s, pclxl::kTagSInt16Box);
    for (int16_t v : {x1, y1, x2, y2}) writeLittleEndian16(s, static_cast<uint16_t>(v));
}

void xlSInt32Box(GXLStream* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    put8(s, pclxl::kTagSInt32Box);
    for (int32_t v : {x1, y1, x2, y2}) writeLittleEndian32(s, static_cast<uint32_t>(v));
}

void xlReal32Box(GXLStream* s, const GReal& x1, const GReal& y1, const GReal& x2, const GReal& y2) {
    put8(s, pclxl::kTagReal32Box);
    // Going through pointers avoids copying the GReal values into the list.
    for (const GReal* v : {&x1, &y1, &x2, &y2}) writeLittleEndianReal(s, *v);
}

// --- arrays ---

void xlUByteArray(GXLStream* s, const uint8_t* values, uint32_t count) {
    // A refused header must also drop the elements, which would otherwise be read as tags and
    // operators. Accepted, the bytes 1 and 2 go out as C8 C1 02 00 01 02.
    if (!arrayHeader(s, pclxl::kTagUByteArray, count)) return;
    eachElement(s, values, count, [s](uint8_t v) { put8(s, v); });
}

void xlUByteArrayFrom16(GXLStream* s, const uint16_t* values, uint32_t count) {
    if (!arrayHeader(s, pclxl::kTagUByteArray, count)) return;
    // The tag promises one byte per element, so only the low byte is sent: 0x0041 goes out as 41.
    eachElement(s, values, count, [s](uint16_t v) { put8(s, static_cast<uint8_t>(v)); });
}

void xlUInt16Array(GXLStream* s, const uint16_t* values, uint32_t count) {
    if (!arrayHeader(s, pclxl::kTagUInt16Array, count)) return;
    eachElement(s, values, count, [s](uint16_t v) { writeLittleEndian16(s, v); });
}

void xlUInt32Array(GXLStream* s, const uint32_t* values, uint32_t count) {
    if (!arrayHeader(s, pclxl::kTagUInt32Array, count)) return;
    eachElement(s, values, count, [s](uint32_t v) { writeLittleEndian32(s, v); });
}

void xlSInt16Array(GXLStream* s, const int16_t* values, uint32_t count) {
    if (!arrayHeader(s, pclxl::kTagSInt16Array, count)) return;
    eachElement(s, values, count, [s](int16_t v) { writeLittleEndian16(s, static_cast<uint16_t>(v)); });
}

void xlSInt32Array(GXLStream* s, const int32_t* values, uint32_t count) {
    if (!arrayHeader(s, pclxl::kTagSInt32Array, count)) return;
    eachElement(s, values, count, [s](int32_t v) { writeLittleEndian32(s, static_cast<uint32_t>(v)); });
}

void xlReal32Array(GXLStream* s, const GReal* values, uint32_t count) {
    if (!arrayHeader(s, pclxl::kTagReal32Array, count)) return;
    eachElement(s, values, count, [s](const GReal& v) { writeLittleEndianReal(s, v); });
}

// --- embedded data ---

void xlDataLength(GXLStream* s, uint32_t length) {
    // One byte holds at most 255: length 255 goes out as FB FF, and 256 as FA 00 01 00 00.
    if (length >= 256) {
        xlDataLength32(s, length);
        return;
    }
    put8(s, pclxl::kTagData8);
    put8(s, static_cast<uint8_t>(length));
}

// The length is in bytes, and the caller must follow it with exactly that many raw bytes, or the
// reader loses its place in the stream.
void xlDataLength32(GXLStream* s, uint32_t length) {
    put8(s, pclxl::kTagData32);
    writeLittleEndian32(s, length);
}

void xlDataBytes(GXLStream* s, const uint8_t* data, uint32_t count) {
    xlDataLength32(s, count);
    xlRawBytes(s, data, count);
}

void xlData16(GXLStream* s, const uint16_t* values, uint32_t count) {
    // The length counts bytes, not values: 3 values announce 6 bytes.
    xlDataLength32(s, count * 2);
    xlRaw16Array(s, values, count);
}

// Only the values are big-endian; the length stays little-endian like the rest of the stream. The
// single value 0x0102 goes out as FA 02 00 00 00 01 02.
void xlData16BigEndian(GXLStream* s, const uint16_t* values, uint32_t count) {
    xlDataLength32(s, count * 2);
    xlRaw16ArrayBigEndian(s, values, count);
}

void xlData32(GXLStream* s, const uint32_t* values, uint32_t count) {
    xlDataLength32(s, count * 4);
    xlRaw32Array(s, values, count);
}

void xlData32BigEndian(GXLStream* s, const uint32_t* values, uint32_t count) {
    xlDataLength32(s, count * 4);
    xlRaw32ArrayBigEndian(s, values, count);
}

void xlDataReal32(GXLStream* s, const GReal* values, uint32_t count) {
    xlDataLength32(s, count * 4);
    xlRawReal32Array(s, values, count);
}

void xlDataReal32BigEndian(GXLStream* s, const GReal* values, uint32_t count) {
    xlDataLength32(s, count * 4);
    xlRawReal32ArrayBigEndian(s, values, count);
}

// --- raw values ---

void xlRawByte(GXLStream* s, uint8_t v) { put8(s, v); }
void xlRaw16(GXLStream* s, uint16_t v) { writeLittleEndian16(s, v); }
void xlRaw16BigEndian(GXLStream* s, uint16_t v) { writeBigEndian16(s, v); }
void xlRaw32(GXLStream* s, uint32_t v) { writeLittleEndian32(s, v); }
void xlRaw32BigEndian(GXLStream* s, uint32_t v) { writeBigEndian32(s, v); }
void xlRawReal32(GXLStream* s, const GReal& v) { writeLittleEndianReal(s, v); }
void xlRawReal32BigEndian(GXLStream* s, const GReal& v) { writeBigEndianReal(s, v); }

// Each byte is an item of its own, so the data may be longer than the stream's buffer.
void xlRawBytes(GXLStream* s, const void* data, uint32_t count) {
    eachElement(s, static_cast<const uint8_t*>(data), count, [s](uint8_t v) { put8(s, v); });
}

// The count alone decides the length: a zero byte does not end the text, and no terminator is
// added.
void xlRawString(GXLStream* s, const char* text, uint32_t count) { xlRawBytes(s, text, count); }

void xlRawBytesFrom16(GXLStream* s, const uint16_t* values, uint32_t count) {
    eachElement(s, values, count, [s](uint16_t v) { put8(s, static_cast<uint8_t>(v)); });
}

void xlRaw16Array(GXLStream* s, const uint16_t* values, uint32_t count) {
    eachElement(s, values, count, [s](uint16_t v) { writeLittleEndian16(s, v); });
}

void xlRaw16ArrayBigEndian(GXLStream* s, const uint16_t* values, uint32_t count) {
    eachElement(s, values, count, [s](uint16_t v) { writeBigEndian16(s, v); });
}

void xlRaw32Array(GXLStream* s, const uint32_t* values, uint32_t count) {
    eachElement(s, values, count, [s](uint32_t v) { writeLittleEndian32(s, v); });
}

void xlRaw32ArrayBigEndian(GXLStream* s, const uint32_t* values, uint32_t count) {
    eachElement(s, values, count, [s](uint32_t v) { writeBigEndian32(s, v); });
}

void xlRawReal32Array(GXLStream* s, const GReal* values, uint32_t count) {
    eachElement(s, values, count, [s](const GReal& v) { writeLittleEndianReal(s, v); });
}

void xlRawReal32ArrayBigEndian(GXLStream* s, const GReal* values, uint32_t count) {
    eachElement(s, values, count, [s](const GReal& v) { writeBigEndianReal(s, v); });
}

// --- run-length rows -----------------------------------------------------------------------

namespace {

constexpr uint32_t kLongestRunItem = 127;
constexpr uint32_t kRowMultiple = 4;

// Where the items go: into `out` (or only counted without one) while they
// stay below the limit.
class RunLengthOutput {
public:
    // A null `out` selects counting only, and a limit of 0 means no limit.
    RunLengthOutput(uint8_t* out, uint32_t limit) : out_(out), limit_(limit) {}

    // A header and `n` bytes; false once the output would reach the limit.
    bool item(uint8_t header, const uint8_t* bytes, uint32_t n) {
        // Summed in 64 bits, so the total cannot wrap before it is compared with the limit and the
        // 32-bit maximum.
        const uint64_t next = produced_ + 1 + n;
        // Reaching the limit already fails: with limit 8, an item that would bring the total to 8
        // is refused, and 7 is the most that can be written. The test comes before the copy, so a
        // refused item leaves `out` untouched.
        if ((limit_ != 0 && next >= limit_) || next > UINT32_MAX) return false;
        if (out_) {
            out_[produced_] = header;
            std::memcpy(out_ + produced_ + 1, bytes, n);
        }
        produced_ = next;
        return true;
    }
    bool literal(const uint8_t* bytes, uint32_t n) { return item(static_cast<uint8_t>(n - 1), bytes, n); }
    // The unsigned subtraction wraps, and its low byte is the negative count: 2 repeats give FF,
    // 127 give 82.
    bool repeat(uint8_t byte, uint32_t n) { return item(static_cast<uint8_t>(1 - n), &byte, 1); }
    uint32_t produced() const { return static_cast<uint32_t>(produced_); }

private:
    uint8_t* out_;
    uint64_t limit_;
    uint64_t produced_ = 0;
};

// Scans the row once, choosing at each position between a run and a literal. The row A A A B C C
// becomes FE A, 00 B, FF C and, to pad 6 bytes to 8, FF 00: 8 bytes in all. Answers 0 when an item
// is refused, and also for an empty row.
uint32_t runLengthItems(const uint8_t* row, uint32_t length, RunLengthOutput& output) {
    if (row == nullptr && length != 0) return 0;
    uint32_t i = 0;
    while (i < length) {
        // j stops one past the last byte equal to row[i], or after 127 bytes. A run of 128
        // therefore leaves one byte, which the next pass treats as the start of a new item.
        uint32_t j = i + 1;
        while (j < length && row[j] == row[i] && j - i < kLongestRunItem) ++j;
        if (j - i >= 2) {
            if (!output.repeat(row[i], j - i)) return 0;
            i = j;
            continue;
        }
        // The first byte joins the literal unconditionally, since it is known to differ from its
        // successor, to be the last byte of the row, or to be what a full run left over. This also
        // guarantees progress on every pass.
        const uint32_t start = i++;
        while (i < length && i - start < kLongestRunItem && !(i + 1 < length && row[i] == row[i + 1])) ++i;
        if (!output.literal(row + start, i - start)) return 0;
    }
    // The outer remainder turns 4 into 0 for a row that is already a multiple: length 6 pads by 2,
    // length 8 by none.
    const uint32_t pad = (kRowMultiple - length % kRowMultiple) % kRowMultiple;
    const uint8_t zero = 0;
    // A run needs at least two bytes, so a single padding byte has to be a literal.
    if (pad == 1 && !output.literal(&zero, 1)) return 0;
    if (pad > 1 && !output.repeat(zero, pad)) return 0;
    return output.produced();
}

}  // namespace

uint32_t xlRunLength(const uint8_t* row, uint32_t length, uint8_t* out, uint32_t limit) {
    // Needed because RunLengthOutput takes a null buffer as a request to count, which would answer
    // a size with nothing written.
    if (out == nullptr) return 0;
    RunLengthOutput output(out, limit);
    return runLengthItems(row, length, output);
}

// Runs the same scan as xlRunLength, so the size it answers always matches what an unlimited
// encoding writes. Call it first to size the buffer.
uint32_t xlRunLengthCount(const uint8_t* row, uint32_t length) {
    RunLengthOutput output(nullptr, 0);
    return runLengthItems(row, length, output);
}
