#include "memory_channel.h"

#include "classlib/wstring.h"
#include "platform/provider_registry.h"

namespace qvtest {

MemoryChannel::MemoryChannel(MemoryChannelLog& log, bool usable, uint16_t openStatus)
    : GOutputChannel(RWWString(u"memory")), log_(log), usable_(usable), openStatus_(openStatus) {
    ++log_.channelsMade;
}

MemoryChannel::~MemoryChannel() {
    ++log_.channelsDestroyed;
    log_.events.push_back("destroyed");
}

uint16_t MemoryChannel::open(const RWWString& documentName) {
    log_.events.push_back("open " + documentName.toAscii());
    if (openStatus_) {
        ++log_.failuresAnswered;
        return openStatus_;
    }
    return GOutputChannel::open(documentName);
}

uint16_t MemoryChannel::writeBytes(const void* bytes, uint32_t count, uint32_t* written) {
    if (++log_.writes == log_.failWrite) {
        if (written) *written = 0;
        if (log_.failStatus) ++log_.failuresAnswered;
        return log_.failStatus;
    }
    if (bytes && count) log_.bytes.append(static_cast<const char*>(bytes), count);
    if (written) *written = count;
    return 0;
}

uint16_t MemoryChannel::close() {
    if (aborting_) return GOutputChannel::close();
    log_.events.push_back("close");
    const uint16_t status = GOutputChannel::close();
    if (!log_.closeStatus) return status;
    ++log_.failuresAnswered;
    return log_.closeStatus;
}

uint16_t MemoryChannel::abort() {
    log_.events.push_back("abort");
    aborting_ = true;
    const uint16_t status = GOutputChannel::abort();
    aborting_ = false;
    if (!log_.abortStatus) return status;
    ++log_.failuresAnswered;
    return log_.abortStatus;
}

int MemoryChannel::isUsable() const { return usable_ ? 1 : 0; }

uint16_t MemoryChannel::writeText(const std::string& text) {
    uint32_t written = 0;
    return write(RWCString(text.c_str()), &written);
}

GOutputChannel* MemoryChannelProvider::createChannel(GDevice*, const char*, uint32_t, const RWWString& portName) {
    log_.ports.push_back(portName.str());
    switch (mode_) {
    case Mode::none:
        return nullptr;
    case Mode::unusable:
        return new MemoryChannel(log_, false);
    case Mode::failingOpen:
        return new MemoryChannel(log_, true, openStatus_);
    case Mode::channels:
        break;
    }
    return new MemoryChannel(log_);
}

uint32_t MemoryChannelProvider::capabilities() const { return platform::kChannelCapabilityMask; }

MemoryChannelRegistration::MemoryChannelRegistration(const char* name) : name_(name) {
    registered = GProviderRegistry::instance().registerProvider(&provider, name_.c_str()) == 0;
}

MemoryChannelRegistration::~MemoryChannelRegistration() {
    if (registered) GProviderRegistry::instance().unregisterProvider(name_.c_str());
}

CaptureChannel::CaptureChannel(const char16_t* port) : GOutputChannel(RWWString(port)) {}

uint16_t CaptureChannel::writeBytes(const void* bytes, uint32_t count, uint32_t* written) {
    ++calls;
    lastWritten = written;
    if (written) *written = 0;
    if (failFrom != 0 && calls >= failFrom) return failStatus;
    writes.emplace_back(static_cast<const char*>(bytes), count);
    data.append(writes.back());
    if (written) *written = count;
    return writeStatus;
}

uint16_t FailOnceChannel::writeBytes(const void* data, uint32_t count, uint32_t* written) {
    ++writes;
    if (written) *written = 0;
    if (failAt != 0 && writes == failAt) {
        failAt = 0;
        failedNow = true;
        latched = true;
        return failStatus;
    }
    bytes.append(static_cast<const char*>(data), count);
    if (latched) afterFailure += count;
    if (written) *written = count;
    return 0;
}

}  // namespace qvtest
