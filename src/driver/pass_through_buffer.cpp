/*
 * Gathers small writes in one fixed array and turns them into device commands when the key
 * changes, the array would overflow, or flush is called.
 */
#include "driver/pass_through_buffer.h"

#include <cstring>

#include "driver/device.h"
#include "driver/driver_ids.h"
#include "framework/class_ids.h"

uint16_t GPassThroughBuffer::kind() const { return classid::GPassThroughCommand; }

void GPassThroughBuffer::attach(GPassThroughPort*, GDevice* device) { device_ = device; }

uint16_t GPassThroughBuffer::flush() {
    if (!count_) return 0;
    const uint32_t count = count_;
    // Cleared before the send, so a flush that re-enters finds nothing and cannot send the bytes
    // twice.
    count_ = 0;
    if (!device_) return driver::status::kDeviceGone;
    return device_->createPassThrough(buffer_, count, target_, withBundle_, 1, 0);
}

uint16_t GPassThroughBuffer::write(const uint8_t* data, uint32_t length, uint16_t target, int withBundle) {
    if (!data || !length) return 0;
    if (!device_) return driver::status::kDeviceGone;
    if (count_ && (target != target_ || withBundle != withBundle_)) {
        if (const uint16_t status = flush()) return status;
    }
    if (length > driver::kPassThroughDirectAbove) {
        if (const uint16_t status = flush()) return status;
        return device_->createPassThrough(data, length, target, withBundle, 1, 0);
    }
    // With 11000 bytes buffered, 300 more would make 11300, above 11264, so the 11000 go first.
    // The new block is at most 5631 bytes here and fits the emptied buffer.
    if (count_ + length > driver::kPassThroughBufferSize) {
        if (const uint16_t status = flush()) return status;
    }
    if (!count_) {
        target_ = target;
        withBundle_ = withBundle;
    }
    std::memcpy(buffer_ + count_, data, length);
    count_ += length;
    return 0;
}
