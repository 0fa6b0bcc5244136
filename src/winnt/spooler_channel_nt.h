// GSpoolerChannelNT: the output channel whose bytes go to the spooler's
// printer with EngWritePrinter. Named after the device's port name.
#pragma once

#include <cstdint>

#include "engine/ddi.h"
#include "platform/output_channel.h"

class GSpoolerChannelNT : public GOutputChannel {
public:
    GSpoolerChannelNT(HANDLE printer, const RWWString& portName);
    ~GSpoolerChannelNT() override;

    // Without printer: 1. Open: the document is started first. In a
    // document: the bytes go to the spooler (a count of 0 too); 5 when the
    // spooler failed or took fewer bytes, else 0; `written` tells how many
    // it took. Closed or aborted: nothing is written, 0.
    [[nodiscard]] uint16_t writeBytes(const void* bytes, uint32_t count, uint32_t* written) override;
    // 1 unless aborted.
    int isUsable() const override;

    HANDLE printer() const { return printer_; }

private:
    HANDLE printer_;
};
