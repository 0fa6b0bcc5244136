// GPassThroughBuffer: the pass-through writer that gathers the small
// pieces of raw printer data applications send into larger pass-through
// commands. Bytes for one key (target page language, with-bundle flag)
// are buffered up to 11264 bytes; a block of another key flushes the
// buffer first, and a block longer than 5631 bytes goes to the device as a
// command of its own (after the buffered bytes). Every command is marked
// pending with the device's pass-through port, so its own submission does
// not flush the buffer again.
#pragma once

#include <cstdint>

#include "driver/pass_through_port.h"

namespace driver {
inline constexpr uint32_t kPassThroughBufferSize = 11264;
inline constexpr uint32_t kPassThroughDirectAbove = 5631;
}  // namespace driver

class GPassThroughBuffer : public GPassThroughWriter {
public:
    GPassThroughBuffer() = default;

    // The pass-through command's class id (608).
    uint16_t kind() const override;
    void attach(GPassThroughPort* port, GDevice* device) override;
    // Buffers or sends the bytes; the status of a flush or send that
    // failed, else 0. Without a device, bytes are refused with the status
    // of a device that is gone.
    [[nodiscard]] uint16_t write(const uint8_t* data, uint32_t length, uint16_t target, int withBundle) override;
    // Hands the buffered bytes to the device as one command and empties
    // the buffer; its status (0 when nothing was buffered).
    uint16_t flush() override;

    // 1 while bytes are buffered.
    int hasPending() const { return count_ != 0; }
    uint32_t buffered() const { return count_; }

private:
    GDevice* device_ = nullptr;
    uint32_t count_ = 0;
    uint16_t target_ = 0;
    int32_t withBundle_ = 0;
    uint8_t buffer_[driver::kPassThroughBufferSize] = {};
};
