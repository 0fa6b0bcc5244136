// The PCL byte stream: a fixed-size buffer that the PCL 5e generator fills
// and that is handed to a sink whenever it is full or when the generator
// flushes. A plain record with free functions; never stored or copied.
#pragma once

#include <cstdint>
#include <vector>

struct GPclStream;

// Receives the bytes of a stream. `data` is the start of the buffer and
// `length` the number of bytes in it. The stream is emptied after every
// call, whatever the sink does, so a sink only has to consume the bytes.
// The default body drops them.
class GPclStreamSink {
public:
    virtual ~GPclStreamSink() = default;
    virtual void flush(GPclStream* stream, void* cookie, const uint8_t* data, int32_t length);
};

struct GPclStream {
    uint8_t* buffer = nullptr;
    int32_t size = 0;
    int32_t free = 0;
    uint8_t* position = nullptr;
    uint8_t* end = nullptr;
    uint32_t total = 0;
    int16_t status = 0;
    uint16_t errors = 0;
    GPclStreamSink* sink = nullptr;
    void* cookie = nullptr;
};

// Creates a stream of `size` bytes whose buffers go to `sink`. Answers null
// when there is no sink (status -8), the size is not above 0 (-5) or memory
// runs out (-4); `statusOut`, when given, receives that status (0 on success).
GPclStream* pclStreamCreate(int32_t size, GPclStreamSink* sink, void* cookie,
                            int16_t* statusOut = nullptr);

// Frees the stream without flushing (buffered bytes are dropped) and answers
// the number of bytes it accepted since creation. A null stream answers 0.
uint32_t pclStreamDestroy(GPclStream* stream);

// Hands the buffer to the sink, also when it is empty, and empties it.
void pclStreamFlush(GPclStream* stream);

void pclStreamPutByte(GPclStream* stream, uint8_t byte);

// Copies `length` bytes; a length of 0 or below writes nothing.
void pclStreamWrite(GPclStream* stream, const void* data, int32_t length);

// A sink that keeps everything it receives, one entry per delivery, for
// tests and diagnostics.
class GPclMemorySink : public GPclStreamSink {
public:
    void flush(GPclStream* stream, void* cookie, const uint8_t* data, int32_t length) override;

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
