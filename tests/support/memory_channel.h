// An output channel that keeps what is written to it in memory, and a
// provider that hands such channels out through the provider registry, for
// tests that run documents through a printer.
//
// What a channel does is kept in a MemoryChannelLog that outlives it (the
// printer deletes its channel at the document's end): the bytes written,
// and the channel's calls in order ("open <document>", "close", "abort",
// "destroyed"). A provider can be told to hand out nothing, an unusable
// channel, or channels whose open fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/output_channel.h"
#include "platform/provider.h"

namespace qvtest {

struct MemoryChannelLog {
    std::string bytes;
    std::vector<std::string> events;
    int channelsMade = 0;
    int channelsDestroyed = 0;
    // Ports the provider was asked for.
    std::vector<std::u16string> ports;
    // Writes asked for (failed ones too); the write of number `failWrite`
    // (counting from 1; 0: none) answers `failStatus` and takes nothing,
    // the writes after it go through again.
    uint32_t writes = 0;
    uint32_t failWrite = 0;
    uint16_t failStatus = 0;
    // The close (not the one inside an abort) and the abort answer these
    // once they are set (0: what the channel's state says).
    uint16_t closeStatus = 0;
    uint16_t abortStatus = 0;
    // Failures the channels answered: opens, writes, closes and aborts.
    uint32_t failuresAnswered = 0;

    void clear() { *this = MemoryChannelLog(); }
};

class MemoryChannel : public GOutputChannel {
public:
    // Writes into the log; open answers openStatus (0: the base open).
    MemoryChannel(MemoryChannelLog& log, bool usable = true, uint16_t openStatus = 0);
    ~MemoryChannel() override;

    uint16_t open(const RWWString& documentName) override;
    uint16_t writeBytes(const void* bytes, uint32_t count, uint32_t* written) override;
    uint16_t close() override;
    uint16_t abort() override;
    int isUsable() const override;

    // Writes the text through the channel's state machine.
    uint16_t writeText(const std::string& text);

private:
    MemoryChannelLog& log_;
    bool usable_;
    uint16_t openStatus_;
    bool aborting_ = false;  // the close inside an abort is not a close of its own
};

class MemoryChannelProvider : public GProvider {
public:
    enum class Mode { channels, none, unusable, failingOpen };

    explicit MemoryChannelProvider(MemoryChannelLog& log) : log_(log) {}

    GOutputChannel* createChannel(GDevice* device, const char* registeredName, uint32_t mask,
                                  const RWWString& portName) override;
    uint32_t capabilities() const override;

    void setMode(Mode mode, uint16_t openStatus = 0) {
        mode_ = mode;
        openStatus_ = openStatus;
    }

private:
    MemoryChannelLog& log_;
    Mode mode_ = Mode::channels;
    uint16_t openStatus_ = 0;
};

// A channel of its own for tests that write to one directly: it keeps each
// write that goes through and answers `writeStatus` for it; from write
// `failFrom` on (counting from 1; 0: never) each write answers `failStatus`
// and takes nothing.
class CaptureChannel : public GOutputChannel {
public:
    explicit CaptureChannel(const char16_t* port = u"capture");

    uint16_t writeBytes(const void* bytes, uint32_t count, uint32_t* written) override;
    int isUsable() const override { return 1; }

    std::string data;                 // every byte that went through
    std::vector<std::string> writes;  // each write that went through
    uint32_t calls = 0;               // writes asked for, failed ones too
    uint32_t* lastWritten = nullptr;  // the count pointer of the last write
    uint16_t writeStatus = 0;
    uint32_t failFrom = 0;
    uint16_t failStatus = 0;
};

// A channel that keeps every byte that reaches it and fails one write, the
// one `failAt` names (counted from 1 since the channel was made; 0: none),
// once: the writes after it go through again, so that what still comes is
// seen. `failedNow` says a write failed (the caller clears it), and while
// `latched` is set (from the failure until the caller clears it)
// `afterFailure` counts the bytes that reached the channel.
class FailOnceChannel : public GOutputChannel {
public:
    FailOnceChannel() : GOutputChannel(RWWString(u"fail-once")) {}
    uint16_t writeBytes(const void* bytes, uint32_t count, uint32_t* written) override;
    int isUsable() const override { return 1; }

    std::string bytes;
    uint64_t writes = 0;
    uint64_t failAt = 0;
    uint16_t failStatus = 0x0123;
    bool failedNow = false;
    bool latched = false;
    uint64_t afterFailure = 0;
};

// Registers a memory-channel provider with the driver's registry for the
// lifetime of the object (and takes it out again).
class MemoryChannelRegistration {
public:
    explicit MemoryChannelRegistration(const char* name = "MemoryChannel");
    ~MemoryChannelRegistration();
    MemoryChannelRegistration(const MemoryChannelRegistration&) = delete;
    MemoryChannelRegistration& operator=(const MemoryChannelRegistration&) = delete;

    MemoryChannelLog log;
    MemoryChannelProvider provider{log};
    bool registered = false;

private:
    std::string name_;
};

}  // namespace qvtest
