// The PCL XL stream writer: plain functions that turn typed values,
// attribute identifiers and operator numbers into the binary little-endian
// encoding of PCL XL, into the driver's output byte stream.
//
// A PCL XL stream is the output core's stream record; the writers add the
// format on top. Every item (a tag, an operator byte, one scalar value) is
// placed whole: when it does not fit in what is left of the buffer the
// buffer goes to the sink first, so no scalar is ever split across two
// deliveries. Arrays, embedded data and raw strings go element by element
// and may span any number of deliveries.
//
// The writer checks only that operator numbers and attribute identifiers
// are ones it knows. The first refusal stops the stream: its status stays
// nonzero and every later writer returns without writing. Nothing clears
// the status; the owner reads it and reports it.
#pragma once

#include <cstdint>

#include "framework/real.h"
#include "pipeline/output_stream.h"

using GXLStream = GOutputStream;
using GXLStreamSink = GOutputStreamSink;

namespace pclxl {

// Stream statuses (GXLStream::status).
inline constexpr int16_t kOk = 0;
inline constexpr int16_t kInitFailed = -1;
inline constexpr int16_t kOperatorUndefined = -2;
inline constexpr int16_t kAttributeUndefined = -3;
inline constexpr int16_t kOutOfMemory = -4;
inline constexpr int16_t kZeroBufferSize = -5;
inline constexpr int16_t kBufferOverflow = -6;
inline constexpr int16_t kFlushFailed = -7;
inline constexpr int16_t kNoSink = -8;
// An array of more elements than its 16-bit count can say: refused whole,
// as its elements would run into what follows and the printer would read
// them as operators. Callers split longer data.
inline constexpr int16_t kArrayTooLong = -9;
inline constexpr uint32_t kMaxArrayElements = 0xFFFF;

// Data-type tags.
inline constexpr uint8_t kTagUByte = 0xC0;
inline constexpr uint8_t kTagUInt16 = 0xC1;
inline constexpr uint8_t kTagUInt32 = 0xC2;
inline constexpr uint8_t kTagSInt16 = 0xC3;
inline constexpr uint8_t kTagSInt32 = 0xC4;
inline constexpr uint8_t kTagReal32 = 0xC5;
inline constexpr uint8_t kTagUByteArray = 0xC8;
inline constexpr uint8_t kTagUInt16Array = 0xC9;
inline constexpr uint8_t kTagUInt32Array = 0xCA;
inline constexpr uint8_t kTagSInt16Array = 0xCB;
inline constexpr uint8_t kTagSInt32Array = 0xCC;
inline constexpr uint8_t kTagReal32Array = 0xCD;
inline constexpr uint8_t kTagUByteXY = 0xD0;
inline constexpr uint8_t kTagUInt16XY = 0xD1;
inline constexpr uint8_t kTagUInt32XY = 0xD2;
inline constexpr uint8_t kTagSInt16XY = 0xD3;
inline constexpr uint8_t kTagSInt32XY = 0xD4;
inline constexpr uint8_t kTagReal32XY = 0xD5;
inline constexpr uint8_t kTagUByteBox = 0xE0;
inline constexpr uint8_t kTagUInt16Box = 0xE1;
inline constexpr uint8_t kTagUInt32Box = 0xE2;
inline constexpr uint8_t kTagSInt16Box = 0xE3;
inline constexpr uint8_t kTagSInt32Box = 0xE4;
inline constexpr uint8_t kTagReal32Box = 0xE5;
inline constexpr uint8_t kTagAttribute = 0xF8;
inline constexpr uint8_t kTagAttribute16 = 0xF9;
inline constexpr uint8_t kTagData32 = 0xFA;
inline constexpr uint8_t kTagData8 = 0xFB;

// Whether the writer accepts an operator number or attribute identifier.
bool operatorAccepted(uint32_t number);
bool attributeAccepted(uint32_t id);

}  // namespace pclxl

// --- life cycle ---

// A stream of `size` bytes whose full buffers go to `sink` with `cookie`.
// Answers null without a sink, for a size of 0 or below, or out of memory.
GXLStream* xlStreamCreate(int32_t size, GXLStreamSink* sink, void* cookie);
// Frees the stream without flushing; answers the bytes ever written to it.
uint32_t xlStreamDestroy(GXLStream* stream);
// Hands the buffer to the sink (also when empty) and empties it; answers
// the sink's result (0 when the bytes went on).
uint16_t xlStreamFlush(GXLStream* stream);
// The fixed text of a stream status.
const char* xlErrorText(int32_t code);

// --- core writers ---

void xlWriteOperator(GXLStream* stream, uint32_t number);
void xlWriteAttribute(GXLStream* stream, uint32_t id);
// The header line: ") QV-PCL XL;CLASS;REVISION;Comment" + comment + LF.
void xlWriteStreamHeader(GXLStream* stream, uint16_t protocolClass, uint16_t revision,
                         const char* comment, int32_t commentLength);

// --- typed values (tag, then the value, little-endian) ---

