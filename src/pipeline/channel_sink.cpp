/*
 * Passes a generator's buffered bytes to an output channel and stops for good at the first
 * failure. Two statuses are kept for that: writeStatus_ is handed out once and cleared, while
 * stoppedBy_ stays, so later flushes still answer the original cause. Both change together with
 * outputUsable_ in flush and setWriteState.
 */
#include "pipeline/channel_sink.h"

#include "pipeline/pipeline_ids.h"
#include "platform/output_channel.h"
#include "runtime/heap.h"

GOutputChannel* GChannelSink::sinkChannel() const { return nullptr; }

// After setWriteState(0, 0) neither status is known, and the closed status stands in so that the
// answer is never 0.
uint16_t GChannelSink::stoppedStatus() const {
    if (stoppedBy_) return stoppedBy_;
    return writeStatus_ ? writeStatus_ : pipeline::kChannelClosedStatus;
}

uint16_t GChannelSink::flush(GOutputStream* stream, void*, const uint8_t* data, int32_t length) {
    if (length <= 0) return 0;
    uint16_t answer = 0;
    if (outputUsable_ == 1) {
        GOutputChannel* channel = sinkChannel();
        // Bytes with nowhere to go are lost bytes: a missing channel is a
        // failure like any other, never a silent success.
        uint16_t status = pipeline::kNoChannelStatus;
        if (channel != nullptr) {
            uint32_t written = 0;
            status = channel->writeBytes(data, static_cast<uint32_t>(length), &written);
        }
        if (status != 0) {
            outputUsable_ = 0;
            writeStatus_ = status;
            stoppedBy_ = status;
        }
        answer = status;
    } else {
        answer = stoppedStatus();
    }
    // The buffer is emptied even when its bytes were dropped, so the stream can go on taking
    // output after a failure.
    if (stream != nullptr) {
        stream->free = stream->size;
        stream->position = stream->buffer;
    }
    return answer;
}

uint16_t GChannelSink::flushAndPoll(GOutputStream* stream, void* cookie, const uint8_t* data, int32_t length,
                                    uint32_t& lastPolled, uint32_t interval) {
    if (length <= 0) return 0;
    // The qualified call bypasses virtual dispatch, so an override of flush can call this function
    // without recursing.
    const uint16_t status = GChannelSink::flush(stream, cookie, data, length);
    GOutputChannel* channel = sinkChannel();
    if (!channel) return status;
    const uint32_t count = channel->byteCount();
    // With interval 100 and lastPolled 90, a count of 150 is not polled and 191 is.
    if (count < interval || count - lastPolled > interval) {
        (void)channel->isClosed();
        lastPolled = count;
    }
    return status;
}

uint16_t GChannelSink::takeWriteStatus() {
    const uint16_t status = writeStatus_;
    writeStatus_ = 0;
    return status;
}

void GChannelSink::setWriteState(uint16_t status, int32_t usable) {
    writeStatus_ = status;
    outputUsable_ = usable != 0 ? 1 : 0;
    stoppedBy_ = outputUsable_ ? 0 : status;
}

void GChannelSink::stopForLackOfMemory(uint16_t status) {
    if (writeStatus_ == 0 && outputUsable_ == 1) setWriteState(status, 0);
}

bool GChannelSink::stopIfAllocationFailed(uint32_t failedBefore, uint16_t status) {
    // Comparing counts catches a refusal anywhere since the caller's snapshot, even one whose null
    // result went unnoticed.
    if (runtime::failedAllocations() == failedBefore) return false;
    stopForLackOfMemory(status);
    return true;
}
