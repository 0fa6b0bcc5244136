#include "pcl/pcl5e_sink.h"

#include <gtest/gtest.h>

#include <vector>

#include "pcl/pcl_ids.h"
#include "pcl5e_test_support.h"
#include "pipeline/pipeline_ids.h"

namespace {

using pcl5etest::RecordingChannel;

constexpr int32_t kSize = 16;

class ChannelSink : public GPcl5eSink {
public:
    explicit ChannelSink(GOutputChannel* channel) : channel_(channel) {}
    GOutputChannel* channel_;

protected:
    GOutputChannel* sinkChannel() const override { return channel_; }
};

// A stream over a sink; destroyed with the fixture.
struct StreamOver {
    explicit StreamOver(GPclStreamSink* sink) : stream(pclStreamCreate(kSize, sink, nullptr)) {}
    ~StreamOver() { pclStreamDestroy(stream); }
    void write(int32_t n, uint8_t first = 0) {
        std::vector<uint8_t> bytes(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i);
        pclStreamWrite(stream, bytes.data(), n);
    }
    GPclStream* stream;
};

struct LatchCase {
    const char* name;
    uint32_t failFrom;        // 0: the channel never fails
    int32_t bytes;            // written in one go, then an explicit flush
    uint32_t expectedCalls;   // writes the channel saw
    uint32_t expectedBytes;   // bytes that reached it
    uint16_t expectedStatus;  // kept status after the writes
};

class SinkLatch : public ::testing::TestWithParam<LatchCase> {};

TEST_P(SinkLatch, KeepsTheFirstFailureAndDropsWhatFollows) {
    const LatchCase& c = GetParam();
    RecordingChannel channel;
    if (c.failFrom) channel.failFrom(c.failFrom, 7);
    ChannelSink sink(&channel);
    StreamOver s(&sink);
    s.write(c.bytes);
    pclStreamFlush(s.stream);

    EXPECT_EQ(channel.calls(), c.expectedCalls);
    EXPECT_EQ(channel.bytes().size(), c.expectedBytes);
    EXPECT_EQ(sink.writeStatus(), c.expectedStatus);
    EXPECT_EQ(sink.outputUsable(), c.expectedStatus == 0 ? 1 : 0);
    // The stream is empty again whatever happened.
    EXPECT_EQ(s.stream->free, kSize);
    EXPECT_EQ(s.stream->position, s.stream->buffer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SinkLatch,
    ::testing::Values(
        // 3 * 16 + 5 bytes: three full buffers, then 5 at the flush.
        LatchCase{"NeverFails", 0, 53, 4, 53, 0},
        LatchCase{"FirstWriteFails", 1, 53, 1, 0, 7},
        // Write 2 fails: the first buffer went, nothing after the failure is tried.
        LatchCase{"SecondWriteFails", 2, 53, 2, kSize, 7},
        LatchCase{"FinalFlushFails", 4, 53, 4, 3 * kSize, 7},
        // An explicit flush of an empty stream writes nothing at all.
        LatchCase{"EmptyFlush", 1, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<LatchCase>& info) { return info.param.name; });

TEST(Pcl5eSink, StatusIsAnsweredOnceAndOutputStaysDropped) {
    RecordingChannel channel;
    channel.failFrom(2, 9);
    ChannelSink sink(&channel);
    StreamOver s(&sink);
    s.write(kSize + 1);  // one full buffer goes
    EXPECT_EQ(outputStreamFlush(s.stream), 9);  // write 2 fails
    ASSERT_EQ(channel.calls(), 2u);

    EXPECT_EQ(sink.takeWriteStatus(), 9);
    EXPECT_EQ(sink.takeWriteStatus(), 0);
    EXPECT_EQ(sink.outputUsable(), 0);

    // A later failure cannot happen and a later success cannot happen
    // either: the channel is not asked again, and each flush answers what
    // stopped the output.
    s.write(3 * kSize);
    EXPECT_EQ(outputStreamFlush(s.stream), 9);
    EXPECT_EQ(channel.calls(), 2u);
    EXPECT_EQ(channel.bytes().size(), static_cast<size_t>(kSize));
    EXPECT_EQ(sink.takeWriteStatus(), 0);
}

// A failure met outside the writes (a pattern that could not be sent) is
// kept and answered once like a write failure, without stopping the output;
// a failure kept already stays.
TEST(Pcl5eSink, AFailureKeptOutsideTheWritesIsAnsweredOnce) {
    RecordingChannel channel;
    ChannelSink sink(&channel);
    StreamOver s(&sink);
    sink.keepFailure(13);
    sink.keepFailure(14);
    s.write(2);
    EXPECT_EQ(outputStreamFlush(s.stream), 0);
    EXPECT_EQ(channel.bytes().size(), 2u);
    EXPECT_EQ(sink.takeWriteStatus(), 13);
    EXPECT_EQ(sink.takeWriteStatus(), 0);
    EXPECT_EQ(sink.outputUsable(), 1);
}

TEST(Pcl5eSink, BuffersReachTheChannelWholeAndInOrder) {
    RecordingChannel channel;
    ChannelSink sink(&channel);
    StreamOver s(&sink);
    s.write(2 * kSize);  // the second buffer stays until the flush
    EXPECT_EQ(channel.lengths(), (std::vector<uint32_t>{kSize}));
    pclStreamFlush(s.stream);
    EXPECT_EQ(channel.lengths(), (std::vector<uint32_t>{kSize, kSize}));
    for (size_t i = 0; i < channel.bytes().size(); ++i) EXPECT_EQ(channel.bytes()[i], static_cast<uint8_t>(i));
}

TEST(Pcl5eSink, ZeroLengthLeavesTheStreamAsItIs) {
    RecordingChannel channel;
    ChannelSink sink(&channel);
    StreamOver s(&sink);
    s.write(5);
    // A direct call with no bytes: nothing written, the buffered bytes stay.
    EXPECT_EQ(sink.flush(s.stream, nullptr, s.stream->buffer, 0), 0);
    EXPECT_EQ(channel.calls(), 0u);
    EXPECT_EQ(s.stream->free, kSize - 5);
    EXPECT_EQ(sink.outputUsable(), 1);
}

TEST(Pcl5eSink, BytesWithoutAChannelAreAFailure) {
    ChannelSink sink(nullptr);
    StreamOver s(&sink);
    s.write(4);
    pclStreamFlush(s.stream);
    EXPECT_EQ(sink.outputUsable(), 0);
    EXPECT_EQ(sink.takeWriteStatus(), pipeline::kNoChannelStatus);
    // An empty flush without a channel is no failure.
    ChannelSink idle(nullptr);
    StreamOver quiet(&idle);
    pclStreamFlush(quiet.stream);
    EXPECT_EQ(idle.outputUsable(), 1);
    EXPECT_EQ(idle.writeStatus(), 0);
}

TEST(Pcl5eSink, CopiesKeepTheLatchAndRearmingClearsIt) {
    RecordingChannel channel;
    channel.failFrom(1, 4);
    ChannelSink sink(&channel);
    StreamOver s(&sink);
    s.write(1);
    pclStreamFlush(s.stream);

    GPcl5eSink copy(sink);
    EXPECT_EQ(copy.writeStatus(), 4);
    EXPECT_EQ(copy.outputUsable(), 0);

    sink.rearmOutput();
    EXPECT_EQ(sink.writeStatus(), 0);
    EXPECT_EQ(sink.outputUsable(), 1);

    // A stored usable flag other than 0 counts as usable.
    copy.setWriteState(3, 5);
    EXPECT_EQ(copy.outputUsable(), 1);
    EXPECT_EQ(copy.writeStatus(), 3);
}

}  // namespace
