// GChannelSink: the sink of a generator's output stream that passes every
// buffer (full, or whatever has gathered at an explicit flush) to the output
// channel of the generator's peripheral.
//
// The first failure of the channel is latched: the sink keeps its status
// (writeStatus), stops writing (outputUsable 0) and drops every later
// buffer. The generator's next typed handler answers the kept status
// (takeWriteStatus), which clears it, so the failure reaches the pipeline
// once, as the status of the command during which it happened. Output stays
// dropped until the generator is reset; a copy keeps the latch.
#pragma once

#include <cstdint>

#include "pipeline/output_stream.h"

class GOutputChannel;

class GChannelSink : public GOutputStreamSink {
public:
    GChannelSink() = default;
    GChannelSink(const GChannelSink&) = default;
    GChannelSink& operator=(const GChannelSink&) = default;
    ~GChannelSink() override = default;

    // A length of 0 (or below) does nothing at all and answers 0. Otherwise,
    // while the output is usable, the bytes go to the channel's writeBytes;
    // a nonzero status, or no channel to write to, latches the failure. The
    // stream is emptied in every case where bytes arrived. Answers 0 when
    // the bytes reached the channel, else the status that stopped the
    // output (kept after takeWriteStatus; kChannelClosedStatus when it is
    // not known, as after a restore).
    [[nodiscard]] uint16_t flush(GOutputStream* stream, void* cookie, const uint8_t* data, int32_t length) override;

    // The kept failure status, 0 when none; clears it. Output stays dropped.
    [[nodiscard]] uint16_t takeWriteStatus();

    uint16_t writeStatus() const { return writeStatus_; }
    int32_t outputUsable() const { return outputUsable_; }

    // A failure met on the way to the output (a pattern that could not be
    // sent) kept for the next handler to answer, as a write failure is,
    // unless a failure is kept already. The output is left as it is.
    void keepFailure(uint16_t status) {
        if (!writeStatus_) writeStatus_ = status;
    }

    // Installs a stored latch; any nonzero usable flag counts as usable.
    void setWriteState(uint16_t status, int32_t usable);
    // Usable again, nothing kept.
    void rearmOutput() { setWriteState(0, 1); }

    // Running out of memory ends the output where it was still right: the
    // status is kept (unless a failure is kept already) and every later
    // buffer dropped, so a failed job leaves a beginning of its stream and
    // never one with something left out or made up in its place.
    void stopForLackOfMemory(uint16_t status);
    // The same when an allocation was refused since runtime's
    // failedAllocations() answered `failedBefore`; answers whether one was.
    bool stopIfAllocationFailed(uint32_t failedBefore, uint16_t status);

protected:
    // The channel the bytes go to; none here. A generator answers its
    // peripheral's output channel.
    virtual GOutputChannel* sinkChannel() const;

    // The generators' sink step: flush, then, when bytes arrived and there
    // is a channel, asks the channel whether it closed (the answer is not
    // used) while its byte count is below `interval`, and after that each
    // time the count passed `lastPolled` by more than `interval`;
    // `lastPolled` (the caller's) becomes the count asked at.
    [[nodiscard]] uint16_t flushAndPoll(GOutputStream* stream, void* cookie, const uint8_t* data, int32_t length,
                          uint32_t& lastPolled, uint32_t interval);

private:
    // What flush answers while the output is stopped.
    uint16_t stoppedStatus() const;

    uint16_t writeStatus_ = 0;
    int32_t outputUsable_ = 1;
    // The status that stopped the output, kept when writeStatus_ is taken.
    uint16_t stoppedBy_ = 0;
};
