// GOutputChannel: the byte sink the print stream leaves the driver through,
// with its small state machine:
//
//   closed --open--> open --startDocument/write--> in document
//   in document --endDocument--> open --close--> closed
//   any state --abort--> aborted (final)
//
// Every operation that answers a status answers 0 on success, 1 when called
// in a state it does not apply to (nothing changes then), or the code that
// a channel's writeBytes gave. Channels are made by providers through the
// provider registry and owned by the peripheral that asked for them.
// Subclasses supply writeBytes and isUsable.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "classlib/wstring.h"
#include "framework/object_memory.h"
#include "platform/platform_ids.h"

class GOutputChannel : public GHeapObject {
public:
    // Counter 0, the name copied, state closed.
    explicit GOutputChannel(const RWWString& name);
    GOutputChannel(const GOutputChannel&) = delete;
    GOutputChannel& operator=(const GOutputChannel&) = delete;
    // Ends a document still open and closes the channel; an aborted channel
    // is left as it is.
    virtual ~GOutputChannel();

    // closed -> open. The document name is not used by the channel itself.
    [[nodiscard]] virtual uint16_t open(const RWWString& documentName);
    // open -> in document; in document stays.
    [[nodiscard]] virtual uint16_t startDocument();
    // 1 when closed or aborted.
    virtual int isClosed() const;
    // Hands the bytes to the destination and stores in *written how many
    // went (when written is not null). The base has no destination: it
    // writes nothing and answers 0.
    [[nodiscard]] virtual uint16_t writeBytes(const void* bytes, uint32_t count, uint32_t* written);
    // Starts the document when the channel is open, then writes the text.
    [[nodiscard]] virtual uint16_t write(const RWCString& data, uint32_t* written);
    // in document -> open; open stays.
    [[nodiscard]] virtual uint16_t endDocument();
    // Ends a document first (its status is kept), then open -> closed.
    [[nodiscard]] virtual uint16_t close();
    // Ends and closes what is open, then the channel is aborted for good.
    [[nodiscard]] virtual uint16_t abort();
    // Whether the channel can carry output; the base answers 0.
    virtual int isUsable() const;

    // 1 when open or in a document.
    int isOpen() const;
    uint32_t byteCount() const { return byteCount_; }
    const RWWString& name() const { return name_; }
    uint32_t state() const { return state_; }

protected:
    void setState(uint32_t state) { state_ = state; }

private:
    uint32_t byteCount_ = 0;
    RWWString name_;
    uint32_t state_ = platform::kChannelClosed;
};
