/*
 * Keeps a channel's state in state_ and checks it before the steps of a document's life. write()
 * starts the document itself when the channel is open, then passes the bytes to the virtual
 * writeBytes, which a subclass supplies. close() and abort() first end a document still running.
 */
#include "platform/output_channel.h"

using namespace platform;

GOutputChannel::GOutputChannel(const RWWString& name) : name_(name) {}

GOutputChannel::~GOutputChannel() {
    // A destructor has no one to answer: an owner that needs the statuses
    // ends and closes the channel before it lets go of it.
    if (state_ == kChannelInDocument) (void)GOutputChannel::endDocument();
    // Ending the document left the state open, so this test then holds too. The subclass part is
    // already destroyed here, so its overrides do not run.
    if (state_ == kChannelOpen) (void)GOutputChannel::close();
}

uint16_t GOutputChannel::open(const RWWString&) {
    if (state_ != kChannelClosed) return kChannelWrongState;
    state_ = kChannelOpen;
    return kChannelOk;
}

uint16_t GOutputChannel::startDocument() {
    if (state_ == kChannelOpen) {
        state_ = kChannelInDocument;
        return kChannelOk;
    }
    return state_ == kChannelInDocument ? kChannelOk : kChannelWrongState;
}

int GOutputChannel::isClosed() const { return state_ == kChannelClosed || state_ == kChannelAborted; }

uint16_t GOutputChannel::writeBytes(const void*, uint32_t, uint32_t* written) {
    if (written) *written = 0;
    return kChannelOk;
}

uint16_t GOutputChannel::write(const RWCString& data, uint32_t* written) {
    if (state_ == kChannelOpen) {
        const uint16_t status = startDocument();
        if (status != kChannelOk) return status;
    }
    // Tested again because startDocument is virtual and an override may answer success without
    // changing the state.
    if (state_ != kChannelInDocument) return kChannelWrongState;
    // A text longer than a 32-bit count cannot be handed over in one call.
    if (data.length() > UINT32_MAX) return kChannelWrongState;
    return writeBytes(data.data(), static_cast<uint32_t>(data.length()), written);
}

uint16_t GOutputChannel::endDocument() {
    if (state_ == kChannelInDocument) {
        state_ = kChannelOpen;
        return kChannelOk;
    }
    return state_ == kChannelOpen ? kChannelOk : kChannelWrongState;
}

uint16_t GOutputChannel::close() {
    uint16_t status = kChannelOk;
    if (state_ == kChannelInDocument) status = endDocument();
    // A failed endDocument that still left the state open does not stop the close; its status is
    // what the caller gets.
    if (state_ != kChannelOpen) return kChannelWrongState;
    state_ = kChannelClosed;
    return status;
}

uint16_t GOutputChannel::abort() {
    uint16_t status = kChannelOk;
    if (state_ == kChannelInDocument) status = endDocument();
    if (state_ == kChannelOpen) status = close();
    // Set whatever the steps above answered; open() then refuses the channel, since it accepts
    // kChannelClosed alone.
    state_ = kChannelAborted;
    return status;
}

int GOutputChannel::isUsable() const { return 0; }

int GOutputChannel::isOpen() const { return state_ == kChannelOpen || state_ == kChannelInDocument; }
