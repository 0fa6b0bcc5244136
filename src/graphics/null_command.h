// GNullCommand: a command that carries at most a payload and reaches no
// handler. The page filters put such commands into the pages they spool so
// that the settings they carry are replayed with the page.
#pragma once

#include <cstdint>

#include "graphics/command.h"

class GNullCommand : public GCommand {
    QV_PERSISTENT(GNullCommand)
public:
    GNullCommand();
    explicit GNullCommand(const uint32_t& id);
    // Shares the payload.
    GNullCommand(GObject* payload, const uint32_t& id);
    GNullCommand(const GNullCommand& other);
    ~GNullCommand() override;

    bool equals(const GObject& other) const override;
};

namespace graphics {
bool registerNullCommandClasses();
}
