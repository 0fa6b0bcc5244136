// GJobAbort: the device's request to abandon the job. It carries no payload
// and no fields; the peripherals go idle and abort what they opened.
#pragma once

#include <cstdint>

#include "graphics/command.h"

class GJobAbort : public GCommand {
    QV_PERSISTENT(GJobAbort)
public:
    GJobAbort();
    explicit GJobAbort(const uint32_t& id);
    GJobAbort(const GJobAbort& other);
    ~GJobAbort() override;

    bool equals(const GObject& other) const override;
    // The peripheral's onJobAbort.
    uint16_t accept(GPeripheral& peripheral) override;
};

namespace graphics {
bool registerJobAbortClasses();
}
