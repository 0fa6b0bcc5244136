/*
 * Implements a command that adds no behaviour of its own here beyond a stricter equality, and
 * lists its class for registration.
 */
#include "graphics/null_command.h"

#include "framework/object_registry.h"

namespace {
const framework::GClassRegistration kNullCommandClasses[] = {
    {classid::GNullCommand, "GNullCommand", &GNullCommand::createInstance},
};
framework::GClassGroup g_nullCommandClasses(kNullCommandClasses);
}  // namespace

GNullCommand::GNullCommand() = default;
GNullCommand::GNullCommand(const uint32_t& id) : GCommand(id) {}
// The payload goes to GCommand unchecked, so the base class decides how it is held.
GNullCommand::GNullCommand(GObject* payload, const uint32_t& id) : GCommand(payload, id) {}
GNullCommand::GNullCommand(const GNullCommand& other) : GCommand(other) {}
GNullCommand::~GNullCommand() = default;

QV_DEFINE_PERSISTENT(GNullCommand, GCommand, classid::GNullCommand)

bool GNullCommand::equals(const GObject& other) const { return other.isA() == isA() && GCommand::equals(other); }

namespace graphics {
bool registerNullCommandClasses() { return g_nullCommandClasses.registerClasses(&framework::unregisterGroup<g_nullCommandClasses>); }
}  // namespace graphics
