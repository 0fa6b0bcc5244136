/*
 * Sends a channel's bytes to the spooler, starting the document on the first write to an open
 * channel.
 */
#include "winnt/spooler_channel_nt.h"

#include "winnt/winnt_ids.h"

GSpoolerChannelNT::GSpoolerChannelNT(HANDLE printer, const RWWString& portName)
    : GOutputChannel(portName), printer_(printer) {}

// The base ends and closes what is still open.
GSpoolerChannelNT::~GSpoolerChannelNT() = default;

uint16_t GSpoolerChannelNT::writeBytes(const void* bytes, uint32_t count, uint32_t* written) {
    if (written) *written = 0;
    if (!printer_) return winnt::kStatusNoPrinter;
    if (state() == platform::kChannelOpen) {
        const uint16_t status = startDocument();
        if (status != platform::kChannelOk) return status;
    }
    // The state is read again because startDocument may have changed it; outside a document the
    // bytes are dropped with status 0.
    if (state() != platform::kChannelInDocument) return platform::kChannelOk;
    DWORD taken = 0;
    const BOOL ok = EngWritePrinter(printer_, bytes, count, &taken);
    if (written) *written = taken;
    // If the spooler takes 60 of 100 bytes, the status is 5 and `written` is 60.
    return (!ok || taken < count) ? winnt::kStatusShortWrite : platform::kChannelOk;
}

int GSpoolerChannelNT::isUsable() const { return state() == platform::kChannelAborted ? 0 : 1; }
