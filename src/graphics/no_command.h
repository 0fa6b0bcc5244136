// GNoCommand: "nothing to pass on". A page filter answers one in place of a
// command it keeps back, and the device submits one to let the chain run
// without a job boundary. The pipeline passes it on untouched and the
// composites stop passing it on. It never holds a payload and reaches no
// handler.
#pragma once

#include <cstdint>

#include "graphics/command.h"

class GNoCommand : public GCommand {
    QV_PERSISTENT(GNoCommand)
public:
    GNoCommand();
    explicit GNoCommand(const uint32_t& id);
    GNoCommand(const GNoCommand& other);
    ~GNoCommand() override;

    bool equals(const GObject& other) const override;
    // Drops the reference p holds (deleting the object when that was its
    // last reference) and empties p.
    void sharePayload(GObjectPtr& p) override;

protected:
    // Nothing is ever accepted: setPayload lets the object go.
    bool acceptsPayload(const GObject* p) const override;
};

namespace graphics {
bool registerNoCommandClasses();
}
