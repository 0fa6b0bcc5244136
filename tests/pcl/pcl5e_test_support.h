// Helpers of the PCL 5e generator tests: an output channel that records
// what reaches it and can be told to fail from a given write on.
#pragma once

#include <cstdint>
#include <vector>

#include "classlib/wstring.h"
#include "platform/output_channel.h"

namespace pcl5etest {

class RecordingChannel : public GOutputChannel {
public:
    RecordingChannel() : GOutputChannel(RWWString(u"test")) {}

    // Writes numbered from 1; from write `first` on, every write answers
    // `status` and takes nothing. 0 never fails.
    void failFrom(uint32_t first, uint16_t status) {
        failFrom_ = first;
        failStatus_ = status;
    }

    uint16_t writeBytes(const void* bytes, uint32_t count, uint32_t* written) override {
        ++calls_;
        if (written) *written = 0;
        if (failFrom_ != 0 && calls_ >= failFrom_) return failStatus_;
        const auto* p = static_cast<const uint8_t*>(bytes);
        bytes_.insert(bytes_.end(), p, p + count);
        lengths_.push_back(count);
        if (written) *written = count;
        return 0;
    }
    int isUsable() const override { return 1; }

    uint32_t calls() const { return calls_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // The length of each write that went through.
    const std::vector<uint32_t>& lengths() const { return lengths_; }

private:
    uint32_t calls_ = 0;
    uint32_t failFrom_ = 0;
    uint16_t failStatus_ = 0;
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> lengths_;
};

}  // namespace pcl5etest
