// A PCL XL generator's output channel for tests: records what it is given,
// fails from a chosen write on and counts how often it was asked whether
// it closed.
#pragma once

#include <cstdint>
#include <vector>

#include "classlib/wstring.h"
#include "platform/output_channel.h"

namespace qvtest {

class RecordingChannel : public GOutputChannel {
public:
    RecordingChannel() : GOutputChannel(RWWString(u"test")) {}
    // From write `first` on (counted from 1), every write fails with `status`.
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
        if (written) *written = count;
        return 0;
    }
    int isUsable() const override { return 1; }
    int isClosed() const override {
        ++polls_;
        return GOutputChannel::isClosed();
    }
    uint32_t calls() const { return calls_; }
    uint32_t polls() const { return polls_; }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    uint32_t calls_ = 0;
    mutable uint32_t polls_ = 0;
    uint32_t failFrom_ = 0;
    uint16_t failStatus_ = 0;
    std::vector<uint8_t> bytes_;
};

}  // namespace qvtest
