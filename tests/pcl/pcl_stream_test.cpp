/*
 * Checks how the buffered byte stream behaves between its callers and a sink. Bytes collect in a
 * fixed buffer and reach the sink when a further byte finds the buffer full or when the stream is
 * flushed. The boundary table sends known bytes in, then compares what the sink received with what
 * is still buffered. The other tests cover creation, failed allocation, a nonzero status, sinks
 * that leave the stream as it was, and null streams.
 */
#include "pcl/pcl_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/testing.h"
#include "pcl/pcl_ids.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pcl_stream_test {

namespace {

constexpr int32_t kSize = 16;

enum class Op { Write, Put, Flush };
// Flush does not use n. Its rows give 0, so the byte chunk built for the step is empty and nothing
// is added to the expected bytes.
struct Step {
    Op op;
    int32_t n;  // bytes for Write and Put (Put puts them one at a time)
};

struct BoundaryCase {
    const char* name;
    std::vector<Step> steps;
    // A 0 in this list means the sink was called with no bytes, which differs from an empty list:
    // flushing an empty stream must still make that one call.
    std::vector<int32_t> deliveries;  // lengths handed to the sink, in order
    int32_t buffered;                 // bytes left in the buffer at the end
};

class PclStreamBoundary : public ::testing::TestWithParam<BoundaryCase> {};

// Take "WriteAfterPartialFill": ten puts leave room for 6, so the write of 10 fills the buffer
// with its first 6 bytes. The seventh finds it full, 16 bytes go to the sink, and the last 4 stay
// buffered.
TEST_P(PclStreamBoundary, DeliversWholeBuffersLazily) {
    const BoundaryCase& c = GetParam();
    GPclMemorySink sink;
    int cookie = 0;
    GPclStream* stream = pclStreamCreate(kSize, &sink, &cookie);
    ASSERT_NE(stream, nullptr);

    std::vector<uint8_t> sent;
    for (const Step& s : c.steps) {
        std::vector<uint8_t> chunk;
        // Each byte holds its own index in the whole sequence, so a lost, repeated or swapped byte
        // shows up when the sink's bytes are compared with sent.
        for (int32_t i = 0; i < s.n; ++i) chunk.push_back(static_cast<uint8_t>(sent.size() + chunk.size()));
        if (s.op == Op::Write) {
            pclStreamWrite(stream, chunk.data(), s.n);
        } else if (s.op == Op::Put) {
            for (uint8_t b : chunk) pclStreamPutByte(stream, b);
        } else {
            pclStreamFlush(stream);
        }
        sent.insert(sent.end(), chunk.begin(), chunk.end());
    }

    EXPECT_EQ(sink.deliveries(), c.deliveries);
    EXPECT_EQ(stream->size - stream->free, c.buffered);
    // The write pointer and the free count describe the same fill level and must agree after any
    // mix of steps.
    EXPECT_EQ(stream->position, stream->buffer + (stream->size - stream->free));
    EXPECT_EQ(stream->total, sent.size());
    // What the sink got is the front of what was sent, in order.
    ASSERT_LE(sink.bytes().size(), sent.size());
    EXPECT_TRUE(std::equal(sink.bytes().begin(), sink.bytes().end(), sent.begin()));
    EXPECT_EQ(sink.bytes().size() + static_cast<size_t>(c.buffered), sent.size());
    if (!c.deliveries.empty()) {
        // Checked only after a delivery, because the cookie reaches the sink through its flush
        // call.
        EXPECT_EQ(sink.lastCookie(), &cookie);
    }
    // Destroying drops what is buffered and answers the total.
    size_t delivered = sink.deliveries().size();
    EXPECT_EQ(pclStreamDestroy(stream), sent.size());
    EXPECT_EQ(sink.deliveries().size(), delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PclStreamBoundary,
    ::testing::Values(
        BoundaryCase{"ExactlyFullStaysBuffered", {{Op::Write, kSize}}, {}, kSize},
        BoundaryCase{"NextByteDeliversTheFullBuffer", {{Op::Write, kSize}, {Op::Put, 1}}, {kSize}, 1},
        BoundaryCase{"FlushAfterFullDelivers", {{Op::Write, kSize}, {Op::Flush, 0}}, {kSize}, 0},
        BoundaryCase{"TwoSizesPlusOneInOneWrite", {{Op::Write, 2 * kSize + 1}}, {kSize, kSize}, 1},
        BoundaryCase{"FlushOfEmptyStreamCallsSink", {{Op::Flush, 0}}, {0}, 0},
        BoundaryCase{"PartialFlush", {{Op::Put, 5}, {Op::Flush, 0}, {Op::Write, 3}}, {5}, 3},
        BoundaryCase{"PutsAcrossThreeBuffers", {{Op::Put, 3 * kSize}}, {kSize, kSize}, kSize},
        BoundaryCase{"WriteAfterPartialFill", {{Op::Put, 10}, {Op::Write, 10}}, {kSize}, 4},
        BoundaryCase{"ZeroLengthWrite", {{Op::Write, 0}}, {}, 0},
        BoundaryCase{"DestroyDropsBuffered", {{Op::Write, kSize - 1}}, {}, kSize - 1}),
    [](const ::testing::TestParamInfo<BoundaryCase>& info) { return std::string(info.param.name); });

struct CreateCase {
    int32_t size;
    bool withSink;
    int16_t status;
};

// The row with size 0 and no sink breaks both rules at once; its status must name the sink, which
// fixes the order of the two checks.
TEST(PclStream, CreationChecksSinkFirstThenSize) {
    const CreateCase cases[] = {
        {0, false, pcl::kStreamNoSink},   {kSize, false, pcl::kStreamNoSink}, {0, true, pcl::kStreamBadSize},
        {-1, true, pcl::kStreamBadSize},  {kSize, true, pcl::kStreamOk},
    };
    for (const CreateCase& c : cases) {
        GPclMemorySink sink;
        // Starts at a value no row expects, so a status that was never written fails the
        // comparison, for the success row too.
        int16_t status = 99;
        GPclStream* stream = pclStreamCreate(c.size, c.withSink ? &sink : nullptr, nullptr, &status);
        EXPECT_EQ(status, c.status) << c.size << " " << c.withSink;
        EXPECT_EQ(stream != nullptr, c.status == pcl::kStreamOk);
        if (stream != nullptr) {
            EXPECT_EQ(stream->free, c.size);
            EXPECT_EQ(stream->position, stream->buffer);
            EXPECT_EQ(stream->end, stream->buffer + c.size);
            EXPECT_EQ(stream->total, 0u);
            EXPECT_EQ(stream->errors, 0);
            pclStreamDestroy(stream);
        }
    }
}

TEST(PclStream, OutOfMemoryYieldsNoStreamAndLeaksNothing) {
    GPclMemorySink sink;
    for (uint32_t failing : {1u, 2u}) {  // the record, then the buffer
        // When the second allocation fails, the first has already succeeded and has to be given
        // back, or the live count would end up one higher.
        int64_t live = QVEng_LiveAllocations();
        QVEng_FailAllocationAfter(failing, 0);
        int16_t status = 0;
        GPclStream* stream = pclStreamCreate(pcl::kGeneratorStreamSize, &sink, nullptr, &status);
        QVEng_FailAllocationAfter(0, 0);
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(status, pcl::kStreamNoMemory);
        EXPECT_EQ(QVEng_LiveAllocations(), live);
    }
}

TEST(PclStream, NonzeroStatusDropsWrites) {
    GPclMemorySink sink;
    GPclStream* stream = pclStreamCreate(kSize, &sink, nullptr);
    ASSERT_NE(stream, nullptr);
    // Set by hand here. From then on puts and writes change neither total nor free, while
    // destroying still works and returns 0.
    stream->status = pcl::kStreamNoMemory;
    pclStreamPutByte(stream, 'x');
    pclStreamWrite(stream, "abc", 3);
    EXPECT_EQ(stream->total, 0u);
    EXPECT_EQ(stream->free, kSize);
    EXPECT_EQ(pclStreamDestroy(stream), 0u);
}

// A sink that consumes nothing and leaves the stream as it found it: the
// stream still empties itself, so long writes never run past the buffer.
class LazySink : public GPclStreamSink {
public:
    int calls = 0;
    uint16_t flush(GPclStream*, void*, const uint8_t*, int32_t) override {
        ++calls;
        return 0;
    }
};

TEST(PclStream, SinkThatDoesNotEmptyTheStreamIsSafe) {
    LazySink sink;
    GPclStream* stream = pclStreamCreate(kSize, &sink, nullptr);
    ASSERT_NE(stream, nullptr);
    std::vector<uint8_t> data(5 * kSize + 3, 'a');
    pclStreamWrite(stream, data.data(), static_cast<int32_t>(data.size()));
    for (int i = 0; i < kSize; ++i) pclStreamPutByte(stream, 'b');
    // The write of 83 bytes calls the sink 5 times and leaves 3 buffered. Thirteen puts then fill
    // the buffer, the fourteenth makes the sixth call, and 3 bytes remain.
    EXPECT_EQ(sink.calls, 6);
    EXPECT_EQ(stream->total, data.size() + kSize);
    pclStreamDestroy(stream);

    GPclStreamSink base;  // the default body drops the bytes
    stream = pclStreamCreate(kSize, &base, nullptr);
    ASSERT_NE(stream, nullptr);
    pclStreamWrite(stream, data.data(), static_cast<int32_t>(data.size()));
    // The total counts bytes accepted by the stream, so it is 83 although the sink kept none of
    // them.
    EXPECT_EQ(pclStreamDestroy(stream), data.size());
}

TEST(PclStream, NullStreamIsIgnored) {
    pclStreamPutByte(nullptr, 1);
    pclStreamWrite(nullptr, "a", 1);
    pclStreamFlush(nullptr);
    EXPECT_EQ(pclStreamDestroy(nullptr), 0u);
}

}  // namespace

}  // namespace qvt_pcl_stream_test
