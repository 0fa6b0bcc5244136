// The byte stream every page-language generator writes its print stream
// through: a fixed-size buffer that is handed to a sink whenever it is full
// or when the generator flushes. Output is lazy: nothing reaches the sink
// until the buffer fills or a flush asks for it. A plain record with free
// functions; never stored or copied.
#pragma once

#include <cstdint>
#include <vector>

struct GOutputStream;

// Receives the bytes of a stream. `data` is the start of the buffer and
// `length` the number of bytes in it. The stream is emptied after every
// call, whatever the sink does, so a sink only has to consume the bytes.
// The sink answers 0 when the bytes went on, else a nonzero status. The
// default body drops them and answers 0.
class GOutputStreamSink {
public:
    virtual ~GOutputStreamSink() = default;
    [[nodiscard]] virtual uint16_t flush(GOutputStream* stream, void* cookie, const uint8_t* data, int32_t length);
};

struct GOutputStream {
    uint8_t* buffer = nullptr;
    int32_t size = 0;
    int32_t free = 0;
    uint8_t* position = nullptr;
    uint8_t* end = nullptr;
    uint32_t total = 0;
    int16_t status = 0;
    uint16_t errors = 0;
    GOutputStreamSink* sink = nullptr;
    void* cookie = nullptr;
};

// Creates a stream of `size` bytes whose buffers go to `sink`. Answers null
// when there is no sink (pipeline::kStreamNoSink), the size is not above 0
// (kStreamBadSize) or memory runs out (kStreamNoMemory); `statusOut`, when
// given, receives that status (kStreamOk on success).
GOutputStream* outputStreamCreate(int32_t size, GOutputStreamSink* sink, void* cookie,
                                  int16_t* statusOut = nullptr);

// Frees the stream without flushing (buffered bytes are dropped) and answers
// the number of bytes it accepted since creation. A null stream answers 0.
uint32_t outputStreamDestroy(GOutputStream* stream);

// Hands the buffer to the sink, also when it is empty, and empties it;
// answers the sink's status (0 for a null stream or a stream without a
// sink).
[[nodiscard]] uint16_t outputStreamFlush(GOutputStream* stream);

void outputStreamPutByte(GOutputStream* stream, uint8_t byte);

// Copies `length` bytes; a length of 0 or below writes nothing.
void outputStreamWrite(GOutputStream* stream, const void* data, int32_t length);

// A sink that keeps everything it receives, one entry per delivery, for
// tests and diagnostics.
class GOutputMemorySink : public GOutputStreamSink {
public:
    [[nodiscard]] uint16_t flush(GOutputStream* stream, void* cookie, const uint8_t* data, int32_t length) override;

    // Every byte received, in order.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // The length of each delivery, in order.
    const std::vector<int32_t>& deliveries() const { return deliveries_; }
    // The cookie of the last delivery.
    void* lastCookie() const { return lastCookie_; }
    void clear();

private:
    std::vector<uint8_t> bytes_;
    std::vector<int32_t> deliveries_;
    void* lastCookie_ = nullptr;
};