void xlUByte(GXLStream* s, uint8_t v);
void xlUInt16(GXLStream* s, uint16_t v);
void xlUInt32(GXLStream* s, uint32_t v);
void xlSInt16(GXLStream* s, int16_t v);
void xlSInt32(GXLStream* s, int32_t v);
void xlReal32(GXLStream* s, const GReal& v);
void xlUByteXY(GXLStream* s, uint8_t x, uint8_t y);
void xlUInt16XY(GXLStream* s, uint16_t x, uint16_t y);
void xlUInt32XY(GXLStream* s, uint32_t x, uint32_t y);
void xlSInt16XY(GXLStream* s, int16_t x, int16_t y);
void xlSInt32XY(GXLStream* s, int32_t x, int32_t y);
void xlReal32XY(GXLStream* s, const GReal& x, const GReal& y);
void xlUByteBox(GXLStream* s, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
void xlUInt16Box(GXLStream* s, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
void xlUInt32Box(GXLStream* s, uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2);
void xlSInt16Box(GXLStream* s, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void xlSInt32Box(GXLStream* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void xlReal32Box(GXLStream* s, const GReal& x1, const GReal& y1, const GReal& x2, const GReal& y2);

// --- arrays (tag, count as a uint16 value, elements; the count is cut to
// 16 bits and says how many elements follow) ---

void xlUByteArray(GXLStream* s, const uint8_t* values, uint32_t count);
// The low byte of each element; the caller has checked they lie in 0..255.
void xlUByteArrayFrom16(GXLStream* s, const uint16_t* values, uint32_t count);
void xlUInt16Array(GXLStream* s, const uint16_t* values, uint32_t count);
void xlUInt32Array(GXLStream* s, const uint32_t* values, uint32_t count);
void xlSInt16Array(GXLStream* s, const int16_t* values, uint32_t count);
void xlSInt32Array(GXLStream* s, const int32_t* values, uint32_t count);
void xlReal32Array(GXLStream* s, const GReal* values, uint32_t count);

// --- embedded data ---

// FB and one byte below 256, FA and four bytes from 256.
void xlDataLength(GXLStream* s, uint32_t length);
// Always FA and four bytes.
void xlDataLength32(GXLStream* s, uint32_t length);

// FA and the byte length, then the data.
void xlDataBytes(GXLStream* s, const uint8_t* data, uint32_t count);
void xlData16(GXLStream* s, const uint16_t* values, uint32_t count);
void xlData16BigEndian(GXLStream* s, const uint16_t* values, uint32_t count);
void xlData32(GXLStream* s, const uint32_t* values, uint32_t count);
void xlData32BigEndian(GXLStream* s, const uint32_t* values, uint32_t count);
void xlDataReal32(GXLStream* s, const GReal* values, uint32_t count);
void xlDataReal32BigEndian(GXLStream* s, const GReal* values, uint32_t count);

// --- raw values (no tag, no length), inside embedded data ---

void xlRawByte(GXLStream* s, uint8_t v);
void xlRaw16(GXLStream* s, uint16_t v);
void xlRaw16BigEndian(GXLStream* s, uint16_t v);
void xlRaw32(GXLStream* s, uint32_t v);
void xlRaw32BigEndian(GXLStream* s, uint32_t v);
void xlRawReal32(GXLStream* s, const GReal& v);
void xlRawReal32BigEndian(GXLStream* s, const GReal& v);
void xlRawBytes(GXLStream* s, const void* data, uint32_t count);
void xlRawString(GXLStream* s, const char* text, uint32_t count);
void xlRawBytesFrom16(GXLStream* s, const uint16_t* values, uint32_t count);
void xlRaw16Array(GXLStream* s, const uint16_t* values, uint32_t count);
void xlRaw16ArrayBigEndian(GXLStream* s, const uint16_t* values, uint32_t count);
void xlRaw32Array(GXLStream* s, const uint32_t* values, uint32_t count);
void xlRaw32ArrayBigEndian(GXLStream* s, const uint32_t* values, uint32_t count);
void xlRawReal32Array(GXLStream* s, const GReal* values, uint32_t count);
void xlRawReal32ArrayBigEndian(GXLStream* s, const GReal* values, uint32_t count);

// --- run-length rows (CompressMode 1) ---
//
// A row in the run-length form of PCL XL rows, for rows written straight
// into the stream: a run of 2 to 127 equal bytes goes as the byte 1 - n and
// the byte, other bytes as literals of 1 to 127 (n - 1, then the bytes); a
// literal stops before two equal bytes, which start a run. A row whose
// length is not a multiple of 4 ends in an item of zero bytes up to the
// next multiple (the padding a ReadImage row takes): the literal 00 00 for
// one byte, the run (1 - n) 00 for two or three.
//
// Answers the bytes written into `out`. With a `limit` (0: none) it answers
// 0 as soon as the output would reach the limit, having written fewer than
// `limit` bytes: the caller sends such a row uncompressed. `out` has room
// for xlRunLengthCount bytes, or for limit - 1. A row whose form would not
// fit in 32 bits answers 0 as well.
uint32_t xlRunLength(const uint8_t* row, uint32_t length, uint8_t* out, uint32_t limit);
// What xlRunLength answers for the row without a limit, without writing.
uint32_t xlRunLengthCount(const uint8_t* row, uint32_t length);
