/*
 * Buffers bytes in a fixed block and passes them to a sink in pieces no larger than that block.
 * Writers deliver a full buffer just before they need room, so a buffer filled exactly waits for
 * the next byte or a flush. The free count and the write position move together, and delivery
 * resets both.
 */
#include "pipeline/output_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pipeline/pipeline_ids.h"
#include "runtime/heap.h"

uint16_t GOutputStreamSink::flush(GOutputStream*, void*, const uint8_t*, int32_t) { return 0; }

namespace {

// Hands the filled part of the buffer to the sink and empties the buffer.
// The stream empties itself rather than trusting the sink to do it, so a
// sink that forgets can never make the stream write past its buffer.
uint16_t deliver(GOutputStream* stream) {
    uint16_t status = 0;
    if (stream->sink != nullptr) {
        // The filled length is size minus free: with size 8 and free 3, the sink gets 5 bytes.
        status = stream->sink->flush(stream, stream->cookie, stream->buffer, stream->size - stream->free);
    }
    stream->free = stream->size;
    stream->position = stream->buffer;
    return status;
}

}  // namespace

GOutputStream* outputStreamCreate(int32_t size, GOutputStreamSink* sink, void* cookie, int16_t* statusOut) {
    int16_t status = pipeline::kStreamOk;
    GOutputStream* stream = nullptr;
    if (sink == nullptr) {
        status = pipeline::kStreamNoSink;
    } else if (size <= 0) {
        status = pipeline::kStreamBadSize;
    } else {
        void* record = runtime::malloc(sizeof(GOutputStream));
        // The buffer is tried only once the record exists, so the one null test below covers both
        // failures.
        void* buffer = record != nullptr ? runtime::malloc(static_cast<std::size_t>(size)) : nullptr;
        if (buffer == nullptr) {
            runtime::free(record);
            status = pipeline::kStreamNoMemory;
        } else {
            // Constructed in raw heap memory, which is why outputStreamDestroy runs the destructor
            // by hand and then frees the record.
            stream = new (record) GOutputStream;
            stream->buffer = static_cast<uint8_t*>(buffer);
            stream->size = size;
            stream->free = size;
            stream->position = stream->buffer;
            stream->end = stream->buffer + size;
            stream->sink = sink;
            stream->cookie = cookie;
        }
    }
    if (statusOut != nullptr) *statusOut = status;
    return stream;
}

uint32_t outputStreamDestroy(GOutputStream* stream) {
    if (stream == nullptr) return 0;
    // Read before the record is freed.
    uint32_t total = stream->total;
    runtime::free(stream->buffer);
    stream->~GOutputStream();
    runtime::free(stream);
    return total;
}

uint16_t outputStreamFlush(GOutputStream* stream) {
    if (stream == nullptr) return 0;
    return deliver(stream);
}

void outputStreamPutByte(GOutputStream* stream, uint8_t byte) {
    if (stream == nullptr || stream->status != pipeline::kStreamOk) return;
    if (stream->free <= 0) deliver(stream);
    *stream->position++ = byte;
    --stream->free;
    ++stream->total;
}

void outputStreamWrite(GOutputStream* stream, const void* data, int32_t length) {
    if (stream == nullptr || data == nullptr) return;
    const uint8_t* from = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // Tested on every pass, since the sink receives the stream and may change its status
        // during a delivery.
        if (stream->status != pipeline::kStreamOk) return;
        if (stream->free <= 0) deliver(stream);
        // With size 8, free 3 and length 10, the first pass copies 3 bytes; the second delivers
        // the full 8, copies the other 7 and leaves free at 1.
        int32_t n = std::min(length, stream->free);
        std::memcpy(stream->position, from, static_cast<std::size_t>(n));
        stream->free -= n;
        length -= n;
        stream->total += static_cast<uint32_t>(n);
        from += n;
        stream->position += n;
    }
}

uint16_t GOutputMemorySink::flush(GOutputStream*, void* cookie, const uint8_t* data, int32_t length) {
    lastCookie_ = cookie;
    // Empty deliveries are recorded too, as length 0, though they add no bytes.
    deliveries_.push_back(length);
    if (data != nullptr && length > 0) bytes_.insert(bytes_.end(), data, data + length);
    return 0;
}

void GOutputMemorySink::clear() {
    bytes_.clear();
    deliveries_.clear();
    lastCookie_ = nullptr;
}
