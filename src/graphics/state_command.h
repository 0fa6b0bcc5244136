// GStateCommand and the page boundaries GPageStart and GPageEnd. A state
// command always carries a GState as its payload, filed under the page
// sub-state id 256: the page attribute sets the device hands down with the
// page boundaries. Neither level adds stored data.
#pragma once

#include <cstdint>

#include "graphics/command.h"

class GState;

class GStateCommand : public GCommand {
    QV_KIND(GStateCommand)
public:
    // A new empty GState with id 256 as payload.
    explicit GStateCommand(const uint32_t& id = 0);
    // The payload's id becomes 256; a null payload gets a new GState(256).
    GStateCommand(GState* payload, const uint32_t& id);
    GStateCommand(const GStateCommand& other);
    ~GStateCommand() override;

    bool equals(const GObject& other) const override;

protected:
    // Only a GState (kind of 758); it is filed under 256.
    bool acceptsPayload(const GObject* p) const override;
    void preparePayload(GObject& p) override;
};

class GPageStart : public GStateCommand {
    QV_PERSISTENT(GPageStart)
public:
    GPageStart();
    explicit GPageStart(const uint32_t& id);
    GPageStart(GState* attributes, const uint32_t& id);
    GPageStart(const GPageStart& other);
    ~GPageStart() override;

    // The peripheral's onPageStart.
    uint16_t accept(GPeripheral& peripheral) override;
};

class GPageEnd : public GStateCommand {
    QV_PERSISTENT(GPageEnd)
public:
    GPageEnd();
    explicit GPageEnd(const uint32_t& id);
    GPageEnd(GState* attributes, const uint32_t& id);
    GPageEnd(const GPageEnd& other);
    ~GPageEnd() override;

    // The peripheral's onPageEnd.
    uint16_t accept(GPeripheral& peripheral) override;
};

namespace graphics {
bool registerStateCommandClasses();
}
